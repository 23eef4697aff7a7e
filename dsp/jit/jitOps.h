#pragma once

#include "dsp/core/opcodeFields.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"
#include "dsp/jit/jitBlockRuntimeData.h"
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

	// Address modes of an MMM field that are no post-update (MMM 6 with RRR 4: immediate data)
	constexpr TWord MmmRn = 4;
	constexpr TWord MmmRnPlusNn = 5;
	constexpr TWord MmmAbsolute = 6;
	constexpr TWord MmmPreDecrement = 7;

	// What an effective address computation does with Rn and gives back
	enum class EaAccess : uint8_t
	{
		Operand,		// a memory operand: Rn takes the mode's update, the address is the one before a post-update
		AddressOnly,	// the updated address alone (LUA): Rn keeps its value
		Update,			// Rn takes the mode's update and its new value is given back (MOVEU)
		AfterAccess,	// Rn takes the mode's update after an access through Rn itself: nothing is given back
	};

	// The per-instruction emitter context: appends the host code of one decoded program word's
	// instruction(s) to the block. One op_<Name> member per instruction of opcodeTable.inc.
	//
	// Members are what every family shares (registers, condition codes, memory operands, the system
	// stack). What only one family uses is a free function taking the JitOps, declared in that
	// family's helper header (jitOpsAluHelpers.h, jitOpsCtlHelpers.h, jitOpsMoveHelpers.h).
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

		JitOps(JitBlock& _block, JitBlockRuntimeData& _runtimeData, JitVectorMode _vectorMode = JitVectorMode::Program);
		~JitOps();

		JitOps(const JitOps&) = delete;
		JitOps& operator=(const JitOps&) = delete;

		// ---- per-instruction entry ----
		// Compiles the word as the block analysis decoded it; _next is the decoded word after it
		// (the word a REP repeats), null when the block has none
		void emit(const JitDecodedWord& _word, const JitDecodedWord* _next = nullptr);
		// Decodes the words first (a word outside a block: tests, a REP's word the analysis left out)
		void emit(TWord _pc, TWord _op, TWord _opB);
		// One instruction of the current word (IFcc's ALU half; tests)
		void emit(Instruction _inst, TWord _op);

		// The one decoding of a program word, the block analysis's
		JitDecodedWord decode(TWord _pc, TWord _op, TWord _opB) const;
		// The decoded word being compiled; decodes _op when the current word is another one
		const JitDecodedWord& decodedWord(TWord _op);
		// The decoded word after the current one at _pc, decoded from P when the block has none
		JitDecodedWord decodedWordAt(TWord _pc) const;

		uint32_t getOpSize() const { return m_opSize; }
		uint32_t getCcrRead() const { return m_ccrRead; }
		uint32_t getCcrWritten() const { return m_ccrWritten; }
		uint32_t getResultFlags() const { return m_resultFlags; }
		uint32_t getInstruction() const { return m_instruction; }
		TWord getPC() const { return m_pcCurrentOp; }
		TWord getOpWordA() const { return m_opWordA; }

		// The extension word; the instruction's size is the decoded word count
		TWord getOpWordB() const { return m_opWordB; }
		void getOpWordB(DspValue& _dst);

		// PC = target (register slot 34)
		void jmp(TWord _absAddr);
		void jmp(const DspValue& _absAddr);

		bool isPeripheralAddress(TWord _addr) const;
		TWord getPeripheralBase() const;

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
		void ccrPendingOverflowToL(const JitGp& _value);
		void getSRBit(const JitGp& _dst, uint32_t _bit);

		void ccrDirty(const JitGp& _value, uint32_t _mask);
		void updateDirtyCCR(uint32_t _mask);
		void updateDirtyCCR() { updateDirtyCCR(m_ccrDirty); }
		void computeDirtyCCR(const JitGp& _value, uint32_t _mask);
		void ccrComputeU(const JitGp& _value);
		bool ccrComputeNEUByTable(const JitGp& _value);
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

		// The setcc (0..15), jcc (16..31) and cmovcc (32..47) instruction ids of the host conditions
		static const std::array<asmjit::x86::Inst::Id, 48> s_condInstructions;
		void setcc(uint8_t _hostCond, const asmjit::x86::Gp& _dst8);
		void jcc(uint8_t _hostCond, const asmjit::Label& _label);
		void cmov(uint8_t _hostCond, const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _src);

		// ---- emitters, one per instruction ----
#define DSP_OPCODE(name, ...) void op_##name(TWord _op);
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE

		// ---- host register formats ----
		void signextend24to64(const JitGp& _dst, const JitGp& _src);
		void signextend48to64(const JitGp& _reg);
		void signextend56to64(const JitGp& _dst, const JitGp& _src);
		void signextend24to56(const JitGp& _reg);
		void signextend48to56(const JitGp& _dst, const JitGp& _src);
		void convertWordToAlu(const JitGp& _dst, const JitGp& _src);

		// ---- X and Y, their halves, the accumulator parts ----
		void getXY0(DspValue& _dst, uint32_t _y, bool _signextend);
		void getXY1(DspValue& _dst, uint32_t _y, bool _signextend);
		void getX0(DspValue& _dst, bool _signextend) { getXY0(_dst, 0, _signextend); }
		void getY0(DspValue& _dst, bool _signextend) { getXY0(_dst, 1, _signextend); }
		void getX1(DspValue& _dst, bool _signextend) { getXY1(_dst, 0, _signextend); }
		void getY1(DspValue& _dst, bool _signextend) { getXY1(_dst, 1, _signextend); }
		void setXY0(uint32_t _y, const DspValue& _src);
		void setXY1(uint32_t _y, const DspValue& _src);
		void getXY56(DspValue& _dst, uint32_t _y);
		void getXY0_56(DspValue& _dst, uint32_t _y);
		void getXY1_56(DspValue& _dst, uint32_t _y);

		void getA0B0(DspValue& _dst, uint32_t _ab);
		void getA1B1(DspValue& _dst, uint32_t _ab);
		void getA2B2(DspValue& _dst, uint32_t _ab);
		void setA0B0(uint32_t _ab, const DspValue& _src);
		void setA1B1(uint32_t _ab, const DspValue& _src);
		void setA2B2(uint32_t _ab, const DspValue& _src);
		void readAccuLimited(DspValue& _dst, uint32_t _ab);
		// Mn through setM, also when the value is Mn itself
		void writeM(TWord _n, const DspValue& _src);
		void writeAccu(uint32_t _ab, const DspValue& _src);

		// The data shifter/limiter: _dst = _src (an accumulator) scaled, limited, L updated
		void transferSaturation24(const JitGp& _dst, const JitGp& _src);
		void transferSaturation48(const JitGp& _dst, const JitGp& _src);

		// ---- status and mode registers ----
		void getSR(DspValue& _dst);
		void setSR(const DspValue& _src);
		void getCCR(DspValue& _dst);
		void setCCR(const DspValue& _src);
		void getMR(DspValue& _dst);
		void setMR(const DspValue& _src);
		void getCOM(DspValue& _dst);
		void getEOM(DspValue& _dst);
		void setCOM(const DspValue& _src);
		void setEOM(const DspValue& _src);

		// ---- registers by operand code ----
		void decode_dddddd_read(DspValue& _dst, TWord _code);
		void decode_dddddd_write(TWord _code, DspValue& _src, bool _alignShortImmediate = false);
		bool decode_dddddd_ref(DspValue& _out, TWord _code, JitAccess _access);
		void decode_ggggg_read(DspValue& _dst, TWord _code);
		void decode_ggggg_write(TWord _code, DspValue& _src);
		void decode_ee_read(DspValue& _dst, TWord _ee);
		void decode_ee_write(TWord _ee, const DspValue& _src);
		bool decode_ee_ref(DspValue& _out, TWord _ee, JitAccess _access);
		void decode_ff_read(DspValue& _dst, TWord _ff);
		void decode_ff_write(TWord _ff, const DspValue& _src);
		bool decode_ff_ref(DspValue& _out, TWord _ff, JitAccess _access);
		void decode_EE_read(DspValue& _dst, TWord _ee);
		void decode_EE_write(const DspValue& _src, TWord _ee);
		void decode_JJJ_read(DspValue& _out, TWord _jjj, uint32_t _ab);
		void decode_JJJ_read_56(DspValue& _dst, TWord _jjj, uint32_t _ab);
		void decode_QQQQ_read(DspValue& _s1, bool _signextend1, DspValue& _s2, bool _signextend2, TWord _qqqq);
		// One of the two (_operand 0 is S1, 1 is S2), and the cache slot of its register
		void decode_QQQQ_readOne(DspValue& _dst, bool _signextend, TWord _qqqq, uint32_t _operand);
		static JitDspRegSlot decode_QQQQ_slot(TWord _qqqq, uint32_t _operand);
		void decode_QQ_read(DspValue& _dst, TWord _qq);
		void decode_qq_read(DspValue& _dst, TWord _qq);
		void decode_QQ2_read(DspValue& _dst, TWord _qq);
		void decode_qqq_read(DspValue& _dst, TWord _qqq);
		void decode_sss_read(DspValue& _dst, TWord _sss);
		void decode_LLL_read(TWord _lll, DspValue& _hi, DspValue& _lo);
		void decode_LLL_write(TWord _lll, DspValue& _hi, DspValue& _lo);
		bool decode_LLL_ref(DspValue& _hi, DspValue& _lo, TWord _lll);

		// ---- calls out of compiled code, displaced addresses ----
		void callDspFunction(const void* _function, uint32_t _arg);
		void callDspFunctionValue(const void* _function, DspValue& _value);
		void getRnWithOffset(DspValue& _out, TWord _rrr, int32_t _offset);

		// ---- effective addresses and memory operands ----
		enum EaType : uint32_t
		{
			EaImmediate = 0,
			EaAbsolutePeripheral = 1,
			EaAbsoluteMemory = 2,
			EaRegister = 3,
		};

		DspValue effectiveAddress(TWord _mmm, TWord _rrr, EaAccess _access = EaAccess::Operand);
		DspValue effectiveAddress_mm(TWord _mm, TWord _rrr);
		uint32_t effectiveAddressType(Instruction _inst, TWord _op) const;
		void readMemOrPeriph(DspValue& _dst, EMemArea _area, const DspValue& _address, TWord _instruction);
		void writeMemOrPeriph(EMemArea _area, const DspValue& _address, const DspValue& _value);
		// The access of an (Rn), (Rn)+, (Rn)-, (Rn)+Nn or (Rn)-Nn operand through Rn's register itself,
		// then Rn's update; false where it cannot (Rn may be loaded by then), the operand is to be formed then
		bool accessThroughRn(TWord _mmm, TWord _rrr, const std::function<void(const DspValue&)>& _access);
		void accessThroughRnAtHome(TWord _mmm, TWord _rrr, const std::function<void(const DspValue&)>& _access);
		void postUpdate(DspValue& _r, TWord _mmm, TWord _rrr);

		// ---- address-register updates ----
		void updateAddressRegister(DspValue& _r, DspValue& _n, TWord _rrr, bool _add);
		void stepAddressRegister(DspValue& _r, TWord _rrr, bool _add);
		void updateAddressRegisterForMode(uint32_t _mode, DspValue& _r, DspValue& _n, TWord _rrr, bool _add);
		void stepAddressRegisterForMode(uint32_t _mode, DspValue& _r, TWord _rrr, bool _add);
		bool moduloStepFromHome(TWord _rrr) const;

		// ---- system stack, subroutine calls, returns ----
		void incSP();
		void decSP();
		void setSSH(DspValue& _value);
		void setSSL(DspValue& _value);
		void setSSHSSL(DspValue& _ssh, DspValue& _ssl);
		void makeSSEntry(const JitGp& _entry, DspValue& _ssh, DspValue& _ssl);
		void pushSSEntries(const JitGp& _first, const JitGp& _second);
		void getSSH(DspValue& _out);
		void getSSL(DspValue& _out);
		void pushPCSR();
		void popPCSR();
		void jsr(DspValue& _target);
		void jsr(TWord _target);
		void setDspProcessingState(uint32_t _state);

		// ---- data moves ----
		using MoveProducer = std::function<void(DspValue&)>;
		// _alwaysWrites: the producer writes its value on every path (a peripheral read)
		void writeDDDDDDFromFunc(TWord _code, const MoveProducer& _producer, bool _loadOld, bool _alwaysWrites = false);
		bool moveLoadsOld(Instruction _inst, TWord _code, TWord _op) const;
		// The source of a store of the register _code (dddddd): a data half, Rn or Nn bound where the
		// cache holds it (true); else _value is left for decode_dddddd_read, an accumulator's
		// limited word going to a pooled temporary with _poolForLimiter (the store takes at most
		// two temporaries more)
		bool refStoreSource(DspValue& _value, TWord _code, bool _poolForLimiter);

		template<Instruction I> void move_ddddd_MMMRRR(TWord _op, EMemArea _area);
		template<Instruction I> void move_ddddd_absAddr(TWord _op, EMemArea _area);
		template<Instruction I> void move_Rnxxxx(TWord _op, EMemArea _area);
		template<Instruction I> void move_Rnxxx(TWord _op, EMemArea _area);
		template<Instruction I> void movep_qqea(TWord _op, EMemArea _area);
		template<Instruction I> void movep_sqq(TWord _op, EMemArea _area);
		void writePMem(Instruction _inst, TWord _op, DspValue& _value);
		void writePMemAt(DspValue& _address, DspValue& _value);

		// A value of the kinds 0 to 2 of effectiveAddressType at the absolute or immediate operand
		void readAbsoluteOperand(DspValue& _dst, uint32_t _eaType, EMemArea _area, TWord _instruction);
		void writeAbsoluteOperand(uint32_t _eaType, EMemArea _area, const DspValue& _value);

	private:
		// The register that receives a write of A or B in this instruction: the accumulator itself,
		// or the handle that picks the parallel-move copy
		class AccuWrite;

		void updateAddressRegisterRuntime(DspValue& _r, DspValue* _n, TWord _rrr, bool _add);
		void maskAddressResult(DspValue& _r);
		void transferSaturation(const JitGp& _dst, const JitGp& _src, bool _wide);
		uint32_t limiterScalingMode() const;
		void emitPeripheralTrap(DspValue& _address);
		JitEmitContext& emitContext() const;
		asmjit::x86::Builder& builder() const;

	public:

		// Emits the end of a DO loop (the loop state comes back from the system stack); the block
		// emitter calls it when the counter ran out at a loop end
		void do_end(const JitGp& _temp);

		JitBlock& block() const { return m_block; }
		JitBlockRuntimeData& runtimeData() const { return m_blockRuntimeData; }

	protected:
		void emitParallel(Instruction _move, Instruction _alu, TWord _op);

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
		JitDecodedWord m_word;
		const JitDecodedWord* m_next = nullptr;
		JitVectorMode m_vectorMode = JitVectorMode::Program;
		bool m_ccrRestoreAfter = false;
		// The address register being stepped holds no more than 24 bits (JitDspRegCache::isClean24)
		bool m_steppingClean24 = false;
	};

	using TJitOpFunc = void (JitOps::*)(TWord);

	// The emitter table: one entry per instruction a program word can decode to
	constexpr size_t JitOpsTableSize = ProgramInstructionCount;
	extern const std::array<TJitOpFunc, JitOpsTableSize> jitOpsTable;

	// The instructions whose emitter compiles to nothing by design (the reason stands at each
	// emitter); every other emitter emits the instruction. An empty emitter logs once per address.
	const std::vector<Instruction>& jitEmptyEmitters();

	// True for the instructions the emitter table has an entry for
	constexpr bool hasEmitter(const int32_t _inst) { return _inst >= 0 && static_cast<size_t>(_inst) < JitOpsTableSize; }

	// The opposite host condition
	constexpr uint8_t invertCondition(const uint8_t _cond) { return _cond ^ 1; }
}
