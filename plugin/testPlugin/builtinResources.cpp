/*
 * Wraps the embedded resource tables in a BinaryDataRef, which points at the tables without
 * copying them and forwards a lookup by name to them.
 */
#include "plugin/testPlugin/builtinResources.h"

#include "testPluginData.h"

namespace pluginLib::testPlugin
{
	Processor::BinaryDataRef builtinResources()
	{
		Processor::BinaryDataRef ref;
		ref.count = testPluginData::namedResourceListSize;
		ref.originalFileNames = testPluginData::originalFilenames;
		ref.namedResourceList = testPluginData::namedResourceList;
		ref.getNamedResourceFunc = [](const char* _name, int& _size) { return testPluginData::getNamedResource(_name, _size); };
		return ref;
	}
}
