/*
 * Builds synthetic firmware installers holding TI, VI2 and Ruro and checks what RomLoader and
 * ROMFile get out of them: programs, singles, multis, demo data and log lines. The image pieces
 * sit in one shared constant object. A test assembles its input from them or by hand, writes it to
 * a temporary folder or hands the bytes straight to ROMFile, and then inspects the result. The
 * captured log shows why an input was refused.
 */
#include "device/romLoader.h"

#include "base/os.h"
#include "base/tests/support/logCapture.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/tests/support/testFiles.h"
#include "synth/dataFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;

	// The three programs are made from different arguments, so firmware unpacked for the wrong
	// model fails in expectProgram.
	struct Installer
	{
		DspProgram programTI = makePlaceholderProgram(21, 24, 9000);
		DspProgram programVI2 = makePlaceholderProgram(22, 30, 40000);
		DspProgram programRuro = makePlaceholderProgram(23, 12, 100);
		// The tests count 512 singles in a blob of 0x40000 or 0x68000 bytes and 2688 in the one of
		// 0x1B0000. In vi2Demo the singles take 512 * 512 = 0x40000 bytes, which leaves 0x28000
		// for the demo marker and what follows it.
		Bytes vi2Demo = buildPresetFile(0x68000, DeviceModel::VI2, "Syn VI2", true);
		Bytes vi2S = buildPresetFile(0x1B0000, DeviceModel::VI2, "Syn VI2 S");
		Bytes tiP = buildPresetFile(0x40000, DeviceModel::TI, "Syn TI");
		Bytes ruroP = buildPresetFile(0x40000, DeviceModel::Ruro, "Syn Ruro");

		// The order matters to the tests: VI2 as the second entry lands in chunk BIN1, and Ruro as
		// the last one is what a cut at the end of the file hits.
		std::vector<InstallerEntry> entries(const bool _withBlobs) const
		{
			std::vector<InstallerEntry> e{
				{DeviceModel::TI, buildTiFirmwareImage(programTI), {tiP}},
				{DeviceModel::VI2, buildTiFirmwareImage(programVI2), {vi2Demo, vi2S}},
				{DeviceModel::Ruro, buildTiFirmwareImage(programRuro, false), {ruroP}},
			};
			if (!_withBlobs)
			{
				// Only the preset data goes. The firmware images stay, so the loader has to get
				// its presets elsewhere.
				for (auto& entry : e)
					entry.presetBlobs.clear();
			}
			return e;
		}

		Bytes build(const bool _withBlobs = true) const { return buildInstaller(entries(_withBlobs)); }
	};

	// Built on first use and then shared. It must stay const, or one test could change the input
	// of the next.
	const Installer& installer()
	{
		static const Installer s_installer;
		return s_installer;
	}

	// EXPECT instead of ASSERT lets one run report every part that differs.
	void expectProgram(const ROMFile& _rom, const DspProgram& _program)
	{
		EXPECT_EQ(_program.bootRom.size(), _rom.getBootRom().size);
		EXPECT_EQ(_program.bootRomOffset, _rom.getBootRom().offset);
		EXPECT_EQ(_program.bootRom, _rom.getBootRom().data);
		EXPECT_EQ(_program.commandStream, _rom.getCommandStream());
	}

	// googletest creates a new fixture object for each test, so folder and log are not shared
	// between tests.
	class TIInstaller : public testing::Test
	{
	protected:
		test::TempFolder m_dir;
		baseLib::test::LogCapture m_log;
	};

	TEST_F(TIInstaller, EveryModelFromOneFile)
	{
		const auto& inst = installer();
		const auto bytes = inst.build();
		ASSERT_GE(bytes.size(), RomLoader::BinMinSizeTI);
		ASSERT_LE(bytes.size(), RomLoader::BinMaxSizeTI);
		// The upper-case extension is deliberate coverage: the other tests write "virus_ti.bin".
		const auto file = m_dir.write("virus_ti.BIN", bytes);

		const auto demoSongBytes = demoSong();

		struct Case
		{
			DeviceModel model;
			const DspProgram* program;
			size_t singles;
			std::string firstSingle;
			// True when the demo data is the part of the blob behind the marker; otherwise 0x40000
			// bytes are expected, the size of the model's own blob.
			bool demoFromSong;
			size_t multis;
		};
		// own blobs first, then TI, VI2 and Ruro in that order without the own model
		const Case cases[] = {
			{DeviceModel::VI2, &inst.programVI2, 512 + 2688 + 512 + 512, presetName("Syn VI2", 0), true, 128},
			{DeviceModel::TI, &inst.programTI, 512 + 512 + 2688 + 512, presetName("Syn TI", 0), false, 128 + 64},
			// Ruro's firmware has no "Init Multi": the VI2 multis are the ones it has
			{DeviceModel::Ruro, &inst.programRuro, 512 + 512 + 512 + 2688, presetName("Syn Ruro", 0), false, 64},
		};

		// The singles add up to 4224 for all three models, so the count says nothing about their
		// order. The name of the first single shows that the model's own blob leads.
		for (const auto& c : cases)
		{
			SCOPED_TRACE(getModelName(c.model));
			const auto roms = RomLoader::findROMs(m_dir.path().string(), c.model);
			// Must be fatal, because front() on an empty vector is undefined.
			ASSERT_EQ(1u, roms.size());
			const auto& rom = roms.front();
			EXPECT_EQ(c.model, rom.getModel());
			EXPECT_EQ(file, rom.getFilename());
			expectProgram(rom, *c.program);

			ASSERT_EQ(c.singles, rom.getSingles().size());
			EXPECT_EQ(c.firstSingle, ROMFile::getSingleName(rom.getSingles().front()));
			EXPECT_EQ(c.multis, rom.getMultis().size());

			const auto& demo = rom.getDemoData();
			if (c.demoFromSong)
			{
				// what follows the marker, to the end of the blob
				ASSERT_EQ(0x68000u - 512 * 512 - 32, demo.size());
				// Compares only as many bytes as the song has, not the whole remainder of 163808
				// bytes.
				EXPECT_TRUE(std::equal(demoSongBytes.begin(), demoSongBytes.end(), demo.begin()));
			}
			else
			{
				EXPECT_EQ(0x40000u, demo.size());
			}
		}

		// the qualifying "Init Multi" record, 128 times, and the VI2 multis after it for TI
		const auto vi2 = RomLoader::findROMs(m_dir.path().string(), DeviceModel::VI2).front();
		ROMFile::TPreset multi{};
		ASSERT_TRUE(vi2.getMulti(multi));
		EXPECT_EQ("Init Multi", ROMFile::getMultiName(multi));
		EXPECT_EQ(0x40, multi[139]);
		const auto ti = RomLoader::findROMs(m_dir.path().string(), DeviceModel::TI).front();
		// Indexes 0 to 127 hold the "Init Multi" copies, so 128 is the first VI2 multi.
		EXPECT_EQ(presetName("Syn VI2M", 0), ROMFile::getMultiName(ti.getMultis()[128]));

		EXPECT_TRUE(m_log.contains("Found VTI: vti_2.bin in chunk BIN1"));
	}

	TEST_F(TIInstaller, TheVI2ListHoldsVI2ThenRuro)
	{
		m_dir.write("virus_ti.bin", installer().build());
		synthLib::addDataFolder(m_dir.path().string());
		const auto roms = RomLoader::findROMsVI2();
		std::vector<DeviceModel> models;
		for (const auto& rom : roms)
		{
			// findROMsVI2 takes no folder, so ROMs found outside the temporary folder are filtered
			// out before the order is compared.
			if (rom.getFilename().find(m_dir.path().string()) == 0)
				models.push_back(rom.getModel());
		}
		EXPECT_EQ((std::vector<DeviceModel>{DeviceModel::VI2, DeviceModel::Ruro}), models);
	}

	TEST_F(TIInstaller, WithoutBlobsThePresetFilesOfTheWorkingDirectoryAreRead)
	{
		m_dir.write("virus_ti.bin", installer().build(false));
		const test::TempFolder cwdFolder;
		// Declared after cwdFolder and therefore destroyed before it.
		const test::WorkingDirectory cwd(cwdFolder.path());
		cwdFolder.write("S.bin", buildPresetFile(0x40000, DeviceModel::VI2, "Syn S"));
		cwdFolder.write("P.bin", buildPresetFile(0x68000, DeviceModel::VI2, "Syn P"));

		const auto roms = RomLoader::findROMs(m_dir.path().string(), DeviceModel::VI2);
		ASSERT_EQ(1u, roms.size());
		const auto& rom = roms.front();
		expectProgram(rom, installer().programVI2);
		// 512 singles from "S.bin" come first and 512 from "P.bin" follow, so index 512 is the
		// first one of "P.bin".
		ASSERT_EQ(1024u, rom.getSingles().size());
		EXPECT_EQ(presetName("Syn S", 0), ROMFile::getSingleName(rom.getSingles()[0]));
		EXPECT_EQ(presetName("Syn P", 0), ROMFile::getSingleName(rom.getSingles()[512]));
		// the multis of "P.bin" give way to the "Init Multi" copies
		EXPECT_EQ(128u, rom.getMultis().size());
		EXPECT_TRUE(rom.getDemoData().empty());
	}

	TEST_F(TIInstaller, APlainTIImageIsNeverValid)
	{
		const auto image = buildTiFirmwareImage(installer().programVI2);
		// The image lies at the start of a zero-filled file of 6 MiB, with no installer container
		// around it.
		Bytes file(0x600000, 0);
		std::copy(image.begin(), image.end(), file.begin());
		m_dir.write("plain.bin", file);
		EXPECT_TRUE(RomLoader::findROMs(m_dir.path().string(), DeviceModel::VI2).empty());
		EXPECT_TRUE(m_log.contains("Invalid ROM, unexpected filesize"));
	}

	TEST_F(TIInstaller, TruncatedInstaller)
	{
		// without padding the last chunk is the Ruro firmware: cutting the file cuts it and nothing else
		const auto bytes = buildInstaller(installer().entries(true), 0);

		struct Case
		{
			const char* name;
			size_t cut;
			DeviceModel model;
			bool valid;
		};
		const Case cases[] = {
			{"the model's own chunk cut", 100, DeviceModel::Ruro, false},
			{"another model's chunk cut", 100, DeviceModel::VI2, true},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// Keeps log lines of the previous case from satisfying the checks of this one.
			m_log.clear();
			// The last chunk now declares 100 bytes more than are left, so getChunks drops it and
			// keeps the table and the two chunks before it.
			const ROMFile rom(Bytes(bytes.begin(), bytes.end() - static_cast<ptrdiff_t>(c.cut)), "cut.bin", c.model);
			EXPECT_EQ(c.valid, rom.isValid());
			if (!c.valid)
			{
				EXPECT_TRUE(m_log.contains("initialize@"));
				EXPECT_TRUE(m_log.contains("Could not unpack ROM file"));
				EXPECT_TRUE(m_log.contains("chunk dropped"));
				EXPECT_TRUE(rom.getRomFileData().empty());
			}
			else
			{
				// VI2's own presets and TI's are there, Ruro's are lost with its chunk
				EXPECT_EQ(512u + 2688 + 512, rom.getSingles().size());
			}
		}
	}

	TEST_F(TIInstaller, FirmwareWithoutFData)
	{
		// The inner container has preset records but no 'F' chunk. The table lookup succeeds, yet
		// the firmware comes back empty, and that alone must make the ROM invalid.
		const auto inner = formContainer({installerChunk("P000", toRecords(Bytes(64, 1)))});
		const auto bytes = formContainer({installerChunk("TABL", installerTable({"vti_2.bin"})), installerChunk("BIN0", inner)});
		const ROMFile rom(bytes, "nof.bin", DeviceModel::VI2);
		EXPECT_FALSE(rom.isValid());
		EXPECT_TRUE(m_log.contains("Could not unpack ROM file"));
	}
}
