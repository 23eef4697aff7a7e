/*
 * Lends host registers to emitters for a scope and keeps live host registers intact across code
 * that overwrites them. A pool is a stack of free registers; JitPooledReg takes one and gives it
 * back on destruction, and marks it as used with the stack helper. The push guards emit their
 * saves in the constructor and the restores in the destructor, so guards must be nested like
 * scopes for pushes and pops to match. They decide what is live from the cache's state and from
 * which pool registers are currently lent out.
 */
#include "dsp/jit/jitRegPool.h"

#include "dsp/jit/jitEmitContext.h"

#include <algorithm>

namespace dsp56k
{
	namespace jitRegs
	{
		std::vector<JitReg> gpPoolList()
		{
			return {std::begin(poolGps), std::end(poolGps)};
		}

		std::vector<JitReg> xmmPoolList()
		{
			return {std::begin(poolXmms), std::end(poolXmms)};
		}
	}

	// JitRegpool

	JitRegpool::JitRegpool(const std::vector<JitReg>& _regs)
	{
		reset(_regs);
	}

	void JitRegpool::reset(const std::vector<JitReg>& _regs)
	{
		m_free.clear();
		m_free.reserve(_regs.size());
		// Filled backwards because acquire takes from the end: the first register of the list goes
		// out first, and the one released last is the next to be lent.
		for(auto it = _regs.rbegin(); it != _regs.rend(); ++it)
			m_free.push_back(*it);
		m_capacity = _regs.size();
	}

	JitReg JitRegpool::acquire()
	{
		if(m_free.empty())
			return {};
		const auto r = m_free.back();
		m_free.pop_back();
		return r;
	}

	bool JitRegpool::acquire(const JitReg& _reg)
	{
		const auto it = std::find_if(m_free.begin(), m_free.end(), [&](const JitReg& _r) { return sameReg(_r, _reg); });
		if(it == m_free.end())
			return false;
		m_free.erase(it);
		return true;
	}

	void JitRegpool::release(const JitReg& _reg)
	{
		// No check for duplicates: a register released twice could be lent to two owners at once.
		// JitPooledReg prevents this with m_acquired.
		m_free.push_back(_reg);
	}

	bool JitRegpool::contains(const JitReg& _reg) const
	{
		return std::any_of(m_free.begin(), m_free.end(), [&](const JitReg& _r) { return sameReg(_r, _reg); });
	}

	// JitPooledReg

	JitPooledReg::JitPooledReg(JitEmitContext& _block, const bool _acquire) : JitPooledReg(_block, _block.gpPool(), _acquire)
	{
	}

	JitPooledReg::JitPooledReg(JitEmitContext& _block, JitRegpool& _pool, const bool _acquire) : m_block(&_block), m_pool(&_pool)
	{
		if(_acquire)
			acquire();
	}

	JitPooledReg::~JitPooledReg()
	{
		release();
	}

	JitPooledReg::JitPooledReg(JitPooledReg&& _other) noexcept
		: m_block(_other.m_block), m_pool(_other.m_pool), m_reg(_other.m_reg), m_acquired(_other.m_acquired)
	{
		// The source gives up ownership, so its destructor does not release the register a second
		// time.
		_other.m_reg.reset();
		_other.m_acquired = false;
	}

	JitPooledReg& JitPooledReg::operator=(JitPooledReg&& _other) noexcept
	{
		if(this == &_other)
			return *this;
		// The register held so far goes back to its own pool before m_pool is overwritten.
		release();
		m_block = _other.m_block;
		m_pool = _other.m_pool;
		m_reg = _other.m_reg;
		m_acquired = _other.m_acquired;
		_other.m_reg.reset();
		_other.m_acquired = false;
		return *this;
	}

	void JitPooledReg::acquire()
	{
		if(m_acquired)
			return;
		if(m_pool->empty())
		{
			// Capacity tells the pools apart: the vector list has one register, the
			// general-purpose list three. A longer vector list would need another test here.
			m_block->reportCodegenFailure(m_pool->capacity() == 1 ? "no vector temporary left" : "no general-purpose temporary left");
			return;
		}
		m_reg = m_pool->acquire();
		// The mark stays after release, because the entry saves are chosen from the used registers
		// once the body is complete.
		m_block->stack().setUsed(m_reg);
		m_acquired = true;
	}

	bool JitPooledReg::acquire(const JitReg& _reg)
	{
		if(m_acquired || !m_pool->acquire(_reg))
			return false;
		m_reg = _reg;
		m_block->stack().setUsed(m_reg);
		m_acquired = true;
		return true;
	}

	void JitPooledReg::release()
	{
		if(!m_acquired)
			return;
		m_pool->release(m_reg);
		m_reg.reset();
		m_acquired = false;
	}

	JitPooledXmm::JitPooledXmm(JitEmitContext& _block) : JitPooledReg(_block, _block.xmmPool(), true)
	{
	}

	// JitPushReg

	void reloadRegBase(JitEmitContext& _block)
	{
		// The address is built into the code as a constant, so the code is tied to this register
		// block.
		_block.emitter().mov(jitRegs::regBase, asmjit::Imm(reinterpret_cast<uint64_t>(_block.binding().regs)));
	}

	JitPushReg::JitPushReg(JitEmitContext& _block, const JitGp& _reg) : m_block(_block), m_reg(_reg.r64())
	{
		m_reload = sameReg(m_reg, jitRegs::regBase);
		// A register that the cache does not hold has nothing to preserve, and no push is emitted.
		m_pushed = !m_reload && m_block.regs().isHostRegInUse(m_reg);
		if(m_pushed)
			m_block.stack().push(m_reg);
	}

	JitPushReg::JitPushReg(JitEmitContext& _block, const uint32_t _argIndex) : JitPushReg(_block, jitRegs::args[_argIndex & 3])
	{
		m_argIndex = static_cast<int32_t>(_argIndex & 3);
		// Marked so that JitPushGpRegs leaves this register out while it carries an argument; this
		// guard already takes care of it. Index 2 is r8, which is reloaded instead of pushed.
		m_block.stack().setArgInUse(static_cast<uint32_t>(m_argIndex));
	}

	JitPushReg::JitPushReg(JitEmitContext& _block) : m_block(_block), m_reg(asmjit::x86::rcx), m_isRcx(true)
	{
		m_pushed = m_block.regs().isHostRegInUse(m_reg);
		if(m_pushed)
			m_block.stack().push(m_reg);
		m_block.setRcxInUse(true);
	}

	JitPushReg::~JitPushReg()
	{
		if(m_argIndex >= 0)
			m_block.stack().clearArgInUse(static_cast<uint32_t>(m_argIndex));
		if(m_pushed)
			m_block.stack().pop(m_reg);
		if(m_reload)
			reloadRegBase(m_block);
		if(m_isRcx)
			m_block.setRcxInUse(false);
	}

	// JitPushGpRegs

	JitPushGpRegs::JitPushGpRegs(JitEmitContext& _block) : m_block(_block)
	{
		auto& cache = m_block.regs();

		for(const auto& r : jitRegs::cacheGps)
		{
			if(cache.isHostRegInUse(r))
				push(r);
		}

		for(const auto& r : jitRegs::poolGps)
		{
			// A pool register that is not free is lent to some emitter, so its value counts as
			// live.
			if(!m_block.gpPool().contains(r))
				push(r);
		}

		// r8 always comes back, unless it already carries an argument of the call (whose guard
		// brings it back)
		m_reloadBase = !m_block.stack().isArgInUse(jitRegs::regBase);
	}

	void JitPushGpRegs::push(const JitGp& _reg)
	{
		auto& stack = m_block.stack();
		// Under the usual convention the callee preserves rbx, rbp, rsi, rdi and r12 to r15, which
		// leaves rdx, r9, r10 and r11 to push. During a host-convention call rsi and rdi are
		// pushed too.
		if(!_reg.isValid() || stack.isArgInUse(_reg) || stack.isPreservedByCallee(_reg))
			return;
		stack.push(_reg);
		// Inserted at the front, so that the destructor can walk the list forwards and pop in
		// reverse order.
		m_pushed.insert(m_pushed.begin(), _reg);
	}

	JitPushGpRegs::~JitPushGpRegs()
	{
		for(const auto& r : m_pushed)
			m_block.stack().pop(r);
		if(m_reloadBase)
			reloadRegBase(m_block);
	}

	// JitPushXmmRegs

	JitPushXmmRegs::JitPushXmmRegs(JitEmitContext& _block) : m_block(_block)
	{
		auto& stack = m_block.stack();
		auto& cache = m_block.regs();

		auto push = [&](const JitXmm& _x)
		{
			stack.push(_x);
			m_pushed.insert(m_pushed.begin(), _x);
		};

		for(uint32_t i = 0; i < jitRegs::spillXmmCount; ++i)
		{
			const auto x = asmjit::x86::xmm(jitRegs::spillXmmFirst + i);
			// xmm6 to xmm15 survive a usual call, so only xmm2 to xmm5 are pushed; a
			// host-convention call preserves none of them.
			if(cache.isSpillRegInUse(x) && !stack.isPreservedByCallee(x))
				push(x);
		}

		for(const auto& x : jitRegs::poolXmms)
		{
			if(!m_block.xmmPool().contains(x))
				push(x);
		}

		// xmm0 belongs to neither the spill set nor the pool, so the used mark alone decides.
		if(stack.isUsed(asmjit::x86::xmm0))
			push(asmjit::x86::xmm0);
	}

	JitPushXmmRegs::~JitPushXmmRegs()
	{
		for(const auto& r : m_pushed)
			m_block.stack().pop(r);
	}
}
