#pragma once

#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitTypes.h"

#include <functional>

namespace dsp56k
{
	class JitEmitContext;

	// The one place through which compiled code reads and writes DSP registers: cached slots or
	// register-block fields, with the side effects of each write (16-bit truncation, the derived
	// modulo values of Mn, 56-bit accumulators, parallel-move copies, the system stack).
	class JitRegAccess
	{
	public:
		explicit JitRegAccess(JitEmitContext& _block);

		void getR(DspValue& _dst, uint32_t _n);
		void getN(DspValue& _dst, uint32_t _n);
		void getM(DspValue& _dst, uint32_t _n);
		DspValue getR(uint32_t _n);
		DspValue getN(uint32_t _n);
		DspValue getM(uint32_t _n);
		DspValue bindSlot(int32_t _slot);

		void setR(uint32_t _n, const DspValue& _src);
		void setN(uint32_t _n, const DspValue& _src);
		void setM(uint32_t _n, const DspValue& _src);

		void setALU(uint32_t _n, const DspValue& _src);
		void getALU(const JitGp& _dst, uint32_t _n);
		void bindALU(DspValue& _dst, uint32_t _n);
		void clrALU(uint32_t _n);

		void getXY(const JitGp& _dst, bool _isY);

		void getSR(DspValue& _dst);
		void setSR(const DspValue& _src);
		JitGp lockSR(uint32_t _flags);	// bit 0 read, bit 1 write

		void getLC(DspValue& _dst);
		void setLC(const DspValue& _src);
		JitGp lockLC(uint32_t _flags);
		void getLA(DspValue& _dst);
		void setLA(const DspValue& _src);
		JitGp lockLA();

		void setPC(const DspValue& _src);

		void getField24(DspValue& _dst, const JitRegField& _field);
		void setField24(const JitRegField& _field, const DspValue& _src);
		void getOMR(DspValue& _dst) { getField24(_dst, jitRegFields::omr); }
		void setOMR(const DspValue& _src) { setField24(jitRegFields::omr, _src); }
		void getSP(DspValue& _dst) { getField24(_dst, jitRegFields::sp); }
		void setSP(const DspValue& _src) { setField24(jitRegFields::sp, _src); }
		void getSZ(DspValue& _dst) { getField24(_dst, jitRegFields::sz); }
		void setSZ(const DspValue& _src) { setField24(jitRegFields::sz, _src); }
		void getVBA(DspValue& _dst) { getField24(_dst, jitRegFields::vba); }
		void setVBA(const DspValue& _src) { setField24(jitRegFields::vba, _src); }
		void getEP(DspValue& _dst) { getField24(_dst, jitRegFields::ep); }
		void setEP(const DspValue& _src) { setField24(jitRegFields::ep, _src); }

		void getSC(DspValue& _dst);
		void setSC(const DspValue& _src);

		void getSS(const JitGp& _dst);
		// SSH of the top entry, 24 bits, SP unchanged
		void getSSH24(const JitGp& _dst);
		// The entry below the top one, SP unchanged
		void getSSBelowTop(const JitGp& _dst);
		void setSS(const JitGp& _src);
		// Read-modify-write of the system-stack entry at SP; the callback must leave rax alone.
		void modifySS(const std::function<void(const JitGp&)>& _modify, bool _load);
		void setSS(const std::function<void(const JitGp&)>& _modify, bool _readFirst) { modifySS(_modify, _readFirst); }

		void mask56(const JitGp& _reg);
		void mask48(const JitGp& _reg);
		JitGp mask16IfSC(const JitGp& _reg);
		// true when the register holds no more than 24 bits afterwards
		bool maskAddress(const JitGp& _reg, bool _mask24);

		void loadField32(const JitGp& _dst, const JitRegField& _field);
		void storeField32(const JitRegField& _field, const JitGp& _src);

		// Condition-code bits whose computation into SR is still pending.
		uint32_t& ccrDirty() { return m_ccrDirty; }
		uint32_t getCcrDirty() const { return m_ccrDirty; }
		void setCcrDirty(uint32_t _v) { m_ccrDirty = _v; }

		// Sixteen-bit compatibility: the option is on and the mode key has SR.SC.
		bool isSixteenBitActive() const;
		bool modeKeyHasSC() const;

		// The derived values of an M value, as the compiled code computes them (for tests and for
		// code that needs them at compile time). Returns false (and sets nothing) for M = 0 only
		// when _keepModuloForBitReverse is set.
		static void calcModulo(uint32_t _m, uint32_t& _mask, uint32_t& _modulo, bool& _nonPowerOfTwo);

	private:
		void writeR(int32_t _slot, const DspValue& _src);
		void getLoop(DspValue& _dst, int32_t _slot);

		JitEmitContext& m_block;
		uint32_t m_ccrDirty = 0;
	};
}
