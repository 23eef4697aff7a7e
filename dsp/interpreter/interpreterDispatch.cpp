// Dispatch through the per-address handler cache: a program word is decoded once into its handlers,
// which the cache keeps until the word or the addressing mode changes.

#include <iomanip>

#include "base/logging.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterDispatch.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/jumptable.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		struct Hex
		{
			TWord value;
		};
		std::ostream& operator<<(std::ostream& _s, const Hex& _h)
		{
			const auto flags = _s.flags();
			_s << std::hex << std::setw(6) << std::setfill('0') << (_h.value & 0xffffff);
			_s.flags(flags);
			return _s;
		}

		// The cache entry of the current address; addresses without a slot resolve into a scratch entry
		InterpreterCacheEntry& currentEntry(DSP& _d, InterpreterCacheEntry& _scratch)
		{
			auto& cache = handlerCache(_d);
			const TWord pc = currentAddress(_d);
			return pc < cache.size() ? cache[pc] : _scratch;
		}

		void logUnknownWord(DSP& _d, const TWord _op, const char* _what)
		{
			// logged when the address is resolved; the entry then holds op_Nop until the word changes
			LOG("Unknown " << _what << " " << Hex{_op} << " at P:" << Hex{currentAddress(_d)} << ", executed as NOP");
		}

		void resolveParallel(DSP& _d, const TWord _op, InterpreterCacheEntry& _e)
		{
			const Opcodes& opcodes = _d.getOpcodes();
			const OpcodeInfo* move = opcodes.findParallelMoveOpcodeInfo(_op);
			const OpcodeInfo* alu = (_op & 0xff) ? opcodes.findParallelAluOpcodeInfo(_op) : nullptr;

			if ((_op & 0xff) && !alu)
				logUnknownWord(_d, _op, "ALU operation in parallel word");

			const TInstructionFunc aluHandler = alu ? resolveHandler(alu->m_instruction, _op) : nullptr;

			if (!move)
			{
				logUnknownWord(_d, _op, "parallel move in word");
				if (aluHandler)
				{
					_e.handler = aluHandler;
					aluHandler(_d, _op);
				}
				return;
			}

			const Instruction moveInst = move->m_instruction;
			if (moveInst == Ifcc || moveInst == Ifcc_U)
			{
				if (!aluHandler)
					return;
				_e.handler = resolveHandler(moveInst, _op);
				_e.aluHandler = aluHandler;
				if (_e.handler != &op_Nop)
					_e.handler(_d, _op);
				return;
			}

			if (moveInst == Move_Nop)
			{
				if (!aluHandler)
					return;
				_e.handler = aluHandler;
				aluHandler(_d, _op);
				return;
			}

			const TInstructionFunc moveHandler = resolveHandler(moveInst, _op);
			if (aluHandler)
			{
				_e.handler = &op_Parallel;
				_e.moveHandler = moveHandler;
				_e.aluHandler = aluHandler;
				interp::runParallel(_d, moveHandler, aluHandler, _op);
				return;
			}

			_e.handler = moveHandler;
			if (moveHandler != &op_Nop)
				moveHandler(_d, _op);
		}
	}

	namespace interp
	{
		void runParallel(DSP& _d, const TInstructionFunc _move, const TInstructionFunc _alu, const TWord _op)
		{
			const uint64_t a = regA(_d);
			const uint64_t b = regB(_d);

			_alu(_d, _op);

			const uint64_t aluA = regA(_d);
			const uint64_t aluB = regB(_d);

			// the move sees the accumulators as they were before the ALU operation
			regA(_d) = a;
			regB(_d) = b;

			_move(_d, _op);

			// and the ALU's result wins over a move into the same accumulator
			if (aluA != a)
				regA(_d) = aluA;
			if (aluB != b)
				regB(_d) = aluB;
		}
	}

	void op_ResolveCache(DSP& _d, const TWord _op)
	{
		InterpreterCacheEntry scratch;
		InterpreterCacheEntry& e = currentEntry(_d, scratch);

		e.handler = &op_Nop;
		e.moveHandler = &op_Nop;
		e.aluHandler = &op_Nop;

		if (_op == 0)
			return;

		if (isParallelWord(_op))
		{
			resolveParallel(_d, _op, e);
			return;
		}

		const OpcodeInfo* oi = _d.getOpcodes().findNonParallelOpcodeInfo(_op);
		if (!oi)
		{
			logUnknownWord(_d, _op, "instruction word");
			return;
		}

		e.handler = resolveHandler(oi->m_instruction, _op);
		if (e.handler != &op_Nop)
			e.handler(_d, _op);
	}

	void op_Parallel(DSP& _d, const TWord _op)
	{
		auto& cache = handlerCache(_d);
		const TWord pc = currentAddress(_d);
		if (pc >= cache.size())
			return;
		const InterpreterCacheEntry e = cache[pc];
		if (e.moveHandler && e.aluHandler)
			runParallel(_d, e.moveHandler, e.aluHandler, _op);
	}
}
