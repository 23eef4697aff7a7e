/*
 * Builds code with the JIT's emitter, turns it into a callable function and checks how that
 * function treats its caller's registers and stack. begin() opens a fresh context, the test emits
 * a body, and finish() or finishWithFrameHandOver() closes it with a return or with a jump into
 * another block. callWithSentinels() runs the result from a hand-written caller that fills the
 * callee-saved registers with known values and reports what came back. clobberingProbe() is the
 * counterpart for calls made by the body: it records the stack alignment and destroys the
 * caller-saved registers.
 */
#include "dsp/jit/tests/support/jitEmitHarness.h"

#include <sys/mman.h>

#include <cstring>

namespace dsp56k::jitTest
{
	using namespace asmjit;

	namespace
	{
		// The hand-written caller and the probe are built once and their addresses kept in
		// statics, so their code must not depend on the life of one harness.
		JitRuntime& sharedRuntime()
		{
			static JitRuntime rt;
			return rt;
		}
	}

	EmitHarness::EmitHarness(const JitDspBinding* _binding)
	{
		if(_binding)
			m_binding = *_binding;
		// A binding passed without regs keeps its other fields and uses the harness's own fake
		// DSP.
		if(!m_binding.regs)
		{
			m_binding.regs = &m_dsp.regs;
			m_binding.regBlockOffset = static_cast<int32_t>(offsetof(FakeDsp, regs));
		}
		begin();
	}

	EmitHarness::~EmitHarness()
	{
		// Reverse order of construction: the push position was made from the context, and the
		// context from the emitter.
		m_pushPos.reset();
		m_ctx.reset();
		m_emitter.reset();
		if(m_reservation)
			munmap(m_reservation, m_reservationBytes);
	}

	void EmitHarness::resetContext()
	{
		m_pushPos.reset();
		m_ctx.reset();
		m_emitter.reset();
		// Resetting the holder drops its environment and error handler, so both are set again
		// before a new emitter attaches.
		m_code.reset();
		m_code.init(m_rt.environment());
		m_code.setErrorHandler(&m_errors);
		m_emitter = std::make_unique<JitEmitter>(&m_code);
		m_ctx = std::make_unique<JitEmitContext>(*m_emitter, m_binding);
	}

	void EmitHarness::begin()
	{
		resetContext();
		// The argument arrives in rcx, but the body addresses the register block through r8, so
		// this move comes before all other code.
		m_emitter->mov(x86::r8, x86::rcx);
		m_pushPos = std::make_unique<JitPushPosition>(*m_ctx);
	}

	void EmitHarness::useFallbackMemory(const TWord _size)
	{
		auto& mem = m_binding.memory;
		mem.mapped = false;
		mem.externalMemAddress = 0x20000;
		if(m_reservation)
			munmap(m_reservation, m_reservationBytes);

		// guard: 2^24 words (64 MiB) plus slack on both sides
		constexpr size_t guard = (size_t(1) << 26) + (size_t(1) << 20);
		// Room for P plus 0x20000 words each for X and Y. With _size 0x4000, X starts at word
		// 0x4000, Y at 0x24000, and the storage ends at 0x44000.
		m_storageWords = static_cast<size_t>(_size) + 0x40000;
		// Whole pages, as mprotect needs: _size 0x4001 takes 0x110004 bytes, rounded up to
		// 0x111000, and the 0xffc spare bytes lie below m_storage.
		const size_t bytes = (m_storageWords * 4 + 4095) & ~size_t(4095);
		m_reservationBytes = guard + bytes + guard;
		m_reservation = mmap(nullptr, m_reservationBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
		auto* data = static_cast<uint8_t*>(m_reservation) + guard;
		mprotect(data, bytes, PROT_READ | PROT_WRITE);
		// the last word of the storage ends right at the upper guard
		m_storage = reinterpret_cast<TWord*>(data + bytes) - m_storageWords;
		std::memset(m_storage, 0, m_storageWords * 4);
		auto* base = m_storage;
		if(_size <= 0x20000)
		{
			mem.area[MemArea_P] = base;
			mem.area[MemArea_X] = base + _size;
			mem.area[MemArea_Y] = base + _size + 0x20000;
		}
		else
		{
			mem.area[MemArea_X] = base;
			mem.area[MemArea_Y] = base + 0x20000;
			mem.area[MemArea_P] = base + 0x40000;
		}
		mem.size[0] = mem.size[1] = mem.size[2] = _size;
		if(m_ctx)
			m_ctx->setBinding(m_binding);
	}

	EmitHarness::Func EmitHarness::finish(const bool _clearCache)
	{
		// Clearing the cache can emit stores and change which registers count as used, so it must
		// come before flush() emits the entry saves that popAll() undoes.
		if(_clearCache)
			m_ctx->regs().clear();
		m_pushPos->flush();
		m_ctx->stack().popAll();
		m_emitter->ret();
		if(m_emitter->finalize() != kErrorOk)
			return nullptr;
		Func f = nullptr;
		if(m_rt.add(&f, &m_code) != kErrorOk)
			return nullptr;
		return f;
	}

	// Emits no return and does not clear the cache: the target restores the caller's registers
	// from the shared frame. _target must therefore lie behind the target's own entry saves, and
	// _targetSaves must describe them. The result is null if the frame cannot be handed over. rax
	// is lost to the jump.
	EmitHarness::Func EmitHarness::finishWithFrameHandOver(const void* _target, const uint32_t _targetSaves)
	{
		m_pushPos->flush();
		if(!m_ctx->stack().canHandOverFrame())
			return nullptr;
		if(_targetSaves == AnyGeneralPurpose)
			m_ctx->stack().emitFrameHandOverToGeneralPurpose();
		else
			m_ctx->stack().emitFrameHandOver(_targetSaves);
		m_emitter->mov(x86::rax, Imm(reinterpret_cast<uint64_t>(_target)));
		m_emitter->jmp(x86::rax);
		if(m_emitter->finalize() != kErrorOk)
			return nullptr;
		Func f = nullptr;
		if(m_rt.add(&f, &m_code) != kErrorOk)
			return nullptr;
		return f;
	}

	EmitHarness::Func EmitHarness::finishAndRun(const bool _clearCache)
	{
		auto f = finish(_clearCache);
		if(f)
			run(f);
		return f;
	}

	std::vector<uint32_t> EmitHarness::instIds() const
	{
		std::vector<uint32_t> ids;
		for(auto* n = m_emitter->firstNode(); n; n = n->next())
		{
			if(n->isInst())
				ids.push_back(n->as<InstNode>()->id());
		}
		return ids;
	}

	size_t EmitHarness::countInst(const uint32_t _id) const
	{
		size_t c = 0;
		for(const auto id : instIds())
			c += id == _id ? 1 : 0;
		return c;
	}

	// Counts instructions; labels and other nodes are left out.
	size_t EmitHarness::nodeCount() const
	{
		return instIds().size();
	}

	// Differs for each index, so swapped registers are noticed too: 0 gives 0x5e5e000101010101, 7
	// gives 0x5e5e000808080808.
	uint64_t gpSentinel(const uint32_t _i)
	{
		return 0x5e5e000000000000ull | (static_cast<uint64_t>(_i + 1) * 0x0101010101ull);
	}

	// The two halves differ, so a save that keeps just the low 64 bits shows up.
	std::array<uint64_t, 2> xmmSentinel(const uint32_t _i)
	{
		return {0xa5a5000000000000ull | (_i + 1), 0xc3c3000000000000ull | ((_i + 1) << 8)};
	}

	namespace
	{
		using Outer = void (DSP56K_JIT_CALL *)(EmitHarness::Func _f, void* _arg, CalleeSavedReport* _out, const uint64_t* _xmmTable);

		Outer buildOuter()
		{
			static Outer outer = []
			{
				CodeHolder code;
				code.init(sharedRuntime().environment());
				x86::Assembler a(&code);

				const x86::Gpq gps[] = {x86::rbx, x86::rbp, x86::rdi, x86::rsi, x86::r12, x86::r13, x86::r14, x86::r15};
				for(const auto& r : gps)
					a.push(r);
				// 8 pushes + return address = 72 bytes; 232 more makes rsp a multiple of 16
				a.sub(x86::rsp, 232);
				// Bytes 0 to 31 stay free as shadow space for the callee; the two pointers and ten
				// xmm registers take bytes 32 to 207.
				a.mov(x86::qword_ptr(x86::rsp, 32), x86::r8);	// out
				a.mov(x86::qword_ptr(x86::rsp, 40), x86::rcx);	// function
				for(uint32_t i = 0; i < 10; ++i)
					a.movdqu(x86::ptr(x86::rsp, 48 + 16 * i), x86::xmm(6 + i));

				for(uint32_t i = 0; i < 10; ++i)
					a.movdqu(x86::xmm(6 + i), x86::ptr(x86::r9, 16 * i));
				a.mov(x86::rcx, x86::rdx);
				for(uint32_t i = 0; i < 8; ++i)
				{
					if(gps[i].id() == x86::Gp::kIdCx)
						continue;
					a.mov(gps[i], gpSentinel(i));
				}
				// the stack below holds no sentinel from an earlier call: a frame slot the code reads
				// before anything was saved there gives the caller something else back
				a.mov(x86::rax, Imm(0x5a5a5a5a5a5a5a5aull));
				for(int32_t offset = 8; offset <= 1024; offset += 8)
					a.mov(x86::qword_ptr(x86::rsp, -offset), x86::rax);
				a.call(x86::qword_ptr(x86::rsp, 40));

				// Overwrites the function's return value. The stores below need CalleeSavedReport
				// to hold the eight general-purpose registers in the order of gps at bytes 0 to
				// 63, then xmm6 to xmm15 from byte 64.
				a.mov(x86::rax, x86::qword_ptr(x86::rsp, 32));
				for(uint32_t i = 0; i < 8; ++i)
					a.mov(x86::qword_ptr(x86::rax, 8 * i), gps[i]);
				for(uint32_t i = 0; i < 10; ++i)
					a.movdqu(x86::ptr(x86::rax, 64 + 16 * i), x86::xmm(6 + i));

				// C++ calls this code under the same convention, so it must give back the
				// registers it filled with sentinels.
				for(uint32_t i = 0; i < 10; ++i)
					a.movdqu(x86::xmm(6 + i), x86::ptr(x86::rsp, 48 + 16 * i));
				a.add(x86::rsp, 232);
				for(int i = 7; i >= 0; --i)
					a.pop(gps[i]);
				a.ret();

				Outer f = nullptr;
				sharedRuntime().add(&f, &code);
				return f;
			}();
			return outer;
		}

	}

	CalleeSavedReport callWithSentinels(const EmitHarness::Func _f, void* _arg)
	{
		alignas(16) uint64_t table[20];
		for(uint32_t i = 0; i < 10; ++i)
		{
			const auto s = xmmSentinel(i);
			table[i * 2] = s[0];
			table[i * 2 + 1] = s[1];
		}
		CalleeSavedReport report;
		buildOuter()(_f, _arg, &report, table);
		return report;
	}

	// Grows by one entry per probe call, so a test clears it before the run it wants to measure.
	std::vector<uint32_t>& probeAlignments()
	{
		static std::vector<uint32_t> v;
		return v;
	}

	namespace
	{
		void DSP56K_JIT_CALL recordAlignment(const uint32_t _align) noexcept
		{
			probeAlignments().push_back(_align);
		}
	}

	const void* clobberingProbe()
	{
		static const void* probe = []
		{
			CodeHolder code;
			code.init(sharedRuntime().environment());
			x86::Assembler a(&code);

			// rsp % 16 at entry, handed to a C++ recorder with a correctly aligned call
			a.mov(x86::rcx, x86::rsp);
			// An aligned call gives 8 here, because the return address takes 8 bytes. The 40 bytes
			// taken next are 32 of shadow space and 8 that align the stack again.
			a.and_(x86::ecx, 15);
			a.sub(x86::rsp, 40);
			a.mov(x86::rax, reinterpret_cast<uint64_t>(&recordAlignment));
			a.call(x86::rax);
			a.add(x86::rsp, 40);

			// everything the convention lets a callee destroy
			const x86::Gpq vol[] = {x86::rax, x86::rcx, x86::rdx, x86::r8, x86::r9, x86::r10, x86::r11};
			for(uint32_t i = 0; i < 7; ++i)
				a.mov(vol[i], 0xdeadbeef00000000ull | i);
			// rax and rcx still hold their patterns from the loop above, so rax gets its return
			// value after this.
			for(uint32_t i = 0; i < 6; ++i)
			{
				a.movq(x86::xmm(i), x86::rax);
				a.pinsrq(x86::xmm(i), x86::rcx, 1);
			}
			a.mov(x86::eax, 0x123456);
			a.ret();

			void* f = nullptr;
			sharedRuntime().add(&f, &code);
			return static_cast<const void*>(f);
		}();
		return probe;
	}
}
