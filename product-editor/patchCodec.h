#pragma once

#include "patchdb/patch.h"
#include "patchdb/patchDBTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace virus
{
	class Controller;
}

namespace genericVirusUI
{
	// How single dumps become patch records and back: hash, name, tags, the rewrite with the
	// database's changes, preset-file import and equality by parameter values. Reads the
	// controller's descriptions and packets only, so it is safe on the loader thread.
	class PatchCodec
	{
	public:
		static constexpr size_t MinSingleDumpSize = 267;
		// firmware updates are larger than this; smaller files are plain messages
		static constexpr size_t MinFirmwareUpdateSize = 500000;
		static constexpr size_t RomRecordOffset = 65536;
		static constexpr size_t RomRecordSize = 256;

		explicit PatchCodec(const virus::Controller& _controller);

		pluginLib::patchDB::PatchPtr initializePatch(const std::vector<uint8_t>& _sysex) const;
		std::vector<uint8_t> applyModifications(const pluginLib::patchDB::PatchPtr& _patch) const;
		bool equals(const pluginLib::patchDB::PatchPtr& _a, const pluginLib::patchDB::PatchPtr& _b) const;

		// The formats in order: MIDI chunks (each record split into its complete messages), raw
		// single bank, fxp/fxb (outside complete SysEx messages), SysEx split (SMF or raw), then a
		// firmware update's stored singles replace the split messages
		static bool parseFileData(pluginLib::patchDB::DataList& _results, const std::vector<uint8_t>& _data);

		// The content hash: MD5 over the bytes from index 9 up to, not including, the last two
		static pluginLib::patchDB::PatchHash hashOf(const std::vector<uint8_t>& _sysex);
		static std::string modelFromVersion(uint8_t _version);
		// Name characters the SysEx can carry: anything outside 32..127 becomes one '?' per
		// character (a multi-byte UTF-8 sequence is one character)
		static std::string toDumpName(const std::string& _name);
		// Singles stored in a firmware update's ROM image, as dumps; empty when none qualifies
		static pluginLib::patchDB::DataList extractRomSingles(const std::vector<uint8_t>& _image);

	private:
		std::optional<uint32_t> index(const char* _name) const;
		void addCategoryTag(pluginLib::patchDB::Patch& _patch, const std::vector<std::optional<int32_t>>& _values, const std::optional<uint32_t>& _index, bool _anyInList) const;

		const virus::Controller& m_controller;
		std::optional<uint32_t> m_version, m_category1, m_category2, m_unison, m_arp, m_phaser, m_chorus;
	};
}
