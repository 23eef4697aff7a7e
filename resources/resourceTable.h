#pragma once

#include <cstdint>

// The generated part of the built-in resource table (resourceTable.cpp in the build folder)
namespace virus::resources::table
{
	constexpr int Count = QV_RESOURCE_COUNT;

	extern const char* const fileNames[Count];
	extern const char* const identifiers[Count];
	extern const char* const data[Count];
	extern const int* const sizes;

	// The entry whose identifier has that hash, -1 for none
	int findByHash(uint32_t _hash);
}
