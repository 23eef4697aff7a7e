// Compiled blocks against the interpreter: the same code, the same start state, the whole state
// compared afterwards. Seeded: --seed N (or DSP_VERIFY_SEED); --cases N (or DSP_VERIFY_CASES) for
// a longer run, for example
//   dspVerify_differentialTest --seed 12345 --cases 200000
// Chasing a mismatch: DSP_VERIFY_ONLY=<instruction>, DSP_VERIFY_FIRST=<case>, DSP_VERIFY_REPORTS=<n>,
// DSP_VERIFY_TRACE=1, DSP_VERIFY_MINIMIZE=1 (the block with every word that can be a NOP as one);
// DSP_VERIFY_UNMASK=<text>[|<text>] turns the named entries of the case table off, to see whether
// they still mask anything

#include <gtest/gtest.h>

#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"
#include "dsp/verify/tests/support/caseTable.h"
#include "dsp/verify/tests/support/diffHarness.h"

#include <cstdlib>
#include <iostream>
#include <algorithm>
#include <map>
#include <random>

namespace dsp56k::verify
{
	namespace
	{
		constexpr uint64_t DefaultSeed = 0x5eed0001;

		std::mt19937_64 caseRng(const uint64_t _seed, const uint64_t _case)
		{
			std::seed_seq seq{static_cast<uint32_t>(_seed), static_cast<uint32_t>(_seed >> 32), static_cast<uint32_t>(_case), static_cast<uint32_t>(_case >> 32)};
			return std::mt19937_64(seq);
		}

		// DSP_VERIFY_ONLY=<name> restricts the generated instructions to one, for chasing a fault
		std::vector<Instruction> candidates(const Scope _scope)
		{
			const char* only = std::getenv("DSP_VERIFY_ONLY");
			std::vector<Instruction> r;
			for (int32_t i = 0; i < InstructionCount; ++i)
			{
				const auto inst = static_cast<Instruction>(i);
				if (!isExcluded(inst, _scope) && (!only || std::string(only) == instructionName(inst)))
					r.push_back(inst);
			}
			return r;
		}

		// DSP_VERIFY_FIRST=<n> starts at case n, to repeat one case of a seed
		uint32_t firstCase()
		{
			const char* e = std::getenv("DSP_VERIFY_FIRST");
			return e ? static_cast<uint32_t>(std::strtoul(e, nullptr, 0)) : 0;
		}

		uint32_t reportLimit()
		{
			const char* e = std::getenv("DSP_VERIFY_REPORTS");
			return e ? static_cast<uint32_t>(std::strtoul(e, nullptr, 0)) : 3;
		}

		bool mismatches(const Program& _program, const DspRegs& _start, const std::vector<Instruction>& _insts)
		{
			const Outcome interp = run(Engine::Interpreter, _program, _start);
			const Outcome jit = run(Engine::Jit, _program, _start);
			Tally t;
			if (!t.admit(jit, interp, _insts))
				return false;
			return !compare(jit, interp, _start, stateMasks(_insts, _program, _start, jit, interp)).empty();
		}

		// DSP_VERIFY_MINIMIZE=1: a mismatching program with every instruction replaced by NOPs that
		// can be without losing the mismatch, to find the word at fault
		Program minimized(Program _program, const DspRegs& _start, const std::vector<Instruction>& _insts)
		{
			for (auto& piece : _program.pieces)
			{
				for (size_t i = 0; i + 1 < piece.words.size();)
				{
					const uint32_t n = std::min<uint32_t>(wordCount(piece.words[i]), static_cast<uint32_t>(piece.words.size() - 1 - i));
					if (piece.words[i] != 0)
					{
						const auto saved = piece.words;
						std::fill_n(piece.words.begin() + static_cast<ptrdiff_t>(i), n, 0);
						if (!mismatches(_program, _start, _insts))
							piece.words = saved;
					}
					i += n;
				}
			}
			return _program;
		}

		// Runs one case on both sides; false on a mismatch (the report is printed)
		bool runCase(const uint64_t _seed, const uint64_t _case, const Program& _program, const DspRegs& _start, const std::vector<Instruction>& _insts, Tally& _tally)
		{
			// DSP_VERIFY_TRACE=1 prints every case before it runs, for a case that crashes
			static const bool trace = std::getenv("DSP_VERIFY_TRACE") != nullptr;
			if (trace)
				std::cerr << "case " << _case << '\n' << disassemble(_program) << std::flush;
			const Outcome interp = run(Engine::Interpreter, _program, _start);
			const Outcome jit = run(Engine::Jit, _program, _start);
			if (!_tally.admit(jit, interp, _insts))
				return true;
			const Masks masks = stateMasks(_insts, _program, _start, jit, interp);
			const std::string diff = compare(jit, interp, _start, masks);
			for (const auto& reason : masks.reasons)
				++_tally.masked[reason];
			if (diff.empty())
				return true;
			_tally.countMismatch(_insts, diff);
			if (_tally.mismatches <= reportLimit())
			{
				std::cout << "case " << _case << " of " << mismatchReport(_seed, _program, _start, jit, interp, diff) << std::endl;
				if (std::getenv("DSP_VERIFY_MINIMIZE"))
				{
					const Program m = minimized(_program, _start, _insts);
					const Outcome mi = run(Engine::Interpreter, m, _start);
					const Outcome mj = run(Engine::Jit, m, _start);
					std::cout << "case " << _case << " minimized: " << mismatchReport(_seed, m, _start, mj, mi, compare(mj, mi, _start, stateMasks(_insts, m, _start, mj, mi))) << std::endl;
				}
			}
			return false;
		}
	}

	namespace
	{
		constexpr uint32_t ControlProps = PropBranch | PropLoop | PropReturn | PropPushesStack | PropDoLoop | PropWritesSR;

		// Words that neither branch nor loop; _plain also keeps the loop and stack registers and the
		// modes untouched (loop bodies)
		struct WordPool
		{
			std::vector<Instruction> straight;
			std::vector<Instruction> plain;
		};

		RegisterMask controlRegisters()
		{
			RegisterMask control = 0;
			for (const OpReg r : {OpReg_PC, OpReg_LA, OpReg_LC, OpReg_SSH, OpReg_SSL, OpReg_SP, OpReg_SC, OpReg_MR, OpReg_EMR})
				control |= getRegisterMask(r);
			return control;
		}

		// A word of a loop body: leaves the loop and stack registers, the modes and P alone (a read of
		// SSH pops the stack the loop runs on)
		bool isPlainWord(const TWord _word)
		{
			static const Opcodes s_opcodes;
			RegisterMask w = 0, r = 0;
			if (!getRegisters(w, r, s_opcodes, _word))
				return false;
			return !(w & controlRegisters()) && !(r & getRegisterMask(OpReg_SSH)) && !writesToPMemory(s_opcodes, _word);
		}

		const WordPool& wordPool()
		{
			static const WordPool s_pool = []
			{
				WordPool p;
				const RegisterMask control = controlRegisters();
				for (const auto inst : candidates(ScopeBlocks))
				{
					const OpcodeInfo* oi = getOpcodeInfo(inst);
					if (!oi || oi->hasProperty(ControlProps) || inst == Enddo || inst == Reset)
						continue;
					p.straight.push_back(inst);
					RegisterMask w = 0, r = 0;
					getRegisters(w, r, inst, oi->m_mustBe1);
					if (!(w & control) && !writesToPMemory(inst, oi->m_mustBe1) && inst != Movec_ea && inst != Movec_aa && inst != Movec_S1D2 && inst != Movec_xx)
						p.plain.push_back(inst);
				}
				return p;
			}();
			return s_pool;
		}

		// One random word of the pool with its extension word
		void appendWord(std::vector<TWord>& _words, std::vector<Instruction>& _insts, const std::vector<Instruction>& _pool, std::mt19937_64& _rng, const bool _oneWordOnly = false)
		{
			for (int attempt = 0; attempt < 20; ++attempt)
			{
				const Instruction inst = _pool[_rng() % _pool.size()];
				TWord w = 0;
				if (!randomWord(inst, _rng, w))
					continue;
				// the parallel half of the word must be of the pool as well
				const auto parts = instructionsOf(w);
				if (std::any_of(parts.begin(), parts.end(), [&](const Instruction _i) { return std::find(_pool.begin(), _pool.end(), _i) == _pool.end(); }))
					continue;
				const uint32_t n = wordCount(w);
				if (_oneWordOnly && n > 1)
					continue;
				if (&_pool == &wordPool().plain && !isPlainWord(w))
					continue;
				const TWord ext = randomExtensionWord(_rng);
				if (excludedWordReason(w, ext))
					continue;
				_words.push_back(w);
				if (n > 1)
					_words.push_back(ext);
				_insts.insert(_insts.end(), parts.begin(), parts.end());
				return;
			}
			_words.push_back(0);	// nop
		}

		TWord doImmediate(const TWord _count) { return 0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		TWord repImmediate(const TWord _count) { return 0x0600a0 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		TWord jccShort(const TWord _cccc, const TWord _address) { return 0x0e0000 | ((_cccc & 0xf) << 12) | (_address & 0xfff); }
		TWord jsrShort(const TWord _address) { return 0x0d0000 | (_address & 0xfff); }
		constexpr TWord RtsWord = 0x00000c;
		constexpr TWord EnddoWord = 0x00008c;
		TWord dorImmediate(const TWord _count) { return 0x060090 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		// DO and DOR X:aa / Y:aa, REP X:aa / Y:aa and REP X:(Rk) / Y:(Rk)
		TWord doShort(const TWord _aa, const TWord _s) { return 0x060000 | ((_aa & 0x3f) << 8) | ((_s & 1) << 6); }
		TWord dorShort(const TWord _aa, const TWord _s) { return doShort(_aa, _s) | 0x10; }
		TWord repShort(const TWord _aa, const TWord _s) { return doShort(_aa, _s) | 0x20; }
		TWord repRk(const TWord _k, const TWord _s) { return 0x066020 | ((_k & 7) << 8) | ((_s & 1) << 6); }
		TWord moveImmediateToRk(const TWord _k, const TWord _v) { return 0x300000 | ((_k & 7) << 16) | ((_v & 0xff) << 8); }
		TWord brkcc(const TWord _cccc) { return 0x000210 | (_cccc & 0xf); }
		constexpr TWord DoForeverWord = 0x000203;
		constexpr TWord DorForeverWord = 0x000202;

		enum class Shape { Straight, DoLoop, Rep, ForwardBranch, Subroutine, RepMemory, Forever, Count };
		const char* shapeName(const Shape _s)
		{
			static const char* const s_names[] = {"straight", "do", "rep", "branch", "subroutine", "rep memory", "forever"};
			return s_names[static_cast<int>(_s)];
		}

		// Every fourth case runs its program inside the interrupt-vector area, reached by ordinary
		// program flow as code there is on the chip
		TWord placement(const uint32_t _case) { return _case % 4 == 3 ? 0x40 : 0x100; }

		// A random block of the given shape at _base (and a subroutine at _base + 0x80), ending at StopPc
		Program randomBlock(const Shape _shape, std::mt19937_64& _rng, std::vector<Instruction>& _insts, const TWord _base)
		{
			const auto& pool = wordPool();
			Program p;
			p.start = _base;
			std::vector<TWord> w;
			auto some = [&](const std::vector<Instruction>& _pool, const uint32_t _min, const uint32_t _max)
			{
				const uint32_t n = _min + static_cast<uint32_t>(_rng() % (_max - _min + 1));
				for (uint32_t i = 0; i < n; ++i)
					appendWord(w, _insts, _pool, _rng);
			};
			switch (_shape)
			{
			case Shape::Straight:
				some(pool.straight, 2, 8);
				break;
			case Shape::DoLoop:
			{
				some(pool.plain, 0, 2);
				// a count of 0 is left out: its meaning depends on SR.SC and the two sides skip differently
				const TWord count = 1 + static_cast<TWord>(_rng() % 6);
				// DO or DOR, with the count immediate or in X:aa / Y:aa
				const uint32_t form = static_cast<uint32_t>(_rng() % 4);
				const TWord aa = static_cast<TWord>(_rng() % 64), area = static_cast<TWord>(_rng() & 1);
				const bool relative = form & 1;
				const size_t doAt = w.size();
				if (form < 2)
				{
					w.push_back(relative ? dorImmediate(count) : doImmediate(count));
				}
				else
				{
					w.push_back(relative ? dorShort(aa, area) : doShort(aa, area));
					p.data.push_back({area ? MemArea_Y : MemArea_X, aa, count});
				}
				w.push_back(0);
				some(pool.plain, 1, 4);
				const TWord last = _base + static_cast<TWord>(w.size()) - 1;	// the loop's last word
				w[doAt + 1] = relative ? last - (_base + static_cast<TWord>(doAt)) : last;
				some(pool.plain, 0, 2);
				static constexpr Instruction s_forms[] = {Do_xxx, Dor_xxx, Do_aa, Dor_aa};
				_insts.push_back(s_forms[form]);
				break;
			}
			case Shape::Rep:
			{
				some(pool.plain, 0, 2);
				w.push_back(repImmediate(1 + static_cast<TWord>(_rng() % 6)));
				// half of them repeat a two-word instruction: every pass reads the same extension word
				appendWord(w, _insts, pool.plain, _rng, (_rng() & 1) != 0);
				some(pool.plain, 0, 2);
				_insts.push_back(Rep_xxx);
				break;
			}
			case Shape::ForwardBranch:
			{
				some(pool.straight, 1, 3);
				const size_t at = w.size();
				w.push_back(0);
				some(pool.straight, 1, 3);
				w[at] = jccShort(static_cast<TWord>(_rng() & 15), _base + static_cast<TWord>(w.size()));
				some(pool.straight, 1, 3);
				_insts.push_back(Jcc_xxx);
				break;
			}
			case Shape::Subroutine:
			{
				some(pool.plain, 0, 2);
				w.push_back(jsrShort(_base + 0x80));
				some(pool.plain, 0, 2);
				std::vector<TWord> sub;
				std::swap(sub, w);
				some(pool.plain, 1, 4);
				w.push_back(RtsWord);
				std::swap(sub, w);
				p.add(_base + 0x80, sub);
				_insts.push_back(Jsr_xxx);
				_insts.push_back(Rts);
				break;
			}
			case Shape::RepMemory:
			{
				// REP with its count in memory: X:aa / Y:aa, or X:(Rk) / Y:(Rk) after a move of the address to Rk
				some(pool.plain, 0, 2);
				const TWord aa = static_cast<TWord>(_rng() % 64), area = static_cast<TWord>(_rng() & 1);
				if (_rng() & 1)
				{
					w.push_back(repShort(aa, area));
					_insts.push_back(Rep_aa);
				}
				else
				{
					const TWord k = static_cast<TWord>(_rng() % 8);
					w.push_back(moveImmediateToRk(k, aa));
					w.push_back(repRk(k, area));
					_insts.push_back(Rep_ea);
				}
				p.data.push_back({area ? MemArea_Y : MemArea_X, aa, 1 + static_cast<TWord>(_rng() % 6)});
				appendWord(w, _insts, pool.plain, _rng, true);
				some(pool.plain, 0, 2);
				break;
			}
			case Shape::Forever:
			{
				// DO FOREVER or DOR FOREVER, left in its first pass by a BRKcc pair (one of two inverse
				// conditions holds) or by ENDDO and a jump past the loop
				some(pool.plain, 0, 2);
				const bool relative = _rng() & 1;
				const size_t doAt = w.size();
				w.push_back(relative ? DorForeverWord : DoForeverWord);
				w.push_back(0);
				some(pool.plain, 0, 2);
				size_t jumpAt = 0;
				if (_rng() & 1)
				{
					const TWord cccc = static_cast<TWord>(_rng() & 15);
					w.push_back(brkcc(cccc));
					w.push_back(brkcc(cccc ^ 8));
					_insts.push_back(Brkcc);
				}
				else
				{
					w.push_back(EnddoWord);
					jumpAt = w.size();
					w.push_back(0);
					_insts.push_back(Enddo);
				}
				// the second BRKcc may be the loop's last word
				some(pool.plain, jumpAt ? 1 : 0, 2);
				const TWord last = _base + static_cast<TWord>(w.size()) - 1;
				w[doAt + 1] = relative ? last - (_base + static_cast<TWord>(doAt)) : last;
				if (jumpAt)
					w[jumpAt] = 0x0c0000 | (last + 1);
				some(pool.plain, 0, 2);
				_insts.push_back(relative ? Dor_forever : Do_forever);
				break;
			}
			case Shape::Count:
				break;
			}
			w.push_back(StopWord);
			p.pieces.insert(p.pieces.begin(), Program::Piece{_base, w});
			return p;
		}
	}

	TEST(Differential, RandomBlocks)
	{
		const uint64_t seed = seedFromEnvironment(DefaultSeed) ^ 0xb10c;
		const uint32_t cases = casesFromEnvironment(2000) / 2;
		std::cout << "seed " << seed << ", " << cases << " cases" << std::endl;

		Tally tally;
		std::map<std::string, uint32_t> shapes;
		for (uint32_t c = firstCase(); c < cases; ++c)
		{
			auto rng = caseRng(seed, c);
			const auto shape = static_cast<Shape>(rng() % static_cast<uint32_t>(Shape::Count));
			std::vector<Instruction> insts;
			const Program p = randomBlock(shape, rng, insts, placement(c));
			const DspRegs start = randomRegisters(rng);
			++shapes[shapeName(shape)];
			runCase(seed, c, p, start, insts, tally);
		}
		std::cout << tally.summary();
		for (const auto& [n, c] : shapes)
			std::cout << n << ' ' << c << ' ';
		std::cout << std::endl;
		EXPECT_EQ(tally.mismatches, 0u) << "seed " << seed;
		EXPECT_EQ(tally.unexpectedReports, 0u) << "seed " << seed;
	}

	TEST(Differential, SingleWords)
	{
		const uint64_t seed = seedFromEnvironment(DefaultSeed);
		const uint32_t cases = casesFromEnvironment(2000);
		std::cout << "seed " << seed << ", " << cases << " cases" << std::endl;

		const auto insts = candidates(ScopeSingleWords);
		Tally tally;
		for (uint32_t c = firstCase(); c < cases; ++c)
		{
			auto rng = caseRng(seed, c);
			const Instruction inst = insts[rng() % insts.size()];
			TWord word = 0;
			if (!randomWord(inst, rng, word))
				continue;
			const TWord ext = randomExtensionWord(rng);
			const DspRegs start = randomRegisters(rng);
			const auto parts = instructionsOf(word);
			if (std::any_of(parts.begin(), parts.end(), [](const Instruction _i) { return isExcluded(_i, ScopeSingleWords); }))
				continue;
			if (const char* reason = excludedWordReason(word, ext))
			{
				++tally.masked[reason];
				continue;
			}

			Program p;
			p.start = placement(c);
			const uint32_t n = wordCount(word);
			if (n > 1)
				p.add(p.start, {word, ext, StopWord});
			else
				p.add(p.start, {word, StopWord});
			runCase(seed, c, p, start, instructionsOf(word), tally);
		}
		std::cout << tally.summary();
		EXPECT_EQ(tally.mismatches, 0u) << "seed " << seed;
		EXPECT_EQ(tally.unexpectedReports, 0u) << "seed " << seed;
	}
}
