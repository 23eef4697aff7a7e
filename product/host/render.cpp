/*
 * Runs audio and MIDI through a plug-in offline and writes the result as a WAV file.
 * parseRenderOptions fills the options through a table of setters; render then gets the input,
 * loads the plug-in, feeds it block by block and shifts the output back by the latency. The sample
 * rate has to be settled first, because the MIDI positions, the plug-in's settings and the frame
 * counts all follow from it. Helpers report failure by returning false with an error text, which
 * render hands back in its result.
 */
#include "product/host/render.h"

#include "product/host/hostedPlugin.h"
#include "product/host/midiSchedule.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>

namespace hostLib
{
	namespace
	{
		constexpr double g_maxSeconds = 24.0 * 3600.0;
		constexpr double g_maxRate = 768000.0;
		constexpr unsigned g_maxChannels = 64;
		constexpr int g_maxBlockSize = 65536;

		// a path of the command line, relative to the working folder unless absolute
		juce::File toFile(const std::string& _path)
		{
			return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(_path.c_str()));
		}

		// stod stops at the first character it cannot use, so the count must cover the whole text:
		// "48k" uses 2 of 3 and is refused. "inf" and "nan" do parse and fall to the finite test.
		// _value may be changed even when this returns false, so callers pass a local.
		bool parseNumber(const std::string& _text, double& _value)
		{
			try
			{
				size_t used = 0;
				_value = std::stod(_text, &used);
				return used == _text.size() && std::isfinite(_value);
			}
			catch (const std::exception&)
			{
				return false;
			}
		}

		struct Option
		{
			const char* name;
			std::function<bool(RenderOptions&, const std::string&)> set;
		};

		// Leaves the target untouched when the text is refused.
		bool setPositive(double& _target, const std::string& _text, const double _max)
		{
			double v = 0;
			if (!parseNumber(_text, v) || v <= 0 || v > _max)
				return false;
			_target = v;
			return true;
		}

		// The text setters store the value before judging it, so a refused one remains in the
		// options; parsing stops there. --tail is the one number that may be 0. --block goes
		// through a double and must be whole: 512.5 is refused, 65536 is the largest.
		const Option g_options[] = {
			{"--plugin", [](RenderOptions& _o, const std::string& _v) { _o.plugin = _v; return !_v.empty(); }},
			{"--out", [](RenderOptions& _o, const std::string& _v) { _o.output = _v; return !_v.empty(); }},
			{"--in", [](RenderOptions& _o, const std::string& _v) { _o.input = _v; return !_v.empty(); }},
			{"--midi", [](RenderOptions& _o, const std::string& _v) { _o.midi = _v; return !_v.empty(); }},
			{"--signal", [](RenderOptions& _o, const std::string& _v) { _o.signal = _v; return _v == "sine" || _v == "silence" || _v == "impulse"; }},
			{"--frequency", [](RenderOptions& _o, const std::string& _v) { return setPositive(_o.frequency, _v, 1e6); }},
			{"--amplitude", [](RenderOptions& _o, const std::string& _v) { return setPositive(_o.amplitude, _v, 1.0); }},
			{"--seconds", [](RenderOptions& _o, const std::string& _v) { return setPositive(_o.seconds, _v, g_maxSeconds); }},
			{"--rate", [](RenderOptions& _o, const std::string& _v) { return setPositive(_o.sampleRate, _v, g_maxRate); }},
			{"--tail", [](RenderOptions& _o, const std::string& _v) { double t = 0; if (!parseNumber(_v, t) || t < 0 || t > g_maxSeconds) return false; _o.tailSeconds = t; return true; }},
			{"--block", [](RenderOptions& _o, const std::string& _v) { double b = 0; if (!setPositive(b, _v, g_maxBlockSize) || b != std::floor(b)) return false; _o.blockSize = static_cast<int>(b); return true; }},
		};

		// Without an input path this succeeds and leaves buffer and rate alone, so the rate from
		// the options stands and render() generates a signal instead.
		bool readInput(const RenderOptions& _options, juce::AudioBuffer<float>& _input, double& _rate, std::string& _error)
		{
			if (_options.input.empty())
				return true;
			auto stream = std::make_unique<juce::FileInputStream>(toFile(_options.input));
			if (!stream->openedOk())
			{
				_error = "cannot open " + _options.input;
				return false;
			}
			if (!readWav(std::move(stream), _input, _rate, _error))
			{
				_error = _options.input + ": " + _error;
				return false;
			}
			return true;
		}

		void generate(const RenderOptions& _options, juce::AudioBuffer<float>& _input, const double _rate)
		{
			const int frames = static_cast<int>(std::llround(_options.seconds * _rate));
			_input.setSize(2, frames);
			_input.clear();
			for (int i = 0; i < frames; ++i)
			{
				float v = 0.0f;
				// The phase comes from the frame index rather than a running sum, so rounding
				// errors do not build up. 1000 Hz at 48000 Hz reaches the full amplitude at frame
				// 12, a quarter period.
				if (_options.signal == "sine")
					v = static_cast<float>(_options.amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * _options.frequency * i / _rate));
				else if (_options.signal == "impulse")
					v = i == 0 ? static_cast<float>(_options.amplitude) : 0.0f;
				for (int c = 0; c < 2; ++c)
					_input.setSample(c, i, v);
			}
		}

		bool writeWav(const std::string& _path, const juce::AudioBuffer<float>& _buffer, const double _rate, std::string& _error)
		{
			const auto file = toFile(_path);
			// A FileOutputStream appends to an existing file, so an old one has to go first.
			file.deleteFile();
			auto stream = std::make_unique<juce::FileOutputStream>(file);
			if (!stream->openedOk())
			{
				_error = "cannot write " + _path;
				return false;
			}
			juce::WavAudioFormat wav;
			// The writer takes the stream over only when it is created, so the unique_ptr keeps it
			// until then and frees it on failure. JUCE writes 32 bits as float, which keeps
			// samples beyond 1.0 unclipped.
			std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), _rate, static_cast<unsigned>(_buffer.getNumChannels()), 32, {}, 0));
			if (!writer)
			{
				_error = "cannot write a WAV file of " + std::to_string(_buffer.getNumChannels()) + " channels at " + std::to_string(_rate) + " Hz";
				return false;
			}
			stream.release();	// the writer owns it now
			if (!writer->writeFromAudioSampleBuffer(_buffer, 0, _buffer.getNumSamples()))
			{
				_error = "writing " + _path + " failed";
				return false;
			}
			// The writer completes the WAV header when it is destroyed on return.
			return true;
		}
	}

	bool readWav(std::unique_ptr<juce::InputStream> _stream, juce::AudioBuffer<float>& _buffer, double& _rate, std::string& _error)
	{
		// Asked before the stream is given away in the next step.
		const auto streamBytes = _stream->getTotalLength();
		juce::WavAudioFormat wav;
		// With true the format deletes the stream itself if it cannot open it, so ownership is
		// settled either way.
		std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(_stream.release(), true));
		if (!reader)
		{
			_error = "no readable WAV file";
			return false;
		}
		// the header's figures decide what is allocated: they must fit the file
		const auto frames = reader->lengthInSamples;
		// Stereo at 16 bits takes 4 bytes a frame, so a stream of 1000 bytes can hold at most 250
		// frames. The minimum of 1 keeps a depth below 8 bits from giving zero bytes.
		const auto bytesPerFrame = static_cast<juce::int64>(reader->numChannels) * std::max(reader->bitsPerSample / 8u, 1u);
		// The order matters: zero channels must fail here before the last test divides by
		// bytesPerFrame. A negative stream length means it is unknown, and the size comparison is
		// then left out.
		const bool fits = reader->numChannels > 0 && reader->numChannels <= g_maxChannels
			&& reader->sampleRate > 0.0 && reader->sampleRate <= g_maxRate
			&& frames >= 0 && frames < std::numeric_limits<int>::max() && frames <= static_cast<juce::int64>(g_maxSeconds * reader->sampleRate)
			&& (streamBytes < 0 || frames <= streamBytes / bytesPerFrame);
		if (!fits)
		{
			_error = "a WAV header that does not fit the file (" + std::to_string(reader->numChannels) + " channels, " + std::to_string(frames) + " frames at " + std::to_string(reader->sampleRate) + " Hz)";
			return false;
		}
		_rate = reader->sampleRate;
		_buffer.setSize(static_cast<int>(reader->numChannels), static_cast<int>(frames));
		_buffer.clear();
		reader->read(&_buffer, 0, static_cast<int>(frames), 0, true, true);
		return true;
	}

	std::string renderUsage()
	{
		return "render --plugin <file.so> --out <file.wav> [--in <file.wav> | --signal sine|silence|impulse"
			" [--frequency Hz] [--amplitude 0..1] [--seconds S] [--rate Hz]] [--midi <file.mid>]"
			" [--block frames] [--tail seconds]";
	}

	// Steps through names and values two at a time. A repeated option overwrites the earlier
	// value, and pairs before a bad one stay applied.
	bool parseRenderOptions(const std::vector<std::string>& _args, RenderOptions& _options, std::string& _error)
	{
		for (size_t i = 0; i < _args.size(); i += 2)
		{
			const auto* option = std::find_if(std::begin(g_options), std::end(g_options), [&](const Option& _s) { return _args[i] == _s.name; });
			if (option == std::end(g_options))
			{
				_error = "unknown option " + _args[i];
				return false;
			}
			if (i + 1 >= _args.size())
			{
				_error = _args[i] + " needs a value";
				return false;
			}
			if (!option->set(_options, _args[i + 1]))
			{
				_error = "bad value for " + _args[i] + ": " + _args[i + 1];
				return false;
			}
		}
		// Checked after the loop, so the options may come in any order.
		if (_options.plugin.empty() || _options.output.empty())
		{
			_error = "--plugin and --out are required";
			return false;
		}
		return true;
	}

	RenderResult render(const RenderOptions& _options, std::ostream& _progress)
	{
		using Clock = std::chrono::steady_clock;
		RenderResult result;

		// A WAV input replaces this with its own rate, and only then can the MIDI events be placed
		// in samples.
		double rate = _options.sampleRate;
		juce::AudioBuffer<float> input;
		if (!readInput(_options, input, rate, result.error))
			return result;

		MidiSchedule schedule;
		if (!_options.midi.empty() && !readMidiFile(toFile(_options.midi), rate, schedule, result.error))
			return result;
		const auto& events = schedule.events;
		const auto& tempo = schedule.tempo;
		const double midiSeconds = schedule.lengthSeconds;

		// Stretches a generated signal to the end of the MIDI file: 2 s asked for and a file of 10
		// s give 10 s. A WAV input keeps its length, and events past the end of processing are not
		// sent.
		if (_options.input.empty())
		{
			auto generated = _options;
			generated.seconds = std::max(_options.seconds, midiSeconds);
			generate(generated, input, rate);
		}

		HostedPlugin::Settings settings;
		settings.sampleRate = static_cast<float>(rate);
		settings.blockSize = _options.blockSize;
		settings.offline = true;
		auto plugin = HostedPlugin::load(_options.plugin, settings, result.error);
		if (!plugin)
			return result;

		// The latency is read after the resume, since a resume can change it.
		plugin->resume();
		// A negative latency would wrap to a huge count in the unsigned sums below.
		const int latency = std::max(plugin->getLatency(), 0);
		const int numIn = plugin->getNumInputs();
		const int numOut = plugin->getNumOutputs();
		const uint64_t inputFrames = static_cast<uint64_t>(input.getNumSamples());
		// 2 s of input and 1 s of tail at 48000 Hz make 144000 frames; a latency of 256 means
		// 144256 are processed so that the last of them still comes out.
		const uint64_t total = inputFrames + static_cast<uint64_t>(std::llround(_options.tailSeconds * rate));
		const uint64_t processed = total + static_cast<uint64_t>(latency);
		// AudioBuffer counts frames in int, so this has to hold before the output is allocated.
		if (numOut <= 0 || total >= static_cast<uint64_t>(std::numeric_limits<int>::max()))
		{
			result.error = numOut <= 0 ? "the plug-in has no outputs" : "the render is too long";
			return result;
		}

		juce::AudioBuffer<float> output(numOut, static_cast<int>(total));
		output.clear();
		// At least one channel, so the buffer and the pointer array are not empty for a plug-in
		// without inputs.
		juce::AudioBuffer<float> inBlock(std::max(numIn, 1), _options.blockSize);
		juce::AudioBuffer<float> outBlock(numOut, _options.blockSize);
		std::vector<const float*> inPtrs(static_cast<size_t>(std::max(numIn, 1)));
		std::vector<float*> outPtrs(static_cast<size_t>(numOut));
		std::vector<MidiEvent> blockEvents;
		size_t nextEvent = 0;

		_progress << "render: " << _options.plugin << " at " << rate << " Hz, blocks of " << _options.blockSize << ", latency " << latency << " samples, " << total << " frames" << std::endl;
		const auto start = Clock::now();
		auto lastReport = start;

		for (uint64_t pos = 0; pos < processed;)
		{
			// The last block takes what is left: 144256 frames in blocks of 512 end with one of
			// 384.
			const int n = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(_options.blockSize), processed - pos));

			// Whatever the copy below does not fill stays silent; that is what drives the tail and
			// flushes the latency.
			inBlock.clear();
			for (int c = 0; c < numIn; ++c)
			{
				// Inputs beyond the source's channels repeat its last one, so a mono file feeds
				// both sides of a stereo plug-in. Surplus source channels are not used.
				const int src = std::min(c, input.getNumChannels() - 1);
				if (pos < inputFrames && src >= 0)
					inBlock.copyFrom(c, 0, input, src, static_cast<int>(pos), static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(n), inputFrames - pos)));
				inPtrs[static_cast<size_t>(c)] = inBlock.getReadPointer(c);
			}
			for (int c = 0; c < numOut; ++c)
				outPtrs[static_cast<size_t>(c)] = outBlock.getWritePointer(c);

			blockEvents.clear();
			// The cursor only moves forward, which relies on the schedule being sorted. With
			// blocks of 512, an event at sample 1000 goes into the block at 512 with offset 488.
			while (nextEvent < events.size() && events[nextEvent].sample < pos + static_cast<uint64_t>(n))
			{
				const auto& e = events[nextEvent++];
				blockEvents.push_back({static_cast<int>(e.sample > pos ? e.sample - pos : 0), e.bytes});
			}

			// Taken once, at the block's first sample, so a tempo change inside a block shows from
			// the next one. Without a MIDI file the empty map gives 120 BPM in 4/4.
			plugin->setTransport(tempo.at(static_cast<double>(pos) / rate));
			plugin->process(inPtrs.data(), outPtrs.data(), n, blockEvents);
			// MIDI from the plug-in is taken and dropped; the render keeps audio only.
			plugin->takeMidiOut();

			// the output's first sample is the one the latency delayed the input's first sample to
			for (int i = 0; i < n; ++i)
			{
				const uint64_t at = pos + static_cast<uint64_t>(i);
				// The first test guards the unsigned subtraction in the second. With a latency of
				// 256, sample 255 is dropped and 256 becomes frame 0.
				if (at < static_cast<uint64_t>(latency) || at - latency >= total)
					continue;
				for (int c = 0; c < numOut; ++c)
					output.setSample(c, static_cast<int>(at - latency), outBlock.getSample(c, i));
			}
			pos += static_cast<uint64_t>(n);

			const auto now = Clock::now();
			if (now - lastReport >= std::chrono::milliseconds(500))
			{
				lastReport = now;
				_progress << "render: " << juce::String(100.0 * static_cast<double>(pos) / static_cast<double>(processed), 1) << " %, "
					<< juce::String(static_cast<double>(pos) / rate, 2) << " s of " << juce::String(static_cast<double>(processed) / rate, 2) << " s" << std::endl;
			}
		}
		// Stopped before unloading and writing, so the real-time factor covers the processing loop
		// alone.
		const double wall = std::chrono::duration<double>(Clock::now() - start).count();
		plugin.reset();

		if (!writeWav(_options.output, output, rate, result.error))
			return result;

		result.ok = true;
		result.frames = total;
		result.latency = latency;
		// Counts all processed audio, tail and latency included: 144256 frames at 48000 Hz in 0.5
		// s of wall time give about 6.
		result.realTimeFactor = wall > 0.0 ? (static_cast<double>(processed) / rate) / wall : 0.0;
		_progress << "render: wrote " << _options.output << ", " << total << " frames" << std::endl;
		_progress << "rtf " << juce::String(result.realTimeFactor, 2) << std::endl;
		return result;
	}
}
