/*
 * Runs the host program as a separate process and judges it from outside, by its exit status, the
 * text it prints and the WAV file it writes. Two tests render through the test plug-in and compare
 * the output with the input sample by sample; the last one passes bad command lines and looks for
 * the reason in the text. The printed text holds stdout and stderr together, so the tests do not
 * tell which stream a message came from.
 */
#include "product/host/tests/support/hostTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace hostLib::test
{
	namespace
	{
		std::string lastLine(const std::string& _text)
		{
			// Newlines at the end are skipped first, so a text that is empty or made only of
			// newlines gives an empty string. For "a\nrtf 3\n" end is 6 and the newline before it
			// is at 1, so five characters from index 2 are returned: "rtf 3".
			auto end = _text.find_last_not_of('\n');
			if (end == std::string::npos)
				return {};
			const auto start = _text.rfind('\n', end);
			return _text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
		}

		// a one-track file: 120 BPM, a tempo change to 90 after one beat, two notes
		void writeMidiFile(const std::string& _path)
		{
			juce::MidiMessageSequence track;
			track.addEvent(juce::MidiMessage::tempoMetaEvent(500000), 0);
			track.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<uint8_t>(100)), 0);
			track.addEvent(juce::MidiMessage::tempoMetaEvent(666667), 480);
			track.addEvent(juce::MidiMessage::noteOff(1, 60), 480);
			track.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<uint8_t>(100)), 960);
			track.addEvent(juce::MidiMessage::noteOff(1, 64), 1440);
			juce::MidiFile file;
			file.setTicksPerQuarterNote(480);
			file.addTrack(track);
			juce::File target(_path);
			// JUCE's FileOutputStream appends to a file that exists, so an old one has to go
			// first.
			target.deleteFile();
			juce::FileOutputStream out(target);
			// Fatal assertions need a function returning void, and they leave only this helper:
			// the calling test runs on.
			ASSERT_TRUE(out.openedOk());
			ASSERT_TRUE(file.writeTo(out));
		}
	}

	// A sine through the delaying test plug-in comes back sample for sample once the output is
	// aligned by the reported latency, followed by the tail; progress and the real-time factor last
	TEST(Render, SineComesBackAfterLatencyAlignment)
	{
		const auto folder = scratchFolder("render");
		const auto midi = folder + "/notes.mid";
		const auto out = folder + "/out.wav";
		writeMidiFile(midi);

		// These repeat the numbers in the option string below and must change together with them.
		constexpr double rate = 48000.0, tail = 0.25, frequency = 1000.0, amplitude = 0.5;
		std::string output;
		// The pieces are joined by spaces without quotes, which lets the shell split the long
		// option string into separate arguments.
		std::string command = hostProgramPath();
		for (const auto& arg : {std::string("render"), std::string("--plugin"), testPluginPath(), std::string("--out"), out,
			std::string("--signal sine --frequency 1000 --amplitude 0.5 --seconds 0.5 --rate 48000 --block 512 --tail 0.25 --midi"), midi})
		{
			command += ' ';
			command += arg;
		}
		const auto status = runCommand(command, output);
		ASSERT_EQ(status, 0) << output;
		// Searching backwards from position 0 can match only there, so this asks whether the last
		// line starts with "rtf ".
		EXPECT_EQ(lastLine(output).rfind("rtf ", 0), 0u) << output;
		EXPECT_NE(output.find("latency 512"), std::string::npos) << output;

		juce::WavAudioFormat wav;
		// The reader takes over the stream; the true makes JUCE delete it as well when no reader
		// can be made.
		std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(juce::File(out)), true));
		ASSERT_TRUE(reader);
		EXPECT_EQ(reader->numChannels, 2u);
		EXPECT_EQ(reader->sampleRate, rate);
		// the MIDI file lasts one beat at 120 BPM and two at 90 (1.8333 s): the signal lasts as long
		const int signalFrames = static_cast<int>(reader->lengthInSamples) - static_cast<int>(tail * rate);
		ASSERT_NEAR(signalFrames, 88000, 1);
		juce::AudioBuffer<float> buffer(2, static_cast<int>(reader->lengthInSamples));
		reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);

		float worst = 0.0f;
		for (int i = 0; i < signalFrames; ++i)
		{
			// The phase starts at frame 0, so a wrong alignment shows at once: one frame off
			// changes the sine by up to 0.5 * 2 * pi / 48, about 0.065, far above the 1e-5
			// allowed.
			const auto expected = static_cast<float>(amplitude * std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
			for (int c = 0; c < 2; ++c)
				worst = std::max(worst, std::fabs(buffer.getSample(c, i) - expected));
		}
		EXPECT_LT(worst, 1e-5f);
		for (int i = signalFrames; i < buffer.getNumSamples(); ++i)
			ASSERT_EQ(buffer.getSample(0, i), 0.0f) << "tail sample " << i;
	}

	// A mono WAV file goes to both inputs at the file's own rate; an impulse comes out at sample 0
	TEST(Render, WavInputAtItsOwnRate)
	{
		const auto folder = scratchFolder("renderWav");
		const auto in = folder + "/in.wav";
		const auto out = folder + "/out.wav";
		constexpr int frames = 4410;
		{
			juce::AudioBuffer<float> buffer(1, frames);
			buffer.clear();
			// Two impulses of different size and sign show a shift, a gain change or a flipped
			// polarity. Both values are exact in floating point.
			buffer.setSample(0, 0, 0.75f);
			buffer.setSample(0, 100, -0.5f);
			juce::File file(in);
			file.deleteFile();
			auto* stream = new juce::FileOutputStream(file);
			juce::WavAudioFormat wav;
			// The writer owns the stream. The enclosing block destroys it, which finishes and
			// closes the file before the host opens it.
			std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 44100.0, 1, 32, {}, 0));
			ASSERT_TRUE(writer);
			ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
		}

		std::string command = hostProgramPath();
		// No --rate is given, so the 44100 Hz expected in the printed text can only come from the
		// input file.
		for (const auto& arg : {std::string("render --plugin"), testPluginPath(), std::string("--in"), in, std::string("--out"), out, std::string("--block 100 --tail 0.1")})
		{
			command += ' ';
			command += arg;
		}
		std::string output;
		ASSERT_EQ(runCommand(command, output), 0) << output;
		EXPECT_NE(output.find("at 44100 Hz, blocks of 100, latency 100"), std::string::npos) << output;

		juce::WavAudioFormat wav;
		std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(juce::File(out)), true));
		ASSERT_TRUE(reader);
		EXPECT_EQ(reader->sampleRate, 44100.0);
		// The tail of 0.1 s at 44100 Hz is 4410 frames, as many as the input has: 8820 in all.
		ASSERT_EQ(reader->lengthInSamples, frames + 4410);
		juce::AudioBuffer<float> buffer(2, static_cast<int>(reader->lengthInSamples));
		reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
		for (int c = 0; c < 2; ++c)
		{
			EXPECT_FLOAT_EQ(buffer.getSample(c, 0), 0.75f);
			EXPECT_FLOAT_EQ(buffer.getSample(c, 100), -0.5f);
			// The length of a min-max range is 0 when the samples are all equal: here 1 to 99,
			// between the impulses, and below everything after 100.
			EXPECT_EQ(buffer.findMinMax(c, 1, 99).getLength(), 0.0f);
			EXPECT_EQ(buffer.findMinMax(c, 101, buffer.getNumSamples() - 101).getLength(), 0.0f);
		}
	}

	TEST(Render, BadCommandLinesFailWithAReason)
	{
		// The rows naming p.so expect a complaint about an option and not about loading, so the
		// host has to check its options before it loads the plug-in.
		const struct { const char* args; const char* message; } cases[] = {
			{"render --out x.wav", "--plugin and --out are required"},
			{"render --plugin p.so --out x.wav --signal square", "bad value for --signal"},
			{"render --plugin p.so --out x.wav --block 0", "bad value for --block"},
			{"render --plugin p.so --out x.wav --rate nan", "bad value for --rate"},
			{"render --plugin p.so --out x.wav --bogus 1", "unknown option --bogus"},
			{"render --plugin /nonexistent.so --out x.wav", "cannot load /nonexistent.so"},
		};
		for (const auto& c : cases)
		{
			std::string command = hostProgramPath();
			command += ' ';
			command += c.args;
			std::string output;
			EXPECT_NE(runCommand(command, output), 0) << c.args;
			EXPECT_NE(output.find(c.message), std::string::npos) << c.args << ": " << output;
		}
	}
}
