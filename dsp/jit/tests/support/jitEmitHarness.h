#pragma once

#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitErrorHandler.h"

#include <asmjit/x86.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dsp56k::jitTest
{
	// A stand-in for the DSP object: the register block sits at a fixed offset inside it, as in the
	// real DSP, so that compiled code derives the object's address from r8.
	struct FakeDsp
	{
		uint64_t marker = 0x0123456789abcdefull;
		uint8_t pad[56] = {};
		JitRegisterBlock regs{};
		uint64_t trace[1024] = {};	// reachable from r8, for values tests record
	};

	// Displacement from r8 of trace entry _i.
	inline int32_t traceDisp(const uint32_t _i)
	{
		return static_cast<int32_t>(offsetof(FakeDsp, trace) - offsetof(FakeDsp, regs) + _i * 8);
	}

	// Compiles one function around code emitted through a JitEmitContext and runs it on a register
	// block. The function is entered like a block: rcx = the register block, ms_abi.
	class EmitHarness
	{
	public:
		using Func = void (DSP56K_JIT_CALL *)(void* _regs);

		// Without a binding the harness compiles for its FakeDsp; a binding with registers compiles
		// for that DSP instead.
		explicit EmitHarness(const JitDspBinding* _binding = nullptr);
		~EmitHarness();

		JitEmitContext& ctx() { return *m_ctx; }
		JitEmitter& a() { return *m_emitter; }
		JitDspRegCache& cache() { return m_ctx->regs(); }
		FakeDsp& dsp() { return m_dsp; }
		JitRegisterBlock& regs() { return m_dsp.regs; }
		JitDspBinding& binding() { return m_binding; }

		// Starts a new function: base register load and the remembered position of the entry saves.
		void begin();
		// Writes the cache back, inserts the entry saves, restores and returns; compiles.
		Func finish(bool _clearCache = true);
		void run(Func _f) { _f(m_binding.regs); }
		Func finishAndRun(bool _clearCache = true);
		// Ends the code as a block jumping into another one after that one's entry saves, handing
		// its shared entry frame over (the frame saves of the target as its record has them)
		// AnyGeneralPurpose for _targetSaves: the hand-over to a block saving any general-purpose registers
		static constexpr uint32_t AnyGeneralPurpose = ~0u;
		Func finishWithFrameHandOver(const void* _target, uint32_t _targetSaves);
		uint64_t labelOffset(const asmjit::Label& _label) const { return m_code.labelOffset(_label); }

		// Instruction nodes of the function, in order (ids from asmjit::x86::Inst).
		std::vector<uint32_t> instIds() const;
		size_t countInst(uint32_t _id) const;
		size_t nodeCount() const;

		uint32_t asmjitErrors() const { return m_errors.errorCount(); }

		// Plain memory in the fallback layout (X at 0, Y at 0x20000 words, P at 0x40000) or a small
		// layout below the external start. The storage is surrounded by inaccessible pages reaching
		// further than any 24-bit word index, so an access outside it faults.
		void useFallbackMemory(TWord _size);
		TWord* memoryStorage() { return m_storage; }
		size_t memoryWords() const { return m_storageWords; }

	private:
		void resetContext();

		JitDspBinding m_binding;
		FakeDsp m_dsp;
		asmjit::JitRuntime m_rt;
		asmjit::CodeHolder m_code;
		AsmJitErrorHandler m_errors;
		std::unique_ptr<JitEmitter> m_emitter;
		std::unique_ptr<JitEmitContext> m_ctx;
		std::unique_ptr<JitPushPosition> m_pushPos;
		TWord* m_storage = nullptr;
		size_t m_storageWords = 0;
		void* m_reservation = nullptr;
		size_t m_reservationBytes = 0;
	};

	// Calls a compiled function with sentinels in every callee-saved register (xmm6..15 in full)
	// and reports what they hold afterwards.
	struct CalleeSavedReport
	{
		std::array<uint64_t, 8> gp{};		// rbx, rbp, rdi, rsi, r12, r13, r14, r15
		std::array<std::array<uint64_t, 2>, 10> xmm{};	// xmm6..xmm15
	};
	CalleeSavedReport callWithSentinels(EmitHarness::Func _f, void* _arg);
	uint64_t gpSentinel(uint32_t _i);
	std::array<uint64_t, 2> xmmSentinel(uint32_t _i);

	// A host function for compiled code to call: records rsp % 16 at its entry and overwrites every
	// caller-saved register (rax, rcx, rdx, r8-r11, xmm0-xmm5) with garbage.
	const void* clobberingProbe();
	std::vector<uint32_t>& probeAlignments();
}
