#include "dsp/core/disassembler.h"

#include <iomanip>

#include "dsp/core/opcodes.h"

namespace dsp56k
{
	void Disassembler::Line::swap(Line& _other) noexcept
	{
		std::swap(mnemonic, _other.mnemonic);
		operands.swap(_other.operands);
		move1.swap(_other.move1);
		move2.swap(_other.move2);
		comment.swap(_other.comment);
		std::swap(instruction, _other.instruction);
		std::swap(moveInstruction, _other.moveInstruction);
		std::swap(pc, _other.pc);
		std::swap(wordCount, _other.wordCount);
		std::swap(opA, _other.opA);
		std::swap(opB, _other.opB);
	}

	Disassembler::Disassembler(const Opcodes& _opcodes) : m_opcodes(_opcodes)
	{
	}

	uint32_t Disassembler::disassemble(std::string& _dst, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		Line line;
		const auto count = disassembleToLine(line, _opA, _opB, _pc);
		_dst = formatLine(line);
		return count;
	}

	uint32_t Disassembler::disassembleToLine(Line& _line, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		Line line;
		line.pc = _pc;
		line.opA = _opA;
		line.opB = _opB;
		line.mnemonic = "dc";
		line.operands << '$' << std::hex << std::setw(6) << std::setfill('0') << _opA;
		line.wordCount = 0;
		_line.swap(line);
		return _line.wordCount;
	}

	std::string Disassembler::formatLine(const Line& _line)
	{
		std::string text = _line.mnemonic + "  ";
		const auto column = [&](const std::string& _s, const size_t _width)
		{
			if (_s.empty())
				return;
			text += ' ';
			if (text.size() < _width)
				text.append(_width - text.size(), ' ');
			text += _s;
		};
		const auto ops = _line.operands.str();
		column(ops, 8);
		column(_line.move1.str(), ops.empty() ? 8 : 24);
		column(_line.move2.str(), ops.empty() ? 24 : 40);
		return text;
	}

	TWord getBranchTarget(const Instruction _inst, const TWord _opA, const TWord _opB, const TWord _pc)
	{
		const auto* oi = getOpcodeInfo(_inst);
		if (!oi || !oi->hasProperty(PropBranch))
			return BranchTargetNone;
		if (oi->m_extensionWordType & ExtAbsoluteAddress)
			return _opB;
		if (oi->m_extensionWordType & ExtRelativeAddress)
		{
			const auto disp = static_cast<int32_t>(_opB << 8) >> 8;
			return _pc + static_cast<TWord>(disp);
		}
		if (hasField(_inst, Field_aaaa) && hasField(_inst, Field_aaaaa))
		{
			const auto raw = getFieldValue(_inst, Field_aaaa, Field_aaaaa, _opA);
			const auto disp = static_cast<int32_t>(raw << 23) >> 23;
			return _pc + static_cast<TWord>(disp);
		}
		if (hasField(_inst, Field_aaaaaaaaaaaa))
			return getFieldValue(_inst, Field_aaaaaaaaaaaa, _opA);
		if (hasField(_inst, Field_MMM) && hasField(_inst, Field_RRR))
		{
			const auto mmmrrr = (getFieldValue(_inst, Field_MMM, _opA) << 3) | getFieldValue(_inst, Field_RRR, _opA);
			return (mmmrrr == 0x30 || mmmrrr == 0x34) ? _opB : BranchTargetRegister;
		}
		if (hasField(_inst, Field_RRR))
			return BranchTargetRegister;
		return BranchTargetNone;
	}
}
