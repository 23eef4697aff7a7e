#pragma once

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitTypes.h"

#include <asmjit/x86.h>

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

namespace dsp56k
{
	class JitBlock;
	class JitEmitter;
	class JitRegAccess;
	class Opcodes;
	struct JitBlockRuntimeData;

	// The per-instruction emitter context: decodes one program word and appends the host code of its
	// instruction(s) to the block. One op_<Name> member per instruction of opcodeTable.inc.
	//
	// The emitter families declare their own helper members in the headers included in the class
	// body below (jitOpsMembersMove.h, jitOpsMembersAlu.h, jitOpsMembersBranch.h,
	// jitOpsMembersControl.h); each family owns its header and its jitOps<Family>*.cpp files.
	class JitOps
	{
	public:
		// Result flags of one instruction for the block emitter
		enum ResultFlags : uint32_t
		{
			WritePMem = 1,
			WriteLC = 2,
			WriteLA = 4,
		};

		// CCR bits
		enum CcrBit : uint32_t
		{
			CCRB_C = 0, CCRB_V = 1, CCRB_Z = 2, CCRB_N = 3, CCRB_U = 4, CCRB_E = 5, CCRB_L = 6, CCRB_S = 7,
		};
		enum CcrMask : uint32_t
		{
			CCR_C = 1u << CCRB_C, CCR_V = 1u << CCRB_V, CCR_Z = 1u << CCRB_Z, CCR_N = 1u << CCRB_N,
			CCR_U = 1u << CCRB_U, CCR_E = 1u << CCRB_E, CCR_L = 1u << CCRB_L, CCR_S = 1u << CCRB_S,
		};

		// Host conditions: the x86 condition encoding, 0 o .. 15 g
		enum HostCond : uint8_t
		{
			CondO = 0, CondNO, CondB, CondAE, CondE, CondNE, CondBE, CondA,
			CondS, CondNS, CondPE, CondPO, CondL, CondGE, CondLE, CondG,
		};

		JitOps(JitBlock& _block, JitBlockRuntimeData& _runtimeData, uint32_t _vectorMode = 0);
		~JitOps();

		JitOps(const JitOps&) = delete;
		JitOps& operator=(const JitOps&) = delete;

		// ---- per-instruction entry ----
		void emit(TWord _pc);
		void emit(TWord _pc, TWord _op, TWord _opB);
		void emit(Instruction _inst, TWord _op);

		uint32_t getOpSize() const { return m_opSize; }
		uint32_t getCcrRead() const { return m_ccrRead; }
		uint32_t getCcrWritten() const { return m_ccrWritten; }
		uint32_t getResultFlags() const { return m_resultFlags; }
		uint32_t getInstruction() const { return m_instruction; }
		TWord getPC() const { return m_pcCurrentOp; }
		TWord getOpWordA() const { return m_opWordA; }
		uint64_t getWrittenRegs() const { return m_regUseWritten; }
		uint64_t getReadRegs() const { return m_regUseRead; }

		// The only way an emitter reads its extension word: counts it into the instruction's size
		TWord getOpWordB();
		void getOpWordB(DspValue& _dst);

		// PC = target (register slot 34)
		void jmp(TWord _absAddr);
		void jmp(const DspValue& _absAddr);

		bool isPeripheralAddress(TWord _addr) const;
		TWord getPeripheralBase() const;

		// Cycles of the instruction at P[_pc]: the larger of its move and ALU parts
		uint32_t getInstructionCycles(TWord _pc) const;

		// For emitters that compile to nothing: step over the instruction's extension word
		void emitNothing(TWord _op);
		// For emitters not written yet: emit nothing, log once per address
		void notCompiled(const char* _name, TWord _op);

		// ---- condition codes (lazy) ----
		void ccrSet(uint32_t _mask);
		void ccrClear(uint32_t _mask);
		void ccrUpdateFromReg(const JitGp& _reg, uint32_t _ccrBit, bool _inPosition = false);
		void ccrUpdateFromHostFlag(uint32_t _ccrBit, uint8_t _hostCond);
		void ccrUpdateFromBit(const JitGp& _src, uint32_t _srcBit, uint32_t _ccrBit);
		void ccrUpdateL();
		void ccrPendingOverflowToL();
		void getSRBit(const JitGp& _dst, uint32_t _bit);

		void ccrDirty(const JitGp& _value, uint32_t _mask);
		void updateDirtyCCR(uint32_t _mask);
		void updateDirtyCCR() { updateDirtyCCR(m_ccrDirty); }
		void computeDirtyCCR(const JitGp& _value, uint32_t _mask);
		void ccrComputeU(const JitGp& _value);
		void ccrComputeE(const JitGp& _value);

		uint8_t testCCRBit(uint32_t _bit);
		void testCCRMask(uint32_t _mask);
		uint8_t testCondition(uint32_t _cccc);
		void checkCondition(uint32_t _cccc, const std::function<void()>& _trueBranch, const std::function<void()>& _falseBranch, bool _updateDirtyCCR);
		template<Instruction I> void checkCondition(TWord _op, const std::function<void()>& _trueBranch);

		// Marks bits read or written by the current instruction
		void ccrRead(uint32_t _mask) { m_ccrRead |= _mask; }
		void ccrWritten(uint32_t _mask) { m_ccrWritten |= _mask; }

		// Clears a group of CCR bits once; single-bit updates inside only OR their bit in
		class CcrBatchUpdate
		{
		public:
			CcrBatchUpdate(JitOps& _ops, uint32_t _mask);
			CcrBatchUpdate(JitOps& _ops, uint32_t _maskA, uint32_t _maskB) : CcrBatchUpdate(_ops, _maskA | _maskB) {}
			~CcrBatchUpdate();
			CcrBatchUpdate(const CcrBatchUpdate&) = delete;
			CcrBatchUpdate& operator=(const CcrBatchUpdate&) = delete;
		private:
			JitOps& m_ops;
		};

		// The setcc (0..15) and jcc (16..31) instruction ids of the host conditions
		static const std::array<asmjit::x86::Inst::Id, 32> s_condInstructions;
		void setcc(uint8_t _hostCond, const asmjit::x86::Gp& _dst8);
		void jcc(uint8_t _hostCond, const asmjit::Label& _label);

		// ---- emitters, one per instruction ----
#define DSP_OPCODE(name, ...) void op_##name(TWord _op);
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE

		// ---- family helpers ----
#if __has_include("dsp/jit/jitOpsMembersMove.h")
#include "dsp/jit/jitOpsMembersMove.h"
#endif
#if __has_include("dsp/jit/jitOpsMembersAlu.h")
#include "dsp/jit/jitOpsMembersAlu.h"
#endif
#if __has_include("dsp/jit/jitOpsMembersBranch.h")
#include "dsp/jit/jitOpsMembersBranch.h"
#endif
#if __has_include("dsp/jit/jitOpsMembersControl.h")
#include "dsp/jit/jitOpsMembersControl.h"
#endif

		// Emits the end of a DO loop (the loop state comes back from the system stack); the block
		// emitter calls it when the counter ran out at a loop end
		void do_end(const JitGp& _temp);

		JitBlock& block() const { return m_block; }
		JitBlockRuntimeData& runtimeData() const { return m_blockRuntimeData; }

	protected:
		void emitParallel(Instruction _move, Instruction _alu, TWord _op);
		void setRegUse(Instruction _inst, TWord _op);

	public:
		// The context, public so that the family files' free helpers can reach it
		JitBlock& m_block;
		JitBlockRuntimeData& m_blockRuntimeData;
		const Opcodes& m_opcodes;
		JitRegAccess& m_dspRegs;
		JitEmitter& m_asm;
		uint32_t& m_ccrDirty;

		bool m_ccrClearOnUpdate = true;
		uint32_t m_ccrRead = 0;
		uint32_t m_ccrWritten = 0;

		TWord m_pcCurrentOp = 0;
		TWord m_opWordA = 0;
		TWord m_opWordB = 0;
		uint32_t m_opSize = 0;
		uint32_t m_instruction = InstructionNone;
		uint32_t m_resultFlags = 0;
		int32_t m_repMode = 0;
		std::list<DspValue> m_repMoveValues;
		uint64_t m_regUseWritten = 0;
		uint64_t m_regUseRead = 0;
		uint32_t m_vectorMode = 0;
		bool m_ccrRestoreAfter = false;
	};

	using TJitOpFunc = void (JitOps::*)(TWord);

	// The emitter table: one entry per instruction 0..235
	constexpr size_t JitOpsTableSize = 236;
	extern const std::array<TJitOpFunc, JitOpsTableSize> jitOpsTable;

	// The instructions whose emitter compiles to nothing by design (the reason stands at each
	// emitter); every other emitter emits the instruction. An empty emitter logs once per address.
	const std::vector<Instruction>& jitEmptyEmitters();

	// True for the instructions the emitter table has an entry for
	constexpr bool hasEmitter(const int32_t _inst) { return _inst >= 0 && static_cast<size_t>(_inst) < JitOpsTableSize; }

	// The opposite host condition
	constexpr uint8_t invertCondition(const uint8_t _cond) { return _cond ^ 1; }
}
