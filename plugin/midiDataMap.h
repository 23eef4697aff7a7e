/*
 * Keeps the entries sorted by kind and free of duplicates in the first m_size slots of the array,
 * so that lookups can use a binary search. The constructor, emplace and operator[] all go through
 * insert, which upholds both rules. Iterators are plain pointers into the array, and an insert or
 * erase may shift other entries under them.
 */
#pragma once

#include "plugin/types.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace pluginLib
{
	// The values that travel with a packet, by kind: a map ordered by kind in a fixed array, so
	// that building a parameter change on the host's thread allocates nothing. The part of
	// std::map's interface that packets use; an existing key keeps its value on insert and emplace.
	class MidiDataMap
	{
	public:
		// every kind of MidiDataType, with room to spare
		static constexpr size_t Capacity = 16;

		using key_type = MidiDataType;
		using mapped_type = uint8_t;
		using value_type = std::pair<MidiDataType, uint8_t>;
		using iterator = value_type*;
		using const_iterator = const value_type*;

		MidiDataMap() = default;
		MidiDataMap(const std::initializer_list<value_type> _values)
		{
			for (const auto& v : _values)
				insert(v);
		}

		// Gives write access to the key as well; changing a key here would break the order that
		// the search relies on.
		iterator begin() { return m_entries.data(); }
		iterator end() { return m_entries.data() + m_size; }
		const_iterator begin() const { return m_entries.data(); }
		const_iterator end() const { return m_entries.data() + m_size; }

		size_t size() const { return m_size; }
		bool empty() const { return m_size == 0; }
		void clear() { m_size = 0; }

		iterator find(const MidiDataType _key) { return findIn(*this, _key); }
		const_iterator find(const MidiDataType _key) const { return findIn(*this, _key); }
		size_t count(const MidiDataType _key) const { return find(_key) != end() ? 1 : 0; }
		bool contains(const MidiDataType _key) const { return count(_key) != 0; }

		std::pair<iterator, bool> insert(const value_type& _value)
		{
			const auto it = lowerBound(_value.first);
			if (it != end() && it->first == _value.first)
				return {it, false};
			// Checked after the search for the key, so a full map still accepts an insert of a
			// kind it already holds.
			if (m_size == Capacity)
				throw std::length_error("more kinds of MIDI data than a packet can carry");
			// Opens a gap by moving the tail up from its far end, as the ranges overlap: with
			// kinds 1, 3, 5, inserting 4 moves 5 to slot 3 and puts 4 in slot 2.
			std::move_backward(it, end(), end() + 1);
			*it = _value;
			++m_size;
			return {it, true};
		}
		std::pair<iterator, bool> emplace(const MidiDataType _key, const uint8_t _value) { return insert({_key, _value}); }

		// A missing kind is added with value 0, so reading through this operator can grow the map;
		// at() does not.
		uint8_t& operator[](const MidiDataType _key) { return insert({_key, 0}).first->second; }

		uint8_t at(const MidiDataType _key) const
		{
			const auto it = find(_key);
			if (it == end())
				throw std::out_of_range("no MIDI data of this kind");
			return it->second;
		}

		size_t erase(const MidiDataType _key)
		{
			const auto it = find(_key);
			if (it == end())
				return 0;
			// Closes the gap; for the last entry the range is empty and only the size changes.
			std::move(it + 1, end(), it);
			--m_size;
			return 1;
		}

		// Compares the used entries only: slots past m_size may still hold erased or cleared
		// values.
		bool operator==(const MidiDataMap& _other) const { return std::equal(begin(), end(), _other.begin(), _other.end()); }

	private:
		// Templated on Self so that one search serves const and non-const maps and returns the
		// matching iterator type.
		template<typename Self> static auto lowerBound(Self& _self, const MidiDataType _key) -> decltype(_self.begin())
		{
			return std::lower_bound(_self.begin(), _self.end(), _key, [](const value_type& _v, const MidiDataType _k) { return _v.first < _k; });
		}

		template<typename Self> static auto findIn(Self& _self, const MidiDataType _key) -> decltype(_self.begin())
		{
			const auto it = lowerBound(_self, _key);
			// The lower bound may be the next larger kind or the end, so both are ruled out before
			// it counts as a hit.
			return it != _self.end() && it->first == _key ? it : _self.end();
		}

		iterator lowerBound(const MidiDataType _key) { return lowerBound(*this, _key); }

		std::array<value_type, Capacity> m_entries{};
		size_t m_size = 0;
	};
}
