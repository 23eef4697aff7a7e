#include "dsp/jit/jitOpsMoveHelpers.h"

#include "dsp/jit/jitHelpers.h"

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

		// How wide the scaled value in dst is: the 48 bits of a pair, a 24-bit word of a value that
		// needs 64 bits (scaled up), or one whose low 32 bits are the whole signed value (the bits
		// above them may be anything)
		enum class Width { Pair, Word64, Word32 };

		// dst holds the scaled value shifted to the word's place. It fits when dst + half of the
		// word's range is below the range: one compare on the way that is taken nearly always. A
		// value that fits keeps the bits above the word, which the caller masks; one that does not
		// becomes the largest word of its sign. rax and the flags are clobbered.
		void limit(Builder& _a, const Gp& _dst, const Width _width, const FlagConsumer& _onLimited)
		{
			const auto d = _dst.r64();
			const Label fits = _a.newLabel();

			switch(_width)
			{
			case Width::Pair:
				_a.mov(x86::rax, Imm(0x800000000000ll));
				_a.add(x86::rax, d);
				_a.shr(x86::rax, Imm(48));
				_a.jz(fits);
				break;
			case Width::Word64:
				_a.lea(x86::rax, x86::qword_ptr(d, 0x800000));
				_a.cmp(x86::rax, Imm(0xffffff));
				_a.jbe(fits);
				break;
			case Width::Word32:
				_a.lea(x86::eax, x86::ptr(d, 0x800000));
				_a.cmp(x86::eax, Imm(0xffffff));
				_a.jbe(fits);
				break;
			}

			// the sign picks the limit: 0 ^ max = max, -1 ^ max = min once masked to the word
			switch(_width)
			{
			case Width::Pair:
				_a.sar(d, Imm(63));
				_a.mov(x86::rax, Imm(0x7fffffffffffll));
				_a.xor_(d, x86::rax);
				break;
			case Width::Word64:
				_a.sar(d, Imm(63));
				_a.xor_(d, Imm(0x7fffff));
				break;
			case Width::Word32:
				_a.sar(d.r32(), Imm(31));
				_a.xor_(d.r32(), Imm(0x7fffff));
				break;
			}
			_onLimited();
			_a.bind(fits);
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

		switch(_scaling)
		{
		case Scaling::None:
			// A2:A1, bits 24..55, rotated down to the low half: a signed 32-bit value
			rorCopy(_a, d, _src.r64(), 24);
			limit(_a, d, Width::Word32, _onLimited);
			break;
		case Scaling::Down:
		case Scaling::Up:
			// the accumulator to the top of the host register, then one arithmetic shift both
			// extends its sign and scales it down to the word's place
			if(d.id() != _src.id())
				_a.mov(d, _src.r64());
			_a.shl(d, Imm(8));
			_a.sar(d, Imm(_scaling == Scaling::Down ? 33 : 31));
			limit(_a, d, _scaling == Scaling::Down ? Width::Word32 : Width::Word64, _onLimited);
			break;
		case Scaling::Runtime:
			signExtend56(_a, d, _src);
			runtimeScale(_a, d, _sr);
			_a.sar(d, Imm(24));
			limit(_a, d, Width::Word64, _onLimited);
			break;
		}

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

		limit(_a, d, Width::Pair, _onLimited);
		_a.shl(d, Imm(16));
		_a.shr(d, Imm(16));
	}

	void orLimitFlag(Builder& _a, const Gp& _sr)
	{
		_a.or_(_sr.r32(), Imm(0x40));
	}
}
