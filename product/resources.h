#pragma once

#include "editor/pluginEditorState.h"
#include "plugin/processor.h"

#include <vector>

namespace virus
{
	// The built-in resource table of resources/ (qvResources): looked up by identifier (the file
	// name with '.' as '_'), null and a size of 0 for an unknown one
	const char* getEmbeddedResource(const char* _identifier, int& _size);
	const char* getEmbeddedResourceFileName(const char* _identifier);

	// The table as the framework takes it: count, file names, identifiers, lookup
	pluginLib::Processor::BinaryDataRef getBuiltinResources();

	// The skins that need no folder: one, "TI Vosmir"
	const std::vector<jucePluginEditorLib::PluginEditorState::Skin>& getIncludedSkins();
}
