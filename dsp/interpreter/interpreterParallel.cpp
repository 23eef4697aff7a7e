// The parallel-move bodies of X:ea, Y:ea, X:aa, Y:aa and X:Y: moves, and the specialised ABS and AND
// handlers. Each variant is the general body with its specialised fields fixed at compile time.

#include <array>
#include <utility>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterAlu.h"
#include "dsp/interpreter/interpreterOps.h"

namespace dsp56k
{
	using namespace interp;

	namespace
	{
		template<Instruction I> uint32_t registerCode(const TWord _op)
		{
			return getFieldValue<I, Field_dd, Field_ddd>(_op);
		}

		// MMM 110 is an absolute address here for every RRR; immediate data is handled by the caller
		inline TWord moveEaAddress(DSP& _d, const uint32_t _mmm, const uint32_t _rrr)
		{
			if (_mmm == 6)
				return fetchExtensionWord(_d);
			return decode_MMMRRR(_d, _mmm, _rrr);
		}

		template<Instruction I, EMemArea A> inline __attribute__((always_inline)) void moveEaBody(DSP& _d, const TWord _op, const uint32_t _W, const uint32_t _mmm)
		{
			const uint32_t reg = registerCode<I>(_op);
			const uint32_t rrr = field<I, Field_RRR>(_op);
			if (!_W)
			{
				const TWord v = decode_ddddd_read(_d, reg);
				const TWord addr = moveEaAddress(_d, _mmm, rrr);
				writeMemOperand(_d, A, addr, v);
				return;
			}
			TWord v;
			if (_mmm == 6 && (rrr & 7) == 4)
			{
				v = fetchExtensionWord(_d);
			}
			else
			{
				const TWord addr = moveEaAddress(_d, _mmm, rrr);
				v = readMemOperand(_d, A, addr, I);
			}
			decode_ddddd_write(_d, reg, v);
		}

		template<Instruction I, EMemArea A> inline __attribute__((always_inline)) void moveAaBody(DSP& _d, const TWord _op, const uint32_t _W)
		{
			const uint32_t reg = registerCode<I>(_op);
			const TWord addr = field<I, Field_aaaaaa>(_op);
			if (_W)
				decode_ddddd_write(_d, reg, readMem(_d, A, addr));
			else
				writeMem(_d, A, addr, decode_ddddd_read(_d, reg));
		}

		inline __attribute__((always_inline)) void movexyBody(DSP& _d, const TWord _op, const uint32_t _W, const uint32_t _w, const uint32_t _ee, const uint32_t _ff)
		{
			const uint32_t rrr = field<Movexy, Field_RRR>(_op);
			const uint32_t rr = field<Movexy, Field_rr>(_op);
			// the Y side uses an address register of the other bank
			const uint32_t yReg = (rrr & 4) ? rr : rr + 4;

			const TWord xAddr = decode_MMRRR(_d, field<Movexy, Field_MM>(_op), rrr);
			const TWord yAddr = decode_MMRRR(_d, field<Movexy, Field_mm>(_op), yReg);

			if (_W && _w)
			{
				decode_ee_write(_d, _ee, readMem(_d, MemArea_X, xAddr));
				decode_ff_write(_d, _ff, readMem(_d, MemArea_Y, yAddr));
			}
			else if (_W)
			{
				writeMem(_d, MemArea_Y, yAddr, decode_ff_read(_d, _ff));
				decode_ee_write(_d, _ee, readMem(_d, MemArea_X, xAddr));
			}
			else if (_w)
			{
				writeMem(_d, MemArea_X, xAddr, decode_ee_read(_d, _ee));
				decode_ff_write(_d, _ff, readMem(_d, MemArea_Y, yAddr));
			}
			else
			{
				const TWord xv = decode_ee_read(_d, _ee);
				const TWord yv = decode_ff_read(_d, _ff);
				writeMem(_d, MemArea_X, xAddr, xv);
				writeMem(_d, MemArea_Y, yAddr, yv);
			}
		}

		// Variant n of a field combination, first field fastest (the order of the jump table)
		template<uint32_t N> void movexyVariant(DSP& _d, const TWord _op) { movexyBody(_d, _op, N & 1, (N >> 1) & 1, (N >> 2) & 3, (N >> 4) & 3); }
		template<uint32_t N> void movexEaVariant(DSP& _d, const TWord _op) { moveEaBody<Movex_ea, MemArea_X>(_d, _op, N & 1, N >> 1); }
		template<uint32_t N> void moveyEaVariant(DSP& _d, const TWord _op) { moveEaBody<Movey_ea, MemArea_Y>(_d, _op, N & 1, N >> 1); }
		template<uint32_t N> void movexAaVariant(DSP& _d, const TWord _op) { moveAaBody<Movex_aa, MemArea_X>(_d, _op, N); }
		template<uint32_t N> void moveyAaVariant(DSP& _d, const TWord _op) { moveAaBody<Movey_aa, MemArea_Y>(_d, _op, N); }

		template<uint32_t D> void absVariant(DSP& _d, TWord) { alu_abs(_d, D); }

		// AND with fixed operands; like the base handler it settles a pending lazy condition-code
		// update first, which would otherwise overwrite its N later
		template<uint32_t N> void andVariant(DSP& _d, TWord)
		{
			constexpr uint32_t d = N & 1;
			constexpr uint32_t jj = N >> 1;
			TWord s;
			if constexpr (jj == 0)
				s = x0(_d);
			else if constexpr (jj == 1)
				s = y0(_d);
			else if constexpr (jj == 2)
				s = x1(_d);
			else
				s = y1(_d);
			alu_and(_d, d, s);
		}

#define VARIANT_TABLE(NAME, FUNC, COUNT) \
		template<size_t... Is> constexpr std::array<TInstructionFunc, sizeof...(Is)> NAME##Make(std::index_sequence<Is...>) { return {&FUNC<Is>...}; } \
		constexpr auto NAME = NAME##Make(std::make_index_sequence<COUNT>());

		VARIANT_TABLE(g_movexy, movexyVariant, 64)
		VARIANT_TABLE(g_movexEa, movexEaVariant, 16)
		VARIANT_TABLE(g_moveyEa, moveyEaVariant, 16)
		VARIANT_TABLE(g_movexAa, movexAaVariant, 2)
		VARIANT_TABLE(g_moveyAa, moveyAaVariant, 2)
		VARIANT_TABLE(g_abs, absVariant, 2)
		VARIANT_TABLE(g_and, andVariant, 8)

#undef VARIANT_TABLE
	}

	namespace interp
	{
		TInstructionFunc getAbsVariant(const uint32_t _d) { return g_abs[_d & 1]; }
		TInstructionFunc getAndVariant(const uint32_t _d, const uint32_t _jj) { return g_and[(_d & 1) + 2 * (_jj & 3)]; }
		TInstructionFunc getMovexyVariant(const uint32_t _W, const uint32_t _w, const uint32_t _ee, const uint32_t _ff)
		{
			return g_movexy[(_W & 1) + 2 * (_w & 1) + 4 * (_ee & 3) + 16 * (_ff & 3)];
		}
		TInstructionFunc getMoveEaVariant(const EMemArea _area, const uint32_t _W, const uint32_t _mmm)
		{
			const uint32_t i = (_W & 1) + 2 * (_mmm & 7);
			return _area == MemArea_Y ? g_moveyEa[i] : g_movexEa[i];
		}
		TInstructionFunc getMoveAaVariant(const EMemArea _area, const uint32_t _W)
		{
			return _area == MemArea_Y ? g_moveyAa[_W & 1] : g_movexAa[_W & 1];
		}
	}

	// The general bodies, decoded at run time; the jump table reaches these forms only through their variants
	void op_Movex_ea(DSP& _d, const TWord _op) { moveEaBody<Movex_ea, MemArea_X>(_d, _op, field<Movex_ea, Field_W>(_op), field<Movex_ea, Field_MMM>(_op)); }
	void op_Movey_ea(DSP& _d, const TWord _op) { moveEaBody<Movey_ea, MemArea_Y>(_d, _op, field<Movey_ea, Field_W>(_op), field<Movey_ea, Field_MMM>(_op)); }
	void op_Movex_aa(DSP& _d, const TWord _op) { moveAaBody<Movex_aa, MemArea_X>(_d, _op, field<Movex_aa, Field_W>(_op)); }
	void op_Movey_aa(DSP& _d, const TWord _op) { moveAaBody<Movey_aa, MemArea_Y>(_d, _op, field<Movey_aa, Field_W>(_op)); }

	// Every X:Y: word is served by one of its 64 variants
	void op_Movexy(DSP&, TWord) {}
}
