// Random legal words of every opcode row that a56 (Debian's DSP56000 assembler, written by others)
// can assemble: disassembled, assembled again by a56, and the words compared with the originals.
// Where a56 picks another encoding of the same instruction (a long absolute address for a short
// one, zeros in bits that no field uses, the other order of a multiplier pair) the disassembly of
// its words must equal the original disassembly under the normalisation of the one-way a56 test.
// Seeded: QV_FUZZ_SEED=<n> replays a seed. Skipped when a56 is not installed.

#include <gtest/gtest.h>

#include "dsp/core/disassembler.h"
#include "dsp/core/opcodes.h"
#include "dsp/core/tests/a56Normalise.h"
#include "dsp/verify/tests/support/caseTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		constexpr uint32_t WordsPerRow = 6;
		constexpr TWord Base = 0x100;
		constexpr TWord Stride = 4;		// every instruction gets its own address: a56 may pick a longer form

		constexpr const char* DspOnly = "a DSP56300 instruction or form: a56 knows only the DSP56000 set";
		constexpr const char* IoRange = "a56 knows only the DSP56000's I/O range: an address of $ffff80..$ffffbf becomes a pp address";
		constexpr const char* NoSpace = "the disassembler prints the short address without its memory space (a known difference of the one-way test)";

		// Rows left out, each with its reason
		const std::map<Instruction, const char*>& excludedRows()
		{
			static const std::map<Instruction, const char*> s_rows = []
			{
				std::map<Instruction, const char*> m;
				for (const auto i : {Add_xx, Add_xxxx, And_xx, And_xxxx, Asl_ii, Asl_S1S2D, Asr_ii, Asr_S1S2D, Bcc_xxxx, Bcc_xxx, Bcc_Rn,
					Bra_xxxx, Bra_xxx, Bra_Rn, Brclr_ea, Brclr_aa, Brclr_pp, Brclr_qq, Brclr_S, Brkcc, Brset_ea, Brset_aa, Brset_pp,
					Brset_qq, Brset_S, Bscc_xxxx, Bscc_xxx, Bscc_Rn, Bsclr_ea, Bsclr_aa, Bsclr_pp, Bsclr_qq, Bsclr_S, Bsr_xxxx, Bsr_xxx,
					Bsr_Rn, Bsset_ea, Bsset_aa, Bsset_pp, Bsset_qq, Bsset_S, Clb, Cmp_xxS2, Cmp_xxxxS2, Cmpu_S1S2, Debug, Debugcc, Dec,
					Dmac, Do_forever, Dor_ea, Dor_aa, Dor_xxx, Dor_S, Dor_forever, Eor_xx, Eor_xxxx, Extract_S1S2, Extract_CO,
					Extractu_S1S2, Extractu_CO, Ifcc, Ifcc_U, Inc, Insert_S1S2, Insert_CO, Lra_Rn, Lra_xxxx, Lsl_ii, Lsl_SD, Lsr_ii,
					Lsr_SD, Lua_Rn, Mac_Sn, Maci_xxxx, Macsu, Macr_Sn, Macri_xxxx, Max, Maxm, Merge, Movex_Rnxxxx, Movex_Rnxxx,
					Movey_Rnxxxx, Movey_Rnxxx, Mpy_Sn, Mpysu, Mpyi, Mpyr_Sn, Mpyri, Normf, Or_xx, Or_xxxx, Pflush, Pflushun, Pfree,
					Plock, Plockr, Punlock, Punlockr, Sub_xx, Sub_xxxx, Tcc_S2D2, Trap, Trapcc, Vsl})
					m[i] = DspOnly;
				for (const auto i : {Bchg_qq, Bclr_qq, Bset_qq, Btst_qq, Jclr_qq, Jsclr_qq, Jset_qq, Jsset_qq, Movep_Xqqea, Movep_Yqqea,
					Movep_Pqq, Movep_SXqq, Movep_SYqq})
					m[i] = IoRange;
				for (const auto i : {Jclr_aa, Jsclr_aa, Jset_aa, Jsset_aa, Rep_aa})
					m[i] = NoSpace;
				m[ResolveCache] = "no program word";
				m[Parallel] = "no program word";
				return m;
			}();
			return s_rows;
		}

		// The disassembler's text in a56's dialect: absolute addresses for generated labels, no '>'
		// marker on addresses, the MOVEC and MOVEM mnemonics, no "p:" before a loop end
		void replaceAll(std::string& _text, const std::string& _from, const std::string& _to)
		{
			for (size_t i = _text.find(_from); i != std::string::npos; i = _text.find(_from, i + _to.size()))
				_text.replace(i, _from.size(), _to);
		}

		std::string toA56(const Instruction _inst, std::string _text)
		{
			for (const char* label : {"func_", "int_"})
				replaceAll(_text, label, "$");
			// a56 takes "#<" as an 8-bit immediate, also where the field is wider (DO, REP)
			replaceAll(_text, "#<", "#");
			std::string t;
			for (size_t i = 0; i < _text.size(); ++i)
			{
				if (_text[i] != '>' || (i && _text[i - 1] == '#'))
					t += _text[i];
			}
			const std::string name = instructionName(_inst);
			if (t.compare(0, 4, "move") == 0 && (name.compare(0, 5, "Movec") == 0 || name.compare(0, 5, "Movem") == 0))
				t = (name[4] == 'c' ? "movec" : "movem") + t.substr(4);
			if (name.compare(0, 2, "Do") == 0)
				replaceAll(t, ",p:", ",");
			return t;
		}

		// An absolute operand in the DSP56300's I/O range, $ffff80..$ffffbf
		bool namesUpperIoRange(const std::string& _text)
		{
			const auto i = _text.find("<<$ffff");
			return i != std::string::npos && i + 7 < _text.size() && std::string("89ab").find(_text[i + 7]) != std::string::npos;
		}

		struct Case
		{
			Instruction inst;
			std::vector<TWord> words;
			std::string text;
			std::string a56;
		};

		// Assembles every case that is not left out at its own address; the words a56 wrote per
		// address, nothing for a line it rejected
		std::map<TWord, std::vector<TWord>> assemble(const std::vector<Case>& _cases, const std::vector<bool>& _leftOut, std::string& _log)
		{
			const std::string dir = testing::TempDir();
			const std::string src = dir + "disassemblerRoundTrip.a56";
			const std::string lod = dir + "disassemblerRoundTrip.lod";
			const std::string out = dir + "disassemblerRoundTrip.out";
			{
				std::ofstream f(src);
				for (size_t i = 0; i < _cases.size(); ++i)
					f << "\torg\tp:$" << std::hex << (Base + Stride * i) << "\n\t" << (_leftOut[i] ? "nop" : _cases[i].a56) << "\n";
			}
			std::remove(lod.c_str());
			(void)std::system(("a56 -o '" + lod + "' '" + src + "' > '" + out + "' 2>&1").c_str());

			std::stringstream ss;
			ss << std::ifstream(out).rdbuf();
			_log = ss.str();

			std::map<TWord, std::vector<TWord>> words;
			std::ifstream f(lod);
			std::string line;
			while (std::getline(f, line))
			{
				std::stringstream ls(line);
				std::string kind, address, value;
				ls >> kind >> address >> value;
				if (kind != "P")
					continue;
				const TWord a = static_cast<TWord>(std::stoul(address, nullptr, 16));
				words[Base + (a - Base) / Stride * Stride].push_back(static_cast<TWord>(std::stoul(value, nullptr, 16)));
			}
			return words;
		}

		// The source lines a56 reported errors for
		std::vector<size_t> rejectedLines(const std::string& _log)
		{
			std::vector<size_t> r;
			const std::string marker = ": line ";
			for (size_t i = _log.find(marker); i != std::string::npos; i = _log.find(marker, i + 1))
				r.push_back(std::strtoul(_log.c_str() + i + marker.size(), nullptr, 10));
			return r;
		}

		bool a56Available()
		{
			return std::system("command -v a56 > /dev/null 2>&1") == 0;
		}
	}

	TEST(DisassemblerA56RoundTrip, RandomWordsOfEveryRowA56Assembles)
	{
		if (!a56Available())
			GTEST_SKIP() << "a56 is not installed";

		uint64_t seed = 20261226;
		if (const char* e = std::getenv("QV_FUZZ_SEED"))
			seed = std::strtoull(e, nullptr, 0);
		std::cout << "disassembler round trip seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		RecordProperty("seed", std::to_string(seed));

		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		std::mt19937_64 rng(seed);

		std::vector<Case> cases;
		for (int32_t i = 0; i < InstructionCount; ++i)
		{
			const auto inst = static_cast<Instruction>(i);
			if (excludedRows().count(inst))
				continue;
			for (uint32_t k = 0; k < WordsPerRow; ++k)
			{
				TWord w = 0;
				if (!randomWord(inst, rng, w))
					continue;
				// LUA writes Rn or Nn only (ddddd = 1xxxx): the decoder takes every code, the disassembler
				// then prints a data register, and a56 turns such a line into another instruction
				if (inst == Lua_ea && !(w & 0x10))
					continue;
				const TWord ext = randomExtensionWord(rng);
				Case c{inst, {w}, {}, {}};
				const TWord pc = Base + Stride * static_cast<TWord>(cases.size());
				if (disasm.disassemble(c.text, w, ext, pc) > 1)
					c.words.push_back(ext);
				// an absolute operand in the DSP56300's I/O range: a56 would make it a pp address
				if (namesUpperIoRange(c.text))
					continue;
				c.a56 = toA56(inst, c.text);
				cases.push_back(c);
			}
		}

		// The lines a56 rejects first (a line two after its org, a56 counts from 1); then the others
		// alone, as a56 may encode the lines after an error wrongly
		std::string log;
		std::vector<bool> rejected(cases.size(), false);
		(void)assemble(cases, rejected, log);
		for (const size_t line : rejectedLines(log))
		{
			if (line >= 2 && (line - 2) / 2 < cases.size())
				rejected[(line - 2) / 2] = true;
		}
		const auto assembled = assemble(cases, rejected, log);
		ASSERT_TRUE(rejectedLines(log).empty()) << log;

		std::map<Instruction, uint32_t> accepted;

		for (size_t i = 0; i < cases.size(); ++i)
		{
			const auto& c = cases[i];
			if (rejected[i])
				continue;	// a register or form of the DSP56300 in a row a56 knows otherwise
			++accepted[c.inst];

			const TWord pc = Base + Stride * static_cast<TWord>(i);
			const auto it = assembled.find(pc);
			ASSERT_NE(assembled.end(), it) << "a56 wrote nothing for \"" << c.a56 << "\"";
			if (it->second == c.words)
				continue;

			std::string again;
			disasm.disassemble(again, it->second[0], it->second.size() > 1 ? it->second[1] : 0, pc);
			EXPECT_EQ(test::normalise(c.text), test::normalise(again)) << instructionName(c.inst) << " word $" << std::hex << c.words[0]
				<< ": \"" << c.a56 << "\" came back as $" << it->second[0];
		}

		// every row a56 knows must have assembled at least once, or the disassembler's text is not
		// the instruction's source form (NOP has a single word, 0, which the generator never draws)
		for (const auto& c : cases)
			EXPECT_GT(accepted[c.inst], 0u) << instructionName(c.inst) << ": a56 rejected every word";
		std::cout << accepted.size() << " rows, " << cases.size() << " words" << std::endl;
	}
}
