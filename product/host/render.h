#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace juce
{
	class InputStream;
	template <typename> class AudioBuffer;
}

namespace hostLib
{
	// What the render command does: an input (a WAV file or a generated signal) and a Standard MIDI
	// File go through a plug-in into a WAV file whose first sample is the input's first sample
	// after the plug-in's reported latency, followed by a tail.
	struct RenderOptions
	{
		std::string plugin;
		std::string output;
		std::string input;		// a WAV file; empty: the generated signal
		std::string midi;		// a Standard MIDI File; may be empty
		std::string signal = "sine";	// sine, silence or impulse
		double frequency = 440.0;
		double amplitude = 0.5;
		double seconds = 2.0;	// length of the generated signal
		double sampleRate = 48000.0;	// for the generated signal; a WAV file brings its own
		int blockSize = 512;
		double tailSeconds = 1.0;
	};

	// Reads "--name value" pairs; false with _error naming what was wrong
	bool parseRenderOptions(const std::vector<std::string>& _args, RenderOptions& _options, std::string& _error);
	std::string renderUsage();

	struct RenderResult
	{
		bool ok = false;
		std::string error;
		uint64_t frames = 0;
		int latency = 0;
		double realTimeFactor = 0.0;
	};

	// A WAV file whose header fits its size (at most 64 channels, 768 kHz, 24 hours); false with
	// _error set otherwise
	bool readWav(std::unique_ptr<juce::InputStream> _stream, juce::AudioBuffer<float>& _buffer, double& _rate, std::string& _error);

	// Progress lines go to _progress at least once a second, the real-time factor last
	RenderResult render(const RenderOptions& _options, std::ostream& _progress);
}
