/*
 * Keeps added and removed tags per tag type and converts them to and from JSON. Tags moves a tag
 * between its two sets, and TypedTags forwards to the Tags of one type, creating or dropping the
 * map entry as needed. The changing methods return whether anything changed.
 */
#include "tags.h"

namespace pluginLib::patchDB
{
	bool Tags::add(const std::string& _tag)
	{
		// Leaving the other set first keeps a tag out of both. Adding "x" while it is marked
		// removed counts as a change.
		const bool erased = m_removed.erase(_tag) > 0;
		const bool inserted = m_added.insert(_tag).second;
		return erased || inserted;
	}

	bool Tags::addRemoved(const std::string& _tag)
	{
		const bool erased = m_added.erase(_tag) > 0;
		const bool inserted = m_removed.insert(_tag).second;
		return erased || inserted;
	}

	bool Tags::erase(const std::string& _tag)
	{
		// Both sets are cleaned before the results are combined, since a direct || would skip the
		// second erase.
		const bool a = m_added.erase(_tag) > 0;
		const bool r = m_removed.erase(_tag) > 0;
		return a || r;
	}

	const Tags& TypedTags::get(const TagType _type) const
	{
		static const Tags empty;	// a function-local static is initialised once, thread-safely
		const auto it = m_tags.find(_type);
		return it == m_tags.end() ? empty : it->second;
	}

	bool TypedTags::add(const TagType _type, const std::string& _tag)
	{
		// an absent type is inserted, which is a change even though Tags::add would say so too
		return m_tags[_type].add(_tag);
	}

	bool TypedTags::addRemoved(const TagType _type, const std::string& _tag)
	{
		return m_tags[_type].addRemoved(_tag);
	}

	bool TypedTags::erase(const TagType _type, const std::string& _tag)
	{
		const auto it = m_tags.find(_type);
		if (it == m_tags.end() || !it->second.erase(_tag))
			return false;
		// An emptied type is dropped because operator== tells a type with empty sets from an
		// absent one.
		if (it->second.empty())
			m_tags.erase(it);
		return true;
	}

	bool TypedTags::addAll(const TypedTags& _other)
	{
		bool changed = false;
		for (const auto& [type, tags] : _other.m_tags)
		{
			// Only added tags are merged; the other side's removed marks are left out.
			for (const auto& tag : tags.getAdded())
				changed |= add(type, tag);
		}
		return changed;
	}

	bool TypedTags::containsAdded(const TagType _type, const std::string& _tag) const
	{
		const auto it = m_tags.find(_type);
		return it != m_tags.end() && it->second.containsAdded(_tag);
	}

	bool TypedTags::containsRemoved(const TagType _type, const std::string& _tag) const
	{
		const auto it = m_tags.find(_type);
		return it != m_tags.end() && it->second.containsRemoved(_tag);
	}

	bool TypedTags::empty() const
	{
		for (const auto& [type, tags] : m_tags)
		{
			if (!tags.empty())
				return false;
		}
		return true;
	}

	bool TypedTags::operator==(const TypedTags& _other) const
	{
		// With equal sizes, finding each type of this map in the other is enough; no reverse pass
		// is needed.
		if (m_tags.size() != _other.m_tags.size())
			return false;
		for (const auto& [type, tags] : m_tags)
		{
			const auto it = _other.m_tags.find(type);
			if (it == _other.m_tags.end() || it->second != tags)
				return false;
		}
		return true;
	}

	namespace
	{
		juce::var toArray(const std::unordered_set<std::string>& _tags)
		{
			juce::Array<juce::var> arr;
			for (const auto& tag : _tags)
				arr.add(juce::String(tag));
			return arr;
		}

		template<typename F> void forEachTag(const juce::var& _array, F _func)
		{
			// A property that is missing or not an array gives null here and is treated as having
			// no tags.
			const auto* arr = _array.getArray();
			if (!arr)
				return;
			for (const auto& v : *arr)
			{
				const auto text = v.toString().toStdString();
				if (!text.empty())
					_func(text);
			}
		}
	}

	juce::DynamicObject::Ptr TypedTags::toJson() const
	{
		juce::DynamicObject::Ptr result = new juce::DynamicObject();
		for (const auto& [type, tags] : m_tags)
		{
			juce::DynamicObject::Ptr entry = new juce::DynamicObject();
			if (!tags.getAdded().empty())
				entry->setProperty("added", toArray(tags.getAdded()));
			if (!tags.getRemoved().empty())
				entry->setProperty("removed", toArray(tags.getRemoved()));
			// A type with two empty sets is written as an empty object, which fromJson does not
			// bring back as a present type.
			result->setProperty(juce::String(toString(type)), juce::var(entry.get()));
		}
		return result;
	}

	void TypedTags::fromJson(const juce::DynamicObject& _json)
	{
		// Entries are added to what is already held; nothing is cleared first.
		for (const auto& prop : const_cast<juce::DynamicObject&>(_json).getProperties())
		{
			const auto type = toTagType(prop.name.toString().toStdString());
			if (type == TagType::Invalid)
				continue;
			const auto* entry = prop.value.getDynamicObject();
			if (!entry)
				continue;
			forEachTag(entry->getProperty("added"), [&](const std::string& _tag) { add(type, _tag); });
			// Removed tags are read last, so a tag listed under both names ends up removed.
			forEachTag(entry->getProperty("removed"), [&](const std::string& _tag) { addRemoved(type, _tag); });
		}
	}
}
