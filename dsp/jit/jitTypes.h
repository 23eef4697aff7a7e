#pragma once

#include "dsp/core/executionEngine.h"
#include "dsp/core/types.h"

#include <cstddef>
#include <cstdint>

namespace dsp56k
{
	// What a handle of a DSP register does with it: Read loads the value, Write marks the slot
	// written (stored at the block's end), ReadWrite both. None is the empty handle's mode.
	enum class JitAccess : uint8_t
	{
		None = 0,
		Read = 1,
		Write = 2,
		ReadWrite = Read | Write,
	};
	constexpr bool reads(const JitAccess _a) { return (static_cast<uint8_t>(_a) & 1) != 0; }
	constexpr bool writes(const JitAccess _a) { return (static_cast<uint8_t>(_a) & 2) != 0; }
	constexpr JitAccess accessOf(const bool _read, const bool _write)
	{
		return static_cast<JitAccess>((_read ? 1 : 0) | (_write ? 2 : 0));
	}

	// How a block treats the interrupt-vector area (P below 256). Its code is reached both as an
	// interrupt's vector and by ordinary program flow, so both vector modes decide at run time.
	enum class JitVectorMode : uint32_t
	{
		Program = 0,				// a block at 256 or above
		DynamicFastInterrupts = 1,	// a vector block while JitConfig::dynamicFastInterrupts is set
		Vector = 2,					// a vector block otherwise
	};

	// The DSP's register block as compiled code addresses it: r8 holds the address of x, every
	// field is [r8 + offset]. The DSP keeps its registers in exactly this order and these widths.
	struct JitRegisterBlock
	{
		uint64_t x, y;
		uint64_t a, b;
		uint32_t r[8], n[8], m[8];
		uint32_t moduloMask[8], modulo[8];
		uint32_t sr, omr, pc, la, lc, sp;
		uint8_t sc;
		uint64_t ss[16];
		uint32_t sz, vba, ep;
		uint64_t instructions, cycles;
	};

	// Where compiled code lies in the external words that P shares with X and Y (kept by the JIT
	// manager, read by compiled code at run time): an X or Y store inside [lowest, highest] goes
	// through the host, which has the code that word was part of released.
	struct JitSharedPCode
	{
		uint32_t lowest = 0xFFFFFFFF;
		uint32_t highest = 0;
		uint32_t releasePending = 0;	// such a store changed compiled words: blocks return instead of jumping on
	};

	// A peripheral read at a constant address, as compiled code hands it to its helper: one
	// pointer instead of three arguments, so that the helper keeps only that one across the read.
	// The set is read through where the DSP keeps it, the set it has at that moment.
	struct JitPeriphReadSite
	{
		IPeripherals* const* set = nullptr;
		TWord address = 0;		// the whole peripheral address
		TWord instruction = 0;
	};

	// N, E and U of a pending 56-bit result, looked up by its bits 55..45 for each scaling mode
	// (index S0 - S1 + 1), as they stand in CCR: one load instead of working out each bit
	struct JitCcrTables
	{
		static constexpr uint32_t LowBit = 45;
		static constexpr uint32_t Bits = 11;
		JitCcrTables();
		uint8_t neu[3][1u << Bits];
	};

	// A field of the register block: its offset from x and its width in bytes.
	struct JitRegField
	{
		int32_t offset;
		uint32_t size;
	};

	namespace jitRegFields
	{
#define DSP56K_JIT_FIELD(_name) JitRegField{static_cast<int32_t>(offsetof(JitRegisterBlock, _name)), static_cast<uint32_t>(sizeof(JitRegisterBlock::_name))}
		constexpr JitRegField x = DSP56K_JIT_FIELD(x);
		constexpr JitRegField y = DSP56K_JIT_FIELD(y);
		constexpr JitRegField a = DSP56K_JIT_FIELD(a);
		constexpr JitRegField b = DSP56K_JIT_FIELD(b);
		constexpr JitRegField sr = DSP56K_JIT_FIELD(sr);
		constexpr JitRegField omr = DSP56K_JIT_FIELD(omr);
		constexpr JitRegField pc = DSP56K_JIT_FIELD(pc);
		constexpr JitRegField la = DSP56K_JIT_FIELD(la);
		constexpr JitRegField lc = DSP56K_JIT_FIELD(lc);
		constexpr JitRegField sp = DSP56K_JIT_FIELD(sp);
		constexpr JitRegField sc = DSP56K_JIT_FIELD(sc);
		constexpr JitRegField sz = DSP56K_JIT_FIELD(sz);
		constexpr JitRegField vba = DSP56K_JIT_FIELD(vba);
		constexpr JitRegField ep = DSP56K_JIT_FIELD(ep);
		constexpr JitRegField instructions = DSP56K_JIT_FIELD(instructions);
		constexpr JitRegField cycles = DSP56K_JIT_FIELD(cycles);
#undef DSP56K_JIT_FIELD
		constexpr JitRegField r(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, r) + _i * 4), 4}; }
		constexpr JitRegField n(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, n) + _i * 4), 4}; }
		constexpr JitRegField m(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, m) + _i * 4), 4}; }
		constexpr JitRegField moduloMask(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, moduloMask) + _i * 4), 4}; }
		constexpr JitRegField modulo(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, modulo) + _i * 4), 4}; }
		constexpr JitRegField ss(const uint32_t _i) { return {static_cast<int32_t>(offsetof(JitRegisterBlock, ss) + _i * 8), 8}; }
	}

	// What compiled code keeps in host registers while a block is compiled: one number per DSP
	// register, part of one, parallel-move copy, or temporary. Bit n of a 64-bit mask is slot n.
	enum JitDspRegSlot : int32_t
	{
		DspSlotInvalid = -1,
		DspR0 = 0,
		DspN0 = 8,
		DspM0 = 16,
		DspA = 24,
		DspB = 25,
		DspAwrite = 26,
		DspBwrite = 27,
		DspX = 28,
		DspY = 29,
		DspX0 = 30,
		DspX1 = 31,
		DspY0 = 32,
		DspY1 = 33,
		DspPC = 34,
		DspSR = 35,
		DspLC = 36,
		DspLA = 37,
		DspTemp0 = 38,
		DspTempCount = 8,
		DspModulo0 = 46,
		DspModuloMask0 = 54,
		DspSlotCount = 62
	};

	// Register-usage bits of the instruction analysis (bit n = register n).
	namespace jitRegBits
	{
		enum : uint32_t
		{
			A0 = 0, A1, A2, B0, B1, B2, X0, X1, Y0, Y1,
			R0 = 10, N0 = 18, M0 = 26,
			PC = 34, LA, LC, SSH, SSL, SP, SC, EP, VBA, SZ, EMR, MR, CCR, EOM, COM
		};
		constexpr uint64_t bit(const uint32_t _r) { return 1ull << _r; }
	}
}
