#include "dsp/jit/jitXYHalves.h"

#include "dsp/jit/jitCacheHandles.h"
#include "dsp/jit/jitDspRegCache.h"
#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitHelpers.h"

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// The register a half's merge goes through: a pool temporary, or rax when the emitter that
		// caused the write-back holds all of them (the cache may write halves back while an
		// instruction is half emitted)
		class MergeTemp
		{
		public:
			explicit MergeTemp(JitEmitContext& _block) : m_pooled(_block, false), m_rax(_block, false)
			{
				if(!_block.gpPool().empty() || _block.isRaxInUse())
				{
					m_pooled.acquire();
					m_reg = m_pooled.get();
				}
				else
				{
					m_rax.acquire();
					m_reg = x86::rax;
				}
			}

			const JitGp& get() const { return m_reg; }

		private:
			JitPooledReg m_pooled;
			JitEmitContext::ScopedFlag m_rax;
			JitGp m_reg;
		};
	}

	JitXYHalves::JitXYHalves(JitDspRegCache& _cache, const bool _isY)
		: m_cache(_cache)
		, m_whole(_isY ? DspY : DspX)
		, m_low(_isY ? DspY0 : DspX0)
		, m_high(_isY ? DspY1 : DspX1)
		, m_home(_isY ? jitRegFields::y : jitRegFields::x)
	{
	}

	const JitRegField& JitXYHalves::home() const
	{
		return m_home;
	}

	void JitXYHalves::loadLow(const JitGp& _dst)
	{
		auto& a = m_cache.block().emitter();
		if(m_cache.isCached(m_whole))
		{
			const JitDspRegLock whole(m_cache.block(), m_whole, JitAccess::Read);
			a.mov(_dst.r32(), whole.get().r32());
		}
		else
		{
			m_cache.loadFromPtr64(_dst, m_home);
		}
		a.and_(_dst.r32(), Imm(0xffffff));
	}

	void JitXYHalves::loadHigh(const JitGp& _dst)
	{
		auto& a = m_cache.block().emitter();
		if(m_cache.isCached(m_whole))
		{
			const JitDspRegLock whole(m_cache.block(), m_whole, JitAccess::Read);
			a.mov(_dst.r64(), whole.get().r64());
		}
		else
		{
			m_cache.loadFromPtr64(_dst, m_home);
		}
		a.shr(_dst.r64(), Imm(24));
	}

	void JitXYHalves::storeLow(const JitGp& _low)
	{
		if(m_cache.isWritten(m_high))
		{
			const auto high = m_cache.get(m_high, JitAccess::Read);
			storeBoth(_low, high);
			return;
		}
		auto& a = m_cache.block().emitter();
		const MergeTemp t(m_cache.block());
		m_cache.loadFromPtr64(t.get(), m_home);
		a.and_(t.get(), Imm(-0x1000000));
		a.or_(t.get(), _low.r64());
		m_cache.storeToPtr64(m_home, t.get());
		syncWhole(t.get());
	}

	void JitXYHalves::storeHigh(const JitGp& _high)
	{
		if(m_cache.isWritten(m_low))
		{
			const auto low = m_cache.get(m_low, JitAccess::Read);
			storeBoth(low, _high);
			return;
		}
		auto& a = m_cache.block().emitter();
		const MergeTemp t(m_cache.block());
		const auto r = t.get();
		m_cache.loadFromPtr64(r, m_home);
		a.and_(r.r32(), Imm(0xffffff));
		orHighHalf(r, _high);
		m_cache.storeToPtr64(m_home, r);
		syncWhole(r);
	}

	void JitXYHalves::storeBoth(const JitGp& _low, const JitGp& _high)
	{
		auto& a = m_cache.block().emitter();
		const MergeTemp t(m_cache.block());
		rorCopy(a, t.get(), _high.r64(), 40);
		a.or_(t.get(), _low.r64());
		m_cache.storeToPtr64(m_home, t.get());
		m_cache.clearWritten(m_low);
		m_cache.clearWritten(m_high);
		syncWhole(t.get());
	}

	void JitXYHalves::orHighHalf(const JitGp& _dst, const JitGp& _high)
	{
		// (high << 24) without a scratch register: the half (24 bits, zero-extended) is shifted
		// back afterwards, so its register keeps its value
		auto& a = m_cache.block().emitter();
		a.shl(_high.r64(), Imm(24));
		a.or_(_dst.r64(), _high.r64());
		a.shr(_high.r64(), Imm(24));
	}

	void JitXYHalves::syncWhole(const JitGp& _newHome)
	{
		// the whole register is a read cache of the home: a cached copy must not go stale
		JitGp w;
		if(m_cache.lookup(w, m_whole))
		{
			if(w.id() != _newHome.id())
				m_cache.block().emitter().mov(w.r64(), _newHome.r64());
		}
		else if(m_cache.isSpilled(m_whole))
		{
			m_cache.release(m_whole);
		}
	}

	void JitXYHalves::readWhole(const JitGp& _dst)
	{
		auto& a = m_cache.block().emitter();
		auto& block = m_cache.block();
		const bool lowWritten = m_cache.isWritten(m_low);
		const bool highWritten = m_cache.isWritten(m_high);

		if(!lowWritten && !highWritten)
		{
			if(m_cache.isCached(m_whole))
			{
				m_cache.read(m_whole, _dst);
			}
			else if(m_cache.isCached(m_low) && m_cache.isCached(m_high))
			{
				const JitDspRegLock low(block, m_low, JitAccess::Read);
				const JitDspRegLock high(block, m_high, JitAccess::Read);
				rorCopy(a, _dst.r64(), high.get().r64(), 40);
				a.or_(_dst.r64(), low.get().r64());
			}
			else
			{
				m_cache.read(m_whole, _dst);
			}
			return;
		}

		// the whole slot is a read cache: merge the written halves into it
		const JitDspRegLock whole(block, m_whole, accessOf(!(lowWritten && highWritten), false));
		const auto w = whole.get().r64();

		if(highWritten && !lowWritten)
		{
			const JitDspRegLock high(block, m_high, JitAccess::Read);
			a.and_(w.r32(), Imm(0xffffff));
			orHighHalf(w, high.get());
		}
		else if(lowWritten && !highWritten)
		{
			const JitDspRegLock low(block, m_low, JitAccess::Read);
			a.and_(w, Imm(-0x1000000));
			a.or_(w, low.get().r64());
		}
		else
		{
			const JitDspRegLock low(block, m_low, JitAccess::Read);
			const JitDspRegLock high(block, m_high, JitAccess::Read);
			rorCopy(a, w, high.get().r64(), 40);
			a.or_(w, low.get().r64());
		}
		if(w.id() != _dst.id())
			a.mov(_dst.r64(), w);
	}

	void JitXYHalves::readHalf(JitDspRegCache& _cache, const JitGp& _dst, const JitDspRegSlot _half)
	{
		const auto reg = _cache.get(_half, JitAccess::Read);
		if(reg.isValid() && reg.id() != _dst.id())
			_cache.block().emitter().mov(_dst.r32(), reg.r32());
	}
}
