#pragma once

#include <asmjit/x86.h>

#include <functional>

namespace dsp56k
{
	class JitEmitContext;
	struct JitBlockRuntimeData;

	// Conditional code that leaves the register cache and the pending condition codes in the same
	// state on every path. Everything is emitted by the constructor.
	class If
	{
	public:
		using JumpIfFalse = std::function<void(const asmjit::Label&)>;
		using Branch = std::function<void()>;

		If(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, const JumpIfFalse& _jumpIfFalse, const Branch& _trueBranch,
			const Branch& _falseBranch, bool _hasFalseBranch, bool _updateDirtyCCR, bool _releaseRegisters);

		// No false branch, registers released.
		If(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, const JumpIfFalse& _jumpIfFalse, const Branch& _trueBranch, bool _updateDirtyCCR = true);

		// The condition-code step on its own.
		static void updateDirtyCCR(bool _update, JitEmitContext& _block, JitBlockRuntimeData* _runtimeData);

	private:
		static void synchronise(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, bool _updateDirtyCCR, bool _releaseRegisters);
	};
}
