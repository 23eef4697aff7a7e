/*
 * Reads whole files and the name list for the resource tests; a file that cannot be opened gives
 * an empty result, not an error.
 */
#include "resourceFiles.h"

#include <fstream>
#include <iterator>

namespace virus::resources::test
{
	std::vector<char> readBuiltFile(const std::string& _name)
	{
		const bool committed = _name.size() > 5 && _name.compare(_name.size() - 5, 5, ".json") == 0;
		// The name is appended directly, so both directory macros must end with a separator.
		std::ifstream in((committed ? QV_RESOURCE_SOURCE_DIR : QV_RESOURCE_FILE_DIR) + _name, std::ios::binary);
		return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
	}

	std::vector<std::string> readCommittedNames()
	{
		std::ifstream in(QV_RESOURCE_SOURCE_DIR "tests/resourceNames.txt");
		std::vector<std::string> names;
		for (std::string line; std::getline(in, line);)
		{
			if (!line.empty())
				names.push_back(line);
		}
		return names;
	}
}
