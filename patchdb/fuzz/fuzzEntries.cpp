// The patch database's fuzz entries: the text of a patch key, as the database files and the cache
// store it.
#include "base/fuzzEntry.h"

#include "patchdb/dataSource.h"
#include "patchdb/patch.h"

#include <string>

namespace
{
	using namespace pluginLib::patchDB;
	using baseLib::fuzz::require;

	// Writes a key, reads it back and requires each field to be equal, then requires the second
	// text to equal the first. A key that is written as empty text is not checked further.
	void requireReadsBack(const PatchKey& _key)
	{
		const auto written = _key.toString();
		if (written.empty())
			return;

		const auto& key = _key;
		const auto back = PatchKey::fromString(written);
		require(back.source != nullptr, "a written key has a data source");
		require(back.source->type == key.source->type, "the type reads back");
		require(back.source->name == key.source->name, "the name reads back");
		require(back.source->bank == key.source->bank, "the bank reads back");
		require(back.program == key.program, "the program reads back");
		require(back.hash == key.hash, "the hash reads back");
		require(back.toString() == written, "the text is written again the same");
		// For the short form only the program is compared, since the text was written without the
		// source.
		require(PatchKey::fromString(key.toString(false)).program == key.program, "the key without its data source keeps the program");
	}

	// Any text reads as some key, which reads back from its own text. The text as a data source's
	// name (a file path may hold any byte) makes a key that reads back too.
	void runPatchKeyText(const uint8_t* _data, const size_t _size)
	{
		const std::string text(reinterpret_cast<const char*>(_data), _size);
		// The input is first taken as key text, which may be malformed; whatever key comes out of
		// it has to survive the round trip.
		requireReadsBack(PatchKey::fromString(text));

		PatchKey named;
		named.source = std::make_shared<DataSourceNode>();
		named.source->type = SourceType::File;
		named.source->name = text;
		// Bank and program follow from the input's length, so that the valid and invalid values
		// get combined. Length 4 gives bank 4 and program 1, length 5 an invalid bank and program
		// 1, length 2 bank 2 and an invalid program.
		named.source->bank = _size & 1 ? g_invalidBank : static_cast<uint32_t>(_size);
		named.program = _size & 2 ? g_invalidProgram : static_cast<uint32_t>(_size >> 2);
		requireReadsBack(named);
	}

	std::vector<std::vector<uint8_t>> patchKeySeeds()
	{
		std::vector<std::vector<uint8_t>> seeds;
		PatchHash hash{};
		// Gives neighbouring bytes different values (3, 20, 37 and so on), so swapped or lost
		// bytes would show; the cast keeps the low eight bits.
		for (size_t i = 0; i < hash.size(); ++i)
			hash[i] = static_cast<uint8_t>(i * 17 + 3);

		struct Source { SourceType type; const char* name; uint32_t bank; uint32_t program; };
		// The names include '|' and '%' as well as words such as "bank" and "prog", which must
		// read back as part of the name.
		const Source sources[] = {
			{SourceType::Rom, "ROM A", 0, 5},
			{SourceType::File, "/home/u/Bank.syx", g_invalidBank, 0},
			{SourceType::File, "/home/u/My|bank|2.syx", g_invalidBank, 1},
			{SourceType::LocalStorage, "Pads|prog|1", g_invalidBank, g_invalidProgram},
			{SourceType::Folder, "/home/u/100%|x", 3, 127},
		};
		for (const auto& s : sources)
		{
			PatchKey key;
			key.source = std::make_shared<DataSourceNode>();
			key.source->type = s.type;
			key.source->name = s.name;
			key.source->bank = s.bank;
			key.program = s.program;
			key.hash = hash;
			// Each source yields two seeds, with and without its data source, ten in all.
			for (const bool withSource : {true, false})
			{
				const auto text = key.toString(withSource);
				seeds.emplace_back(text.begin(), text.end());
			}
		}
		return seeds;
	}

	const baseLib::fuzz::Entry g_entries[] = {
		{"PatchKeyText", &runPatchKeyText, &patchKeySeeds},
	};
}

namespace baseLib::fuzz
{
	const Entry* findEntry(const std::string& _name)
	{
		return findEntryIn(g_entries, _name);
	}
}
