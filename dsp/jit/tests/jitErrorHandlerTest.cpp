/*
 * Checks the lines that the asmjit error handler and logger send to the log, by swapping in a sink
 * that collects them.
 */
#include "base/logging.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitErrorHandler.h"
#include "dsp/jit/jitLogger.h"

#include <gtest/gtest.h>

namespace dsp56k::jitTest
{
	namespace
	{
		std::vector<std::string> g_lines;
		void capture(const std::string& _l) { g_lines.push_back(_l); }

		struct Capture
		{
			// Keeps the previous sink and puts it back on destruction, which also happens when an
			// ASSERT leaves the test early.
			Capture() { g_lines.clear(); m_old = getLogSink(); setLogSink(&capture); }
			~Capture() { setLogSink(m_old); }
			LogSink m_old;
		};

		std::string text(const std::string& _line)
		{
			// Drops the log prefix up to the first ": ", which the line must contain.
			return _line.substr(_line.find(": ") + 2);
		}
	}

	TEST(AsmJitErrorHandler, LineNamesTheBlock)
	{
		Capture c;
		AsmJitErrorHandler h;
		h.handleError(3, "InvalidState", nullptr);
		ASSERT_EQ(1u, g_lines.size());
		EXPECT_EQ("Error: 3 - InvalidState", text(g_lines[0]));

		JitBlockRuntimeData rt;
		rt.info.start = 0x1234;
		rt.info.sizeWords = 5;
		rt.disassembly = "nop";
		h.setBlock(&rt);
		h.handleError(1, "OutOfMemory", nullptr);
		EXPECT_EQ("Error: 1 - OutOfMemory, block at PC 001234, P mem size 5, disasm = nop", text(g_lines[1]));
		rt.info.sizeWords = 26;
		// The size is printed in hex, so 26 words appear as 1a. formatLine only builds the text,
		// and the error count stays at 2.
		EXPECT_EQ("Error: 1 - m, block at PC 001234, P mem size 1a, disasm = nop", AsmJitErrorHandler::formatLine(1, "m", &rt));
		EXPECT_EQ(2u, h.errorCount());
	}

	TEST(AsmJitLogger, StripsOneTrailingNewline)
	{
		Capture c;
		AsmJitLogger l;
		EXPECT_EQ(asmjit::kErrorOk, l._log("mov eax, 1\n\n", 0));
		EXPECT_EQ(asmjit::kErrorOk, l._log("", 0));
		ASSERT_EQ(2u, g_lines.size());
		EXPECT_EQ("mov eax, 1\n", text(g_lines[0]));
		EXPECT_EQ("", text(g_lines[1]));
	}
}
