/*
 * Maps the kinds of tree groups to their display names and to the database's tag and source types.
 * The two tag conversions are inverses for the six tag kinds, while the source conversion goes one
 * way, as folders and files share a group. Values without a counterpart become Invalid.
 */
#include "patch-manager-ui/types.h"

namespace jucePluginEditorLib::patchManager
{
	using pluginLib::patchDB::SourceType;
	using pluginLib::patchDB::TagType;

	std::string toString(const GroupType _type)
	{
		static const char* const names[] = {"Invalid", "Data Sources", "User", "Factory", "Categories", "Tags", "Favourites", "CustomA", "CustomB", "CustomC"};
		// The names are indexed by the enum's value, so their order must follow it. A negative
		// value turns into a huge index and, like Count, yields "Invalid".
		const auto i = static_cast<size_t>(_type);
		return i < std::size(names) ? names[i] : names[0];
	}

	GroupType toGroupType(const TagType _type)
	{
		switch (_type)
		{
		case TagType::Category: return GroupType::Categories;
		case TagType::Tag: return GroupType::Tags;
		case TagType::Favourites: return GroupType::Favourites;
		case TagType::CustomA: return GroupType::CustomA;
		case TagType::CustomB: return GroupType::CustomB;
		case TagType::CustomC: return GroupType::CustomC;
		default: return GroupType::Invalid;
		}
	}

	TagType toTagType(const GroupType _type)
	{
		switch (_type)
		{
		case GroupType::Categories: return TagType::Category;
		case GroupType::Tags: return TagType::Tag;
		case GroupType::Favourites: return TagType::Favourites;
		case GroupType::CustomA: return TagType::CustomA;
		case GroupType::CustomB: return TagType::CustomB;
		case GroupType::CustomC: return TagType::CustomC;
		default: return TagType::Invalid;
		}
	}

	GroupType toGroupType(const SourceType _type)
	{
		switch (_type)
		{
		case SourceType::Rom: return GroupType::Factory;
		case SourceType::Folder:
		case SourceType::File: return GroupType::DataSources;
		case SourceType::LocalStorage: return GroupType::LocalStorage;
		default: return GroupType::Invalid;
		}
	}
}
