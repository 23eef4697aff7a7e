/*
 * Checks how presets get into a ROMFile and back out: from preset files that are appended to its
 * lists, from records at fixed offsets of an ABC image, and as names cut out of the raw bytes. The
 * TI-family tests start from a ROM with empty lists, load a preset file and compare counts, names
 * and log text. The ABC test compares getSingle with the bytes of the image itself.
 */
#include "device/romFile.h"

#include "base/tests/support/logCapture.h"
#include "device/memoryStream.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/tests/support/testFiles.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;

	// A TI-family ROM file with no presets of its own: a plain 0x100000 image
	ROMFile plainTIRom(const DeviceModel _model)
	{
		baseLib::test::LogCapture log;	// it misses "S.bin" and "P.bin"
		return {buildTiFirmwareImage(makePlaceholderProgram(1)), "ti.bin", _model};
	}

	TEST(RomFilePresets, PresetFileSizes)
	{
		struct Case
		{
			size_t size;
			DeviceModel model;
			bool result;
			size_t singles;
			size_t multis;
		};
		// A TI-family single takes 512 bytes, so 0x40000 bytes hold 512 of them, and the multis
		// fill 0x8000 / 512 = 64 records. The same 0x1B0000 bytes give 21 banks of 128 for VI2 but
		// 19 for TI and Ruro, so the count depends on the model passed in as well as on the size.
		const Case cases[] = {
			{0x1B0000, DeviceModel::VI2, true, 2688, 0},
			{0x1B0000, DeviceModel::TI, true, 2432, 0},
			{0x1B0000, DeviceModel::Ruro, true, 2432, 0},
			{0x40000, DeviceModel::VI2, true, 512, 0},
			// the 64 multis that lie between 0x60000 and the end of the file
			{0x68000, DeviceModel::TI, true, 512, 64},
			{0x68001, DeviceModel::TI, false, 0, 0},
			{0x3ffff, DeviceModel::TI, false, 0, 0},
			{0, DeviceModel::TI, false, 0, 0},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(std::to_string(c.size) + " " + getModelName(c.model));
			auto rom = plainTIRom(c.model);
			ASSERT_TRUE(rom.isValid());
			// Loading appends, so the counts below belong to the preset file alone only if the
			// list starts empty.
			ASSERT_TRUE(rom.getSingles().empty());

			Bytes file = c.result ? buildPresetFile(c.size, DeviceModel::VI2, "Syn") : Bytes(c.size, 0);
			imemstream stream(file);
			baseLib::test::LogCapture log;
			EXPECT_EQ(c.result, rom.loadPresetFile(stream, c.model));
			EXPECT_EQ(c.singles, rom.getSingles().size());
			EXPECT_EQ(c.multis, rom.getMultis().size());
			if (!c.result)
			{
				EXPECT_TRUE(log.contains("loadPresetFile@"));
				EXPECT_TRUE(log.contains("Unknown file size " + std::to_string(c.size) + " for preset file"));
			}
			if (c.singles)
			{
				EXPECT_TRUE(log.contains("Loaded single 0, name = " + presetName("Syn", 0)));
				EXPECT_TRUE(log.contains("Loaded single " + std::to_string(c.singles - 1) + ", name = " + presetName("Syn", static_cast<uint32_t>(c.singles - 1))));
				EXPECT_EQ(presetName("Syn", 5), ROMFile::getSingleName(rom.getSingles()[5]));
			}
			if (c.multis)
			{
				EXPECT_TRUE(log.contains("Loaded multi 63, name = " + presetName("SynM", 63)));
				EXPECT_EQ(presetName("SynM", 0), ROMFile::getMultiName(rom.getMultis()[0]));
			}
		}
	}

	TEST(RomFilePresets, PresetNames)
	{
		struct Case
		{
			const char* name;
			Bytes bytes;	// from offset 240
			uint32_t first;
			uint32_t last;
			std::string expected;
		};
		// Both bounds are inclusive: 240 to 249 is ten characters, so the K at 250 is left out.
		// The name stops at the first byte below 0x20 or above 0x7F and does not resume after it,
		// while trailing spaces are kept. The literal with \x7f is split because the B after it
		// would otherwise be read as another hex digit.
		const Case cases[] = {
			{"six characters and a zero", {'S', 'y', 'n', 't', 'h', '1', 0, 'x', 'y', 'z'}, 240, 249, "Synth1"},
			{"ten characters", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'}, 240, 249, "ABCDEFGHIJ"},
			{"0x80 ends the name", {'A', 'B', 0x80, 'C'}, 240, 249, "AB"},
			{"0x7F is part of it", {'A', 0x7f, 'B', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 240, 249, "A\x7f" "B       "},
			{"0x1F ends it", {0x1f, 'A'}, 240, 249, ""},
			{"first above last", {'A', 'B'}, 241, 240, ""},
			{"one byte", {'A', 'B'}, 241, 241, "B"},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			ROMFile::TPreset preset{};
			std::copy(c.bytes.begin(), c.bytes.end(), preset.begin() + 240);
			EXPECT_EQ(c.expected, ROMFile::getPresetName(preset, c.first, c.last));
		}

		ROMFile::TPreset multi{};
		const std::string text = "xxxxMulti Name!";
		std::copy(text.begin(), text.end(), multi.begin());
		// The multi name starts at offset 4 and is ten characters long, so the four x before it
		// and the "!" at offset 14 are not part of it.
		EXPECT_EQ("Multi Name", ROMFile::getMultiName(multi));
	}

	TEST(RomFilePresets, SingleAndPresetBoundsOfAnABCImage)
	{
		const auto image = buildAbcImage(makePlaceholderProgram(2), {});
		const ROMFile rom(image, "b.bin", DeviceModel::B);
		ASSERT_TRUE(rom.isValid());

		struct Case
		{
			int bank;
			int program;
			bool result;
			size_t offset;
		};
		// (index + 1280) * 256: 768 records lie between 0x50000 and the end of the image
		const Case cases[] = {
			{0, 0, true, 0x50000},
			{0, 1, true, 0x50100},
			{5, 127, true, 0x7ff00},
			{6, 0, false, 0},
			{0, 768, false, 0},
			{-10, 0, true, 0x50000 - 10 * 128 * 256},
			{-11, 0, false, 0},
		};
		// Bank 5, program 127 is index 767, the last record, at 0x50000 + 767 * 256 = 0x7ff00.
		// Only the combined index counts: 0/768 fails just as 6/0 does, and bank -10 is accepted
		// because it lands exactly on offset 0, while bank -11 would start before the image.
		for (const auto& c : cases)
		{
			SCOPED_TRACE(std::to_string(c.bank) + "/" + std::to_string(c.program));
			ROMFile::TPreset out{};
			// The fill value reveals whether a refused call has written to the first byte of the
			// caller's buffer.
			out.fill(0xee);
			EXPECT_EQ(c.result, rom.getSingle(c.bank, c.program, out));
			if (c.result)
			{
				EXPECT_TRUE(std::equal(out.begin(), out.begin() + 256, image.begin() + static_cast<ptrdiff_t>(c.offset)));
			}
			else
			{
				EXPECT_EQ(0xee, out[0]);
			}
		}

		ROMFile::TPreset out{};
		EXPECT_TRUE(rom.getSingle(0, 0, out));
		EXPECT_EQ(presetName("Syn B", 0), ROMFile::getSingleName(out));
		EXPECT_EQ(singleVersion(DeviceModel::B), out[0]);

		EXPECT_TRUE(rom.getMulti(out));
		EXPECT_EQ("SynMulti 0", ROMFile::getMultiName(out));
		EXPECT_TRUE(rom.getPreset(0x80000 - 256, out));
		EXPECT_FALSE(rom.getPreset(0x80000 - 255, out));
		// Adding 256 to this offset in 32 bits would wrap to 255 and look like a valid end, so the
		// bounds check must not rely on such a sum.
		EXPECT_FALSE(rom.getPreset(0xffffffff, out));
	}

	TEST(RomFilePresets, SingleBoundsOfATIImage)
	{
		auto rom = plainTIRom(DeviceModel::TI);
		auto file = buildPresetFile(0x40000, DeviceModel::TI, "Syn");
		imemstream stream(file);
		ASSERT_TRUE(rom.loadPresetFile(stream, DeviceModel::TI));

		ROMFile::TPreset out{};
		EXPECT_TRUE(rom.getSingle(0, 0, out));
		EXPECT_EQ(presetName("Syn", 0), ROMFile::getSingleName(out));
		EXPECT_TRUE(rom.getSingle(3, 127, out));
		EXPECT_EQ(presetName("Syn", 511), ROMFile::getSingleName(out));
		// The file holds four banks, so bank 3, program 127 is the last single, index 511. Unlike
		// in the ABC image, an index below zero has nothing in front of it to read, whether it
		// comes from the program or the bank.
		EXPECT_FALSE(rom.getSingle(4, 0, out));
		EXPECT_FALSE(rom.getSingle(0, -1, out));
		EXPECT_FALSE(rom.getSingle(-1, 127, out));
		EXPECT_FALSE(rom.getMulti(out));
		EXPECT_EQ(512u, rom.getPresetSize());
	}

	TEST(RomFilePresets, PresetFilesOfTheWorkingDirectory)
	{
		const test::TempFolder dir;
		const test::WorkingDirectory cwd(dir.path());

		// The ROM has to be created after the change of directory: its constructor looks for the
		// same two files and must find none here.
		auto rom = plainTIRom(DeviceModel::VI2);
		baseLib::test::LogCapture log;
		EXPECT_FALSE(rom.loadPresetFiles());
		EXPECT_TRUE(log.contains("loadPresetFiles@"));
		EXPECT_TRUE(log.contains("Failed to open preset file S.bin"));
		EXPECT_TRUE(log.contains("Failed to open preset file P.bin"));

		// with "S.bin" missing, "P.bin" still loads and the result is false
		dir.write("P.bin", buildPresetFile(0x68000, DeviceModel::VI2, "Syn P"));
		// Without this, the message about S.bin from the first call would satisfy the next check.
		log.clear();
		EXPECT_FALSE(rom.loadPresetFiles());
		EXPECT_TRUE(log.contains("Failed to open preset file S.bin"));
		EXPECT_EQ(512u, rom.getSingles().size());
		EXPECT_EQ(64u, rom.getMultis().size());

		dir.write("S.bin", buildPresetFile(0x40000, DeviceModel::VI2, "Syn S"));
		EXPECT_TRUE(rom.loadPresetFiles());
		// Each call appends and nothing is replaced: 0 to 511 came from P.bin in the call before,
		// 512 to 1023 are from S.bin, and 1024 to 1535 are P.bin loaded a second time. S.bin is
		// therefore read before P.bin.
		EXPECT_EQ(512u * 3, rom.getSingles().size());
		EXPECT_EQ(presetName("Syn S", 0), ROMFile::getSingleName(rom.getSingles()[512]));
		EXPECT_EQ(presetName("Syn P", 0), ROMFile::getSingleName(rom.getSingles()[1024]));
	}

	TEST(RomFilePresets, AccessorsAndConstants)
	{
		const ROMFile empty;
		EXPECT_FALSE(empty.isValid());
		EXPECT_EQ(DeviceModel::Invalid, empty.getModel());
		EXPECT_EQ("<invalid>", empty.getModelName());
		EXPECT_EQ("", empty.getFilename());

		const auto rom = plainTIRom(DeviceModel::VI2);
		EXPECT_TRUE(rom.isTIFamily());
		EXPECT_EQ("VI2", rom.getModelName());
		// No preset file was loaded here, so the bank count comes from the model and not from the
		// list of singles.
		EXPECT_EQ(25u, rom.getBankCount());
		EXPECT_EQ(19u, plainTIRom(DeviceModel::TI).getBankCount());
		EXPECT_EQ(8u, plainTIRom(DeviceModel::Ruro).getBankCount());

		struct NameCase
		{
			int32_t model;
			const char* name;
		};
		// Pins the numeric values of the models, with one value beyond each end.
		const NameCase names[] = {{-1, "<invalid>"}, {0, "A"}, {1, "B"}, {2, "C"}, {3, "Ruro"}, {4, "TI"}, {5, "VI2"}, {6, "<invalid>"}};
		for (const auto& n : names)
			EXPECT_EQ(n.name, getModelName(static_cast<DeviceModel>(n.model)));
	}
}
