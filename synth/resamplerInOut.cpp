/*
 * Runs a device at its own sample rate inside host blocks, by pulling. The process call queues the
 * host input and asks the output converter for one host block; that converter calls deviceStep for
 * the device samples it lacks, and deviceStep asks the input converter, which calls hostStep to
 * drain the queue. MIDI offsets are scaled to the device rate going in and back coming out. Equal
 * rates bypass the converters, and without two usable rates process does nothing.
 */
#include "synth/resamplerInOut.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>

namespace synthLib
{
	namespace
	{
		constexpr uint32_t g_primingSamples = 512;

		// Rates the converters can work with; below 1 Hz, infinite or NaN they stay absent
		bool usableRate(const float _rate)
		{
			return std::isfinite(_rate) && _rate >= 1.0f;
		}

		template<typename T> void eraseFront(std::vector<T>& _v, const size_t _count)
		{
			_v.erase(_v.begin(), _v.begin() + static_cast<ptrdiff_t>(std::min(_count, _v.size())));
		}
	}

	// The channel counts are limited first, since the input lists are sized from them. Both step
	// functions capture this, so the object has to keep its address.
	ResamplerInOut::ResamplerInOut(const uint32_t _channelCountIn, const uint32_t _channelCountOut)
		: m_channelCountIn(std::min(_channelCountIn, MaxChannelsIn))
		, m_channelCountOut(std::min(_channelCountOut, MaxChannelsOut))
		, m_inputDevice(m_channelCountIn)
		, m_inputHost(m_channelCountIn)
		, m_deviceStep([this](const Resampler::TChannels& _o, const uint32_t _n) { deviceStep(_o, _n); })
		, m_hostStep([this](const Resampler::TChannels& _o, const uint32_t _n) { hostStep(_o, _n); })
	{
		for (auto& v : m_inputDevice)
			v.reserve(1024);
		for (auto& v : m_inputHost)
			v.reserve(1024);
	}

	ResamplerInOut::~ResamplerInOut() = default;

	void ResamplerInOut::setDeviceSamplerate(const float _samplerate)
	{
		if (_samplerate == m_samplerateDevice)
			return;
		m_samplerateDevice = _samplerate;
		recreate();
	}

	void ResamplerInOut::setHostSamplerate(const float _samplerate)
	{
		if (_samplerate == m_samplerateHost)
			return;
		m_samplerateHost = _samplerate;
		recreate();
	}

	// Takes both rates in one go, so the converters are built and primed once, not also for a mix
	// of new and old rate.
	void ResamplerInOut::setSamplerates(const float _samplerateHost, const float _samplerateDevice)
	{
		if (_samplerateHost == m_samplerateHost && _samplerateDevice == m_samplerateDevice)
			return;
		m_samplerateHost = _samplerateHost;
		m_samplerateDevice = _samplerateDevice;
		recreate();
	}

	void ResamplerInOut::recreate()
	{
		if (!usableRate(m_samplerateDevice) || !usableRate(m_samplerateHost))
		{
			// converters for other rates would be driven with sizes computed from these
			m_outputResampler.reset();
			m_inputResampler.reset();
			return;
		}

		m_outputResampler = std::make_unique<Resampler>(m_samplerateDevice, m_samplerateHost);
		m_inputResampler = std::make_unique<Resampler>(m_samplerateHost, m_samplerateDevice);

		m_inputDeviceFill = 0;
		m_inputLatency = 0;

		// fill the converters' filter history with silence; this also settles the latency figure
		std::vector<std::vector<float>> silence(MaxChannelsOut, std::vector<float>(g_primingSamples, 0.0f));
		TAudioInputs ins{};
		TAudioOutputs outs{};
		for (size_t i = 0; i < ins.size(); ++i)
			ins[i] = silence[i].data();
		for (size_t i = 0; i < outs.size(); ++i)
			outs[i] = silence[i].data();
		const TMidiVec midiIn;
		TMidiVec midiOut;
		const TProcessFunc nothing = [](const TAudioInputs&, const TAudioOutputs&, size_t, const TMidiVec&, TMidiVec&) {};

		// events still waiting for a device call are for the device, not for the priming
		TMidiVec pending;
		// deviceStep hands every waiting event to the process function and empties the list, so
		// events left in it here would be lost.
		std::swap(pending, m_midiInScaled);
		process(ins, outs, midiIn, midiOut, g_primingSamples, nothing);
		std::swap(pending, m_midiInScaled);
		m_pendingHostSamples = 0;
	}

	void ResamplerInOut::process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const TMidiVec& _midiIn, TMidiVec& _midiOut, const uint32_t _numSamples, const TProcessFunc& _processFunc)
	{
		if (!hasConverters())
			return;

		if (m_samplerateDevice == m_samplerateHost)
		{
			if (m_midiInScaled.empty())
			{
				_processFunc(_inputs, _outputs, _numSamples, _midiIn, _midiOut);
				return;
			}
			// events that waited on the resampled path before the rates became equal go first
			m_midiInDevice.clear();
			for (auto& ev : m_midiInScaled)
			{
				// The old offset counts from the start of an earlier block; 0 makes the event due
				// at once and keeps it ahead of this block's events.
				ev.offset = 0;
				m_midiInDevice.push_back(std::move(ev));
			}
			m_midiInScaled.clear();
			m_midiInDevice.insert(m_midiInDevice.end(), _midiIn.begin(), _midiIn.end());
			m_pendingHostSamples = 0;
			_processFunc(_inputs, _outputs, _numSamples, m_midiInDevice, _midiOut);
			return;
		}

		// Room for twice the block's length in device samples: 512 host samples at 48000 Hz with a
		// 96000 Hz device give 2 * 512 * 2 = 2048. deviceStep erases what it used, so the lists
		// shrink and are grown again here.
		const auto deviceLength = static_cast<size_t>(2.0f * static_cast<float>(_numSamples) * m_samplerateDevice / m_samplerateHost);
		if (!m_inputDevice.empty() && m_inputDevice[0].size() < deviceLength)
		{
			for (auto& v : m_inputDevice)
				v.resize(deviceLength);
		}

		// A block may end before the device is called (tiny host blocks): its events wait for the
		// next device call, behind those already waiting, offsets counted from the first waiting
		// block's start
		const float toDevice = m_samplerateDevice / m_samplerateHost;
		for (const auto& ev : _midiIn)
		{
			m_midiInScaled.push_back(ev);
			// With 32 host samples pending, an offset of 16 and a device at twice the host rate,
			// this gives (32 + 16) * 2 = 96; fractions are cut off.
			m_midiInScaled.back().offset = static_cast<uint32_t>(static_cast<float>(m_pendingHostSamples + ev.offset) * toDevice);
		}

		for (uint32_t c = 0; c < m_channelCountIn; ++c)
		{
			auto& host = m_inputHost[c];
			// A null channel is queued as silence so that all queues keep the same length;
			// hostStep measures only the first one.
			if (_inputs[c])
				host.insert(host.end(), _inputs[c], _inputs[c] + _numSamples);
			else
				host.resize(host.size() + _numSamples, 0.0f);
		}

		Resampler::TChannels outs{};
		for (uint32_t c = 0; c < m_channelCountOut; ++c)
			outs[c] = _outputs[c];

		// deviceStep reaches the caller's function through this pointer, which is set only for the
		// call below.
		m_processFunc = &_processFunc;
		m_outputResampler->process(outs, m_channelCountOut, _numSamples, m_deviceStep);
		m_processFunc = nullptr;

		// An empty list means nothing waits, so the next event counts from its own block.
		// Otherwise no device call came, and the time base moves on by this block.
		if (m_midiInScaled.empty())
			m_pendingHostSamples = 0;
		else
			m_pendingHostSamples += _numSamples;

		_midiOut.clear();
		const float toHost = m_samplerateHost / m_samplerateDevice;
		for (auto& ev : m_midiOutDevice)
		{
			ev.offset = static_cast<uint32_t>(static_cast<float>(ev.offset) * toHost);
			_midiOut.push_back(std::move(ev));
		}
		m_midiOutDevice.clear();
	}

	void ResamplerInOut::deviceStep(const Resampler::TChannels& _outputs, const uint32_t _count)
	{
		if (m_channelCountIn)
		{
			// a device call can ask for more than the per-block estimate (right after a rebuild,
			// or at very low device rates); never write past the lists
			const auto needed = static_cast<size_t>(m_inputDeviceFill) + _count;
			if (m_inputDevice[0].size() < needed)
			{
				for (auto& v : m_inputDevice)
					v.resize(needed);
			}

			Resampler::TChannels ins{};
			// Taken after the resize, which can move the storage.
			for (uint32_t c = 0; c < m_channelCountIn; ++c)
				ins[c] = m_inputDevice[c].data() + m_inputDeviceFill;
			m_inputDeviceFill += m_inputResampler->process(ins, m_channelCountIn, _count, m_hostStep);
		}

		// Waiting events can lie beyond this call: with _count 64, an offset of 96 becomes 63. The
		// check for 0 keeps _count - 1 from wrapping round.
		const uint32_t maxOffset = _count ? _count - 1 : 0;
		m_midiInDevice.clear();
		for (auto& ev : m_midiInScaled)
		{
			ev.offset = std::min(ev.offset, maxOffset);
			m_midiInDevice.push_back(std::move(ev));
		}
		m_midiInScaled.clear();

		TAudioInputs ins{};
		for (uint32_t c = 0; c < m_channelCountIn; ++c)
			ins[c] = m_inputDevice[c].data();

		TAudioOutputs outs{};
		for (uint32_t c = 0; c < m_channelCountOut; ++c)
			outs[c] = _outputs[c];

		(*m_processFunc)(ins, outs, _count, m_midiInDevice, m_midiOutDevice);

		if (m_channelCountIn)
		{
			// The device read from the front, so the used samples go and the fill drops by the
			// same number.
			for (auto& v : m_inputDevice)
				eraseFront(v, _count);
			m_inputDeviceFill = m_inputDeviceFill > _count ? m_inputDeviceFill - _count : 0;
		}
	}

	// Silence for missing samples goes before the queued ones, so real input runs on unbroken into
	// the next call. With 64 queued and 100 asked for, 36 zeros come first, then the 64, and the
	// latency grows by 36.
	void ResamplerInOut::hostStep(const Resampler::TChannels& _outputs, const uint32_t _count)
	{
		const size_t available = m_inputHost.empty() ? 0 : m_inputHost[0].size();
		const uint32_t missing = _count > available ? static_cast<uint32_t>(_count - available) : 0;

		for (uint32_t c = 0; c < m_channelCountIn; ++c)
		{
			float* out = _outputs[c];
			std::fill(out, out + missing, 0.0f);
			auto& host = m_inputHost[c];
			const auto take = _count - missing;
			std::copy(host.begin(), host.begin() + take, out + missing);
			eraseFront(host, take);
		}

		m_inputLatency += missing;
		if (missing)
			LOG("Resampler input latency " << m_inputLatency << " samples");
	}

	// _dst is cleared before _src is read, so the two must be different lists. Offsets are cut to
	// whole samples: 101 * 0.5 gives 50.
	void ResamplerInOut::scaleMidiEvents(TMidiVec& _dst, const TMidiVec& _src, const float _scale)
	{
		_dst.clear();
		for (const auto& ev : _src)
		{
			_dst.push_back(ev);
			_dst.back().offset = static_cast<uint32_t>(static_cast<float>(ev.offset) * _scale);
		}
	}

	void ResamplerInOut::clampMidiEvents(TMidiVec& _dst, const TMidiVec& _src, const uint32_t _maxOffset)
	{
		_dst.clear();
		for (const auto& ev : _src)
		{
			_dst.push_back(ev);
			_dst.back().offset = std::min(ev.offset, _maxOffset);
		}
	}

	// Both bounds are inclusive, and the copies keep their offsets instead of counting from
	// _firstOffset.
	void ResamplerInOut::extractMidiEvents(TMidiVec& _dst, const TMidiVec& _src, const uint32_t _firstOffset, const uint32_t _lastOffset)
	{
		_dst.clear();
		for (const auto& ev : _src)
		{
			if (ev.offset >= _firstOffset && ev.offset <= _lastOffset)
				_dst.push_back(ev);
		}
	}
}
