/*
 * Maps source and tag types to the names written in the database's files and back, using the enum
 * value as index into a name table, so each table must keep the enum's order.
 */
#include "patchDBTypes.h"

namespace pluginLib::patchDB
{
	namespace
	{
		constexpr const char* g_sourceTypeNames[] = {"invalid", "rom", "folder", "file", "localstorage"};
		constexpr const char* g_tagTypeNames[] = {"invalid", "category", "tag", "favourites", "customA", "customB", "customC"};

		template<typename T, size_t N> std::string nameOf(const T _value, const char* const (&_names)[N])
		{
			const auto i = static_cast<int32_t>(_value);
			// A value past the table, such as Count, gives an empty string.
			return i >= 0 && static_cast<size_t>(i) < N ? _names[i] : std::string();
		}

		template<typename T, size_t N> T valueOf(const std::string& _name, const char* const (&_names)[N])
		{
			for (size_t i = 0; i < N; ++i)
			{
				if (_name == _names[i])
					return static_cast<T>(i);
			}
			// Unknown names become 0, which is Invalid in both enums.
			return static_cast<T>(0);
		}
	}

	std::string toString(const SourceType _type) { return nameOf(_type, g_sourceTypeNames); }
	std::string toString(const TagType _type) { return nameOf(_type, g_tagTypeNames); }
	SourceType toSourceType(const std::string& _name) { return valueOf<SourceType>(_name, g_sourceTypeNames); }
	TagType toTagType(const std::string& _name) { return valueOf<TagType>(_name, g_tagTypeNames); }
}
