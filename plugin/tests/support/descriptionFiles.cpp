/*
 * Joins the pieces into one JSON text, leaving out the optional sections whose piece is empty.
 */
#include "plugin/tests/support/descriptionFiles.h"

namespace pluginLib::test
{
	std::string DescriptionFile::text() const
	{
		// The root object stays open here, so each later section brings its own leading comma.
		std::string t = R"({
			"parameterdescriptiondefaults": )" + defaults + R"(,
			"parameterdescriptions": [)" + parameters + R"(],
			"valuelists": {"l3": ["a", "b", "c"], "l4": ["a", "b", "c", "d"])" + (valueLists.empty() ? "" : ", " + valueLists) + "}";
		if (!packets.empty())
			t += R"(, "midipackets": {)" + packets + "}";
		if (!regions.empty())
			t += R"(, "regions": [)" + regions + "]";
		if (!controllers.empty())
			t += R"(, "controllerMap": [)" + controllers + "]";
		return t + "}";
	}
}
