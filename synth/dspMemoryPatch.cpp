/*
 * Applies single-word changes to the memory of an emulated DSP, each guarded by checks on area,
 * address and, if wanted, the current value. A failed check is logged and leaves that word alone.
 * Patch lists build on the single patch, and DspMemoryPatches applies its list only when the given
 * identity is among its ids.
 */
#include "synth/dspMemoryPatch.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"

#include <algorithm>
#include <cstdio>

namespace synthLib
{
	namespace
	{
		std::string hex(const uint32_t _v)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "%06x", _v);
			return buf;
		}

		bool isValidArea(const dsp56k::EMemArea _area)
		{
			return _area == dsp56k::MemArea_P || _area == dsp56k::MemArea_X || _area == dsp56k::MemArea_Y;
		}

		char areaLetter(const dsp56k::EMemArea _area)
		{
			// Indexing the literal relies on the enumeration numbering P, X and Y as 0, 1 and 2.
			return isValidArea(_area) ? "PXY"[_area] : '?';
		}
	}

	std::string DspMemoryPatch::toString() const
	{
		std::string s;
		s += areaLetter(area);
		s += ':' + hex(address) + '=' + hex(newValue);
		if (expectedOldValue != newValue)
			s += ", expected old = " + hex(expectedOldValue);
		return s;
	}

	bool DspMemoryPatch::apply(dsp56k::DSP& _dsp) const
	{
		if (!isValidArea(area))
		{
			LOG("Failed to apply patch, memory area is not valid, for patch " << toString());
			return false;
		}

		auto& mem = _dsp.memory();
		const uint32_t size = mem.size(area);

		if (address >= size)
		{
			LOG("Failed to apply patch, address " << hex(address) << " is out of range, area " << areaLetter(area) << " size is " << hex(size) << ", for patch " << toString());
			return false;
		}

		// Equal old and new values mean that no particular old content is demanded, so the
		// comparison is skipped.
		if (expectedOldValue != newValue)
		{
			const uint32_t current = mem.get(area, address);
			if (current != expectedOldValue)
			{
				LOG("Failed to apply patch, expected current value to be " << hex(expectedOldValue) << " but current value is " << hex(current) << ", for patch " << toString());
				return false;
			}
		}

		// Keeps the low 24 bits: 0x1234567 is stored as 0x234567.
		const uint32_t value = newValue & 0xffffff;

		if (area == dsp56k::MemArea_P)
			_dsp.memWriteP(address, value);
		else
			mem.set(area, address, value);

		LOG("Successfully applied patch " << toString());
		return true;
	}

	bool DspMemoryPatch::apply(dsp56k::DSP& _dsp, const std::vector<DspMemoryPatch>& _patches)
	{
		bool ok = true;
		// &= does not stop at a failure, so later patches are still tried and earlier ones stay
		// applied.
		for (const auto& p : _patches)
			ok &= p.apply(_dsp);
		return ok;
	}

	bool DspMemoryPatches::apply(dsp56k::DSP& _dsp, const Identity& _identity) const
	{
		// An unlisted identity gives false just as a failed patch does, but touches no memory.
		if (std::find(ids.begin(), ids.end(), _identity) == ids.end())
			return false;
		return DspMemoryPatch::apply(_dsp, patches);
	}
}
