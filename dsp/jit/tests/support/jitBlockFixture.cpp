/*
 * Runs small DSP programs through the JIT and supplies the checks around them: register
 * comparison, log capture and a count of emitted U computations. A test writes its words with
 * program(), which also reports them as changed, and runTo() then steps the DSP until pc reaches a
 * target. Captured log lines go through one global sink into one static list, so two LogCapture
 * objects must not be alive at the same time.
 */
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace dsp56k::test
{
	namespace
	{
		LogSink g_previousSink = nullptr;

		void captureLine(const std::string& _line)
		{
			LogCapture::lines().push_back(_line);
		}
	}

	// The checks are non-fatal, so one run reports every register that differs.
	void expectSameLoopState(const DspRegs& _actual, const DspRegs& _expected, const std::string& _at)
	{
		EXPECT_EQ(_actual.pc, _expected.pc) << _at;
		EXPECT_EQ(_actual.sr, _expected.sr) << _at;
		EXPECT_EQ(_actual.lc, _expected.lc) << _at;
		EXPECT_EQ(_actual.la, _expected.la) << _at;
		EXPECT_EQ(_actual.sp, _expected.sp) << _at;
		EXPECT_EQ(_actual.sc, _expected.sc) << _at;
		for (uint32_t i = 0; i < 16; ++i)
			EXPECT_EQ(_actual.ss[i], _expected.ss[i]) << _at << ", SS " << i;
		EXPECT_EQ(_actual.a, _expected.a) << _at;
		EXPECT_EQ(_actual.b, _expected.b) << _at;
		EXPECT_EQ(_actual.x, _expected.x) << _at;
		EXPECT_EQ(_actual.y, _expected.y) << _at;
		for (uint32_t i = 0; i < 8; ++i)
			EXPECT_EQ(_actual.r[i], _expected.r[i]) << _at << ", R" << i;
		EXPECT_EQ(_actual.cycles, _expected.cycles) << _at;
	}

	LogCapture::LogCapture()
	{
		// Lines stay readable after a capture ends and are dropped when the next one starts.
		lines().clear();
		g_previousSink = getLogSink();
		setLogSink(&captureLine);
	}

	LogCapture::~LogCapture()
	{
		setLogSink(g_previousSink);
	}

	std::vector<std::string>& LogCapture::lines()
	{
		static std::vector<std::string> s_lines;
		return s_lines;
	}

	bool LogCapture::contains(const std::string& _text) const
	{
		return count(_text) > 0;
	}

	// Counts lines, not occurrences: a line holding the text twice adds one, and an empty text
	// matches every line.
	size_t LogCapture::count(const std::string& _text) const
	{
		return static_cast<size_t>(std::count_if(lines().begin(), lines().end(), [&](const std::string& _l) { return _l.find(_text) != std::string::npos; }));
	}

	JitBlockFixture::JitBlockFixture(const JitConfig* _config, const TWord _pSize, const TWord _xySize)
		: m_memory(m_validator, _pSize, _xySize, nullptr, false)
	{
		// The memory and both peripherals are declared before m_dsp, so they outlive the DSP that
		// is given them.
		m_dsp = std::make_unique<DspUnit>(m_memory, &m_px, &m_py);
		if (_config)
			m_dsp->jit().setConfig(*_config);
	}

	JitBlockFixture::~JitBlockFixture() = default;

	void JitBlockFixture::program(TWord _pc, const std::initializer_list<TWord> _words)
	{
		// Like the boot loader: every word is reported, also one equal to the old content
		for (const auto w : _words)
		{
			m_dsp->memWriteP(_pc, w);
			m_dsp->notifyProgramMemWrite(_pc);
			++_pc;
		}
	}

	// pc is compared between calls of exec(), so _end must be a place where such a call stops. If
	// _start equals _end, nothing runs and steps() is 0. With _maxSteps 3, exec() is called at
	// most three times, and the fourth look at pc returns false if _end is still not reached.
	bool JitBlockFixture::runTo(const TWord _start, const TWord _end, const uint32_t _maxSteps)
	{
		m_dsp->regs.pc = _start;
		m_steps = 0;
		while (m_dsp->regs.pc != _end)
		{
			if (m_steps++ >= _maxSteps)
				return false;
			m_dsp->exec();
		}
		return true;
	}

	uint32_t countUComputations(const asmjit::x86::Builder& _code)
	{
		uint32_t n = 0;
		for (auto* node = _code.firstNode(); node; node = node->next())
		{
			if (!node->isInst())
				continue;
			const auto* inst = node->as<asmjit::InstNode>();
			if (inst->id() == asmjit::x86::Inst::kIdSetpe)
				++n;
			else if (inst->id() == asmjit::x86::Inst::kIdMovzx && inst->opCount() == 2 && inst->op(1).isMem())
			{
				// The index tells a table look-up from a plain byte field read through r8.
				const auto& m = inst->op(1).as<asmjit::x86::Mem>();
				if (m.hasBaseReg() && m.baseId() == asmjit::x86::r8.id() && m.hasIndex())
					++n;
			}
		}
		return n;
	}
}
