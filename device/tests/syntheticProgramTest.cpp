#include "device/dspMultiTI.h"
#include "device/dspSingle.h"
#include "device/hdi08Queue.h"
#include "device/hdi08TxParser.h"
#include "device/synthetic/syntheticProgram.h"

#include "base/tests/support/logCapture.h"
#include "device/tests/support/watchdog.h"
#include "dsp/core/disassembler.h"
#include "dsp/core/dsp.h"
#include "dsp/core/opcodes.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using namespace virusLib::synthetic;

	namespace
	{
		using Words = std::vector<uint32_t>;

		uint32_t word(const int64_t _v)
		{
			const int64_t limited = _v > 0x7fffff ? 0x7fffff : _v < -0x800000 ? -0x800000 : _v;
			return static_cast<uint32_t>(limited) & 0xffffff;
		}

		// What the program sends for one input word on each of its pairs
		struct Expected
		{
			uint32_t pair0, pair1, pair2, pair3;
		};

		Expected expected(const int32_t _in, const int32_t _prev, const int64_t _gain)
		{
			const int64_t g = (static_cast<int64_t>(_in) * _gain) >> 6;
			return {word(g), word(_in >> 1), word(static_cast<int64_t>(_in) - _prev), word(_in >> 2)};
		}

		int32_t inputLeft(const size_t _i) { return static_cast<int32_t>((_i * 1237) % 40000) - 20000; }
		int32_t inputRight(const size_t _i) { return static_cast<int32_t>((_i * 811) % 30000) - 9000; }

		// One configuration with its thread running the synthetic program; the test plays the
		// audio thread and reads the firmware's output words.
		struct Rig
		{
			std::unique_ptr<DspSingle> dsp;
			std::unique_ptr<Hdi08Queue> queue;
			std::unique_ptr<Hdi08TxParser> parser;
			std::vector<std::array<int32_t, 12>> outputs;	// per frame
			size_t frames = 0;

			Rig(const DeviceModel _model, const ProgramOptions& _options)
			{
				const bool a = _model == DeviceModel::A;
				if (_model == DeviceModel::Ruro)
					dsp = std::make_unique<DspSingleSnow>();
				else
					dsp = std::make_unique<DspSingle>(0x40000, false, nullptr, a);
				dsp->applyModelConfig(ROMFile({}, "", _model), a || isABCFamily(_model) ? 46875.f : 44100.f);
				queue = std::make_unique<Hdi08Queue>(dsp->getHDI08());
				parser = std::make_unique<Hdi08TxParser>(_model);
				// as the device does: the queue drains at every output frame, on the DSP thread
				dsp->getAudio().setCallback([q = queue.get()](dsp56k::Audio*) { q->exec(); });

				const auto program = makeSyntheticProgram(_options);
				ROMFile::BootRom rom;
				rom.offset = program.bootRomOffset;
				rom.data = program.bootRom;
				rom.size = static_cast<uint32_t>(rom.data.size());
				auto boot = dsp->boot(rom, program.commandStream);
				dsp->startDSPThread();
				boot.join();
			}

			~Rig()
			{
				dsp->stopDSPThread();
				dsp->getAudio().setCallback({});
			}

			// n frames of the input ramps through the configuration
			void process(const size_t _n)
			{
				std::vector<int32_t> l(_n), r(_n);
				for (size_t i = 0; i < _n; ++i)
				{
					l[i] = inputLeft(frames + i);
					r[i] = inputRight(frames + i);
				}
				std::array<std::vector<int32_t>, 12> out;
				std::array<int32_t*, 12> ptr{};
				for (size_t c = 0; c < 12; ++c)
				{
					out[c].assign(_n, 0);
					ptr[c] = out[c].data();
				}
				std::array<const int32_t*, 4> in{l.data(), r.data(), nullptr, nullptr};
				dsp->processAudio(in.data(), ptr.data(), static_cast<uint32_t>(_n), 0);
				for (size_t i = 0; i < _n; ++i)
				{
					std::array<int32_t, 12> f{};
					for (size_t c = 0; c < 12; ++c)
						f[c] = out[c][i];
					outputs.push_back(f);
				}
				frames += _n;
				readOutput();
			}

			void readOutput()
			{
				auto& hdi = dsp->getHDI08();
				while (!hdi.txRing().empty())
					parser->append(hdi.hostReadTx());
			}

			// After this the DSP waits for the next input frame with the work of the last one done
			void settle()
			{
				std::this_thread::sleep_for(30ms);
				readOutput();
			}
		};

		// Checks every output word of frames [_from, _to) against the inputs one frame earlier
		void checkOutputs(const Rig& _rig, const DeviceModel _model, const size_t _from, const size_t _to, const int64_t _gain)
		{
			for (size_t f = std::max<size_t>(_from, 2); f < _to; ++f)
			{
				const size_t i = f - 1;
				const auto el = expected(inputLeft(i), inputLeft(i - 1), _gain);
				const auto er = expected(inputRight(i), inputRight(i - 1), _gain);
				const auto& o = _rig.outputs[f];
				const std::vector<std::pair<uint32_t, uint32_t>> pairs = _model == DeviceModel::Ruro
					? std::vector<std::pair<uint32_t, uint32_t>>{{el.pair0, er.pair0}, {el.pair1, er.pair1}, {el.pair2, er.pair2}, {el.pair3, er.pair3}}
					: std::vector<std::pair<uint32_t, uint32_t>>{{el.pair0, er.pair0}, {el.pair1, er.pair1}, {el.pair2, er.pair2}};
				for (size_t p = 0; p < pairs.size(); ++p)
				{
					ASSERT_EQ(static_cast<uint32_t>(o[2 * p]), pairs[p].first) << "frame " << f << " pair " << p << " left";
					ASSERT_EQ(static_cast<uint32_t>(o[2 * p + 1]), pairs[p].second) << "frame " << f << " pair " << p << " right";
				}
			}
		}
	}

	// Every dc word stands for the instruction its comment names
	TEST(SyntheticProgram, HandEncodedWordsAreTheirInstructions)
	{
		dsp56k::Opcodes opcodes;
		dsp56k::Disassembler disasm(opcodes);
		const auto& l = programListing();
		// the disassembler marks the I/O short forms: "<<" for qq
		const std::vector<std::pair<std::string, std::string>> polls = {
			{"w362l", "jclr #$6,x:<<$ffffb3"}, {"w362r", "jset #$6,x:<<$ffffb3"},
			{"w303l", "jclr #$3,x:<<$ffffb7"}, {"w303r", "jset #$3,x:<<$ffffb7"},
			{"wrul", "jclr #$6,x:<<$ffffb3"}, {"wrur", "jset #$6,x:<<$ffffb3"},
			{"wti", "jclr #$8,y:<<$ffff93"},
		};
		for (const auto& [label, text] : polls)
		{
			const auto address = l.symbol(label);
			uint32_t w0 = 0, w1 = 0;
			for (const auto& p : l.pieces)
			{
				if (p.area == 'P' && address >= p.address && address + 1 < p.address + p.words.size())
				{
					w0 = p.words[address - p.address];
					w1 = p.words[address - p.address + 1];
				}
			}
			std::string text2;
			ASSERT_EQ(disasm.disassemble(text2, w0, w1, address), 2u) << label;
			// one blank between mnemonic and operands
			std::string out;
			for (const char c : text2)
			{
				if (c != ' ' || out.empty() || out.back() != ' ')
					out += c;
			}
			EXPECT_NE(out.find(text), std::string::npos) << label << ": " << out;
			EXPECT_EQ(w1, address) << label << " must wait on itself";
		}
	}

	TEST(SyntheticProgram, StreamIsLongerThanTheHostRingAndEndsWithTheJump)
	{
		const auto p = makeSyntheticProgram(DeviceModel::B);
		EXPECT_GT(p.commandStream.size(), 8192u);
		EXPECT_EQ(p.bootRomOffset, BootRomOffset);
		ASSERT_GE(p.commandStream.size(), 3u);
		EXPECT_EQ(p.commandStream[p.commandStream.size() - 3], static_cast<uint32_t>(RecordKind::Jump));
		EXPECT_EQ(p.commandStream[p.commandStream.size() - 2], programListing().symbol("start"));
	}

	struct RunCase
	{
		const char* name;
		DeviceModel model;
	};

	void PrintTo(const RunCase& _c, std::ostream* _os) { *_os << _c.name; }

	class SyntheticRun : public ::testing::TestWithParam<RunCase> {};

	// On a running thread with compiled code only: the program boots, the parser sees the pattern,
	// every output word is the computed one, one frame after its input; a command and a note-on
	// change the words at the frame the firmware reports; an upload is echoed.
	TEST_P(SyntheticRun, BootsAndComputesEveryWord)
	{
		const auto model = GetParam().model;
		Watchdog watchdog(60s, std::string("synthetic program on ") + GetParam().name);
		baseLib::test::LogCapture quiet;
		ProgramOptions options;
		options.variant = programVariant(model);
		// the words as computed, one frame after their input; the delay line to the declared
		// latency is checked end to end
		options.delayLine = false;
		Rig rig(model, options);

		for (int i = 0; i < 8 && !rig.parser->isBooted(); ++i)
			rig.process(64);
		ASSERT_TRUE(rig.parser->isBooted());
		rig.process(512);
		checkOutputs(rig, model, 0, rig.frames, 64);
		if (::testing::Test::HasFatalFailure())
			return;

		// gain 32 and a note-on, read after the left slot of the next frame
		rig.settle();
		const size_t commandFrame = rig.frames;
		rig.queue->writeRX(0, 1, Words{0xf4f470, static_cast<uint32_t>(ParamGain) << 8 | 32});
		if (isTIFamily(model))
			rig.queue->writeRX(0, 1, Words{0x90ffff, 0x3cffff, 0x64ffff});
		else
			rig.queue->writeRX(1, 1, Words{0x900000, 0x3c0000, 0x640000});
		rig.process(256);

		ASSERT_EQ(rig.parser->getSysexEvents().size(), 1u);
		const auto& sx = rig.parser->getSysexEvents()[0].sysex;
		ASSERT_EQ(sx.size(), 9u);
		EXPECT_EQ(sx[0], 0xf0);
		EXPECT_EQ(sx[1], 0x7d);
		EXPECT_EQ(sx[2], 0x3c);
		EXPECT_EQ(sx[3], 0x64);
		const size_t reported = (static_cast<size_t>(sx[4]) << 14) | (static_cast<size_t>(sx[5]) << 7) | sx[6];
		// the command is read in the frame after the settled one; on A, B and C the note waits
		// for the change to HF0 = 1 until the firmware has read the command: one frame more
		const size_t c = commandFrame + 1;
		const size_t n = isTIFamily(model) ? c : c + 1;
		EXPECT_EQ(reported, n) << "the frame count of the frame that read the note";
		EXPECT_EQ(sx[7], 0x0a);
		EXPECT_EQ(sx[8], 0xf7);

		// the frame that read the command: its right slot has the new gain; the note's frame has
		// the impulse in its right slot
		EXPECT_EQ(static_cast<uint32_t>(rig.outputs[c][0]), expected(inputLeft(c - 1), 0, 64).pair0);
		if (n != c)
		{
			EXPECT_EQ(static_cast<uint32_t>(rig.outputs[c][1]), expected(inputRight(c - 1), 0, 32).pair0);
			EXPECT_EQ(static_cast<uint32_t>(rig.outputs[n][0]), expected(inputLeft(n - 1), 0, 32).pair0);
		}
		EXPECT_EQ(static_cast<uint32_t>(rig.outputs[n][1]), ImpulseWord);
		checkOutputs(rig, model, n + 1, rig.frames, 32);
		if (::testing::Test::HasFatalFailure())
			return;

		// an uploaded single is echoed as a dump with version 12 and sets the gain from byte 42
		rig.settle();
		const size_t words = isTIFamily(model) ? 171 : 86;
		Words single(words);
		for (size_t i = 0; i < words; ++i)
			single[i] = static_cast<uint32_t>(i * 0x030507) & 0xffffff;
		single[0] = 0x051234;
		single[ParamGain / 3] = 0x100000 | (single[ParamGain / 3] & 0xffff);	// byte 42 = 16
		rig.parser->waitForPreset(isTIFamily(model) ? 512 : 256);
		Words upload{0xf47555, 0x104000};
		upload.insert(upload.end(), single.begin(), single.end());
		rig.queue->writeRX(0, 1, upload);
		const size_t uploadFrame = rig.frames + 1;
		rig.process(256);
		std::vector<uint8_t> echo;
		rig.parser->getPresetData(echo);
		ASSERT_EQ(echo.size(), isTIFamily(model) ? 512u : 256u);
		EXPECT_EQ(echo[0], 12) << "version raised";
		EXPECT_EQ(echo[1], 0x12);
		EXPECT_EQ(echo[3], static_cast<uint8_t>(single[1] >> 16));
		checkOutputs(rig, model, uploadFrame + 1, rig.frames, 16);

		// the LED timers, read once the thread has stopped
		rig.dsp->stopDSPThread();
		auto& timers = rig.dsp->getTimers();
		EXPECT_EQ(*timers.getTCPRPtr(0), LedCompare0);
		EXPECT_EQ(*timers.getTCPRPtr(1), LedCompare1);
		EXPECT_EQ(*timers.getTCPRPtr(2), LedCompare2);
		EXPECT_EQ(*timers.getTLRPtr(1), 0u);
	}

	INSTANTIATE_TEST_SUITE_P(Configurations, SyntheticRun, ::testing::Values(
		RunCase{"B", DeviceModel::B},
		RunCase{"A", DeviceModel::A},
		RunCase{"Ruro", DeviceModel::Ruro}),
		[](const auto& _info) { return std::string(_info.param.name); });
}

namespace virusLib::test
{
	using namespace std::chrono_literals;
	using namespace virusLib::synthetic;

	// Both TI DSPs boot the same program (told apart by HDR), both output readers lock on the sync
	// word at phase 0, and all twelve outputs are the computed words at fixed offsets.
	TEST(SyntheticTI, BothDspsBootAndTheReadersLock)
	{
		Watchdog watchdog(60s, "TI configuration");
		baseLib::test::LogCapture quiet;
		DspMultiTI ti;
		DspSingle& b = ti.getDSP2();
		const ROMFile rom({}, "", DeviceModel::TI);
		ti.applyModelConfig(rom, 44100);
		b.applyModelConfig(rom, 44100);
		Hdi08Queue qa(ti.getHDI08()), qb(b.getHDI08());
		Hdi08TxParser pa(DeviceModel::TI), pb(DeviceModel::TI);
		ti.getAudio().setCallback([&](dsp56k::Audio*) { qa.exec(); qb.exec(); });

		// the words as computed, each path at its own lag; the delay lines that make every path's
		// latency the declared one are checked end to end
		ProgramOptions options;
		options.variant = ProgramVariant::TI;
		options.delayLine = false;
		const auto program = makeSyntheticProgram(options);
		ROMFile::BootRom br;
		br.offset = program.bootRomOffset;
		br.data = program.bootRom;
		auto bootA = ti.boot(br, program.commandStream);
		ti.startDSPThread();
		auto bootB = b.boot(br, program.commandStream);
		b.startDSPThread();
		bootB.join();
		bootA.join();

		constexpr size_t N = 64;
		std::vector<std::array<int32_t, 12>> outs;
		for (size_t frames = 0; frames < 10 * N; frames += N)
		{
			std::vector<int32_t> l(N), r(N);
			for (size_t i = 0; i < N; ++i)
			{
				l[i] = inputLeft(frames + i);
				r[i] = inputRight(frames + i);
			}
			std::array<std::vector<int32_t>, 12> o;
			std::array<int32_t*, 12> ptr{};
			for (size_t c = 0; c < 12; ++c)
			{
				o[c].assign(N, 0);
				ptr[c] = o[c].data();
			}
			std::array<const int32_t*, 4> in{l.data(), r.data(), nullptr, nullptr};
			ti.processAudio(in.data(), ptr.data(), N, 0);
			for (size_t i = 0; i < N; ++i)
			{
				std::array<int32_t, 12> f{};
				for (size_t c = 0; c < 12; ++c)
					f[c] = o[c][i];
				outs.push_back(f);
			}
			while (!ti.getHDI08().txRing().empty())
				pa.append(ti.getHDI08().hostReadTx());
			while (!b.getHDI08().txRing().empty())
				pb.append(b.getHDI08().hostReadTx());
		}
		EXPECT_TRUE(pa.isBooted());
		EXPECT_TRUE(pb.isBooted());
		EXPECT_EQ(ti.getIntState().readerA.phase, 0);
		EXPECT_EQ(ti.getIntState().readerB.phase, 0);

		auto in = [](const bool _right, const int64_t _i) { return _i < 0 ? 0 : _right ? inputRight(static_cast<size_t>(_i)) : inputLeft(static_cast<size_t>(_i)); };
		// output c: the main word of its DSP's input at f less the main path's lag, plus the other
		// DSP's ESAI_1 word of the same side and pair at f less that word's lag (the program's own
		// lags from the host's input); pair p of each carries factors of its own
		auto matches = [&](const uint32_t _c)
		{
			const bool mainIsB = _c >= 6;
			const bool right = _c & 1;
			const uint32_t pair = (_c % 6) / 2;
			const auto mainLag = static_cast<int64_t>((mainIsB ? TiOwnLagB : TiOwnLagA)[right ? 1 : 0]);
			const auto esai1Lag = static_cast<int64_t>((mainIsB ? TiOwnLagA : TiOwnLagB)[2 + (right ? 3 : 0) + pair]);
			int ok = 0;
			for (int64_t f = 200; f < 600; ++f)
			{
				const auto e = expected(in(right, f - mainLag), in(right, f - mainLag - 1), 64);
				const uint32_t mainWord = pair == 0 ? e.pair0 : pair == 1 ? e.pair1 : e.pair2;
				const uint32_t esai1Word = word(in(right, f - esai1Lag) >> (3 + pair));
				ok += outs[static_cast<size_t>(f)][_c] == static_cast<int32_t>(mainWord + esai1Word);
			}
			return ok;
		};
		// every output, each DSP's main words with the other's ESAI_1 words; DSP B takes negative
		// inputs on its main receiver, whose words must not spill into X1 (the flags it tests next)
		for (uint32_t c = 0; c < 12; ++c)
			EXPECT_EQ(matches(c), 400) << "output " << c;

		b.stopDSPThread();
		ti.stopDSPThread();
		ti.getAudio().setCallback({});
	}
}
