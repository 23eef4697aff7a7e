/*
 * Feeds LOD text to a loader, as a list of lines or as a file on disk, and checks which words and
 * symbols end up in a DSP memory. The fixture owns one small memory that the loader fills, and its
 * helpers run a load and look up one symbol name. Most tests load a short listing and then read
 * single addresses back, including neighbours that have to stay zero. The last test goes one step
 * further and passes the loaded words and symbols to the disassembler, so the names must survive
 * from the listing text to the printed code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/core/disassembler.h"
#include "dsp/core/lodLoader.h"
#include "dsp/core/memory.h"
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		// The areas end at 0xfff, and the out-of-range cases below are built around that last
		// address.
		constexpr TWord MemSize = 0x1000;

		// The validator has to be declared before the memory, because members are initialised in
		// declaration order and the memory's constructor takes it. gtest builds a new fixture for
		// each test, so no words or symbols carry over.
		struct LodLoaderTest : testing::Test
		{
			DefaultMemoryValidator validator;
			Memory memory{validator, MemSize, MemSize, nullptr, false};
			LodLoader loader;

			// The ASSERT leaves only this helper when a load fails; the calling test goes on to
			// its own checks.
			void load(const std::vector<std::string>& _lines)
			{
				ASSERT_TRUE(loader.load(_lines, memory));
			}

			// Returns the first name stored for the address. An unknown area, an unknown address
			// and an empty name set all give an empty string.
			std::string symbol(const char _area, const TWord _address) const
			{
				const auto& symbols = memory.getSymbols();
				const auto itArea = symbols.find(_area);
				if (itArea == symbols.end())
					return {};
				const auto it = itArea->second.find(_address);
				return it == itArea->second.end() || it->second.empty() ? std::string() : *it->second.begin();
			}
		};
	}

	TEST_F(LodLoaderTest, DataSections)
	{
		load({
			"_START PROG 0000 0000 0000 DSP56300 4.1.1",
			"_DATA P 000100",
			"000001 000002 000003",
			"_DATA X 000010",
			"123456",
			"_DATA Y 000020",
			"abcdef 7fffff",
			"_DATA L 000030",
			"000001 000002 000003 000004",
			"_END 000100",
			"00000a 00000b",
		});
		// Still 1, so the operand of _END did not open a P section there: 00000a would have
		// replaced it.
		EXPECT_EQ(memory.get(MemArea_P, 0x100), 1u);
		EXPECT_EQ(memory.get(MemArea_P, 0x101), 2u);
		EXPECT_EQ(memory.get(MemArea_P, 0x102), 3u);
		EXPECT_EQ(memory.get(MemArea_X, 0x10), 0x123456u);
		EXPECT_EQ(memory.get(MemArea_Y, 0x20), 0xabcdefu);
		EXPECT_EQ(memory.get(MemArea_Y, 0x21), 0x7fffffu);
		// An L section fills X and Y in turn at one address: words 1 and 2 go to 0x30, words 3 and
		// 4 to 0x31.
		EXPECT_EQ(memory.get(MemArea_X, 0x30), 1u);
		EXPECT_EQ(memory.get(MemArea_Y, 0x30), 2u);
		EXPECT_EQ(memory.get(MemArea_X, 0x31), 3u);
		EXPECT_EQ(memory.get(MemArea_Y, 0x31), 4u);
		EXPECT_EQ(memory.get(MemArea_P, 0), 0u) << "data after _END is ignored";
	}

	TEST_F(LodLoaderTest, ShortOverlongAndMalformedLines)
	{
		load({
			"_DATA P 000000",
			"00000",						// five characters: nothing, no advance
			"000001",						// exactly one word without a separator
			"000002 00000",					// the partial second word is ignored
			"000003 000004 xyzzy",			// trailing characters shorter than a word are ignored
			"",
			"0g0102",						// a pair that does not convert keeps the one before it
			"_DATA X",						// no address digits: address 0
			"000005",
			"_DATA Y 000ffe",
			std::string(1001, '7'),			// an overlong line: 143 words, those past Y's end are dropped
			"_DATA Q 000040",				// unknown area opens nothing
			"000006",
			"_DATA L 000050",
			"000007 00000",					// shorter than one pair
			"000008 000009",
			"_DATA",
			"_",
			"_SYMBOL",
			"_SYMBOL ",
			"x X 1",						// no symbol area: ignored
		});
		EXPECT_EQ(memory.get(MemArea_P, 0), 1u);
		// Word 2 at address 1 also proves that the five-character line took up no address.
		EXPECT_EQ(memory.get(MemArea_P, 1), 2u);
		EXPECT_EQ(memory.get(MemArea_P, 2), 3u);
		EXPECT_EQ(memory.get(MemArea_P, 3), 4u);
		// the scanf-style pair conversion stops at the first non-hex digit: "0g" reads 0, "01" 1, "02" 2
		EXPECT_EQ(memory.get(MemArea_P, 4), 0x000102u);
		EXPECT_EQ(memory.get(MemArea_X, 0), 5u);
		// Each word takes seven characters, six digits and one skipped separator of whatever
		// value, so 1001 characters give 143 words. Starting at 0xffe, only two of them fit.
		EXPECT_EQ(memory.get(MemArea_Y, 0xffe), 0x777777u);
		EXPECT_EQ(memory.get(MemArea_Y, 0xfff), 0x777777u);
		EXPECT_EQ(memory.get(MemArea_P, 0x40), 0u);
		// The 12-character line is dropped whole, including its complete first word, so 8 and 9
		// become the first pair at 0x50.
		EXPECT_EQ(memory.get(MemArea_X, 0x50), 8u);
		EXPECT_EQ(memory.get(MemArea_Y, 0x50), 9u);
		EXPECT_EQ(memory.get(MemArea_X, 0x51), 0u);
		EXPECT_TRUE(memory.getSymbols().empty());
	}

	TEST_F(LodLoaderTest, PairConversion)
	{
		// Words are converted as three pairs of digits. In 1234zz the last pair repeats 34, which
		// gives 0x123434.
		load({"_DATA P 000000", "zz1234", "12zz34", "1234zz"});
		EXPECT_EQ(memory.get(MemArea_P, 0), 0x001234u) << "the first pair falls back to 0";
		EXPECT_EQ(memory.get(MemArea_P, 1), 0x121234u) << "a pair falls back to the pair before it";
		EXPECT_EQ(memory.get(MemArea_P, 2), 0x123434u);
	}

	TEST_F(LodLoaderTest, WordsOutsideTheAreaAreDropped)
	{
		// Only the first X word fits, at 0xfff. The load still reports success, and the zero at
		// P:0 shows that the word for ffffff did not wrap round.
		load({"_DATA X 000fff", "000001 000002 000003", "_DATA P ffffff", "000004"});
		EXPECT_EQ(memory.get(MemArea_X, 0xfff), 1u);
		EXPECT_EQ(memory.get(MemArea_P, 0), 0u);
	}

	TEST_F(LodLoaderTest, ExternalAddressesGoToP)
	{
		// a plain-buffer memory keeps external words in P
		Memory big(validator, 0x40000, 0x40000, nullptr, false);
		// The vector type is spelled out because load also accepts a path, and a braced pair of
		// string literals could initialise a std::string as well.
		ASSERT_TRUE(loader.load(std::vector<std::string>{"_DATA X 020010", "000042"}, big));
		EXPECT_EQ(big.get(MemArea_P, 0x20010), 0x42u);
		EXPECT_EQ(big.get(MemArea_Y, 0x20010), 0x42u);
	}

	TEST_F(LodLoaderTest, Symbols)
	{
		load({
			"_SYMBOL P",
			"start    I 000100",
			"loop I 1F",
			"gain F 0.5",					// floating-point: skipped
			"nospace",
			"novalue I zz",
			" I 20",						// no name
			"_SYMBOL X",
			"table I 10",
			"_DATA P 000000",
			"notASymbol I 30",				// a data line while P is open (too short for two words)
			"_END 000000",
			"late I 40",					// the symbol area is still X
		});
		EXPECT_EQ(symbol('P', 0x100), "start");
		EXPECT_EQ(symbol('P', 0x1f), "loop");
		EXPECT_EQ(symbol('X', 0x10), "table");
		// _END closes the P data section, so the line after it is read as a symbol again.
		EXPECT_EQ(symbol('X', 0x40), "late");
		EXPECT_EQ(symbol('P', 0x30), "");
		EXPECT_EQ(symbol('P', 0x20), "");
		// Adds up the addresses that have names in each area. A total of 4 rules out entries from
		// the skipped lines at addresses not checked above.
		size_t count = 0;
		for (const auto& [area, names] : memory.getSymbols())
			count += names.size();
		EXPECT_EQ(count, 4u);
	}

	TEST_F(LodLoaderTest, FileThatCannotBeOpened)
	{
		EXPECT_FALSE(loader.load(std::string("/nonexistent/dir/program.lod"), memory));
		EXPECT_EQ(memory.get(MemArea_P, 0), 0u);
	}

	TEST_F(LodLoaderTest, FileWithWindowsLineEndsAndImportedSymbolsInTheListing)
	{
		const std::string path = testing::TempDir() + "lodLoaderTest.lod";
		{
			// Binary mode keeps the \r\n pairs exactly as written on every platform. The inner
			// scope closes the stream, so the text is on disk before the loader opens it.
			std::ofstream f(path, std::ios::binary);
			f << "_START TEST 0000 0000 0000 DSP56300 4.1.1\r\n"
				 "_DATA P 000000\r\n"
				 "0d0100 000000\r\n"
				 "_DATA P 000100\r\n"
				 "00000c\r\n"
				 "_SYMBOL P\r\n"
				 "callee   I 000100\r\n"
				 "_END 000000\r\n";
		}
		ASSERT_TRUE(loader.load(path, memory));
		std::remove(path.c_str());

		EXPECT_EQ(memory.get(MemArea_P, 0), 0x0d0100u);
		EXPECT_EQ(memory.get(MemArea_P, 0x100), 0x00000cu);
		EXPECT_EQ(symbol('P', 0x100), "callee");

		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		ASSERT_TRUE(disasm.addSymbols(memory));
		// 0x101 words reach just far enough to include the rts at 0x100, where the label has to
		// appear.
		std::vector<TWord> p(0x101);
		for (TWord a = 0; a < p.size(); ++a)
			p[a] = memory.get(MemArea_P, a);
		std::string listing;
		ASSERT_TRUE(disasm.disassembleMemoryBlock(listing, p, true));
		// The name must show up twice: as the operand of the jsr at 0, and as a label on its own
		// line start at the target.
		EXPECT_NE(listing.find("jsr     callee"), std::string::npos);
		EXPECT_NE(listing.find("\ncallee:"), std::string::npos);
	}
}
