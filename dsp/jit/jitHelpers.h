#pragma once

#include <asmjit/x86.h>

#include <cstdint>

namespace dsp56k
{
	using JitBuilder = asmjit::x86::Builder;

	// Instruction-set extensions of the host processor, detected once.
	bool hasHostFeature(asmjit::CpuFeatures::X86::Id _feature);
	bool hasBMI();
	bool hasBMI2();

	// Tests run the emitters with the extensions forced off (and back on where the host has them).
	void setHostFeatureOverride(bool _disableBmi);

	// _dst = _src rotated right by _n bits; rorx with BMI2.
	void rorCopy(JitBuilder& _a, const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _src, uint32_t _n);
	void rolCopy(JitBuilder& _a, const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _src, uint32_t _n);

	// _dst = bit _srcBit of _src placed at bit _dstBit.
	void copyBit(JitBuilder& _a, const asmjit::x86::Gp& _dst, uint32_t _dstBit, const asmjit::x86::Gp& _src, uint32_t _srcBit);
	// ZF set when the bit is clear; bits 32..63 go through eax (clobbered)
	void testBit(JitBuilder& _a, const asmjit::x86::Gp& _reg, uint32_t _bit);
	void clearReg(JitBuilder& _a, const asmjit::x86::Gp& _reg);
	void testReg(JitBuilder& _a, const asmjit::x86::Gp& _reg);
	// test _a1, _b (not named "test": dsp56k::test is the namespace of the test fixtures)
	void testRegs(JitBuilder& _a, const asmjit::x86::Gp& _a1, const asmjit::x86::Gp& _b);
	void leaDisp(JitBuilder& _a, const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _base, int32_t _disp);
	void leaRelative(JitBuilder& _a, const asmjit::x86::Gp& _dst, const asmjit::x86::Gp& _base, const void* _address, const void* _baseAddress);

	inline void emitBitCopy(JitBuilder& _a, const asmjit::x86::Gp& _dst, uint32_t _dstBit, const asmjit::x86::Gp& _src, uint32_t _srcBit) { copyBit(_a, _dst, _dstBit, _src, _srcBit); }
	inline void emitBitTest(JitBuilder& _a, const asmjit::x86::Gp& _reg, uint32_t _bit) { testBit(_a, _reg, _bit); }

	// A label that binds itself where the emitter stands at scope exit.
	class JitScopedLabel
	{
	public:
		explicit JitScopedLabel(JitBuilder& _a) : m_asm(_a), m_label(_a.newLabel()) {}
		~JitScopedLabel() { m_asm.bind(m_label); }
		JitScopedLabel(const JitScopedLabel&) = delete;
		JitScopedLabel& operator=(const JitScopedLabel&) = delete;

		const asmjit::Label& get() const { return m_label; }
		operator const asmjit::Label&() const { return m_label; }

	private:
		JitBuilder& m_asm;
		asmjit::Label m_label;
	};
}
