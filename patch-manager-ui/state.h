#pragma once

#include "patchdb/patch.h"

#include <array>
#include <vector>

namespace baseLib
{
	class BinaryStream;
}

namespace pluginLib::patchDB
{
	class DB;
}

namespace jucePluginEditorLib::patchManager
{
	// The patch that each of the 16 parts plays, with the search it was chosen in
	class State
	{
	public:
		static constexpr uint32_t PartCount = 16;
		static constexpr uint32_t Version = 1;

		struct Entry
		{
			pluginLib::patchDB::PatchKey patch;
			pluginLib::patchDB::SearchHandle searchHandle = pluginLib::patchDB::InvalidSearchHandle;
		};

		explicit State(pluginLib::patchDB::DB& _db) : m_db(_db) {}

		void setSelectedPatch(uint32_t _part, const pluginLib::patchDB::PatchKey& _key, pluginLib::patchDB::SearchHandle _handle);
		pluginLib::patchDB::PatchKey getPatch(uint32_t _part) const;
		pluginLib::patchDB::SearchHandle getSearchHandle(uint32_t _part) const;
		bool isValid(uint32_t _part) const;
		void clear(uint32_t _part);
		void copy(uint8_t _target, uint8_t _source);

		// The patches of the search in list order and the index of the first that matches the key (-1 if none)
		std::pair<std::vector<pluginLib::patchDB::PatchPtr>, int> getPatchesAndIndex(const pluginLib::patchDB::PatchKey& _key, pluginLib::patchDB::SearchHandle _handle) const;
		std::pair<pluginLib::patchDB::PatchPtr, int> getNeighbourPatch(const pluginLib::patchDB::PatchKey& _key, pluginLib::patchDB::SearchHandle _handle, int _offset) const;
		std::pair<pluginLib::patchDB::PatchPtr, int> getNeighbourPatch(uint32_t _part, int _offset) const;

		void write(baseLib::BinaryStream& _s) const;
		// Throws on damaged bytes; the keys read before the damage stay
		void read(baseLib::BinaryStream& _s);

		static bool isValid(const pluginLib::patchDB::PatchKey& _key);

	private:
		pluginLib::patchDB::DB& m_db;
		std::array<Entry, PartCount> m_entries;
	};
}
