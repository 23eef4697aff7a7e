#pragma once

#include "plugin/processor.h"

namespace virus
{
	// The files of resources/ built into the library: looked up by identifier (the file name with
	// '.' as '_'), null and a size of 0 for an unknown one
	const char* getEmbeddedResource(const char* _identifier, int& _size);
	const char* getEmbeddedResourceFileName(const char* _identifier);

	pluginLib::Processor::BinaryDataRef getBuiltinResources();
}
