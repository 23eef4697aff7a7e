#include "dsp/jit/jitOpsMoveHelpers.h"

namespace dsp56k::agu
{
	using namespace asmjit;

	namespace
	{

		void swapBits(Builder& _a, const Gp& _reg, const uint32_t _maskHigh, const uint32_t _shift)
		{
			const auto t = x86::eax;
			_a.mov(t, _reg);
			_a.and_(t, Imm(static_cast<int32_t>(_maskHigh)));
			_a.and_(_reg, Imm(static_cast<int32_t>(~_maskHigh)));
			_a.shr(t, Imm(_shift));
			_a.shl(_reg, Imm(_shift));
			_a.or_(_reg, t);
		}
	}

	void bitreverse24(Builder& _a, const Gp& _reg)
	{
		const auto r = _reg.r32();
		swapBits(_a, r, 0xaaaaaaaa, 1);
		swapBits(_a, r, 0xcccccccc, 2);
		swapBits(_a, r, 0xf0f0f0f0, 4);
		_a.bswap(r);
		_a.shr(r, Imm(8));
	}

	void linear(Builder& _a, const Gp& _r, const Gp& _n, const bool _add)
	{
		if(_add)
			_a.add(_r.r32(), _n.r32());
		else
			_a.sub(_r.r32(), _n.r32());
	}

	void linearStep(Builder& _a, const Gp& _r, const bool _add)
	{
		if(_add)
			_a.inc(_r.r32());
		else
			_a.dec(_r.r32());
	}

	void modulo(Builder& _a, const Gp& _r, const Gp& _n, const Gp& _m, const Gp& _mask, const bool _add, const bool _bmi1)
	{
		const auto r = _r.r32();
		const auto n = _n.r32();
		const auto m = _m.r32();
		const auto mask = _mask.r32();
		const auto base = x86::ecx;
		const auto len = x86::eax;

		// Nn as a signed 24-bit offset
		_a.shl(n, Imm(8));
		_a.sar(n, Imm(8));

		// lowest address of the buffer
		if(_bmi1)
		{
			_a.andn(base, mask, r);
		}
		else
		{
			_a.mov(base, mask);
			_a.not_(base);
			_a.and_(base, r);
		}

		linear(_a, r, n, _add);

		// an offset that is a multiple of the power-of-two block moves Rn linearly: no correction
		_a.lea(len, x86::ptr(m.r64(), 1));
		_a.and_(n, mask);
		_a.cmovz(len, n);

		// below the base: wrap up by the buffer length
		_a.lea(n, x86::ptr(r.r64(), len.r64()));
		_a.cmp(r, base);
		_a.cmovl(r, n);

		// past the last address: wrap down
		_a.add(base, m);
		_a.mov(n, r);
		_a.sub(n, len);
		_a.cmp(r, base);
		_a.cmovg(r, n);
	}

	void moduloStep(Builder& _a, const Gp& _r, const Gp& _m, const Gp& _mask, const bool _add)
	{
		const auto m = _m.r32();
		const auto mask = _mask.r32();

		if(_add)
			moduloIncrement(_a, _r, m, mask);
		else
			moduloDecrement(_a, _r, m, mask);
	}

	namespace
	{
		void moduloIncrementTo(Builder& _a, const Gp& _r, const Operand& _m, const Operand& _mask, const bool _reduceTo24)
		{
			const auto r = _r.r32();
			const auto t = x86::eax;

			// Rn - M is the base exactly when Rn was the last address of the buffer
			_a.mov(t, r);
			_a.emit(x86::Inst::kIdSub, t, _m);
			_a.inc(r);
			if(_reduceTo24)
				_a.and_(r, Imm(0xffffff));
			if(_mask.isMem())
				_a.emit(x86::Inst::kIdTest, _mask, t);
			else
				_a.emit(x86::Inst::kIdTest, t, _mask);
			_a.cmovz(r, t);
		}
	}

	void moduloIncrement(Builder& _a, const Gp& _r, const Operand& _m, const Operand& _mask)
	{
		moduloIncrementTo(_a, _r, _m, _mask, false);
	}

	void moduloIncrement24(Builder& _a, const Gp& _r, const Operand& _m, const Operand& _mask)
	{
		moduloIncrementTo(_a, _r, _m, _mask, true);
	}

	void moduloDecrement(Builder& _a, const Gp& _r, const Operand& _m, const Operand& _mask)
	{
		const auto r = _r.r32();
		const auto t = x86::eax;

		// Rn at the base of the buffer (no bit of the mask set) wraps up to base + M
		_a.mov(t, r);
		_a.emit(x86::Inst::kIdAdd, r, _m);
		if(_mask.isMem())
			_a.emit(x86::Inst::kIdTest, _mask, t);
		else
			_a.emit(x86::Inst::kIdTest, t, _mask);
		_a.lea(t, x86::ptr(t.r64(), -1));
		_a.cmovnz(r, t);
	}

	void multiWrap(Builder& _a, const Gp& _r, const Gp& _n, const Gp& _mask, const bool _add, const bool _bmi1)
	{
		const auto r = _r.r32();
		const auto n = _n.r32();
		const auto mask = _mask.r32();
		const auto t = x86::eax;

		_a.mov(t, r);
		linear(_a, t, n, _add);

		if(_bmi1)
		{
			_a.and_(t, mask);
			_a.andn(r, mask, r);
			_a.or_(r, t);
		}
		else
		{
			// r ^ ((r ^ new) & mask): the low bits from the new value, the others kept
			_a.xor_(t, r);
			_a.and_(t, mask);
			_a.xor_(r, t);
		}
	}

	void multiWrapStep(Builder& _a, const Gp& _r, const Gp& _mask, const bool _add, const bool _bmi1)
	{
		const auto r = _r.r32();
		const auto mask = _mask.r32();
		const auto t = x86::eax;

		_a.lea(t, x86::ptr(r.r64(), _add ? 1 : -1));

		if(_bmi1)
		{
			_a.and_(t, mask);
			_a.andn(r, mask, r);
			_a.or_(r, t);
		}
		else
		{
			_a.xor_(t, r);
			_a.and_(t, mask);
			_a.xor_(r, t);
		}
	}

	void bitReverse(Builder& _a, const Gp& _r, const Gp& _n, const bool _add)
	{
		bitreverse24(_a, _r);
		bitreverse24(_a, _n);
		linear(_a, _r, _n, _add);
		bitreverse24(_a, _r);
	}

	void bitReverseStep(Builder& _a, const Gp& _r, const bool _add)
	{
		// one in reversed bit order is bit 23: the carry runs from bit 23 towards bit 0
		bitreverse24(_a, _r);
		if(_add)
			_a.add(_r.r32(), Imm(0x800000));
		else
			_a.sub(_r.r32(), Imm(0x800000));
		bitreverse24(_a, _r);
	}
}
