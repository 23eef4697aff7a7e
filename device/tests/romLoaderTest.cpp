/*
 * Checks the way from files on disk to ROMFile objects: picking candidates by extension and size,
 * decoding .bin and MIDI firmware files, joining the two halves of an update, and detecting the
 * model from the version text in the image. Synthetic images are written to a temporary folder and
 * then go through findCandidates, loadFile, createRomFiles or findROMs, so each stage can be
 * checked alone or as part of the whole search. The last test checks the reason reported for each
 * file that was turned down.
 */
#include "device/romLoader.h"

#include "base/os.h"
#include "base/tests/support/logCapture.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/tests/support/testFiles.h"
#include "synth/dataFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;
	namespace fs = std::filesystem;

	// Puts the mark at offset 3 so that detection has to search for it. The image is 64 bytes, so
	// the mark may be 61 bytes at most.
	Bytes withMark(const std::string& _text)
	{
		Bytes image(64, 0);
		const auto mark = versionMark(_text);
		std::copy(mark.begin(), mark.end(), image.begin() + 3);
		return image;
	}

	// Unlike withMark this adds no padding, so the text can end right at the end of the image.
	Bytes textBytes(const std::string& _text)
	{
		return {_text.begin(), _text.end()};
	}

	TEST(RomLoaderDetectModel, VersionTexts)
	{
		struct Case
		{
			const char* name;
			Bytes image;
			DeviceModel model;
		};
		// The model is read from the bracketed text that follows the mark "(C)ACCESS [", without
		// its last byte: "[vbx]" counts as "vb" and is a B, while "[v2]" is cut to "v" and matches
		// nothing. The byte directly after the mark cannot open the bracket, so "[[vb4]x][v24]"
		// yields "v2", an A. Case is ignored in the version text but not in the mark itself.
		const Case cases[] = {
			{"vb", withMark("vb4.1"), DeviceModel::B},
			{"vcl is a B", withMark("VCL1.0"), DeviceModel::B},
			{"vrt is a B", withMark("vrt3"), DeviceModel::B},
			{"vc", withMark("vc6.5"), DeviceModel::C},
			{"vr_6 is a C", withMark("vr_6.1"), DeviceModel::C},
			{"other vr is a B", withMark("vr_5"), DeviceModel::B},
			{"v2", withMark("v2.8"), DeviceModel::A},
			{"V2 in upper case", withMark("V2"), DeviceModel::A},
			{"other letters", withMark("vx1.0"), DeviceModel::Invalid},
			{"the last byte is dropped", textBytes("(C)ACCESS [Q] [vbx]"), DeviceModel::B},
			{"only the dropped byte differs", textBytes("(C)ACCESS [Q] [v2]"), DeviceModel::Invalid},
			{"one byte in the brackets", textBytes("(C)ACCESS [Q] [v]"), DeviceModel::Invalid},
			{"empty brackets", textBytes("(C)ACCESS [Q] []"), DeviceModel::Invalid},
			{"the first bracket after the mark is skipped", textBytes("(C)ACCESS [[vb4]x][v24]"), DeviceModel::A},
			{"no bracket after the mark", textBytes("(C)ACCESS [vb4.1] "), DeviceModel::Invalid},
			{"no closing bracket", textBytes("(C)ACCESS [Q] [vb4.1"), DeviceModel::Invalid},
			{"no mark", textBytes("(c)ACCESS [Q] [vb4.1]"), DeviceModel::Invalid},
			{"mark at the very end", textBytes("xx(C)ACCESS ["), DeviceModel::Invalid},
			{"mark and one byte", textBytes("(C)ACCESS [Q"), DeviceModel::Invalid},
			{"fewer than 11 bytes", textBytes("(C)ACCESS"), DeviceModel::Invalid},
			{"nothing", {}, DeviceModel::Invalid},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			EXPECT_EQ(c.model, RomLoader::detectModel(c.image));
		}
	}

	// Every test gets a new fixture object and with it an empty folder and its own log capture, so
	// files of one test cannot turn up in the search of another.
	class RomLoaderFiles : public testing::Test
	{
	protected:
		// A file of the size, sparse, with the bytes at its start
		std::string sized(const std::string& _name, const size_t _size, const Bytes& _start = {}) const
		{
			const auto name = m_dir.write(_name, _start);
			// Extends the file with zeros, or cuts it if the start bytes are longer than the size
			// asked for.
			fs::resize_file(name, _size);
			return name;
		}

		std::vector<std::string> candidateNames(const DeviceModel _model) const
		{
			std::vector<std::string> names;
			for (const auto& f : RomLoader::findCandidates(m_dir.path().string(), _model))
				names.push_back(synthLib::extractFileNameFromPath(f));
			// The order in which a folder lists its files is not defined, so the names are sorted
			// before they are compared.
			std::sort(names.begin(), names.end());
			return names;
		}

		// Compares size and data of the boot ROM separately, since the ROM file stores the size in
		// a field of its own.
		static void expectProgram(const ROMFile& _rom, const DspProgram& _program)
		{
			EXPECT_EQ(_program.bootRom.size(), _rom.getBootRom().size);
			EXPECT_EQ(_program.bootRomOffset, _rom.getBootRom().offset);
			EXPECT_EQ(_program.bootRom, _rom.getBootRom().data);
			EXPECT_EQ(_program.commandStream, _rom.getCommandStream());
		}

		test::TempFolder m_dir;
		baseLib::test::LogCapture m_log;
	};

	TEST_F(RomLoaderFiles, CandidatesAtTheSizeBoundaries)
	{
		sized("exact.BIN", 524288);
		sized("larger.bin", 524289);
		sized("smaller.bin", 524287);
		sized("min.mid", 512000);
		sized("max.MID", 614400);
		sized("below.mid", 511999);
		sized("above.mid", 614401);
		sized("exact.syx", 524288);
		sized("timin.bin", 0x600000);
		sized("timax.bin", 0x900000);
		sized("tibelow.bin", 0x5fffff);
		sized("tiabove.bin", 0x900001);

		// A .bin file for the A, B and C family must have exactly 524288 bytes, while a .mid file
		// may have 512000 to 614400, both ends included. The TI family takes .bin files from
		// 0x600000 to 0x900000 bytes. Extensions match in either case, and .syx is not a candidate
		// even at the right size.
		EXPECT_EQ((std::vector<std::string>{"exact.BIN", "max.MID", "min.mid"}), candidateNames(DeviceModel::B));
		EXPECT_EQ((std::vector<std::string>{"timax.bin", "timin.bin"}), candidateNames(DeviceModel::VI2));

		// the ".bin" files come before the ".mid" files
		const auto files = RomLoader::findCandidates(m_dir.path().string(), DeviceModel::A);
		ASSERT_EQ(3u, files.size());
		EXPECT_TRUE(synthLib::hasExtension(files[0], ".bin"));
	}

	TEST_F(RomLoaderFiles, ImagesOfEveryABCModel)
	{
		const auto program = makePlaceholderProgram(7, 40, 3000);
		for (const auto model : {DeviceModel::A, DeviceModel::B, DeviceModel::C})
		{
			AbcImageOptions options;
			options.model = model;
			m_dir.write("virus_" + getModelName(model) + ".bin", buildAbcImage(program, options));
		}
		// not images: no mark, and a mark of no model
		AbcImageOptions unknown;
		unknown.versionText = "vz1.0";
		m_dir.write("unknown.bin", buildAbcImage(program, unknown));
		m_dir.write("nomark.bin", Bytes(0x80000, 0));

		// the family is asked for, every image comes back with its own model
		auto roms = RomLoader::findROMs(m_dir.path().string(), DeviceModel::C);
		ASSERT_EQ(3u, roms.size());
		// The search order is not fixed; sorted by model, position 0, 1 and 2 are A, B and C,
		// which the cast in the loop relies on.
		std::sort(roms.begin(), roms.end(), [](const ROMFile& _a, const ROMFile& _b) { return _a.getModel() < _b.getModel(); });
		for (size_t i = 0; i < 3; ++i)
		{
			const auto& rom = roms[i];
			SCOPED_TRACE(rom.getFilename());
			EXPECT_EQ(static_cast<DeviceModel>(i), rom.getModel());
			EXPECT_EQ(m_dir.file("virus_" + rom.getModelName() + ".bin"), rom.getFilename());
			expectProgram(rom, program);
			ROMFile::TPreset single{};
			ASSERT_TRUE(rom.getSingle(0, 15, single));
			EXPECT_EQ(presetName("Syn " + rom.getModelName(), 15), ROMFile::getSingleName(single));
			// The singles of these models are read straight from the image, so the list that
			// preset files fill stays empty.
			EXPECT_TRUE(rom.getSingles().empty());
		}
		EXPECT_FALSE(m_log.contains("Program BootROM size"));	// printed, not logged

		// The file on disk is virus_C.bin, so the name must match regardless of case. The
		// requested model A only selects the family, and the result is still a C.
		const auto found = RomLoader::findROM(m_dir.file("VIRUS_C.BIN"), DeviceModel::A);
		EXPECT_EQ(DeviceModel::C, found.getModel());
		EXPECT_EQ(DeviceModel::Invalid, RomLoader::findROM(m_dir.file("nothing.bin"), DeviceModel::A).getModel());
	}

	TEST_F(RomLoaderFiles, FirmwareUpdatesAndTheirUpperHalves)
	{
		const auto programB = makePlaceholderProgram(8, 16, 5000);
		const auto programC = makePlaceholderProgram(9, 16, 700);
		AbcImageOptions b;
		b.model = DeviceModel::B;
		const auto imageB = buildAbcImage(programB, b);
		AbcImageOptions c;
		c.model = DeviceModel::C;
		const auto imageC = buildAbcImage(programC, c);

		// Each image is split at 0x40000. The marker passed to the builder tells the halves apart
		// when they are loaded: 0 starts a lower half and 8 an upper one.
		const auto lowerB = m_dir.write("b_lower.mid", buildMidiRomFile(Bytes(imageB.begin(), imageB.begin() + 0x40000), 0));
		const auto upperB = m_dir.write("b_upper.mid", buildMidiRomFile(Bytes(imageB.begin() + 0x40000, imageB.end()), 8));
		const auto lowerC = m_dir.write("c_lower.mid", buildMidiRomFile(Bytes(imageC.begin(), imageC.begin() + 0x40000), 0));

		// Makes sure the built files have sizes that the folder search would accept too.
		for (const auto& f : {lowerB, upperB, lowerC})
		{
			const auto size = synthLib::getFileSize(f);
			EXPECT_GE(size, RomLoader::MidiMinSizeABC);
			EXPECT_LE(size, RomLoader::MidiMaxSizeABC);
		}

		EXPECT_EQ(RomLoader::FileType::MidiRom, RomLoader::loadFile(lowerB).type);
		EXPECT_EQ(RomLoader::FileType::MidiRomUpperHalf, RomLoader::loadFile(upperB).type);

		// two lower halves and one upper half: the first gets the upper half, the second stands alone
		const auto roms = RomLoader::createRomFiles({lowerB, upperB, lowerC}, DeviceModel::B);
		ASSERT_EQ(2u, roms.size());
		EXPECT_EQ(DeviceModel::B, roms[0].getModel());
		EXPECT_EQ(lowerB, roms[0].getFilename());
		// The joined halves must equal the image byte for byte, which also shows that the upper
		// half was placed behind the lower one.
		EXPECT_EQ(imageB, roms[0].getRomFileData());
		expectProgram(roms[0], programB);
		ROMFile::TPreset single{};
		EXPECT_TRUE(roms[0].getSingle(0, 0, single));

		EXPECT_EQ(DeviceModel::C, roms[1].getModel());
		EXPECT_EQ(lowerC, roms[1].getFilename());
		EXPECT_EQ(0x40000u, roms[1].getRomFileData().size());
		expectProgram(roms[1], programC);
		// The singles start at 0x50000, beyond the 0x40000 bytes of a lower half that stands
		// alone, so there is none to read.
		EXPECT_FALSE(roms[1].getSingle(0, 0, single));

		// an upper half never becomes a ROM file on its own
		EXPECT_TRUE(RomLoader::createRomFiles({upperB}, DeviceModel::B).empty());
	}

	TEST_F(RomLoaderFiles, ShortUpdateIsPaddedWithFF)
	{
		const auto program = makePlaceholderProgram(10, 16, 800);
		AbcImageOptions options;
		options.model = DeviceModel::C;
		// Four chunks end at 0x18000 + 4 * 0x8000 = 0x38000, exactly where the image is cut below,
		// so the short update still holds the complete program.
		options.layout = ChunkLayout::FourChunks;
		options.imageSize = 0x40000;
		auto image = buildAbcImage(program, options);
		image.resize(0x38000);
		const auto file = m_dir.write("short.mid", buildMidiRomFile(image, 0));
		EXPECT_GE(synthLib::getFileSize(file), RomLoader::MidiMinSizeABC);

		const auto loaded = RomLoader::loadFile(file);
		ASSERT_EQ(RomLoader::FileType::MidiRom, loaded.type);
		ASSERT_EQ(0x40000u, loaded.data.size());
		EXPECT_TRUE(std::equal(image.begin(), image.end(), loaded.data.begin()));
		// Chunk detection needs an image of a known size, so the missing 0x8000 bytes are filled
		// up to 0x40000.
		EXPECT_TRUE(std::all_of(loaded.data.begin() + 0x38000, loaded.data.end(), [](const uint8_t _b) { return _b == 0xff; }));

		const auto roms = RomLoader::findROMs(m_dir.path().string(), DeviceModel::A);
		ASSERT_EQ(1u, roms.size());
		EXPECT_EQ(DeviceModel::C, roms[0].getModel());
		expectProgram(roms[0], program);

		// the same data in the five-chunk layout would read index 0xFF at 0x38000: no image
		AbcImageOptions five = options;
		five.layout = ChunkLayout::FiveChunks;
		auto fiveImage = buildAbcImage(program, five);
		fiveImage.resize(0x38000);
		// Uses the same name again to replace the working file; otherwise the search would still
		// find that one.
		m_dir.write("short.mid", buildMidiRomFile(fiveImage, 0));
		EXPECT_TRUE(RomLoader::findROMs(m_dir.path().string(), DeviceModel::A).empty());
	}

	TEST_F(RomLoaderFiles, UnusableMidiFiles)
	{
		Bytes data(0x40000, 0x11);
		struct Case
		{
			const char* name;
			Bytes file;
		};
		// The second case has more data than the 0x38000 bytes accepted in the padding test and is
		// still refused, so length alone does not decide: 0x38000 is seven whole blocks of 0x8000,
		// and 0x3F000 is not a whole number of them.
		const Case cases[] = {
			{"first marker 1", buildMidiRomFile(data, 1)},
			{"0x3F000 bytes", buildMidiRomFile(Bytes(0x3f000, 0x11), 0)},
			{"no update at all", toMidiFile({{0xf0, 0x01, 0xf7}})},
			{"not a MIDI file", Bytes(100, 0x22)},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			const auto file = m_dir.write("x.mid", c.file);
			const auto loaded = RomLoader::loadFile(file);
			EXPECT_EQ(RomLoader::FileType::Invalid, loaded.type);
			EXPECT_FALSE(loaded.isValid());
		}
		// A missing file and an extension that is not supported end in the same Invalid type,
		// without an exception.
		EXPECT_EQ(RomLoader::FileType::Invalid, RomLoader::loadFile(m_dir.file("missing.bin")).type);
		EXPECT_EQ(RomLoader::FileType::Invalid, RomLoader::loadFile(m_dir.write("x.syx", {1, 2})).type);
	}
}

namespace
{
	// Every file the search refused comes back with its reason: a wrong size, a bad update, no
	// model mark, no valid image; the taken ones do not
	TEST_F(RomLoaderFiles, RefusedFilesAndTheirReasons)
	{
		const auto program = makePlaceholderProgram(7, 40, 3000);
		AbcImageOptions options;
		options.model = DeviceModel::B;
		m_dir.write("good.bin", buildAbcImage(program, options));
		sized("short.bin", 1000);
		// The size is within the MIDI limits, so this file passes the size check and fails only
		// when its content is decoded.
		sized("zeros.mid", 512000);
		m_dir.write("nomark.bin", Bytes(0x80000, 0));
		auto noChunks = buildAbcImage(program, options);
		// Wipes the chunks but leaves everything below 0x18000, including the version mark. The
		// model is still detected, and the refusal comes from the chunk layout.
		std::fill(noChunks.begin() + 0x18000, noChunks.end(), 0xff);
		m_dir.write("nochunks.bin", noChunks);

		std::vector<RomLoader::RefusedFile> refused;
		const auto roms = RomLoader::findROMs(m_dir.path().string(), DeviceModel::B, refused);
		ASSERT_EQ(roms.size(), 1u);
		std::map<std::string, std::string> reasons;
		for (const auto& r : refused)
			reasons[synthLib::extractFileNameFromPath(r.filename)] = r.reason;
		// Has to come before the lookups below, because operator[] adds an empty entry for a name
		// that is not in the map.
		EXPECT_EQ(reasons.size(), 4u);
		EXPECT_EQ(reasons["short.bin"], "a size of 1000 bytes, not 524288");
		EXPECT_EQ(reasons["zeros.mid"], "not a complete firmware update in a MIDI file");
		EXPECT_EQ(reasons["nomark.bin"], "no version mark of an A, B or C operating system");
		EXPECT_EQ(reasons["nochunks.bin"], "no firmware image of a known size and chunk layout");
		// Uses count because a lookup with operator[] would insert the very entry whose absence is
		// checked.
		EXPECT_EQ(reasons.count("good.bin"), 0u);

		// the TI family: a plain image is no installer, and a truncated one holds no image
		refused.clear();
		m_dir.write("plain.bin", buildTiFirmwareImage(program));
		auto installer = buildInstaller({InstallerEntry{DeviceModel::VI2, buildTiFirmwareImage(program), {}}});
		// 0x600000 is the smallest size accepted for an installer, so the file passes the size
		// check. With all but its first 0x100 bytes zeroed, it is refused for its content instead.
		installer.resize(0x600000);
		std::fill(installer.begin() + 0x100, installer.end(), 0);
		m_dir.write("truncated.bin", installer);
		EXPECT_TRUE(RomLoader::findROMs(m_dir.path().string(), DeviceModel::VI2, refused).empty());
		reasons.clear();
		for (const auto& r : refused)
			reasons[synthLib::extractFileNameFromPath(r.filename)] = r.reason;
		// The folder still holds the files of the first half, so only the two new entries are
		// checked here and not the number of reasons.
		EXPECT_EQ(reasons["plain.bin"], "a size of 1048576 bytes, not 6291456 to 9437184");
		EXPECT_EQ(reasons["truncated.bin"], "no firmware image of a known size and chunk layout");
	}
}
