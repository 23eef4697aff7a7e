#pragma once

#include "patchdb/patchDBTypes.h"

#include <cstdint>
#include <string>

namespace jucePluginEditorLib::patchManager
{
	enum class LayoutType : int32_t
	{
		List = 0,	// shown as "List + Info"
		Grid = 1
	};

	// The kind of a tree group; the values are fixed
	enum class GroupType : int32_t
	{
		Invalid = 0,
		DataSources = 1,
		LocalStorage = 2,
		Factory = 3,
		Categories = 4,
		Tags = 5,
		Favourites = 6,
		CustomA = 7,
		CustomB = 8,
		CustomC = 9,
		Count
	};

	// What a tree node is, for the patch manager's choice of what the patch view shows
	enum class NodeKind : int32_t
	{
		Other = 0,
		Root,
		Group,
		DataSource,
		Tag,
		NoTag
	};

	std::string toString(GroupType _type);
	GroupType toGroupType(pluginLib::patchDB::TagType _type);
	pluginLib::patchDB::TagType toTagType(GroupType _type);
	GroupType toGroupType(pluginLib::patchDB::SourceType _type);

	constexpr uint32_t g_backgroundColour = 0xff222222;
	constexpr uint32_t g_textColour = 0xffeeeeee;
	constexpr uint32_t g_secondaryColour = 0xff999999;
	constexpr uint32_t g_dropColour = 0xff00ff00;
	constexpr uint32_t g_dropRemoveColour = 0xffff0000;
}
