/*
 * Emits an if/else into a block so that the code after it can rely on one cache and condition-code
 * state whichever path ran. Code is emitted in one straight pass while one path runs later, so
 * pending bits are computed and unlocked registers released, as the two flags ask, before the jump
 * and at the end of each branch.
 */
#include "dsp/jit/jitIf.h"

#include "dsp/jit/jitEmitContext.h"

namespace dsp56k
{
	If::If(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, const JumpIfFalse& _jumpIfFalse, const Branch& _trueBranch,
		const Branch& _falseBranch, const bool _hasFalseBranch, const bool _updateDirtyCCR, const bool _releaseRegisters)
	{
		auto& a = _block.emitter();
		const auto labelFalse = a.newLabel();
		const auto labelEnd = a.newLabel();

		// Before the condition, since code emitted after the jump would be missing on the other
		// path.
		synchronise(_block, _runtimeData, _updateDirtyCCR, _releaseRegisters);

		_jumpIfFalse(labelFalse);

		_trueBranch();
		synchronise(_block, _runtimeData, _updateDirtyCCR, _releaseRegisters);

		if(_hasFalseBranch)
		{
			a.jmp(labelEnd);
			a.bind(labelFalse);
			_falseBranch();
			synchronise(_block, _runtimeData, _updateDirtyCCR, _releaseRegisters);
		}
		else
		{
			a.bind(labelFalse);
		}

		a.bind(labelEnd);
	}

	// The empty Branch is not called, as _hasFalseBranch is false.
	If::If(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, const JumpIfFalse& _jumpIfFalse, const Branch& _trueBranch, const bool _updateDirtyCCR)
		: If(_block, _runtimeData, _jumpIfFalse, _trueBranch, Branch(), false, _updateDirtyCCR, true)
	{
	}

	void If::updateDirtyCCR(const bool _update, JitEmitContext& _block, JitBlockRuntimeData* _runtimeData)
	{
		if(_update && _block.regAccess().getCcrDirty() != 0)
			_block.emitDirtyCcrUpdate(_runtimeData);
	}

	void If::synchronise(JitEmitContext& _block, JitBlockRuntimeData* _runtimeData, const bool _updateDirtyCCR, const bool _releaseRegisters)
	{
		updateDirtyCCR(_updateDirtyCCR, _block, _runtimeData);
		if(_releaseRegisters)
			_block.regs().releaseUnlocked();
	}
}
