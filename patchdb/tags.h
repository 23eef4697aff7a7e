#pragma once

#include "patchDBTypes.h"

#include <unordered_map>
#include <unordered_set>

#include <juce_core/juce_core.h>

namespace pluginLib::patchDB
{
	// Added and removed tags of one type; a tag is never in both sets.
	class Tags
	{
	public:
		bool add(const std::string& _tag);
		bool addRemoved(const std::string& _tag);
		bool erase(const std::string& _tag);

		bool containsAdded(const std::string& _tag) const { return m_added.find(_tag) != m_added.end(); }
		bool containsRemoved(const std::string& _tag) const { return m_removed.find(_tag) != m_removed.end(); }

		const std::unordered_set<std::string>& getAdded() const { return m_added; }
		const std::unordered_set<std::string>& getRemoved() const { return m_removed; }

		bool empty() const { return m_added.empty() && m_removed.empty(); }
		void clear() { m_added.clear(); m_removed.clear(); }

		bool operator==(const Tags& _other) const { return m_added == _other.m_added && m_removed == _other.m_removed; }
		bool operator!=(const Tags& _other) const { return !(*this == _other); }

	private:
		std::unordered_set<std::string> m_added;
		std::unordered_set<std::string> m_removed;
	};

	class TypedTags
	{
	public:
		// An empty Tags for types that are absent; shared and never modified.
		const Tags& get(TagType _type) const;

		bool add(TagType _type, const std::string& _tag);
		bool addRemoved(TagType _type, const std::string& _tag);
		bool erase(TagType _type, const std::string& _tag);
		bool addAll(const TypedTags& _other);

		bool containsAdded(TagType _type, const std::string& _tag) const;
		bool containsRemoved(TagType _type, const std::string& _tag) const;

		// Types whose two sets are empty do not count.
		bool empty() const;
		void clear() { m_tags.clear(); }

		const std::unordered_map<TagType, Tags>& get() const { return m_tags; }
		// Replaces a type's tags; a type may stay present with empty sets.
		void set(const TagType _type, Tags _tags) { m_tags[_type] = std::move(_tags); }

		// A type present with empty sets differs from an absent type.
		bool operator==(const TypedTags& _other) const;
		bool operator!=(const TypedTags& _other) const { return !(*this == _other); }

		juce::DynamicObject::Ptr toJson() const;
		void fromJson(const juce::DynamicObject& _json);

	private:
		std::unordered_map<TagType, Tags> m_tags;
	};
}
