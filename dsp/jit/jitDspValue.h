#pragma once

#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitRegPool.h"

#include <memory>

namespace dsp56k
{
	class JitEmitContext;

	// Where a DSP quantity lives while a block is compiled: a cached DSP register (pinned while the
	// value lives), a temporary the value owns, or an immediate known at compile time.
	class DspValue
	{
	public:
		enum Type : int32_t
		{
			Invalid = -1,
			Memory = 0,
			DspReg56,
			DspReg48,
			DspReg24,
			DspReg8,
			Immediate56,
			Immediate48,
			Immediate24,
			Immediate8,
			Temp56,
			Temp48,
			Temp24,
			Temp8,
		};

		static constexpr uint64_t MovedFromMarker = 0xDE1DE1DE1DE1DE1Dull;

		// Where an unbound value takes its register when it needs one: a pooled temporary, one of the
		// register cache's temporary slots, or the scratch register
		enum class TempSource : uint8_t
		{
			Pool,
			CacheTemp,
			Scratch,
		};

		explicit DspValue(JitEmitContext& _block, TempSource _source = TempSource::Pool);
		// A bool would be taken as an immediate value
		DspValue(JitEmitContext& _block, bool _value) = delete;
		DspValue(JitEmitContext& _block, int32_t _value, Type _type);
		DspValue(JitEmitContext& _block, uint64_t _value);
		DspValue(JitEmitContext& _block, JitDspRegSlot _slot, JitAccess _access);
		DspValue(JitEmitContext& _block, int32_t _slot, JitAccess _access) : DspValue(_block, static_cast<JitDspRegSlot>(_slot), _access) {}
		explicit DspValue(JitPooledReg&& _pooled);
		DspValue(JitEmitContext& _block, JitDspRegLock&& _lock);
		DspValue(JitEmitContext& _block, JitDspRegCache::ScopedLock&& _lock, Type _type);

		~DspValue();

		DspValue(const DspValue&) = delete;
		DspValue& operator=(const DspValue&) = delete;
		DspValue(DspValue&& _other) noexcept;
		DspValue& operator=(DspValue&& _other) noexcept;

		// The host register; an immediate or an empty value first gets a temporary.
		const JitGp& get();
		asmjit::x86::Gpd r32() { return asmjit::x86::gpd(get().id()); }
		asmjit::x86::Gpq r64() { return asmjit::x86::gpq(get().id()); }
		const JitGp& reg() const { return m_reg; }

		void temp(Type _type);
		void toTemp();

		void copyTo(const JitGp& _dst) const;
		void copyTo(DspValue& _dst) const;
		void loadImmediate(Type _type, const JitGp& _dst) const;

		void setGpr(const JitGp& _reg, Type _type);
		void setImmediate(uint64_t _value, Type _type = Immediate24);

		void release();
		void markWritten();

		// A copy of an address register the code had reduced to 24 bits: an address as it is.
		// Anything that may change the register (get, a new value) forgets it.
		void setClean24() { m_clean24 = isTemp(); }
		bool isClean24() const { return m_clean24 && isTemp(); }

		void setUseCacheTemp(bool _v) { m_useCacheTemp = _v; }
		void setUseScratch(bool _v) { m_useScratch = _v; }
		void setUseRcx(bool _v) { m_useRcx = _v; }
		void acquire();
		void releaseTemp();

		void convertToAccumulatorForm(const JitGp& _dst, const JitGp& _src) const;
		void copyToAccumulatorForm(const JitGp& _dst) const;
		static void convertToAccumulatorForm(JitEmitContext& _block, const JitGp& _dst, const JitGp& _src);

		void to24();
		void retype24();

		static uint32_t getBitCount(int32_t _type);

		uint32_t getBitCount() const { return m_bitCount; }
		Type getType() const { return m_type; }
		uint64_t imm() const { return m_immediate; }
		int32_t imm24() const { return static_cast<int32_t>(m_immediate & 0xffffff); }
		uint64_t getImmediate() const { return m_immediate; }
		bool isImmediate() const { return m_type >= Immediate56 && m_type <= Immediate8; }
		bool isTemp() const { return m_type >= Temp56 && m_type <= Temp8; }
		bool isType(Type _t) const { return m_type == _t; }
		bool isDspRegister() const { return m_type >= DspReg56 && m_type <= DspReg8 && m_dspReg.acquired(); }
		bool isDspRegister(int32_t _slot) const { return isDspRegister() && m_dspReg.slot() == _slot; }
		bool isRegValid() const;
		const JitDspRegLock& getDspReg() const { return m_dspReg; }
		JitEmitContext& block() const { return *m_block; }

		static Type tempTypeOf(uint32_t _bits);

	private:
		void unbindDspReg();
		void acquireTemp();
		void setRegView(const JitGp& _reg);

		JitEmitContext* m_block;
		bool m_useCacheTemp;
		bool m_useScratch;
		bool m_useRcx = false;
		JitPooledReg m_pooledTemp;
		JitDspRegCache::ScopedLock m_cacheTemp;
		bool m_scratchHeld = false;
		std::unique_ptr<JitPushReg> m_rcxGuard;
		JitDspRegLock m_dspReg;
		JitGp m_reg;
		uint32_t m_bitCount = 0;
		Type m_type = Invalid;
		uint64_t m_immediate = 0;
		bool m_clean24 = false;
	};
}
