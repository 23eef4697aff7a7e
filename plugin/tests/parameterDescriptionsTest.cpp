#include "plugin/parameterDescriptions.h"

#include <gtest/gtest.h>

namespace
{
	using namespace pluginLib;

	TEST(ParameterDescriptions, Smoke)
	{
		const ParameterDescriptions d(R"({"parameterdescriptions": [], "valuelists": {}})");
		EXPECT_EQ("", d.getErrors());
	}
}
