/*
 * Exercises the cache that keeps DSP registers in host registers while code is emitted through an
 * EmitHarness. Some tests never run the code: they count loads, stores and spill moves on the
 * assembler's node list before and after a cache call. Others finish and run the function, then
 * compare the register block and a trace array, which the emitted code fills with 64-bit stores
 * relative to r8. The random tests apply each operation to a plain model while emitting it, so the
 * model already holds what the code must produce when it runs later.
 */
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <gtest/gtest.h>

#include <random>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// Matches only mov from memory to a register; a movd or movq that reads memory is not
		// counted.
		bool isLoad(const InstNode* _i)
		{
			return _i->id() == x86::Inst::kIdMov && _i->op(0).isReg() && _i->op(1).isMem();
		}

		// movd and movq count as well, because a spilled slot is stored straight from its xmm
		// register.
		bool isStore(const InstNode* _i)
		{
			return (_i->id() == x86::Inst::kIdMov || _i->id() == x86::Inst::kIdMovd || _i->id() == x86::Inst::kIdMovq) && _i->op(0).isMem();
		}

		// Walks the nodes emitted so far, so a test can take a count between two cache calls.
		// Labels and other nodes are passed over before the cast to InstNode, which checks nothing
		// itself. An instruction that the cache takes out again lowers the count.
		template<typename TPred> size_t count(EmitHarness& _h, TPred _pred)
		{
			size_t c = 0;
			for(auto* n = _h.a().firstNode(); n; n = n->next())
			{
				if(n->isInst() && _pred(n->as<InstNode>()))
					++c;
			}
			return c;
		}

		size_t loads(EmitHarness& _h) { return count(_h, isLoad); }
		size_t stores(EmitHarness& _h) { return count(_h, isStore); }
		// Counts movq into an xmm register, the move that spills a slot. The move back has a
		// general-purpose destination and does not match.
		size_t spillMoves(EmitHarness& _h)
		{
			return count(_h, [](const InstNode* _i) { return _i->id() == x86::Inst::kIdMovq && _i->op(0).isReg() && _i->op(0).as<x86::Reg>().isXmm(); });
		}
	}

	TEST(JitDspRegCache, FirstNineSlotsThenLeastRecentlyUsedSpills)
	{
		EmitHarness h;
		auto& cache = h.cache();
		// Host registers in the order an empty cache hands them out. Tests further down rely on
		// the same order when they name rdx as the register of slot 0.
		const uint32_t expected[] = {x86::rdx.id(), x86::r9.id(), x86::r11.id(), x86::r12.id(), x86::r13.id(), x86::rsi.id(), x86::rbp.id(), x86::rbx.id(), x86::rdi.id()};
		for(int s = 0; s < 9; ++s)
			EXPECT_EQ(expected[s], cache.get(s, JitAccess::Read).id()) << "slot " << s;

		const auto spillsBefore = spillMoves(h);
		// Slot 0 was used longest ago, so slot 9 takes its rdx and slot 0 moves to xmm2 at the
		// cost of one movq.
		EXPECT_EQ(x86::rdx.id(), cache.get(9, JitAccess::Read).id());
		EXPECT_TRUE(cache.isSpilled(0));
		x86::Xmm x;
		ASSERT_TRUE(cache.lookupSpill(x, 0));
		EXPECT_EQ(2u, x.id());
		EXPECT_EQ(spillsBefore + 1, spillMoves(h));
		EXPECT_TRUE(h.ctx().stack().isUsed(x86::xmm2));
	}

	TEST(JitDspRegCache, LoadsAndStoresCountedOnTheNodeList)
	{
		{
			EmitHarness h;
			const auto base = loads(h);
			h.cache().get(DspR0, JitAccess::Read);
			h.cache().get(DspR0, JitAccess::Read);
			EXPECT_EQ(base + 1, loads(h)) << "two reads, one load";
		}
		{
			EmitHarness h;
			const auto base = loads(h);
			h.cache().get(DspR0, JitAccess::Write);
			EXPECT_EQ(base, loads(h)) << "write only, no load";
			EXPECT_TRUE(h.cache().isWritten(DspR0));
			EXPECT_TRUE(h.cache().release(DspR0));
			// An absolute count: nothing emitted before the release is a store, so the one found
			// is R0 going home.
			EXPECT_EQ(1u, stores(h));
		}
		{
			EmitHarness h;
			const auto before = h.nodeCount();
			h.cache().clear();
			EXPECT_EQ(before, h.nodeCount()) << "clear with nothing cached emits nothing";
		}
	}

	TEST(JitDspRegCache, DeadSpillIsRemoved)
	{
		EmitHarness h;
		auto& cache = h.cache();
		for(int s = 0; s < 10; ++s)
			cache.get(s, JitAccess::Read);	// slot 0 spilled to xmm2
		ASSERT_TRUE(cache.isSpilled(0));
		const auto spills = spillMoves(h);
		// Without a free register the next get would have to spill another slot, and that new movq
		// would hide the removed one from the count.
		cache.release(1);					// make room
		cache.get(0, JitAccess::Write);			// written without being read: its spill is dead
		EXPECT_EQ(spills - 1, spillMoves(h));
		EXPECT_FALSE(cache.isSpilled(0));
	}

	TEST(JitDspRegCache, WrittenSpilledSlotIsStoredAtTheSpill)
	{
		EmitHarness h;
		auto& cache = h.cache();
		auto& a = h.a();
		// The write makes R0 differ from its home, so the value must reach memory even though its
		// spill move disappears.
		a.mov(cache.get(0, JitAccess::Write).r32(), 0x123456);	// R0 written
		for(int s = 1; s < 10; ++s)
			cache.get(s, JitAccess::Read);						// R0 spilled
		ASSERT_TRUE(cache.isSpilled(0));
		const auto spills = spillMoves(h);
		EXPECT_TRUE(cache.release(0));
		EXPECT_EQ(spills - 1, spillMoves(h));

		// the store sits where the spill was: right after the last write of R0's register
		bool storeFound = false;
		for(auto* n = a.firstNode(); n; n = n->next())
		{
			if(!n->isInst())
				continue;
			auto* i = n->as<InstNode>();
			// R0 was still in rdx at the point of the spill, so its store is recognised by rdx as
			// the source.
			if(isStore(i) && i->op(1).as<x86::Gp>().id() == x86::rdx.id())
			{
				storeFound = true;
				// the next instruction is the load of slot 9 into rdx (the one that forced the spill)
				auto* next = n->next();
				while(next && !next->isInst())
					next = next->next();
				ASSERT_NE(nullptr, next);
				EXPECT_TRUE(isLoad(next->as<InstNode>()));
			}
		}
		// If no store from rdx existed, the checks inside the loop would not run at all and the
		// test would pass without this.
		EXPECT_TRUE(storeFound);

		cache.clear();
		EXPECT_FALSE(h.ctx().stack().isUsed(x86::xmm2)) << "xmm2 lost its only use";
		ASSERT_NE(nullptr, h.finishAndRun(false));
		EXPECT_EQ(0x123456u, h.regs().r[0]);
	}

	TEST(JitDspRegCache, CleanSpilledSlotReleasedLeavesNoTrace)
	{
		EmitHarness h;
		auto& cache = h.cache();
		for(int s = 0; s < 10; ++s)
			cache.get(s, JitAccess::Read);
		const auto spills = spillMoves(h);
		const auto st = stores(h);
		// A clean slot's value is still in its home, so its spill move can go and no store has to
		// take its place.
		EXPECT_TRUE(cache.release(0));
		EXPECT_EQ(spills - 1, spillMoves(h));
		EXPECT_EQ(st, stores(h));
	}

	// storeAll stores a spilled slot from its spill register and keeps it spilled: whatever the
	// cache does with the slot afterwards must leave the spill that the store reads in place (a
	// release or a write used to take it back, and the store wrote what the register held before)
	TEST(JitDspRegCache, StoreAllOfASpilledSlotKeepsTheSpillItReads)
	{
		enum class After { Release, Clear, Write };
		struct Case { const char* name; bool written; After after; };
		const Case cases[] =
		{
			{"clean, released", false, After::Release},
			{"clean, block end", false, After::Clear},
			{"clean, written again", false, After::Write},
			{"written, released", true, After::Release},
			{"written, block end", true, After::Clear},
			{"written, written again", true, After::Write},
		};
		for(const auto& c : cases)
		{
			EmitHarness h;
			auto& cache = h.cache();
			auto& a = h.a();
			// The clean cases load this value, and storeAll must leave it in the home.
			h.regs().r[0] = 0xabcdef;
			// Sets all bits of xmm2. A store that reads it without the spill in place then writes
			// 0xffffffff, which matches none of the expected values.
			a.pcmpeqd(x86::xmm2, x86::xmm2);		// what the spill register held before
			if(c.written)
				a.mov(cache.get(DspR0, JitAccess::Write).r32(), 0x123456);
			else
				cache.get(DspR0, JitAccess::Read);
			for(int s = 1; s < 10; ++s)
				cache.get(s, JitAccess::Read);		// R0 spilled to xmm2
			ASSERT_TRUE(cache.isSpilled(DspR0)) << c.name;
			cache.storeAll();
			// Reads the home back right after storeAll, so a wrong store shows in the trace even
			// when a later write replaces it. rax is not one of the nine registers the cache hands
			// out.
			a.mov(x86::eax, JitDspRegCache::fieldPtr(JitDspRegCache::home(DspR0), 4));
			a.mov(x86::qword_ptr(x86::r8, traceDisp(0)), x86::rax);
			switch(c.after)
			{
			case After::Release:	cache.release(DspR0); break;
			case After::Clear:		cache.clear(); break;
			case After::Write:		a.mov(cache.get(DspR0, JitAccess::Write).r32(), 0x654321); break;
			}
			ASSERT_NE(nullptr, h.finishAndRun()) << c.name;
			const uint32_t stored = c.written ? 0x123456 : 0xabcdef;
			EXPECT_EQ(stored, h.dsp().trace[0]) << c.name << ": home after storeAll";
			EXPECT_EQ(c.after == After::Write ? 0x654321 : stored, h.regs().r[0]) << c.name << ": home at the end";
		}
	}

	// Gets 9 to 22 each push out the oldest general-purpose slot, which leaves slots 0 to 13 in
	// the fourteen spill registers and 14 to 22 in the nine general-purpose ones. One more get
	// needs a spill register too, so one has to be emptied first.
	TEST(JitDspRegCache, FullSpillSetReleasesCleanSpilledSlotFirst)
	{
		EmitHarness h;
		auto& cache = h.cache();
		// 9 + 14 slots: every general-purpose and spill register in use; slot 1 is written
		for(int s = 0; s < 23; ++s)
			cache.get(s, accessOf(true, s == 1));
		ASSERT_TRUE(cache.isSpilled(0));
		ASSERT_TRUE(cache.isSpilled(1));
		const auto st = stores(h);
		cache.get(23, JitAccess::Read);
		// Slot 0 is the oldest and clean, so dropping it costs no store. Slot 1 was written and
		// would need one.
		EXPECT_FALSE(cache.isCached(0)) << "least recently used clean spilled slot released";
		EXPECT_TRUE(cache.isSpilled(1));
		EXPECT_EQ(st, stores(h));
		EXPECT_TRUE(cache.isSpilled(9)) << "least recently used general-purpose slot spilled";
	}

	TEST(JitDspRegCache, LocksAndWriteCopies)
	{
		EmitHarness h;
		auto& cache = h.cache();
		cache.get(DspR0, JitAccess::Read);
		cache.lock(DspR0);
		// While the lock is held, release refuses, reports false and leaves the slot cached.
		EXPECT_FALSE(cache.release(DspR0));
		cache.unlock(DspR0);
		EXPECT_TRUE(cache.release(DspR0));

		cache.get(DspAwrite, JitAccess::Write);
		ASSERT_TRUE(cache.isCached(DspAwrite));
		const auto st = stores(h);
		// Write access to A replaces the whole accumulator, so the value waiting in A' no longer
		// matters.
		cache.get(DspA, JitAccess::Write);
		EXPECT_FALSE(cache.isCached(DspAwrite)) << "A' dropped";
		EXPECT_EQ(st, stores(h)) << "without being stored";
	}

	TEST(JitDspRegCache, SlotStillLockedAtTheEndIsStoredNotLost)
	{
		EmitHarness h;
		h.a().mov(h.cache().get(DspLC, JitAccess::Write).r32(), 0x42);
		h.cache().lock(DspLC);
		// No unlock comes before this, so finishing has to write 0x42 home in spite of the lock.
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x42u, h.regs().lc);
	}

	TEST(JitDspRegCache, InvalidSlotIsAReportedFailure)
	{
		EmitHarness h;
		// DspSlotCount is the first number past the valid slots. The caller gets an invalid
		// register back and the context remembers the failure.
		EXPECT_FALSE(h.cache().get(DspSlotCount, JitAccess::ReadWrite).isValid());
		EXPECT_TRUE(h.ctx().hasCodegenFailure());
		// For a number below the range, release reports true although nothing was held, and
		// isCached reports false.
		EXPECT_TRUE(h.cache().release(-1));
		EXPECT_FALSE(h.cache().isCached(-1));
	}

	// One half locks only its own slot. With both halves in the mask the whole X is locked too and
	// comes first in the list, which is then handed to unlockRegisters to undo exactly these
	// locks.
	TEST(JitDspRegCache, LockRegistersTakesXWholeOnlyWithBothHalves)
	{
		using namespace jitRegBits;
		{
			EmitHarness h;
			const auto locked = h.cache().lockRegisters(bit(X0), 0);
			EXPECT_EQ(std::vector<int32_t>{DspX0}, locked);
			h.cache().unlockRegisters(locked);
		}
		{
			EmitHarness h;
			const auto locked = h.cache().lockRegisters(bit(X0) | bit(X1), 0);
			EXPECT_EQ((std::vector<int32_t>{DspX, DspX0, DspX1}), locked);
			h.cache().unlockRegisters(locked);
		}
	}

	// X's home lies at the address in r8 itself, so its 8-byte load has offset 0. The checks run
	// on each mov load in the list, so a load added by the harness would have to meet them too.
	TEST(JitDspRegCache, HomeAtBlockStartHasNoDisplacement)
	{
		EmitHarness h;
		h.cache().get(DspX, JitAccess::Read);
		bool found = false;
		for(auto* n = h.a().firstNode(); n; n = n->next())
		{
			if(n->isInst() && isLoad(n->as<InstNode>()))
			{
				const auto& m = n->as<InstNode>()->op(1).as<x86::Mem>();
				EXPECT_EQ(x86::r8.id(), m.baseId());
				EXPECT_EQ(0, m.offset());
				EXPECT_EQ(8u, m.size());
				found = true;
			}
		}
		EXPECT_TRUE(found);
	}

	TEST(JitDspRegCache, HalfStoredWhileWholeCachedKeepsWholeCurrent)
	{
		// X cached as a whole, X0 written and released on its own, X read again
		EmitHarness h;
		auto& cache = h.cache();
		// X1 is the upper 24 bits, 0x111111, and X0 the lower 24 bits, 0x222222.
		h.regs().x = 0x111111222222ull;
		const auto t = x86::rax;
		cache.readXY(t, false);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(0)), t);
		h.a().mov(cache.get(DspX0, JitAccess::Write).r32(), 0x333333);
		// Sends the new half home. The whole X cached since the first read must follow, or the
		// second read would give 0x111111222222 again.
		cache.release(DspX0);
		cache.readXY(t, false);
		h.a().mov(x86::qword_ptr(x86::r8, traceDisp(1)), t);
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x111111222222ull, h.dsp().trace[0]);
		EXPECT_EQ(0x111111333333ull, h.dsp().trace[1]);
		EXPECT_EQ(0x111111333333ull, h.regs().x);
	}

	// Random sequences of cache operations against a plain model of the registers.
	namespace
	{
		struct Model
		{
			// Indexed by slot number; entries of slots that is32 rejects stay unused. X, Y, A and
			// B are kept whole in 64-bit fields instead.
			uint32_t r32[DspSlotCount] = {};
			uint64_t x = 0, y = 0, a = 0, b = 0;
		};

		// Depends on the order of the slot numbers: a slot added inside one of these ranges is
		// treated as a 32-bit register by both random tests.
		bool is32(const int32_t _s)
		{
			return _s < DspA || (_s >= DspPC && _s <= DspLA) || _s >= DspModulo0;
		}

		// Turns the byte offset that the cache uses for a slot into a pointer into the register
		// block, so tests can seed a home before the run and read it afterwards. Only meant for
		// slots that pass is32.
		uint32_t* homeOf(JitRegisterBlock& _r, const int32_t _s)
		{
			const auto f = JitDspRegCache::home(_s);
			return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(&_r) + f.offset);
		}

		// The plain operations of the random sequences: emitted, and applied to the model
		struct PlainOps
		{
			// The members are references, so harness, model and trace must outlive this object.
			// Each operation changes the model at once, while the emitted code runs only after the
			// whole sequence is complete.
			EmitHarness& h;
			Model& m;
			std::vector<uint64_t>& trace;

			void add(const int32_t _s, const uint32_t _k)
			{
				// ReadWrite, because the add needs the old value loaded and the sum written back.
				// Both sides wrap at 32 bits.
				const auto r = h.cache().get(_s, JitAccess::ReadWrite);
				h.a().add(r.r32(), Imm(static_cast<int32_t>(_k)));
				m.r32[_s] += _k;
			}
			void write(const int32_t _s, const uint32_t _k)
			{
				// Write access loads nothing, so the mov has to replace the full 32 bits.
				const auto r = h.cache().get(_s, JitAccess::Write);
				h.a().mov(r.r32(), Imm(_k));
				m.r32[_s] = _k;
			}
			void read(const int32_t _s)
			{
				const auto r = h.cache().get(_s, JitAccess::Read);
				record(r.r64(), m.r32[_s]);
			}
			void record(const x86::Gp& _reg, const uint64_t _expected)
			{
				// The size before the push is the index of this entry, so the n-th record and the
				// n-th expected value meet at the same place. Swapping the two lines would shift
				// every store by one.
				h.a().mov(x86::qword_ptr(x86::r8, traceDisp(static_cast<uint32_t>(trace.size()))), _reg);
				trace.push_back(_expected);
			}
		};

		// Compiles and runs the sequence: the 32-bit homes and what it recorded are the model's,
		// the callee-saved registers are back
		void expectModel(EmitHarness& _h, const Model& _m, const std::vector<int32_t>& _slots, const std::vector<uint64_t>& _trace, const std::string& _what)
		{
			// A failing ASSERT leaves only this helper, so callers must test HasFatalFailure()
			// before they go on.
			ASSERT_FALSE(_h.ctx().hasCodegenFailure()) << _what;
			const auto f = _h.finish();
			ASSERT_NE(nullptr, f) << _what;
			ASSERT_EQ(0u, _h.asmjitErrors()) << _what;
			const auto report = callWithSentinels(f, &_h.regs());

			for(const auto s : _slots)
				ASSERT_EQ(_m.r32[s], *homeOf(_h.regs(), s)) << _what << " slot " << s;
			// An expected value that fits in 32 bits is compared by its low half only, since the
			// upper bits of a register holding a 32-bit slot are not part of the value. 0x12345678
			// is checked with the mask 0xffffffff, 0x111111222222 with all 64 bits.
			for(size_t i = 0; i < _trace.size(); ++i)
				ASSERT_EQ(_trace[i], _h.dsp().trace[i] & (_trace[i] > 0xffffffffull ? ~0ull : 0xffffffffull)) << _what << " read " << i;
			for(uint32_t i = 0; i < 8; ++i)
				ASSERT_EQ(gpSentinel(i), report.gp[i]) << _what;
			// Index 0 stands for xmm6: the ten registers are xmm6 to xmm15, which the Windows x64
			// convention makes the callee preserve.
			for(uint32_t i = 0; i < 10; ++i)
				ASSERT_EQ(xmmSentinel(i), report.xmm[i]) << _what << " xmm" << (6 + i);
		}
	}

	TEST(JitDspRegCache, RandomSequencesMatchModel)
	{
		// The fixed seed makes failures repeatable. All sequences draw from this one generator, so
		// a single sequence cannot be replayed without the draws before it.
		std::mt19937 rng(1234);
		std::vector<int32_t> slots;
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(is32(s))
				slots.push_back(s);
		}
		const int32_t halves[] = {DspX0, DspX1, DspY0, DspY1};

		for(int seq = 0; seq < 150; ++seq)
		{
			EmitHarness h;
			auto& cache = h.cache();
			auto& a = h.a();
			Model m;
			auto& regs = h.regs();
			for(const auto s : slots)
				*homeOf(regs, s) = m.r32[s] = rng();
			regs.x = m.x = rng() & 0xffffffffffffull;
			regs.y = m.y = (uint64_t(rng()) << 16) & 0xffffffffffffull;
			// A starts below 2^40 and B below 2^44. At most 80 additions of up to 255 follow, so
			// neither leaves its 56 bits and the model needs no mask.
			regs.a = m.a = uint64_t(rng()) << 8;
			regs.b = m.b = uint64_t(rng()) << 12;
			const bool front = seq & 1;
			cache.setFrontMode(front);

			std::vector<uint64_t> expectedTrace;
			std::vector<int32_t> locked;
			PlainOps ops{h, m, expectedTrace};

			for(int op = 0; op < 80; ++op)
			{
				// Out of ten, 0 to 2 add, 3 writes, 4 and 5 read, 6 releases, 7 locks or unlocks,
				// 8 is a parallel instruction or a half write depending on bit 8 of k, and 9 reads
				// X or Y whole.
				const auto kind = rng() % 10;
				const auto s = slots[rng() % slots.size()];
				const auto k = static_cast<uint32_t>(rng());
				if(kind < 3)
					ops.add(s, k);
				else if(kind < 4)
					ops.write(s, k);
				else if(kind < 6)
					ops.read(s);
				else if(kind < 7)
				{
					// Refused if the slot is locked. The model stays as it is in both cases,
					// because a release moves a value without changing it.
					cache.release(s);
				}
				else if(kind < 8)
				{
					// Holds at most two locks and never locks a slot twice. If a new lock is not
					// possible, the latest one is undone, which leaves enough registers free for
					// the other operations.
					if(locked.size() < 2 && !cache.isLocked(s))
					{
						cache.get(s, JitAccess::Read);
						cache.lock(s);
						locked.push_back(s);
					}
					else if(!locked.empty())
					{
						cache.unlock(locked.back());
						locked.pop_back();
					}
				}
				else if(kind < 9 && (k & 0x100))
				{
					// a parallel instruction: the ALU part adds to A or B, the move part records the old value
					const uint32_t acc = (k >> 9) & 1;
					// Bit 9 picks the accumulator and bits 0 to 7 the addend, so neither depends
					// on bit 8, which chose this branch.
					auto& accModel = acc ? m.b : m.a;
					const auto add = k & 0xff;
					cache.setParallelMove(true);
					{
						JitAluRegRead alu(h.ctx(), acc, JitAccess::ReadWrite);
						a.add(alu.get().r64(), Imm(add));
					}
					{
						const DspValue old(h.ctx(), DspA + static_cast<int32_t>(acc), JitAccess::Read);
						// The add has already been emitted, yet in a parallel move this read must
						// still see the accumulator from before it. The model is therefore raised
						// only after the commit.
						ops.record(old.reg().r64(), accModel);
					}
					cache.commitParallelCopies();
					cache.setParallelMove(false);
					accModel += add;
				}
				else if(kind < 9)
				{
					const auto half = halves[rng() % 4];
					const bool isY = half >= DspY0;
					const bool high = half == DspX1 || half == DspY1;
					auto& whole = isY ? m.y : m.x;
					const auto v = k & 0xffffff;
					a.mov(cache.get(half, JitAccess::Write).r32(), Imm(v));
					// With 0x111111222222 and v = 0x333333, the high half gives 0x333333222222 and
					// the low half 0x111111333333.
					whole = high ? (whole & 0xffffffull) | (uint64_t(v) << 24) : (whole & 0xffffff000000ull) | v;
				}
				else
				{
					const bool isY = rng() & 1;
					cache.readXY(x86::rax, isY);
					ops.record(x86::rax, isY ? m.y : m.x);
				}
			}
			cache.unlockRegisters(locked);

			const std::string what = "sequence " + std::to_string(seq) + (front ? " front mode" : "");
			expectModel(h, m, slots, expectedTrace, what);
			if(HasFatalFailure())
				return;
			// expectModel compares only the 32-bit homes, so the four wide registers are checked
			// here.
			ASSERT_EQ(m.x, regs.x) << what;
			ASSERT_EQ(m.y, regs.y) << what;
			ASSERT_EQ(m.a, regs.a) << what;
			ASSERT_EQ(m.b, regs.b) << what;
		}
	}

	// A loop's back edge: after other operations moved, spilled, dropped and wrote registers, the
	// transition brings every register back to where a saved state holds it, and code compiled
	// from that state goes on with the right values
	TEST(JitDspRegCache, TransitionRestoresTheSavedPlaces)
	{
		std::mt19937 rng(4321);
		std::vector<int32_t> slots;
		for(int32_t s = 0; s < DspSlotCount; ++s)
		{
			if(is32(s))
				slots.push_back(s);
		}

		uint32_t transitions = 0;
		for(int seq = 0; seq < 120; ++seq)
		{
			EmitHarness h;
			auto& cache = h.cache();
			Model m;
			auto& regs = h.regs();
			for(const auto s : slots)
				*homeOf(regs, s) = m.r32[s] = rng();
			std::vector<uint64_t> expectedTrace;
			PlainOps ops{h, m, expectedTrace};

			auto randomOps = [&](const int _count)
			{
				for(int op = 0; op < _count; ++op)
				{
					const auto kind = rng() % 6;
					const auto s = slots[rng() % slots.size()];
					const auto k = static_cast<uint32_t>(rng());
					if(kind < 2)
						ops.add(s, k);
					else if(kind < 4)
						ops.read(s);
					else if(kind < 5)
						cache.release(s);
					else
						ops.write(s, k);
				}
			};

			// a working set larger than the host registers, so that the saved state has spills
			const int working = 6 + seq % 14;
			// 6 to 19 draws, and a slot can be drawn twice. Spills appear once more than nine
			// different slots are held.
			std::vector<int32_t> set;
			for(int i = 0; i < working; ++i)
				set.push_back(slots[rng() % slots.size()]);
			for(const auto s : set)
				cache.get(s, JitAccess::Read);
			randomOps(10);
			cache.forgetSpillRecords();
			// Marks the cached slots as written before the state is saved. A slot that is clean in
			// the saved state but written later would make canTransitionTo refuse, and the random
			// writes below would cause that.
			cache.markCachedWritten();
			const auto saved = cache.saveState();

			randomOps(20 + seq % 30);
			cache.forgetSpillRecords();
			ASSERT_TRUE(cache.canTransitionTo(saved)) << "sequence " << seq;
			// The moves start from where the cache holds things now, so they must be emitted
			// before restoreState replaces that knowledge with the saved places. No jump is taken:
			// the code simply runs on, and the model needs no rewind because a transition changes
			// places, not values.
			cache.emitTransitionTo(saved);
			cache.restoreState(saved);
			++transitions;

			randomOps(20);
			expectModel(h, m, slots, expectedTrace, "sequence " + std::to_string(seq));
			if(HasFatalFailure())
				return;
		}
		EXPECT_EQ(120u, transitions);
	}

	// What the transition cannot rebuild from the registers' homes makes it refuse
	TEST(JitDspRegCache, TransitionRefusesWhatItCannotRebuild)
	{
		EmitHarness h;
		auto& cache = h.cache();
		cache.get(DspR0, JitAccess::Read);
		cache.readXY(x86::rax, false);
		const auto withWhole = cache.saveState();
		// The saved state holds X whole and the current one no longer does.
		cache.release(DspX);
		EXPECT_FALSE(cache.canTransitionTo(withWhole)) << "the whole X is only current with its halves";

		const auto withoutHalf = cache.saveState();
		cache.get(DspX0, JitAccess::Write);
		EXPECT_FALSE(cache.canTransitionTo(withoutHalf)) << "a written half only goes home merged with the other";
		// Same written X0 on both sides, so nothing has to be merged and the transition is
		// possible.
		const auto withHalf = cache.saveState();
		EXPECT_TRUE(cache.canTransitionTo(withHalf));

		// Storing R0 and reading it again gives a state in which R0 is cached and clean.
		cache.release(DspR0);
		cache.get(DspR0, JitAccess::Read);
		const auto clean = cache.saveState();
		cache.get(DspR0, JitAccess::Write);
		// Code compiled from the clean state would take R0's home as current and never store the
		// new value.
		EXPECT_FALSE(cache.canTransitionTo(clean)) << "R0 written here, taken as stored there";
		cache.release(DspR0);
		EXPECT_TRUE(cache.canTransitionTo(clean)) << "R0 stored, loaded again by the transition";
		cache.get(DspR0 + 1, JitAccess::Read);
		cache.lock(DspR0 + 1);
		EXPECT_FALSE(cache.canTransitionTo(clean)) << "locked";
		cache.unlock(DspR0 + 1);
	}
}
