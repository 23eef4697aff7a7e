/*
 * Renders a block of P memory as text in two passes. The first decodes from address 0, keeps each
 * line and gathers the branch targets with the addresses that branch to them; the second prints
 * the lines. A branch can point backwards, so the labels and their callers are complete only once
 * the whole block has been decoded.
 */
#include "dsp/core/disassembler.h"

#include <cstdio>
#include <map>
#include <set>

#include "dsp/core/opcodeTypes.h"

namespace dsp56k
{
	namespace
	{
		constexpr size_t CommentColumn = 70;

		std::string hex6(const TWord _v)
		{
			char buf[16];
			snprintf(buf, sizeof(buf), "%06x", _v);
			return buf;
		}

		void padTo(std::string& _s, const size_t _column)
		{
			if (_s.size() < _column)
				_s.append(_column - _s.size(), ' ');
		}

		// An unconditional change of flow: the next unlabelled line is set apart by an empty line
		bool endsFlow(const Instruction _inst)
		{
			return _inst == Bra_xxxx || _inst == Bra_xxx || _inst == Bra_Rn || _inst == Jmp_ea || _inst == Jmp_xxx || _inst == Rti || _inst == Rts;
		}
	}

	bool Disassembler::disassembleMemoryBlock(std::string& _dst, const std::vector<TWord>& _memory, const bool _skipNops)
	{
		if (_memory.empty())
			return false;

		// the interrupt-vector slots always get a label
		std::set<TWord> labels;
		for (TWord a = 0; a < 256; a += 2)
			labels.insert(a);

		std::map<TWord, std::set<TWord>> callers;
		std::vector<Line> lines;

		const auto size = static_cast<TWord>(_memory.size());
		for (TWord a = 0; a < size;)
		{
			const TWord opA = _memory[a];
			// Past the end of the block the second word reads as 0.
			const TWord opB = a + 1 < size ? _memory[a + 1] : 0;

			Line line;
			const auto count = disassembleToLine(line, opA, opB, a);
			if (count > 0)
			{
				const auto target = getBranchTarget(line.instruction, opA, opB, a);
				// Below 0x100 only even targets get a label, in step with the two-word vector
				// slots: 0x23 is left out, 0x24 and 0x101 are kept.
				if (target != BranchTargetNone && target != BranchTargetRegister && (target >= 0x100 || !(target & 1)))
				{
					labels.insert(target);
					callers[target].insert(a);
				}
			}
			lines.emplace_back(std::move(line));
			// An undecoded word still takes one address, otherwise the loop would not advance.
			a += count ? count : 1;
		}

		std::string out;
		for (size_t i = 0; i < lines.size(); ++i)
		{
			const auto& line = lines[i];
			// A label inside a two-word instruction or beyond the block equals no line's address
			// and is not printed.
			const bool isLabel = labels.find(line.pc) != labels.end();

			if (isLabel)
			{
				std::string label = programTarget(line.pc) + ":";
				const auto itCallers = callers.find(line.pc);
				if (itCallers != callers.end())
				{
					padTo(label, CommentColumn);
					label += "; (callers:";
					for (const auto caller : itCallers->second)
					{
						std::string name;
						label += ' ';
						if (getSymbol(SymbolArea_P, caller, name))
							label += name;
						else
							label += '$' + hex6(caller);
					}
					label += ')';
				}
				out += label;
				out += '\n';
			}
			else if (i > 0 && endsFlow(lines[i - 1].instruction))
			{
				out += '\n';
			}

			// A labelled zero word stays, because its label would otherwise stand without a line.
			if (_skipNops && !isLabel && line.opA == 0 && line.wordCount == 1)
				continue;

			std::string text = hex6(line.pc) + ": " + formatLine(line);
			padTo(text, CommentColumn);
			text += "; ";
			const auto comment = line.comment.str();
			if (!comment.empty())
				text += comment + " ";
			text += hex6(line.opA);
			if (line.wordCount == 2)
			{
				text += ' ';
				text += hex6(line.opB);
			}
			out += text;
			out += '\n';
		}

		_dst.swap(out);
		return true;
	}
}
