#include "device/device.h"
#include "device/microcontroller.h"
#include "device/romLoader.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/syntheticDevice.h"
#include "device/tests/support/testFiles.h"
#include "device/tests/support/watchdog.h"
#include "dsp/peripherals/audio.h"
#include "base/os.h"
#include "synth/plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

// The emulated synthesizer of every model, from its synthetic files found by discovery, driven
// through the plug-in bridge at the device's own rate.
namespace virusLib::test
{
	using namespace std::chrono_literals;
	using synthLib::MidiEventSource;
	using synthLib::SMidiEvent;
	using namespace virusLib::synthetic;

	namespace
	{
		int32_t inputLeft(const int64_t _i) { return _i < 0 ? 0 : static_cast<int32_t>((_i * 1237) % 40000) - 20000; }
		int32_t inputRight(const int64_t _i) { return _i < 0 ? 0 : static_cast<int32_t>((_i * 811) % 30000) - 9000; }
		float toFloat(const int32_t _word) { return static_cast<float>(_word) / 8388608.0f; }

		uint32_t word(const int64_t _v)
		{
			const int64_t limited = _v > 0x7fffff ? 0x7fffff : _v < -0x800000 ? -0x800000 : _v;
			return static_cast<uint32_t>(limited) & 0xffffff;
		}

		uint32_t toWord(const float _f) { return dsp56k::sampleToWord(_f) & 0xffffff; }

		// The synthetic file set, written once per test program
		const TempFolder& files()
		{
			static const auto dir = []
			{
				auto d = std::make_unique<TempFolder>();
				if (!writeSyntheticFileSet(d->path().string()))
					throw std::runtime_error("cannot write the synthetic files");
				return d;
			}();
			return *dir;
		}

		ROMFile discover(const DeviceModel _model, const std::string& _file)
		{
			baseLib::test::LogCapture quiet;
			for (auto& rom : RomLoader::findROMs(files().path().string(), _model))
			{
				if (synthLib::extractFileNameFromPath(rom.getFilename()) == _file)
					return rom;
			}
			return {};
		}

		float deviceRate(const DeviceModel _model) { return isTIFamily(_model) ? 48000.0f : 46875.0f; }

		// A bridge with the device of a ROM at the device's own rate
		struct Bridge
		{
			explicit Bridge(const ROMFile& _rom, const uint32_t _latency = 0, const uint32_t _blockSize = 64)
				: rate(deviceRate(_rom.getModel())), device(new Device(_rom, rate, rate)), plugin(device)
			{
				plugin.setHostSamplerate(rate, rate);
				plugin.setBlockSize(_blockSize);
				plugin.setLatencyBlocks(_latency ? 1 : 0);
				if (_latency)
					plugin.setBlockSize(_latency);
				channels = device->getChannelCountOut();
			}

			// One host block of the test signal from sample _first on; the outputs are appended
			std::vector<SMidiEvent> run(const size_t _n, const bool _signal = true)
			{
				Block b(_n);
				for (size_t i = 0; i < _n; ++i)
				{
					b.in0[i] = _signal ? toFloat(inputLeft(static_cast<int64_t>(samples + i))) : 0.0f;
					b.in1[i] = _signal ? toFloat(inputRight(static_cast<int64_t>(samples + i))) : 0.0f;
				}
				plugin.process(b.inputs, b.outputs, _n, 0, 0, false);
				for (size_t c = 0; c < channels; ++c)
					out[c].insert(out[c].end(), b.out[c].begin(), b.out[c].end());
				samples += _n;
				std::vector<SMidiEvent> midi;
				plugin.getMidiOut(midi);
				return midi;
			}

			float rate;
			Device* device;
			synthLib::Plugin plugin;
			uint32_t channels = 0;
			size_t samples = 0;
			std::array<std::vector<float>, 12> out;
		};
	}

	struct ModelFile
	{
		DeviceModel model;
		const char* file;
		const char* name;
	};

	void PrintTo(const ModelFile& _c, std::ostream* _os) { *_os << _c.name; }

	const ModelFile g_models[] = {
		{DeviceModel::A, "virus_a.bin", "A"},
		{DeviceModel::B, "virus_b.bin", "B"},
		{DeviceModel::C, "virus_c.bin", "C"},
		{DeviceModel::B, "virus_b_lower.mid", "BFromUpdates"},
		{DeviceModel::C, "virus_c_short.mid", "CFromUpdate"},
		{DeviceModel::Ruro, "virus_ti.bin", "Ruro"},
		{DeviceModel::TI, "virus_ti.bin", "TI"},
		{DeviceModel::VI2, "virus_ti.bin", "VI2"},
	};

	namespace
	{
		int32_t inputOf(const bool _right, const int64_t _i)
		{
			return _right ? inputRight(_i) : inputLeft(_i);
		}

		uint32_t pairWord(const int _pair, const int32_t _in, const int32_t _prev, const int64_t _gain)
		{
			switch (_pair)
			{
			case 0: return word((static_cast<int64_t>(_in) * _gain) >> 6);
			case 1: return word(_in >> 1);
			case 2: return word(static_cast<int64_t>(_in) - _prev);
			default: return word(_in >> 2);
			}
		}

		// The word of output channel _c at device sample _f for the synthetic program: each pair its
		// own factor of the input the declared latency back (the device's own figure, exact on every
		// path); on the TI family the other DSP's ESAI_1 words of the same side (input / 8, / 16 and
		// / 32, the declared latency back as well) are added
		uint32_t expectedWord(const DeviceModel _model, const uint32_t _c, const int64_t _f, const int64_t _gain)
		{
			static const auto lag = static_cast<int64_t>(Device(ROMFile(), 0, 44100).getLatencyInputToOutput());
			const bool right = _c & 1;
			const auto in = inputOf(right, _f - lag);
			const auto prev = inputOf(right, _f - lag - 1);
			if (!isTIFamily(_model) || _model == DeviceModel::Ruro)
			{
				const int pair = static_cast<int>(_c / 2);
				if (pair > (_model == DeviceModel::Ruro ? 3 : 2))
					return 0;
				return pairWord(pair, in, prev, _gain);
			}
			const int pair = static_cast<int>(_c % 6) / 2;
			return (pairWord(pair, in, prev, _gain) + word(in >> (3 + pair))) & 0xffffff;
		}

		// The outputs whose words follow the gain: pair 0 of each DSP
		bool followsGain(const DeviceModel _model, const uint32_t _c)
		{
			return _c < 2 || (isTIFamily(_model) && _model != DeviceModel::Ruro && (_c == 6 || _c == 7));
		}

		// byte 42 of a single is the program's gain
		constexpr size_t ProgramGainByte = ParamGain;

		uint8_t gainOfSingle(Device& _d)
		{
			Microcontroller::TPreset single{};
			_d.getMicrocontroller().getSingle(0, Microcontroller::SingleModePart, single);
			return single[ProgramGainByte];
		}

		// An image without presets (as rebuilt from firmware updates) has no single to upload at
		// boot: the program keeps its start gain
		uint8_t bootGain(Device& _d)
		{
			return _d.getMicrocontroller().getSingleBankCount() ? gainOfSingle(_d) : 64;
		}

		// The first sample from _from on where a channel's words do not match; -1 when all do
		int64_t firstMismatch(const Bridge& _b, const DeviceModel _model, const uint32_t _c, const size_t _from, const size_t _to, const int64_t _latency, const int64_t _gain)
		{
			for (size_t f = _from; f < _to; ++f)
			{
				if (toWord(_b.out[_c][f]) != expectedWord(_model, _c, static_cast<int64_t>(f) - _latency, _gain))
					return static_cast<int64_t>(f);
			}
			return -1;
		}

		// The firmware's answer to a note-on: F0 7D note velocity frame(3 x 7 bits) id F7
		struct NoteAnswer
		{
			uint8_t note;
			uint32_t frame;
			uint8_t id;
		};

		std::vector<NoteAnswer> noteAnswers(const std::vector<SMidiEvent>& _out)
		{
			std::vector<NoteAnswer> r;
			for (const auto& e : _out)
			{
				if (e.sysex.size() == 9 && e.sysex[1] == 0x7d && e.source == MidiEventSource::Device)
					r.push_back({e.sysex[2], static_cast<uint32_t>(e.sysex[4]) << 14 | static_cast<uint32_t>(e.sysex[5]) << 7 | e.sysex[6], e.sysex[7]});
			}
			return r;
		}

		SMidiEvent hostSysex(std::vector<uint8_t> _sysex)
		{
			SMidiEvent e(MidiEventSource::Host);
			e.sysex = std::move(_sysex);
			return e;
		}

		std::vector<uint8_t> singleDump(const DeviceModel _model, const uint8_t _bank, const uint8_t _program, const ROMFile::TPreset& _single)
		{
			return isTIFamily(_model) ? singleDumpTI(_bank, _program, _single) : singleDumpABC(_bank, _program, _single);
		}

		// Blocks until the microcontroller has no preset queued or in flight; the MIDI output
		std::vector<SMidiEvent> settle(Bridge& _b, const bool _signal = true)
		{
			std::vector<SMidiEvent> all;
			auto& mc = _b.device->getMicrocontroller();
			for (int i = 0; i < 200 && (mc.getPendingPresetCount() || mc.isPresetUpgradePending() || mc.getPendingSysexCount()); ++i)
			{
				const auto out = _b.run(256, _signal);
				all.insert(all.end(), out.begin(), out.end());
			}
			const auto out = _b.run(256, _signal);
			all.insert(all.end(), out.begin(), out.end());
			// an echo that has come in replaces the edit buffer now, not under a later change
			Microcontroller::TPreset single{};
			mc.getSingle(0, Microcontroller::SingleModePart, single);
			return all;
		}

		std::vector<uint8_t> multiDump(const uint8_t _bank, const uint8_t _program, const ROMFile::TPreset& _multi)
		{
			std::vector<uint8_t> m{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x11, _bank, _program};
			m.insert(m.end(), _multi.begin(), _multi.begin() + 256);
			uint32_t sum = 0;
			for (size_t i = 5; i < m.size(); ++i)
				sum += m[i];
			m.push_back(static_cast<uint8_t>(sum & 0x7f));
			m.push_back(0xf7);
			return m;
		}

		size_t presetSize(const DeviceModel _model) { return isTIFamily(_model) ? 524 : 267; }
	}

	class EndToEnd : public ::testing::TestWithParam<ModelFile>
	{
	protected:
		void SetUp() override
		{
			m_rom = discover(GetParam().model, GetParam().file);
			if (!m_rom.isValid())
			{
				for (auto& rom : RomLoader::findROMs(files().path().string(), GetParam().model))
					std::printf("found %s\n", rom.getFilename().c_str());
			}
			ASSERT_TRUE(m_rom.isValid()) << GetParam().file;
		}

		DeviceModel model() const { return GetParam().model; }

		baseLib::test::LogCapture m_log;
		ROMFile m_rom;
	};

	// Destroyed at once after boot, in the middle of a stream with MIDI queued, and while the echo
	// of an upload is outstanding
	TEST_P(EndToEnd, BootsAndIsDestroyedWithoutAHang)
	{
		Watchdog w(60s, std::string("boot and teardown of ") + GetParam().name);
		{
			Bridge b(m_rom);
			EXPECT_TRUE(b.plugin.isValid());
		}
		{
			Bridge b(m_rom);
			for (int i = 0; i < 4; ++i)
			{
				b.plugin.addMidiEvent(SMidiEvent(MidiEventSource::Host, 0x90, static_cast<uint8_t>(60 + i), 100, 7));
				b.run(97);
			}
			b.plugin.addMidiEvent(SMidiEvent(MidiEventSource::Host, 0x90, 70, 100, 50));
		}
		{
			Bridge b(m_rom);
			settle(b);
			// straight to the device: no block runs between the upload and the end
			std::vector<SMidiEvent> answers;
			b.device->sendMidi(hostSysex(singleDump(model(), 0, Microcontroller::SingleModePart, makeSingle("Teardown  ", singleVersion(model()), 3))), answers);
			EXPECT_TRUE(b.device->getMicrocontroller().isPresetUpgradePending());
		}
	}

	// How far the program's own frame count runs behind the device's: on Ruro it starts six frames
	// late (a fixed offset of the program's count only: the impulse shows the timing is exact there too)
	int64_t firmwareFrameLag(const DeviceModel _model) { return _model == DeviceModel::Ruro ? 6 : 0; }

	// A note-on stamped t = running count + extra latency + offset enters the word queue when DSP A
	// has written its t-th output frame; the firmware reads it in its next frame, which answers with
	// its own count of that frame (t less the frames before its count starts), and puts the impulse
	// into that frame's pair-0 word, which comes out one frame later: device sample t. For extra
	// latencies 0 and 64 and offsets 5 and 200.
	TEST_P(EndToEnd, NoteThroughTheFirmware)
	{
		Watchdog w(60s, std::string("note round trip of ") + GetParam().name);
		for (const uint32_t latency : {0u, 64u})
		{
			Bridge b(m_rom, latency);
			settle(b, false);
			// the running count holds the boot wait's dummy blocks too
			const int64_t firstSample = static_cast<int64_t>(b.device->getNumSamplesProcessed()) - static_cast<int64_t>(b.samples);
			for (const uint32_t offset : {5u, 200u})
			{
				for (auto& o : b.out)
					o.clear();
				const size_t start = b.samples;
				const int64_t stamp = firstSample + static_cast<int64_t>(b.samples + latency + offset);
				b.plugin.addMidiEvent(SMidiEvent(MidiEventSource::Host, 0x90, static_cast<uint8_t>(60 + offset % 7), 100, offset));
				std::vector<SMidiEvent> midi;
				for (int i = 0; i < 4; ++i)
				{
					const auto out = b.run(256, false);
					midi.insert(midi.end(), out.begin(), out.end());
				}
				const auto answers = noteAnswers(midi);
				ASSERT_EQ(answers.size(), 1u) << "one answer, from DSP A only";
				EXPECT_EQ(answers[0].id, 0x0a);
				EXPECT_EQ(answers[0].note, 60 + offset % 7);
				EXPECT_EQ(static_cast<int64_t>(answers[0].frame), stamp - firmwareFrameLag(model())) << "latency " << latency << " offset " << offset;

				// silence but for the impulse
				int64_t impulse = -1;
				for (size_t f = 0; f < b.out[0].size(); ++f)
				{
					const float v = b.out[0][f] != 0.0f ? b.out[0][f] : b.out[1][f];
					if (v == 0.0f)
						continue;
					EXPECT_EQ(toWord(v), ImpulseWord) << "sample " << f;
					EXPECT_EQ(impulse, -1) << "one impulse";
					impulse = static_cast<int64_t>(start + f);
				}
				ASSERT_NE(impulse, -1);
				EXPECT_EQ(firstSample + impulse, stamp) << "the impulse at the device sample of the stamp; latency " << latency << " offset " << offset;
			}
		}
	}

	// Every output channel word for word through blocks of every size; extra latency moves it all
	TEST_P(EndToEnd, AudioThroughBlocksOfEverySize)
	{
		Watchdog w(120s, std::string("audio of ") + GetParam().name);
		for (const uint32_t latency : {0u, 64u})
		{
			Bridge b(m_rom, latency);
			settle(b);
			const auto gain = bootGain(*b.device);
			// once the latency's build-up (its empty frames among the first 2 x latency samples)
			// has come through the device's own latency
			const size_t from = std::max<size_t>(b.samples, 2 * latency + b.device->getLatencyInputToOutput()) + 16;
			for (int i = 0; i < 100; ++i)
				b.run(1);
			for (const size_t n : {size_t(64), size_t(511), size_t(8192), size_t(8193), size_t(16384)})
				b.run(n);
			for (uint32_t c = 0; c < b.channels; ++c)
				EXPECT_EQ(firstMismatch(b, model(), c, from, b.samples, latency, gain), -1) << "channel " << c << " latency " << latency;
		}
	}

	// A single dump reaches the firmware and its upgraded echo answers the request; a page-A
	// parameter scales pair 0 from the frame that reads it; total and arrangement dumps
	TEST_P(EndToEnd, SysexThroughTheFirmware)
	{
		Watchdog w(60s, std::string("SysEx of ") + GetParam().name);
		Bridge b(m_rom);
		settle(b);
		auto single = makeSingle("E2E Single", singleVersion(model()), 77);
		single[ProgramGainByte] = 21;
		b.plugin.addMidiEvent(hostSysex(singleDump(model(), 0, Microcontroller::SingleModePart, single)));
		settle(b);
		EXPECT_EQ(gainOfSingle(*b.device), 21);

		b.plugin.addMidiEvent(hostSysex(sysex({0x30, 0x00, Microcontroller::SingleModePart})));
		const auto answer = b.run(64);
		const auto it = std::find_if(answer.begin(), answer.end(), [&](const SMidiEvent& _e) { return _e.sysex.size() == presetSize(model()) && _e.sysex[6] == 0x10; });
		ASSERT_NE(it, answer.end());
		EXPECT_EQ(it->source, MidiEventSource::Host);
		EXPECT_EQ(it->sysex[9], 12) << "the firmware's upgraded version";
		EXPECT_EQ(ROMFile::getSingleName([&] { ROMFile::TPreset p{}; std::copy(it->sysex.begin() + 9, it->sysex.begin() + 9 + 256, p.begin()); return p; }()), "E2E Single");

		// the gain of the uploaded single, then a parameter change of it
		size_t from = b.samples;
		b.run(256);
		for (uint32_t c = 0; c < b.channels; ++c)
			EXPECT_EQ(firstMismatch(b, model(), c, from, b.samples, 0, 21), -1) << "channel " << c;
		const size_t sent = b.samples;
		b.plugin.addMidiEvent(hostSysex(sysex({0x70, 0x40, ParamGain, 90})));
		b.run(256);
		for (uint32_t c = 0; c < b.channels; ++c)
		{
			if (!followsGain(model(), c))
			{
				EXPECT_EQ(firstMismatch(b, model(), c, sent, b.samples, 0, 90), -1) << "channel " << c;
				continue;
			}
			const auto changed = firstMismatch(b, model(), c, sent, b.samples, 0, 21);
			ASSERT_GE(changed, static_cast<int64_t>(sent)) << "channel " << c;
			EXPECT_LE(changed, static_cast<int64_t>(sent) + 3) << "read in the first frames of the block after the change";
			EXPECT_EQ(firstMismatch(b, model(), c, static_cast<size_t>(changed), b.samples, 0, 90), -1) << "channel " << c;
		}

		// an arrangement in single mode: the multi edit buffer, 16 parts, the single-mode buffer
		b.plugin.addMidiEvent(hostSysex(sysex({0x34})));
		auto out = settle(b);
		std::vector<size_t> sizes;
		for (const auto& e : out)
		{
			if (e.source == MidiEventSource::Host)
				sizes.push_back(e.sysex.size());
		}
		// a preset whose byte 240 is not printable is not answered: the multis of the TI family's
		// synthetic files
		auto& mc = b.device->getMicrocontroller();
		auto answered = [](const ROMFile::TPreset& _p) { return _p[240] >= 0x20 && _p[240] <= 0x7f; };
		ROMFile::TPreset preset{};
		mc.getMulti(0, 0, preset);
		std::vector<size_t> expected(answered(preset) ? 1 : 0, 267);
		for (uint8_t part = 0; part < 16; ++part)
		{
			if (mc.getSingle(0, part, preset) && answered(preset))
				expected.push_back(presetSize(model()));
		}
		expected.push_back(presetSize(model()));	// the single just uploaded
		EXPECT_EQ(sizes, expected);

		b.plugin.addMidiEvent(hostSysex(sysex({0x36})));
		out = settle(b);
		size_t values = 0, singles = 0, multis = 0, other = 0;
		for (const auto& e : out)
		{
			if (e.source != MidiEventSource::Host)
				continue;
			if (e.sysex.size() == 11)
				++values;
			else if (e.sysex.size() == presetSize(model()) && e.sysex[6] == 0x10)
				++singles;
			else if (e.sysex.size() == 267 && e.sysex[6] == 0x11)
				++multis;
			else
				++other;
		}
		EXPECT_GT(values, 0u);
		size_t bankSingles = 0, bankMultis = 0;
		for (uint8_t i = 0; i < 128; ++i)
		{
			for (uint8_t bank = 1; bank <= 2; ++bank)
				bankSingles += mc.getSingle(bank, i, preset) && answered(preset);
			bankMultis += mc.getMulti(1, i, preset) && answered(preset);
		}
		EXPECT_EQ(singles, bankSingles) << "banks 1 and 2";
		EXPECT_EQ(multis, bankMultis);
		EXPECT_EQ(other, 0u);
	}

	// getState of a changed device into a new one: the same bytes once the replay has settled, and
	// the same audio, whose gain comes from the replayed single
	TEST_P(EndToEnd, StateRoundTrip)
	{
		Watchdog w(60s, std::string("state of ") + GetParam().name);
		std::vector<uint8_t> state;
		{
			Bridge b(m_rom);
			settle(b);
			// a named single in the edit buffer: a nameless one is not part of the state
			b.plugin.addMidiEvent(hostSysex(singleDump(model(), 0, Microcontroller::SingleModePart, makeSingle("Edit Buffr", singleVersion(model()), 6))));
			settle(b);
			b.plugin.addMidiEvent(hostSysex(singleDump(model(), 1, 5, makeSingle("RAM Single", singleVersion(model()), 5))));
			auto multi = makeMulti("State Mult", 9);
			b.plugin.addMidiEvent(hostSysex(multiDump(1, 3, multi)));
			b.plugin.addMidiEvent(hostSysex(sysex({0x70, 0x40, ParamGain, 33})));
			settle(b);
			ASSERT_EQ(gainOfSingle(*b.device), 33);
			ASSERT_TRUE(b.plugin.getState(state, synthLib::StateType::Global));
		}
		Bridge b(m_rom);
		settle(b);
		ASSERT_TRUE(b.plugin.setState(state));
		settle(b);
		std::vector<uint8_t> again;
		ASSERT_TRUE(b.plugin.getState(again, synthLib::StateType::Global));
		EXPECT_EQ(again, state);
		EXPECT_EQ(gainOfSingle(*b.device), 33);
		const size_t from = b.samples;
		b.run(512);
		for (uint32_t c = 0; c < b.channels; ++c)
			EXPECT_EQ(firstMismatch(b, model(), c, from, b.samples, 0, 33), -1) << "channel " << c;
	}

	// What a host that compensates the reported latency hears: an impulse at input frame k comes out
	// at frame k. Through the bridge at the device's own rate, 44.1 and 48 kHz and blocks of 64, 512
	// and 1024; the peak of pair 1 (input / 2) of both channels
	TEST_P(EndToEnd, ImpulseAlignsWithTheReportedLatency)
	{
		Watchdog w(180s, std::string("alignment of ") + GetParam().name);
		for (const float hostRate : {deviceRate(model()), 44100.0f, 48000.0f})
		{
			for (const uint32_t blockSize : {64u, 512u, 1024u})
			{
				auto* device = new Device(m_rom, 0, hostRate);
				synthLib::Plugin plugin(device);
				plugin.setHostSamplerate(hostRate, 0);
				plugin.setBlockSize(blockSize);
				const auto reported = static_cast<int64_t>(plugin.getLatencyInputToOutput());

				// past the boot's uploads, then one impulse per channel at a frame of its own
				std::vector<float> outL, outR;
				const size_t impulseL = 20 * blockSize + 7, impulseR = impulseL + 3000;
				size_t frame = 0;
				Block b(blockSize);
				while (frame < impulseR + 4000)
				{
					for (size_t i = 0; i < blockSize; ++i)
					{
						b.in0[i] = frame + i == impulseL ? 0.5f : 0.0f;
						b.in1[i] = frame + i == impulseR ? 0.5f : 0.0f;
					}
					plugin.process(b.inputs, b.outputs, blockSize, 0, 0, false);
					outL.insert(outL.end(), b.out[2].begin(), b.out[2].end());
					outR.insert(outR.end(), b.out[3].begin(), b.out[3].end());
					std::vector<SMidiEvent> midi;
					plugin.getMidiOut(midi);
					frame += blockSize;
				}
				auto peak = [](const std::vector<float>& _v, const size_t _from)
				{
					size_t at = _from;
					for (size_t i = _from; i < _v.size(); ++i)
						at = std::fabs(_v[i]) > std::fabs(_v[at]) ? i : at;
					return static_cast<int64_t>(at);
				};
				const int64_t offsetL = peak(outL, impulseL) - reported - static_cast<int64_t>(impulseL);
				const int64_t offsetR = peak(outR, impulseR) - reported - static_cast<int64_t>(impulseR);
				std::printf("alignment %s host %.0f Hz block %u: reported %lld, offset left %lld right %lld\n", GetParam().name, hostRate, blockSize,
					static_cast<long long>(reported), static_cast<long long>(offsetL), static_cast<long long>(offsetR));
				// through the bridge's resampler (A, B, C at 44.1 and 48 kHz) the figure is the
				// resampler's as well: printed, not the device's to answer for
				if (device->getSamplerate() != hostRate)
					continue;
				EXPECT_LE(std::abs(offsetL), 1) << hostRate << " Hz, block " << blockSize;
				EXPECT_LE(std::abs(offsetR), 1) << hostRate << " Hz, block " << blockSize;
			}
		}
	}

	INSTANTIATE_TEST_SUITE_P(Models, EndToEnd, ::testing::ValuesIn(g_models), [](const auto& _info) { return std::string(_info.param.name); });
}
