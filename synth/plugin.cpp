/*
 * Connects a host, which delivers audio and MIDI at its own sample rate, with a device that may
 * run at another. Events from addMidiEvent and addSysex wait in m_midiInRing until process moves
 * them to m_midiIn, adds clock events and lets the resampler call the device through
 * m_processFunc. MIDI output gathers in m_midiOut until getMidiOut takes it. Processing, replacing
 * the device and changing rates or block size hold m_lock, while m_lockAddMidiEvent keeps the
 * threads that add events apart.
 */
#include "synth/plugin.h"

#include "synth/deviceException.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace synthLib
{
	namespace
	{
		// First byte of a state from getState. setState takes data that starts with anything else
		// for a legacy state.
		constexpr uint8_t g_stateFormatMarker = 1;

		bool beginsSysex(const std::vector<uint8_t>& _s)
		{
			return !_s.empty() && _s.front() == M_STARTOFSYSEX;
		}

		bool endsSysex(const std::vector<uint8_t>& _s)
		{
			return !_s.empty() && _s.back() == M_ENDOFSYSEX;
		}

		SMidiEvent internalEvent(const uint8_t _status, const uint32_t _offset)
		{
			return SMidiEvent(MidiEventSource::Internal, _status, 0, 0, _offset);
		}

		// The bridge cannot work without a device; the caller learns why on its error path
		Device& requireDevice(Device* _device)
		{
			if (!_device)
			{
				LOG("No device given to the plug-in bridge");
				throw DeviceException(DeviceError::Unknown, "No device given to the plug-in bridge");
			}
			return *_device;
		}

		std::unique_ptr<ResamplerInOut> resamplerFor(Device& _device)
		{
			return std::make_unique<ResamplerInOut>(_device.getChannelCountIn(), _device.getChannelCountOut());
		}

		// The processing lock; lines logged while it is held go to the logging thread, so that
		// the audio thread, waiting for the lock, never waits for the sink as well
		class ProcessingLock
		{
		public:
			explicit ProcessingLock(std::recursive_mutex& _mutex) : m_lock(_mutex) {}

		private:
			std::lock_guard<std::recursive_mutex> m_lock;
			baseLib::LogHandOffScope m_logging;
		};

		inline void flushDenormalsToZero()
		{
			// the same control as setFlushDenormalsToZero, inline for the audio thread
			_mm_setcsr(_mm_getcsr() | 0x8040);
		}
	}

	// MidiClock

	void MidiClock::process(const float _bpm, const float _ppqPos, const bool _isPlaying, const size_t _sampleCount)
	{
		if (_bpm < 1.0f)
			return;

		// 24 clocks per quarter note make bpm * 24 / 60 = bpm * 0.4 clocks per second. At 120 bpm
		// and 48000 Hz that is 48 per second, or 0.001 per sample: one clock every 1000 samples.
		const double increment = static_cast<double>(_bpm * 0.4f) * static_cast<double>(m_plugin.m_hostSamplerateInv);

		if (_isPlaying && !m_running)
		{
			const auto ppq = static_cast<double>(_ppqPos);
			// Minus the number of clocks up to the next quarter note, so that a clock falls on the
			// beat: at 2.25 it is (2.25 - 3) * 24 = -18.
			m_phase = (ppq - std::floor(ppq + 1.0)) * 24.0;
			m_running = true;
			m_plugin.insertMidiEvent(internalEvent(M_START, 0));
		}
		else if (!_isPlaying && m_running)
		{
			m_running = false;
			m_plugin.insertMidiEvent(internalEvent(M_STOP, 0));
		}

		for (size_t i = 0; i < _sampleCount; ++i)
		{
			m_phase += increment;
			if (m_phase >= 0.0)
			{
				m_phase -= 1.0;
				m_plugin.insertMidiEvent(internalEvent(M_TIMINGCLOCK, static_cast<uint32_t>(i)));
			}
		}
	}

	void MidiClock::stop()
	{
		m_plugin.insertMidiEvent(internalEvent(M_STOP, 0));
		m_running = false;
	}

	// Plugin

	Plugin::Plugin(Device* _device)
		: m_midiInRing(std::make_unique<TMidiRing>())
		, m_spareSysex([] { std::vector<std::vector<uint8_t>> v; v.reserve(SpareSysexCount); return v; }())
		, m_resampler(resamplerFor(requireDevice(_device)))
		, m_device(_device)
		, m_clock(*this)
		, m_deviceSamplerate(_device->getSamplerate())
		, m_processFunc([this](const TAudioInputs& _i, const TAudioOutputs& _o, const size_t _n, const std::vector<SMidiEvent>& _mi, std::vector<SMidiEvent>& _mo) {
			processDevice(_i, _o, _n, _mi, _mo);
		})
	{
	}

	Plugin::~Plugin() = default;

	void Plugin::addMidiEvent(const SMidiEvent& _ev)
	{
		if (!_ev.sysex.empty() && _ev.sysex.size() <= InlineSysexSize)
		{
			// Up to InlineSysexSize bytes travel inside the queued event, whose own vector stays
			// empty; a nonzero inlineSize tells addMidiInEventToBlock to fill it.
			QueuedEvent q;
			q.event = SMidiEvent(_ev.source, _ev.a, _ev.b, _ev.c, _ev.offset);
			std::copy(_ev.sysex.begin(), _ev.sysex.end(), q.inlineSysex.begin());
			q.inlineSize = static_cast<uint32_t>(_ev.sysex.size());
			pushQueuedEvent(std::move(q));
			return;
		}
		// a longer SysEx is copied here, outside the ring's lock
		QueuedEvent q;
		q.event = _ev;
		pushQueuedEvent(std::move(q));
	}

	void Plugin::addSysex(const MidiEventSource _source, const std::span<const uint8_t> _sysex)
	{
		QueuedEvent q;
		q.event.source = _source;
		if (_sysex.size() <= InlineSysexSize)
		{
			std::copy(_sysex.begin(), _sysex.end(), q.inlineSysex.begin());
			q.inlineSize = static_cast<uint32_t>(_sysex.size());
		}
		else
		{
			q.event.sysex.assign(_sysex.begin(), _sysex.end());
		}
		pushQueuedEvent(std::move(q));
	}

	void Plugin::pushQueuedEvent(QueuedEvent&& _ev)
	{
		// Lock order is m_lockAddMidiEvent, then m_lock. A thread that already holds m_lock must
		// not add events, or it could deadlock with one that waits below.
		std::lock_guard ringLock(m_lockAddMidiEvent);

		if (m_midiInRing->full())
		{
			const ProcessingLock lock(m_lock);
			// the audio thread may have drained the ring while this thread waited for the lock
			if (m_midiInRing->full())
			{
				// Makes room by doing the work of process for the oldest event, so the order of
				// events is kept.
				addMidiInEventToBlock(m_midiInRing->pop_front());
				limitPendingEventsWhileInvalid();
			}
		}

		m_midiInRing->push_back(std::move(_ev));
	}

	void Plugin::addMidiInEventToBlock(QueuedEvent&& _ev)
	{
		if (_ev.inlineSize)
		{
			// the device reads a vector: one kept from an earlier block, else a new one
			auto& sysex = _ev.event.sysex;
			if (!m_spareSysex.empty())
			{
				sysex = std::move(m_spareSysex.back());
				m_spareSysex.pop_back();
			}
			sysex.assign(_ev.inlineSysex.begin(), _ev.inlineSysex.begin() + _ev.inlineSize);
		}
		addMidiInEventToBlock(std::move(_ev.event));
	}

	void Plugin::clearMidiIn()
	{
		for (auto& ev : m_midiIn)
		{
			// Small buffers are kept for short SysEx in later blocks. The constructor reserved
			// room for SpareSysexCount of them, so push_back does not allocate here.
			if (m_spareSysex.size() >= SpareSysexCount)
				break;
			if (ev.sysex.capacity() && ev.sysex.capacity() <= InlineSysexSize)
				m_spareSysex.push_back(std::move(ev.sysex));
		}
		m_midiIn.clear();
	}

	void Plugin::limitPendingEventsWhileInvalid()
	{
		// While the device is invalid, process does not clear m_midiIn, so events moved out of a
		// full ring would pile up without bound.
		if (m_midiIn.size() <= MaxPendingEventsWhileInvalid || m_device->isValid())
			return;

		const auto excess = m_midiIn.size() - MaxPendingEventsWhileInvalid;
		m_midiIn.erase(m_midiIn.begin(), m_midiIn.begin() + static_cast<ptrdiff_t>(excess));

		if (!m_droppedWhileInvalidLogged)
		{
			m_droppedWhileInvalidLogged = true;
			LOG("Device is not valid, dropping the oldest queued MIDI events beyond " << MaxPendingEventsWhileInvalid);
		}
	}

	void Plugin::addMidiInEventToBlock(SMidiEvent&& _ev)
	{
		auto& sysex = _ev.sysex;

		if (sysex.empty() || (beginsSysex(sysex) && endsSysex(sysex)))
		{
			m_midiIn.push_back(std::move(_ev));
			return;
		}

		if (beginsSysex(sysex))
		{
			// first fragment of a longer message; an unfinished earlier one is dropped
			m_pendingSysexInput = std::move(_ev);
			return;
		}

		if (!m_pendingSysexInput.sysex.empty())
		{
			// The joined message keeps the offset and source of its first fragment. Clearing the
			// bytes marks that no message is open.
			auto& pending = m_pendingSysexInput.sysex;
			pending.insert(pending.end(), sysex.begin(), sysex.end());
			if (endsSysex(sysex))
			{
				m_midiIn.push_back(m_pendingSysexInput);
				pending.clear();
			}
		}
		m_midiIn.push_back(std::move(_ev));
	}

	void Plugin::insertMidiEvent(SMidiEvent&& _ev)
	{
		// An m_midiIn ordered by offset stays so, and equal offsets keep their order of arrival.
		// With 0, 10 and 20 queued, a new 10 goes before the 20.
		if (m_midiIn.empty() || m_midiIn.back().offset <= _ev.offset)
		{
			m_midiIn.push_back(std::move(_ev));
			return;
		}
		for (auto it = m_midiIn.begin(); it != m_midiIn.end(); ++it)
		{
			if (it->offset > _ev.offset)
			{
				m_midiIn.insert(it, std::move(_ev));
				return;
			}
		}
	}

	void Plugin::process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const size_t _count, const float _bpm, const float _ppqPos, const bool _isPlaying)
	{
		flushDenormalsToZero();

		// lines of the audio thread go to the logging thread; this one must not wait for output
		const baseLib::LogHandOffScope realtimeLogging;

		// A channel whose pointer is null reads zeros or writes to a scratch buffer, so the
		// resampler gets no null pointers. Both buffers only grow.
		if (m_dummyInput.size() < _count)
			m_dummyInput.resize(_count, 0.0f);
		if (m_dummyOutput.size() < _count)
			m_dummyOutput.resize(_count, 0.0f);

		TAudioInputs inputs = _inputs;
		TAudioOutputs outputs = _outputs;
		for (auto& in : inputs)
		{
			if (!in)
				in = m_dummyInput.data();
		}
		for (auto& out : outputs)
		{
			if (!out)
				out = m_dummyOutput.data();
		}

		const ProcessingLock lock(m_lock);

		// Leaves before the ring is drained, so queued events wait for a block in which the device
		// is valid.
		if (!m_device->isValid())
			return;

		m_droppedWhileInvalidLogged = false;

		while (!m_midiInRing->empty())
			addMidiInEventToBlock(m_midiInRing->pop_front());

		// Comes after the drain, which appends events without a look at their offsets; the clock
		// then inserts its own at the right places.
		m_clock.process(_bpm, _ppqPos, _isPlaying, _count);

		m_resampler->process(inputs, outputs, m_midiIn, m_midiOut, static_cast<uint32_t>(_count), m_processFunc);

		clearMidiIn();
		m_deviceStalled.store(m_device->isStalled(), std::memory_order_release);
	}

	void Plugin::processDevice(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const size_t _size, const std::vector<SMidiEvent>& _midiIn, std::vector<SMidiEvent>& _midiOut)
	{
		m_device->process(_inputs, _outputs, _size, _midiIn, _midiOut);
	}

	void Plugin::getMidiOut(std::vector<SMidiEvent>& _midiOut)
	{
		// Swapping hands the events over without a copy, and the caller's old buffer is emptied
		// and reused. No lock is taken, so this must not run during process.
		if (&_midiOut != &m_midiOut)
			std::swap(_midiOut, m_midiOut);
		m_midiOut.clear();
	}

	void Plugin::setDevice(Device* _device)
	{
		if (!_device)
			return;

		const ProcessingLock lock(m_lock);

		// Saved before reset destroys the old device, with the two-byte header that getState
		// writes, so that setState below can read it.
		std::vector<uint8_t> state{g_stateFormatMarker, static_cast<uint8_t>(StateType::Global)};
		m_device->getState(state, StateType::Global);

		const bool sameChannels = _device->getChannelCountIn() == m_device->getChannelCountIn() && _device->getChannelCountOut() == m_device->getChannelCountOut();

		m_device.reset(_device);
		m_device->setSamplerate(m_deviceSamplerate);

		// the converters hold one channel list per device channel: a device with other counts
		// needs converters of its own
		if (!sameChannels)
		{
			m_resampler = resamplerFor(*m_device);
			m_resampler->setSamplerates(m_hostSamplerate, m_deviceSamplerate);
		}

		setState(state);

		// Clears m_running, so if the host is still playing, the next processed block sends
		// M_START to the new device with a fresh phase.
		m_clock.stop();

		updateDeviceLatency();
	}

	bool Plugin::getState(std::vector<uint8_t>& _state, const StateType _type) const
	{
		if (!m_device)
			return false;
		// The header is appended, but setState looks for it at index 0, so _state should be empty
		// on entry if it is to be restored as it is.
		_state.push_back(g_stateFormatMarker);
		_state.push_back(static_cast<uint8_t>(_type));
		return m_device->getState(_state, _type);
	}

	bool Plugin::setState(const std::vector<uint8_t>& _state)
	{
		if (!m_device || _state.empty())
			return false;

		if (_state.size() < 2 || _state[0] != g_stateFormatMarker)
			return m_device->setStateFromLegacyData(_state);

		const auto type = static_cast<StateType>(_state[1]);
		const std::vector<uint8_t> deviceState(_state.begin() + 2, _state.end());
		return m_device->setState(deviceState, type);
	}

	bool Plugin::isUsableHostSamplerate(const float _rate)
	{
		// NaN fails both comparisons
		return _rate >= MinHostSamplerate && _rate <= MaxHostSamplerate;
	}

	void Plugin::setHostSamplerate(const float _hostSamplerate, const float _preferredDeviceSamplerate)
	{
		if (!isUsableHostSamplerate(_hostSamplerate))
		{
			float kept;
			{
				const ProcessingLock lock(m_lock);
				kept = m_hostSamplerate;
			}
			LOG("Refusing host samplerate " << _hostSamplerate << ", keeping " << kept << " (usable: " << MinHostSamplerate << " to " << MaxHostSamplerate << " Hz)");
			return;
		}

		const ProcessingLock lock(m_lock);

		m_deviceSamplerate = m_device->getDeviceSamplerate(_preferredDeviceSamplerate, _hostSamplerate);
		m_device->setSamplerate(m_deviceSamplerate);

		m_resampler->setSamplerates(_hostSamplerate, m_deviceSamplerate);

		m_hostSamplerate = _hostSamplerate;
		m_hostSamplerateInv = 1.0f / _hostSamplerate;

		updateDeviceLatency();
	}

	bool Plugin::setPreferredDeviceSamplerate(const float _samplerate)
	{
		const ProcessingLock lock(m_lock);

		const auto rate = m_device->getDeviceSamplerate(_samplerate, m_hostSamplerate);
		if (rate == m_deviceSamplerate)
			return true;
		// A refused rate leaves the resampler and the latencies as they were.
		if (!m_device->setSamplerate(rate))
			return false;

		m_deviceSamplerate = rate;
		m_resampler->setSamplerates(m_hostSamplerate, m_deviceSamplerate);
		updateDeviceLatency();
		return true;
	}

	void Plugin::setBlockSize(const uint32_t _blockSize)
	{
		const ProcessingLock lock(m_lock);
		m_blockSize = _blockSize;
		updateDeviceLatency();
	}

	bool Plugin::setLatencyBlocks(const uint32_t _latencyBlocks)
	{
		const ProcessingLock lock(m_lock);
		// False reports that the value was already set, not a failure.
		if (m_extraLatencyBlocks == _latencyBlocks)
			return false;
		m_extraLatencyBlocks = _latencyBlocks;
		updateDeviceLatency();
		return true;
	}

	void Plugin::updateDeviceLatency()
	{
		// Callers hold m_lock. Until block size and host rate are both known there is nothing to
		// convert, and their setters call this again.
		if (m_blockSize == 0 || m_hostSamplerate <= 0.0f)
			return;

		const float deviceRate = m_device->getSamplerate();
		const auto extraHost = static_cast<float>(m_extraLatencyBlocks * m_blockSize);
		// Turns host samples into device samples: half as many at half the host rate, rounded up
		// so that the delay is not cut short.
		const float extra = std::ceil(extraHost * deviceRate * m_hostSamplerateInv);
		{
			// under the processing lock: the device's line is written by the logging thread, so
			// the audio thread never waits for the sink
			const baseLib::LogHandOffScope handOff;
			// 4294967040 is the largest float below 2^32; converting a larger one to uint32_t
			// would be undefined.
			m_device->setExtraLatencySamples(static_cast<uint32_t>(std::clamp(extra, 0.0f, 4294967040.0f)));
		}

		if (deviceRate <= 0.0f)
		{
			m_deviceLatencyMidiToOutput = 0;
			m_deviceLatencyInputToOutput = 0;
			return;
		}
		// Turns device samples into host samples: 100 at a device rate of 24000 Hz are 200 at a
		// host rate of 48000 Hz.
		m_deviceLatencyMidiToOutput = static_cast<uint32_t>(static_cast<float>(m_device->getLatencyMidiToOutput()) * m_hostSamplerate / deviceRate);
		m_deviceLatencyInputToOutput = static_cast<uint32_t>(static_cast<float>(m_device->getLatencyInputToOutput()) * m_hostSamplerate / deviceRate);
	}

	uint32_t Plugin::getLatencyMidiToOutput() const
	{
		const ProcessingLock lock(m_lock);
		return m_extraLatencyBlocks * m_blockSize + m_deviceLatencyMidiToOutput;
	}

	uint32_t Plugin::getLatencyInputToOutput() const
	{
		const ProcessingLock lock(m_lock);
		// Audio input also passes the resampler's input side, so that latency is added here and
		// not for MIDI.
		return m_extraLatencyBlocks * m_blockSize + m_deviceLatencyInputToOutput + m_resampler->getInputLatency();
	}

	bool Plugin::isValid() const
	{
		return m_device && m_device->isValid();
	}
}
