/*
 * Connects the built-in resource table to the plug-in framework: the lookups pass straight
 * through, and the same table is packed into the reference that the processor's properties carry.
 */
#include "product/resources.h"

#include "resources/resources.h"

namespace virus
{
	namespace
	{
		// made during static initialisation, before any plug-in instance exists; never changed
		const std::vector<jucePluginEditorLib::PluginEditorState::Skin> g_includedSkins{
			{"TI Vosmir", "VirusTI_Vosmir.json", ""},
		};
	}

	const char* getEmbeddedResource(const char* _identifier, int& _size)
	{
		return resources::getEmbeddedResource(_identifier, _size);
	}

	const char* getEmbeddedResourceFileName(const char* _identifier)
	{
		return resources::getEmbeddedResourceFileName(_identifier);
	}

	pluginLib::Processor::BinaryDataRef getBuiltinResources()
	{
		pluginLib::Processor::BinaryDataRef ref;
		ref.count = resources::getResourceCount();
		ref.originalFileNames = resources::getFileNames();
		ref.namedResourceList = resources::getIdentifiers();
		// The table's own function is passed on, so lookups by the framework and through the
		// wrapper above give the same result.
		ref.getNamedResourceFunc = resources::getEmbeddedResource;
		return ref;
	}

	const std::vector<jucePluginEditorLib::PluginEditorState::Skin>& getIncludedSkins()
	{
		return g_includedSkins;
	}
}
