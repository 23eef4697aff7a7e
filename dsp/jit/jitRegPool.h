#pragma once

#include <asmjit/x86.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dsp56k
{
	class JitEmitContext;

	using JitReg = asmjit::x86::Reg;
	using JitGp = asmjit::x86::Gp;
	using JitXmm = asmjit::x86::Xmm;

	// Fixed host-register roles of compiled code (see README.md).
	namespace jitRegs
	{
		// Address of the DSP register block for the whole block.
		constexpr auto regBase = asmjit::x86::r8;

		// The register cache's general-purpose set, in the order it hands them out.
		constexpr asmjit::x86::Gpq cacheGps[] = {asmjit::x86::rdx, asmjit::x86::r9, asmjit::x86::r11, asmjit::x86::r12, asmjit::x86::r13,
		                                         asmjit::x86::rsi, asmjit::x86::rbp, asmjit::x86::rbx, asmjit::x86::rdi};
		constexpr uint32_t cacheGpCount = 9;

		// The register cache's spill set.
		constexpr uint32_t spillXmmFirst = 2;
		constexpr uint32_t spillXmmCount = 14;

		// Temporaries lent to emitters.
		constexpr asmjit::x86::Gpq poolGps[] = {asmjit::x86::r10, asmjit::x86::r14, asmjit::x86::r15};
		constexpr asmjit::x86::Xmm poolXmms[] = {asmjit::x86::xmm1};

		// Argument registers of calls out of compiled code, by index.
		constexpr asmjit::x86::Gpq args[] = {asmjit::x86::rcx, asmjit::x86::rdx, asmjit::x86::r8, asmjit::x86::r9};

		std::vector<JitReg> gpPoolList();
		std::vector<JitReg> xmmPoolList();
	}

	// Registers are the same when their type and number are equal.
	inline bool sameReg(const JitReg& _a, const JitReg& _b)
	{
		return _a.type() == _b.type() && _a.id() == _b.id();
	}

	// A stack of host temporaries; the first register of the list is handed out first.
	class JitRegpool
	{
	public:
		explicit JitRegpool(const std::vector<JitReg>& _regs);

		void reset(const std::vector<JitReg>& _regs);

		// Returns the invalid register when the pool is empty.
		JitReg acquire();
		// Takes _reg itself; false when it is not free
		bool acquire(const JitReg& _reg);
		void release(const JitReg& _reg);

		size_t size() const { return m_free.size(); }
		bool empty() const { return m_free.empty(); }
		bool contains(const JitReg& _reg) const;
		size_t capacity() const { return m_capacity; }

	private:
		std::vector<JitReg> m_free;
		size_t m_capacity = 0;
	};

	// Borrows one register from a pool for a scope.
	class JitPooledReg
	{
	public:
		JitPooledReg(JitEmitContext& _block, bool _acquire = true);		// general-purpose pool
		explicit JitPooledReg(JitEmitContext& _block, JitRegpool& _pool, bool _acquire = true);
		~JitPooledReg();

		JitPooledReg(const JitPooledReg&) = delete;
		JitPooledReg& operator=(const JitPooledReg&) = delete;
		JitPooledReg(JitPooledReg&& _other) noexcept;
		JitPooledReg& operator=(JitPooledReg&& _other) noexcept;

		// A request on an empty pool is reported as a code-generation failure and yields nothing.
		void acquire();
		// This very register of the pool, where it is free
		bool acquire(const JitReg& _reg);
		void release();

		bool isAcquired() const { return m_acquired; }

		const JitReg& reg() const { return m_reg; }
		asmjit::x86::Gpq get() const { return m_acquired ? asmjit::x86::gpq(m_reg.id()) : asmjit::x86::Gpq(); }
		asmjit::x86::Gpd r32() const { return m_acquired ? asmjit::x86::gpd(m_reg.id()) : asmjit::x86::Gpd(); }
		asmjit::x86::Gpq r64() const { return get(); }
		asmjit::x86::Xmm xmm() const { return m_acquired ? asmjit::x86::xmm(m_reg.id()) : asmjit::x86::Xmm(); }

		operator asmjit::x86::Gpq() const { return get(); }
		JitRegpool& pool() const { return *m_pool; }
		JitEmitContext& block() const { return *m_block; }

	private:
		JitEmitContext* m_block;
		JitRegpool* m_pool;
		JitReg m_reg;
		bool m_acquired = false;
	};

	// A vector temporary from the block's vector pool.
	class JitPooledXmm : public JitPooledReg
	{
	public:
		explicit JitPooledXmm(JitEmitContext& _block);
		asmjit::x86::Xmm get() const { return xmm(); }
		operator asmjit::x86::Xmm() const { return xmm(); }
	};

	// Keeps one host register intact across code that overwrites it: pushes it when it holds a
	// cached DSP register (or is the base register r8) and pops it at scope exit.
	class JitPushReg
	{
	public:
		JitPushReg(JitEmitContext& _block, const JitGp& _reg);
		JitPushReg(JitEmitContext& _block, uint32_t _argIndex);	// argument register, entered as in use
		explicit JitPushReg(JitEmitContext& _block);				// rcx
		~JitPushReg();

		JitPushReg(const JitPushReg&) = delete;
		JitPushReg& operator=(const JitPushReg&) = delete;

		bool isPushed() const { return m_pushed; }
		// The base register is not pushed: it is loaded again afterwards, its value is known
		bool isReloaded() const { return m_reload; }
		const JitGp& reg() const { return m_reg; }

	private:
		JitEmitContext& m_block;
		JitGp m_reg;
		bool m_pushed = false;
		bool m_reload = false;
		int32_t m_argIndex = -1;
		bool m_isRcx = false;
	};

	// The register block's address into the base register again, after a call that may have
	// overwritten it: one load of a constant instead of a push and a pop
	void reloadRegBase(JitEmitContext& _block);

	// Saves around one call the caller-saved general-purpose registers that hold live values.
	class JitPushGpRegs
	{
	public:
		explicit JitPushGpRegs(JitEmitContext& _block);
		~JitPushGpRegs();

		JitPushGpRegs(const JitPushGpRegs&) = delete;
		JitPushGpRegs& operator=(const JitPushGpRegs&) = delete;

		const std::vector<JitReg>& pushed() const { return m_pushed; }	// most recently pushed first

	private:
		void push(const JitGp& _reg);

		JitEmitContext& m_block;
		std::vector<JitReg> m_pushed;
		bool m_reloadBase = false;
	};

	// Saves around one call the caller-saved vector registers that hold live values.
	class JitPushXmmRegs
	{
	public:
		explicit JitPushXmmRegs(JitEmitContext& _block);
		~JitPushXmmRegs();

		JitPushXmmRegs(const JitPushXmmRegs&) = delete;
		JitPushXmmRegs& operator=(const JitPushXmmRegs&) = delete;

		const std::vector<JitReg>& pushed() const { return m_pushed; }

	private:
		JitEmitContext& m_block;
		std::vector<JitReg> m_pushed;
	};
}
