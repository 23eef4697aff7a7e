// Programs run one after another on one DSP, each cleared by P writes afterwards: the compiled
// blocks of earlier programs, released, cached and linked, meet those of the next one. The JIT's
// bookkeeping must never release a block's code twice nor install a record that went back to the
// pool, and no program may write a host word outside the emulated areas.
// Seeded: QV_FUZZ_SEED=<n> replays a seed, QV_FUZZ_CASES=<n> runs more programs.
//
// An input (also the format of the files in tests/data/jitReleaseInputs):
//   r0..r7 (3 bytes each), a (6), b (6), per index 0..7 a modifier byte and an offset byte, SR (3),
//   LC (1), LA - $100 (1), SP (1), then the program's words (3 bytes each, big-endian) for P:$100.

#include <gtest/gtest.h>

#include "base/logging.h"
#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/peripherals/peripherals.h"
#include "dsp/verify/tests/support/caseTable.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace dsp56k::verify
{
	namespace
	{
		using Bytes = std::vector<uint8_t>;

		constexpr size_t HeaderBytes = 58;
		constexpr TWord ProgramStart = 0x100;
		constexpr uint32_t StepsPerProgram = 400;

		// Instructions that never end here (no interrupt ever comes, a loop without a count), stop
		// or reset the core, or repeat an instruction up to 2^24 times
		bool neverGenerated(const Instruction _inst)
		{
			switch (_inst)
			{
			case Wait: case Stop: case Reset: case Debug: case Debugcc: case Illegal: case Trap: case Trapcc:
			case Do_forever: case Dor_forever: case ResolveCache: case Parallel:
				return true;
			default:
				return (getOpcodeProperties(_inst) & PropRepDynamic) != 0;
			}
		}

		bool isRep(const std::vector<Instruction>& _insts)
		{
			return std::any_of(_insts.begin(), _insts.end(), [](const Instruction _i) { return (getOpcodeProperties(_i) & PropRepImmediate) != 0; });
		}

		// A repeated instruction that writes LC (ENDDO, a move to LC) would keep REP's count from
		// ever running out: the chip leaves it undefined
		bool writesLoopCounter(const TWord _word)
		{
			static const Opcodes s_opcodes;
			RegisterMask written = 0, read = 0;
			getRegisters(written, read, s_opcodes, _word);
			return (written & getRegisterMask(OpReg_LC)) != 0;
		}

		// The word placed at an instruction's address: 0 for one never run here
		TWord runnable(const TWord _word, const bool _afterRep)
		{
			const auto insts = instructionsOf(_word);
			if (std::any_of(insts.begin(), insts.end(), neverGenerated) || (_afterRep && writesLoopCounter(_word)))
				return 0;
			return _word;
		}

		std::vector<std::string>& fatalLines()
		{
			static std::vector<std::string> s_lines;
			return s_lines;
		}

		void collectFatal(const std::string& _line)
		{
			if (_line.find("FATAL") != std::string::npos)
				fatalLines().push_back(_line);
		}

		// One DSP in a small plain-buffer layout, with fill words around and between its areas
		class PersistentDsp
		{
		public:
			static constexpr TWord PSize = 0x2000;
			static constexpr TWord XYSize = 0x3000;
			static constexpr TWord Fill = 0xDEADBEEF;
			static constexpr size_t Margin = 0x1000;

			// _areasFilled: the emulated areas start with the fill word too, as when the recorded
			// inputs were found; else they start cleared
			explicit PersistentDsp(const bool _areasFilled)
				: m_buffer(Memory::requiredBufferWords(PSize, XYSize) + 2 * Margin, Fill)
				, m_memory(m_validator, PSize, XYSize, m_buffer.data() + Margin, false)
				, m_dsp(std::make_unique<DspUnit>(m_memory, &m_px, &m_py))
			{
				JitConfig c;
				c.maxDoIterations = 32;	// a DO loop with a register count ends soon
				m_dsp->jit().setConfig(c);

				if (!_areasFilled)
				{
					std::fill_n(m_memory.p(), std::max(PSize, XYSize), 0);
					std::fill_n(m_memory.x(), XYSize, 0);
					std::fill_n(m_memory.y(), XYSize, 0);
				}

				// A WAIT that a program stores into P and then runs returns at once instead of
				// waiting for an interrupt that nothing here raises
				m_dsp->terminate();
			}

			// Runs one input; empty when all is well, else what went wrong
			std::string run(const Bytes& _input, const uint32_t _steps = StepsPerProgram)
			{
				if (_input.size() < HeaderBytes + 3)
					return {};
				fatalLines().clear();

				const TWord end = load(_input);
				m_dsp->regs.pc = ProgramStart;
				for (uint32_t s = 0; s < _steps; ++s)
					m_dsp->exec();
				for (TWord a = ProgramStart; a < end; ++a)
					m_dsp->memWriteP(a, 0);

				if (const auto changed = firstChangedOutsideAreas(); !changed.empty())
					return changed;
				if (!fatalLines().empty())
					return "code generation failed: " + fatalLines().front();
				return {};
			}

			// Every record out of the pool is named by a chain's tables, and none is left once the
			// chains are gone. Checked at the end only: every mode's chain has long tables
			std::string lostRecordsOnReset()
			{
				auto& jit = m_dsp->jit();
				size_t held = 0;
				for (const auto& [key, chain] : jit.getChains())
					held += chain->countRecords();
				const size_t live = jit.getLiveRuntimeDataCount();
				jit.reset();
				if (held != live)
					return std::to_string(live - held) + " block records out of the pool are named by no chain";
				if (jit.getLiveRuntimeDataCount())
					return std::to_string(jit.getLiveRuntimeDataCount()) + " block records outlive their chains";
				return {};
			}

			size_t chainCount() const { return m_dsp->jit().getChains().size(); }

		private:
			void setRegisters(const Bytes& _in)
			{
				size_t k = 0;
				auto word = [&]() { const TWord w = TWord(_in[k]) << 16 | TWord(_in[k + 1]) << 8 | _in[k + 2]; k += 3; return w; };
				auto& r = m_dsp->regs;
				for (auto& rn : r.r)
					rn = word() & 0x3fff;
				const uint64_t a1 = word();
				r.a = (a1 << 24 | word()) & 0xffffffffffffull;
				const uint64_t b1 = word();
				r.b = b1 << 24 | word();
				r.x = r.a ^ r.b;
				r.y = r.a + 7;
				for (uint32_t i = 0; i < 8; ++i, k += 2)
				{
					// odd: linear, even: a modulo or a multiple-wrap-around size
					m_dsp->set_m(i, (_in[k] & 1) ? 0xffffff : TWord(_in[k] * 37));
					r.n[i] = _in[k + 1];
				}
				r.sr = word() & ~0x8000u & 0xffffff;	// no loop flag without a loop
				r.lc = _in[k++];
				r.la = ProgramStart + _in[k++];
				r.sp = _in[k++] & 0x3f;
				r.sc = 0;
				r.ep = 0;
				r.vba = 0;
				m_dsp->jit().checkModeChange();
			}

			// Every vector jumps to the program; returns the end of the program
			TWord load(const Bytes& _in)
			{
				setRegisters(_in);
				for (TWord a = 0; a < ProgramStart; a += 2)
				{
					m_dsp->memWriteP(a, 0x0AF080);	// jmp ProgramStart
					m_dsp->memWriteP(a + 1, ProgramStart);
				}

				// Any word may run, an extension word too: a jump can land on it
				TWord a = ProgramStart;
				bool afterRep = false;
				for (size_t k = HeaderBytes; k + 3 <= _in.size() && a < PSize; k += 3, ++a)
				{
					const TWord w = runnable(TWord(_in[k]) << 16 | TWord(_in[k + 1]) << 8 | _in[k + 2], afterRep);
					afterRep = isRep(instructionsOf(w));
					m_dsp->memWriteP(a, w);
				}
				return a;
			}

			std::string firstChangedOutsideAreas() const
			{
				const TWord* p = m_memory.p();
				const TWord* x = m_memory.x();
				const TWord* y = m_memory.y();
				for (size_t i = 0; i < m_buffer.size(); ++i)
				{
					const TWord* w = &m_buffer[i];
					const bool inside = (w >= p && w < p + std::max(PSize, XYSize)) || (w >= x && w < x + XYSize) || (w >= y && w < y + XYSize);
					if (!inside && *w != Fill)
						return "host word " + std::to_string(i) + " outside the emulated areas changed";
				}
				return {};
			}

			DefaultMemoryValidator m_validator;
			std::vector<TWord> m_buffer;
			Memory m_memory;
			PeripheralsNop m_px;
			PeripheralsNop m_py;
			std::unique_ptr<DspUnit> m_dsp;
		};

		// A legal word: half of them any word that decodes (mostly parallel moves, so long blocks
		// that fall through into each other), half of them of an instruction drawn evenly
		bool randomLegalWord(std::mt19937_64& _rng, const std::vector<Instruction>& _insts, TWord& _word)
		{
			if (_rng() & 1)
				return randomWord(_insts[_rng() % _insts.size()], _rng, _word);
			const TWord w = static_cast<TWord>(_rng()) & 0xffffff;
			const auto insts = instructionsOf(w);
			if (insts.empty() || !isLegalWord(w))
				return false;
			_word = w;
			return true;
		}

		// A random input: random registers, a program of the decoder's legal words
		Bytes randomInput(std::mt19937_64& _rng, const std::vector<Instruction>& _insts, const uint32_t _maxWords = 79)
		{
			Bytes in(HeaderBytes);
			for (auto& b : in)
				b = static_cast<uint8_t>(_rng());

			auto put = [&](const TWord _w) { in.push_back(uint8_t(_w >> 16)); in.push_back(uint8_t(_w >> 8)); in.push_back(uint8_t(_w)); };
			const uint32_t count = 8 + static_cast<uint32_t>(_rng() % (_maxWords - 7));
			for (uint32_t i = 0; i < count; ++i)
			{
				TWord w = 0;
				if (!randomLegalWord(_rng, _insts, w))
					continue;
				put(w);
				if (wordCount(w) == 2)
					put(randomExtensionWord(_rng));
			}
			return in;
		}

		class LogToFatalLines : public ::testing::Test
		{
		protected:
			void SetUp() override { m_old = getLogSink(); setLogSink(&collectFatal); }
			void TearDown() override { setLogSink(m_old); }
		private:
			LogSink m_old = nullptr;
		};

		uint64_t envOr(const char* _name, const uint64_t _default)
		{
			const char* e = std::getenv(_name);
			return e ? std::strtoull(e, nullptr, 0) : _default;
		}

		using JitReleaseFuzz = LogToFatalLines;

		std::vector<Instruction> generatedInstructions()
		{
			std::vector<Instruction> insts;
			for (int32_t i = 0; i < InstructionCount; ++i)
			{
				if (!neverGenerated(static_cast<Instruction>(i)))
					insts.push_back(static_cast<Instruction>(i));
			}
			return insts;
		}

		// The resident set of this process in bytes
		size_t residentBytes()
		{
			std::ifstream statm("/proc/self/statm");
			size_t pages = 0, resident = 0;
			statm >> pages >> resident;
			return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
		}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		// the sanitizers' allocators keep freed memory back and run the programs many times slower
		constexpr bool UnderSanitizer = true;
#else
		constexpr bool UnderSanitizer = false;
#endif
	}

	TEST_F(JitReleaseFuzz, ProgramsOfLegalWordsOnOneDsp)
	{
		const uint64_t seed = envOr("QV_FUZZ_SEED", 20261226);
		const uint64_t cases = envOr("QV_FUZZ_CASES", UnderSanitizer ? 30 : 300);
		std::cout << "JIT release fuzz seed " << seed << " (QV_FUZZ_SEED replays it), " << cases << " programs" << std::endl;
		RecordProperty("seed", std::to_string(seed));

		const auto insts = generatedInstructions();

		std::mt19937_64 rng(seed);
		PersistentDsp dsp(false);
		for (uint64_t c = 0; c < cases; ++c)
		{
			const auto in = randomInput(rng, insts);
			const auto failure = dsp.run(in);
			ASSERT_EQ("", failure) << "program " << c << " of seed " << seed;
		}
		EXPECT_EQ("", dsp.lostRecordsOnReset()) << "seed " << seed;
	}

	// Every program sets other modes (M registers and SR), so nearly every one compiles into a chain
	// of its own. The chains of modes left long ago are released: their number and the resident size
	// stay bounded however many modes come (one chain per mode, never freed, grew to gigabytes)
	TEST_F(JitReleaseFuzz, ChainsOfManyModesStayBounded)
	{
		const uint64_t seed = envOr("QV_FUZZ_SEED", 20261227);
		const uint64_t programs = envOr("QV_FUZZ_CASES", UnderSanitizer ? 30 : 20000);
		std::cout << "mode chains seed " << seed << " (QV_FUZZ_SEED replays it), " << programs << " programs" << std::endl;
		RecordProperty("seed", std::to_string(seed));

		const auto insts = generatedInstructions();
		std::mt19937_64 rng(seed);
		PersistentDsp dsp(false);

		// Once as many chains as are kept exist, nothing may grow any more: a chain of P's $2000
		// words with its blocks holds about 2 MB, kept chains are recycled, so four times all of
		// the kept ones is room enough for the allocator's own slack
		const uint64_t warmUp = std::min<uint64_t>(200, programs / 2);
		constexpr size_t Bound = 4 * Jit::MaxChains * (2u << 20);
		size_t afterWarmUp = 0;
		size_t highest = 0;
		for (uint64_t c = 0; c < programs; ++c)
		{
			const auto failure = dsp.run(randomInput(rng, insts, 24), 40);
			ASSERT_EQ("", failure) << "program " << c << " of seed " << seed;
			ASSERT_LE(dsp.chainCount(), Jit::MaxChains) << "program " << c << " of seed " << seed;
			if (c == warmUp)
				afterWarmUp = residentBytes();
			if (c > warmUp)
				highest = std::max(highest, residentBytes());
		}
		std::cout << "resident after " << warmUp << " programs " << (afterWarmUp >> 20) << " MB, highest after " << (highest >> 20) << " MB, bound " << (Bound >> 20) << " MB more" << std::endl;
		if (!UnderSanitizer)
			EXPECT_LT(highest, afterWarmUp + Bound) << "seed " << seed;
		EXPECT_EQ("", dsp.lostRecordsOnReset()) << "seed " << seed;
	}

	// Inputs that once released a block's code twice (through a block in the way of a new one,
	// and through a P write), replayed in name order on one DSP
	TEST_F(JitReleaseFuzz, RecordedInputsReplayed)
	{
		const std::filesystem::path dir = std::filesystem::path(DSP_VERIFY_TEST_DATA_DIR) / "jitReleaseInputs";
		std::vector<std::filesystem::path> files;
		for (const auto& e : std::filesystem::directory_iterator(dir))
			files.push_back(e.path());
		std::sort(files.begin(), files.end());
		ASSERT_EQ(16u, files.size());

		PersistentDsp dsp(true);
		for (const auto& f : files)
		{
			std::ifstream in(f, std::ios::binary);
			const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			ASSERT_EQ("", dsp.run(data)) << f.filename();
		}
		EXPECT_EQ("", dsp.lostRecordsOnReset());
	}
}
