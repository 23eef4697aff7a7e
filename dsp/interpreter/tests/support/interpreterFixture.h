#pragma once

#include <gtest/gtest.h>

#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	// An interpreter DSP, its registers, and one base handler run on an encoded word
	class InterpreterFixture : public ::testing::Test
	{
	protected:
		void run(const Instruction _inst, std::initializer_list<std::pair<Field, TWord>> _fields, const TWord _ext = 0)
		{
			m_t.execHandler(g_baseHandlers[_inst], encode(_inst, _fields), _ext);
		}

		InterpreterDsp m_t;
		DSP& d = m_t.dsp();
		DspRegs& r = m_t.regs();
	};
}
