#pragma once

#include "dsp/jit/jitRegPool.h"
#include "dsp/jit/jitTypes.h"

namespace dsp56k
{
	class JitDspRegCache;

	// Keeps the 48-bit X or Y consistent with its separately cached 24-bit halves. The whole slot is
	// a read cache; the written state lives in the halves only.
	class JitXYHalves
	{
	public:
		JitXYHalves(JitDspRegCache& _cache, bool _isY);

		void loadLow(const JitGp& _dst);
		void loadHigh(const JitGp& _dst);
		void storeLow(const JitGp& _low);
		void storeHigh(const JitGp& _high);
		void storeBoth(const JitGp& _low, const JitGp& _high);
		void readWhole(const JitGp& _dst);

		JitDspRegSlot wholeSlot() const { return m_whole; }
		JitDspRegSlot lowSlot() const { return m_low; }
		JitDspRegSlot highSlot() const { return m_high; }

		// Emits a 32-bit copy of half slot X0, X1, Y0 or Y1 into _dst (the slot is neither locked nor written).
		static void readHalf(JitDspRegCache& _cache, const JitGp& _dst, JitDspRegSlot _half);

	private:
		const JitRegField& home() const;
		void orHighHalf(const JitGp& _dst, const JitGp& _high);
		void syncWhole(const JitGp& _newHome);

		JitDspRegCache& m_cache;
		JitDspRegSlot m_whole;
		JitDspRegSlot m_low;
		JitDspRegSlot m_high;
		JitRegField m_home;
	};
}
