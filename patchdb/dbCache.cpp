/*
 * Stores the database's sources, patches, tags, colours and modifications in one binary cache file
 * and reads them back. The data is a tree of chunks, each with an id and a version, and every
 * write function has a reader that must take the same fields in the same order and width. Saving
 * serializes under shared locks and writes the file after releasing them. Loading parses into
 * separate tables and swaps them in under exclusive locks, so a damaged cache changes nothing and
 * the caller can fall back to the JSON file. Both directions take the data-source lock before the
 * patch lock.
 */
#include "db.h"

#include "base/chunks.h"
#include "base/logging.h"

#include <stdexcept>

namespace pluginLib::patchDB
{
	namespace
	{
		using baseLib::BinaryStream;
		using baseLib::Chunk;
		using baseLib::ChunkWriter;

		// ---- writing

		void writeTags(BinaryStream& _s, const Tags& _tags)
		{
			ChunkWriter cw(_s, "Tags", 1);
			_s.write<uint64_t>(_tags.getAdded().size());
			for (const auto& t : _tags.getAdded())
				_s.write(t);
			_s.write<uint64_t>(_tags.getRemoved().size());
			for (const auto& t : _tags.getRemoved())
				_s.write(t);
		}

		void writeTypedTags(BinaryStream& _s, const TypedTags& _tags)
		{
			ChunkWriter cw(_s, "TpTg", 1);
			_s.write<uint64_t>(_tags.get().size());
			for (const auto& [type, tags] : _tags.get())
			{
				// The type takes 32 bits here but 8 in the tag and colour tables of saveCache; the
				// readers use the same widths.
				_s.write<uint32_t>(static_cast<uint32_t>(type));
				writeTags(_s, tags);
			}
		}

		void writeModifications(BinaryStream& _s, const PatchModifications& _mods)
		{
			ChunkWriter cw(_s, "PMod", 1);
			_s.write(_mods.name);
			writeTypedTags(_s, _mods.tags);
		}

		void writePatch(BinaryStream& _s, const Patch& _patch)
		{
			ChunkWriter cw(_s, "Patc", 2);
			_s.write(_patch.name);
			_s.write<uint32_t>(_patch.bank);
			_s.write<uint32_t>(_patch.program);
			// Empty modifications are stored as absent, so such a patch reads back with a null
			// pointer instead of an empty object.
			const bool hasMods = _patch.modifications && !_patch.modifications->empty();
			_s.write<uint8_t>(hasMods ? 1 : 0);
			if (hasMods)
				writeModifications(_s, *_patch.modifications);
			writeTypedTags(_s, _patch.tags);
			// Raw bytes with no count in front: the reader relies on the hash having the same
			// fixed size, so changing that size needs a new chunk version.
			_s.writeBytes(_patch.hash.data(), _patch.hash.size());
			_s.write(_patch.sysex);
		}

		// The parent is left out because it may not have been written yet; saveCache stores the
		// links separately. Patch order is not kept either, as the set is ordered by pointer; the
		// program number carries it.
		void writeDataSource(BinaryStream& _s, const DataSource& _ds)
		{
			ChunkWriter cw(_s, "DatS", 1);
			_s.write<uint8_t>(static_cast<uint8_t>(_ds.type));
			_s.write<uint8_t>(static_cast<uint8_t>(_ds.origin));
			_s.write(_ds.name);
			_s.write<uint32_t>(_ds.bank);
			_s.write<uint32_t>(static_cast<uint32_t>(_ds.patches.size()));
			for (const auto& p : _ds.patches)
				writePatch(_s, *p);
		}

		// ---- reading

		[[noreturn]] void fail(const char* _what)
		{
			throw std::range_error(_what);
		}

		// A count can never be larger than what the bytes left could hold; checked before anything is reserved.
		template<typename T> T readCount(BinaryStream& _s, const size_t _minBytesPerItem)
		{
			const auto n = _s.read<T>();
			// Dividing avoids the overflow a multiplication could have. With 100 bytes left and 12
			// per item, 100 / 12 allows 8 items, so a count of 9 fails; a count of 0 passes.
			if (static_cast<uint64_t>(n) > _s.remainingBytes() / _minBytesPerItem)
				fail("count exceeds the data");
			return n;
		}

		// The least a nested chunk can take up, used as the lower bound per item in readCount.
		constexpr size_t g_chunkHeader = 12;

		// A value the writer cannot have written makes the cache damaged: the next save would drop it.
		template<typename E, typename T> E readEnum(BinaryStream& _s, const E _last)
		{
			const auto v = _s.read<T>();
			if (static_cast<uint64_t>(v) > static_cast<uint64_t>(_last))
				fail("enumeration value out of range");
			return static_cast<E>(v);
		}

		// Count stands one past the last value, so a type added before it is accepted without a
		// change here.
		constexpr auto g_lastTagType = static_cast<TagType>(static_cast<int32_t>(TagType::Count) - 1);
		constexpr auto g_lastSourceType = static_cast<SourceType>(static_cast<int32_t>(SourceType::Count) - 1);

		BinaryStream expect(BinaryStream& _s, const char* _id, const uint32_t _version)
		{
			Chunk c;
			return c.readExpected(_s, _id, _version);
		}

		bool readTags(BinaryStream& _s, Tags& _tags)
		{
			auto p = expect(_s, "Tags", 1);
			// The writer puts at least its two counts into this chunk, even without tags, so a
			// stream already at its end means the chunk was not found as expected. The other
			// readers test for the same reason.
			if (p.eof())
				return false;
			for (auto n = readCount<uint64_t>(p, 4); n; --n)
				_tags.add(p.read<std::string>());
			for (auto n = readCount<uint64_t>(p, 4); n; --n)
				_tags.addRemoved(p.read<std::string>());
			return true;
		}

		bool readTypedTags(BinaryStream& _s, TypedTags& _tags)
		{
			auto p = expect(_s, "TpTg", 1);
			if (p.eof())
				return false;
			// The smallest item is a 4-byte type followed by a Tags chunk.
			for (auto n = readCount<uint64_t>(p, 4 + g_chunkHeader); n; --n)
			{
				const auto type = readEnum<TagType, uint32_t>(p, g_lastTagType);
				Tags t;
				if (!readTags(p, t))
					return false;
				_tags.set(type, std::move(t));
			}
			return true;
		}

		bool readModifications(BinaryStream& _s, PatchModifications& _mods)
		{
			auto p = expect(_s, "PMod", 1);
			if (p.eof())
				return false;
			_mods.name = p.read<std::string>();
			return readTypedTags(p, _mods.tags);
		}

		PatchPtr readPatch(BinaryStream& _s)
		{
			auto p = expect(_s, "Patc", 2);
			if (p.eof())
				return {};
			auto patch = std::make_shared<Patch>();
			patch->name = p.read<std::string>();
			patch->bank = p.read<uint32_t>();
			patch->program = p.read<uint32_t>();
			if (p.read<uint8_t>())
			{
				auto mods = std::make_shared<PatchModifications>();
				if (!readModifications(p, *mods))
					return {};
				patch->setModifications(mods);
			}
			if (!readTypedTags(p, patch->tags))
				return {};
			if (!p.readBytes(patch->hash.data(), patch->hash.size()))
				p.checkFail();
			p.read(patch->sysex);
			// Done last, because the modifications were attached before the patch's tags, hash and
			// sysex had been read.
			if (patch->modifications)
				patch->modifications->updateCache();
			return patch;
		}

		DataSourceNodePtr readDataSource(BinaryStream& _s)
		{
			auto p = expect(_s, "DatS", 1);
			if (p.eof())
				return {};
			auto ds = std::make_shared<DataSourceNode>();
			ds->type = readEnum<SourceType, uint8_t>(p, g_lastSourceType);
			// Scan is named as the highest origin; one added after it would be refused until this
			// limit is raised.
			ds->origin = readEnum<DataSourceOrigin, uint8_t>(p, DataSourceOrigin::Scan);
			ds->name = p.read<std::string>();
			ds->bank = p.read<uint32_t>();
			// One unreadable patch rejects the whole source, and with it the cache. The patches
			// get their source pointer later, in readTables.
			for (auto n = readCount<uint32_t>(p, g_chunkHeader); n; --n)
			{
				auto patch = readPatch(p);
				if (!patch)
					return {};
				ds->patches.insert(patch);
			}
			return ds;
		}

		// Has the same table types as the members of DB, so readCache can install each with a
		// move.
		struct CacheTables
		{
			std::map<DataSource, DataSourceNodePtr> dataSources;
			std::unordered_map<TagType, std::set<std::string>> tags;
			std::unordered_map<TagType, std::unordered_map<std::string, uint32_t>> colors;
			std::map<PatchKey, PatchModificationsPtr> modifications;
		};

		// Links name their nodes by position; every node must be reached from a root, in a tree.
		bool linkNodes(const std::vector<DataSourceNodePtr>& _nodes, const std::map<uint32_t, uint32_t>& _links)
		{
			const auto n = _nodes.size();
			// Checked first, because the loops below use these numbers as indices without further
			// tests.
			for (const auto& [child, parent] : _links)
			{
				if (child >= n || parent >= n || child == parent)
					return false;
			}

			std::vector<bool> placed(n, false);
			// A node without a link is a root and counts as placed from the start.
			for (uint32_t i = 0; i < n; ++i)
				placed[i] = _links.find(i) == _links.end();

			// Children are attached only to placed parents. With links 1 to 2 and 2 to 0, the
			// first pass skips 1 and puts 2 under 0, the second puts 1 under 2. Links 1 to 2 and 2
			// to 1 make no progress and fail before any pointer is set; nodes that held each other
			// as parents would never be freed.
			auto pending = _links;
			while (!pending.empty())
			{
				bool progress = false;
				for (auto it = pending.begin(); it != pending.end();)
				{
					if (!placed[it->second])
					{
						++it;
						continue;
					}
					_nodes[it->first]->setParent(_nodes[it->second]);
					placed[it->first] = true;
					it = pending.erase(it);
					progress = true;
				}
				if (!progress)
					return false;	// a cycle, or a parent that never gets a node
			}
			return true;
		}

		bool readTables(BinaryStream& _file, CacheTables& _t)
		{
			auto root = expect(_file, "Pmpm", 2);
			if (root.eof())
				return false;

			auto dsChunk = expect(root, "PmDs", 1);
			if (dsChunk.eof())
				return false;
			std::vector<DataSourceNodePtr> nodes;
			for (auto n = readCount<uint32_t>(dsChunk, g_chunkHeader); n; --n)
			{
				auto ds = readDataSource(dsChunk);
				if (!ds)
					return false;
				nodes.push_back(std::move(ds));
			}
			std::map<uint32_t, uint32_t> links;
			for (auto m = readCount<uint32_t>(dsChunk, 8); m; --m)
			{
				const auto child = dsChunk.read<uint32_t>();
				const auto parent = dsChunk.read<uint32_t>();
				// A child has one parent: if its number occurs twice, the first link stays.
				links.emplace(child, parent);
			}
			if (!linkNodes(nodes, links))
				fail("data source links out of range or cyclic");

			// The source pointer is not in the file and is restored here. Of two nodes with equal
			// type, bank and name, the first one stays in the table.
			for (const auto& node : nodes)
			{
				for (const auto& p : node->patches)
					p->source = node;
				_t.dataSources.emplace(static_cast<const DataSource&>(*node), node);
			}

			auto tagChunk = expect(root, "PmTs", 1);
			if (tagChunk.eof())
				return false;
			// The smallest entry is a 1-byte type and a 4-byte count, for an empty set.
			for (auto t = readCount<uint32_t>(tagChunk, 5); t; --t)
			{
				const auto type = readEnum<TagType, uint8_t>(tagChunk, g_lastTagType);
				std::set<std::string> set;
				for (auto k = readCount<uint32_t>(tagChunk, 4); k; --k)
					set.insert(tagChunk.read<std::string>());
				_t.tags.emplace(type, std::move(set));
			}

			auto colorChunk = expect(root, "PmTC", 1);
			if (colorChunk.eof())
				return false;
			for (auto t = readCount<uint32_t>(colorChunk, 5); t; --t)
			{
				const auto type = readEnum<TagType, uint8_t>(colorChunk, g_lastTagType);
				std::unordered_map<std::string, uint32_t> table;
				for (auto k = readCount<uint32_t>(colorChunk, 8); k; --k)
				{
					auto tag = colorChunk.read<std::string>();
					const auto color = colorChunk.read<uint32_t>();
					table.emplace(std::move(tag), color);
				}
				_t.colors.emplace(type, std::move(table));
			}

			auto modChunk = expect(root, "PMds", 1);
			if (modChunk.eof())
				return false;
			for (auto e = readCount<uint32_t>(modChunk, 4 + g_chunkHeader); e; --e)
			{
				auto key = PatchKey::fromString(modChunk.read<std::string>());
				// The key's source was parsed from text and is a different object from the loaded
				// node. Swapping in the node gives the loop below its patches; a source not in the
				// table is left as parsed.
				if (key.source)
				{
					const auto it = _t.dataSources.find(*key.source);
					if (it != _t.dataSources.end())
						key.source = it->second;
				}
				auto mods = std::make_shared<PatchModifications>();
				if (!readModifications(modChunk, *mods))
					return false;
				const auto inserted = _t.modifications.emplace(key, mods);
				if (!inserted.second || !key.source)
					continue;
				// only patches of the key's own source can match it
				for (const auto& p : key.source->patches)
				{
					// Replaces the modifications read with the patch by the table's object, so
					// both share one and a change made through either is seen by the other.
					if (p->matches(key))
						p->setModifications(mods);
				}
			}
			return true;
		}
	}

	void DB::saveCache()
	{
		if (!m_fileOps->hasWriteAccess(m_cacheFileName))
			return;

		BinaryStream s;
		{
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);

			// a generous estimate, so that a database of 100k patches is never copied while it grows
			size_t estimate = 4096;
			// For example, 1000 patches with 256 bytes of sysex and 16-character names add 1000 *
			// (256 + 16 + 160) = 432000 bytes to the initial 4096.
			for (const auto& [key, node] : m_dataSources)
			{
				for (const auto& p : node->patches)
					estimate += p->sysex.size() + p->name.size() + 160;
			}
			s.reserve(estimate);

			ChunkWriter root(s, "Pmpm", 2);
			{
				ChunkWriter cw(s, "PmDs", 1);
				std::map<const DataSourceNode*, uint32_t> index;
				s.write<uint32_t>(static_cast<uint32_t>(m_dataSources.size()));
				for (const auto& [key, node] : m_dataSources)
				{
					// A node's number is its position in the order written, starting at 0; the
					// reader pushes nodes in that same order, so the links below fit.
					index.emplace(node.get(), static_cast<uint32_t>(index.size()));
					writeDataSource(s, *node);
				}
				std::vector<std::pair<uint32_t, uint32_t>> links;
				for (const auto& [key, node] : m_dataSources)
				{
					if (!node->hasParent())
						continue;
					// a parent that is not in the table has no index: the source reads back without one
					const auto it = index.find(node->getParent().get());
					if (it != index.end())
						links.emplace_back(index[node.get()], it->second);
				}
				std::sort(links.begin(), links.end());
				s.write<uint32_t>(static_cast<uint32_t>(links.size()));
				for (const auto& [child, parent] : links)
				{
					s.write<uint32_t>(child);
					s.write<uint32_t>(parent);
				}
			}
			{
				ChunkWriter cw(s, "PmTs", 1);
				s.write<uint32_t>(static_cast<uint32_t>(m_tags.size()));
				for (const auto& [type, set] : m_tags)
				{
					s.write<uint8_t>(static_cast<uint8_t>(type));
					s.write<uint32_t>(static_cast<uint32_t>(set.size()));
					for (const auto& t : set)
						s.write(t);
				}
			}
			{
				ChunkWriter cw(s, "PmTC", 1);
				s.write<uint32_t>(static_cast<uint32_t>(m_tagColors.size()));
				for (const auto& [type, table] : m_tagColors)
				{
					s.write<uint8_t>(static_cast<uint8_t>(type));
					s.write<uint32_t>(static_cast<uint32_t>(table.size()));
					for (const auto& [tag, color] : table)
					{
						s.write(tag);
						s.write<uint32_t>(color);
					}
				}
			}
			{
				ChunkWriter cw(s, "PMds", 1);
				s.write<uint32_t>(static_cast<uint32_t>(m_patchModifications.size()));
				for (const auto& [key, mods] : m_patchModifications)
				{
					// The text form must be one that PatchKey::fromString can parse, since
					// readTables rebuilds the key from it.
					s.write(key.toString(true));
					writeModifications(s, *mods);
				}
			}
		}

		// Both locks are released by now, so a slow disk does not hold up threads that want to
		// change the tables.
		m_fileOps->replaceFile(m_cacheFileName, s.data(), static_cast<size_t>(s.getWritePos()));
		m_cacheDirty = false;
	}

	bool DB::loadCache()
	{
		// Set before anything can fail: a missing or unreadable cache leaves it true, so the
		// destructor may write a new one. readCache clears it on success.
		m_cacheDirty = true;
		if (!m_cacheFileName.existsAsFile())
			return false;
		std::vector<uint8_t> bytes;
		if (!m_fileOps->readFile(m_cacheFileName, bytes))
			return false;
		return readCache(bytes);
	}

	bool DB::readCache(const std::vector<uint8_t>& _data)
	{
		// parsed into new tables without any lock, so the UI never waits for the file; installed after
		CacheTables t;
		try
		{
			BinaryStream s(static_cast<const void*>(_data.data()), _data.size());
			if (!readTables(s, t))
				return false;
		}
		catch (const std::exception& e)
		{
			LOG("Failed to read patch manager cache, " << e.what());
			return false;
		}

		// gathered before the locks: walking 100k patches is the slow part, and nobody sees them yet
		std::vector<PatchPtr> all;
		for (const auto& [key, node] : t.dataSources)
			all.insert(all.end(), node->patches.begin(), node->patches.end());

		{
			// Exclusive, and in the same order as in saveCache; taking them the other way round
			// could deadlock.
			std::unique_lock dsLock(m_dataSourcesMutex);
			std::unique_lock patchLock(m_patchesMutex);
			m_dataSources = std::move(t.dataSources);
			m_tags = std::move(t.tags);
			m_tagColors = std::move(t.colors);
			m_patchModifications = std::move(t.modifications);

			// Runs while both locks are held, so no other thread can change the new tables before
			// the searches know their patches.
			updateSearches(all);

			// The UI thread collects these flags on its next uiProcess. m_tags is read here under
			// the patch lock still held.
			setDirty([this](Dirty& _d)
			{
				_d.dataSources = true;
				_d.patches = true;
				for (const auto& [type, set] : m_tags)
					_d.tags.insert(type);
			});
			m_cacheDirty = false;
		}
		return true;
	}
}
