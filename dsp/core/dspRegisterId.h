#pragma once

#include <cstdint>

namespace dsp56k
{
	// Register identifiers of the register access by id, the dump and the trace.
	enum DspRegisterId : uint32_t
	{
		Reg_X, Reg_Y, Reg_A, Reg_B,
		Reg_X0, Reg_X1, Reg_Y0, Reg_Y1,
		Reg_A0, Reg_A1, Reg_A2, Reg_B0, Reg_B1, Reg_B2,
		Reg_PC, Reg_SR, Reg_OMR, Reg_LA, Reg_LC, Reg_SSH, Reg_SSL, Reg_SP, Reg_EP, Reg_SZ, Reg_SC, Reg_VBA,
		Reg_IPRC, Reg_IPRP, Reg_BCR, Reg_DCR,
		Reg_AAR0, Reg_AAR1, Reg_AAR2, Reg_AAR3,
		Reg_R0, Reg_R1, Reg_R2, Reg_R3, Reg_R4, Reg_R5, Reg_R6, Reg_R7,
		Reg_N0, Reg_N1, Reg_N2, Reg_N3, Reg_N4, Reg_N5, Reg_N6, Reg_N7,
		Reg_M0, Reg_M1, Reg_M2, Reg_M3, Reg_M4, Reg_M5, Reg_M6, Reg_M7,
		Reg_HIT, Reg_MISS, Reg_REPLACE, Reg_CYC, Reg_ICTR,
		Reg_CNT1, Reg_CNT2, Reg_CNT3, Reg_CNT4,

		DspRegisterIdCount
	};

	static_assert(Reg_PC == 14 && Reg_SC == 24 && Reg_AAR0 == 30 && Reg_R0 == 34 && Reg_M0 == 50 && Reg_HIT == 58 && Reg_CNT4 == 66);
	static_assert(DspRegisterIdCount == 67);

	// Width in bits of each register as the dump and the generic read see it.
	constexpr uint32_t getRegisterWidth(const DspRegisterId _id)
	{
		switch (_id)
		{
		case Reg_X: case Reg_Y: return 48;
		case Reg_A: case Reg_B: return 56;
		case Reg_A2: case Reg_B2: return 8;
		case Reg_SC: return 5;
		default: return _id < DspRegisterIdCount ? 24 : 0;
		}
	}
}
