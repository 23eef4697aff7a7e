/*
 * Supplies the default behaviour of a device: the order of work within a block, the choice of
 * sample rate and the extra latency. A concrete device provides sendMidi, processAudio and
 * readMidiOut, which process calls in that order. Rate selection rests on two virtual lists,
 * supported and preferred, which by default both hold just the current rate.
 */
#include "synth/device.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>

namespace synthLib
{
	Device::~Device() = default;

	void Device::process(const TAudioInputs& _inputs, const TAudioOutputs& _outputs, const size_t _size, const std::vector<SMidiEvent>& _midiIn, std::vector<SMidiEvent>& _midiOut)
	{
		// Responses from sendMidi land in _midiOut ahead of what readMidiOut adds after the audio.
		for (const auto& ev : _midiIn)
			sendMidi(ev, _midiOut);
		processAudio(_inputs, _outputs, _size);
		readMidiOut(_midiOut);
	}

	std::vector<float> Device::getSupportedSamplerates() const
	{
		return {getSamplerate()};
	}

	std::vector<float> Device::getPreferredSamplerates() const
	{
		return getSupportedSamplerates();
	}

	bool Device::setSamplerate(const float _samplerate)
	{
		// This default switches nothing; it only reports whether the rate is supported.
		return isSamplerateSupported(_samplerate);
	}

	bool Device::setStateFromLegacyData(const std::vector<uint8_t>&)
	{
		return false;
	}

	void Device::setExtraLatencySamples(const uint32_t _size)
	{
		m_extraLatency = std::min(_size, MaxExtraLatencySamples);

		LOG("Latency set to " << m_extraLatency << " samples at " << getSamplerate() << " Hz");

		if (_size > MaxExtraLatencySamples)
			LOG("Warning, limited requested latency " << _size << " to maximum value " << MaxExtraLatencySamples << ", audio will be out of sync!");
	}

	bool Device::isSamplerateSupported(const float& _samplerate) const
	{
		const auto rates = getSupportedSamplerates();
		// The tolerance is below 1 Hz, so 44100.5 matches 44100 but 44101 does not.
		return std::any_of(rates.begin(), rates.end(), [&](const float _r) { return std::fabs(_r - _samplerate) < 1.0f; });
	}

	float Device::getDeviceSamplerate(const float _preferredDeviceSamplerate, const float _hostSamplerate) const
	{
		// A preferred rate of 0 or less counts as no preference, and an unsupported one falls
		// through to the host-based choice.
		if (_preferredDeviceSamplerate > 0.0f && isSamplerateSupported(_preferredDeviceSamplerate))
			return _preferredDeviceSamplerate;
		return getDeviceSamplerateForHostSamplerate(_hostSamplerate);
	}

	float Device::getDeviceSamplerateForHostSamplerate(const float _hostSamplerate) const
	{
		const auto preferred = getPreferredSamplerates();
		if (preferred.empty())
			return getSamplerate();
		if (preferred.size() == 1)
			return preferred.front();
		// The first sufficient rate wins, so the list should ascend: with 44100, 48000 and 96000,
		// a host at 46000 gets 48000, and one at 192000 gets the maximum, 96000.
		for (const auto rate : preferred)
		{
			if (rate >= _hostSamplerate)
				return rate;
		}
		return *std::max_element(preferred.begin(), preferred.end());
	}

	void Device::dummyProcess(const uint32_t _numSamples)
	{
		// One buffer serves as input and output, so after a device writes its output, its input
		// has changed too.
		std::vector<float> buffer(_numSamples, 0.0f);
		const float* in = _numSamples ? buffer.data() : nullptr;
		float* out = _numSamples ? buffer.data() : nullptr;

		const TAudioInputs inputs{in, in, nullptr, nullptr};
		TAudioOutputs outputs{};
		outputs[0] = out;
		outputs[1] = out;

		// separate lists, so that a device appending output while it walks its input is safe
		const std::vector<SMidiEvent> midiIn;
		std::vector<SMidiEvent> midiOut;
		process(inputs, outputs, _numSamples, midiIn, midiOut);
	}
}
