#include "dsp/core/opcodes.h"
#include "dsp/core/tests/support/opcodeEncoder.h"
#include "dsp/jit/jitBlockAnalysis.h"
#include "dsp/jit/jitBlockDecoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace dsp56k
{
	namespace
	{
		// Encodings of the words the synthetic programs use
		constexpr TWord NopW = 0x000000;
		constexpr TWord JmpTo(const TWord _a) { return 0x0C0000 | (_a & 0xfff); }
		constexpr TWord RtsW = 0x00000C;
		constexpr TWord WaitOp = 0x000086;
		constexpr TWord DoImm(const TWord _count) { return 0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		constexpr TWord RepImm(const TWord _count) { return 0x0600A0 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf); }
		constexpr TWord MovemX0ToPAbs = 0x077084;		// movem x0,p:<ext>
		constexpr TWord MovemPAbsToX0 = 0x07F084;		// movem p:<ext>,x0
		constexpr TWord MovecImmToLC(const TWord _v) { return 0x0500BF | ((_v & 0xff) << 8); }
		constexpr TWord MovecImmToM0(const TWord _v) { return 0x0500A0 | ((_v & 0xff) << 8); }
		constexpr TWord MovecImmToSR(const TWord _v) { return 0x0500B9 | ((_v & 0xff) << 8); }
		constexpr TWord LuaR0PostIncToR1 = 0x045811;		// lua (r0)+,r1: reads M0
		constexpr TWord BeqShort(const int _disp) { return 0x05A400 | ((_disp >> 5 & 0xf) << 6) | (_disp & 0x1f); }
		constexpr TWord AddX0A = 0x200040;		// add x0,a
		constexpr TWord JsetQq(const TWord _bit) { return 0x0193e0 | (_bit & 0x1f); }	// jset #n,y:$ffff93,<ext>

		TWord findUndecodableWord(const Opcodes& _opcodes)
		{
			for (TWord w = 1; w < 0x100000; ++w)
			{
				Instruction a = InvalidInstruction, b = InvalidInstruction;
				if (_opcodes.getInstructionTypes(w, a, b) == 0)
					return w;
			}
			return 0;
		}

		struct Image
		{
			std::vector<TWord> p = std::vector<TWord>(0x400, 0);
			std::set<TWord> blocks;
			std::set<TWord> volatileP;
			std::map<TWord, TWord> loopEnds;
			std::set<TWord> loopEndSet;
			uint32_t maxInstructions = 0;

			Image& at(TWord _a, std::initializer_list<TWord> _words)
			{
				for (auto w : _words)
					p[_a++] = w;
				return *this;
			}
		};

		// The analysis of the image as the JIT sees its program; the image must outlive it
		JitAnalysisInput inputFor(const Image& _img)
		{
			static const Opcodes opcodes;
			static const JitCoreWordDecoder decoder(opcodes);
			JitAnalysisInput in;
			in.p = _img.p.data();
			in.pSize = static_cast<TWord>(_img.p.size());
			in.decoder = &decoder;
			in.isBlockAt = [&_img](TWord _a) { return _img.blocks.count(_a) != 0; };
			in.volatilePAddresses = &_img.volatileP;
			in.loopEnds = &_img.loopEnds;
			in.loopEndSet = &_img.loopEndSet;
			in.maxInstructionsPerBlock = _img.maxInstructions;
			return in;
		}

		JitBlockInfo analyze(const Image& _img, const TWord _start)
		{
			return analyzeBlock(_start, inputFor(_img));
		}
	}

	struct EndReasonCase
	{
		const char* what;
		Image image;
		TWord start;
		JitBlockEndReason reason;
		uint32_t sizeWords;
		uint32_t instructions;
	};

	TEST(JitBlockAnalysis, EndReasons)
	{
		const Opcodes opcodes;
		const TWord undecodable = findUndecodableWord(opcodes);
		ASSERT_NE(undecodable, 0u);

		auto withBlock = [](Image _i, TWord _a) { _i.blocks.insert(_a); return _i; };
		auto withVolatile = [](Image _i, TWord _a) { _i.volatileP.insert(_a); return _i; };
		auto withLoopEnd = [](Image _i, TWord _a) { _i.loopEndSet.insert(_a); return _i; };
		auto withLimit = [](Image _i, uint32_t _n) { _i.maxInstructions = _n; return _i; };

		const Image nops;
		const std::vector<EndReasonCase> cases =
		{
			{"existing block at the next address", withBlock(nops, 0x102), 0x100, JitBlockEndReason::ExistingBlock, 2, 2},
			{"end of P memory", nops, 0x3fc, JitBlockEndReason::MemoryLimit, 4, 4},
			{"interrupt vector: two words", nops, 0x10, JitBlockEndReason::MemoryLimit, 2, 2},
			{"volatile word after the first", withVolatile(nops, 0x101), 0x100, JitBlockEndReason::VolatileP, 1, 1},
			{"volatile first word stands alone", withVolatile(nops, 0x101), 0x101, JitBlockEndReason::VolatileP, 1, 1},
			{"LC written", Image().at(0x100, {NopW, MovecImmToLC(3), NopW}), 0x100, JitBlockEndReason::LoopRegisterWrite, 2, 2},
			{"jump", Image().at(0x100, {NopW, JmpTo(0x200), NopW}), 0x100, JitBlockEndReason::Branch, 2, 2},
			{"return", Image().at(0x100, {RtsW, NopW}), 0x100, JitBlockEndReason::Return, 1, 1},
			{"DO", Image().at(0x100, {DoImm(4), 0x104, NopW}), 0x100, JitBlockEndReason::LoopStart, 2, 1},
			{"MOVE(M) writes P", Image().at(0x100, {NopW, MovemX0ToPAbs, 0x300, NopW}), 0x100, JitBlockEndReason::ProgramMemoryWrite, 3, 2},
			{"MOVE(M) reads P and goes on", withBlock(Image().at(0x100, {MovemPAbsToX0, 0x300, NopW}), 0x103), 0x100, JitBlockEndReason::ExistingBlock, 3, 2},
			{"end of a known loop", withLoopEnd(nops, 0x103), 0x100, JitBlockEndReason::LoopEnd, 3, 3},
			{"instruction limit", withLimit(nops, 10), 0x200, JitBlockEndReason::InstructionLimit, 10, 10},
			{"no instruction limit below 256", withLimit(nops, 10), 0x0f0, JitBlockEndReason::MemoryLimit, 2, 2},
			{"M0 written, then read", Image().at(0x100, {MovecImmToM0(0), LuaR0PostIncToR1, NopW}), 0x100, JitBlockEndReason::ModeChange, 1, 1},
			{"MR written", Image().at(0x100, {NopW, MovecImmToSR(0), NopW}), 0x100, JitBlockEndReason::ModeChange, 2, 2},
			{"WAIT", Image().at(0x100, {NopW, WaitOp, NopW}), 0x100, JitBlockEndReason::Wait, 2, 2},
			{"undecodable word after the first", Image().at(0x100, {NopW, undecodable, NopW}), 0x100, JitBlockEndReason::InvalidInstruction, 1, 1},
			{"undecodable first word: one word", Image().at(0x100, {undecodable, NopW}), 0x100, JitBlockEndReason::InvalidInstruction, 1, 1},
			{"REP never left without its word", withBlock(Image().at(0x100, {NopW, RepImm(3), NopW}), 0x102), 0x100, JitBlockEndReason::ExistingBlock, 1, 1},
			{"REP first takes its word along", withBlock(Image().at(0x100, {NopW, RepImm(3), NopW, NopW}), 0x102), 0x101, JitBlockEndReason::ExistingBlock, 2, 2},
			{"REP before the end of P", Image().at(0x3fd, {NopW, RepImm(3), NopW}), 0x3fd, JitBlockEndReason::MemoryLimit, 3, 3},
			{"REP at a loop end stays with its word", withLoopEnd(Image().at(0x100, {NopW, RepImm(2), NopW}), 0x102), 0x100, JitBlockEndReason::LoopEnd, 1, 1},
			{"REP exempt from the limit", withLimit(Image().at(0x200, {NopW, RepImm(2), NopW, NopW}), 2), 0x200, JitBlockEndReason::InstructionLimit, 3, 3},
		};

		for (const auto& c : cases)
		{
			const auto info = analyze(c.image, c.start);
			EXPECT_EQ(info.endReason, c.reason) << c.what;
			EXPECT_EQ(info.sizeWords, c.sizeWords) << c.what;
			EXPECT_EQ(info.analysedInstructions, c.instructions) << c.what;
			EXPECT_EQ(info.words.size(), c.instructions) << c.what << ": a word stepped back over stays out";
			EXPECT_EQ(info.start, c.start) << c.what;
		}
	}

	TEST(JitBlockAnalysis, AlwaysAdvancesOverEveryWord)
	{
		// Every start address gives a block of at least one word, whatever the words are
		const Opcodes opcodes;
		Image img;
		const TWord undecodable = findUndecodableWord(opcodes);
		for (TWord i = 0; i < img.p.size(); ++i)
			img.p[i] = (i * 0x9E3779B1u) & 0xffffff;
		img.p[0x180] = undecodable;
		for (TWord s = 0; s < img.p.size(); ++s)
			EXPECT_GE(analyze(img, s).sizeWords, 1u) << s;
	}

	TEST(JitBlockAnalysis, BranchAndLoopFields)
	{
		{
			const auto info = analyze(Image().at(0x100, {NopW, BeqShort(-1)}), 0x100);
			EXPECT_EQ(info.endReason, JitBlockEndReason::Branch);
			EXPECT_EQ(info.branchTarget, 0x100u);
			EXPECT_TRUE(info.branchConditional);
		}
		{
			const auto info = analyze(Image().at(0x100, {JmpTo(0x234)}), 0x100);
			EXPECT_EQ(info.branchTarget, 0x234u);
			EXPECT_FALSE(info.branchConditional);
		}
		{
			const auto info = analyze(Image().at(0x100, {DoImm(4), 0x104}), 0x100);
			EXPECT_EQ(info.loopStart, 0x100u);
			EXPECT_EQ(info.loopEndPlusOne, 0x105u);
			EXPECT_TRUE(info.hasLoop());
		}
		{
			Image img;
			img.loopEnds[0x100] = 0x105;
			EXPECT_TRUE(analyze(img, 0x102).hasFlag(JitBlockInfo::LoopBodyStart));
			EXPECT_FALSE(analyze(img, 0x103).hasFlag(JitBlockInfo::LoopBodyStart));
		}
		{
			const auto info = analyze(Image().at(0x100, {MovecImmToM0(0)}), 0x100);
			EXPECT_TRUE(info.hasFlag(JitBlockInfo::ModeMayChange));
		}
		{
			// jsr in an interrupt vector: the vector turns into a long interrupt
			constexpr TWord jsr = 0x0D0200;
			EXPECT_TRUE(analyze(Image().at(0x10, {jsr}), 0x10).hasFlag(JitBlockInfo::ModeMayChange));
			EXPECT_FALSE(analyze(Image().at(0x100, {jsr}), 0x100).hasFlag(JitBlockInfo::ModeMayChange));
		}
	}

	TEST(JitBlockAnalysis, RepeatedProgramWritesAreMarked)
	{
		{
			const auto info = analyze(Image().at(0x100, {RepImm(4), MovemX0ToPAbs, 0x300}), 0x100);
			EXPECT_EQ(info.endReason, JitBlockEndReason::ProgramMemoryWrite);
			EXPECT_TRUE(info.hasFlag(JitBlockInfo::RepeatedPWrite));
		}
		{
			const auto info = analyze(Image().at(0x100, {MovemX0ToPAbs, 0x300}), 0x100);
			EXPECT_FALSE(info.hasFlag(JitBlockInfo::RepeatedPWrite));
		}
		{
			// The P write is a loop's last instruction: the loop end wins, the write is still checked
			auto img = Image().at(0x102, {MovemX0ToPAbs, 0x300});
			img.loopEnds[0x100] = 0x104;
			img.loopEndSet.insert(0x104);
			const auto info = analyze(img, 0x102);
			EXPECT_EQ(info.endReason, JitBlockEndReason::LoopEnd);
			EXPECT_TRUE(info.hasFlag(JitBlockInfo::WritesP));
			EXPECT_TRUE(info.hasFlag(JitBlockInfo::RepeatedPWrite));
		}
	}
}

namespace dsp56k
{
	// A DO loop's body that starts with a poll of a peripheral bit by a branch to itself: the rest
	// joins the poll's block where it runs straight on to this loop's end, and only there
	TEST(JitBlockAnalysis, PollAtALoopBodysStartJoinsAStraightBody)
	{
		const TWord jclrPp = encodeOpcode(Jclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}});
		const TWord jsetQq = encodeOpcode(Jset_qq, {{Field_qqqqqq, 0x13}, {Field_bbbbb, 8}, {Field_S, 1}});
		const TWord brclrPp = encodeOpcode(Brclr_pp, {{Field_pppppp, 3}, {Field_bbbbb, 0}, {Field_S, 0}});
		const TWord jclrReg = encodeOpcode(Jclr_S, {{Field_DDDDDD, 0x04}, {Field_bbbbb, 0}});	// x0, no peripheral
		const TWord jclrElsewhere = 0x104;

		// DO at $100 with its body at $102 and its last word at _last
		auto loop = [](const TWord _poll, const TWord _target, std::initializer_list<TWord> _rest, const TWord _last)
		{
			Image img;
			img.at(0x100, {DoImm(3), _last, _poll, _target});
			img.at(0x104, _rest);
			img.loopEnds[0x100] = _last + 1;
			img.loopEndSet.insert(_last + 1);
			return img;
		};
		auto withBlock = [](Image _i, TWord _a) { _i.blocks.insert(_a); return _i; };
		auto withVolatile = [](Image _i, TWord _a) { _i.volatileP.insert(_a); return _i; };

		struct Case
		{
			const char* what;
			Image image;
			bool join;
			JitBlockEndReason reason;
			uint32_t sizeWords;
			uint32_t instructions;
		};
		const std::vector<Case> cases =
		{
			{"jclr of a pp bit, two words after it", loop(jclrPp, 0x102, {AddX0A, NopW}, 0x105), true, JitBlockEndReason::LoopEnd, 4, 3},
			{"jset of a qq bit", loop(jsetQq, 0x102, {AddX0A}, 0x104), true, JitBlockEndReason::LoopEnd, 3, 2},
			{"brclr to itself", loop(brclrPp, 0, {AddX0A}, 0x104), true, JitBlockEndReason::LoopEnd, 3, 2},
			{"not joined unless asked", loop(jclrPp, 0x102, {AddX0A}, 0x104), false, JitBlockEndReason::Branch, 2, 1},
			{"a register bit is no poll", loop(jclrReg, 0x102, {AddX0A}, 0x104), true, JitBlockEndReason::Branch, 2, 1},
			{"a branch elsewhere is no poll", loop(jclrPp, jclrElsewhere, {AddX0A}, 0x104), true, JitBlockEndReason::Branch, 2, 1},
			{"the poll is the whole body", loop(jclrPp, 0x102, {}, 0x103), true, JitBlockEndReason::Branch, 2, 1},
			{"a jump in the rest", loop(jclrPp, 0x102, {JmpTo(0x104), NopW}, 0x105), true, JitBlockEndReason::Branch, 2, 1},
			{"a P write in the rest", loop(jclrPp, 0x102, {MovemX0ToPAbs, 0x300}, 0x105), true, JitBlockEndReason::Branch, 2, 1},
			{"M0 written in the rest", loop(jclrPp, 0x102, {MovecImmToM0(0)}, 0x104), true, JitBlockEndReason::Branch, 2, 1},
			{"a block already in the rest", withBlock(loop(jclrPp, 0x102, {AddX0A, NopW}, 0x105), 0x105), true, JitBlockEndReason::Branch, 2, 1},
			{"a volatile poll", withVolatile(loop(jclrPp, 0x102, {AddX0A}, 0x104), 0x103), true, JitBlockEndReason::Branch, 2, 1},
		};

		for (const auto& c : cases)
		{
			JitAnalysisInput in = inputFor(c.image);
			in.joinPollWithLoopBody = c.join;
			const auto info = analyzeBlock(0x102, in);
			const bool joined = c.reason == JitBlockEndReason::LoopEnd;
			EXPECT_EQ(info.endReason, c.reason) << c.what;
			EXPECT_EQ(info.hasFlag(JitBlockInfo::PollsAtStart), joined) << c.what;
			EXPECT_EQ(info.sizeWords, c.sizeWords) << c.what;
			EXPECT_EQ(info.analysedInstructions, c.instructions) << c.what;
			EXPECT_EQ(info.words.size(), c.instructions) << c.what << ": the rest's words stay out when it does not join";
			if (joined)
			{
				EXPECT_EQ(info.branchTarget, Jit::InvalidAddress) << c.what << ": the block ends at the loop's end, not at a branch";
				EXPECT_FALSE(info.branchConditional) << c.what;
			}
			else if (c.reason == JitBlockEndReason::Branch)
			{
				EXPECT_TRUE(info.branchConditional) << c.what;
			}
		}
	}
}

namespace dsp56k
{
	// A whole DO loop body goes on with the words after the loop's end, and a block ending with a
	// DO of a fixed count goes on into such a body, unless what would join writes P, starts
	// another block, branches back to the body or the loop may stop before its end
	TEST(JitBlockAnalysis, LoopBodyJoinsTheWordsAroundIt)
	{
		struct Case
		{
			const char* what;
			Image image;
			TWord start;
			uint32_t maxDoIterations;
			bool join;
			uint32_t sizeWords, prefixWords, bodyWords;
			JitBlockEndReason reason;
		};
		const auto loop = [](const TWord _count, std::initializer_list<TWord> _tail)
		{
			Image i;
			i.at(0x100, {DoImm(_count), 0x103, AddX0A, AddX0A});
			i.at(0x104, _tail);
			return i;
		};
		const auto registered = [](Image _i) { _i.loopEnds[0x100] = 0x104; _i.loopEndSet.insert(0x104); return _i; };
		const auto withBlock = [](Image _i, TWord _a) { _i.blocks.insert(_a); return _i; };
		const std::vector<Case> cases =
		{
			{"the body goes on to the jump after it", registered(loop(4, {AddX0A, JmpTo(0x200)})), 0x102, 0, true, 4, 0, 2, JitBlockEndReason::Branch},
			{"not without joining", registered(loop(4, {AddX0A, JmpTo(0x200)})), 0x102, 0, false, 2, 0, 0, JitBlockEndReason::LoopEnd},
			{"a P write after the body stays out", registered(loop(4, {MovemX0ToPAbs, 0x300, NopW})), 0x102, 0, true, 2, 0, 0, JitBlockEndReason::LoopEnd},
			{"a block after the body stays out", withBlock(registered(loop(4, {AddX0A, JmpTo(0x200)})), 0x104), 0x102, 0, true, 2, 0, 0, JitBlockEndReason::LoopEnd},
			{"a branch back to the body stays out", registered(loop(4, {AddX0A, BeqShort(-3)})), 0x102, 0, true, 2, 0, 0, JitBlockEndReason::LoopEnd},
			{"a peripheral's poll after the body stays out", registered(loop(4, {JsetQq(8), 0x200, JmpTo(0x100)})), 0x102, 0, true, 2, 0, 0, JitBlockEndReason::LoopEnd},
			{"the DO goes on into the body and after it", loop(4, {AddX0A, JmpTo(0x200)}), 0x100, 0, true, 6, 2, 2, JitBlockEndReason::Branch},
			{"a count up to the DO limit", loop(32, {AddX0A, JmpTo(0x200)}), 0x100, 32, true, 6, 2, 2, JitBlockEndReason::Branch},
			{"a count over the DO limit stops at the DO", loop(33, {AddX0A, JmpTo(0x200)}), 0x100, 32, true, 2, 0, 0, JitBlockEndReason::LoopStart},
			{"a count of 0 stops at the DO", loop(0, {AddX0A, JmpTo(0x200)}), 0x100, 0, true, 2, 0, 0, JitBlockEndReason::LoopStart},
			{"a body without the words after it stops at the DO", loop(4, {MovemX0ToPAbs, 0x300, NopW}), 0x100, 0, true, 2, 0, 0, JitBlockEndReason::LoopStart},
		};

		for (const auto& c : cases)
		{
			JitAnalysisInput in = inputFor(c.image);
			in.joinTailWithLoopBody = c.join;
			in.maxDoIterations = c.maxDoIterations;
			const auto info = analyzeBlock(c.start, in);
			EXPECT_EQ(info.sizeWords, c.sizeWords) << c.what;
			EXPECT_EQ(info.endReason, c.reason) << c.what;
			EXPECT_EQ(info.doPrefix.sizeWords, c.prefixWords) << c.what;
			EXPECT_EQ(info.loopBody.sizeWords, c.bodyWords) << c.what;
			EXPECT_EQ(info.words.size(), info.analysedInstructions) << c.what;
			if (c.bodyWords)
			{
				const auto body = info.loopBodyOnly();
				EXPECT_EQ(body.start, c.start + c.prefixWords) << c.what;
				EXPECT_EQ(body.sizeWords, c.bodyWords) << c.what;
				EXPECT_EQ(body.words.size(), 2u) << c.what;
				EXPECT_EQ(body.words.front().pc, 0x102u) << c.what;
				EXPECT_FALSE(info.hasFlag(JitBlockInfo::WritesP)) << c.what;
			}
		}
	}
}
