/*
 * Checks the text that the disassembler makes of whole program images. The tests hand in
 * hand-encoded words, some after adding symbols to the fixture's disassembler, and then compare
 * the listing as a whole or search it for single lines. Expected lines are put together from a
 * code column padded to 70 characters and a trailing comment with the instruction's words. Symbols
 * have to be added before the listing is made, since they change its labels and comments.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodes.h"

namespace dsp56k
{
	namespace
	{
		struct ProgramListingTest : testing::Test
		{
			Opcodes opcodes;
			// Built from opcodes, so it has to stay declared after it: members are initialised in
			// declaration order.
			Disassembler disasm{opcodes};

			std::string listing(const std::vector<TWord>& _p, const bool _skipNops)
			{
				std::string text;
				// EXPECT rather than ASSERT, because ASSERT_TRUE works only in functions that
				// return void.
				EXPECT_TRUE(disasm.disassembleMemoryBlock(text, _p, _skipNops));
				return text;
			}

			static std::vector<std::string> lines(const std::string& _text)
			{
				std::vector<std::string> result;
				std::stringstream ss(_text);
				std::string line;
				// getline drops the newline, so the last newline of a listing adds no empty entry.
				while (std::getline(ss, line))
					result.push_back(line);
				return result;
			}

			static std::string padded(std::string _s)
			{
				// resize also cuts, so text longer than 70 characters would lose its end here.
				_s.resize(70, ' ');
				return _s;
			}
		};
	}

	TEST_F(ProgramListingTest, EmptyImageLeavesTheTextAlone)
	{
		std::string text = "keep";
		EXPECT_FALSE(disasm.disassembleMemoryBlock(text, {}, false));
		EXPECT_EQ(text, "keep");
	}

	TEST_F(ProgramListingTest, SmallImage)
	{
		// 0: jsr $3; 1: (jsr's neighbour) rts; 2: move #>$123456,x0 (two words); 4: dc; 5: nop
		const std::vector<TWord> p = {0x0d0003, 0x00000c, 0x44f400, 0x123456, 0x0a4038, 0x000000};
		// Address 3 is the second word of the move, so it gets no line of its own, though the jsr
		// operand still names int_000003.
		const std::string expected =
			"int_000000:\n" +
			padded("000000: jsr     int_000003") + "; 0d0003\n" +
			padded("000001: rts  ") + "; 00000c\n" +
			"int_000002:\n" +
			padded("000002: move    #>$123456,x0") + "; 44f400 123456\n" +
			"int_000004:\n" +
			padded("000004: dc      $0a4038") + "; 0a4038\n" +
			padded("000005: nop  ") + "; 000000\n";
		EXPECT_EQ(listing(p, false), expected);
	}

	TEST_F(ProgramListingTest, LabelsCallersAndSpacing)
	{
		std::vector<TWord> p(0x104, 0);
		p[0x10] = 0x0d0100;					// jsr $100
		p[0x40] = 0x0c0100;					// jmp $100
		p[0x41] = 0x00000c;					// rts, followed by the labelled (even) $42
		p[0x42] = 0x00000c;					// rts, followed by the unlabelled $43
		p[0x43] = 0x00000c;
		p[0x45] = 0x0ac400; p[0x46] = 0x31;	// jclr #0,x0,$31: odd target below $100, no label
		p[0x100] = 0x0d10c0; p[0x101] = 2;	// bra $102: into the middle of nothing special
		disasm.addSymbol(SymbolArea_P, 0x40, "caller40");

		const auto text = listing(p, false);
		const auto l = lines(text);

		EXPECT_NE(text.find(padded("func_000100:") + "; (callers: $000010 caller40)\n"), std::string::npos);
		EXPECT_NE(text.find("\nint_000002:\n"), std::string::npos) << "vector slots are labelled without callers";
		EXPECT_EQ(text.find("int_000031:"), std::string::npos);
		EXPECT_NE(text.find(padded("000045: jclr    #$0,x0,int_000031") + "; 0ac400 000031\n"), std::string::npos);

		// after an rts a labelled line follows directly, an unlabelled one after an empty line
		EXPECT_NE(text.find(padded("000041: rts  ") + "; 00000c\nint_000042:\n"), std::string::npos);
		EXPECT_NE(text.find(padded("000042: rts  ") + "; 00000c\n\n" + padded("000043: rts  ")), std::string::npos);
		EXPECT_NE(text.find(padded("000100: bra     func_000102") + "; 0d10c0 000002\n"), std::string::npos);
		EXPECT_NE(text.find(padded("func_000102:") + "; (callers: $000100)\n"), std::string::npos) << "a target at or above $100 is labelled";
		EXPECT_EQ(l.back(), padded("000103: nop  ") + "; 000000");
	}

	TEST_F(ProgramListingTest, SkipNopsPrintsOnlyLabelledNops)
	{
		std::vector<TWord> p(0x106, 0);
		p[0x103] = 0x00000c;
		const auto text = listing(p, true);
		EXPECT_NE(text.find("int_000000:\n" + padded("000000: nop  ") + "; 000000\n"), std::string::npos);
		// This would also match inside a label such as int_000001:, so the address may have
		// neither a label nor a line.
		EXPECT_EQ(text.find("000001:"), std::string::npos);
		EXPECT_EQ(text.find("000100:"), std::string::npos);
		EXPECT_NE(text.find(padded("000103: rts  ")), std::string::npos);

		// The same image with nops kept shows that the flag, not the image, removed those lines.
		const auto all = listing(p, false);
		EXPECT_NE(all.find(padded("000001: nop  ") + "; 000000\n"), std::string::npos);
		EXPECT_NE(all.find(padded("000105: nop  ")), std::string::npos);
	}

	TEST_F(ProgramListingTest, CommentsAndLongLines)
	{
		disasm.addBitSymbol(SymbolArea_X, 0xffffff, 1, "BIT0");
		disasm.addSymbol(SymbolArea_P, 0x0, std::string(80, 'n'));
		// movep #>$1,x:<<$ffffff; bra back to the long name
		const std::vector<TWord> p = {0x08f4bf, 0x000001, 0x050fde};
		const auto text = listing(p, false);
		EXPECT_NE(text.find(padded("000000: movep   #>$1,x:<<$ffffff") + "; (bits: BIT0) 08f4bf 000001\n"), std::string::npos);
		// Searched without padded(), which would cut the 81-character label; position 0 also shows
		// that the name takes the place of int_000000.
		EXPECT_EQ(text.find(std::string(80, 'n') + ":; (callers: $000002)\n"), 0u) << "a label beyond column 70 has no padding";
	}
}
