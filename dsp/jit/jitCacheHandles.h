#pragma once

#include "dsp/jit/jitRegPool.h"
#include "dsp/jit/jitTypes.h"

namespace dsp56k
{
	class JitEmitContext;

	// Keeps one DSP-register slot in its host register for a scope (pinned against eviction).
	class JitDspRegLock
	{
	public:
		JitDspRegLock(JitEmitContext& _block, int32_t _slot = DspSlotInvalid, JitAccess _access = JitAccess::Read, bool _acquire = true);
		~JitDspRegLock();

		JitDspRegLock(const JitDspRegLock&) = delete;
		JitDspRegLock& operator=(const JitDspRegLock&) = delete;
		JitDspRegLock(JitDspRegLock&& _other) noexcept;
		JitDspRegLock& operator=(JitDspRegLock&& _other) noexcept;

		void acquire();
		JitGp getForWrite();
		void release();
		// Clears the slot's locked bit if this handle set it; the slot stays cached.
		void unlock();

		const JitGp& get() const { return m_reg; }
		int32_t slot() const { return m_slot; }
		JitAccess access() const { return m_access; }
		bool acquired() const { return m_acquired; }
		bool lockedByMe() const { return m_lockedByMe; }

	private:
		JitEmitContext* m_block;
		JitAccess m_access;
		bool m_acquired = false;
		bool m_lockedByMe = false;
		int32_t m_slot;
		JitGp m_reg;
	};

	// The host register holding A or B for this instruction; in a parallel instruction a write
	// goes to the copy A' or B' so that the move part still reads the old value.
	class JitAluRegRead
	{
	public:
		JitAluRegRead(JitEmitContext& _block, uint32_t _accumulator, JitAccess _access = JitAccess::Read);
		~JitAluRegRead();

		JitAluRegRead(const JitAluRegRead&) = delete;
		JitAluRegRead& operator=(const JitAluRegRead&) = delete;

		const JitGp& get();
		operator asmjit::x86::Gpq() { return asmjit::x86::gpq(get().id()); }

	private:
		JitEmitContext& m_block;
		JitGp m_reg;
		JitAccess m_access;
		uint32_t m_accumulator;
		bool m_lockedByMe = false;
	};

	// A working copy of A or B in a pooled temporary: loaded when the access reads, written back to
	// the accumulator at scope exit when it writes.
	class JitAluRegWrite
	{
	public:
		JitAluRegWrite(JitEmitContext& _block, uint32_t _accumulator, JitAccess _access = JitAccess::ReadWrite);
		~JitAluRegWrite();

		JitAluRegWrite(const JitAluRegWrite&) = delete;
		JitAluRegWrite& operator=(const JitAluRegWrite&) = delete;

		asmjit::x86::Gpq get() const { return m_temp.get(); }
		operator asmjit::x86::Gpq() const { return m_temp.get(); }

	private:
		JitEmitContext& m_block;
		JitPooledReg m_temp;
		JitAccess m_access;
		uint32_t m_accumulator;
	};
}
