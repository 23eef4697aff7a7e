#include "base/debugger.h"

#include <gtest/gtest.h>

TEST(Debugger, NoBreakWithoutADebugger)
{
	if (isDebuggerAttached())
		GTEST_SKIP() << "running under a debugger";

	// would end the test program with SIGTRAP if it raised without a debugger
	breakIntoDebugger();
	SUCCEED();
}
