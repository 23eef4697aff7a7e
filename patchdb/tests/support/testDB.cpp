/*
 * Builds toy sysex patches, temporary folders and a DB subclass for the patch database tests.
 * makeToyPatch lays out the bytes that initializeFixturePatch reads back into name, tags and hash,
 * so the two must agree on the offsets. TestDB answers the database's hooks from its public
 * romBanks and partPatch and stores what processDirty receives. A test fills these, adds sources
 * or starts a search, then calls settle before it reads results, since work may still be queued on
 * the loader.
 */
#include "testDB.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace pluginLib::patchDB::test
{
	const char* const g_categories[5] = {"", "Bass", "Lead", "Pad", "Keys"};
	const char* const g_tagNames[3] = {"warm", "bright", "fx"};

	// Pads the name with spaces to 16 bytes and cuts off a longer one, which keeps the category at
	// byte 18, the tag bits at 19 and the payload at 20. The default three-byte payload gives 24
	// bytes in all.
	std::vector<uint8_t> makeToyPatch(const std::string& _name, const uint8_t _category, const uint8_t _tagBits, const std::vector<uint8_t>& _payload)
	{
		std::vector<uint8_t> m{0xf0, 0x7d};
		for (size_t i = 0; i < 16; ++i)
			m.push_back(i < _name.size() ? static_cast<uint8_t>(_name[i]) : ' ');
		m.push_back(_category);
		m.push_back(_tagBits);
		m.insert(m.end(), _payload.begin(), _payload.end());
		m.push_back(0xf7);
		return m;
	}

	std::vector<uint8_t> concat(const std::vector<std::vector<uint8_t>>& _messages)
	{
		std::vector<uint8_t> r;
		for (const auto& m : _messages)
			r.insert(r.end(), m.begin(), m.end());
		return r;
	}

	TempFolder::TempFolder()
	{
		static std::atomic<int> counter{0};
		// The process id keeps test processes running side by side apart, the counter the folders
		// within one process.
		m_path = std::filesystem::temp_directory_path() / ("qvPatchDb" + std::to_string(getpid()) + "_" + std::to_string(counter++));
		// Process ids get reused, so a folder left behind by an earlier run is cleared first.
		std::filesystem::remove_all(m_path);
		std::filesystem::create_directories(m_path);
	}

	TempFolder::~TempFolder()
	{
		std::error_code ec;
		// This overload reports failure through ec; an exception leaving a destructor would end
		// the program.
		std::filesystem::remove_all(m_path, ec);
	}

	void TempFolder::write(const std::string& _relative, const std::vector<uint8_t>& _data) const
	{
		const auto p = m_path / _relative;
		// An ofstream creates no folders, so the parents of a nested path must exist first.
		std::filesystem::create_directories(p.parent_path());
		std::ofstream f(p, std::ios::binary);
		f.write(reinterpret_cast<const char*>(_data.data()), static_cast<std::streamsize>(_data.size()));
	}

	TestDB::TestDB(const juce::File& _dir, const bool _start) : DB(_dir)
	{
		// By now the members exist and virtual calls reach TestDB, so the loader may use the hooks
		// at once.
		if (_start)
			startLoaderThread();
	}

	TestDB::~TestDB()
	{
		// the hooks below use our members: the loader stops before they go
		stopLoaderThread();
	}

	// Appends the whole bank for g_invalidProgram, otherwise the one patch at that index. An
	// unknown bank gives false, as does a program past the end if _results came in empty.
	bool loadFixtureRomData(const std::map<uint32_t, DataList>& _romBanks, DataList& _results, const uint32_t _bank, const uint32_t _program)
	{
		const auto it = _romBanks.find(_bank);
		if (it == _romBanks.end())
			return false;
		if (_program == g_invalidProgram)
			_results.insert(_results.end(), it->second.begin(), it->second.end());
		else if (_program < it->second.size())
			_results.push_back(it->second[_program]);
		return !_results.empty();
	}

	PatchPtr initializeFixturePatch(std::vector<uint8_t>&& _sysex)
	{
		// The fixed offsets below need at least 20 bytes plus one for the end or payload. Anything
		// shorter or with another header gives a null patch.
		if (_sysex.size() < 21 || _sysex[0] != 0xf0 || _sysex[1] != 0x7d)
			return {};
		auto p = std::make_shared<Patch>();
		std::string name(_sysex.begin() + 2, _sysex.begin() + 18);
		while (!name.empty() && name.back() == ' ')
			name.pop_back();
		p->name = name;
		const auto category = _sysex[18];
		// Category 0 and values above 4 add no tag.
		if (category > 0 && category < std::size(g_categories))
			p->tags.add(TagType::Category, g_categories[category]);
		for (size_t b = 0; b < std::size(g_tagNames); ++b)
		{
			// Each bit selects one name: 5 is binary 101 and adds "warm" and "fx". Higher bits are
			// ignored.
			if (_sysex[19] & (1 << b))
				p->tags.add(TagType::Tag, g_tagNames[b]);
		}
		// The closing F7 is optional and stays out of the hash. Name, category and tag bits stay
		// out too, so patches that differ only in those share a hash.
		const size_t payloadEnd = _sysex.back() == 0xf7 ? _sysex.size() - 1 : _sysex.size();
		juce::MD5 md5(_sysex.data() + 20, payloadEnd - 20);
		const auto raw = md5.getRawChecksumData();
		std::copy_n(static_cast<const uint8_t*>(raw.getData()), p->hash.size(), p->hash.begin());
		// Moved last, as everything above still reads from _sysex.
		p->sysex = std::move(_sysex);
		return p;
	}

	// Writes only the current name back, padded or cut to 16 bytes. Category and tag bytes keep
	// their stored values, and the payload, and with it the hash, is unchanged.
	std::vector<uint8_t> applyFixtureModifications(const PatchPtr& _patch)
	{
		auto data = _patch->sysex;
		const auto& name = _patch->getName();
		for (size_t i = 0; i < 16 && data.size() > 18; ++i)
			data[2 + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
		return data;
	}

	bool TestDB::requestPatchForPart(std::vector<uint8_t>& _data, uint32_t)
	{
		_data = partPatch;
		return !_data.empty();
	}

	bool TestDB::loadRomData(DataList& _results, const uint32_t _bank, const uint32_t _program)
	{
		return loadFixtureRomData(romBanks, _results, _bank, _program);
	}

	PatchPtr TestDB::initializePatch(std::vector<uint8_t>&& _sysex)
	{
		return initializeFixturePatch(std::move(_sysex));
	}

	std::vector<uint8_t> TestDB::applyModifications(const PatchPtr& _patch)
	{
		return applyFixtureModifications(_patch);
	}

	// Keeps the records in order of arrival and also folds them into merged, where repeated tags
	// and searches collapse but errors are appended and may repeat.
	void TestDB::processDirty(const Dirty& _dirty)
	{
		dirties.push_back(_dirty);
		merged.dataSources |= _dirty.dataSources;
		merged.patches |= _dirty.patches;
		merged.tags.insert(_dirty.tags.begin(), _dirty.tags.end());
		merged.searches.insert(_dirty.searches.begin(), _dirty.searches.end());
		merged.errors.insert(merged.errors.end(), _dirty.errors.begin(), _dirty.errors.end());
	}

	bool TestDB::settle(const std::chrono::milliseconds _timeout)
	{
		const auto end = std::chrono::steady_clock::now() + _timeout;
		while (!getLoader().empty())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		// Ticks only once the loader is empty, so that what it queued for the UI is handled here.
		// After a timeout there is no tick.
		uiProcess();
		return true;
	}

	// Derives everything from the index: in bank 2, i = 130 gives category 3 ("Pad"), tag bits 2
	// ("bright") and payload 2, 2, 1. Splitting the index into 7-bit parts keeps those bytes below
	// 0x80, as sysex data requires, up to i = 16383.
	DataList makeRomBank(const uint32_t _bank, const uint32_t _count)
	{
		DataList bank;
		for (uint32_t i = 0; i < _count; ++i)
			bank.push_back(makeToyPatch("Rom " + std::to_string(_bank) + "-" + std::to_string(i), static_cast<uint8_t>(1 + i % 4), static_cast<uint8_t>(i % 8),
				{static_cast<uint8_t>(_bank), static_cast<uint8_t>(i & 0x7f), static_cast<uint8_t>(i >> 7)}));
		return bank;
	}

	namespace
	{
		DataSource makeSource(const SourceType _type, const std::string& _name, const DataSourceOrigin _origin, const uint32_t _bank = g_invalidBank)
		{
			DataSource ds;
			ds.type = _type;
			ds.name = _name;
			ds.origin = _origin;
			ds.bank = _bank;
			return ds;
		}
	}

	DataSource romSource(const uint32_t _bank) { return makeSource(SourceType::Rom, "Bank " + std::to_string(_bank), DataSourceOrigin::Product, _bank); }
	DataSource fileSource(const std::string& _path, const DataSourceOrigin _origin) { return makeSource(SourceType::File, _path, _origin); }
	DataSource folderSource(const std::string& _path, const DataSourceOrigin _origin) { return makeSource(SourceType::Folder, _path, _origin); }
	DataSource localStorage(const std::string& _name) { return makeSource(SourceType::LocalStorage, _name, DataSourceOrigin::User); }

	std::vector<std::string> names(const std::vector<PatchPtr>& _patches)
	{
		std::vector<std::string> n;
		for (const auto& p : _patches)
			n.push_back(p->getName());
		// Sorted so that comparisons do not depend on the order of the results.
		std::sort(n.begin(), n.end());
		return n;
	}

	std::vector<std::string> searchNames(TestDB& _db, SearchRequest&& _request)
	{
		const auto handle = _db.search(std::move(_request));
		_db.settle();
		const auto s = _db.getSearch(handle);
		// The marker lets a test tell a missing search from one without hits.
		return s ? names(s->getResults()) : std::vector<std::string>{"<no search>"};
	}

	std::vector<std::string> byProgram(TestDB& _db, const DataSourceNodePtr& _ds)
	{
		auto patches = _db.getPatches(_ds);
		// Patches with equal programs may come out in either order, as std::sort is not stable.
		std::sort(patches.begin(), patches.end(), [](const PatchPtr& _a, const PatchPtr& _b) { return _a->program < _b->program; });
		std::vector<std::string> r;
		for (const auto& p : patches)
			r.push_back(p->getName() + ":" + std::to_string(p->program));
		return r;
	}
}
