#include "dsp/jit/jitOps.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockDecoder.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitInstructionTiming.h"

#include <algorithm>

namespace dsp56k
{
	JitOps::JitOps(JitBlock& _block, JitBlockRuntimeData& _runtimeData, const JitVectorMode _vectorMode)
		: m_block(_block)
		, m_blockRuntimeData(_runtimeData)
		, m_opcodes(_block.opcodes())
		, m_dspRegs(_block.regAccess())
		, m_asm(_block.asm_())
		, m_ccrDirty(_block.regAccess().ccrDirty())
		, m_vectorMode(_vectorMode)
	{
	}

	JitOps::~JitOps()
	{
		m_repMoveValues.clear();
	}

	JitDecodedWord JitOps::decode(const TWord _pc, const TWord _op, const TWord _opB) const
	{
		return JitCoreWordDecoder(m_opcodes).decode(_op, _opB, _pc);
	}

	const JitDecodedWord& JitOps::decodedWord(const TWord _op)
	{
		if (m_word.word != _op || m_word.pc != m_pcCurrentOp)
			m_word = decode(m_pcCurrentOp, _op, m_opWordB);
		return m_word;
	}

	JitDecodedWord JitOps::decodedWordAt(const TWord _pc) const
	{
		if (m_next && m_next->pc == _pc)
			return *m_next;
		const auto [op, opB] = m_block.dsp().memory().getOpcode(_pc);
		return decode(_pc, op, opB);
	}

	void JitOps::emit(const TWord _pc, const TWord _op, const TWord _opB)
	{
		emit(decode(_pc, _op, _opB));
	}

	void JitOps::emit(const JitDecodedWord& _word, const JitDecodedWord* _next)
	{
		m_word = _word;
		m_next = _next;
		m_pcCurrentOp = _word.pc;
		m_opWordA = _word.word;
		m_opWordB = _word.extWord;
		m_opSize = _word.wordCount ? _word.wordCount : 1;

		if (!_word.word)
		{
			m_instruction = Nop;
			m_block.regs().setParallelMove(false);
			return;
		}

		if (!_word.valid())
		{
			m_block.jit().reportUndecodableWord(_word.pc, _word.word);
			return;
		}

		const auto first = static_cast<Instruction>(_word.i1);
		if (_word.i2 == JitDecodedWord::None)
		{
			// a parallel word of an empty move or IFcc without an ALU half has nothing to compile
			if (first != Ifcc && first != Ifcc_U && first != Move_Nop)
				emit(first, _word.word);
			return;
		}

		// two halves: i1 the ALU, i2 the move; IFcc compiles its ALU half itself
		switch (const auto move = static_cast<Instruction>(_word.i2))
		{
		case Ifcc:
		case Ifcc_U:
			emit(move, _word.word);
			return;
		case Move_Nop:
			emit(first, _word.word);
			return;
		default:
			emitParallel(move, first, _word.word);
		}
	}

	void JitOps::emit(const Instruction _inst, const TWord _op)
	{
		m_instruction = _inst;
		m_block.regs().setParallelMove(false);

		if (!hasEmitter(_inst))
			return;

		(this->*jitOpsTable[_inst])(_op);
	}

	void JitOps::emitParallel(const Instruction _move, const Instruction _alu, const TWord _op)
	{
		// Both halves index the emitter table: a row outside it compiles to nothing
		if (!hasEmitter(_move) || !hasEmitter(_alu))
		{
			m_block.jit().reportUndecodableWord(m_pcCurrentOp, _op);
			return;
		}

		m_instruction = Parallel;

		auto& regs = m_block.regs();
		regs.setParallelMove(true);

		(this->*jitOpsTable[_alu])(_op);

		m_asm.nop();

		(this->*jitOpsTable[_move])(_op);

		regs.commitParallelCopies();
		regs.setParallelMove(false);
	}

	void JitOps::getOpWordB(DspValue& _dst)
	{
		_dst.setImmediate(getOpWordB(), DspValue::Immediate24);
	}

	void JitOps::jmp(const TWord _absAddr)
	{
		m_dspRegs.setPC(DspValue(m_block, static_cast<int32_t>(_absAddr), DspValue::Immediate24));
	}

	void JitOps::jmp(const DspValue& _absAddr)
	{
		m_dspRegs.setPC(_absAddr);
	}

	TWord JitOps::getPeripheralBase() const
	{
		TWord key = 0;
		if (m_block.getModeKey(key) && JitDspMode(key).testSR(13))
			return 0xff80;
		return 0xffff80;
	}

	bool JitOps::isPeripheralAddress(const TWord _addr) const
	{
		return _addr >= getPeripheralBase();
	}

	void JitOps::emitNothing(const TWord _op)
	{
		// a firmware that relies on one of these shows in the log, once per address
		const auto* oi = getOpcodeInfo(m_instruction);
		notCompiled(oi ? oi->m_syntax : "?", _op);
	}

	void JitOps::notCompiled(const char* _name, const TWord _op)
	{
		(void)_op;
		m_block.jit().reportUncompiledInstruction(m_pcCurrentOp, _name);
	}

	// Instructions that compile to nothing by design; jitEmptyEmitters lists them
	void JitOps::op_Nop(const TWord _op) { emitNothing(_op); }				// nothing to do; emit() never gets here for the word 0
	void JitOps::op_Move_Nop(const TWord _op) { emitNothing(_op); }			// the empty move: emit() compiles only the ALU half
	void JitOps::op_Pflush(const TWord _op) { emitNothing(_op); }			// the cache model holds no contents to flush
	void JitOps::op_Plockr(const TWord _op) { emitNothing(_op); }			// nothing consults the lock flags: PLOCK and PFREE alone keep them
	void JitOps::op_Punlock(const TWord _op) { emitNothing(_op); }			// nothing consults the lock flags: PLOCK and PFREE alone keep them
	void JitOps::op_Punlockr(const TWord _op) { emitNothing(_op); }		// as PUNLOCK

	const std::vector<Instruction>& jitEmptyEmitters()
	{
		static const std::vector<Instruction> s_list = {Nop, Move_Nop, Pflush, Plockr, Punlock, Punlockr, Stop};
		return s_list;
	}

	// Never in the table: no program word decodes to them
	void JitOps::op_ResolveCache(const TWord) {}
	void JitOps::op_Parallel(const TWord) {}

	namespace
	{
		// Every row of the opcode table, in Instruction order; the emitter table is its first JitOpsTableSize
		const std::array<TJitOpFunc, InstructionCount> g_allRows =
		{
#define DSP_OPCODE(name, ...) &JitOps::op_##name,
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE
		};

		std::array<TJitOpFunc, JitOpsTableSize> makeJitOpsTable()
		{
			std::array<TJitOpFunc, JitOpsTableSize> table{};
			std::copy_n(g_allRows.begin(), JitOpsTableSize, table.begin());
			return table;
		}
	}

	const std::array<TJitOpFunc, JitOpsTableSize> jitOpsTable = makeJitOpsTable();
}
