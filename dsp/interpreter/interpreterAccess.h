/*
 * Gives handlers inline access to one DSP's registers, counters, memory and interrupt state. Many
 * register accessors return references into the register file, so a handler reads and writes in
 * place, while the modulo values come back as copies. Register and stack indices are masked to the
 * array size, so an oversized field value wraps around.
 */
#pragma once

// The one place where the interpreter touches the DSP's storage: every handler goes through these
// accessors, so the register file's layout stays the core's business.

#include "dsp/core/dsp.h"

namespace dsp56k::interp
{
	inline uint64_t& regX(DSP& _d) { return _d.regs.x; }
	inline uint64_t& regY(DSP& _d) { return _d.regs.y; }
	inline uint64_t& regA(DSP& _d) { return _d.regs.a; }
	inline uint64_t& regB(DSP& _d) { return _d.regs.b; }
	// Any nonzero selector means B; with a selector of 0 or 1, _ab ^ 1 gives the other
	// accumulator.
	inline uint64_t& regAcc(DSP& _d, const uint32_t _ab) { return _ab ? _d.regs.b : _d.regs.a; }
	inline TWord& regR(DSP& _d, const uint32_t _i) { return _d.regs.r[_i & 7]; }
	inline TWord& regN(DSP& _d, const uint32_t _i) { return _d.regs.n[_i & 7]; }
	inline TWord& regM(DSP& _d, const uint32_t _i) { return _d.regs.m[_i & 7]; }
	inline TWord modMask(DSP& _d, const uint32_t _i) { return _d.regs.moduloMask[_i & 7]; }
	inline TWord modModulo(DSP& _d, const uint32_t _i) { return _d.regs.modulo[_i & 7]; }
	// E, U and N may be out of date in this word while a lazy update is pending; call
	// updateDirtyCCR before reading them.
	inline TWord& regSRraw(DSP& _d) { return _d.regs.sr; }
	inline TWord& regOMR(DSP& _d) { return _d.regs.omr; }
	inline TWord& regPC(DSP& _d) { return _d.regs.pc; }
	inline TWord& regLA(DSP& _d) { return _d.regs.la; }
	inline TWord& regLC(DSP& _d) { return _d.regs.lc; }
	inline TWord& regSP(DSP& _d) { return _d.regs.sp; }
	inline uint8_t& regSC(DSP& _d) { return _d.regs.sc; }
	// The stack has sixteen entries, so index 17 reaches entry 1.
	inline uint64_t& regSS(DSP& _d, const uint32_t _i) { return _d.regs.ss[_i & 15]; }
	inline TWord& regSZ(DSP& _d) { return _d.regs.sz; }
	inline TWord& regVBA(DSP& _d) { return _d.regs.vba; }
	inline TWord& regEP(DSP& _d) { return _d.regs.ep; }

	inline uint64_t& instructionCounter(DSP& _d) { return _d.regs.instructions; }
	inline uint64_t& cycleCounter(DSP& _d) { return _d.regs.cycles; }
	inline int32_t processingMode(DSP& _d) { return static_cast<int32_t>(_d.getProcessingMode()); }

	inline TWord currentAddress(DSP& _d) { return _d.getPcCurrentInstruction(); }
	inline TWord extensionWord(DSP& _d) { return _d.getOpWordB(); }
	// Adds one on every call, so it belongs exactly once to each extension word consumed.
	inline void countExtensionWord(DSP& _d) { _d.setOpWordCount(_d.getOpWordCount() + 1); }

	inline uint32_t& ccrDirty(DSP& _d) { return _d.ccrDirtyRef(); }
	inline void setCcrLastResult(DSP& _d, const uint32_t _ab, const uint64_t _value)
	{
		_d.setCCRLastResult(static_cast<uint8_t>(_ab), _value);
	}
	inline void updateDirtyCCR(DSP& _d) { _d.updateDirtyCCR(); }
	// Goes through the core's set_m instead of writing the array as regM does; a value of -1
	// arrives there as 0xffffff.
	inline void setM(DSP& _d, const uint32_t _i, const TWord _v) { _d.set_m(_i & 7, _v & 0xffffff); }

	inline Memory& memory(DSP& _d) { return _d.memory(); }
	// The pointer is dereferenced untested, so the area must be one that has peripherals.
	inline IPeripherals& peripherals(DSP& _d, const EMemArea _area) { return *_d.getPeriphForArea(_area); }
	inline void memWriteP(DSP& _d, const TWord _addr, const TWord _value) { _d.memWriteP(_addr, _value); }

	inline std::vector<InterpreterCacheEntry>& handlerCache(DSP& _d) { return _d.getInterpreterCache(); }
	inline bool isTerminating(DSP& _d) { return _d.isTerminating(); }
	inline bool hasPendingInterrupts(DSP& _d) { return _d.hasPendingInterrupts(); }

	inline void errNotImplemented(DSP& _d, const char* _text) { _d.errNotImplemented(_text); }
}
