#pragma once

#include "dsp/core/types.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dsp56k
{
	class DSP;
}

namespace synthLib
{
	// One word of DSP memory to change after the firmware was loaded. With an expected old value
	// (one that differs from the new value) the patch is refused when the word holds anything else.
	struct DspMemoryPatch
	{
		dsp56k::EMemArea area = dsp56k::MemArea_P;
		uint32_t address = 0;
		uint32_t expectedOldValue = 0;
		uint32_t newValue = 0;

		std::string toString() const;

		bool apply(dsp56k::DSP& _dsp) const;
		static bool apply(dsp56k::DSP& _dsp, const std::vector<DspMemoryPatch>& _patches);
	};

	// A set of patches for one or more firmware identities.
	struct DspMemoryPatches
	{
		using Identity = std::array<uint32_t, 4>;

		std::vector<Identity> ids;
		std::vector<DspMemoryPatch> patches;

		bool apply(dsp56k::DSP& _dsp, const Identity& _identity) const;
	};
}
