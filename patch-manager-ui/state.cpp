/*
 * Remembers for each part which patch was chosen and in which search, and finds the patches around
 * it. A neighbour lookup takes the results of the search, sorts them with the list's own sort
 * function, locates the key and steps by the offset with wrap-around. Part numbers out of range
 * are ignored or give empty results. Only the patch keys go into a stream, so read() leaves the
 * search handles as they were.
 */
#include "patch-manager-ui/state.h"

#include "editor/listModel.h"

#include "patchdb/dataSource.h"
#include "patchdb/db.h"
#include "patchdb/search.h"

#include "base/binaryStream.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	bool State::isValid(const PatchKey& _key)
	{
		return _key.source && _key.source->type != SourceType::Invalid;
	}

	void State::setSelectedPatch(const uint32_t _part, const PatchKey& _key, const SearchHandle _handle)
	{
		if (_part >= PartCount)
			return;
		m_entries[_part] = {_key, _handle};
	}

	PatchKey State::getPatch(const uint32_t _part) const
	{
		return _part < PartCount ? m_entries[_part].patch : PatchKey();
	}

	SearchHandle State::getSearchHandle(const uint32_t _part) const
	{
		return _part < PartCount ? m_entries[_part].searchHandle : InvalidSearchHandle;
	}

	bool State::isValid(const uint32_t _part) const
	{
		return _part < PartCount && isValid(m_entries[_part].patch) && m_entries[_part].searchHandle != InvalidSearchHandle;
	}

	void State::clear(const uint32_t _part)
	{
		if (_part < PartCount)
			m_entries[_part] = {};
	}

	void State::copy(const uint8_t _target, const uint8_t _source)
	{
		if (_target < PartCount && _source < PartCount)
			m_entries[_target] = m_entries[_source];
	}

	std::pair<std::vector<PatchPtr>, int> State::getPatchesAndIndex(const PatchKey& _key, const SearchHandle _handle) const
	{
		const auto search = m_db.getSearch(_handle);
		if (!search)
			return {{}, -1};

		std::vector<PatchPtr> patches = search->getResults();
		// A search bound to a source node is sorted by that node's type; otherwise the source type
		// in the request decides.
		const auto type = search->request.sourceNode ? search->request.sourceNode->type : search->request.sourceType;
		ListModel::sortPatches(patches, type);

		for (size_t i = 0; i < patches.size(); ++i)
		{
			if (patches[i]->matches(_key))
				return {std::move(patches), static_cast<int>(i)};
		}
		return {std::move(patches), -1};
	}

	std::pair<PatchPtr, int> State::getNeighbourPatch(const PatchKey& _key, const SearchHandle _handle, const int _offset) const
	{
		const auto [patches, index] = getPatchesAndIndex(_key, _handle);
		if (index < 0 || patches.size() < 2)
			return {{}, -1};

		const auto n = static_cast<int>(patches.size());
		auto target = _offset + index;
		// Wraps once at most: with 8 patches, index 0 and offset -1 give 7, index 7 and offset 1
		// give 0. Index 0 and offset -9 end at -1, which yields no patch.
		if (target < 0)
			target += n;
		if (target >= n)
			target -= n;
		if (target < 0 || target >= n)
			return {{}, -1};
		return {patches[static_cast<size_t>(target)], target};
	}

	std::pair<PatchPtr, int> State::getNeighbourPatch(const uint32_t _part, const int _offset) const
	{
		if (_part >= PartCount)
			return {{}, -1};
		return getNeighbourPatch(m_entries[_part].patch, m_entries[_part].searchHandle, _offset);
	}

	void State::write(baseLib::BinaryStream& _s) const
	{
		_s.write<uint32_t>(Version);
		_s.write<uint32_t>(PartCount);
		for (const auto& e : m_entries)
			_s.write(e.patch.toString(true));
	}

	void State::read(baseLib::BinaryStream& _s)
	{
		// On another version no entry changes, though the version number has been consumed.
		if (_s.read<uint32_t>() != Version)
			return;
		const auto count = _s.read<uint32_t>();
		for (uint32_t i = 0; i < count; ++i)
		{
			// Keys beyond PartCount are read and dropped, so the stream still ends up behind the
			// whole block.
			const auto text = _s.read<std::string>();
			auto key = PatchKey::fromString(text);
			if (i < PartCount)
				m_entries[i].patch = std::move(key);
		}
	}
}
