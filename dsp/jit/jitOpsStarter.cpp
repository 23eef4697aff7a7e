#include "dsp/jit/jitOps.h"

// The first emitters a program needs (ADD, JMP, Bcc, Tcc, MOVE(M) to P). Like jitOpsPending.cpp,
// whoever lands the full emitter of an instruction deletes its definition here.

namespace dsp56k
{
	void JitOps::op_Add_SD(const TWord _op) { notCompiled("Add_SD", _op); }
	void JitOps::op_Bcc_xxx(const TWord _op) { notCompiled("Bcc_xxx", _op); }
	void JitOps::op_Bcc_xxxx(const TWord _op) { notCompiled("Bcc_xxxx", _op); }
	void JitOps::op_Jmp_xxx(const TWord _op) { notCompiled("Jmp_xxx", _op); }
	void JitOps::op_Tcc_S1D1(const TWord _op) { notCompiled("Tcc_S1D1", _op); }

	void JitOps::do_end(const JitGp& _temp)
	{
		(void)_temp;
	}
}
