/*
 * Checks the export of preset banks as LV2 bundles, from the text helpers up to the files on disk.
 * The helper tests cover state encoding, file names, placeholder replacement and Turtle escaping;
 * the file tests then run exportBanks and compare what it wrote, partly byte for byte. They work
 * in a temporary folder that is removed after the test.
 */
#include "synth/lv2PresetExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace
{
	using synthLib::Lv2PresetExport;
	namespace fs = std::filesystem;

	// Expected at the start of each generated file. The comparisons are exact, so the order of the
	// lines and the blank line at the end count.
	const std::string g_prefixes =
		"@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
		"@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
		"@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
		"@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
		"@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
		"@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
		"@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
		"\n";

	const std::string g_id = "urn:veltrane:quorvel";

	// A file that can't be opened yields an empty string, which then fails the comparison in the
	// calling test.
	std::string readText(const fs::path& _p)
	{
		std::ifstream f(_p);
		std::stringstream ss;
		ss << f.rdbuf();
		return ss.str();
	}

	TEST(Lv2PresetExport, StateStringEncoding)
	{
		struct Case
		{
			std::vector<uint8_t> data;
			std::string expected;
		};
		// The leading number counts the characters after the dot, not the bytes. Each character
		// holds six bits, lowest first, with '.' for 0, 'A' for 1 and '+' for 63: 0xff splits into
		// 63 and 3, giving "+C", and four bytes need six characters.
		const Case cases[] = {
			{{}, "0."},
			{{0x00}, "2..."},
			{{0xff}, "2.+C"},
			{{0x01}, "2.A."},
			{{0x00, 0x00, 0x00}, "4....."},
			{{0xff, 0xff, 0xff}, "4.++++"},
			{{0, 0, 0, 0}, "6......."},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, Lv2PresetExport::toBase64(c.data));
	}

	TEST(Lv2PresetExport, NamesAndVariables)
	{
		EXPECT_EQ("My_Bank_", Lv2PresetExport::createValidFilename("My Bank!"));
		// The replacement works on bytes: the umlaut takes two bytes in UTF-8 and so becomes two
		// underscores.
		EXPECT_EQ("B__nk", Lv2PresetExport::createValidFilename("B\xc3\xa4nk"));
		EXPECT_EQ("/root/My_Bank_.lv2/", Lv2PresetExport::getBankPath("/root", {"My Bank!", {}}));
		EXPECT_EQ("/b/manifest.ttl", Lv2PresetExport::getManifestFilename("/b"));

		EXPECT_EQ("x-y-x", Lv2PresetExport::replaceVariables("%A%-%B%-%A%", {{"%A%", "x"}, {"%B%", "y"}}));
		// a value holding its own placeholder is inserted once per original occurrence
		EXPECT_EQ("%A%!%A%!", Lv2PresetExport::replaceVariables("%A%%A%", {{"%A%", "%A%!"}}));
		// text inserted for one placeholder is searched by later ones
		EXPECT_EQ("yy", Lv2PresetExport::replaceVariables("%A%", {{"%A%", "%B%%B%"}, {"%B%", "y"}}));
	}

	TEST(Lv2PresetExport, TurtleStringEscaping)
	{
		struct Case
		{
			std::string in, out;
		};
		const Case cases[] = {
			{"Pad 1", "Pad 1"},
			{"Say \"hi\"", "Say \\\"hi\\\""},
			{"a\\b", "a\\\\b"},
			{"two\nlines\r", "two\\nlines\\r"},
			{"tab\there", "tab\\there"},
			{std::string("nul\x01", 4), "nul\\u0001"},
			{"B\xc3\xa4nk", "B\xc3\xa4nk"},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.out, Lv2PresetExport::escapeTurtleString(c.in));
	}

	class Lv2Files : public testing::Test
	{
	protected:
		// Process id and test name keep parallel runs apart. The folder itself is not created
		// here, so the export has to make it; removing a folder that doesn't exist is no error in
		// TearDown.
		void SetUp() override
		{
			m_root = fs::temp_directory_path() / ("qvLv2Test" + std::to_string(getpid()) + testing::UnitTest::GetInstance()->current_test_info()->name());
		}
		void TearDown() override { fs::remove_all(m_root); }
		fs::path m_root;
	};

	TEST_F(Lv2Files, BankBundleLayout)
	{
		// The second preset is named like a placeholder. It must reach the label as it stands
		// instead of being replaced.
		const Lv2PresetExport::Bank bank{"My Bank!", {{"Pad 1", {0x00}}, {"%PRESETNAME%", {}}}};
		ASSERT_TRUE(Lv2PresetExport::exportBanks(m_root.string(), g_id, {bank}));

		const auto bundle = m_root / "My_Bank_.lv2";
		EXPECT_TRUE(Lv2PresetExport::manifestExists(bundle.string()));

		// The bank comes first, then the presets in list order. The bank is referred to by its
		// cleaned name without the .lv2 ending, its label keeps the original text.
		const std::string manifest = g_prefixes +
			"<My_Bank_>\n\tlv2:appliesTo <" + g_id + "> ;\n\ta pset:Bank ;\n\trdfs:label \"My Bank!\" .\n\n"
			"<Pad_1.ttl>\n\tlv2:appliesTo <" + g_id + "> ;\n\ta pset:Preset ;\n\tpset:bank <My_Bank_> ;\n\trdfs:seeAlso <Pad_1.ttl> .\n\n"
			"<_PRESETNAME_.ttl>\n\tlv2:appliesTo <" + g_id + "> ;\n\ta pset:Preset ;\n\tpset:bank <My_Bank_> ;\n\trdfs:seeAlso <_PRESETNAME_.ttl> .\n\n";
		EXPECT_EQ(manifest, readText(bundle / "manifest.ttl"));

		const std::string preset = g_prefixes +
			"<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + g_id + "> ;\n\trdfs:label \"Pad 1\" ;\n\tstate:state [\n\t\t<" + g_id + ":StateString> \"2...\"\n\t] .\n\n";
		EXPECT_EQ(preset, readText(bundle / "Pad_1.ttl"));

		EXPECT_NE(std::string::npos, readText(bundle / "_PRESETNAME_.ttl").find("rdfs:label \"%PRESETNAME%\" ;"));
	}

	TEST_F(Lv2Files, NamesAreEscapedInLiterals)
	{
		// File names and labels treat the same characters differently: backslash, newline and
		// quote become three underscores in "Lead___x_.ttl", but are escaped and kept in the
		// label.
		const Lv2PresetExport::Bank bank{"Bank \"A\"", {{"Lead\\\n\"x\"", {1, 2, 3}}}};
		ASSERT_TRUE(Lv2PresetExport::exportBanks(m_root.string(), g_id, {bank}));
		const auto bundle = m_root / "Bank__A_.lv2";
		EXPECT_NE(std::string::npos, readText(bundle / "manifest.ttl").find("rdfs:label \"Bank \\\"A\\\"\" ."));
		EXPECT_NE(std::string::npos, readText(bundle / "Lead___x_.ttl").find("rdfs:label \"Lead\\\\\\n\\\"x\\\"\" ;"));
	}

	TEST_F(Lv2Files, EmptyBankAndFailures)
	{
		// A bank without presets still gets a manifest, holding just the bank's own entry.
		ASSERT_TRUE(Lv2PresetExport::exportBanks(m_root.string(), g_id, {{"Empty", {}}}));
		EXPECT_EQ(g_prefixes + "<Empty>\n\tlv2:appliesTo <" + g_id + "> ;\n\ta pset:Bank ;\n\trdfs:label \"Empty\" .\n\n",
		          readText(m_root / "Empty.lv2" / "manifest.ttl"));
		EXPECT_FALSE(Lv2PresetExport::manifestExists((m_root / "Other.lv2").string()));

		// a preset whose file cannot be created (a folder of that name is in the way)
		fs::create_directories(m_root / "Blocked.lv2" / "P.ttl");
		// The export stops at the failing bank, so the one after it leaves no folder behind.
		EXPECT_FALSE(Lv2PresetExport::exportBanks(m_root.string(), g_id, {{"Blocked", {{"P", {}}}}, {"Later", {}}}));
		EXPECT_FALSE(fs::exists(m_root / "Later.lv2"));
	}
}
