/*
 * Checks the synthetic firmware writer against the ROM loader: what is written as files must come
 * back as the same boot ROM and command stream. One test writes a whole file set from a program in
 * memory, another runs the writer executable on text files. The last one feeds the builders input
 * of the wrong size or value and expects an exception.
 */
#include "device/synthetic/syntheticFirmware.h"

#include "base/os.h"
#include "base/tests/support/logCapture.h"
#include "device/romLoader.h"
#include "device/tests/support/testFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;

	TEST(SyntheticFirmware, TheWrittenSetIsFound)
	{
		// Declared before cwd and so destroyed after it: the working directory is left before the
		// folder is removed.
		const test::TempFolder dir;
		const test::WorkingDirectory cwd(dir.path());	// "S.bin" and "P.bin" lie beside the installers
		baseLib::test::LogCapture log;
		const auto program = makePlaceholderProgram(99, 20, 4000);
		ASSERT_TRUE(writeFileSet(dir.path().string(), program));

		auto abc = RomLoader::findROMs(dir.path().string(), DeviceModel::A);
		std::vector<DeviceModel> models;
		for (const auto& rom : abc)
		{
			// Each format splits the stream in its own way, yet the loader must join it to the
			// same words.
			EXPECT_EQ(program.commandStream, rom.getCommandStream());
			models.push_back(rom.getModel());
		}
		// Sorted so that the comparison does not depend on the order in which the loader finds the
		// files.
		std::sort(models.begin(), models.end());
		// three images, the B update with its upper half and the short C update
		EXPECT_EQ((std::vector<DeviceModel>{DeviceModel::A, DeviceModel::B, DeviceModel::B, DeviceModel::C, DeviceModel::C}), models);

		const auto ti = RomLoader::findROMs(dir.path().string(), DeviceModel::VI2);
		ASSERT_EQ(2u, ti.size());
		for (const auto& rom : ti)
		{
			EXPECT_EQ(program.bootRom, rom.getBootRom().data);
			EXPECT_EQ(128u, rom.getMultis().size());
		}
	}

	TEST(SyntheticFirmware, ProgramTakesTheWords)
	{
		const test::TempFolder dir;
		// The temporary stream closes at the end of the statement, so the text is on disk before
		// the program starts. Words are hexadecimal, split by blanks or line ends, and so is the
		// offset: 40 becomes 0x40.
		std::ofstream(dir.file("boot.txt")) << "123456 abcdef\n0";
		std::ofstream(dir.file("commands.txt")) << "1 2 3 4 5";
		const std::string cmd = std::string(WRITE_SYNTHETIC_FIRMWARE) + " " + dir.file("out") + " " + dir.file("boot.txt") + " " + dir.file("commands.txt") + " 40 > /dev/null";
		ASSERT_EQ(0, std::system(cmd.c_str()));

		baseLib::test::LogCapture log;
		const auto roms = RomLoader::createRomFiles({dir.file("out/virus_b.bin")}, DeviceModel::B);
		ASSERT_EQ(1u, roms.size());
		EXPECT_EQ((std::vector<uint32_t>{0x123456, 0xabcdef, 0}), roms[0].getBootRom().data);
		EXPECT_EQ(0x40u, roms[0].getBootRom().offset);
		EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4, 5}), roms[0].getCommandStream());

		EXPECT_NE(0, std::system((std::string(WRITE_SYNTHETIC_FIRMWARE) + " > /dev/null 2>&1").c_str()));
	}

	TEST(SyntheticFirmware, InputsThatDoNotFit)
	{
		DspProgram program;
		program.bootRom.assign(20000, 1);
		Bytes image(0x80000, 0);
		EXPECT_THROW(writeChunks(image, program, ChunkLayout::FiveChunks), std::invalid_argument);
		program.bootRom.assign(10, 1);
		// The stream alone takes the full capacity, so the ten boot words no longer fit.
		program.commandStream.assign(chunkCapacity(ChunkLayout::FiveChunks), 1);
		EXPECT_THROW(writeChunks(image, program, ChunkLayout::FiveChunks), std::invalid_argument);
		Bytes wrongSize(0x100000, 0);
		// With an empty stream the program is small enough, which leaves the image size as the
		// reason for the exception.
		program.commandStream.clear();
		EXPECT_THROW(writeChunks(wrongSize, program, ChunkLayout::FiveChunks), std::invalid_argument);

		// update data must fill whole packets, and the markers stay data bytes
		EXPECT_THROW(makeUpdatePackets(Bytes(1000), 0), std::invalid_argument);
		EXPECT_THROW(makeUpdatePackets(Bytes(1024), 0x7e), std::invalid_argument);
		EXPECT_THROW(buildMidiRomFile(Bytes(1024), 0xf7), std::invalid_argument);
	}
}
