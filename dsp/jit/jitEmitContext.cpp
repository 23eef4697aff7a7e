/*
 * Ties together the assembler, stack, register pools, register cache and memory access that block
 * compilation works with. Failures do not interrupt emission; they are counted and, unless
 * silenced, logged. resetEmitState() prepares the context for another block, and ScopedFlag marks
 * rax as taken while it is held.
 */
#include "dsp/jit/jitEmitContext.h"

#include "base/logging.h"

namespace dsp56k
{
	JitEmitContext::JitEmitContext(Builder& _asm, const JitDspBinding& _binding)
		: m_asm(&_asm)
		, m_binding(_binding)
		, m_stack(*this)
		, m_xmmPool(jitRegs::xmmPoolList())
		, m_gpPool(jitRegs::gpPoolList())
		, m_regAccess(*this)
		, m_regs(*this)
		, m_mem(*this)
	{
	}

	JitEmitContext::~JitEmitContext() = default;

	bool JitEmitContext::getModeKey(TWord& _key) const
	{
		if(!m_modeKey)
			return false;
		_key = *m_modeKey;
		return true;
	}

	// The key packs two bits per address register: for _n = 3 the shift is 6, so key 0x40 yields
	// 1. Returns -1 if no key is set.
	int32_t JitEmitContext::getAddressingModeOf(const uint32_t _n) const
	{
		TWord key;
		if(!getModeKey(key))
			return -1;
		return static_cast<int32_t>((key >> (_n << 1)) & 3);
	}

	void JitEmitContext::emitDirtyCcrUpdate(JitBlockRuntimeData*)
	{
		reportCodegenFailure("pending condition codes cannot be computed here");
	}

	// The mode key and the quiet setting are not touched and carry over to the next block.
	void JitEmitContext::resetEmitState()
	{
		m_stack.reset();
		m_gpPool.reset(jitRegs::gpPoolList());
		m_xmmPool.reset(jitRegs::xmmPoolList());
		m_regAccess.setCcrDirty(0);
		m_regs.resetForNewBlock();
		m_codegenFailures = 0;
		m_writesSharedPMemory = false;
		m_raxInUse = false;
		m_rcxInUse = false;
	}

	void JitEmitContext::reportCodegenFailure(const std::string& _what)
	{
		// Counted even when logging is off, so silent failures can still be detected.
		++m_codegenFailures;
		if(!m_quietFailures)
			LOG("Code generation failed: " << _what);
	}

	JitEmitContext::ScopedFlag::ScopedFlag(JitEmitContext& _block, const bool _acquire) : m_block(_block)
	{
		if(_acquire)
			acquire();
	}

	JitEmitContext::ScopedFlag::~ScopedFlag()
	{
		release();
	}

	void JitEmitContext::ScopedFlag::acquire()
	{
		// Repeated calls by one holder are harmless, and release() clears the mark only if this
		// holder set it.
		if(m_acquired)
			return;
		m_acquired = true;
		m_block.setRaxInUse(true);
	}

	void JitEmitContext::ScopedFlag::release()
	{
		if(!m_acquired)
			return;
		m_acquired = false;
		m_block.setRaxInUse(false);
	}

	JitGp JitEmitContext::ScopedFlag::get() const
	{
		return m_acquired ? JitGp(asmjit::x86::rax) : JitGp();
	}
}
