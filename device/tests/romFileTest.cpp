/*
 * Checks how a ROM image is split into chunks and how the words of those chunks become a boot ROM
 * and a command stream. The tests write a known program into a blank image with writeChunks, break
 * single header bytes where a case needs it, and read the result back through readChunks or the
 * ROMFile constructor. A chunk is 0x8000 bytes apart from the next and starts with an index byte
 * and a two-byte word count, followed by big-endian 24-bit words.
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

	std::vector<ROMFile::Chunk> chunksOf(const Bytes& _image)
	{
		imemstream stream(_image);
		return ROMFile::readChunks(stream);
	}

	// The high byte of the word count is stored plus one: 11000 is 0x2AF8 and becomes 0x2B, 0xF8,
	// and zero words become 1, 0. Counts from 0xFF00 up do not fit, as the high byte would wrap to
	// 0.
	void setChunkWords(Bytes& _image, const size_t _chunkOffset, const uint32_t _words)
	{
		_image[_chunkOffset + 1] = static_cast<uint8_t>((_words >> 8) + 1);
		_image[_chunkOffset + 2] = static_cast<uint8_t>(_words & 0xff);
	}

	TEST(RomFileChunks, Layouts)
	{
		const auto program = makePlaceholderProgram(3, 20, 30000);

		struct Case
		{
			const char* name;
			size_t imageSize;
			ChunkLayout layout;
			size_t firstOffset;
			int patchIndexAt;	// chunk whose index byte is broken, -1 for none
			size_t expectedChunks;
		};
		// Five chunks from 0x18000 end at 0x40000 and exactly fill the small image, while four end
		// at 0x38000. A single wrong index byte must give no chunks at all rather than a shortened
		// list.
		const Case cases[] = {
			{"0x80000, five chunks", 0x80000, ChunkLayout::FiveChunks, 0x18000, -1, 5},
			{"0x80000, four chunks", 0x80000, ChunkLayout::FourChunks, 0x18000, -1, 4},
			{"0x40000, five chunks", 0x40000, ChunkLayout::FiveChunks, 0x18000, -1, 5},
			{"0x40000, four chunks", 0x40000, ChunkLayout::FourChunks, 0x18000, -1, 4},
			{"0x100000, fifteen chunks", 0x100000, ChunkLayout::FifteenChunks, 0x70000, -1, 15},
			{"first index 2", 0x80000, ChunkLayout::FiveChunks, 0x18000, 0, 0},
			{"a middle chunk with a wrong index", 0x80000, ChunkLayout::FiveChunks, 0x18000, 2, 0},
			{"the last of fifteen with a wrong index", 0x100000, ChunkLayout::FifteenChunks, 0x70000, 14, 0},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			Bytes image(c.imageSize, 0);
			writeChunks(image, program, c.layout);
			// An intact first chunk of five carries index 4, so 2 contradicts the layout; 0x55
			// fits no position in any of them.
			if (c.patchIndexAt >= 0)
				image[c.firstOffset + static_cast<size_t>(c.patchIndexAt) * 0x8000] = c.patchIndexAt == 0 ? 2 : 0x55;

			const auto chunks = chunksOf(image);
			ASSERT_EQ(c.expectedChunks, chunks.size());
			if (chunks.empty())
				continue;

			std::vector<uint32_t> words;
			for (size_t j = 0; j < chunks.size(); ++j)
			{
				// The stored index counts down, from 4 to 0 with five chunks.
				EXPECT_EQ(chunks.size() - 1 - j, chunks[j].index);
				words.insert(words.end(), chunks[j].items.begin(), chunks[j].items.end());
			}
			// Joined in file order, the words are the boot ROM size, its offset, the boot ROM and
			// then the command stream. The exact total also shows that no padding was read as
			// data.
			ASSERT_EQ(2 + program.bootRom.size() + program.commandStream.size(), words.size());
			EXPECT_EQ(program.bootRom.size(), words[0]);
			EXPECT_EQ(program.bootRomOffset, words[1]);
			EXPECT_TRUE(std::equal(program.commandStream.begin(), program.commandStream.end(), words.begin() + 2 + static_cast<ptrdiff_t>(program.bootRom.size())));
		}
	}

	TEST(RomFileChunks, UnexpectedSize)
	{
		baseLib::test::LogCapture log;
		EXPECT_TRUE(chunksOf(Bytes(0x7ffff, 0)).empty());
		EXPECT_TRUE(log.contains("readChunks@"));
		EXPECT_TRUE(log.contains("Invalid ROM, unexpected filesize"));
	}

	TEST(RomFileChunks, WordsMayRunIntoTheNextChunkButNotPastTheImage)
	{
		const auto program = makePlaceholderProgram(4, 8, 100);
		Bytes image(0x40000, 0);
		writeChunks(image, program, ChunkLayout::FiveChunks);

		// chunk 0 reaches over the header of chunk 1, which is still read where it stands
		auto overlapping = image;
		// The header and 11000 words take 3 + 33000 = 33003 bytes, which is 235 more than the
		// 0x8000 up to the next chunk.
		setChunkWords(overlapping, 0x18000, 11000);
		auto chunks = chunksOf(overlapping);
		ASSERT_EQ(5u, chunks.size());
		EXPECT_EQ(11000u, chunks[0].items.size());
		const size_t chunk1Word = (0x8000 - 3) / 3;	// chunk 1's header bytes at 0x20000 start this word of chunk 0
		// Word 10921 begins at 0x18003 + 10921 * 3 = 0x1FFFE, so its low byte is the index byte of
		// chunk 1 at 0x20000.
		EXPECT_EQ(static_cast<uint32_t>(image[0x20000 - 2]) << 16 | image[0x20000 - 1] << 8 | image[0x20000], chunks[0].items[chunk1Word]);

		// the last chunk's words must end inside the image
		auto pastEnd = image;
		// 10922 words from 0x38003 would end at 0x40001, one byte past the image; the 10921 tried
		// afterwards end at 0x3FFFE and fit.
		setChunkWords(pastEnd, 0x38000, (0x8000 - 3) / 3 + 1);
		baseLib::test::LogCapture log;
		EXPECT_TRUE(chunksOf(pastEnd).empty());
		EXPECT_TRUE(log.contains("Invalid ROM, chunk 4 declares 10922 words, which run past the end of the image"));

		setChunkWords(pastEnd, 0x38000, (0x8000 - 3) / 3);
		EXPECT_EQ(5u, chunksOf(pastEnd).size());
	}

	TEST(RomFileBootRom, FirstChunkMustHoldTheBootRom)
	{
		struct Case
		{
			const char* name;
			uint32_t firstChunkWords;
			uint32_t bootRomSize;
			bool valid;
			bool dataKept;
			const char* log;
		};
		// Two words of the first chunk are the header, so a chunk of ten has room for a boot ROM
		// of eight. That is why 8 passes and 9 fails.
		const Case cases[] = {
			{"no words", 0, 0, false, false, "first chunk holds 0 words, too few for a boot ROM header"},
			{"one word", 1, 0, false, false, "first chunk holds 1 words, too few for a boot ROM header"},
			{"boot ROM larger than its chunk", 10, 9, false, false, "boot ROM size 9 exceeds the 8 words of its chunk"},
			{"boot ROM fills its chunk", 10, 8, true, true, nullptr},
			// unpacked fine, but a firmware without boot ROM is no firmware
			{"empty boot ROM", 2, 0, false, true, nullptr},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			DspProgram program;
			program.bootRomOffset = 0x20;
			program.bootRom.assign(c.firstChunkWords > 2 ? c.firstChunkWords - 2 : 0, 0x123456);
			Bytes image(0x80000, 0);
			writeChunks(image, program, ChunkLayout::FiveChunks);
			// chunk 0 declares the words and boot ROM size of the case; chunk 1 holds the command stream
			setChunkWords(image, 0x18000, c.firstChunkWords);
			// Overwrites only the first word, the boot ROM size; the offset word 0x20 behind it
			// stays as writeChunks stored it.
			image[0x18003] = static_cast<uint8_t>(c.bootRomSize >> 16);
			image[0x18004] = static_cast<uint8_t>(c.bootRomSize >> 8);
			image[0x18005] = static_cast<uint8_t>(c.bootRomSize);
			setChunkWords(image, 0x20000, 3);
			const Bytes commandWords{0, 0, 1, 0, 0, 2, 0, 0, 3};
			std::copy(commandWords.begin(), commandWords.end(), image.begin() + 0x20003);

			baseLib::test::LogCapture log;
			const ROMFile rom(image, "rom.bin", DeviceModel::B);
			EXPECT_EQ(c.valid, rom.isValid());
			// Kept data and validity are separate results: the empty boot ROM unpacks, so the
			// image and file name stay although the ROM is not valid.
			EXPECT_EQ(c.dataKept, !rom.getRomFileData().empty());
			EXPECT_EQ(c.dataKept ? "rom.bin" : "", rom.getFilename());
			if (c.valid)
			{
				EXPECT_EQ(c.bootRomSize, rom.getBootRom().size);
				EXPECT_EQ(0x20u, rom.getBootRom().offset);
				EXPECT_EQ(std::vector<uint32_t>(c.bootRomSize, 0x123456), rom.getBootRom().data);
				// the first chunk has no room left; the later chunks hold the command stream
				EXPECT_EQ(std::vector<uint32_t>({1, 2, 3}), rom.getCommandStream());
			}
			else
			{
				EXPECT_EQ(0u, rom.getBootRom().size);
			}
			if (c.log)
			{
				EXPECT_TRUE(log.contains(c.log)) << c.log;
			}
		}
	}
}
