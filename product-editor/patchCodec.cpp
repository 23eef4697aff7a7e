/*
 * Converts between SysEx dumps and patch database entries, and collects dumps from imported files.
 * initializePatch parses a dump into parameter values and derives name, hash and tags from it;
 * applyModifications goes the other way and writes an edited name, program and categories into a
 * new packet. equals compares two patches by their parsed values, not by their bytes.
 * parseFileData tries one file format after another, and for a firmware update it returns the
 * singles of the ROM image instead of the update messages. The constructor looks up the parameter
 * indices once; an unknown one stays empty and its feature is skipped.
 */
#include "product-editor/patchCodec.h"

#include "product/virusController.h"

#include "device/device.h"
#include "device/microcontroller.h"
#include "device/midiRomReader.h"
#include "synth/midiToSysex.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cstring>

namespace genericVirusUI
{
	using pluginLib::patchDB::TagType;

	namespace
	{
		// Used as an upper limit through std::min, not as a bit mask: a SysEx data byte cannot
		// exceed 0x7F.
		constexpr uint8_t g_bankNameMask = 0x7f;

		struct ParsedSingle
		{
			pluginLib::MidiPacket::Data data;
			std::vector<std::optional<int32_t>> values;
			virus::MidiPacketType type = virus::MidiPacketType::SingleDump;
		};

		bool parse(const virus::Controller& _controller, ParsedSingle& _out, const std::vector<uint8_t>& _sysex)
		{
			return _controller.parseSingle(_out.data, _out.values, _out.type, _sysex);
		}

		// Empty when the index is unknown, when it lies past the end or when the value itself is
		// missing, so callers need a single check.
		std::optional<int32_t> valueAt(const std::vector<std::optional<int32_t>>& _values, const std::optional<uint32_t>& _index)
		{
			if (!_index || *_index >= _values.size())
				return {};
			return _values[*_index];
		}

		std::optional<uint8_t> dataByte(const pluginLib::MidiPacket::Data& _data, const pluginLib::MidiDataType _type)
		{
			const auto it = _data.find(_type);
			if (it == _data.end())
				return {};
			return it->second;
		}
	}

	PatchCodec::PatchCodec(const virus::Controller& _controller) : m_controller(_controller)
	{
		m_version = index("Version");
		m_category1 = index("Category1");
		m_category2 = index("Category2");
		m_unison = index("Unison Mode");
		m_arp = index("Arp Mode");
		m_phaser = index("Phaser Mix");
		m_chorus = index("Chorus Mix");
	}

	std::optional<uint32_t> PatchCodec::index(const char* _name) const
	{
		return m_controller.getParameterDescriptions().getIndexByName(_name);
	}

	// MD5 over the dump without its first 9 and last 2 bytes. In the dumps built by
	// extractRomSingles these are the header with bank and program, the checksum and the closing
	// 0xF7, so the same sound in another slot gets the same hash. Fewer than 11 bytes give an
	// all-zero hash.
	pluginLib::patchDB::PatchHash PatchCodec::hashOf(const std::vector<uint8_t>& _sysex)
	{
		pluginLib::patchDB::PatchHash hash{};
		if (_sysex.size() < 11)
			return hash;
		const juce::MD5 md5(_sysex.data() + 9, _sysex.size() - 11);
		const auto raw = md5.getRawChecksumData();
		std::memcpy(hash.data(), raw.getData(), std::min<size_t>(hash.size(), raw.getSize()));
		return hash;
	}

	// The thresholds are tested from the top down, so 8 to 11 give TI and everything below 6 gives
	// A. That includes the 0 that initializePatch passes when a dump has no version.
	std::string PatchCodec::modelFromVersion(const uint8_t _version)
	{
		if (_version >= 12) return "VI2";
		if (_version >= 8) return "TI";
		if (_version == 7) return "C";
		if (_version == 6) return "B";
		return "A";
	}

	// Leaves only bytes from 32 to 127. A UTF-8 sequence becomes one question mark: "Bäss", with
	// its second letter stored as C3 A4, turns into "B?ss". A stray continuation byte gets a
	// question mark of its own.
	std::string PatchCodec::toDumpName(const std::string& _name)
	{
		std::string out;
		out.reserve(_name.size());
		for (size_t i = 0; i < _name.size(); ++i)
		{
			const auto c = static_cast<uint8_t>(_name[i]);
			if (c >= 32 && c < 128)
			{
				out.push_back(static_cast<char>(c));
				continue;
			}
			out.push_back('?');
			// the continuation bytes of a UTF-8 sequence belong to the same character
			while (c >= 0xc0 && i + 1 < _name.size() && (static_cast<uint8_t>(_name[i + 1]) & 0xc0) == 0x80)
				++i;
		}
		return out;
	}

	void PatchCodec::addCategoryTag(pluginLib::patchDB::Patch& _patch, const std::vector<std::optional<int32_t>>& _values, const std::optional<uint32_t>& _index, const bool _anyInList) const
	{
		const auto value = valueAt(_values, _index);
		if (!value)
			return;
		const auto c = static_cast<uint8_t>(*value);
		const auto& texts = m_controller.getParameterDescriptions().getDescriptions()[*_index].valueList->texts;
		// Value 0 gives no tag, nor does one past the end of the list. Unless _anyInList is set,
		// values above 16 are ignored too, so 17 can give a tag only for the models TI and VI2.
		if (c == 0 || c >= texts.size() || (!_anyInList && c > 16))
			return;
		_patch.tags.add(TagType::Category, texts[c]);
	}

	pluginLib::patchDB::PatchPtr PatchCodec::initializePatch(const std::vector<uint8_t>& _sysex) const
	{
		if (_sysex.size() < MinSingleDumpSize)
			return {};

		ParsedSingle single;
		if (!parse(m_controller, single, _sysex))
			return {};

		auto patch = std::make_shared<pluginLib::patchDB::Patch>();
		// These markers stay when the dump carries no bank or program byte; applyModifications
		// tests the program for its marker.
		patch->bank = pluginLib::patchDB::g_invalidBank;
		patch->program = pluginLib::patchDB::g_invalidProgram;
		if (const auto b = dataByte(single.data, pluginLib::MidiDataType::Bank))
			patch->bank = *b;
		if (const auto p = dataByte(single.data, pluginLib::MidiDataType::Program))
			patch->program = *p;

		patch->hash = hashOf(_sysex);
		patch->sysex = _sysex;
		patch->name = m_controller.getPresetName("SingleName", single.values);

		const auto version = valueAt(single.values, m_version);
		const auto model = modelFromVersion(static_cast<uint8_t>(version.value_or(0)));
		const bool anyCategory = model == "TI" || model == "VI2";
		addCategoryTag(*patch, single.values, m_category1, anyCategory);
		addCategoryTag(*patch, single.values, m_category2, anyCategory);

		patch->tags.add(TagType::CustomA, model);

		// With _nonZero a negative value counts as switched on as well; without it the value must
		// be above 0. A missing value gives no tag.
		const auto featureIf = [&](const std::optional<uint32_t>& _index, const char* _tag, const bool _nonZero)
		{
			const auto v = valueAt(single.values, _index);
			if (v && (_nonZero ? *v != 0 : *v > 0))
				patch->tags.add(TagType::CustomB, _tag);
		};
		featureIf(m_arp, "Arp", true);
		featureIf(m_unison, "Unison", true);
		featureIf(m_phaser, "Phaser", false);
		featureIf(m_chorus, "Chorus", false);
		return patch;
	}

	// A null patch gives an empty result. When the stored dump cannot be parsed or no packet can
	// be built, the stored bytes are returned unchanged.
	std::vector<uint8_t> PatchCodec::applyModifications(const pluginLib::patchDB::PatchPtr& _patch) const
	{
		if (!_patch)
			return {};
		ParsedSingle single;
		if (!parse(m_controller, single, _patch->sysex))
			return _patch->sysex;

		const auto& name = _patch->getName();
		if (!name.empty())
			m_controller.setSinglePresetName(single.values, toDumpName(name));

		// Used when the patch has no valid program: bank 1 and the program byte of the dump
		// itself.
		uint8_t bank = 1;
		uint8_t program = dataByte(single.data, pluginLib::MidiDataType::Program).value_or(0);
		// The program counts on across banks of 128, and bank bytes start at 1: program 130
		// becomes bank 2, program 2.
		if (_patch->program != pluginLib::patchDB::g_invalidProgram)
		{
			// bank bytes above 0x7F would end the SysEx early: large user banks share the last one
			bank = static_cast<uint8_t>(std::min<uint32_t>(_patch->program / 128 + 1, g_bankNameMask));
			program = static_cast<uint8_t>(_patch->program % 128);
		}

		// the first matching category tag of each list wins; a set has no order, so sort first
		const auto& added = _patch->getTags().get(TagType::Category).getAdded();
		std::vector<std::string> tags(added.begin(), added.end());
		std::sort(tags.begin(), tags.end());
		const auto& descs = m_controller.getParameterDescriptions().getDescriptions();
		// Both categories are written back even if no tag matches, so a patch without category
		// tags ends up with 0 in each.
		int32_t cat1 = 0, cat2 = 0;
		bool have1 = false, have2 = false;
		for (const auto& tag : tags)
		{
			if (!have1 && m_category1)
			{
				// A result of 0 counts as no match, and the tag is then tried on the second list.
				if (const auto v = descs[*m_category1].valueList->textToValue(tag))
				{
					cat1 = static_cast<int32_t>(v);
					have1 = true;
					// A tag that has filled the first category must not fill the second one too.
					continue;
				}
			}
			if (!have2 && m_category2)
			{
				if (const auto v = descs[*m_category2].valueList->textToValue(tag))
				{
					cat2 = static_cast<int32_t>(v);
					have2 = true;
				}
			}
		}
		const auto setValue = [&](const std::optional<uint32_t>& _index, const int32_t _value)
		{
			if (!_index)
				return;
			// The list may end before this parameter; the entries added in between stay empty.
			if (*_index >= single.values.size())
				single.values.resize(*_index + 1);
			single.values[*_index] = _value;
		};
		setValue(m_category1, cat1);
		setValue(m_category2, cat2);

		auto result = m_controller.createPacket(single.type, bank, program, single.values);
		return result.empty() ? _patch->sysex : result;
	}

	// Two values match when they are the same after clamping to the parameter's range: with a
	// range of 0 to 127, 130 equals 127. Differences in global or non-part-sensitive parameters
	// are ignored unless the parameter is a soft knob. A null patch or one that cannot be parsed
	// equals nothing, not even itself.
	bool PatchCodec::equals(const pluginLib::patchDB::PatchPtr& _a, const pluginLib::patchDB::PatchPtr& _b) const
	{
		if (!_a || !_b)
			return false;
		ParsedSingle a, b;
		if (!parse(m_controller, a, _a->sysex) || !parse(m_controller, b, _b->sysex))
			return false;
		if (a.values.size() != b.values.size())
			return false;

		const auto& descs = m_controller.getParameterDescriptions().getDescriptions();
		constexpr uint32_t ignoredClasses = static_cast<uint32_t>(pluginLib::ParameterClass::Global) | static_cast<uint32_t>(pluginLib::ParameterClass::NonPartSensitive);
		for (size_t i = 0; i < a.values.size(); ++i)
		{
			const auto& va = a.values[i];
			const auto& vb = b.values[i];
			if (va.has_value() != vb.has_value())
				return false;
			if (!va || *va == *vb)
				continue;
			// Without a description there is no range to clamp to, so the raw difference decides.
			if (i >= descs.size())
				return false;
			const auto& d = descs[i];
			const auto clamp8 = [&d](const int32_t _v) { return static_cast<uint8_t>(std::clamp(_v, d.rangeMin, d.rangeMax)); };
			if (clamp8(*va) == clamp8(*vb))
				continue;
			if ((d.classFlags & ignoredClasses) && !d.isSoftKnob())
				continue;
			return false;
		}
		return true;
	}

	// Turns the records of a ROM image into complete single dumps. Reading ends at the first
	// record that fails a check, and the dumps made up to there are kept.
	pluginLib::patchDB::DataList PatchCodec::extractRomSingles(const std::vector<uint8_t>& _image)
	{
		pluginLib::patchDB::DataList out;
		if (_image.size() < RomRecordOffset + RomRecordSize)
			return out;

		// a record counts only when all of its bytes lie inside the image
		for (size_t i = 0; RomRecordOffset + RomRecordSize * (i + 1) <= _image.size(); ++i)
		{
			const auto* rec = _image.data() + RomRecordOffset + RomRecordSize * i;
			// Byte 3 must repeat the record's position within its bank of 128, so record 130 has
			// to hold 2.
			if (rec[3] != i % 128)
				break;
			// Reads up to byte 249 of the record, so RomRecordSize must be at least 250.
			if (!std::all_of(rec + 240, rec + 250, [](const uint8_t _c) { return _c >= 32 && _c <= 128; }))
				break;

			// Bank and program follow the numbering of applyModifications: record 130 gets bank 2,
			// program 2.
			const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x10, static_cast<uint8_t>(std::min<size_t>(i / 128 + 1, g_bankNameMask)), static_cast<uint8_t>(i % 128)};
			std::vector<uint8_t> dump;
			dump.reserve(sizeof(header) + RomRecordSize + 2);
			dump.insert(dump.end(), std::begin(header), std::end(header));
			dump.insert(dump.end(), rec, rec + RomRecordSize);
			// The checksum is taken over the header and the record, so it must be added after them
			// and before the closing 0xF7.
			dump.push_back(virusLib::Microcontroller::calcChecksum(dump));
			dump.push_back(0xf7);
			out.push_back(std::move(dump));
		}
		return out;
	}

	namespace
	{
		// The program and bank file scan over the bytes outside complete SysEx messages only: a
		// message's payload that happens to hold "CcnK" .. "FPCh" is no program file, and taking it
		// as one would import the message twice
		bool parseFxpFxbOutsideSysex(pluginLib::patchDB::DataList& _results, const std::vector<uint8_t>& _data)
		{
			const auto messages = synthLib::findSysexRanges(_data);
			if (messages.empty())
				return virusLib::Device::parseFxpFxb(_data, _results);

			bool found = false;
			size_t gapBegin = 0;
			// Scans from the end of the last message up to _end and skips empty gaps. With
			// messages at 10 to 20 and 20 to 30 in 40 bytes, it scans 0 to 10 and 30 to 40.
			const auto scanGap = [&](const size_t _end)
			{
				if (_end > gapBegin)
					found |= virusLib::Device::parseFxpFxb({_data.begin() + static_cast<ptrdiff_t>(gapBegin), _data.begin() + static_cast<ptrdiff_t>(_end)}, _results);
			};
			for (const auto& [begin, end] : messages)
			{
				scanGap(begin);
				gapBegin = end;
			}
			scanGap(_data.size());
			return found;
		}
	}

	// _results must be empty on entry, because entries in it are taken as the sign that a format
	// matched. The order of attempts matters: the first two formats return at once, while program
	// files and plain SysEx add to the same list.
	bool PatchCodec::parseFileData(pluginLib::patchDB::DataList& _results, const std::vector<uint8_t>& _data)
	{
		{
			std::vector<synthLib::SMidiEvent> events;
			if (virusLib::Device::parseMidiChunk(_data, events))
			{
				// a record gives its complete messages, as a .syx file does: what is imported is
				// what an export of it imports again
				for (const auto& e : events)
				{
					if (!e.sysex.empty())
						synthLib::splitMultipleSysex(_results, e.sysex, false);
				}
				if (!_results.empty())
					return true;
			}
		}

		if (virusLib::Device::parseSingleBank(_data, _results))
			return true;

		const bool fxFound = parseFxpFxbOutsideSysex(_results, _data);

		const bool isMidiFile = _data.size() >= 4 && std::memcmp(_data.data(), "MThd", 4) == 0;
		synthLib::splitMultipleSysex(_results, _data, isMidiFile);

		if (_results.empty() && !fxFound)
			return false;

		// Larger files may be firmware updates. The reader takes the messages in order and stops
		// at the first one it refuses.
		if (!_results.empty() && _data.size() > MinFirmwareUpdateSize)
		{
			virusLib::MidiRomReader reader;
			for (const auto& m : _results)
			{
				if (!reader.add(m))
					break;
			}
			if (reader.isValid() && reader.isComplete())
			{
				auto singles = extractRomSingles(reader.getData());
				// An image without usable singles leaves the messages found so far as the result.
				if (!singles.empty())
					_results = std::move(singles);
			}
		}
		return !_results.empty();
	}
}
