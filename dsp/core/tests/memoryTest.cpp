/*
 * Checks how DSP memory is laid out and accessed when its areas are mapped through the MMU and
 * when they live in one plain buffer. The parameterised tests run the same reads, writes and
 * opcode fetches on both layouts, since callers must not notice a difference. Separate tests then
 * look at raw pointers, which show where each layout places P, X and Y and how external addresses
 * are shared. The rest covers symbols, dumps to files, assembly export and the mapped buffer
 * underneath. Several tests capture the log, because an out-of-range read shows itself only by a
 * zero and a message.
 */
#include "dsp/core/memory.h"

#include "dsp/core/tests/coreLogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace dsp56k
{
	namespace
	{
		// Shared by the memories in these tests; at namespace scope it outlives each of them.
		DefaultMemoryValidator g_validator;

		// One run of the layout tests: the flag goes to the memory's constructor, the name becomes
		// the suffix of the test name.
		struct LayoutCase
		{
			bool allowMapping;
			const char* name;
		};

		class MemoryLayoutTest : public testing::TestWithParam<LayoutCase>
		{
		protected:
			// Gives P and X/Y the same size. Sizes that fit into internal memory are not mapped
			// even when mapping is allowed, so the expectation holds only for larger ones such as
			// 0x40000.
			std::unique_ptr<Memory> create(const TWord _size)
			{
				auto m = std::make_unique<Memory>(g_validator, _size, _size, nullptr, GetParam().allowMapping);
				EXPECT_EQ(GetParam().allowMapping, m->isMapped());
				return m;
			}
		};

		// One write, and the word each area must then return at the same address.
		struct AliasCase
		{
			EMemArea writeArea;
			TWord address;
			TWord value;
			TWord expectP, expectX, expectY;
		};
	}

	TEST_P(MemoryLayoutTest, ExternalWordsAreSharedInternalWordsAreNot)
	{
		auto mem = create(0x100000);

		// 0x20000 is the first external address and 0x1ffff the last internal one, so the X rows
		// test both sides of the border. The value 0x1ffffff also shows that a write keeps only
		// the low 24 bits.
		const AliasCase cases[] = {
			// external: every area sees the write
			{MemArea_X, 0x20010, 0x123456, 0x123456, 0x123456, 0x123456},
			{MemArea_Y, 0x30000, 0x654321, 0x654321, 0x654321, 0x654321},
			{MemArea_P, 0xfffff, 0x0abcde, 0x0abcde, 0x0abcde, 0x0abcde},
			{MemArea_X, 0x20000, 0x1ffffff, 0xffffff, 0xffffff, 0xffffff},
			// internal: the other areas keep their own word
			{MemArea_X, 0x1ffff, 0x111111, 0, 0x111111, 0},
			{MemArea_Y, 0x00010, 0x222222, 0, 0, 0x222222},
			{MemArea_P, 0x00000, 0x333333, 0x333333, 0, 0},
		};

		for (const auto& c : cases)
		{
			SCOPED_TRACE(testing::Message() << "area " << c.writeArea << " address " << std::hex << c.address);
			// A new memory for each case, so that a word written by an earlier case cannot disturb
			// the expected zeros.
			auto fresh = create(0x100000);
			EXPECT_TRUE(fresh->set(c.writeArea, c.address, c.value));
			EXPECT_EQ(c.expectP, fresh->get(MemArea_P, c.address));
			EXPECT_EQ(c.expectX, fresh->get(MemArea_X, c.address));
			EXPECT_EQ(c.expectY, fresh->get(MemArea_Y, c.address));
		}
	}

	TEST_P(MemoryLayoutTest, AccessAtSizeIsOutOfRange)
	{
		auto mem = create(0x40000);
		test::LogCapture log;

		EXPECT_EQ(0u, mem->get(MemArea_X, 0x40000));
		EXPECT_TRUE(log.contains("DSP 56300 ERROR: Memory Read: 040000"));

		// An out-of-range write still returns true, so the result does not tell a caller that the
		// word was dropped.
		EXPECT_TRUE(mem->set(MemArea_P, 0x40000, 0x123456));
		EXPECT_TRUE(mem->set(MemArea_Y, 0xffffffff, 0x123456));
		// The last valid word is still zero, so the dropped write did not land next to its target.
		EXPECT_EQ(0u, mem->get(MemArea_P, 0x3ffff));
	}

	TEST_P(MemoryLayoutTest, OpcodeReadAtTheLastWordStaysInside)
	{
		for (const TWord size : {0x40000u, 0x100000u})
		{
			auto mem = create(size);
			mem->set(MemArea_P, size - 1, 0x0c0000);
			// An opcode fetch returns the word and its successor. At the last address the
			// successor lies outside and reads as 0.
			const auto [a, b] = mem->getOpcode(size - 1);
			EXPECT_EQ(0x0c0000u, a);
			EXPECT_EQ(0u, b);

			// the word after the last P word is backed in both layouts
			volatile TWord guard = mem->p()[size];
			(void)guard;

			// Adding one to 0xffffffff wraps to 0 in 32 bits, so a range check on the second
			// address alone would let this fetch through.
			EXPECT_EQ(std::make_pair(0u, 0u), mem->getOpcode(0xffffff));
			EXPECT_EQ(std::make_pair(0u, 0u), mem->getOpcode(0xffffffff));
		}
	}

	INSTANTIATE_TEST_SUITE_P(Layouts, MemoryLayoutTest,
		testing::Values(LayoutCase{true, "Mapped"}, LayoutCase{false, "Fallback"}),
		[](const testing::TestParamInfo<LayoutCase>& _info) { return std::string(_info.param.name); });

	TEST(MemoryMapped, WindowsCoverTheWholeAddressSpaceAndShareScratch)
	{
		// The capture must exist before the memory, as the success message is logged while the
		// memory is being constructed.
		test::LogCapture log;
		Memory mem(g_validator, 0x100000, 0x100000);
		ASSERT_TRUE(mem.isMapped());
		EXPECT_TRUE(log.contains("MMU based DSP memory setup successful"));

		// above the configured size all windows alias one scratch region
		mem.x()[0x100000] = 0x777777;
		// The addresses used here are all multiples of 0x100000 and must meet in the same scratch
		// word. Raw pointers skip the range check, which is why they can get there.
		EXPECT_EQ(0x777777u, mem.y()[0x200000]);
		EXPECT_EQ(0x777777u, mem.p()[0xf00000]);
		EXPECT_EQ(0x777777u, mem.p()[0x1000000]);	// guard page behind P

		// every 24-bit address of every area is backed
		mem.x()[0xffffff] = 1;
		mem.y()[0xffffff] = 2;
		mem.p()[0xffffff] = 3;

		log.clear();
		// The scratch word behind this address holds 0x777777, yet get returns 0: it checks the
		// configured size first.
		EXPECT_EQ(0u, mem.get(MemArea_X, 0x100000));
		EXPECT_TRUE(log.contains("Memory Read: 100000"));
	}

	TEST(MemoryFallback, LayoutAndTranslation)
	{
		{
			Memory mem(g_validator, 0x100000, 0x100000, nullptr, false);
			ASSERT_FALSE(mem.isMapped());
			// With external memory the buffer holds 0x20000 words of X, then as many of Y, then P
			// including the shared external range.
			EXPECT_EQ(mem.p(), mem.x() + 0x40000);
			EXPECT_EQ(mem.y(), mem.x() + 0x20000);

			EMemArea area = MemArea_Y;
			// Rewrites the area in place: 0x1ffff stays in Y, while 0x20000 is redirected to P.
			mem.translateAddress(area, 0x1ffff);
			EXPECT_EQ(MemArea_Y, area);
			mem.translateAddress(area, 0x20000);
			EXPECT_EQ(MemArea_P, area);
		}
		{
			// small memory: P first, no external words at all
			test::LogCapture log;
			Memory mem(g_validator, 0x8000, 0x8000, nullptr, false);
			EXPECT_EQ(mem.x(), mem.p() + 0x8000);
			// X keeps a slot of 0x20000 words although only 0x8000 are configured.
			EXPECT_EQ(mem.y(), mem.p() + 0x8000 + 0x20000);
			for (const auto area : {MemArea_P, MemArea_X, MemArea_Y})
			{
				mem.set(area, 0x20000, 1);
				EXPECT_EQ(0u, mem.get(area, 0x20000));
			}
			// One message for each of the three reads; the writes add none with this text.
			EXPECT_EQ(3u, log.count("Memory Read: 020000"));
		}
		{
			// a caller-supplied buffer is used as the storage
			std::vector<TWord> buffer(Memory::requiredBufferWords(0x40000, 0x40000), 0);
			Memory mem(g_validator, 0x40000, 0x40000, buffer.data(), false);
			mem.set(MemArea_X, 0x30000, 0x42);
			// P starts at 0x40000 in the buffer, and the external X word is stored in P at its own
			// address.
			EXPECT_EQ(0x42u, buffer[0x40000 + 0x30000]);
		}
	}

	TEST(MemoryFallback, UniformConstructorPlacesAreasBackToBack)
	{
		Memory mem(g_validator, 0x1000, nullptr);
		EXPECT_FALSE(mem.isMapped());
		// The external range starts where the areas end, so with this constructor no valid address
		// is shared.
		EXPECT_EQ(0x1000u, mem.getExternalMemAddress());
		EXPECT_EQ(mem.x(), mem.p() + 0x1000);
		EXPECT_EQ(mem.y(), mem.p() + 0x2000);
		mem.set(MemArea_Y, 0xfff, 5);
		EXPECT_EQ(5u, mem.get(MemArea_Y, 0xfff));
		EXPECT_EQ(0u, mem.get(MemArea_P, 0xfff));
	}

	TEST(MemorySymbols, FirstNameAndNoDuplicates)
	{
		Memory mem(g_validator, 0x1000, nullptr);
		EXPECT_EQ("", mem.getSymbol(MemArea_P, 0x10));
		mem.setSymbol('P', 0x10, "start");
		mem.setSymbol('P', 0x10, "start");
		mem.setSymbol('P', 0x10, "alpha");
		// The repeated name is stored once, which leaves two names at the address.
		EXPECT_EQ(2u, mem.getSymbols().at('P').at(0x10).size());
		// The name added last comes back first, so the names are not kept in order of insertion.
		EXPECT_EQ("alpha", mem.getSymbol(MemArea_P, 0x10));
		EXPECT_EQ("", mem.getSymbol(MemArea_X, 0x10));
	}

	TEST(MemoryDiagnostics, SaveAndSaveAsText)
	{
		Memory mem(g_validator, 0x20, nullptr);
		const std::string bin = testing::TempDir() + "memoryTest.bin";
		const std::string txt = testing::TempDir() + "memoryTest.txt";

		mem.set(MemArea_X, 0, 0xabcdef);
		ASSERT_TRUE(mem.save(bin, MemArea_X));
		{
			std::ifstream in(bin, std::ios::binary);
			// The extra parentheses around the first iterator stop the line from being parsed as a
			// function declaration.
			const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			// Three bytes per word, most significant first: 0x20 words make 96 bytes, and 0xabcdef
			// starts the file as ab cd ef.
			ASSERT_EQ(0x20u * 3, bytes.size());
			EXPECT_EQ(0xab, bytes[0]);
			EXPECT_EQ(0xcd, bytes[1]);
			EXPECT_EQ(0xef, bytes[2]);
		}

		mem.set(MemArea_P, 0x10, 0x123456);
		// Ten words at eight per line give two lines, the second starting at 0x18 with the two
		// words left over.
		ASSERT_TRUE(mem.saveAsText(txt, MemArea_P, 0x10, 10));
		{
			std::ifstream in(txt);
			std::string l1, l2, l3;
			std::getline(in, l1);
			std::getline(in, l2);
			EXPECT_FALSE(std::getline(in, l3));
			EXPECT_EQ("0x000010: 123456 000000 000000 000000 000000 000000 000000 000000", l1);
			EXPECT_EQ("0x000018: 000000 000000", l2);
		}

		EXPECT_FALSE(mem.save("/nonexistent-dir/x.bin", MemArea_P));
		EXPECT_FALSE(mem.saveAsText("/nonexistent-dir/x.txt", MemArea_P, 0, 1));

		// Overwrites the words set above, so it has to follow the file checks. The pattern is
		// wider than 24 bits and is read through raw pointers; P[0] and Y[0x1f] are the first and
		// last words of the three areas.
		mem.fillWithInitPattern();
		EXPECT_EQ(0xABCABCABu, mem.p()[0]);
		EXPECT_EQ(0xABCABCABu, mem.y()[0x1f]);

		std::remove(bin.c_str());
		std::remove(txt.c_str());
	}

	TEST(MemoryDiagnostics, AssemblyExportAndLodImport)
	{
		Memory mem(g_validator, 0x100, nullptr);
		const std::string asmFile = testing::TempDir() + "memoryTest.asm";
		mem.set(MemArea_P, 0, 0);
		ASSERT_TRUE(mem.saveAssembly(asmFile, 0, 0x1000, false, nullptr, nullptr));	// count beyond P is cut
		{
			std::ifstream in(asmFile);
			const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			EXPECT_NE(std::string::npos, text.find("nop"));
		}
		EXPECT_FALSE(mem.saveAssembly("/nonexistent-dir/x.asm", 0, 1, false, nullptr, nullptr));
		EXPECT_FALSE(mem.loadLOD("/nonexistent-dir/x.lod"));
		std::remove(asmFile.c_str());
	}

	TEST(MemoryMapped, BufferViewsAndUnmap)
	{
		MemoryBuffer buffer(0x40000, 0x20000, 0x20000);
		ASSERT_TRUE(buffer.isMapped());

		// X, Y and P windows 64 MiB apart
		EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer.x()) + MemoryBuffer::WindowStride, reinterpret_cast<uint8_t*>(buffer.y()));
		EXPECT_EQ(reinterpret_cast<uint8_t*>(buffer.y()) + MemoryBuffer::WindowStride, reinterpret_cast<uint8_t*>(buffer.p()));

		const size_t views = buffer.getViews().size();
		// Views are keyed by their start pointer and hold their length in words.
		EXPECT_EQ(0x20000u, buffer.getViews().at(buffer.x()));

		TWord* view = buffer.x();
		// Takes the pointer by reference, sets it to null and removes the view from the list.
		EXPECT_TRUE(buffer.unmap(view));
		EXPECT_EQ(nullptr, view);
		EXPECT_EQ(views - 1, buffer.getViews().size());

		// This address lies inside the Y window but is not the start of a view, so unmap refuses
		// it.
		TWord* unknown = buffer.y() + 1;
		EXPECT_FALSE(buffer.unmap(unknown));

		// spans that fit into internal memory are never mapped
		MemoryBuffer small(0x8000, 0x20000, 0x20000);
		EXPECT_FALSE(small.isMapped());
	}
}
