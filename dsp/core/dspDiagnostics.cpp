/*
 * Gives named access to the registers of the emulated DSP and turns processor state into text for
 * tracing and crash logs. The readReg and writeReg overloads map a register id to storage; the
 * dump, trace and change-tracking methods read through them. Dumps and change tracking share
 * m_prevRegValues: valueText compares against it to mark changed registers, and
 * traceRegisterChanges brings it up to date, so the order of those two calls decides what gets
 * marked. The decode helpers instead turn operand fields of opcodes into register values.
 */
#include "dsp/core/dsp.h"

#include "base/logging.h"
#include "dsp/core/disassembler.h"

#include <cstdio>
#include <sstream>

namespace dsp56k
{
	namespace
	{
		// Dump field widths: positive = hexadecimal digits, negative = decimal digits.
		int dumpWidth(const DspRegisterId _id)
		{
			// Hexadecimal widths are register bits divided by four: 48 bits give 12 digits, 56
			// give 14, 8 give 2 and 24 give 6. They are minimum widths, so a larger value would
			// print in full and shift the columns after it.
			switch (_id)
			{
			case Reg_X: case Reg_Y: return 12;
			case Reg_A: case Reg_B: return 14;
			case Reg_A2: case Reg_B2: return 2;
			case Reg_HIT: case Reg_MISS: case Reg_REPLACE: case Reg_CYC: case Reg_ICTR:
			case Reg_CNT1: case Reg_CNT2: case Reg_CNT3: case Reg_CNT4: return -6;
			default: return 6;
			}
		}

		// One cell of the dump. The label carries the column spacing itself, so changing a width
		// in dumpWidth also means adjusting the labels around it.
		struct DumpField
		{
			const char* label;
			DspRegisterId id;
		};

		// The sixteen rows of the register dump.
		const std::vector<std::vector<DumpField>> g_dumpRows = {
			{{"   x=       ", Reg_X}, {"    y=       ", Reg_Y}},
			{{"   a=     ", Reg_A}, {"    b=     ", Reg_B}},
			{{"               x1=", Reg_X1}, {"   x0=", Reg_X0}, {"   r7=", Reg_R7}, {" n7=", Reg_N7}, {" m7=", Reg_M7}},
			{{"               y1=", Reg_Y1}, {"   y0=", Reg_Y0}, {"   r6=", Reg_R6}, {" n6=", Reg_N6}, {" m6=", Reg_M6}},
			{{"  a2=    ", Reg_A2}, {"   a1=", Reg_A1}, {"   a0=", Reg_A0}, {"   r5=", Reg_R5}, {" n5=", Reg_N5}, {" m5=", Reg_M5}},
			{{"  b2=    ", Reg_B2}, {"   b1=", Reg_B1}, {"   b0=", Reg_B0}, {"   r4=", Reg_R4}, {" n4=", Reg_N4}, {" m4=", Reg_M4}},
			{{"                                         r3=", Reg_R3}, {" n3=", Reg_N3}, {" m3=", Reg_M3}},
			{{"  pc=", Reg_PC}, {"   sr=", Reg_SR}, {"  omr=", Reg_OMR}, {"   r2=", Reg_R2}, {" n2=", Reg_N2}, {" m2=", Reg_M2}},
			{{"  la=", Reg_LA}, {"   lc=", Reg_LC}, {"                r1=", Reg_R1}, {" n1=", Reg_N1}, {" m1=", Reg_M1}},
			{{" ssh=", Reg_SSH}, {"  ssl=", Reg_SSL}, {"   sp=", Reg_SP}, {"   r0=", Reg_R0}, {" n0=", Reg_N0}, {" m0=", Reg_M0}},
			{{"  ep=", Reg_EP}, {"   sz=", Reg_SZ}, {"   sc=", Reg_SC}, {"  vba=", Reg_VBA}},
			{{"iprc=", Reg_IPRC}, {" iprp=", Reg_IPRP}, {"  bcr=", Reg_BCR}, {"  dcr=", Reg_DCR}},
			{{"aar0=", Reg_AAR0}, {" aar1=", Reg_AAR1}, {" aar2=", Reg_AAR2}, {" aar3=", Reg_AAR3}},
			{{"  hit=   ", Reg_HIT}, {"   miss=   ", Reg_MISS}, {" replace=", Reg_REPLACE}},
			{{"  cyc=   ", Reg_CYC}, {"   ictr=   ", Reg_ICTR}},
			{{" cnt1=   ", Reg_CNT1}, {"   cnt2=   ", Reg_CNT2}, {" cnt3=   ", Reg_CNT3}, {"  cnt4=   ", Reg_CNT4}},
		};

		// Indexed by the four-bit condition code. Entries n and n + 8 are opposites, for example 2
		// is "!=" and 10 is "==". The trailing spaces keep the printed results in one column.
		const char* const g_ccccLabels[16] = {
			"CCCC Carry Clear        ", "CCCC >=                 ", "CCCC !=                 ", "CCCC Plus               ",
			"CCCC Not normalized     ", "CCCC Extension clear    ", "CCCC Limit clear        ", "CCCC >                  ",
			"CCCC Carry Set (lower)  ", "CCCC <                  ", "CCCC ==                 ", "CCCC Minus              ",
			"CCCC Normalized         ", "CCCC Extension Set      ", "CCCC Limit Set          ", "CCCC <=                 ",
		};

		// Pads to at least six digits, the width of a 24-bit word; larger values are not cut.
		std::string hex6(const uint64_t _v)
		{
			char buf[32];
			snprintf(buf, sizeof(buf), "%06llx", static_cast<unsigned long long>(_v));
			return buf;
		}
	}

	// Picks the source by register width, so each width case need only tell its own registers
	// apart. Returns false and leaves _value untouched when the register cannot be read.
	bool DSP::readReg(const DspRegisterId _id, uint64_t& _value)
	{
		switch (getRegisterWidth(_id))
		{
		case 48:
			_value = _id == Reg_X ? regs.x : regs.y;
			return true;
		case 56:
			_value = _id == Reg_A ? regs.a : regs.b;
			return true;
		case 8:
			_value = _id == Reg_A2 ? a2() : b2();
			return true;
		case 5:
			_value = regs.sc;
			return true;
		case 24:
			{
				// The TWord variable selects the other overload, which does the lookup for 24-bit
				// registers.
				TWord v = 0;
				if (!readReg(_id, v))
					return false;
				_value = v;
				return true;
			}
		default:
			return false;
		}
	}

	// The range checks rely on R0-R7, N0-N7 and M0-M7 each having consecutive ids. SC and the
	// registers wider than 24 bits are not handled here; the 64-bit overload serves them.
	bool DSP::readReg(const DspRegisterId _id, TWord& _value)
	{
		if (_id >= Reg_R0 && _id <= Reg_R7) { _value = regs.r[_id - Reg_R0]; return true; }
		if (_id >= Reg_N0 && _id <= Reg_N7) { _value = regs.n[_id - Reg_N0]; return true; }
		if (_id >= Reg_M0 && _id <= Reg_M7) { _value = regs.m[_id - Reg_M0]; return true; }

		switch (_id)
		{
		case Reg_X0: _value = x0(); return true;
		case Reg_X1: _value = x1(); return true;
		case Reg_Y0: _value = y0(); return true;
		case Reg_Y1: _value = y1(); return true;
		case Reg_A0: _value = a0(); return true;
		case Reg_A1: _value = a1(); return true;
		case Reg_B0: _value = b0(); return true;
		case Reg_B1: _value = b1(); return true;
		case Reg_PC: _value = regs.pc; return true;
		case Reg_SR: _value = getSR(); return true;
		case Reg_OMR: _value = regs.omr; return true;
		case Reg_LA: _value = regs.la; return true;
		case Reg_LC: _value = regs.lc; return true;
		// An ordinary read of SSH on this processor also pops the stack, which a diagnostic read
		// must not do.
		case Reg_SSH: _value = sshNoPop(); return true;
		case Reg_SSL: _value = ssl(); return true;
		case Reg_SP: _value = regs.sp; return true;
		case Reg_EP: _value = regs.ep; return true;
		case Reg_SZ: _value = regs.sz; return true;
		case Reg_VBA: _value = regs.vba; return true;
		// IPRC, IPRP and the AAR registers are memory-mapped, so they are fetched from the
		// peripheral by address instead of from regs.
		case Reg_IPRC: _value = m_periph[0]->read(0xffffff, Nop); return true;
		case Reg_IPRP: _value = m_periph[0]->read(0xfffffe, Nop); return true;
		case Reg_AAR0: _value = m_periph[0]->read(0xfffff9, Nop); return true;
		case Reg_AAR1: _value = m_periph[0]->read(0xfffff8, Nop); return true;
		case Reg_AAR2: _value = m_periph[0]->read(0xfffff7, Nop); return true;
		case Reg_AAR3: _value = m_periph[0]->read(0xfffff6, Nop); return true;
		case Reg_ICTR: _value = static_cast<TWord>(regs.instructions & 0xffffff); return true;
		// These read as zero but still report success, so callers treat them as readable.
		case Reg_BCR: case Reg_DCR: case Reg_HIT: case Reg_MISS: case Reg_REPLACE: case Reg_CYC:
		case Reg_CNT1: case Reg_CNT2: case Reg_CNT3: case Reg_CNT4:
			_value = 0;
			return true;
		default:
			return false;
		}
	}

	// Registers outside this list, such as SR, SP or LA, are refused with false and nothing
	// changes. The M registers go through set_m instead of a direct store.
	bool DSP::writeReg(const DspRegisterId _id, const TWord _value)
	{
		if (_id >= Reg_R0 && _id <= Reg_R7) { regs.r[_id - Reg_R0] = _value; return true; }
		if (_id >= Reg_N0 && _id <= Reg_N7) { regs.n[_id - Reg_N0] = _value; return true; }
		if (_id >= Reg_M0 && _id <= Reg_M7) { set_m(_id - Reg_M0, _value); return true; }

		switch (_id)
		{
		case Reg_X0: x0(_value); return true;
		case Reg_X1: x1(_value); return true;
		case Reg_Y0: y0(_value); return true;
		case Reg_Y1: y1(_value); return true;
		case Reg_A0: a0(_value); return true;
		case Reg_A1: a1(_value); return true;
		case Reg_B0: b0(_value); return true;
		case Reg_B1: b1(_value); return true;
		case Reg_PC: regs.pc = _value; return true;
		default: return false;
		}
	}

	// Only A and B take the full value. Everything else is narrowed to a TWord first, and X and Y
	// as whole registers are refused; write their halves instead.
	bool DSP::writeReg(const DspRegisterId _id, const uint64_t _value)
	{
		if (_id == Reg_A) { regs.a = _value; return true; }
		if (_id == Reg_B) { regs.b = _value; return true; }
		return writeReg(_id, static_cast<TWord>(_value));
	}

	void DSP::getRegisters(DspRegisterSnapshot& _r)
	{
		_r.x = regs.x; _r.y = regs.y; _r.a = regs.a; _r.b = regs.b;
		_r.x0 = x0(); _r.x1 = x1(); _r.y0 = y0(); _r.y1 = y1();
		_r.a0 = a0(); _r.a1 = a1(); _r.a2 = a2();
		_r.b0 = b0(); _r.b1 = b1(); _r.b2 = b2();

		// Both loops turn an array index into a register id by adding it to the first id, so the
		// arrays must follow the enum order. Results are ignored: an entry whose register cannot
		// be read keeps whatever the caller had in it.
		for (uint32_t i = 0; i < _r.regs14To23.size(); ++i)
			readReg(static_cast<DspRegisterId>(Reg_PC + i), _r.regs14To23[i]);
		for (uint32_t i = 0; i < _r.regs25To66.size(); ++i)
			readReg(static_cast<DspRegisterId>(Reg_VBA + i), _r.regs25To66[i]);
	}

	// Looks up the two source operands of a multiply-style field. Only the low four bits count;
	// for example 4 gives x0 and y1, while 12 gives y1 and x0, so operand order matters.
	void DSP::decode_QQQQ_read(const TWord _qqqq, TWord& _s1, TWord& _s2) const
	{
		enum Src { X0, X1, Y0, Y1 };
		static constexpr Src pairs[16][2] = {
			{X0, X0}, {Y0, Y0}, {X1, X0}, {Y1, Y0}, {X0, Y1}, {Y0, X0}, {X1, Y0}, {Y1, X1},
			{X1, X1}, {Y1, Y1}, {X0, X1}, {Y0, Y1}, {Y1, X0}, {X0, Y0}, {Y0, X1}, {X1, Y1},
		};
		const auto value = [this](const Src _s)
		{
			switch (_s)
			{
			case X0: return x0();
			case X1: return x1();
			case Y0: return y0();
			default: return y1();
			}
		};
		_s1 = value(pairs[_qqqq & 15][0]);
		_s2 = value(pairs[_qqqq & 15][1]);
	}

	// Not interchangeable with decode_qq_read, which orders the same four registers differently: 0
	// means y1 here but x0 there. The input is not masked, and values above 3 return the marker
	// 0xbadbad.
	TWord DSP::decode_QQ_read(const TWord _qq) const
	{
		switch (_qq)
		{
		case 0: return y1();
		case 1: return x0();
		case 2: return y0();
		case 3: return x1();
		default: return 0xbadbad;
		}
	}

	TWord DSP::decode_qq_read(const TWord _qq) const
	{
		switch (_qq)
		{
		case 0: return x0();
		case 1: return y0();
		case 2: return x1();
		case 3: return y1();
		default: return 0xbadbad;
		}
	}

	// Codes 0 and 1 select no register here and return the marker, as does anything above 7.
	TWord DSP::decode_qqq_read(const TWord _qqq) const
	{
		switch (_qqq)
		{
		case 2: return a0();
		case 3: return b0();
		case 4: return x0();
		case 5: return y0();
		case 6: return x1();
		case 7: return y1();
		default: return 0xbadbad;
		}
	}

	// Prints one value, wrapped in braces if it differs from the stored previous value. It does
	// not update that value, so repeated dumps keep marking the same change until
	// traceRegisterChanges runs. An unreadable register is shown as zero.
	void DSP::valueText(std::ostream& _out, const DspRegisterId _id, const int _width)
	{
		uint64_t v = 0;
		readReg(_id, v);

		const bool changed = v != m_prevRegValues[_id];
		if (changed)
			_out << '{';

		char buf[40];
		// The sign of the width selects the format: 6 prints 255 as $0000ff, -6 prints it as
		// 000255.
		if (_width > 0)
			snprintf(buf, sizeof(buf), "$%0*llx", _width, static_cast<unsigned long long>(v));
		else
			snprintf(buf, sizeof(buf), "%0*llu", -_width, static_cast<unsigned long long>(v));
		_out << buf;

		if (changed)
			_out << '}';
	}

	void DSP::dumpRegisters(std::ostream& _out)
	{
		for (const auto& row : g_dumpRows)
		{
			for (const auto& f : row)
			{
				_out << f.label;
				valueText(_out, f.id, dumpWidth(f.id));
			}
			_out << '\n';
		}
	}

	std::string DSP::disassembleAt(const TWord _pc)
	{
		const auto [op, opB] = getOpcode(_pc);
		std::string text;
		m_disassembler->disassemble(text, op, opB, _pc);
		return text;
	}

	void DSP::traceOp(const TWord _pc, const TWord _op, const TWord _opB, const TWord _wordCount)
	{
		logToFile(getTraceLine(_pc, _op, _opB, _wordCount));

		// Bit 1 of the trace flags adds a full register dump after each traced instruction.
		if (m_traceFlags & 2)
		{
			std::stringstream regsText;
			// The dump must come before traceRegisterChanges, which overwrites the previous
			// values; the other way round, the changes would no longer be in braces.
			dumpRegisters(regsText);
			logToFile(regsText.str());
			traceRegisterChanges();
		}
	}

	std::string DSP::getTraceLine(const TWord _pc, const TWord _op, const TWord _opB, const TWord _wordCount)
	{
		std::stringstream ss;
		ss << "p:$" << hex6(_pc) << ' ' << hex6(_op);
		// Seven spaces stand in for the blank and six digits of a second word, so the "=" signs
		// line up for one-word and two-word instructions.
		if (_wordCount <= 1)
			ss << "       ";
		else
			ss << ' ' << hex6(_opB);
		ss << " = ";
		// Bit 2 of the flags indents the disassembly by stack depth, making nested calls visible.
		if (m_traceFlags & 4)
			ss << stackIndent();

		std::string text;
		m_disassembler->disassemble(text, _op, _opB, _pc);
		ss << text;
		return ss.str();
	}

	// Appends a record for each readable register that differs from its stored value, then stores
	// the new one. The comparison uses all 64 bits, but the record keeps only the low 32 bits of
	// the old and new values, so a change confined to the top of A or B shows equal numbers.
	void DSP::traceRegisterChanges()
	{
		for (uint32_t i = 0; i < DspRegisterIdCount; ++i)
		{
			const auto id = static_cast<DspRegisterId>(i);
			uint64_t v = 0;
			if (!readReg(id, v))
				continue;
			if (v == m_prevRegValues[i])
				continue;

			m_registerChanges.push_back({i, static_cast<uint32_t>(m_prevRegValues[i]), static_cast<uint32_t>(v),
			                             m_pcCurrentInstruction, static_cast<uint32_t>(regs.instructions & 0xffffff)});
			m_prevRegValues[i] = v;
		}
	}

	// Writes the current instruction, the stack from top to bottom, and the registers. It is not a
	// pure read: it also adds to the change list and moves the baseline that later traces compare
	// with.
	void DSP::dumpState(std::ostream& _out)
	{
		const auto [op, opB] = getOpcode(m_pcCurrentInstruction);

		_out << "Current Instruction: " << disassembleAt(m_pcCurrentInstruction) << '\n';
		_out << "Current Opcode: $" << hex6(op) << " ($" << hex6(opB) << ")\n";
		_out << '\n' << "Stack:" << '\n';

		for (int i = static_cast<int>(regs.sp & 0xf); i >= 0; --i)
		{
			// The upper half of a stack entry is taken as a return address, the lower half as the
			// word saved with it.
			const TWord ret = hi24(regs.ss[i]);
			const TWord sl = lo24(regs.ss[i]);

			char idx[8];
			snprintf(idx, sizeof(idx), "$%02x: ", i);

			const auto line = [&](const TWord _addr)
			{
				_out << idx << '$' << hex6(ret) << ":$" << hex6(sl) << " - pc:$" << hex6(_addr) << " - " << disassembleAt(_addr) << '\n';
			};

			bool matched = false;
			// A return address points just past the call, so the caller is found by stepping back.
			// For $000102, $000101 is accepted if it holds a one-word instruction and $000100 if
			// it holds a two-word one; both may fit, and then both are printed. The check keeps
			// ret - 2 from wrapping below zero.
			if (ret > 1)
			{
				const auto w1 = getOpcode(ret - 1);
				if (dsp56k::getOpWordCount(m_opcodes, w1.first) == 1)
				{
					line(ret - 1);
					matched = true;
				}
				const auto w2 = getOpcode(ret - 2);
				if (dsp56k::getOpWordCount(m_opcodes, w2.first) == 2)
				{
					line(ret - 2);
					matched = true;
				}
			}
			// With no plausible caller, the address itself is disassembled so that each entry
			// still gets a line.
			if (!matched)
				line(ret);
		}

		_out << '\n' << "Registers:" << '\n';
		traceRegisterChanges();
		dumpRegisters(_out);
	}

	void DSP::coreDump()
	{
		std::stringstream ss;
		dumpState(ss);
		LOG('\n' << ss.str());
	}

	// Logs the name with a full state dump and then returns to the caller. A null name is printed
	// as empty.
	void DSP::errNotImplemented(const char* _name)
	{
		std::stringstream ss;
		ss << '\n' << "Not Implemented: " << (_name ? _name : "") << '\n';
		dumpState(ss);
		LOG(ss.str());
	}

	void DSP::dumpCCCC()
	{
		// Read once, so all sixteen results describe the same status.
		const TWord sr = getSR();
		for (uint32_t c = 0; c < 16; ++c)
			LOG(g_ccccLabels[c] << (conditionHolds(sr, c) ? 1 : 0));
	}

	void DSP::logSC(const char* _func)
	{
		// A null pointer becomes an empty string, since building a std::string from null is
		// undefined. Any name containing uppercase "DO" is then skipped, wherever it occurs in the
		// name.
		const std::string func = _func ? _func : "";
		if (func.find("DO") != std::string::npos)
			return;

		LOG(stackIndent() << " SC=" << hex6(regs.sc) << std::hex << " pcOld=" << m_pcCurrentInstruction << " pcNew=" << regs.pc
			<< " ictr=" << (regs.instructions & 0xffffff) << " func=" << func);
	}

	// The caller must supply room for nine characters, eight flags and the terminator. Bit 7 comes
	// first and set flags are uppercase: a CCR of $05 gives "sleunZvC".
	void DSP::getCCRString(char* _text)
	{
		static constexpr char letters[] = "SLEUNZVC";
		const TWord ccr = getCCR();
		for (int i = 0; i < 8; ++i)
		{
			const bool set = (ccr >> (7 - i)) & 1;
			_text[i] = set ? letters[i] : static_cast<char>(letters[i] - 'A' + 'a');
		}
		_text[8] = 0;
	}

	std::string DSP::stackIndent() const
	{
		// One tab per stack level, using the low four bits of SP, so the result is at most 15
		// tabs.
		return std::string(regs.sp & 0xf, '\t');
	}
}
