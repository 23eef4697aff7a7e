#pragma once

#include "base/os.h"
#include "device/synthetic/syntheticProgram.h"

#include <fstream>
#include <string>

// Header only: the programs that run the product from outside (through its .so or the host
// program) use it without the product's test support library.
namespace virus::test
{
	// The TI installer image of the synthetic firmware, written into the given firmware folder
	inline void installSyntheticFirmware(const std::string& _romFolder)
	{
		synthLib::createDirectory(_romFolder);
		for (const auto& [name, data] : virusLib::synthetic::buildSyntheticFileSet())
		{
			if (name != "virus_ti.bin")
				continue;
			std::ofstream out(_romFolder + name, std::ios::binary);
			out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
		}
	}
}
