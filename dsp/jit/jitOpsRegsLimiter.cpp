#include "dsp/jit/jitOpsMoveHelpers.h"

namespace dsp56k::limiter
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t SrS0 = 10;
		constexpr uint32_t SrS1 = 11;

		void signExtend56(Builder& _a, const Gp& _dst, const Gp& _src)
		{
			if(_dst.id() != _src.id())
				_a.mov(_dst.r64(), _src.r64());
			_a.shl(_dst.r64(), Imm(8));
			_a.sar(_dst.r64(), Imm(8));
		}

		// dst <<= S1, then dst >>= S0 (arithmetic), both bits read from SR into cl
		void runtimeScale(Builder& _a, const Gp& _dst, const Gp& _sr)
		{
			_a.mov(x86::ecx, _sr.r32());
			_a.shr(x86::ecx, Imm(SrS1));
			_a.and_(x86::ecx, Imm(1));
			_a.shl(_dst.r64(), x86::cl);
			_a.mov(x86::ecx, _sr.r32());
			_a.shr(x86::ecx, Imm(SrS0));
			_a.and_(x86::ecx, Imm(1));
			_a.sar(_dst.r64(), x86::cl);
		}

		// Clamps dst to [_min, ~_min]; rcx keeps the unlimited value, the last compare sets the flags.
		void clamp(Builder& _a, const Gp& _dst, const int64_t _min)
		{
			const auto d = _dst.r64();
			_a.mov(x86::rcx, d);
			_a.mov(x86::rax, Imm(_min));
			_a.cmp(d, x86::rax);
			_a.cmovl(d, x86::rax);
			_a.not_(x86::rax);
			_a.cmp(d, x86::rax);
			_a.cmovg(d, x86::rax);
			_a.cmp(d, x86::rcx);
		}
	}

	Scaling scalingFromSR(const uint32_t _srBits)
	{
		const bool s0 = (_srBits >> SrS0) & 1;
		const bool s1 = (_srBits >> SrS1) & 1;
		if(s0 == s1)
			return Scaling::None;	// both set is reserved and acts as no scaling
		return s0 ? Scaling::Down : Scaling::Up;
	}

	void transfer24(Builder& _a, const Gp& _dst, const Gp& _src, const Scaling _scaling, const Gp& _sr, const FlagConsumer& _onLimited)
	{
		const auto d = _dst.r64();
		signExtend56(_a, d, _src);

		switch(_scaling)
		{
		case Scaling::None:		_a.sar(d, Imm(24)); break;
		case Scaling::Down:		_a.sar(d, Imm(25)); break;
		case Scaling::Up:		_a.sar(d, Imm(23)); break;
		case Scaling::Runtime:
			runtimeScale(_a, d, _sr);
			_a.sar(d, Imm(24));
			break;
		}

		clamp(_a, d, -0x800000);
		_onLimited();
		_a.and_(_dst.r32(), Imm(0xffffff));
	}

	void transfer48(Builder& _a, const Gp& _dst, const Gp& _src, const Scaling _scaling, const Gp& _sr, const FlagConsumer& _onLimited)
	{
		const auto d = _dst.r64();
		signExtend56(_a, d, _src);

		switch(_scaling)
		{
		case Scaling::None:		break;
		case Scaling::Down:		_a.sar(d, Imm(1)); break;
		case Scaling::Up:		_a.add(d, d); break;
		case Scaling::Runtime:	runtimeScale(_a, d, _sr); break;
		}

		clamp(_a, d, -0x800000000000ll);
		_onLimited();
		_a.shl(d, Imm(16));
		_a.shr(d, Imm(16));
	}

	void orLimitFlag(Builder& _a, const Gp& _sr)
	{
		_a.setne(x86::al);
		_a.movzx(x86::eax, x86::al);
		_a.shl(x86::eax, Imm(6));
		_a.or_(_sr.r32(), x86::eax);
	}
}
