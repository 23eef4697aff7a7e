#pragma once

namespace virus::resources
{
	// The plug-in's built-in files: the TI parameter descriptions and the skin "TI Vosmir", 144
	// entries in a fixed order. Identifiers are the file names with '.' replaced by '_'.
	int getResourceCount();
	const char* const* getFileNames();
	const char* const* getIdentifiers();

	// The bytes of the entry with that identifier and their count; null and 0 for an identifier
	// that is not in the table, an empty one or null
	const char* getEmbeddedResource(const char* _identifier, int& _size);
	// The file name of the entry with that identifier, null when there is none
	const char* getEmbeddedResourceFileName(const char* _identifier);
}
