#pragma once

#include <string>
#include <vector>

namespace virus::resources::test
{
	// The bytes of a file the build made (an image, the font) or a committed one (the JSON files)
	std::vector<char> readBuiltFile(const std::string& _name);
	// The committed list of the 144 names in table order
	std::vector<std::string> readCommittedNames();
}
