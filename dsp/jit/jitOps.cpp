#include "dsp/jit/jitOps.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodes.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitInstructionTiming.h"

#include <algorithm>

namespace dsp56k
{
	JitOps::JitOps(JitBlock& _block, JitBlockRuntimeData& _runtimeData, const uint32_t _vectorMode)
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

	void JitOps::emit(const TWord _pc)
	{
		const auto [op, opB] = m_block.dsp().memory().getOpcode(_pc);
		emit(_pc, op, opB);
	}

	void JitOps::setRegUse(const Instruction _inst, const TWord _op)
	{
		m_regUseWritten = 0;
		m_regUseRead = 0;
		if (_inst != Nop && isValidInstruction(_inst))
			getRegisters(m_regUseWritten, m_regUseRead, _inst, _op);
	}

	void JitOps::emit(const TWord _pc, const TWord _op, const TWord _opB)
	{
		m_pcCurrentOp = _pc;
		m_opWordA = _op;
		m_opWordB = _opB;
		m_opSize = 1;

		if (!_op)
		{
			m_instruction = Nop;
			m_regUseWritten = m_regUseRead = 0;
			m_block.regs().setParallelMove(false);
			return;
		}

		if (!isParallelWord(_op))
		{
			const auto* oi = m_opcodes.findNonParallelOpcodeInfo(_op);
			if (!oi)
			{
				m_block.jit().reportUndecodableWord(_pc, _op);
				return;
			}
			emit(oi->m_instruction, _op);
			return;
		}

		const auto* move = m_opcodes.findParallelMoveOpcodeInfo(_op);
		const auto* alu = (_op & 0xff) ? m_opcodes.findParallelAluOpcodeInfo(_op) : nullptr;

		if (!move)
		{
			m_block.jit().reportUndecodableWord(_pc, _op);
			return;
		}

		switch (move->m_instruction)
		{
		case Ifcc:
		case Ifcc_U:
			if (alu)
				emit(move->m_instruction, _op);
			return;
		case Move_Nop:
			if (alu)
				emit(alu->m_instruction, _op);
			return;
		default:
			if (alu)
				emitParallel(move->m_instruction, alu->m_instruction, _op);
			else
				emit(move->m_instruction, _op);
		}
	}

	void JitOps::emit(const Instruction _inst, const TWord _op)
	{
		m_instruction = _inst;
		setRegUse(_inst, _op);
		m_block.regs().setParallelMove(false);

		if (_inst < 0 || static_cast<size_t>(_inst) >= JitOpsTableSize)
			return;

		(this->*jitOpsTable[_inst])(_op);
	}

	void JitOps::emitParallel(const Instruction _move, const Instruction _alu, const TWord _op)
	{
		m_instruction = Parallel;

		uint64_t w = 0, r = 0;
		getRegisters(w, r, _move, _op);
		m_regUseWritten = w;
		m_regUseRead = r;
		w = r = 0;
		getRegisters(w, r, _alu, _op);
		m_regUseWritten |= w;
		m_regUseRead |= r;

		auto& regs = m_block.regs();
		regs.setParallelMove(true);

		(this->*jitOpsTable[_alu])(_op);

		m_asm.nop();

		(this->*jitOpsTable[_move])(_op);

		regs.commitParallelCopies();
		regs.setParallelMove(false);
	}

	TWord JitOps::getOpWordB()
	{
		++m_opSize;
		return m_opWordB;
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

	uint32_t JitOps::getInstructionCycles(const TWord _pc) const
	{
		const auto [op, opB] = m_block.dsp().memory().getOpcode(_pc);
		(void)opB;
		Instruction first = InvalidInstruction;
		Instruction second = InvalidInstruction;
		m_opcodes.getInstructionTypes(op, first, second);
		return dsp56k::getInstructionCycles(second, first, op);
	}

	void JitOps::emitNothing(const TWord _op)
	{
		m_opSize = std::max(m_opSize, getOpWordCount(m_opcodes, _op));
	}

	void JitOps::notCompiled(const char* _name, const TWord _op)
	{
		emitNothing(_op);
		m_block.jit().reportUncompiledInstruction(m_pcCurrentOp, _name);
	}

	// Instructions that compile to nothing by design
	void JitOps::op_Adc(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Brkcc(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Cmpu_S1S2(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Do_forever(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Dor_aa(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Dor_forever(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Eor_xx(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Eor_xxxx(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Extract_S1S2(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Extract_CO(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Illegal(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Lra_Rn(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Maci_xxxx(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Macri_xxxx(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Merge(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Move_Nop(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Movem_aa(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Movep_Pqq(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Mpyri(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Nop(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Norm(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Pflush(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Plockr(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Punlock(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Punlockr(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Rep_ea(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Rep_aa(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Ror(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Sbc(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Subr(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Trap(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Trapcc(const TWord _op) { emitNothing(_op); }
	void JitOps::op_Vsl(const TWord _op) { emitNothing(_op); }

	// Never in the table: no program word decodes to them
	void JitOps::op_ResolveCache(const TWord) {}
	void JitOps::op_Parallel(const TWord) {}

	const std::array<TJitOpFunc, JitOpsTableSize> jitOpsTable =
	{
		&JitOps::op_Abs,
		&JitOps::op_Adc,
		&JitOps::op_Add_SD,
		&JitOps::op_Add_xx,
		&JitOps::op_Add_xxxx,
		&JitOps::op_Addl,
		&JitOps::op_Addr,
		&JitOps::op_And_SD,
		&JitOps::op_And_xx,
		&JitOps::op_And_xxxx,
		&JitOps::op_Andi,
		&JitOps::op_Asl_D,
		&JitOps::op_Asl_ii,
		&JitOps::op_Asl_S1S2D,
		&JitOps::op_Asr_D,
		&JitOps::op_Asr_ii,
		&JitOps::op_Asr_S1S2D,
		&JitOps::op_Bcc_xxxx,
		&JitOps::op_Bcc_xxx,
		&JitOps::op_Bcc_Rn,
		&JitOps::op_Bchg_ea,
		&JitOps::op_Bchg_aa,
		&JitOps::op_Bchg_pp,
		&JitOps::op_Bchg_qq,
		&JitOps::op_Bchg_D,
		&JitOps::op_Bclr_ea,
		&JitOps::op_Bclr_aa,
		&JitOps::op_Bclr_pp,
		&JitOps::op_Bclr_qq,
		&JitOps::op_Bclr_D,
		&JitOps::op_Bra_xxxx,
		&JitOps::op_Bra_xxx,
		&JitOps::op_Bra_Rn,
		&JitOps::op_Brclr_ea,
		&JitOps::op_Brclr_aa,
		&JitOps::op_Brclr_pp,
		&JitOps::op_Brclr_qq,
		&JitOps::op_Brclr_S,
		&JitOps::op_Brkcc,
		&JitOps::op_Brset_ea,
		&JitOps::op_Brset_aa,
		&JitOps::op_Brset_pp,
		&JitOps::op_Brset_qq,
		&JitOps::op_Brset_S,
		&JitOps::op_Bscc_xxxx,
		&JitOps::op_Bscc_xxx,
		&JitOps::op_Bscc_Rn,
		&JitOps::op_Bsclr_ea,
		&JitOps::op_Bsclr_aa,
		&JitOps::op_Bsclr_pp,
		&JitOps::op_Bsclr_qq,
		&JitOps::op_Bsclr_S,
		&JitOps::op_Bset_ea,
		&JitOps::op_Bset_aa,
		&JitOps::op_Bset_pp,
		&JitOps::op_Bset_qq,
		&JitOps::op_Bset_D,
		&JitOps::op_Bsr_xxxx,
		&JitOps::op_Bsr_xxx,
		&JitOps::op_Bsr_Rn,
		&JitOps::op_Bsset_ea,
		&JitOps::op_Bsset_aa,
		&JitOps::op_Bsset_pp,
		&JitOps::op_Bsset_qq,
		&JitOps::op_Bsset_S,
		&JitOps::op_Btst_ea,
		&JitOps::op_Btst_aa,
		&JitOps::op_Btst_pp,
		&JitOps::op_Btst_qq,
		&JitOps::op_Btst_D,
		&JitOps::op_Clb,
		&JitOps::op_Clr,
		&JitOps::op_Cmp_S1S2,
		&JitOps::op_Cmp_xxS2,
		&JitOps::op_Cmp_xxxxS2,
		&JitOps::op_Cmpm_S1S2,
		&JitOps::op_Cmpu_S1S2,
		&JitOps::op_Debug,
		&JitOps::op_Debugcc,
		&JitOps::op_Dec,
		&JitOps::op_Div,
		&JitOps::op_Dmac,
		&JitOps::op_Do_ea,
		&JitOps::op_Do_aa,
		&JitOps::op_Do_xxx,
		&JitOps::op_Do_S,
		&JitOps::op_Do_forever,
		&JitOps::op_Dor_ea,
		&JitOps::op_Dor_aa,
		&JitOps::op_Dor_xxx,
		&JitOps::op_Dor_S,
		&JitOps::op_Dor_forever,
		&JitOps::op_Enddo,
		&JitOps::op_Eor_SD,
		&JitOps::op_Eor_xx,
		&JitOps::op_Eor_xxxx,
		&JitOps::op_Extract_S1S2,
		&JitOps::op_Extract_CO,
		&JitOps::op_Extractu_S1S2,
		&JitOps::op_Extractu_CO,
		&JitOps::op_Ifcc,
		&JitOps::op_Ifcc_U,
		&JitOps::op_Illegal,
		&JitOps::op_Inc,
		&JitOps::op_Insert_S1S2,
		&JitOps::op_Insert_CO,
		&JitOps::op_Jcc_xxx,
		&JitOps::op_Jcc_ea,
		&JitOps::op_Jclr_ea,
		&JitOps::op_Jclr_aa,
		&JitOps::op_Jclr_pp,
		&JitOps::op_Jclr_qq,
		&JitOps::op_Jclr_S,
		&JitOps::op_Jmp_ea,
		&JitOps::op_Jmp_xxx,
		&JitOps::op_Jscc_xxx,
		&JitOps::op_Jscc_ea,
		&JitOps::op_Jsclr_ea,
		&JitOps::op_Jsclr_aa,
		&JitOps::op_Jsclr_pp,
		&JitOps::op_Jsclr_qq,
		&JitOps::op_Jsclr_S,
		&JitOps::op_Jset_ea,
		&JitOps::op_Jset_aa,
		&JitOps::op_Jset_pp,
		&JitOps::op_Jset_qq,
		&JitOps::op_Jset_S,
		&JitOps::op_Jsr_ea,
		&JitOps::op_Jsr_xxx,
		&JitOps::op_Jsset_ea,
		&JitOps::op_Jsset_aa,
		&JitOps::op_Jsset_pp,
		&JitOps::op_Jsset_qq,
		&JitOps::op_Jsset_S,
		&JitOps::op_Lra_Rn,
		&JitOps::op_Lra_xxxx,
		&JitOps::op_Lsl_D,
		&JitOps::op_Lsl_ii,
		&JitOps::op_Lsl_SD,
		&JitOps::op_Lsr_D,
		&JitOps::op_Lsr_ii,
		&JitOps::op_Lsr_SD,
		&JitOps::op_Lua_ea,
		&JitOps::op_Lua_Rn,
		&JitOps::op_Mac_S1S2,
		&JitOps::op_Mac_Sn,
		&JitOps::op_Maci_xxxx,
		&JitOps::op_Macsu,
		&JitOps::op_Macr_S1S2,
		&JitOps::op_Macr_Sn,
		&JitOps::op_Macri_xxxx,
		&JitOps::op_Max,
		&JitOps::op_Maxm,
		&JitOps::op_Merge,
		&JitOps::op_Move_Nop,
		&JitOps::op_Movei,
		&JitOps::op_Mover,
		&JitOps::op_Moveu,
		&JitOps::op_Movex_ea,
		&JitOps::op_Movex_aa,
		&JitOps::op_Movex_Rnxxxx,
		&JitOps::op_Movex_Rnxxx,
		&JitOps::op_Movexr_ea,
		&JitOps::op_Movexr_A,
		&JitOps::op_Movey_ea,
		&JitOps::op_Movey_aa,
		&JitOps::op_Movey_Rnxxxx,
		&JitOps::op_Movey_Rnxxx,
		&JitOps::op_Moveyr_ea,
		&JitOps::op_Moveyr_A,
		&JitOps::op_Movel_ea,
		&JitOps::op_Movel_aa,
		&JitOps::op_Movexy,
		&JitOps::op_Movec_ea,
		&JitOps::op_Movec_aa,
		&JitOps::op_Movec_S1D2,
		&JitOps::op_Movec_xx,
		&JitOps::op_Movem_ea,
		&JitOps::op_Movem_aa,
		&JitOps::op_Movep_ppea,
		&JitOps::op_Movep_Xqqea,
		&JitOps::op_Movep_Yqqea,
		&JitOps::op_Movep_Ppp,
		&JitOps::op_Movep_Pqq,
		&JitOps::op_Movep_Spp,
		&JitOps::op_Movep_SXqq,
		&JitOps::op_Movep_SYqq,
		&JitOps::op_Mpy_S1S2,
		&JitOps::op_Mpy_Sn,
		&JitOps::op_Mpysu,
		&JitOps::op_Mpyi,
		&JitOps::op_Mpyr_S1S2,
		&JitOps::op_Mpyr_Sn,
		&JitOps::op_Mpyri,
		&JitOps::op_Neg,
		&JitOps::op_Nop,
		&JitOps::op_Norm,
		&JitOps::op_Normf,
		&JitOps::op_Not,
		&JitOps::op_Or_SD,
		&JitOps::op_Or_xx,
		&JitOps::op_Or_xxxx,
		&JitOps::op_Ori,
		&JitOps::op_Pflush,
		&JitOps::op_Pflushun,
		&JitOps::op_Pfree,
		&JitOps::op_Plock,
		&JitOps::op_Plockr,
		&JitOps::op_Punlock,
		&JitOps::op_Punlockr,
		&JitOps::op_Rep_ea,
		&JitOps::op_Rep_aa,
		&JitOps::op_Rep_xxx,
		&JitOps::op_Rep_S,
		&JitOps::op_Reset,
		&JitOps::op_Rnd,
		&JitOps::op_Rol,
		&JitOps::op_Ror,
		&JitOps::op_Rti,
		&JitOps::op_Rts,
		&JitOps::op_Sbc,
		&JitOps::op_Stop,
		&JitOps::op_Sub_SD,
		&JitOps::op_Sub_xx,
		&JitOps::op_Sub_xxxx,
		&JitOps::op_Subl,
		&JitOps::op_Subr,
		&JitOps::op_Tcc_S1D1,
		&JitOps::op_Tcc_S1D1S2D2,
		&JitOps::op_Tcc_S2D2,
		&JitOps::op_Tfr,
		&JitOps::op_Trap,
		&JitOps::op_Trapcc,
		&JitOps::op_Tst,
		&JitOps::op_Vsl,
		&JitOps::op_Wait
	};
}
