/*
 * Checks the installer unpacker on small containers built in memory, from the outside in:
 * recognising the container, splitting it into chunks, stripping record headers, and picking one
 * model's firmware and presets through the name table. Byte patterns with different seeds stand
 * for the payloads, so a mix-up of chunks shows as a content mismatch. The last tests cut or
 * corrupt containers and check that intact chunks before the damage survive while the damaged one
 * yields nothing.
 */
#include "device/unpacker.h"

#include "base/tests/support/logCapture.h"
#include "device/memoryStream.h"
#include "device/synthetic/syntheticFirmware.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virusLib;
	using namespace virusLib::synthetic;

	// Byte i is (i * 3 + seed) modulo 256, so seed 1 gives 1, 4, 7, 10 and so on. Two different
	// seeds differ at each position, which makes swapped payloads visible.
	Bytes pattern(const size_t _size, const uint8_t _seed)
	{
		Bytes b(_size);
		for (size_t i = 0; i < _size; ++i)
			b[i] = static_cast<uint8_t>(i * 3 + _seed);
		return b;
	}

	// An inner container with one 'F' chunk of the firmware bytes and optional 'P' and 'S' data
	Bytes modelContainer(const Bytes& _firmware, const Bytes& _p = {}, const Bytes& _s = {})
	{
		// The order F, P, S is relied on: with all three present, 'S' is the chunk that a cut at
		// the end damages.
		std::vector<Bytes> chunks{installerChunk("F000", toRecords(_firmware))};
		if (!_p.empty())
			chunks.push_back(installerChunk("P000", toRecords(_p)));
		if (!_s.empty())
			chunks.push_back(installerChunk("S000", toRecords(_s)));
		return formContainer(chunks);
	}

	// A new stream for each call, because getFirmware reads from the current position and does not
	// rewind.
	InstallerFirmware unpack(const Bytes& _installer, const DeviceModel _model)
	{
		imemstream stream(_installer);
		return getFirmware(stream, _model);
	}

	TEST(Installer, ChunksAreBigEndianAndZeroSizeOnesAreLeftOut)
	{
		const auto file = formContainer({installerChunk("AAAA", {1, 2, 3}), installerChunk("ZERO", {}), installerChunk("BBBB", {4})});
		imemstream stream(file);
		ASSERT_TRUE(isTIFirmware(stream));
		// getChunks starts where the stream stands, so the probe has to put it back at the start.
		EXPECT_EQ(0, stream.tellg());

		baseLib::test::LogCapture log;
		const auto chunks = getChunks(stream);
		// The three bytes of "AAAA" are followed directly by the next chunk header; an odd size
		// gets no padding byte.
		ASSERT_EQ(2u, chunks.size());
		EXPECT_EQ("AAAA", chunks[0].idText());
		EXPECT_EQ((Bytes{1, 2, 3}), chunks[0].data);
		EXPECT_EQ("BBBB", chunks[1].idText());
		EXPECT_EQ(1u, chunks[1].size);
		EXPECT_TRUE(log.contains("FileID: FORM"));
		// The declared size leaves out the eight bytes of "FORM" and the size itself. Here the
		// file has 8 + 11 + 8 + 9 = 36 bytes and the log shows 28.
		EXPECT_TRUE(log.contains("FileSize: " + std::to_string(file.size() - 8)));
	}

	TEST(Installer, NotAnInstaller)
	{
		const Bytes bytes{'F', 'O', 'R', 'X', 0, 0};
		imemstream stream(bytes);
		EXPECT_FALSE(isTIFirmware(stream));
		// Too short even for the four letters: the read fails, and that must count as no
		// installer.
		const Bytes shortBytes{'F', 'O'};
		imemstream shortStream(shortBytes);
		EXPECT_FALSE(isTIFirmware(shortStream));
	}

	TEST(Installer, RecordsGiveTheirLast32Bytes)
	{
		struct Case
		{
			size_t payloadSize;
			size_t expected;
		};
		// Only whole 35-byte records count. 72 bytes hold two records and two spare bytes, giving
		// 64; 34 bytes are one short of a record and give 0; 107 bytes hold three records and give
		// 96.
		const Case cases[] = {{72, 64}, {70, 64}, {35, 32}, {37, 32}, {34, 0}, {2, 0}, {1, 0}, {107, 96}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.payloadSize);
			InstallerChunk chunk;
			chunk.id = {'F', '0', '0', '0', 0};
			chunk.data = pattern(c.payloadSize, 1);
			// Size and data are separate fields and the collector checks both, so a chunk made by
			// hand has to set them alike.
			chunk.size = static_cast<uint32_t>(c.payloadSize);
			const auto bytes = collectChunksByLetter({chunk}, 'F');
			ASSERT_EQ(c.expected, bytes.size());
			// Payload r starts at r * 35 + 3, behind the three header bytes of its record.
			for (size_t r = 0; r < bytes.size() / 32; ++r)
				EXPECT_TRUE(std::equal(bytes.begin() + r * 32, bytes.begin() + r * 32 + 32, chunk.data.begin() + r * 35 + 3));
			EXPECT_TRUE(collectChunksByLetter({chunk}, 'P').empty());
		}
	}

	TEST(Installer, FindsTheModelsNamedChunk)
	{
		// The lengths are multiples of 32, so they fill whole records and come back from the
		// unpacker unchanged in length.
		const auto ti = pattern(64, 1), vi2 = pattern(96, 2), later = pattern(32, 3);
		const auto presetP = pattern(32, 4), presetS = pattern(64, 5);

		struct Case
		{
			const char* name;
			Bytes installer;
			DeviceModel model;
			Bytes firmware;
			size_t presets;
			// Null when the case makes no claim about the log.
			const char* log;
		};

		// Name k of the table belongs to chunk k + 1, counted after zero-size chunks are gone. The
		// logged size 0x000056 is that of the inner container: 64 firmware bytes make two records
		// of 35, and 70 plus 8 bytes of chunk header plus 8 of container header is 86.
		const Case cases[] = {
			{"VI2 takes the second name", formContainer({installerChunk("TABL", installerTable({"vti.bin", "vti_2.bin"})), installerChunk("BIN0", modelContainer(ti)), installerChunk("BIN1", modelContainer(vi2, presetP, presetS))}),
				DeviceModel::VI2, vi2, 2, "Found VTI: vti_2.bin in chunk BIN1, size=0x"},
			{"TI takes the first name", formContainer({installerChunk("TABL", installerTable({"vti.bin", "vti_2.bin"})), installerChunk("BIN0", modelContainer(ti)), installerChunk("BIN1", modelContainer(vi2))}),
				DeviceModel::TI, ti, 0, "Chunk BIN0 = vti.bin (size=0x000056)"},
			{"Ruro is missing", formContainer({installerChunk("TABL", installerTable({"vti.bin", "vti_2.bin"})), installerChunk("BIN0", modelContainer(ti)), installerChunk("BIN1", modelContainer(vi2))}),
				DeviceModel::Ruro, {}, 0, "Could not find the VTI _file"},
			{"a later equal name wins", formContainer({installerChunk("TABL", installerTable({"vti_2.bin", "x", "vti_2.bin"})), installerChunk("BIN0", modelContainer(vi2)), installerChunk("BIN1", modelContainer(ti)), installerChunk("BIN2", modelContainer(later))}),
				DeviceModel::VI2, later, 0, nullptr},
			{"a name without chunk is skipped", formContainer({installerChunk("TABL", installerTable({"vti.bin", "vti_2.bin"})), installerChunk("BIN0", modelContainer(ti))}),
				DeviceModel::VI2, {}, 0, "Could not find the VTI _file"},
			{"a one-byte table lists no names", formContainer({installerChunk("TABL", {0x00}), installerChunk("BIN0", modelContainer(ti))}),
				DeviceModel::TI, {}, 0, "Could not find the VTI _file"},
			{"text after the last zero is no name", formContainer({installerChunk("TABL", {0x00, 'v', 't', 'i', '.', 'b', 'i', 'n'}), installerChunk("BIN0", modelContainer(ti))}),
				DeviceModel::TI, {}, 0, "Could not find the VTI _file"},
			{"zero-size chunks do not count", formContainer({installerChunk("TABL", installerTable({"vti.bin"})), installerChunk("NONE", {}), installerChunk("BIN0", modelContainer(ti))}),
				DeviceModel::TI, ti, 0, nullptr},
			{"table must come first", formContainer({installerChunk("BIN0", modelContainer(ti)), installerChunk("TABL", installerTable({"vti.bin"}))}),
				DeviceModel::TI, {}, 0, "Installer file table not found"},
			{"empty inner container", formContainer({installerChunk("TABL", installerTable({"vti.bin"})), installerChunk("BIN0", formContainer({}))}),
				DeviceModel::TI, {}, 0, nullptr},
			{"A models have no name", formContainer({installerChunk("TABL", installerTable({""})), installerChunk("BIN0", modelContainer(ti))}),
				DeviceModel::A, {}, 0, "Could not find the VTI _file"},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			// One capture per case, so that a message from an earlier case cannot match.
			baseLib::test::LogCapture log;
			const auto result = unpack(c.installer, c.model);
			EXPECT_EQ(c.firmware, result.firmware);
			EXPECT_EQ(c.presets, result.presets.size());
			if (c.log)
			{
				EXPECT_TRUE(log.contains(c.log)) << c.log;
			}
		}
	}

	TEST(Installer, PresetBlobsArePThenS)
	{
		// 'S' stands before 'P' and the two 'F' chunks are separated, which shows that the result
		// does not follow the order of letters in the container.
		const auto installer = formContainer({installerChunk("TABL", installerTable({"vti_2.bin"})),
			installerChunk("BIN0", formContainer({installerChunk("S000", toRecords(pattern(32, 9))), installerChunk("F000", toRecords(pattern(32, 1))), installerChunk("P000", toRecords(pattern(64, 8))), installerChunk("F001", toRecords(pattern(32, 2)))}))});
		const auto result = unpack(installer, DeviceModel::VI2);
		// 'F' chunks are joined in container order, F000 before F001, even with a 'P' chunk
		// between them.
		auto firmware = pattern(32, 1);
		const auto second = pattern(32, 2);
		firmware.insert(firmware.end(), second.begin(), second.end());
		EXPECT_EQ(firmware, result.firmware);
		ASSERT_EQ(2u, result.presets.size());
		EXPECT_EQ(pattern(64, 8), result.presets[0]);
		EXPECT_EQ(pattern(32, 9), result.presets[1]);
	}

	TEST(Installer, ChunkLargerThanTheRestIsDroppedUnallocated)
	{
		// a size near 4 GiB at the end of a short file must be neither allocated nor zero-filled
		auto file = formContainer({installerChunk("TABL", installerTable({"vti.bin"})), installerChunk("BIN0", modelContainer(pattern(32, 1)))});
		// The size in the container header stays as it was. That does not hide the added chunk,
		// because getChunks reads to the end of the stream and only logs that size.
		file.insert(file.end(), {'H', 'U', 'G', 'E', 0xff, 0xff, 0xff, 0xf0, 1, 2, 3});

		baseLib::test::LogCapture log;
		imemstream stream(file);
		const auto chunks = getChunks(stream);
		ASSERT_EQ(2u, chunks.size());
		EXPECT_TRUE(log.contains("Chunk HUGE declares 4294967280 bytes but only 3 are left, chunk dropped"));

		// the model's own chunk cut short: no firmware at all, not a zero-filled one
		auto cut = formContainer({installerChunk("TABL", installerTable({"vti.bin"})), installerChunk("BIN0", modelContainer(pattern(64, 1)))});
		// BIN0 declares 86 bytes but 76 are left, so the whole chunk is dropped. Only the table
		// remains, and its name has no chunk to point to.
		cut.resize(cut.size() - 10);
		EXPECT_TRUE(unpack(cut, DeviceModel::TI).firmware.empty());
	}

	TEST(Installer, CutPresetChunkLosesOnlyThatBlob)
	{
		// the inner container's last chunk ('S') is cut: firmware and 'P' data stay
		const auto inner = modelContainer(pattern(64, 1), pattern(32, 2), pattern(64, 3));
		Bytes cutInner(inner.begin(), inner.end() - 5);
		// The inner container is wrapped after the cut, so BIN0 declares the shortened size and
		// the outer level is intact. Inside, 'S' declares 70 bytes with 65 left and is the only
		// chunk lost.
		const auto installer = formContainer({installerChunk("TABL", installerTable({"vti.bin"})), installerChunk("BIN0", cutInner)});
		const auto result = unpack(installer, DeviceModel::TI);
		EXPECT_EQ(pattern(64, 1), result.firmware);
		ASSERT_EQ(1u, result.presets.size());
		EXPECT_EQ(pattern(32, 2), result.presets[0]);
	}
}
