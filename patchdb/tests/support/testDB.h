#pragma once

#include "patchdb/db.h"

#include <chrono>
#include <filesystem>

namespace pluginLib::patchDB::test
{
	// Toy patch format: F0 7D, name (16 bytes, space padded), category, tag bits, payload, F7.
	// The hash is the MD5 of the payload.
	extern const char* const g_categories[5];	// index 0: no category
	extern const char* const g_tagNames[3];		// bit 0, 1, 2 of the tag byte

	std::vector<uint8_t> makeToyPatch(const std::string& _name, uint8_t _category = 0, uint8_t _tagBits = 0, const std::vector<uint8_t>& _payload = {1, 2, 3});
	std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& _messages);

	// A temporary folder removed again at the end of the test.
	class TempFolder
	{
	public:
		TempFolder();
		~TempFolder();
		const std::filesystem::path& path() const { return m_path; }
		std::string file(const std::string& _relative) const { return (m_path / _relative).string(); }
		void write(const std::string& _relative, const std::vector<uint8_t>& _data) const;

	private:
		std::filesystem::path m_path;
	};

	// The fixture's patch format (name in bytes 2..17, category byte 18, tag bits byte 19, MD5 over
	// the rest) and its ROM banks, shared by every test database and patch manager
	PatchPtr initializeFixturePatch(std::vector<uint8_t>&& _sysex);
	std::vector<uint8_t> applyFixtureModifications(const PatchPtr& _patch);
	bool loadFixtureRomData(const std::map<uint32_t, DataList>& _romBanks, DataList& _results, uint32_t _bank, uint32_t _program);

	class TestDB : public DB
	{
	public:
		explicit TestDB(const juce::File& _dir, bool _start = true);
		~TestDB() override;

		bool requestPatchForPart(std::vector<uint8_t>& _data, uint32_t _part) override;
		bool loadRomData(DataList& _results, uint32_t _bank, uint32_t _program) override;
		PatchPtr initializePatch(std::vector<uint8_t>&& _sysex) override;
		std::vector<uint8_t> applyModifications(const PatchPtr& _patch) override;
		void processDirty(const Dirty& _dirty) override;
		void onLoadFinished() override { ++loadFinishedCount; }

		// Waits (bounded) until the loader is idle, then runs one UI tick.
		bool settle(std::chrono::milliseconds _timeout = std::chrono::seconds(20));

		using DB::addDataSource;
		using DB::requestPatchForPart;
		using DB::startLoaderThread;
		using DB::stopLoaderThread;
		using DB::runOnLoaderThread;
		using DB::runOnUiThread;
		using DB::addError;
		using DB::getLoader;

		// product side
		std::map<uint32_t, DataList> romBanks;
		std::vector<uint8_t> partPatch;

		// what the UI side saw
		std::vector<Dirty> dirties;
		Dirty merged;	// every non-empty record folded into one
		int loadFinishedCount = 0;
	};

	// A rom bank of _count toy patches named "Rom <bank>-<i>" with distinct payloads.
	DataList makeRomBank(uint32_t _bank, uint32_t _count);

	DataSource romSource(uint32_t _bank);
	DataSource fileSource(const std::string& _path, DataSourceOrigin _origin = DataSourceOrigin::User);
	DataSource folderSource(const std::string& _path, DataSourceOrigin _origin = DataSourceOrigin::User);
	DataSource localStorage(const std::string& _name);

	// Runs a search and waits for it; the results sorted by name.
	std::vector<std::string> searchNames(TestDB& _db, SearchRequest&& _request);
	std::vector<std::string> names(const std::vector<PatchPtr>& _patches);
	// The patches of a source as "name:program", ordered by program.
	std::vector<std::string> byProgram(TestDB& _db, const DataSourceNodePtr& _ds);
}
