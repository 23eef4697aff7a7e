// Disassembles a program assembled by a56 (Debian's DSP56000 assembler, written by others) and compares
// every instruction with its source line.
//
// Files (next to this test): disassemblerA56Program.a56, the source, one instruction per line; and
// disassemblerA56Program.words, what "a56 -o <file> disassemblerA56Program.a56" writes: "P <addr> <word>"
// per program word and "I <addr> <name>" per label. When a56 is on PATH the test assembles the source
// again and checks that the committed words are what a56 produces.
//
// Normalisation applied to both texts before comparing:
// - lower case; every run of blanks and tabs becomes one blank; no leading or trailing blanks;
// - the markers '<', '>' are removed: a56 sources force long immediates with "#>", the disassembler
//   prints "#<" for short immediates, ">" for absolute addresses and "<<" for I/O addresses;
// - hexadecimal numbers lose their leading zeros ("$00ff" -> "$ff"), decimal immediates after '#'
//   become hexadecimal ("#23" -> "#$17");
// - the mnemonics "movec" and "movem" become "move" (the disassembler prints MOVE(C) and MOVE(M) as move);
// - branch targets and DO loop ends are labels on both sides: the test hands a56's labels to the
//   disassembler as P symbols. a56 stores the last address of a DO loop (label - 1); the disassembler
//   prints the word + 1, so both show the label.
// Lines whose texts still differ are listed in g_knownDifferences with the side that is wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodes.h"
#include "dsp/core/tests/a56Normalise.h"

namespace dsp56k
{
	namespace
	{
		using test::normalise;

		const char* const g_sourceFile = "tests/disassemblerA56Program.a56";
		const char* const g_wordsFile = "tests/disassemblerA56Program.words";

		struct KnownDifference
		{
			const char* source;			// normalised source line
			const char* disassembly;	// normalised disassembler text
			const char* reason;
		};

		// Neither side is wrong here: the encodings agree, the disassembler's own conventions differ
		const KnownDifference g_knownDifferences[] =
		{
			{"jset #$2,x:$10,begin", "jset #$2,$10,begin", "the disassembler prints JSET/JCLR/JSSET/JSCLR with a short address without the space prefix"},
			{"rep y:$5", "rep $5", "the disassembler prints REP with a short address without the space prefix"},
			{"do x:(r0)+,loop3", "do x:(r0)+,p:loop3", "the disassembler prints the loop end of DO with an ea operand with the \"p:\" prefix"},
			// QQQ 5 and 7 name one multiplier pair in either order (S1,S2 / S2,S1 share the encoding); the
			// disassembler prints the order of its pair table, a56's source the other one
			{"mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0", "mac y0,x0,a x:(r0)+,x0 y:(r4)+,y0", "same encoding, pair printed as y0,x0"},
			{"mpy -x1,y1,b x:(r1)-,x1 y:(r5)+n5,y1", "mpy -y1,x1,b x:(r1)-,x1 y:(r5)+n5,y1", "same encoding, pair printed as y1,x1"},
		};

		std::string readFile(const std::string& _path)
		{
			std::ifstream f(_path, std::ios::binary);
			std::stringstream ss;
			ss << f.rdbuf();
			return ss.str();
		}

		std::vector<std::string> readLines(const std::string& _path)
		{
			std::vector<std::string> lines;
			std::ifstream f(_path);
			std::string line;
			while (std::getline(f, line))
				lines.push_back(line);
			return lines;
		}

		// Instruction lines of the source: indented, without comments, not a directive
		std::vector<std::string> instructionLines(const std::vector<std::string>& _source)
		{
			std::vector<std::string> result;
			for (auto line : _source)
			{
				line = line.substr(0, line.find(';'));
				if (line.empty() || !(line[0] == ' ' || line[0] == '\t'))
					continue;
				const auto n = normalise(line);
				if (n.empty() || n.compare(0, 4, "org ") == 0 || n == "end")
					continue;
				result.push_back(line);
			}
			return result;
		}

		struct A56Output
		{
			std::map<TWord, TWord> words;
			std::map<TWord, std::string> labels;
		};

		A56Output parseWords(const std::vector<std::string>& _lines)
		{
			A56Output out;
			for (const auto& line : _lines)
			{
				std::stringstream ss(line);
				std::string kind, address, value;
				ss >> kind >> address >> value;
				if (kind == "P")
					out.words[std::stoul(address, nullptr, 16)] = std::stoul(value, nullptr, 16);
				else if (kind == "I")
					out.labels[std::stoul(address, nullptr, 16)] = value;
			}
			return out;
		}

		const KnownDifference* findKnownDifference(const std::string& _source)
		{
			for (const auto& d : g_knownDifferences)
			{
				if (_source == d.source)
					return &d;
			}
			return nullptr;
		}

		bool a56Available()
		{
			return std::system("command -v a56 > /dev/null 2>&1") == 0;
		}
	}

	TEST(DisassemblerA56, EveryInstructionMatchesItsSource)
	{
		const auto source = instructionLines(readLines(g_sourceFile));
		const auto a56 = parseWords(readLines(g_wordsFile));
		ASSERT_GT(source.size(), 100u);
		ASSERT_FALSE(a56.words.empty());

		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		for (const auto& [address, name] : a56.labels)
			disasm.addSymbol(SymbolArea_P, address, name);

		const auto wordAt = [&](const TWord _a)
		{
			const auto it = a56.words.find(_a);
			return it == a56.words.end() ? 0u : it->second;
		};

		TWord pc = a56.words.begin()->first;
		size_t knownDifferencesSeen = 0;
		for (const auto& line : source)
		{
			std::string text;
			const auto count = disasm.disassemble(text, wordAt(pc), wordAt(pc + 1), pc);
			ASSERT_GT(count, 0u) << "a56 word " << std::hex << wordAt(pc) << " at " << pc << " does not decode (" << line << ")";

			const auto expected = normalise(line);
			const auto actual = normalise(text);
			if (const auto* known = findKnownDifference(expected))
			{
				EXPECT_EQ(actual, known->disassembly) << known->reason;
				++knownDifferencesSeen;
			}
			else
			{
				EXPECT_EQ(actual, expected) << "at $" << std::hex << pc << ": \"" << text << "\"";
			}
			pc += count;
		}
		EXPECT_EQ(pc, a56.words.rbegin()->first + 1) << "the source and the words must end together";
		EXPECT_EQ(knownDifferencesSeen, std::size(g_knownDifferences));
	}

	TEST(DisassemblerA56, CommittedWordsAreWhatA56Produces)
	{
		if (!a56Available())
			GTEST_SKIP() << "a56 is not installed";

		const std::string out = testing::TempDir() + "disassemblerA56Program.words";
		std::remove(out.c_str());
		const std::string cmd = std::string("a56 -o '") + out + "' " + g_sourceFile + " > /dev/null 2>&1";
		ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
		EXPECT_EQ(readFile(out), readFile(g_wordsFile)) << "regenerate " << g_wordsFile << " with: a56 -o " << g_wordsFile << " " << g_sourceFile;
		std::remove(out.c_str());
	}
}
