#pragma once

#include "dsp/jit/jitRegPool.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace dsp56k
{
	class JitEmitContext;

	// Host-stack bookkeeping of one block: every push and pop, the registers the block uses (the
	// callee-saved ones are saved once at entry and restored at exit) and calls out of compiled code
	// with a 16-byte aligned stack and 32 bytes of shadow space.
	class JitStackHelper
	{
	public:
		struct PushedReg
		{
			uint32_t offset;	// pushedBytes just after the push
			JitReg reg;
		};

		explicit JitStackHelper(JitEmitContext& _block);
		~JitStackHelper();

		JitStackHelper(const JitStackHelper&) = delete;
		JitStackHelper& operator=(const JitStackHelper&) = delete;

		void push(const JitReg& _reg);
		void pop(const JitReg& _reg);
		void popLast();

		void setUsed(const JitReg& _reg);
		bool isUsed(const JitReg& _reg) const;
		void unsetUsed(const JitReg& _reg);
		const std::vector<JitReg>& getUsedRegs() const { return m_usedRegs; }

		static bool isNonVolatile(const JitReg& _reg);
		static bool isArgumentRegister(const JitReg& _reg, uint32_t _count);

		void setArgInUse(uint32_t _index) { m_argsInUse.insert(_index); }
		void clearArgInUse(uint32_t _index) { m_argsInUse.erase(_index); }
		bool isArgInUse(const JitReg& _reg) const;

		void stackRegAdd(uint32_t _n);
		void stackRegSub(uint32_t _n);

		// Calls a host function declared DSP56K_JIT_CALL; its result is in eax afterwards.
		void call(const void* _function);
		template<typename TFunc> void call(TFunc* _function) { call(reinterpret_cast<const void*>(_function)); }
		void call(const std::function<void()>& _emitCall);
		// Calls a host function of the host's own convention with its arguments where call()
		// puts them: rsi, rdi and the vector registers 6..15 that hold values are saved around it
		void callHostConvention(const void* _function);

		// Whether the function being called keeps the register as it found it
		bool isPreservedByCallee(const JitReg& _reg) const;
		// Whether the block must save the register at its entry whatever it holds in it: the
		// callee-saved registers a call of the host's convention may overwrite
		bool isSavedForHostConvention(const JitReg& _reg) const { return m_hostConventionCalls && isNonVolatile(_reg); }

		// Saves the callee-saved registers the block used at the given position (after the body
		// was emitted) and restores everything still recorded.
		void insertPushes(asmjit::BaseNode* _position);
		void popAll();

		// A block that saves registers at entry keeps every callee-saved register in a slot of its
		// own in a frame of one size, so that a block it jumps into with such a frame too takes
		// the saves over instead of having them restored and made again. The slots take 224 bytes;
		// 8 more, with the caller's return address above the frame, leave the stack 16-byte
		// aligned under it: a call of the host's convention needs no adjustment around it.
		static constexpr uint32_t SharedFrameSize = 232;
		// The registers saved in the shared frame (a bit per slot), 0 without one
		uint32_t sharedFrameSaves() const { return m_sharedFrameSaves; }
		// Whether the entry frame is all that is on the stack: a jump into another block may hand it over
		bool canHandOverFrame() const { return m_sharedFrameSaves && m_pushedBytes == SharedFrameSize; }
		// Makes the frame the one another block saves into at its entry: restores what it does not
		// save, saves what this block did not. The frame's record stays for the other exits.
		void emitFrameHandOver(uint32_t _targetSaves);
		// Restores the shared frame, leaving its record for the other exits
		void emitFrameRestore();
		// The slots a call of the host's convention makes a block save: rsi, rdi, xmm6..15
		static constexpr uint32_t HostConventionSlots = 0xfff;
		// What a polling block saves in the shared frame: those and rbx, rbp, r12..r14, the
		// callee-saved registers the blocks it goes on into take, so that handing the frame over
		// between it and them moves no register
		static constexpr uint32_t PollingFrameSlots = HostConventionSlots | 0x1f000;
		// Has a block with the shared frame save every register of PollingFrameSlots, used or not
		void saveAsPollingFrame() { m_pollingFrame = true; }
		// The slots of the callee-saved general-purpose registers: rsi, rdi, rbx, rbp, r12..r15
		static constexpr uint32_t GeneralPurposeSlots = 0x3f003;
		// Makes the frame one that any block saving only general-purpose registers takes over,
		// whichever it saves (known only at run time): restores what this block saved, saves
		// every general-purpose register it did not
		void emitFrameHandOverToGeneralPurpose();

		void reset();

		uint32_t pushedBytes() const { return m_pushedBytes; }
		uint32_t callCount() const { return m_callCount; }
		const std::vector<PushedReg>& pushed() const { return m_pushed; }

	private:
		JitEmitContext& m_block;
		uint32_t m_pushedBytes = 0;
		uint32_t m_callCount = 0;
		std::vector<PushedReg> m_pushed;
		std::vector<JitReg> m_usedRegs;
		std::set<uint32_t> m_argsInUse;
		bool m_hostConvention = false;
		bool m_hostConventionCalls = false;	// the block calls a function of the host's convention
		uint32_t m_sharedFrameSaves = 0;
		bool m_pollingFrame = false;

		// A call emitted before the entry saves: its stack adjustment around it and what it assumed
		struct CallBeforeSaves
		{
			asmjit::BaseNode* sub;		// null without an adjustment
			asmjit::BaseNode* call;
			asmjit::BaseNode* add;
			uint32_t used;				// bytes below the caller's stack pointer, return address included
			uint32_t shadow;
		};
		std::vector<CallBeforeSaves> m_callsBeforeSaves;
		bool m_entrySavesPlaced = false;
		// Sets the adjustment of the calls made before the entry saves for a frame of the given size
		void realignCallsBeforeSaves(uint32_t _frameBytes);
	};

	// Remembers the emitter position right after a block's first instruction; the callee-saved
	// saves are inserted there once the body is complete.
	class JitPushPosition
	{
	public:
		JitPushPosition(JitEmitContext& _block);
		~JitPushPosition();

		JitPushPosition(const JitPushPosition&) = delete;
		JitPushPosition& operator=(const JitPushPosition&) = delete;

		void flush();

	private:
		JitEmitContext& m_block;
		asmjit::BaseNode* m_position = nullptr;
	};
}
