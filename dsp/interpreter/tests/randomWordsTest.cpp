// Any program word, with any register contents, executes without leaving the register widths or
// touching memory outside the DSP's areas (run under the address sanitizer as well).

#include <gtest/gtest.h>

#include <random>

#include "base/logging.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterOps.h"
#include "dsp/interpreter/tests/support/interpreterTestDsp.h"

namespace dsp56k::test
{
	using namespace interp;

	namespace
	{
		void dropLog(const std::string&) {}
	}

	TEST(RandomWords, RegisterWidthsHold)
	{
		const LogSink old = getLogSink();
		setLogSink(&dropLog);

		InterpreterDsp t;
		DSP& d = t.dsp();
		DspRegs& r = t.regs();
		// loops, repeats and WAIT end at once on a stopping DSP, so no word can run for long
		d.terminate();

		std::mt19937_64 rng(7);
		std::uniform_int_distribution<uint64_t> u;
		for (int i = 0; i < 200000; ++i)
		{
			const TWord word = static_cast<TWord>(u(rng) & ((i & 1) ? 0x0fffff : 0xffffff));	// half of them non-parallel
			const TWord ext = static_cast<TWord>(u(rng) & 0xffffff);

			r.a = u(rng) & Mask56;
			r.b = u(rng) & Mask56;
			r.x = u(rng) & Mask48;
			r.y = u(rng) & Mask48;
			for (uint32_t k = 0; k < 8; ++k)
			{
				// mostly addresses inside memory, sometimes anywhere
				r.r[k] = static_cast<TWord>(u(rng) & ((i & 7) ? 0xfff : 0xffffff));
				r.n[k] = static_cast<TWord>(u(rng) & 0xff);
				d.set_m(k, (u(rng) & 3) == 0 ? static_cast<TWord>(u(rng) & 0xffff) : 0xffffff);
			}
			d.setSR(static_cast<TWord>(u(rng) & 0x3fffff) & ~SR_SC);
			r.sp = static_cast<TWord>(u(rng) & 0xf);
			r.sc = static_cast<uint8_t>(r.sp);
			r.pc = 0x100;
			t.load(0x100, {word, ext});
			t.step();

			ASSERT_EQ(r.a >> 56, 0u) << std::hex << word;
			ASSERT_EQ(r.b >> 56, 0u) << std::hex << word;
			ASSERT_EQ(r.x >> 48, 0u) << std::hex << word;
			ASSERT_EQ(r.y >> 48, 0u) << std::hex << word;
			ASSERT_EQ(r.pc >> 24, 0u) << std::hex << word;
			for (uint32_t k = 0; k < 8; ++k)
			{
				ASSERT_EQ(r.r[k] >> 24, 0u) << std::hex << word;
				ASSERT_EQ(r.n[k] >> 24, 0u) << std::hex << word;
				ASSERT_EQ(r.m[k] >> 24, 0u) << std::hex << word;
			}
			ASSERT_EQ(r.sr >> 24, 0u) << std::hex << word;
			ASSERT_EQ(r.la >> 24, 0u) << std::hex << word;
			ASSERT_EQ(r.lc >> 24, 0u) << std::hex << word;
			ASSERT_NE(d.getInterpreterCache()[0x100].handler, nullptr);
		}
		setLogSink(old);
	}
}
