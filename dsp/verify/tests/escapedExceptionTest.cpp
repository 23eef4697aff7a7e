// A peripheral that throws on the DSP thread, from an interpreter handler or from compiled code:
// the access is logged once per kind and address, the DSP goes on with the next instruction.

#include <gtest/gtest.h>

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"
#include "dsp/peripherals/peripherals.h"

#include <memory>
#include <stdexcept>
#include <vector>

namespace dsp56k::verify
{
	namespace
	{
		constexpr TWord FaultyRead = 0xffff85;
		constexpr TWord FaultyWrite = 0xffff86;

		class ThrowingPeripherals final : public IPeripherals
		{
		public:
			TWord read(const TWord _address, Instruction) override
			{
				if (_address == FaultyRead)
					throw std::runtime_error("read fault");
				return 0x123;
			}
			TWord* readAsPtr(TWord, Instruction) override { return nullptr; }
			void write(const TWord _address, const TWord _value) override
			{
				if (_address == FaultyWrite)
					throw 42;	// not even a std::exception
				if (_address == FaultyRead)
					written.push_back(_value);
			}
			void reset() override {}
			void setSymbols(Disassembler&) override {}
			void terminate() override {}

			std::vector<TWord> written;
		};

		enum class Engine { Jit, Interpreter };

		class EscapedExceptions : public ::testing::TestWithParam<Engine>
		{
		protected:
			EscapedExceptions()
				: m_memory(m_validator, 0x1000, 0x1000, nullptr, false)
				, m_dsp(std::make_unique<DspUnit>(m_memory, &m_x, &m_y))
				, m_interpreterEntries(m_memory.sizeP(), &test::interpreterEntry)
			{
				const std::vector<TWord> program =
				{
					0x04d485,	// movep r4,x:<<$ffff85		(a peripheral that works)
					0x045485,	// movep x:<<$ffff85,r4		(its read throws)
					0x04d486,	// movep r4,x:<<$ffff86		(its write throws)
					0x0c0100,	// jmp $100
				};
				for (TWord i = 0; i < program.size(); ++i)
					m_dsp->memWriteP(0x100 + i, program[i]);
				m_dsp->regs.pc = 0x100;
				m_dsp->regs.r[4] = 0x777;
			}

			void step()
			{
				if (GetParam() == Engine::Interpreter)
					m_dsp->setJitEntries(m_interpreterEntries.data(), m_interpreterEntries.size());
				m_dsp->exec();
			}

			test::LogCapture m_log;
			DefaultMemoryValidator m_validator;
			Memory m_memory;
			ThrowingPeripherals m_x;
			PeripheralsNop m_y;
			std::unique_ptr<DspUnit> m_dsp;
			std::vector<JitEntry> m_interpreterEntries;
		};
	}

	TEST_P(EscapedExceptions, FaultyPeripheralIsLoggedOnceAndTheProgramGoesOn)
	{
		// several passes of the loop: every pass meets both faults
		for (int i = 0; i < 40 && m_x.written.size() < 3; ++i)
			step();

		ASSERT_EQ(3u, m_x.written.size());
		EXPECT_EQ(0x777u, m_x.written[0]);
		EXPECT_EQ(0u, m_x.written[1]) << "a failed read gives 0";
		EXPECT_EQ(1u, m_log.count("Peripheral read of X at $ffff85 failed: read fault"));
		EXPECT_EQ(1u, m_log.count("Peripheral write of X at $ffff86 failed: unknown exception"));
	}

	INSTANTIATE_TEST_SUITE_P(BothEngines, EscapedExceptions, ::testing::Values(Engine::Jit, Engine::Interpreter),
		[](const ::testing::TestParamInfo<Engine>& _i) { return _i.param == Engine::Jit ? "Jit" : "Interpreter"; });
}
