#pragma once

#include <string>

namespace pluginLib::test
{
	// A description file around the given pieces. The defaults give every required key, so a
	// parameter needs only its name; the value lists "l3" (texts a, b, c) and "l4" (a to d) exist.
	struct DescriptionFile
	{
		std::string defaults = R"({"min": 0, "max": 2, "toText": "l3", "isPublic": true, "isDiscrete": false,
			"isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""})";
		std::string parameters = R"({"name": "P"})";
		std::string valueLists;		// more lists, after the two above
		std::string packets;
		std::string regions;
		std::string controllers;

		std::string text() const;
	};
}
