#include "dsp/jit/tests/support/jitEmitHarness.h"
#include "dsp/jit/tests/support/jitTestDsp.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		constexpr TWord Size = 0x40000;

		JitMemoryLayout layoutOf(const Memory& _m)
		{
			JitMemoryLayout l;
			for(uint32_t i = 0; i < MemArea_COUNT; ++i)
			{
				l.area[i] = _m.getMemAreaPtr(static_cast<EMemArea>(i));
				l.size[i] = _m.size(static_cast<EMemArea>(i));
			}
			l.externalMemAddress = _m.getExternalMemAddress();
			l.mapped = _m.isMapped();
			return l;
		}

		struct Access
		{
			EMemArea area;
			TWord address;
		};

		// The edges of every area: 0, the last internal word, the external start, the top.
		std::vector<Access> edges()
		{
			std::vector<Access> a;
			for(const auto area : {MemArea_P, MemArea_X, MemArea_Y})
			{
				for(const TWord addr : {0u, 0x1ffffu, 0x20000u, 0x20001u, Size - 1})
					a.push_back({area, addr});
			}
			return a;
		}

		TWord valueFor(const size_t _i)
		{
			return static_cast<TWord>((0x100000 + _i * 0x1357) & 0xffffff);
		}

		// Writes every edge through compiled code (constant or register address) and reads it back
		// the same way; returns what was read.
		std::vector<TWord> writeAndRead(Memory& _mem, const bool _registerAddress)
		{
			JitDspBinding b;
			b.memory = layoutOf(_mem);
			EmitHarness h(&b);
			auto& ctx = h.ctx();
			const auto list = edges();

			for(size_t i = 0; i < list.size(); ++i)
			{
				const DspValue v(ctx, static_cast<int32_t>(valueFor(i)), DspValue::Immediate24);
				if(_registerAddress)
				{
					DspValue addr(ctx, static_cast<int32_t>(list[i].address), DspValue::Immediate24);
					addr.get();
					DspValue value(ctx, static_cast<int32_t>(valueFor(i)), DspValue::Immediate24);
					value.get();
					ctx.mem().writeDspMemory(list[i].area, addr.reg(), value, JitMemPtr(ctx));
				}
				else
				{
					ctx.mem().writeDspMemory(list[i].area, list[i].address, v, JitMemPtr(ctx));
				}
			}
			for(size_t i = 0; i < list.size(); ++i)
			{
				DspValue dst(ctx);
				if(_registerAddress)
				{
					DspValue addr(ctx, static_cast<int32_t>(list[i].address), DspValue::Immediate24);
					addr.get();
					ctx.mem().readDspMemory(dst, list[i].area, addr.reg(), JitMemPtr(ctx));
				}
				else
				{
					ctx.mem().readDspMemory(dst, list[i].area, list[i].address, JitMemPtr(ctx));
				}
				h.a().mov(x86::dword_ptr(x86::r8, traceDisp(static_cast<uint32_t>(i))), dst.r32());
			}
			EXPECT_FALSE(ctx.hasCodegenFailure());
			EXPECT_NE(nullptr, h.finishAndRun());
			std::vector<TWord> r;
			for(size_t i = 0; i < list.size(); ++i)
				r.push_back(static_cast<TWord>(h.dsp().trace[i]));
			return r;
		}

		// X:$ffff85 gives 0x123456, and its read overwrites every register the host's convention
		// may: through the unbound helper or, with _bound, a read bound in that convention
		struct ClobberingRead
		{
			explicit ClobberingRead(const bool _bound)
			{
				t.periphX.values[0xffff85] = 0x123456;
				t.periphX.clobberOnRead = true;
				t.periphX.bindReadsInHostConvention = _bound;
			}

			TestDsp t;
			const JitDspBinding b = makeJitDspBinding(t.dsp->jit());
			EmitHarness h{&b};
		};
	}

	TEST(JitMem, BothLayoutsAgreeWithTheCoreAtTheEdges)
	{
		DefaultMemoryValidator v;
		Memory mapped(v, Size, Size, nullptr, true);
		Memory fallback(v, Size, Size, nullptr, false);
		ASSERT_FALSE(fallback.isMapped());

		// what the core's own accesses give, written in the same order
		Memory reference(v, Size, Size, nullptr, false);
		const auto list = edges();
		for(size_t i = 0; i < list.size(); ++i)
			reference.set(list[i].area, list[i].address, valueFor(i));

		std::printf("memory mapping %s on this host\n", mapped.isMapped() ? "available" : "not available");

		for(const bool reg : {false, true})
		{
			for(Memory* m : {&mapped, &fallback})
			{
				if(m == &mapped && !mapped.isMapped())
					continue;	// no mapping on this host: the fallback covers it
				const auto read = writeAndRead(*m, reg);
				for(size_t i = 0; i < list.size(); ++i)
				{
					EXPECT_EQ(reference.get(list[i].area, list[i].address), read[i]) << (m == &mapped ? "mapped " : "fallback ") << (reg ? "register " : "constant ") << "PXY"[list[i].area] << ":" << std::hex << list[i].address;
					EXPECT_EQ(reference.get(list[i].area, list[i].address), m->get(list[i].area, list[i].address));
				}
			}
		}
	}

	TEST(JitMem, MappedGarbageAddressesStayInTheWindows)
	{
		DefaultMemoryValidator v;
		Memory mapped(v, Size, Size, nullptr, true);
		if(!mapped.isMapped())
			GTEST_SKIP() << "no memory mapping on this host";
		JitDspBinding b;
		b.memory = layoutOf(mapped);
		EmitHarness h(&b);
		auto& ctx = h.ctx();
		mapped.getMemAreaPtr(MemArea_X)[0x000010] = 0x4444;
		const TWord addresses[] = {0xffffffff, 0x80000000, 0x01000010};
		for(uint32_t i = 0; i < std::size(addresses); ++i)
		{
			JitPooledReg addr(ctx);
			h.a().mov(addr.r32(), addresses[i]);
			DspValue dst(ctx);
			ctx.mem().readDspMemory(dst, MemArea_X, addr.get(), JitMemPtr(ctx));
			h.a().mov(x86::dword_ptr(x86::r8, traceDisp(i)), dst.r32());
			ctx.mem().writeDspMemory(MemArea_Y, addr.get(), dst, JitMemPtr(ctx));
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x4444u, h.dsp().trace[2]);
		EXPECT_EQ(0x4444u, mapped.get(MemArea_Y, 0x10));
	}

	TEST(JitMem, FallbackOutOfRangeAndGarbageAddressesStayInside)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);
		auto& ctx = h.ctx();
		auto* storage = h.memoryStorage();
		const auto& mem = h.binding().memory;
		for(size_t i = 0; i < h.memoryWords(); ++i)
			storage[i] = static_cast<TWord>(i & 0xffffff);

		// register addresses: X at 0x050000 reads P's word 0x010000 (redirected, then wrapped)
		const TWord addresses[] = {0x050000, 0xffffff, 0xffffffff, 0x80000000, 0x7fffffff, 0x01000010, Size, 0x3ffff};
		h.regs().r[0] = 0;
		for(uint32_t i = 0; i < std::size(addresses); ++i)
		{
			JitPooledReg addr(ctx);
			h.a().mov(addr.r32(), addresses[i]);
			DspValue dst(ctx);
			ctx.mem().readDspMemory(dst, MemArea_X, addr.get(), JitMemPtr(ctx));
			h.a().mov(x86::dword_ptr(x86::r8, traceDisp(i)), dst.r32());
		}
		// writes beyond the size change nothing
		for(uint32_t i = 0; i < std::size(addresses); ++i)
		{
			JitPooledReg addr(ctx);
			h.a().mov(addr.r32(), addresses[i]);
			DspValue val(ctx, 0x5a5a5a, DspValue::Immediate24);
			val.get();
			ctx.mem().writeDspMemory(MemArea_Y, addr.get(), val, JitMemPtr(ctx));
		}
		auto expectX = [&](const TWord _a) -> TWord
		{
			auto a = _a & 0xffffff;
			const TWord* base = a >= 0x20000 ? mem.area[MemArea_P] : mem.area[MemArea_X];
			return base[a & (Size - 1)];
		};
		std::vector<TWord> expected;
		for(const auto a : addresses)
			expected.push_back(expectX(a));
		const auto p10000 = mem.area[MemArea_P][0x10000];

		ASSERT_FALSE(ctx.hasCodegenFailure());
		ASSERT_NE(nullptr, h.finishAndRun());

		EXPECT_EQ(p10000, h.dsp().trace[0]);
		for(uint32_t i = 0; i < std::size(addresses); ++i)
			EXPECT_EQ(expected[i], static_cast<TWord>(h.dsp().trace[i])) << std::hex << addresses[i];

		// in range after the 24-bit reduction: 0x80000000 -> 0, 0x01000010 -> 0x10, 0x3ffff (external: P's word)
		size_t changed = 0;
		for(size_t i = 0; i < h.memoryWords(); ++i)
			changed += storage[i] != static_cast<TWord>(i & 0xffffff) ? 1 : 0;
		EXPECT_EQ(3u, changed);
		EXPECT_EQ(0x5a5a5au, mem.area[MemArea_Y][0]);
		EXPECT_EQ(0x5a5a5au, mem.area[MemArea_Y][0x10]);
		EXPECT_EQ(0x5a5a5au, mem.area[MemArea_P][0x3ffff]);
	}

	TEST(JitMem, RegisterAddressIsNotChangedByTheAccess)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);
		auto& ctx = h.ctx();
		h.regs().r[0] = 0x050000;
		{
			DspValue r0(ctx);
			ctx.regAccess().getR(r0, 0);
			DspValue dst(ctx);
			ctx.mem().readDspMemory(dst, MemArea_X, r0, JitMemPtr(ctx));
			DspValue r0w(ctx, DspR0, JitAccess::ReadWrite);	// keeps R0 written so it is stored
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x050000u, h.regs().r[0]);
	}

	TEST(JitMem, SkippedReadLeavesTheDestinationAsItWas)
	{
		// an area size that is no power of two: out-of-range reads are skipped, not wrapped
		EmitHarness h;
		h.useFallbackMemory(0x30000);
		auto& ctx = h.ctx();
		h.regs().r[2] = 0x777;
		h.regs().r[3] = 0x30000;
		{
			DspValue addr(ctx, DspR0 + 3, JitAccess::Read);
			DspValue dst(ctx, DspR0 + 2, JitAccess::ReadWrite);
			ctx.mem().readDspMemory(dst, MemArea_Y, addr, JitMemPtr(ctx));
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x777u, h.regs().r[2]);
	}

	TEST(JitMem, HeldRcxIsNotUsedAsIndex)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);
		auto& ctx = h.ctx();
		h.memoryStorage()[5] = 0x4242;
		{
			const JitPushReg rcx(ctx);
			h.a().mov(x86::ecx, 0x99);
			JitPooledReg addr(ctx);
			h.a().mov(addr.r32(), 5);
			DspValue dst(ctx);
			ctx.mem().readDspMemory(dst, MemArea_X, addr.get(), JitMemPtr(ctx));
			h.a().mov(x86::dword_ptr(x86::r8, traceDisp(0)), dst.r32());
			h.a().mov(x86::dword_ptr(x86::r8, traceDisp(1)), x86::ecx);
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x4242u, h.dsp().trace[0]);
		EXPECT_EQ(0x99u, h.dsp().trace[1]);
	}

	TEST(JitMem, ConstantOutOfRangeEmitsNothing)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);
		const auto before = h.nodeCount();
		DspValue dst(h.ctx());
		h.ctx().mem().readDspMemory(dst, MemArea_X, 0x050000, JitMemPtr(h.ctx()));
		h.ctx().mem().writeDspMemory(MemArea_X, Size, DspValue(h.ctx(), 1, DspValue::Immediate24), JitMemPtr(h.ctx()));
		EXPECT_EQ(before, h.nodeCount());
	}

	TEST(JitMem, NeighbouringWordsShareOnePointer)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);	// far from r8
		auto& ctx = h.ctx();
		h.memoryStorage()[10] = 0x111;
		h.memoryStorage()[11] = 0x222;
		DspValue a(ctx), b(ctx);
		auto p = ctx.mem().readDspMemory(a, MemArea_X, 10, JitMemPtr(ctx));
		ctx.mem().readDspMemory(b, MemArea_X, 11, std::move(p));
		h.a().mov(x86::dword_ptr(x86::r8, traceDisp(0)), a.r32());
		h.a().mov(x86::dword_ptr(x86::r8, traceDisp(1)), b.r32());
		size_t imm64 = 0;
		for(auto* n = h.a().firstNode(); n; n = n->next())
		{
			if(n->isInst() && n->as<InstNode>()->id() == x86::Inst::kIdMov && n->as<InstNode>()->op(1).isImm())
				++imm64;
		}
		EXPECT_EQ(1u, imm64);
		a.release();
		b.release();
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x111u, h.dsp().trace[0]);
		EXPECT_EQ(0x222u, h.dsp().trace[1]);
	}

	TEST(JitMem, LongWordsAtAnExternalAddress)
	{
		EmitHarness h;
		h.useFallbackMemory(Size);
		auto& ctx = h.ctx();
		const auto& mem = h.binding().memory;
		mem.area[MemArea_P][0x30000] = 0x777777;
		ctx.mem().writeDspMemoryL(0x30000, DspValue(ctx, 0x111111, DspValue::Immediate24), DspValue(ctx, 0x222222, DspValue::Immediate24));
		{
			JitPooledReg addr(ctx);
			h.a().mov(addr.r32(), 0x30001);
			ctx.mem().writeDspMemoryL(addr.get(), DspValue(ctx, 0x333333, DspValue::Immediate24), DspValue(ctx, 0x444444, DspValue::Immediate24));
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0x111111u, mem.area[MemArea_P][0x30000]) << "only the X half is stored at an external address";
		EXPECT_EQ(0x444444u, mem.area[MemArea_P][0x30001]) << "both halves reach the same word: Y stays";
	}

	// Peripheral accesses from compiled code, recorded with their exact arguments and in order.
	TEST(JitMem, PeripheralAccessesReachTheSetWithExactArguments)
	{
		TestDsp t;
		t.periphX.values[0xffff85] = 0x123456;
		t.periphY.values[0xffffc6] = 0x654321;
		t.periphX.exposed[0xffffa7] = 0xabcdef;

		std::vector<std::pair<const RecordingPeripherals*, RecordingPeripherals::Access>> order;
		t.periphX.sharedLog = &order;
		t.periphY.sharedLog = &order;

		const auto b = makeJitDspBinding(t.dsp->jit());
		EmitHarness h(&b);
		auto& ctx = h.ctx();
		auto& regs = t.dsp->regs;
		regs.r[0] = 0xffffc6;		// will sit in rdx
		regs.r[1] = 0x12ffff90;		// garbage above 24 bits, in r9
		regs.n[0] = 0x00abcd;

		{
			DspValue r0(ctx, DspR0, JitAccess::Read);
			DspValue r1(ctx, DspR0 + 1, JitAccess::Read);
			DspValue n0(ctx, DspN0, JitAccess::Read);

			DspValue d1(ctx, DspR0 + 2, JitAccess::Write);
			ctx.mem().readPeriph(d1, MemArea_X, 0xffff85, 42);							// constant, call
			DspValue d2(ctx, DspR0 + 3, JitAccess::Write);
			ctx.mem().readPeriph(d2, MemArea_Y, r0, 65);								// register address in rdx
			DspValue d3(ctx, DspR0 + 4, JitAccess::Write);
			ctx.mem().readPeriph(d3, MemArea_X, DspValue(ctx, 0xffa7, DspValue::Immediate24), 7);	// 16-bit form, exposed: no call
			ctx.mem().writePeriph(MemArea_X, 0xffff90, r0);								// value in rdx
			ctx.mem().writePeriph(MemArea_Y, r1.reg(), n0);								// address in r9
			ctx.mem().writePeriph(MemArea_X, 0xff88, DspValue(ctx, 0x55, DspValue::Immediate24));
		}
		EXPECT_EQ(5u, h.countInst(x86::Inst::kIdCall)) << "two reads and three writes call out, the exposed register is read inline";
		ASSERT_FALSE(ctx.hasCodegenFailure());
		ASSERT_NE(nullptr, h.finishAndRun());

		using A = RecordingPeripherals::Access;
		EXPECT_EQ((std::vector<A>{{false, 0xffff85, 42}, {true, 0xffff90, 0xffffc6}, {true, 0xffff88, 0x55}}), t.periphX.accesses);
		EXPECT_EQ((std::vector<A>{{false, 0xffffc6, 65}, {true, 0xffff90, 0x00abcd}}), t.periphY.accesses);
		const RecordingPeripherals* x = &t.periphX;
		const RecordingPeripherals* y = &t.periphY;
		const std::vector<std::pair<const RecordingPeripherals*, A>> expectedOrder = {
			{x, {false, 0xffff85, 42}}, {y, {false, 0xffffc6, 65}}, {x, {true, 0xffff90, 0xffffc6}}, {y, {true, 0xffff90, 0x00abcd}}, {x, {true, 0xffff88, 0x55}}};
		EXPECT_EQ(expectedOrder, order) << "program order across both sets";

		EXPECT_EQ(0x123456u, regs.r[2]);
		EXPECT_EQ(0x654321u, regs.r[3]);
		EXPECT_EQ(0xabcdefu, regs.r[4]);
		EXPECT_EQ(0xffffc6u, regs.r[0]) << "rdx restored after the calls";
		EXPECT_EQ(0x12ffff90u, regs.r[1]) << "r9 restored after the calls";
	}

	// A read at a constant address goes to the set the DSP has when the code runs, X or Y by the
	// area, with the whole peripheral address (the 16-bit form gets its upper bits)
	TEST(JitMem, ConstantPeripheralReadsReachTheSetTheDspHasWhenTheyRun)
	{
		TestDsp t;
		RecordingPeripherals otherX;
		otherX.values[0xffff85] = 0x0a0b0c;
		t.periphY.values[0xffffc6] = 0x654321;
		const auto b = makeJitDspBinding(t.dsp->jit());
		EmitHarness h(&b);
		auto& ctx = h.ctx();
		{
			DspValue d1(ctx, DspR0 + 2, JitAccess::Write);
			ctx.mem().readPeriph(d1, MemArea_X, 0xff85, 42);
			DspValue d2(ctx, DspR0 + 3, JitAccess::Write);
			ctx.mem().readPeriph(d2, MemArea_Y, 0xffffc6, 65);
		}
		ASSERT_FALSE(ctx.hasCodegenFailure());
		t.dsp->setPeriph(0, &otherX);
		ASSERT_NE(nullptr, h.finishAndRun());

		using A = RecordingPeripherals::Access;
		EXPECT_TRUE(t.periphX.accesses.empty());
		EXPECT_EQ((std::vector<A>{{false, 0xffff85, 42}}), otherX.accesses);
		EXPECT_EQ((std::vector<A>{{false, 0xffffc6, 65}}), t.periphY.accesses);
		EXPECT_EQ(0x0a0b0cu, t.dsp->regs.r[2]);
		EXPECT_EQ(0x654321u, t.dsp->regs.r[3]);
		t.dsp->setPeriph(0, &t.periphX);
	}

	// A set may hand out more than 24 bits (an integer sample passes unchanged into a receive
	// register); compiled code keeps 24 of them, as the interpreter does, so that a move into X0
	// does not spill the sign into X1.
	TEST(JitMem, PeripheralReadsKeepTwentyFourBits)
	{
		TestDsp t;
		t.periphX.values[0xffffa8] = static_cast<TWord>(-855);
		const auto b = makeJitDspBinding(t.dsp->jit());
		EmitHarness h(&b);
		auto& ctx = h.ctx();
		{
			DspValue d(ctx, DspR0 + 2, JitAccess::Write);
			ctx.mem().readPeriph(d, MemArea_X, 0xffffa8, 42);
		}
		ASSERT_FALSE(ctx.hasCodegenFailure());
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(static_cast<TWord>(-855) & 0xffffff, t.dsp->regs.r[2]);
	}

	// An unbound read calls a helper of the host's convention, and so does a read bound in that
	// convention; either may overwrite rsi, rdi and xmm6..15: the DSP registers cached or spilled
	// there come back unchanged
	TEST(JitMem, PeripheralReadsKeepTheRegistersTheHostsHelperMayOverwrite)
	{
		for(const bool bound : {false, true})
		{
			SCOPED_TRACE(bound ? "bound in the host's convention" : "unbound");
			ClobberingRead f(bound);
			auto& t = f.t;
			auto& h = f.h;
			auto& ctx = h.ctx();
			auto& regs = t.dsp->regs;
			// more registers than the cache's general-purpose set: the rest go to its spill registers
			constexpr int32_t Cached = DspM0 + 6;
			for(int32_t s = DspR0; s < Cached; ++s)
			{
				const TWord v = 0x100001u * static_cast<TWord>(s + 1) & 0xffffff;
				if(s < DspN0)
					regs.r[s] = v;
				else if(s < DspM0)
					regs.n[s - DspN0] = v;
				else
					regs.m[s - DspM0] = v;
				h.cache().get(s, JitAccess::ReadWrite);
			}
			{
				DspValue d(ctx, DspM0 + 7, JitAccess::Write);
				ctx.mem().readPeriph(d, MemArea_X, 0xffff85, 42);
			}
			ASSERT_FALSE(ctx.hasCodegenFailure());
			ASSERT_NE(nullptr, h.finishAndRun());
			EXPECT_EQ(1u, t.periphX.accesses.size());
			EXPECT_EQ(bound ? 1u : 0u, t.periphX.boundReads);
			EXPECT_EQ(0x123456u, regs.m[7]);
			for(int32_t s = DspR0; s < Cached; ++s)
			{
				const TWord v = 0x100001u * static_cast<TWord>(s + 1) & 0xffffff;
				const TWord got = s < DspN0 ? regs.r[s] : s < DspM0 ? regs.n[s - DspN0] : regs.m[s - DspM0];
				EXPECT_EQ(v, got) << "DSP register slot " << s;
			}
		}
	}

	// The block's own caller expects rsi, rdi and xmm6..15 as it left them, also when the helper
	// of the host's convention (or a read bound in it) overwrote them and the block's cache was
	// cleared before it returns
	TEST(JitMem, PeripheralReadsKeepTheCallersRegisters)
	{
		for(const bool bound : {false, true})
		{
			SCOPED_TRACE(bound ? "bound in the host's convention" : "unbound");
			ClobberingRead f(bound);
			auto& t = f.t;
			auto& h = f.h;
			auto& ctx = h.ctx();
			{
				DspValue d(ctx, DspR0 + 2, JitAccess::Write);
				ctx.mem().readPeriph(d, MemArea_X, 0xffff85, 42);
			}
			const auto block = h.finish(true);
			ASSERT_NE(nullptr, block);
			const auto report = callWithSentinels(block, f.b.regs);
			EXPECT_EQ(0x123456u, t.dsp->regs.r[2]);
			EXPECT_EQ(bound ? 1u : 0u, t.periphX.boundReads);
			for(uint32_t i = 0; i < 8; ++i)
				EXPECT_EQ(gpSentinel(i), report.gp[i]) << "callee-saved gp " << i;
			for(uint32_t i = 0; i < 10; ++i)
				EXPECT_EQ(xmmSentinel(i), report.xmm[i]) << "xmm" << (6 + i);
		}
	}

	TEST(JitMem, WritesThroughTheHostRoutine)
	{
		TestDsp t;
		const auto b = makeJitDspBinding(t.dsp->jit());
		EmitHarness h(&b);
		auto& ctx = h.ctx();
		ctx.setOptions(false, true);
		t.dsp->regs.r[0] = 0x1234;
		{
			DspValue r0(ctx, DspR0, JitAccess::Read);
			ctx.mem().writeDspMemory(MemArea_X, r0, DspValue(ctx, 0x1abcdef, DspValue::Immediate24));
			ctx.mem().writeDspMemory(MemArea_Y, DspValue(ctx, 0x55, DspValue::Immediate24), r0);
			ctx.mem().writeDspMemory(MemArea_Y, DspValue(ctx, static_cast<int32_t>(Size), DspValue::Immediate24), r0);
		}
		ASSERT_NE(nullptr, h.finishAndRun());
		EXPECT_EQ(0xabcdefu, t.memory->get(MemArea_X, 0x1234));
		EXPECT_EQ(0x1234u, t.memory->get(MemArea_Y, 0x55));
	}
}
