/*
 * Answers lookups in the generated resource table: bytes by the identifier's hash confirmed with a
 * string compare, file names by a linear scan over the identifiers. The returned pointers refer to
 * the table itself, so callers have nothing to free.
 */
#include "resources/resources.h"

#include "resources/resourceHash.h"
#include "resources/resourceTable.h"

#include <cstring>

namespace virus::resources
{
	int getResourceCount()
	{
		return table::Count;
	}

	const char* const* getFileNames()
	{
		return table::fileNames;
	}

	const char* const* getIdentifiers()
	{
		return table::identifiers;
	}

	const char* getEmbeddedResource(const char* _identifier, int& _size)
	{
		// Cleared first, so that both early returns report 0 bytes along with null.
		_size = 0;
		if (!_identifier || !*_identifier)
			return nullptr;
		const auto index = table::findByHash(hashIdentifier(_identifier));
		// the hash only narrows it down: another text can share it ("soPw_png" and "snow_png")
		if (index < 0 || std::strcmp(table::identifiers[index], _identifier) != 0)
			return nullptr;
		_size = table::sizes[index];
		return table::data[index];
	}

	const char* getEmbeddedResourceFileName(const char* _identifier)
	{
		if (!_identifier)
			return nullptr;
		for (int i = 0; i < table::Count; ++i)
		{
			if (std::strcmp(table::identifiers[i], _identifier) == 0)
				return table::fileNames[i];
		}
		return nullptr;
	}
}
