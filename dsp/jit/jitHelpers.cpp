/*
 * Answers which instruction-set extensions the host has and emits the small bit and register
 * sequences that depend on them. The feature set is read from the processor on first use and kept;
 * the BMI override sits in an atomic flag in front of it, so it takes effect for code emitted
 * after it is set. Rotations go through rorCopy, whatever their direction. After emission,
 * findInvalidRegister can walk a builder's node list and return the first instruction with an
 * unusable register.
 */
#include "dsp/jit/jitHelpers.h"

#include "dsp/jit/jitEmitter.h"

#include <atomic>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// Detected once, whole, by the first compiler that asks: the DSPs of a device compile their
		// first blocks on their own threads at the same time
		const CpuFeatures& hostFeatures()
		{
			static const CpuFeatures s_features = CpuInfo::host().features();
			return s_features;
		}

		// Set by tests while compilers may run: every question reads it once
		std::atomic<bool> g_disableBmi{false};

		bool isBmi(const CpuFeatures::X86::Id _feature)
		{
			return _feature == CpuFeatures::X86::kBMI || _feature == CpuFeatures::X86::kBMI2;
		}
	}

	bool hasHostFeature(const CpuFeatures::X86::Id _feature)
	{
		if(isBmi(_feature) && g_disableBmi.load(std::memory_order_relaxed))
			return false;
		return hostFeatures().has(_feature);
	}

	bool hasBMI()
	{
		return hasHostFeature(CpuFeatures::X86::kBMI);
	}

	bool hasBMI2()
	{
		return hasHostFeature(CpuFeatures::X86::kBMI2);
	}

	void setHostFeatureOverride(const bool _disableBmi)
	{
		g_disableBmi.store(_disableBmi, std::memory_order_relaxed);
	}

	// Without BMI2 the source is first copied over _dst and rotated there, which changes flags;
	// rorx leaves them alone.
	void rorCopy(JitBuilder& _a, const x86::Gp& _dst, const x86::Gp& _src, const uint32_t _n)
	{
		if(hasBMI2())
		{
			if(_dst.isGpq())
				_a.rorx(_dst, _src.r64(), Imm(_n));
			else
				_a.rorx(_dst, _src.r32(), Imm(_n));
			return;
		}
		if(_src.isGpq())
			_a.mov(_dst.r64(), _src);
		else
			_a.mov(_dst.r32(), _src.r32());
		_a.ror(_dst, Imm(_n));
	}

	void rolCopy(JitBuilder& _a, const x86::Gp& _dst, const x86::Gp& _src, const uint32_t _n)
	{
		// Left by n is right by the width minus n: 8 to the left in 32 bits is 24 to the right.
		rorCopy(_a, _dst, _src, (_dst.isGpq() ? 64 : 32) - _n);
	}

	void copyBit(JitBuilder& _a, const x86::Gp& _dst, const uint32_t _dstBit, const x86::Gp& _src, const uint32_t _srcBit)
	{
		const auto a = _dstBit;
		const auto b = _srcBit;

		if(a == b && a < 32)
		{
			_a.mov(_dst.r32(), _src.r32());
			_a.and_(_dst.r32(), Imm(static_cast<int32_t>(1u << a)));
			return;
		}
		if(a == 0 && b < 32)
		{
			_a.test(_src.r32(), Imm(static_cast<int32_t>(1u << b)));
			_a.setnz(_dst.r8());
			return;
		}
		// One rotation brings the bit into place and the mask drops the rest: from bit 20 to 5
		// rotates right by 15, from 5 to 20 by 5 - 20 + 32 = 17.
		if(hasBMI2() && a != b && a < 32)
		{
			if(b >= 32)
				_a.rorx(_dst.r64(), _src.r64(), Imm(b - a));
			else if(a < b)
				_a.rorx(_dst.r32(), _src.r32(), Imm(b - a));
			else
				_a.rorx(_dst.r32(), _src.r32(), Imm(b - a + 32));
			_a.and_(_dst.r32(), Imm(static_cast<int32_t>(1u << a)));
			return;
		}
		// The mask for a target in the upper half does not fit a 32-bit immediate, so the bit is
		// isolated at position 0 and then shifted up.
		if(hasBMI2() && a >= 32 && b != 0)
		{
			_a.rorx(_dst.r64(), _src.r64(), Imm(b));
			_a.and_(_dst.r32(), Imm(1));
			_a.shl(_dst.r64(), Imm(a));
			return;
		}

		if(a >= 8)
		{
			if(a >= 32)
				_a.xor_(_dst.r64(), _dst.r64());
			else
				_a.xor_(_dst.r32(), _dst.r32());
		}
		if(b < 32)
		{
			_a.test(_src.r32(), Imm(static_cast<int32_t>(1u << b)));
			_a.setnz(_dst.r8());
		}
		else
		{
			_a.bt(_src.r64(), Imm(b));
			_a.setc(_dst.r8());
		}
		if(a >= 32)
			_a.shl(_dst.r64(), Imm(a));
		else if(a > 0)
			_a.shl(_dst.r32(), Imm(a));
	}

	void testBit(JitBuilder& _a, const x86::Gp& _reg, const uint32_t _bit)
	{
		if(_bit < 32)
		{
			_a.test(_reg.r32(), Imm(static_cast<int32_t>(1u << _bit)));
			return;
		}
		// a 64-bit mask does not fit the immediate of test: ZF set when the bit is clear, eax is clobbered
		_a.bt(_reg.r64(), Imm(_bit));
		// sbb turns the carry into 0 or -1, so the test that follows yields the same ZF as in the
		// 32-bit case.
		_a.sbb(x86::eax, x86::eax);
		_a.test(x86::eax, x86::eax);
	}

	void clearReg(JitBuilder& _a, const x86::Gp& _reg)
	{
		_a.xor_(_reg.r32(), _reg.r32());
	}

	void testReg(JitBuilder& _a, const x86::Gp& _reg)
	{
		_a.test(_reg, _reg);
	}

	void testRegs(JitBuilder& _a, const x86::Gp& _a1, const x86::Gp& _b)
	{
		_a.test(_a1, _b);
	}

	void leaDisp(JitBuilder& _a, const x86::Gp& _dst, const x86::Gp& _base, const int32_t _disp)
	{
		_a.lea(_dst, x86::ptr(_base, _disp));
	}

	// _base must hold _baseAddress at run time. The distance is cut to 32 bits, so the two
	// addresses must lie within 2 GB of each other.
	void leaRelative(JitBuilder& _a, const x86::Gp& _dst, const x86::Gp& _base, const void* _address, const void* _baseAddress)
	{
		const auto diff = reinterpret_cast<intptr_t>(_address) - reinterpret_cast<intptr_t>(_baseAddress);
		leaDisp(_a, _dst, _base, static_cast<int32_t>(diff));
	}

	void JitEmitter::ror(const x86::Gp& _dst, const x86::Gp& _src, const uint32_t _n)
	{
		rorCopy(*this, _dst, _src, _n);
	}

	namespace
	{
		bool isUsableRegId(const uint32_t _id)
		{
			return _id < 16;
		}

		bool isUsableOperand(const Operand& _op)
		{
			if(_op.isReg())
				return isUsableRegId(_op.as<BaseReg>().id());
			if(_op.isMem())
			{
				const auto& m = _op.as<BaseMem>();
				if(m.hasBaseReg() && !isUsableRegId(m.baseId()))
					return false;
				if(m.hasIndexReg() && !isUsableRegId(m.indexId()))
					return false;
			}
			return true;
		}
	}

	const InstNode* JitEmitter::findInvalidRegister() const
	{
		for(const BaseNode* node = firstNode(); node; node = node->next())
		{
			if(!node->isInst())
				continue;
			const auto* inst = node->as<InstNode>();
			for(uint32_t i = 0; i < inst->opCount(); ++i)
			{
				if(!isUsableOperand(inst->op(i)))
					return inst;
			}
		}
		return nullptr;
	}
}
