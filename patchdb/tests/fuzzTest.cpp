// Seeded mutations of the database's own files through their readers: patchmanagerdb.json, a
// sidecar and the binary cache. The readers must neither crash nor read out of bounds (run under
// QV_SANITIZER=address too). The seed is printed; QV_FUZZ_SEED replays it, QV_FUZZ_SECONDS sets the time.
#include "support/testDB.h"

#include "base/chunks.h"
#include "base/fuzzMutator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace pluginLib::patchDB::test
{
	namespace
	{
		using Bytes = std::vector<uint8_t>;

		// The using declarations open the database's own load and save functions to the tests,
		// which can then call one reader directly with bytes of their choosing.
		class FuzzDB : public TestDB
		{
		public:
			// makeSeeds passes the same false and then calls startLoaderThread itself. Nothing
			// here makes that call, so the tests drive the readers from their own thread.
			explicit FuzzDB(const juce::File& _dir) : TestDB(_dir, false) {}
			using DB::loadJson;
			using DB::loadDataSourceJson;
			using DB::readCache;
			using DB::saveCache;
			using DB::saveJson;
		};

		Bytes toBytes(const std::string& _s) { return {_s.begin(), _s.end()}; }

		// Truncation matters because the fuzz loops write to the same path again and again: a
		// short input must not keep the tail of a longer one before it.
		void writeFile(const std::string& _path, const Bytes& _data)
		{
			std::ofstream f(_path, std::ios::binary | std::ios::trunc);
			f.write(reinterpret_cast<const char*>(_data.data()), static_cast<std::streamsize>(_data.size()));
		}

		Bytes readFile(const std::string& _path)
		{
			std::ifstream f(_path, std::ios::binary);
			// Stream buffer iterators copy raw bytes without skipping whitespace. A file that
			// can't be opened yields an empty vector, not an error.
			return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
		}

		// A populated database saved once: its json, a sidecar and its cache are the seeds.
		struct Seeds
		{
			Bytes json, sidecar, cache;
		};

		Seeds makeSeeds()
		{
			TempFolder dir, files;
			files.write("f.syx", concat({makeToyPatch("A", 1), makeToyPatch("B", 2, 3, {4})}));
			Seeds seeds;
			{
				TestDB db(juce::File(dir.path().string()), false);
				// The bank is filled in before its source is added and before the loader starts,
				// so the loader finds its data in place.
				db.romBanks[0] = makeRomBank(0, 5);
				db.addDataSource(romSource(0));
				db.startLoaderThread();
				db.addDataSource(fileSource(files.file("f.syx")));
				db.addDataSource(localStorage("Bank"));
				// Both sources must be loaded before the lookups below, or getPatches would have
				// nothing to rename, tag or copy.
				db.settle();
				const auto file = db.getDataSource(fileSource(files.file("f.syx")));
				const auto rom = db.getDataSource(romSource(0));
				for (const auto& p : db.getPatches(file))
					db.renamePatch(p, p->name + " x");
				TypedTags t;
				t.add(TagType::Favourites, "fav");
				// A removed tag next to an added one puts both kinds of tag change into the seeds.
				t.addRemoved(TagType::Category, "Bass");
				db.modifyTags(db.getPatches(rom), t);
				db.copyPatchesTo(db.getDataSource(localStorage("Bank")), db.getPatches(rom));
				db.setTagColor(TagType::Favourites, "fav", 0xff00ff00);
				db.settle();
				seeds.json = readFile(dir.file("patchmanagerdb.json"));
				seeds.sidecar = readFile(files.file("f.syx.json"));
			}
			// The cache is read only after the inner scope has destroyed the database, while the
			// json and the sidecar are read from the live one after settle.
			seeds.cache = readFile(dir.file("patchmanagerdb.cache"));
			return seeds;
		}

		// Runs each seed unchanged first, whatever the time limit, then mutated copies until time
		// is up. _seeds must not be empty, since its size is the divisor that picks the next
		// input.
		template<typename F> void fuzzLoop(const char* _name, const std::vector<Bytes>& _seeds, F _run)
		{
			const auto seed = baseLib::fuzz::fuzzSeed(20261226);
			std::cout << "fuzz entry " << _name << " seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
			uint64_t state = seed;
			const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(1.5));
			size_t runs = 0;
			for (const auto& s : _seeds)
				_run(s), ++runs;
			while (std::chrono::steady_clock::now() < end)
			{
				auto input = _seeds[baseLib::fuzz::nextRandom(state) % _seeds.size()];
				// One to four mutations are stacked on a copy, so the seeds themselves stay intact
				// for later rounds.
				const auto rounds = 1 + baseLib::fuzz::nextRandom(state) % 4;
				for (uint64_t r = 0; r < rounds; ++r)
					baseLib::fuzz::mutate(input, {}, state);
				_run(input);
				++runs;
			}
			std::cout << "fuzz entry " << _name << ": " << runs << " inputs" << std::endl;
		}

		// Builds a small cache by hand in which a count promises more than the bytes that follow.
		// The nested scopes end the inner chunks before the outer ones, and the bytes are taken
		// once all are closed.
		Bytes cacheWithCount(uint64_t _count, bool _wide)
		{
			baseLib::BinaryStream s;
			{
				baseLib::ChunkWriter root(s, "Pmpm", 2);
				{
					baseLib::ChunkWriter ds(s, "PmDs", 1);
					s.write<uint32_t>(1);
					{
						baseLib::ChunkWriter d(s, "DatS", 1);
						s.write<uint8_t>(3);
						s.write<uint8_t>(1);
						s.write(std::string("f"));
						s.write<uint32_t>(0xffffffff);
						s.write<uint32_t>(1);
						baseLib::ChunkWriter p(s, "Patc", 2);
						s.write(std::string("n"));
						s.write<uint32_t>(0);
						s.write<uint32_t>(0);
						s.write<uint8_t>(0);
						baseLib::ChunkWriter t(s, "TpTg", 1);
						// The wide form puts the full 64 bits first in the chunk. The narrow form
						// writes 1 there and cuts the count to 32 bits further on:
						// 0xffffffffffffffff becomes 0xffffffff, and 1 << 40 becomes 0.
						if (_wide)
							s.write<uint64_t>(_count);
						else
							s.write<uint64_t>(1), s.write<uint32_t>(1), s.write<uint32_t>(static_cast<uint32_t>(_count));
					}
					s.write<uint32_t>(static_cast<uint32_t>(_count));
				}
			}
			Bytes b;
			s.toVector(b);
			return b;
		}
	}

	TEST(PatchDbFuzz, DatabaseAndSidecarJson)
	{
		const auto seeds = makeSeeds();
		// Beside the real files stand inputs that mutation would hardly reach: 100000 unclosed
		// brackets, numbers just outside the 64-bit ranges (18446744073709551616 is 2^64), and
		// members of the wrong type.
		const std::vector<Bytes> inputs{seeds.json, seeds.sidecar,
			toBytes(std::string(100000, '[')), toBytes("{\"patches\":" + std::string(70, '{')),
			toBytes(R"({"tagColors":{"tag":{"a":1e400,"b":18446744073709551616,"c":-9223372036854775809,"d":"12","e":[1]}}})"),
			toBytes(R"({"datasources":{"type":"file"},"tags":[],"tagColors":5,"patches":[1,2]})"),
			toBytes(R"({"patches":{"type|file|name|x|prog|99999999999999999999|hash|zz":{"tags":{"tag":{"added":[{},[]]}},"name":7}}})")};

		TempFolder dir, files;
		files.write("f.syx", concat({makeToyPatch("A", 1), makeToyPatch("B", 2, 3, {4})}));
		const auto sidecarPath = files.file("f.syx.json");
		// Each input is tried both as the database file and as the sidecar, so either reader also
		// meets documents shaped for the other.
		fuzzLoop("DatabaseJson", inputs, [&](const Bytes& _input)
		{
			writeFile(dir.file("patchmanagerdb.json"), _input);
			FuzzDB db(juce::File(dir.path().string()));
			db.loadJson();

			writeFile(sidecarPath, _input);
			auto node = std::make_shared<DataSourceNode>(fileSource(files.file("f.syx")));
			std::vector<PatchPtr> patches;
			for (auto msg : {makeToyPatch("A", 1), makeToyPatch("B", 2, 3, {4})})
			{
				// The patches are built by hand to match the two messages in f.syx. The program is
				// taken from the list's size before the push, giving 0 and 1.
				auto p = db.initializePatch(std::move(msg));
				p->source = node;
				p->program = static_cast<uint32_t>(patches.size());
				patches.push_back(p);
			}
			db.loadDataSourceJson(node, patches);
			// whatever was read must write out again
			db.saveJson();
			// Files with this mark in their name are deleted after each run, so they can't pile up
			// in the folder while the loop goes on.
			for (const auto& e : std::filesystem::directory_iterator(dir.path()))
			{
				if (e.path().filename().string().find(".corrupt-") != std::string::npos)
					std::filesystem::remove(e.path());
			}
		});
	}

	TEST(PatchDbFuzz, CacheReader)
	{
		const auto seeds = makeSeeds();
		std::vector<Bytes> inputs{seeds.cache};
		for (const uint64_t count : {uint64_t(0xffffffff), uint64_t(0xffffffffffffffffull), uint64_t(1) << 40})
		{
			inputs.push_back(cacheWithCount(count, true));
			inputs.push_back(cacheWithCount(count, false));
		}
		// Truncated caches of 0, 13, 26 and so on bytes, so the data ends at many different
		// places, the empty file included.
		for (size_t len = 0; len < seeds.cache.size(); len += 13)
			inputs.emplace_back(seeds.cache.begin(), seeds.cache.begin() + static_cast<ptrdiff_t>(len));

		TempFolder dir;
		fuzzLoop("CacheReader", inputs, [&](const Bytes& _input)
		{
			FuzzDB db(juce::File(dir.path().string()));
			// A refused input is a valid outcome, so only an accepted one is checked further.
			if (db.readCache(_input))
			{
				// a cache that reads must write and read again
				db.saveCache();
				FuzzDB again(juce::File(dir.path().string()));
				// A failed assertion leaves only this lambda, so the loop goes on with the next
				// input.
				ASSERT_TRUE(again.readCache(readFile(dir.file("patchmanagerdb.cache"))));
			}
		});
	}
}
