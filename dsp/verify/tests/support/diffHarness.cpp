/*
 * Runs one program on a fresh DSP, through compiled code or through the interpreter, and says
 * where two such runs differ. run() fills memory with fixed patterns, applies the start registers,
 * steps until the stop address or the step limit and returns an Outcome. compare() reduces two
 * Outcomes to a short text, empty when nothing unmasked differs, and mismatchReport() prints the
 * same pair in full. Log lines and interpreter steps reach the running Outcome through two
 * file-wide pointers, so runs must not overlap or nest. Patterns depend on area and address alone
 * and random registers on the caller's generator, so a seed brings a case back.
 */
#include "dsp/verify/tests/support/diffHarness.h"

#include "base/logging.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/core/disassembler.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitEmitter.h"

#include <asmjit/core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

namespace dsp56k::verify
{
	namespace
	{
		constexpr TWord MemWords = test::InterpreterDsp::MemSize;

		// The log sink is a plain function without a context argument, so it finds its destination
		// here. Null outside a run, and lines are then dropped.
		std::vector<std::string>* g_log = nullptr;
		std::vector<StepState>* g_steps = nullptr;	// the interpreter's steps of the running case, also inside loops it runs itself

		void captureLine(const std::string& _line)
		{
			if (g_log)
				g_log->push_back(_line);
		}

		// Collects the log of one run
		class ScopedLog
		{
		public:
			// Must not be nested: the destructor puts back the previous sink but sets g_log to
			// null, not to an outer run's lines.
			explicit ScopedLog(std::vector<std::string>& _lines) : m_prev(getLogSink())
			{
				g_log = &_lines;
				setLogSink(&captureLine);
			}
			~ScopedLog()
			{
				// The sink goes first, so captureLine() is no longer installed when its
				// destination disappears.
				setLogSink(m_prev);
				g_log = nullptr;
			}
		private:
			LogSink m_prev;
		};

		// Every step can be undone (a shift folded in by xor, a multiplication by an odd number),
		// so different inputs give different 64-bit results. Only the callers' cut to 24 bits can
		// make two of them equal.
		uint64_t mix(uint64_t _v)
		{
			_v ^= _v >> 33;
			_v *= 0xff51afd7ed558ccdull;
			_v ^= _v >> 33;
			_v *= 0xc4ceb9fe1a85ec53ull;
			_v ^= _v >> 33;
			return _v;
		}

		// Each table is computed on first use and then copied into every run. Any area other than
		// X gets the Y table.
		const std::vector<TWord>& patternOf(const EMemArea _area)
		{
			static const std::vector<TWord> s_x = [] { std::vector<TWord> v(MemWords); for (TWord a = 0; a < MemWords; ++a) v[a] = memoryPattern(MemArea_X, a); return v; }();
			static const std::vector<TWord> s_y = [] { std::vector<TWord> v(MemWords); for (TWord a = 0; a < MemWords; ++a) v[a] = memoryPattern(MemArea_Y, a); return v; }();
			return _area == MemArea_X ? s_x : s_y;
		}

		// Reaching the stop address ends the run, also from inside a loop the interpreter runs itself.
		void DSP56K_JIT_CALL interpreterStepWithStop(Jit* _jit, const TWord _pc) noexcept
		{
			// Tested before the recording below, so the stop address never appears among the
			// steps.
			if (_pc == StopPc)
			{
				_jit->dsp().terminate();
				return;
			}
			if (g_steps)
			{
				const auto& regs = _jit->dsp().regs;
				// The state before the instruction at _pc executes; its effects show in the next
				// step.
				StepState s{_pc, regs.sr, {}, {}, {}, regs.a, regs.b};
				std::copy(std::begin(regs.r), std::end(regs.r), s.r);
				std::copy(std::begin(regs.n), std::end(regs.n), s.n);
				std::copy(std::begin(regs.m), std::end(regs.m), s.m);
				g_steps->push_back(s);
			}
			test::interpreterEntry(_jit, _pc);
		}

		void applyRegisters(DSP& _d, const DspRegs& _r)
		{
			// The copy below replaces the whole register struct, so the DSP's own running counters
			// are saved and put back around it.
			const uint64_t instructions = _d.regs.instructions;
			const uint64_t cycles = _d.regs.cycles;
			_d.regs = _r;
			_d.regs.instructions = instructions;
			_d.regs.cycles = cycles;
			// The copy also brought in _r's modulo and moduloMask, which randomRegisters() leaves
			// zero. Writing each m again through its setter has to come after the copy, or the
			// address registers would work with those zeros.
			for (uint32_t i = 0; i < 8; ++i)
				_d.set_m(i, _r.m[i]);
			_d.setSR(_r.sr);
		}

		// _digits is a minimum width: shorter values get leading zeros, longer ones are not cut.
		std::string hex(const uint64_t _v, const int _digits)
		{
			std::stringstream ss;
			ss << std::hex << std::setw(_digits) << std::setfill('0') << _v;
			return ss.str();
		}

		// Sorts the captured log into the Outcome's lists. From a line "Instruction Foo at P:100
		// is not compiled" it keeps "Foo".
		void collectFlags(Outcome& _o)
		{
			static const std::string notCompiled = "Instruction ";
			static const std::string notCompiledTail = " is not compiled";
			static const std::string notImplemented = "Not Implemented: ";
			for (const auto& line : _o.log)
			{
				if (const auto t = line.find(notCompiledTail); t != std::string::npos)
				{
					const auto s = line.find(notCompiled);
					// When "Instruction " was not found, s is npos and this search finds nothing
					// either, so the check below covers both.
					const auto e = line.find(" at P:", s);
					if (s != std::string::npos && e != std::string::npos)
						_o.notCompiled.push_back(line.substr(s + notCompiled.size(), e - s - notCompiled.size()));
				}
				if (const auto s = line.find(notImplemented); s != std::string::npos)
				{
					// One captured entry may hold several text lines, so the name ends at the
					// first line break, or at the end of the entry.
					const auto e = line.find('\n', s);
					_o.notImplemented.push_back(line.substr(s + notImplemented.size(), e == std::string::npos ? std::string::npos : e - s - notImplemented.size()));
				}
				if (line.find("DSP 56300 ERROR") != std::string::npos)
					_o.memoryError = true;
			}
		}

		// Text of the last unit in the compile pool, or empty when there is none or its emitter is
		// gone. The emitter belongs to the Jit, so call this while the DSP still exists.
		std::string lastCompiledNodes(Jit& _jit)
		{
			const auto& pool = _jit.getCompileUnitPool();
			if (pool.empty() || !pool.back()->emitter)
				return {};
			asmjit::String sb;
			asmjit::FormatOptions options;
			asmjit::Formatter::formatNodeList(sb, options, pool.back()->emitter.get());
			return sb.data() ? std::string(sb.data(), sb.size()) : std::string();
		}

	}

	// With true, the entry terminates the DSP at StopPc and records steps while a run collects
	// them. With false, the caller has to detect the end itself.
	JitEntry interpreterEntry(const bool _stopAtStopPc)
	{
		return _stopAtStopPc ? &interpreterStepWithStop : &test::interpreterEntry;
	}

	// The loop instruction takes $100 and $101, so the body starts at $102 and must have at least
	// one word. A nop and the stop word follow it.
	Program doLoopProgram(const std::vector<TWord>& _body, const TWord _count)
	{
		Program p;
		// Address of the body's last word: three words occupy $102 to $104, which gives $104.
		const TWord last = 0x102 + static_cast<TWord>(_body.size()) - 1;
		// The count is split, its low 8 bits going to bits 8 to 15 and its next 4 to bits 0 to 3:
		// $123 gives $062381. Bits above the twelfth are dropped.
		std::vector<TWord> words = {0x060080 | ((_count & 0xff) << 8) | ((_count >> 8) & 0xf), last};
		words.insert(words.end(), _body.begin(), _body.end());
		words.push_back(0x000000);
		words.push_back(StopWord);
		p.add(0x100, words);
		return p;
	}

	// Later steps overwrite earlier ones: patterns and stop words first, then the program's data,
	// then its code. P is filled with StopWord, so a program that leaves its own pieces meets one
	// instead of leftover words.
	void loadProgram(test::InterpreterDsp& _t, const Program& _program)
	{
		Memory& mem = _t.memory();
		std::copy(patternOf(MemArea_X).begin(), patternOf(MemArea_X).end(), mem.x());
		std::copy(patternOf(MemArea_Y).begin(), patternOf(MemArea_Y).end(), mem.y());
		std::fill(mem.p(), mem.p() + MemWords, StopWord);
		mem.p()[StopPc] = StopBlockWord;
		for (const auto& d : _program.data)
			mem.set(d.area, d.address, d.value);
		for (const auto& piece : _program.pieces)
			for (size_t i = 0; i < piece.words.size(); ++i)
				mem.set(MemArea_P, static_cast<TWord>(piece.address + i), piece.words[i]);
		// nothing is compiled or resolved yet; one report makes the entry tables cover all of P
		_t.dsp().notifyProgramMemWrite(MemWords - 1);
	}

	// The area sits above the 32 address bits, so X and Y hold different patterns and an access to
	// the wrong area shows up as a wrong value.
	TWord memoryPattern(const EMemArea _area, const TWord _address)
	{
		return static_cast<TWord>(mix((static_cast<uint64_t>(_area) << 32) | _address) & 0xffffff);
	}

	// The extra constant keeps the inputs apart from those of memoryPattern(), so a peripheral
	// read that went to memory is unlikely to return the expected value.
	TWord peripheralPattern(const EMemArea _area, const TWord _address)
	{
		return static_cast<TWord>(mix(0x5000000000ull | (static_cast<uint64_t>(_area) << 32) | _address) & 0xffffff);
	}

	// randomRegisters() often sets an m register to 0, the bit-reverse case, so compiled code is
	// compared with that addressing switched on.
	JitConfig comparableJitConfig()
	{
		JitConfig c;
		c.aguBitReverse = true;
		c.dynamicPeripheralAddressing = true;
		return c;
	}

	// Each draw advances the shared generator: adding, removing or moving one changes every later
	// value, and with it the case a known seed stands for. Fields not set here, such as pc, modulo
	// and moduloMask, stay zero.
	DspRegs randomRegisters(std::mt19937_64& _rng)
	{
		std::uniform_int_distribution<uint64_t> u;
		DspRegs r{};
		r.a = u(_rng) & 0xffffffffffffffull;
		r.b = u(_rng) & 0xffffffffffffffull;
		// sign-extended accumulators are the common case
		if (u(_rng) & 1)
			r.a = (r.a & 0xffffffffffffull) | ((r.a & 0x800000000000ull) ? 0xff000000000000ull : 0);
		if (u(_rng) & 1)
			r.b = (r.b & 0xffffffffffffull) | ((r.b & 0x800000000000ull) ? 0xff000000000000ull : 0);
		r.x = u(_rng) & 0xffffffffffffull;
		r.y = u(_rng) & 0xffffffffffffull;
		for (uint32_t k = 0; k < 8; ++k)
		{
			r.r[k] = static_cast<TWord>(u(_rng) & 0xfff);
			r.n[k] = static_cast<TWord>(u(_rng) & ((u(_rng) & 1) ? 0x3f : 0xfff));
			// Cases 0 to 2 come up once in eight each, and the other five eighths are linear.
			switch (u(_rng) % 8)
			{
			case 0: r.m[k] = static_cast<TWord>(u(_rng) & 0xff); break;							// modulo (or bit-reverse for 0)
			case 1: r.m[k] = 0; break;																// bit-reverse
			// A draw of 3 gives (2 << 3) - 1 = 15, so m is $800f: blocks of 16 words.
			case 2: r.m[k] = 0x8000 | ((2u << (u(_rng) % 9)) - 1); break;							// multiple wrap-around, blocks of 2 to 512 words (one word: see caseTable.cpp)
			default: r.m[k] = 0xffffff; break;														// linear
			}
			// modulo addressing is defined for an address inside its buffer and an offset of at most
			// the modulus
			const TWord low = r.m[k] & 0xffff;
			// Leaves out bit-reverse (0) and, by the upper limit, multiple wrap-around and linear.
			if (low != 0 && low <= 0x7fff)
			{
				const TWord size = low + 1;
				// Spreads the highest set bit downwards to get the buffer's alignment. For low = 5
				// the size is 6 and the mask becomes 7: r is rounded down to a multiple of 8 and
				// moved 0 to 5 words into the buffer, and n is drawn from 0 to 6.
				TWord mask = low;
				for (uint32_t sh = 1; sh < 16; sh <<= 1)
					mask |= mask >> sh;
				r.r[k] = (r.r[k] & ~mask) + static_cast<TWord>(u(_rng) % size);
				r.n[k] = static_cast<TWord>(u(_rng) % (size + 1));
			}
		}
		// CCR, interrupt mask, scaling (never the reserved S1:S0 = 11), SC rarely, rounding modes
		TWord sr = static_cast<TWord>(u(_rng) & 0xff);
		sr |= static_cast<TWord>((u(_rng) & 3) << 8);
		// Four of the six values leave both scaling bits clear.
		const TWord scaling = static_cast<TWord>(u(_rng) % 6);
		if (scaling == 1)
			sr |= SR_S0;
		else if (scaling == 2)
			sr |= SR_S1;
		if ((u(_rng) & 15) == 0)
			sr |= SR_SC;
		if ((u(_rng) & 7) == 0)
			sr |= SR_RM;
		if ((u(_rng) & 7) == 0)
			sr |= SR_SM;
		// Together with the random la and lc below, half of the cases start inside a hardware loop
		// whose end may be any address under $1000.
		if (u(_rng) & 1)
			sr |= SR_LF;
		sr |= SR_CP0 | SR_CP1;
		r.sr = sr;
		r.omr = static_cast<TWord>(u(_rng) & 0xff);
		r.la = static_cast<TWord>(u(_rng) & 0xfff);
		r.lc = static_cast<TWord>(u(_rng) & 0xfff);
		// At most 11 of the 16 entries, which leaves room for pushes before the stack is full.
		r.sp = static_cast<TWord>(u(_rng) % 12);
		r.sc = static_cast<uint8_t>(r.sp);
		// return addresses inside P
		for (auto& e : r.ss)
			e = (u(_rng) & 0xffffff) | ((u(_rng) & 0xfff) << 24);
		r.sz = static_cast<TWord>(u(_rng) & 0xffffff);
		r.vba = static_cast<TWord>(u(_rng) & 0xffff00);
		r.ep = static_cast<TWord>(u(_rng) & 0xffffff);
		return r;
	}

	// _maxSteps counts calls of exec(), and one call may run a whole block of compiled code, so
	// the same limit does not mean the same number of instructions in both engines.
	Outcome run(const Engine _engine, const Program& _program, const DspRegs& _start, const uint32_t _maxSteps, const JitConfig& _config, const bool _productionLayout)
	{
		// The inner scope ends the log capture and destroys the DSP before collectFlags() goes
		// through the finished log.
		Outcome o;
		{
			ScopedLog log(o.log);

			test::InterpreterDsp t(_productionLayout);
			DSP& d = t.dsp();
			Memory& mem = t.memory();
			Jit& jit = t.jit();
			jit.setConfig(_config);

			// Counts the reads of each peripheral address. It starts empty in every run, so both
			// engines get the same answers: the first read of an address is number 0, the second
			// number 1.
			std::map<std::pair<char, TWord>, uint32_t> readCounts;
			for (auto* periph : {&t.periphX(), &t.periphY()})
			{
				const char area = periph == &t.periphX() ? 'x' : 'y';
				periph->onRead = [&o, &readCounts, &_program, area](const TWord _address, const Instruction _inst, TWord& _value)
				{
					// the core's own diagnostics read with no instruction (the register dump of a "Not
					// Implemented" report reads IPR and AAR): no access of the program
					if (_inst == Nop)
					{
						_value = peripheralPattern(area == 'x' ? MemArea_X : MemArea_Y, _address);
						return true;
					}
					// A read is logged with value 0, so the comparison of accesses covers area,
					// address and order. A wrongly used read value has to show up in registers or
					// memory.
					o.periph.push_back({area, false, _address, 0});
					const uint32_t nth = readCounts[{area, _address}]++;
					_value = _program.peripheral ? _program.peripheral(area, _address, nth) : peripheralPattern(area == 'x' ? MemArea_X : MemArea_Y, _address);
					return true;
				};
			}

			loadProgram(t, _program);

			applyRegisters(d, _start);
			// Set after applyRegisters(), which overwrites pc with that of the start registers.
			d.regs.pc = _program.start;

			std::vector<JitEntry> interpreterTable;
			// Clears g_steps on leaving the scope, as it points into this run's Outcome. A
			// compiled run gets null and records nothing.
			struct StepRecording
			{
				explicit StepRecording(std::vector<StepState>* _steps) { g_steps = _steps; }
				~StepRecording() { g_steps = nullptr; }
			} recording(_engine == Engine::Interpreter ? &o.steps : nullptr);
			if (_engine == Engine::Interpreter)
			{
				interpreterTable.assign(MemWords, &interpreterStepWithStop);
				d.setJitEntries(interpreterTable.data(), interpreterTable.size());
			}
			else
			{
				// Follows applyRegisters(), so that the mode check, and the chain it leaves
				// current, belong to the start state and not to that of a newly built DSP.
				jit.checkModeChange();
				jit.publishEntries(*jit.getCurrentChain());
			}

			for (uint32_t i = 0; i < _maxSteps && d.regs.pc != StopPc && !d.isTerminating(); ++i)
			{
				// Handed over again before every step, so a table installed during the previous
				// exec() cannot stay in use.
				if (_engine == Engine::Interpreter)
					d.setJitEntries(interpreterTable.data(), interpreterTable.size());
				d.exec();
			}
			// Decided by pc alone: a run that terminated elsewhere or used up its steps counts as
			// not stopped.
			o.reachedStop = d.regs.pc == StopPc;

			o.regs = d.regs;
			o.regs.sr = d.getSR();
			o.p.assign(mem.p(), mem.p() + MemWords);
			o.x.assign(mem.x(), mem.x() + MemWords);
			o.y.assign(mem.y(), mem.y() + MemWords);
			// Writes are appended after all reads, first X, then Y. How reads and writes
			// interleaved is therefore neither kept nor compared.
			for (const auto& [a, v] : t.periphX().writes)
				o.periph.push_back({'x', true, a, v});
			for (const auto& [a, v] : t.periphY().writes)
				o.periph.push_back({'y', true, a, v});

			if (_engine == Engine::Jit)
				o.asmLog = lastCompiledNodes(jit);
		}
		collectFlags(o);
		return o;
	}

	namespace
	{
		// One line of the register comparison. A row with compared false appears in the report but
		// never counts as a difference.
		struct RegRow
		{
			std::string name;
			uint64_t jit;
			uint64_t interp;
			int digits;
			bool compared;
		};

		// Number and order of the rows do not depend on the values, which mismatchReport() relies
		// on when it pairs rows by index. The names matter too: masks select by them, and
		// compare() looks for "sr". Masked SR bits are cleared on both sides before the rows are
		// built.
		std::vector<RegRow> registerRows(const DspRegs& _j, const DspRegs& _i, const DspRegs& _start, const Masks& _masks)
		{
			std::vector<RegRow> rows;
			auto add = [&](const std::string& _n, const uint64_t _a, const uint64_t _b, const int _d, const bool _c = true) { rows.push_back({_n, _a, _b, _d, _c}); };
			add("x", _j.x, _i.x, 12);
			add("y", _j.y, _i.y, 12);
			add("a", _j.a, _i.a, 14);
			add("b", _j.b, _i.b, 14);
			for (uint32_t k = 0; k < 8; ++k)
				add(std::string("r") += std::to_string(k), _j.r[k], _i.r[k], 6);
			for (uint32_t k = 0; k < 8; ++k)
				add(std::string("n") += std::to_string(k), _j.n[k], _i.n[k], 6);
			for (uint32_t k = 0; k < 8; ++k)
				add(std::string("m") += std::to_string(k), _j.m[k], _i.m[k], 6);
			for (uint32_t k = 0; k < 8; ++k)
				add("moduloMask" + std::to_string(k), _j.moduloMask[k], _i.moduloMask[k], 6);
			// bit-reverse mode: the interpreter keeps the old modulo value, compiled code stores 0; nothing reads it
			for (uint32_t k = 0; k < 8; ++k)
				add("modulo" + std::to_string(k), _j.modulo[k], _i.modulo[k], 8, (_j.m[k] & 0xffff) != 0 || (_i.m[k] & 0xffff) != 0);
			add("sr", _j.sr & ~_masks.srBits, _i.sr & ~_masks.srBits, 6);
			add("omr", _j.omr, _i.omr, 6);
			add("pc", _j.pc, _i.pc, 6);
			add("la", _j.la, _i.la, 6);
			add("lc", _j.lc, _i.lc, 6);
			add("sp", _j.sp, _i.sp, 6);
			add("sc", _j.sc, _i.sc, 2);
			// a pushed SR carries the masked condition codes along
			for (uint32_t k = 0; k < 16; ++k)
				add("ss" + std::to_string(k), _j.ss[k] & ~static_cast<uint64_t>(_masks.srBits), _i.ss[k] & ~static_cast<uint64_t>(_masks.srBits), 12);
			add("sz", _j.sz, _i.sz, 6);
			add("vba", _j.vba, _i.vba, 6);
			add("ep", _j.ep, _i.ep, 6);
			add("instructions", _j.instructions, _i.instructions, 8);
			// the interpreter counts no cycles
			add("cycles", _j.cycles, _i.cycles, 8, false);
			(void)_start;
			return rows;
		}

		// _count grows with every differing word, but only the first 32 are written out. Callers
		// pass one counter through P, X and Y, so the limit holds for the three together.
		// Addresses in _skip are neither counted nor printed.
		void memoryDiff(std::stringstream& _ss, const char* _name, const std::vector<TWord>& _j, const std::vector<TWord>& _i, size_t& _count, const std::vector<TWord>& _skip = {})
		{
			for (size_t a = 0; a < _j.size() && a < _i.size(); ++a)
			{
				if (_j[a] == _i[a] || std::find(_skip.begin(), _skip.end(), static_cast<TWord>(a)) != _skip.end())
					continue;
				if (_count++ < 32)
					_ss << _name << ":$" << hex(a, 4) << " jit " << hex(_j[a], 6) << " interpreter " << hex(_i[a], 6) << '\n';
			}
		}
	}

	// Lets a run bring masked differences back: with DSP_VERIFY_UNMASK set to "loop|scaling",
	// every mask whose reason contains either text is dropped.
	bool Masks::suppressed(const std::string& _reason)
	{
		// several texts separated by '|'
		const char* e = std::getenv("DSP_VERIFY_UNMASK");
		if (!e)
			return false;
		std::stringstream ss(e);
		std::string text;
		while (std::getline(ss, text, '|'))
		{
			// An empty text is contained in every reason, so without this check a stray '|' would
			// drop all masks.
			if (!text.empty() && _reason.find(text) != std::string::npos)
				return true;
		}
		return false;
	}

	// False means the mask was suppressed and nothing was added, neither bits nor reason.
	bool Masks::add(const uint32_t _srBits, const std::string& _reason)
	{
		if (suppressed(_reason))
			return false;
		srBits |= _srBits;
		reasons.push_back(_reason);
		return true;
	}

	bool Masks::addFields(const std::vector<std::string>& _fields, const std::string& _reason)
	{
		if (suppressed(_reason))
			return false;
		fields.insert(fields.end(), _fields.begin(), _fields.end());
		reasons.push_back(_reason);
		return true;
	}

	// A trailing '*' matches by prefix: "ss*" covers ss0 to ss15. Prefixes can reach further than
	// expected, as "m*" also takes in the moduloMask and modulo rows.
	bool Masks::masksField(const std::string& _name) const
	{
		for (const auto& f : fields)
		{
			// The condition of the ?: is the whole && expression, so an empty field falls through
			// to the plain comparison and matches no row.
			if (!f.empty() && f.back() == '*' ? _name.compare(0, f.size() - 1, f, 0, f.size() - 1) == 0 : _name == f)
				return true;
		}
		return false;
	}

	// True when at least one of the named rows differs. No SR bits are masked here, and rows that
	// are never compared do not count.
	bool fieldsDiffer(const Outcome& _jit, const Outcome& _interp, const DspRegs& _start, const std::vector<std::string>& _fields)
	{
		Masks named;
		named.fields = _fields;
		const Masks none;
		for (const auto& row : registerRows(_jit.regs, _interp.regs, _start, none))
		{
			if (row.compared && row.jit != row.interp && named.masksField(row.name))
				return true;
		}
		return false;
	}

	// The result lists names only, such as "a sr[CZ] memory(3 words) ". Two runs that both failed
	// to stop are equal in that respect, so callers have to check reachedStop themselves.
	std::string compare(const Outcome& _jit, const Outcome& _interp, const DspRegs& _start, const Masks& _masks)
	{
		if (_masks.whole)
			return {};
		std::stringstream ss;
		for (const auto& row : registerRows(_jit.regs, _interp.regs, _start, _masks))
		{
			if (!row.compared || row.jit == row.interp || _masks.masksField(row.name))
				continue;
			ss << row.name;
			if (row.name == "sr")
			{
				// Indexed by SR bit number: values that differ by $5 have bits 0 and 2 apart and
				// print as "CZ".
				static const char* const s_bits[24] = {"C", "V", "Z", "N", "U", "E", "L", "S", "I0", "I1", "S0", "S1", "12", "SC", "DM", "LF", "FV", "SA", "18", "CE", "SM", "RM", "CP0", "CP1"};
				ss << '[';
				for (uint32_t b = 0; b < 24; ++b)
					if (((row.jit ^ row.interp) >> b) & 1)
						ss << s_bits[b];
				ss << ']';
			}
			ss << ' ';
		}
		size_t count = 0;
		// Only the count is used here; the text written to this stream is discarded, and
		// mismatchReport() prints the words.
		std::stringstream mem;
		if (!_masks.memory)
		{
			// Excused words exist for X and Y only: an entry for any area but X lands in the Y
			// list, and P is always compared in full.
			std::vector<TWord> skipX, skipY;
			for (const auto& [area, address] : _masks.memoryWords)
				(area == MemArea_X ? skipX : skipY).push_back(address);
			memoryDiff(mem, "p", _jit.p, _interp.p, count);
			memoryDiff(mem, "x", _jit.x, _interp.x, count, skipX);
			memoryDiff(mem, "y", _jit.y, _interp.y, count, skipY);
		}
		if (count)
			ss << "memory(" << count << " words) ";
		// Works on a copy. Each excused access removes one matching entry, so an access that
		// compiled code makes twice has to be listed twice.
		auto jitPeriph = _jit.periph;
		for (const auto& a : _masks.jitOnlyAccesses)
		{
			if (const auto it = std::find(jitPeriph.begin(), jitPeriph.end(), a); it != jitPeriph.end())
				jitPeriph.erase(it);
		}
		if (jitPeriph != _interp.periph)
			ss << "peripherals ";
		if (_jit.reachedStop != _interp.reachedStop)
			ss << "stop ";
		return ss.str();
	}

	// The small DSP exists only for its disassembler. Words are passed as arguments and never
	// stored, so pieces may lie beyond its $100 words of memory.
	std::string disassemble(const Program& _program)
	{
		DefaultMemoryValidator validator;
		Memory mem(validator, 0x100, 0x100, nullptr, false);
		test::FakePeripherals px, py;
		DspUnit d(mem, &px, &py);
		std::stringstream ss;
		for (const auto& piece : _program.pieces)
		{
			for (size_t i = 0; i < piece.words.size();)
			{
				std::string text;
				const TWord pc = static_cast<TWord>(piece.address + i);
				const TWord w0 = piece.words[i];
				// The last word of a piece has no successor, so StopWord stands in as its
				// extension.
				const TWord w1 = i + 1 < piece.words.size() ? piece.words[i + 1] : StopWord;
				// At least one word, or a result of 0 would keep the loop at the same place
				// forever.
				const uint32_t n = std::max<uint32_t>(1, d.getDisassembler().disassemble(text, w0, w1, pc));
				ss << "p:$" << hex(pc, 4) << "  " << hex(w0, 6) << (n > 1 ? std::string(" ") += hex(w1, 6) : std::string(7, ' ')) << "  " << text << '\n';
				i += n;
			}
		}
		return ss.str();
	}

	std::string mismatchReport(const uint64_t _seed, const Program& _program, const DspRegs& _start, const Outcome& _jit, const Outcome& _interp, const std::string& _differences)
	{
		std::stringstream ss;
		ss << "seed " << _seed << ": differences: " << _differences << '\n';
		ss << disassemble(_program);
		ss << std::left << std::setw(14) << "register" << std::setw(18) << "start" << std::setw(18) << "jit" << std::setw(18) << "interpreter" << '\n';
		// The report applies no masks, so "<<<" can also mark a masked difference that
		// _differences leaves out.
		const Masks none;
		const auto rowsStart = registerRows(_start, _start, _start, none);
		const auto rows = registerRows(_jit.regs, _interp.regs, _start, none);
		for (size_t i = 0; i < rows.size(); ++i)
		{
			const auto& r = rows[i];
			ss << std::setw(14) << r.name << std::setw(18) << hex(rowsStart[i].jit, r.digits) << std::setw(18) << hex(r.jit, r.digits) << std::setw(18) << hex(r.interp, r.digits)
			   << (r.jit != r.interp ? (r.compared ? "<<<" : "(not compared)") : "") << '\n';
		}
		size_t count = 0;
		memoryDiff(ss, "p", _jit.p, _interp.p, count);
		memoryDiff(ss, "x", _jit.x, _interp.x, count);
		memoryDiff(ss, "y", _jit.y, _interp.y, count);
		auto periph = [&](const char* _name, const Outcome& _o)
		{
			ss << _name << " peripheral accesses:";
			for (const auto& a : _o.periph)
				ss << ' ' << a.area << (a.write ? " w " : " r ") << hex(a.address, 6) << (a.write ? std::string("=") += hex(a.value, 6) : std::string());
			ss << '\n';
		};
		periph("jit", _jit);
		periph("interpreter", _interp);
		ss << "reached stop: jit " << _jit.reachedStop << " interpreter " << _interp.reachedStop << '\n';
		ss << "compiled code of the last block:\n" << _jit.asmLog << '\n';
		return ss.str();
	}

	namespace
	{
		// The program's own arguments: gtest_main keeps them from the tests, /proc has them
		bool argumentValue(const char* _name, std::string& _value)
		{
			// Where this file does not exist, the list stays empty and the callers go on to the
			// environment variable.
			std::ifstream in("/proc/self/cmdline", std::ios::binary);
			std::vector<std::string> args;
			std::string a;
			while (std::getline(in, a, '\0'))
				args.push_back(a);
			// Stops before the last argument, since a name there has no value after it. The name
			// must match exactly: "--seed 5" is found, "--seed=5" is not.
			for (size_t i = 0; i + 1 < args.size(); ++i)
			{
				if (args[i] == _name)
				{
					_value = args[i + 1];
					return true;
				}
			}
			return false;
		}
	}

	// The argument wins over the environment variable, and that over the default. Base 0 accepts
	// 0x for hexadecimal and reads a leading 0 as octal, so "010" is 8; text that is not a number
	// gives 0.
	uint64_t seedFromEnvironment(const uint64_t _default)
	{
		std::string v;
		if (argumentValue("--seed", v))
			return std::strtoull(v.c_str(), nullptr, 0);
		if (const char* e = std::getenv("DSP_VERIFY_SEED"))
			return std::strtoull(e, nullptr, 0);
		return _default;
	}

	// Same order and number formats as seedFromEnvironment(), with the result cut to 32 bits.
	uint32_t casesFromEnvironment(const uint32_t _default)
	{
		std::string v;
		if (argumentValue("--cases", v))
			return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
		if (const char* e = std::getenv("DSP_VERIFY_CASES"))
			return static_cast<uint32_t>(std::strtoul(e, nullptr, 0));
		return _default;
	}
}
