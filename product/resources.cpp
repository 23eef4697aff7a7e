#include "product/resources.h"

#include "QuorvelBinaryData.h"

namespace virus
{
	const char* getEmbeddedResource(const char* _identifier, int& _size)
	{
		_size = 0;
		if (!_identifier)
			return nullptr;
		return BinaryData::getNamedResource(_identifier, _size);
	}

	const char* getEmbeddedResourceFileName(const char* _identifier)
	{
		return _identifier ? BinaryData::getNamedResourceOriginalFilename(_identifier) : nullptr;
	}

	pluginLib::Processor::BinaryDataRef getBuiltinResources()
	{
		pluginLib::Processor::BinaryDataRef ref;
		ref.count = BinaryData::namedResourceListSize;
		ref.originalFileNames = BinaryData::originalFilenames;
		ref.namedResourceList = BinaryData::namedResourceList;
		ref.getNamedResourceFunc = getEmbeddedResource;
		return ref;
	}
}
