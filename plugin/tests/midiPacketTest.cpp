/*
 * Builds and parses MIDI packets from a small JSON description that is loaded once and shared by
 * the table cases. Each row of g_cases pairs a name with a lambda, which the parameterised test
 * runs with a fresh log capture, so a case can check results and logged messages. Parsing fills
 * either a map keyed by part and parameter index or a list indexed by parameter alone, and several
 * cases pin down where the two differ. The tests after the table use hand-made definitions and
 * MidiDataMap directly.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/tests/support/descriptionFiles.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
	using namespace pluginLib;
	using Bytes = std::vector<uint8_t>;
	using Data = MidiPacket::Data;
	using Log = baseLib::test::LogCapture;

	// Joins _count + 2 JSON entries: a count of 264 gives indices 0 to 265, with _last at 265.
	std::string items(const std::string& _first, const int _count, const std::string& _item, const std::string& _last)
	{
		std::string t = _first;
		for (int i = 0; i < _count; ++i)
			t += ", " + _item;
		return t + ", " + _last;
	}

	std::string partItems()
	{
		std::string t;
		for (int p = 0; p < 16; ++p)
			t += (p ? ", " : "") + std::string(R"({"type": "param", "name": "M", "part": )") + std::to_string(p) + "}";
		return t;
	}

	// Built on first use and kept for the run, so references to its packets stay valid between
	// cases. The packets sumOut and b240 are meant to be refused; the others still load, and the
	// reasons stay readable through getErrors().
	const ParameterDescriptions& descriptions()
	{
		static const ParameterDescriptions d = []
		{
			test::DescriptionFile f;
			f.parameters = R"({"name": "A"}, {"name": "B", "index": 1}, {"name": "X", "index": 2, "max": 255, "toText": "w"}, {"name": "M", "index": 3})";
			std::string texts;
			for (int i = 0; i < 256; ++i)
				texts += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
			f.valueLists = R"("w": [)" + texts + "]";
			// In bits, A takes bit 0 and B bit 3 of one byte. In split, X needs two bytes: its low
			// seven bits, then bit 7 moved down to bit 0. In sum, the checksum sits at index 265,
			// right behind the last byte it covers, while the range in sumOut runs into the
			// checksum's own position.
			f.packets = std::string(R"(
				"pc": [{"type": "byte", "value": "f0"}, {"type": "byte", "value": "00"}, {"type": "byte", "value": "20"}, {"type": "byte", "value": "33"},
					{"type": "byte", "value": "01"}, {"type": "deviceid"}, {"type": "page"}, {"type": "part"}, {"type": "paramindex"},
					{"type": "paramvalue"}, {"type": "byte", "value": "f7"}],
				"bits": [{"type": "param", "name": "A", "mask": "01"}, {"type": "param", "name": "B", "mask": "01", "shift": 3}],
				"split": [{"type": "param", "name": "X", "mask": "7f"}, {"type": "param", "name": "X", "mask": "80", "shiftL": 7}],
				"twice": [{"type": "param", "name": "A"}, {"type": "param", "name": "B"}, {"type": "param", "name": "A"}],
				"sum": [)") + items(R"({"type": "byte", "value": "f0"})", 264, R"({"type": "param", "name": "A"})", R"({"type": "checksum", "first": 5, "last": 264, "init": 3})") + R"(],
				"sumOut": [)" + items(R"({"type": "byte", "value": "f0"})", 264, R"({"type": "null"})", R"({"type": "checksum", "first": 5, "last": 265})") + R"(],
				"parts": [)" + partItems() + R"(],
				"b240": [{"type": "byte", "value": 240}],
				"empty": [])";
			return ParameterDescriptions(f.text());
		}();
		return d;
	}

	// Throws instead of returning null, so a misspelt or refused packet fails the test with its
	// name in the message.
	const MidiPacket& packet(const std::string& _name)
	{
		const auto* p = descriptions().getMidiPacket(_name);
		if (!p)
			throw std::runtime_error("no packet " + _name);
		return *p;
	}

	uint32_t index(const std::string& _name)
	{
		return *descriptions().getIndexByName(_name);
	}

	// Bytes 5 to 9 are the values of g_parameterChangeData in packet order, so the two constants
	// must change together.
	const Bytes g_parameterChange{0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x70, 0x00, 0x05, 0x40, 0xf7};
	const Data g_parameterChangeData{{MidiDataType::DeviceId, 0x10}, {MidiDataType::Page, 0x70}, {MidiDataType::Part, 0},
		{MidiDataType::ParameterIndex, 5}, {MidiDataType::ParameterValue, 0x40}};

	// The name becomes part of the gtest name, so it must be unique and hold just letters, digits
	// and underscores.
	struct PacketCase
	{
		const char* name;
		std::function<void(Log&)> check;
	};

	const PacketCase g_cases[] =
	{
		{"ParameterChangeBuilt", [](Log&)
		{
			Bytes b;
			ASSERT_TRUE(packet("pc").create(b, g_parameterChangeData));
			EXPECT_EQ(g_parameterChange, b);
		}},
		{"ParameterChangeWithoutDeviceId", [](Log& _log)
		{
			auto data = g_parameterChangeData;
			// Byte 5 now has no source; create() has to fail instead of filling in a default.
			data.erase(MidiDataType::DeviceId);
			Bytes b;
			EXPECT_FALSE(packet("pc").create(b, data));
			EXPECT_TRUE(_log.contains("Failed to find data of type 2 to fill byte 5 of midi packet"));
		}},
		{"ParameterChangeParsedBack", [](Log&)
		{
			Data data;
			MidiPacket::ParamIndexMap values;
			ASSERT_TRUE(packet("pc").parse(data, values, descriptions(), g_parameterChange));
			EXPECT_EQ(g_parameterChangeData, data);
			EXPECT_TRUE(values.empty());
		}},
		{"ParameterChangeRefused", [](Log&)
		{
			auto wrongEnd = g_parameterChange;
			wrongEnd.back() = 0xf6;
			const Bytes shorter(g_parameterChange.begin(), g_parameterChange.end() - 1);
			Data data;
			MidiPacket::ParamIndexMap values;
			EXPECT_FALSE(packet("pc").parse(data, values, descriptions(), wrongEnd));
			EXPECT_FALSE(packet("pc").parse(data, values, descriptions(), shorter));
		}},
		{"ParsedDataKeepsCallersEntries", [](Log&)
		{
			// The message carries page 0x70, but parse() leaves a kind that is already present
			// alone, so 0x33 stays. A caller that reuses a Data object has to clear it first.
			Data data{{MidiDataType::Page, 0x33}};
			MidiPacket::ParamIndexMap values;
			ASSERT_TRUE(packet("pc").parse(data, values, descriptions(), g_parameterChange));
			EXPECT_EQ(0x33, data[MidiDataType::Page]);
		}},
		{"SharedByte", [](Log&)
		{
			Bytes b;
			ASSERT_TRUE(packet("bits").create(b, {}, {{{MidiPacket::AnyPart, "A"}, 1}, {{MidiPacket::AnyPart, "B"}, 1}}));
			EXPECT_EQ(Bytes{0x09}, b);
			Data data;
			MidiPacket::ParamIndexMap values;
			// Only B's bit is set in 0x08, and it must come back as 1, not as 8.
			ASSERT_TRUE(packet("bits").parse(data, values, descriptions(), Bytes{0x08}));
			// The extra parentheses keep the macro from splitting its argument at the comma inside
			// the braces.
			EXPECT_EQ(0, (values[{MidiPacket::AnyPart, index("A")}]));
			EXPECT_EQ(1, (values[{MidiPacket::AnyPart, index("B")}]));
		}},
		{"SplitValue", [](Log&)
		{
			Bytes b;
			// 200 is 0xc8: mask 7f leaves 0x48 for the first byte, and mask 80 shifted down by 7
			// leaves 0x01 for the second. The map joins them again, 0x48 | 0x80.
			ASSERT_TRUE(packet("split").create(b, {}, {{{MidiPacket::AnyPart, "X"}, 200}}));
			EXPECT_EQ((Bytes{0x48, 0x01}), b);
			Data data;
			MidiPacket::ParamIndexMap map;
			ASSERT_TRUE(packet("split").parse(data, map, descriptions(), b));
			EXPECT_EQ(200, (map[{MidiPacket::AnyPart, index("X")}]));
			std::vector<std::optional<int32_t>> list;
			ASSERT_TRUE(packet("split").parse(data, list, descriptions(), b));
			// The list ends at the highest parameter index found, and parameters the packet does
			// not carry stay empty optionals.
			ASSERT_EQ(index("X") + 1, list.size());
			EXPECT_EQ(128, list[index("X")]);	// the list keeps the last piece
			EXPECT_FALSE(list[index("A")]);
		}},
		{"ParameterTwiceLaterByteWins", [](Log&)
		{
			// the same bits twice: ORing would give 0x37, which neither byte holds
			Bytes b;
			ASSERT_TRUE(packet("twice").create(b, {}, {{{MidiPacket::AnyPart, "A"}, 0x21}, {{MidiPacket::AnyPart, "B"}, 0}}));
			EXPECT_EQ((Bytes{0x21, 0x00, 0x21}), b);
			Data data;
			MidiPacket::ParamIndexMap map;
			// Unlike the pieces in split, both entries of A cover the same bits, so 0x16 replaces
			// 0x21.
			ASSERT_TRUE(packet("twice").parse(data, map, descriptions(), Bytes{0x21, 0x00, 0x16}));
			EXPECT_EQ(0x16, (map[{MidiPacket::AnyPart, index("A")}]));
			std::vector<std::optional<int32_t>> list;
			ASSERT_TRUE(packet("twice").parse(data, list, descriptions(), Bytes{0x21, 0x00, 0x16}));
			EXPECT_EQ(0x16, list[index("A")]);
		}},
		{"Checksum", [](Log& _log)
		{
			// With 266 bytes some indices do not fit into eight bits, so one cut to a byte would
			// hit the wrong position.
			ASSERT_EQ(266u, packet("sum").size());
			Bytes b;
			ASSERT_TRUE(packet("sum").create(b, {}, {{{MidiPacket::AnyPart, "A"}, 0x55}}));
			// Recomputed independently of the packet: 3 plus 260 bytes of 0x55 is 22103, whose low
			// seven bits are 0x57.
			uint32_t sum = 3;
			for (size_t i = 5; i <= 264; ++i)
				sum += b[i];
			EXPECT_EQ(sum & 0x7f, b[265]);

			// Turns 0x57 into 0x56. A wrong checksum is logged but does not fail the parse, and
			// updateChecksums() then repairs the byte in place.
			b[265] ^= 1;
			Data data;
			MidiPacket::ParamIndexMap map;
			EXPECT_TRUE(packet("sum").parse(data, map, descriptions(), b));
			EXPECT_TRUE(_log.contains("Packet checksum error, calculated " + (std::stringstream() << std::hex << (sum & 0x7f)).str()
				+ " but data contains " + (std::stringstream() << std::hex << (b[265] + 0)).str() + ", packet type sum"));
			EXPECT_TRUE(packet("sum").updateChecksums(b));
			EXPECT_EQ(sum & 0x7f, b[265]);
		}},
		{"ChecksumOutOfRangeRefusedAtLoad", [](Log&)
		{
			EXPECT_FALSE(descriptions().getMidiPacket("sumOut"));
			EXPECT_NE(std::string::npos, descriptions().getErrors().find("specified checksum range 5-265 is out of range 0-266\n"));
		}},
		{"PartAwareOnlyIntoMap", [](Log& _log)
		{
			const auto& p = packet("parts");
			EXPECT_TRUE(p.hasPartDependentParameters());
			MidiPacket::ParamValues values;
			for (uint8_t part = 0; part < 16; ++part)
				values[{part, "M"}] = part;
			Bytes b;
			ASSERT_TRUE(p.create(b, {}, values));
			Data data;
			std::vector<std::optional<int32_t>> list;
			// The list has one slot per parameter and no place for the part, so sixteen values of
			// M would share a slot. The parse is refused instead.
			EXPECT_FALSE(p.parse(data, list, descriptions(), b));
			EXPECT_TRUE(_log.contains("Failed to parse midi packet parts with parameters for 16 different parts into parameter values that are not part-aware"));
			MidiPacket::ParamIndexMap map;
			ASSERT_TRUE(p.parse(data, map, descriptions(), b));
			EXPECT_EQ(16u, map.size());
			EXPECT_EQ(9, (map[{9, index("M")}]));
		}},
		{"MissingValue", [](Log& _log)
		{
			Bytes b;
			EXPECT_FALSE(packet("parts").create(b, {}, {{{0, "M"}, 1}}));
			EXPECT_TRUE(_log.contains("Failed to find value for parameter M, part 1"));
		}},
		{"ByteValueAsNumberIsHex", [](Log&)
		{
			// The number 240 is read as hex digits, and 0x240 is 576, above 255.
			EXPECT_FALSE(descriptions().getMidiPacket("b240"));
			EXPECT_NE(std::string::npos, descriptions().getErrors().find("Midi byte must be in range 0-255\n"));
		}},
		{"EmptyPacket", [](Log&)
		{
			const auto& p = packet("empty");
			// A definition without entries still takes one byte, and create() replaces the old
			// content of b with a single zero.
			EXPECT_EQ(1u, p.size());
			Bytes b{1, 2, 3};
			ASSERT_TRUE(p.create(b, {}));
			EXPECT_EQ(Bytes{0}, b);
		}},
		{"Lookups", [](Log&)
		{
			const auto& pc = packet("pc");
			EXPECT_EQ(5u, pc.getByteIndexForType(MidiDataType::DeviceId));
			EXPECT_EQ(MidiPacket::InvalidIndex, pc.getByteIndexForType(MidiDataType::Bank));
			// X lies in bytes 0 and 1. Lookups by name return the first entry, hence byte 0 and,
			// below, mask 7f instead of 80.
			EXPECT_EQ(1u, packet("split").getByteIndexForParameterName("X") + 1);
			EXPECT_EQ(0u, packet("bits").getByteIndexForParameterName("B"));
			EXPECT_EQ(MidiPacket::InvalidIndex, pc.getByteIndexForParameterName("A"));
			ASSERT_TRUE(packet("split").getDefinitionByName("X"));
			EXPECT_EQ(0x7f, packet("split").getDefinitionByName("X")->paramMask);

			std::vector<const MidiPacket::MidiDataDefinition*> defs;
			EXPECT_TRUE(packet("bits").getDefinitionsForByteIndex(defs, 0));
			EXPECT_EQ(2u, defs.size());
			EXPECT_FALSE(packet("bits").getDefinitionsForByteIndex(defs, 1));

			MidiPacket::ParamIndices indices;
			EXPECT_TRUE(packet("parts").getParameterIndices(indices, descriptions()));
			EXPECT_EQ(16u, indices.size());
			EXPECT_EQ((MidiPacket::ParamIndex{0, index("M")}), *indices.begin());
			indices.clear();
			EXPECT_TRUE(pc.getParameterIndices(indices, descriptions()));
			EXPECT_TRUE(indices.empty());

			std::vector<MidiPacket::ParamIndex> byByte;
			EXPECT_TRUE(packet("bits").getParameterIndicesForByteIndex(byByte, descriptions(), 0));
			EXPECT_EQ(2u, byByte.size());
			EXPECT_FALSE(pc.getParameterIndicesForByteIndex(byByte, descriptions(), 0));	// a fixed byte has no parameter
			Bytes noChecksum(11), wrongSize(3);
			EXPECT_FALSE(pc.updateChecksums(noChecksum));
			EXPECT_FALSE(pc.updateChecksums(wrongSize));
		}},
		{"UnknownParameterWhenParsing", [](Log& _log)
		{
			// a packet built by hand for a name the descriptions do not have
			MidiPacket::MidiDataDefinition d;
			d.type = MidiDataType::Parameter;
			d.paramName = "Z";
			const MidiPacket p("hand", {d});
			Data data;
			MidiPacket::ParamIndexMap map;
			EXPECT_FALSE(p.parse(data, map, descriptions(), Bytes{1}));
			EXPECT_TRUE(_log.contains("Failed to find named parameter Z while parsing midi packet, midi byte 0"));
		}},
	};

	class Packets : public testing::TestWithParam<PacketCase> {};

	TEST_P(Packets, Example)
	{
		// Loads the descriptions before the log is created, and shows the loader's errors if pc is
		// missing, where packet() would just throw.
		ASSERT_TRUE(descriptions().getMidiPacket("pc")) << descriptions().getErrors();
		Log log;
		// A failed ASSERT leaves the lambda but not this function, so code added below would still
		// run.
		GetParam().check(log);
	}

	INSTANTIATE_TEST_SUITE_P(Table, Packets, testing::ValuesIn(g_cases), [](const auto& _info) { return std::string(_info.param.name); });

	TEST(MidiPacketLayout, MaskZeroJoinsPreviousByte)
	{
		MidiPacket::MidiDataDefinition a, b;
		a.type = b.type = MidiDataType::Parameter;
		a.paramName = "A";
		b.paramName = "B";
		b.paramMask = 0;
		// Mask 0 uses no bits, so b cannot collide with a and needs no byte of its own.
		const MidiPacket p("p", {a, b});
		EXPECT_EQ(1u, p.size());
	}

	TEST(MidiPacketLayout, ChecksumOfHandMadeRangeStaysInTheMessage)
	{
		MidiPacket::MidiDataDefinition d;
		d.type = MidiDataType::Checksum;
		d.checksumFirstIndex = 2;
		d.checksumLastIndex = 100;
		d.checksumInitValue = 1;
		// The range 2 to 100 is cut at the end of the message: 1 plus the bytes 3 and 4 is 8. The
		// reversed range below adds nothing and leaves the initial value.
		EXPECT_EQ(1 + 3 + 4, d.calcChecksum(Bytes{1, 2, 3, 4}));
		d.checksumFirstIndex = 5;
		d.checksumLastIndex = 4;
		EXPECT_EQ(1, d.calcChecksum(Bytes{1, 2, 3, 4}));
	}
}

namespace
{
	// The values of a packet keep std::map's order and first-wins insertion in a fixed array
	TEST(MidiDataMap, OrderedByKindFirstEntryStays)
	{
		using pluginLib::MidiDataType;
		// The 9 is dropped because Part is already there, leaving three entries. Iteration follows
		// the enum, not the order of insertion.
		Data d{{MidiDataType::Part, 3}, {MidiDataType::DeviceId, 1}, {MidiDataType::Part, 9}, {MidiDataType::Bank, 2}};
		EXPECT_EQ(d.size(), 3u);
		std::vector<MidiDataType> kinds;
		for (const auto& [kind, value] : d)
			kinds.push_back(kind);
		EXPECT_EQ(kinds, (std::vector<MidiDataType>{MidiDataType::DeviceId, MidiDataType::Bank, MidiDataType::Part}));
		EXPECT_EQ(d.at(MidiDataType::Part), 3);
		EXPECT_FALSE(d.emplace(MidiDataType::Part, 5).second);
		// operator[] adds a missing kind with value 0, so Program counts as present from here on.
		EXPECT_EQ(d[MidiDataType::Program], 0);
		EXPECT_EQ(d.count(MidiDataType::Program), 1u);
		EXPECT_EQ(d.erase(MidiDataType::Bank), 1u);
		EXPECT_EQ(d.find(MidiDataType::Bank), d.end());
		EXPECT_THROW(d.at(MidiDataType::Page), std::out_of_range);

		Data full;
		// Casting the counter gives Capacity different kinds, whether or not the enum names them.
		// Kind 100 must stay outside that range, or the last emplace would find an existing entry
		// instead of a full array.
		for (int k = 0; k < static_cast<int>(pluginLib::MidiDataMap::Capacity); ++k)
			full.emplace(static_cast<MidiDataType>(k), 0);
		EXPECT_THROW(full.emplace(static_cast<MidiDataType>(100), 0), std::length_error);
	}
}
