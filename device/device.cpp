/*
 * Runs the emulated synthesizer: it creates one or two DSPs for the ROM's model, boots them under
 * a deadline and then exchanges audio, MIDI and front panel state with the host block by block.
 * The constructor starts the DSP threads, waits until the firmware is up and sends the initial
 * state, or stops everything and throws. Afterwards process sends the MIDI input first, renders
 * the audio and then collects MIDI output and LED levels. Meanwhile the audio callback drives the
 * microcontroller once per frame. With an invalid ROM there is neither DSP nor microcontroller,
 * which is why most methods test for null.
 */
#include "device/device.h"

#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/microcontroller.h"
#include "device/presetParsers.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "dsp/peripherals/audio.h"
#include "synth/deviceException.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace virusLib
{
	namespace
	{
		// Shared by all devices; a constructor reads it when it computes its deadline, so a change
		// affects devices created later.
		std::atomic<uint32_t> g_bootTimeoutMs{Device::DefaultBootTimeoutMs};

		using Clock = std::chrono::steady_clock;

		// Stops the DSPs when construction has not finished in time: a thread blocked in a wait
		// for frames that never come is released by the stop, and the constructor throws.
		class BootGuard
		{
		public:
			BootGuard(const Clock::time_point _deadline, std::function<void()> _onExpiry)
				: m_deadline(_deadline), m_onExpiry(std::move(_onExpiry))
			{
				// Started in the body, after all members are initialized, because the thread uses
				// the mutex, the condition variable and the flags at once.
				m_thread = std::thread([this]
				{
					std::unique_lock lock(m_mutex);
					// Returns true if finish was called in time, and false if the deadline passed
					// with m_done still unset.
					if (m_cv.wait_until(lock, m_deadline, [this] { return m_done; }))
						return;
					m_expired.store(true, std::memory_order_release);
					// The callback runs without the lock, so finish can set m_done meanwhile and
					// then wait in join.
					lock.unlock();
					m_onExpiry();
				});
			}

			~BootGuard() { finish(); }

			// Once this returns, the expiry callback is neither running nor able to start. It may
			// be called repeatedly, as the destructor does after an explicit call, because a
			// joined thread is no longer joinable.
			void finish()
			{
				{
					std::lock_guard lock(m_mutex);
					m_done = true;
				}
				m_cv.notify_all();
				if (m_thread.joinable())
					m_thread.join();
			}

			// The clock is checked too, because the guard thread may not have woken up yet when
			// the deadline has just passed.
			bool expired() const { return m_expired.load(std::memory_order_acquire) || Clock::now() >= m_deadline; }

		private:
			Clock::time_point m_deadline;
			std::function<void()> m_onExpiry;
			std::mutex m_mutex;
			std::condition_variable m_cv;
			bool m_done = false;
			std::atomic<bool> m_expired{false};
			std::thread m_thread;
		};

		[[noreturn]] void throwBootTimeout(const ROMFile& _rom, const char* _step)
		{
			const std::string text = "The " + _rom.getModelName() + " firmware did not boot within " + std::to_string(g_bootTimeoutMs.load()) + " ms (" + _step + ")";
			LOG(text);
			throw synthLib::DeviceException(synthLib::DeviceError::Unknown, text);
		}

		constexpr float TiLfoLo = 0.78533965f;
		const float TiLfoHi = std::bit_cast<float>(0x3F7FC808u);
	}

	void Device::setBootTimeoutMs(const uint32_t _ms) { g_bootTimeoutMs.store(_ms); }
	uint32_t Device::getBootTimeoutMs() { return g_bootTimeoutMs.load(); }

	Device::Device(ROMFile _rom, const float _preferredDeviceSamplerate, const float _hostSamplerate, bool)
		: m_rom(std::move(_rom))
	{
		m_samplerate = getDeviceSamplerate(_preferredDeviceSamplerate, _hostSamplerate);
		m_frontpanelState.clear();
		m_frontpanelStateMidiEvent.source = synthLib::MidiEventSource::Internal;

		if (!m_rom.isValid())
			return;

		createDsps();

		m_dsp->getAudio().setCallback([this](dsp56k::Audio*) { onAudioFrame(); });

		m_mc = std::make_unique<Microcontroller>(*m_dsp, m_rom);
		if (m_dsp2)
			m_mc->addDsp(*m_dsp2, true);
		// As many frames as the sample rate make one second, for example 46875 frames at 46875 Hz.
		m_mc->setEchoTimeoutFrames(static_cast<uint32_t>(m_samplerate));

		try
		{
			// One deadline covers the whole boot: reading the command stream, the boot pattern and
			// the initial state share the same time budget.
			const auto deadline = Clock::now() + std::chrono::milliseconds(g_bootTimeoutMs.load());
			bootDsps();
			const char* step = "the boot threads";
			for (auto* d : {m_dsp.get(), m_dsp2})
			{
				if (!d)
					continue;
				const auto length = static_cast<uint32_t>(m_rom.getCommandStream().size());
				// Polls until this DSP has read the complete command stream. The second DSP gets
				// only the time that the first one has left over.
				while (d->getCommandStreamReadIndex() < length && Clock::now() < deadline)
					std::this_thread::sleep_for(std::chrono::microseconds(200));
			}
			if (Clock::now() >= deadline)
			{
				// The DSPs have to stop before the join: a boot thread that still waits to deliver
				// its stream ends only when its DSP has stopped.
				stopDsps();
				joinBootThreads();
				throwBootTimeout(m_rom, step);
			}
			joinBootThreads();

			// Lives inside the try block, so its thread is joined before the handler below runs
			// and stopDsps is not executed by both at once.
			BootGuard guard(deadline, [this] { stopDsps(); });
			waitForBoot();
			if (guard.expired())
			{
				guard.finish();
				throwBootTimeout(m_rom, "the boot pattern");
			}
			sendInitialState();
			// Finishing first makes the result final: after the join the guard can no longer stop
			// the DSPs behind the check.
			guard.finish();
			if (guard.expired())
				throwBootTimeout(m_rom, "the warm-up after the init commands");
		}
		catch (...)
		{
			// A constructor that throws does not get its destructor called, so the threads have to
			// be stopped and joined here. Destroying a std::thread that is still joinable would
			// terminate the program.
			stopDsps();
			joinBootThreads();
			m_dsp->getAudio().setCallback({});
			throw;
		}
	}

	Device::~Device()
	{
		// no DSP thread may be inside a callback that goes away
		stopDsps();
		joinBootThreads();
		if (m_dsp)
			m_dsp->getAudio().setCallback({});
		// The microcontroller was built on references to the DSPs and therefore goes before them.
		m_mc.reset();
		m_dsp.reset();
	}

	// Also called from the guard's thread during boot, and again by the error handler or
	// destructor, so it has to tolerate DSPs that are already stopped.
	void Device::stopDsps()
	{
		if (m_dsp2)
			m_dsp2->stopDSPThread();
		if (m_dsp)
			m_dsp->stopDSPThread();
	}

	void Device::createDsps()
	{
		switch (m_rom.getModel())
		{
		case DeviceModel::Ruro:
			m_dsp = std::make_unique<DspSingleSnow>();
			break;
		case DeviceModel::TI:
		case DeviceModel::VI2:
			{
				auto ti = std::make_unique<DspMultiTI>();
				// A plain pointer to a DSP inside the DspMultiTI object, which m_dsp owns. It is
				// valid only as long as m_dsp is and stays null for models with one DSP.
				m_dsp2 = &ti->getDSP2();
				m_dsp = std::move(ti);
			}
			break;
		case DeviceModel::A:
			m_dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, true);
			break;
		default:
			m_dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, false);
			break;
		}
		m_dsp->applyModelConfig(m_rom, m_samplerate);
		if (m_dsp2)
			m_dsp2->applyModelConfig(m_rom, m_samplerate);
	}

	void Device::bootDsps()
	{
		auto bootA = m_dsp->boot(m_rom.getBootRom(), m_rom.getCommandStream());
		m_dsp->startDSPThread();
		// Without a second DSP this thread stays empty, and joinBootThreads skips it because it is
		// not joinable.
		std::thread bootB;
		if (m_dsp2)
		{
			bootB = m_dsp2->boot(m_rom.getBootRom(), m_rom.getCommandStream());
			m_dsp2->startDSPThread();
		}
		m_bootThreads[0] = std::move(bootA);
		m_bootThreads[1] = std::move(bootB);
	}

	void Device::joinBootThreads()
	{
		// they end once their stream is in the ring or the DSP has stopped
		for (auto i : {1, 0})
		{
			if (m_bootThreads[i].joinable())
				m_bootThreads[i].join();
		}
	}

	// Keeps audio running until the firmware reports that it has booted. Model A is not asked and
	// gets a fixed amount of processing instead. Model B gives up after 256 rounds and carries on,
	// while the other models wait on until the guard stops the DSP thread.
	void Device::waitForBoot()
	{
		switch (m_rom.getModel())
		{
		case DeviceModel::A:
			dummyProcess(32);
			m_dsp->disableESSI1();
			return;
		case DeviceModel::B:
			for (uint32_t i = 0; i < 256; ++i)
			{
				if (m_mc->dspHasBooted())
					return;
				dummyProcess(8);
				if (!m_dsp->hasDSPThread())
					return;
			}
			LOG("Timed out while waiting for the device to finish booting, expecting that it has booted");
			return;
		default:
			while (!m_mc->dspHasBooted() && m_dsp->hasDSPThread())
				dummyProcess(8);
			return;
		}
	}

	// Needs a booted firmware. The processing between the init commands and the play mode gives
	// the DSPs time to run before more is sent. The single is written back unchanged to the slot
	// it was read from.
	void Device::sendInitialState()
	{
		m_mc->sendInitControlCommands();
		dummyProcess(8);
		m_mc->sendControlCommandGlobal(Microcontroller::ParamPlayMode, 0);
		Microcontroller::TPreset single{};
		m_mc->getSingle(0, Microcontroller::SingleModePart, single);
		m_mc->writeSingle(0, Microcontroller::SingleModePart, single);
	}

	void Device::onAudioFrame()
	{
		// The callback is installed before the microcontroller exists.
		if (!m_mc)
			return;
		auto& queue = m_mc->getMidiQueues().front();
		++queue.m_frameCounter;
		queue.sendPendingMidi(queue.m_frameCounter);
		m_mc->takeTxWords(0);
		m_mc->process();
	}

	// The order matters. The panel state is cleared before the MIDI input because sendMIDI
	// receives a pointer to it. The sample counter advances only at the end because sendMidi uses
	// it as the start of the current block. The panel state goes out as the last event of each
	// block.
	void Device::process(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, const size_t _size, const std::vector<synthLib::SMidiEvent>& _midiIn, std::vector<synthLib::SMidiEvent>& _midiOut)
	{
		m_frontpanelState.clear();
		for (const auto& ev : _midiIn)
			sendMidi(ev, _midiOut);
		processAudio(_inputs, _outputs, _size);
		readMidiOut(_midiOut);
		updateLedLevels();
		m_numSamplesProcessed += static_cast<uint32_t>(_size);
		m_frontpanelState.toSysex(m_frontpanelStateMidiEvent.sysex);
		_midiOut.push_back(m_frontpanelStateMidiEvent);
	}

	float Device::timerLevel(const uint32_t _tcpr, const uint32_t _tlr, const float _lo, const float _hi)
	{
		// A reload value at the maximum would make the divisor below zero.
		if (_tlr == 0xffffff)
			return 0.0f;
		// Position of the counter between its reload value and overflow: reload FFFF00 and count
		// FFFF80 give 128 / 255, about 0.5. The next line maps _lo to 0 and _hi to 1 without
		// clamping, so a position below _lo gives a negative level.
		const float v = static_cast<float>(_tcpr - _tlr) / static_cast<float>(0xffffff - _tlr);
		const float level = (v - _lo) / (_hi - _lo);
		return std::isfinite(level) ? level : 0.0f;
	}

	void Device::updateLedLevels()
	{
		if (!m_dsp)
			return;
		auto level = [](DspSingle& _dsp, const uint32_t _timer, const float _lo, const float _hi)
		{
			auto& t = _dsp.getTimers();
			return timerLevel(t.readTCPRShared(_timer), t.readTLRShared(_timer), _lo, _hi);
		};
		auto& s = m_frontpanelState;
		switch (m_rom.getModel())
		{
		case DeviceModel::A:
		case DeviceModel::B:
		case DeviceModel::C:
			s.m_lfoLevels = {level(*m_dsp, 2, 0.0f, 1.0f), level(*m_dsp, 1, 0.0f, 1.0f), 0.0f};
			s.m_logoLevel = 0.0f;
			s.m_logoLevelSnow = 0.0f;
			break;
		case DeviceModel::Ruro:
			s.m_lfoLevels = {1.0f, 1.0f, 1.0f};
			s.m_logoLevel = 1.0f;
			s.m_logoLevelSnow = level(*m_dsp, 1, 0.83f, 1.0f);
			break;
		case DeviceModel::TI:
		case DeviceModel::VI2:
			// The three LFO levels come from timers 1, 2 and 0 in this order, and the logo level
			// from timer 0 of the second DSP.
			s.m_lfoLevels = {level(*m_dsp, 1, TiLfoLo, TiLfoHi), level(*m_dsp, 2, TiLfoLo, TiLfoHi), level(*m_dsp, 0, TiLfoLo, TiLfoHi)};
			s.m_logoLevel = m_dsp2 ? level(*m_dsp2, 0, 0.963654f, 1.0f) : 0.0f;
			s.m_logoLevelSnow = 0.0f;
			break;
		default:
			break;
		}
	}

	uint32_t Device::getLatencyMidiToOutput() const
	{
		return m_rom.isTIFamily() ? 216 : 324;
	}

	std::vector<float> Device::getSupportedSamplerates() const
	{
		if (m_rom.isTIFamily())
			return {32000.0f, 44100.0f, 48000.0f, 64000.0f, 88200.0f, 96000.0f};
		return {46875.0f};
	}

	std::vector<float> Device::getPreferredSamplerates() const
	{
		if (m_rom.isTIFamily())
			return {44100.0f, 48000.0f};
		return {46875.0f};
	}

	// Without a DSP or microcontroller only the rate is stored. Otherwise the new rate has to
	// reach both DSPs, the microcontroller and the echo timeout, which is counted in frames and
	// would no longer last one second.
	bool Device::setSamplerate(const float _samplerate)
	{
		if (!synthLib::Device::setSamplerate(_samplerate))
			return false;
		m_samplerate = _samplerate;
		if (!m_dsp || !m_mc)
			return true;
		m_dsp->postModelConfig(m_rom, _samplerate);
		if (m_dsp2)
			m_dsp2->postModelConfig(m_rom, _samplerate);
		m_mc->setSamplerate(_samplerate);
		m_mc->setEchoTimeoutFrames(static_cast<uint32_t>(_samplerate));
		return true;
	}

	bool Device::getState(std::vector<uint8_t>& _state, const synthLib::StateType _type)
	{
		return m_mc && m_mc->getState(_state, _type);
	}

	bool Device::setState(const std::vector<uint8_t>& _state, synthLib::StateType)
	{
		return m_mc && m_mc->setState(_state);
	}

	// Accepts two formats, a MIDI chunk or plain concatenated sysex. Data that parses as a chunk
	// but holds no events fails without trying the second format.
	bool Device::setStateFromLegacyData(const std::vector<uint8_t>& _state)
	{
		if (!m_mc)
			return false;
		std::vector<synthLib::SMidiEvent> events;
		if (::virusLib::parseMidiChunk(_state, events))
			return !events.empty() && m_mc->setState(events);

		synthLib::SysexMessages messages;
		synthLib::splitMultipleSysex(messages, _state, false);
		if (messages.empty())
			return false;
		for (auto& m : messages)
		{
			synthLib::SMidiEvent ev(synthLib::MidiEventSource::Internal);
			ev.sysex = std::move(m);
			events.push_back(std::move(ev));
		}
		return m_mc->setState(events);
	}

	uint32_t Device::getChannelCountOut()
	{
		return m_rom.isTIFamily() ? 12 : 6;
	}

	// A DSP already at the requested value is skipped, so 0 is refused only where it would be a
	// change. A refusal for one DSP does not keep the other from being handled.
	bool Device::setDspClockPercent(const uint32_t _percent)
	{
		if (!m_dsp)
			return false;
		bool ok = true;
		for (auto* d : {m_dsp.get(), m_dsp2})
		{
			if (!d || d->getPostedClockPercent() == _percent)
				continue;
			if (_percent == 0)
			{
				ok = false;
				continue;
			}
			d->postClockPercent(_percent);
		}
		return ok;
	}

	uint32_t Device::getDspClockPercent() const
	{
		return m_dsp ? m_dsp->getPostedClockPercent() : 0;
	}

	uint64_t Device::getDspClockHz() const
	{
		return m_dsp ? m_dsp->getPostedCoreClock() : 0;
	}

	void Device::readMidiOut(std::vector<synthLib::SMidiEvent>& _midiOut)
	{
		if (m_mc)
			m_mc->readMidiOut(_midiOut);
	}

	void Device::processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, const size_t _samples)
	{
		if (!m_dsp)
			return;
		// Copies of the channel pointers, which advance with each chunk while the caller's arrays
		// stay as they are.
		auto inputs = _inputs;
		auto outputs = _outputs;
		size_t left = _samples;
		while (left > 0)
		{
			const auto n = static_cast<uint32_t>(std::min<size_t>(left, MaxBlockSize));
			// a stalled firmware (its rings' waits gave up) is not waited for again: silence
			if (!isStalled() && m_dsp->isAudioStalled())
				m_stalled.store(true, std::memory_order_release);
			if (isStalled())
			{
				for (auto* p : outputs)
				{
					if (p)
						std::fill(p, p + left, 0.0f);
				}
				return;
			}
			m_dsp->processAudio(inputs.data(), outputs.data(), n, getExtraLatencySamples());
			// The chunk is not counted as done. The next pass sees the stall, sets m_stalled and
			// fills this chunk and the rest of the block with silence.
			if (m_dsp->isAudioStalled())
				continue;
			left -= n;
			for (auto& p : inputs)
				p = p ? p + n : nullptr;
			for (auto& p : outputs)
				p = p ? p + n : nullptr;
		}
	}

	bool Device::sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>& _response)
	{
		if (!m_mc)
			return false;
		if (_ev.sysex.empty())
		{
			auto ev = _ev;
			// Makes the offset within the block absolute: with 1000 samples processed and 64 of
			// extra latency, offset 10 becomes 1074. Sysex takes the path below and is sent
			// without an offset.
			ev.offset = m_numSamplesProcessed + getExtraLatencySamples() + _ev.offset;
			return m_mc->sendMIDI(ev, &m_frontpanelState);
		}
		// Collected separately, so _response stays untouched if the message is refused.
		std::vector<synthLib::SMidiEvent> responses;
		if (!m_mc->sendSysex(_ev.sysex, responses, _ev.source))
			return false;
		_response.insert(_response.end(), responses.begin(), responses.end());
		return true;
	}

	bool Device::applyDspMemoryPatches() const
	{
		if (!m_dsp)
			return false;
		synthLib::DspMemoryPatches::Identity id{};
		for (size_t i = 0; i < id.size(); ++i)
			id[i] = static_cast<uint32_t>(m_digest[4 * i]) << 24 | static_cast<uint32_t>(m_digest[4 * i + 1]) << 16 | static_cast<uint32_t>(m_digest[4 * i + 2]) << 8 | m_digest[4 * i + 3];
		bool applied = m_dsp->applyMemoryPatches(id);
		// Both DSPs get the patches regardless of the first result; the return value is true if
		// either one applied some.
		if (m_dsp2)
			applied |= m_dsp2->applyMemoryPatches(id);
		return applied;
	}

	bool Device::parseMidiChunk(const std::vector<uint8_t>& _data, std::vector<synthLib::SMidiEvent>& _events)
	{
		// The qualified name is required here and in the two methods below, since the plain name
		// would find the member itself and recurse.
		return ::virusLib::parseMidiChunk(_data, _events);
	}

	bool Device::parseFxpFxb(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps)
	{
		return ::virusLib::parseFxpFxb(_data, _dumps);
	}

	bool Device::parseSingleBank(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps)
	{
		return ::virusLib::parseSingleBank(_data, _dumps);
	}
}
