// Writes the synthetic firmware set into a folder:
//   writeSyntheticFirmware <folder> [<boot ROM words> <command stream words> [<boot ROM offset>]]
// The word files hold hexadecimal 24-bit words separated by white space; without them every image
// carries the project's synthetic DSP program in the variant of its model.
#include "base/os.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include <fstream>
#include <iostream>

namespace
{
	bool readWords(const std::string& _file, std::vector<uint32_t>& _words)
	{
		std::ifstream in(_file);
		if (!in)
			return false;
		std::string token;
		while (in >> token)
		{
			try
			{
				_words.push_back(static_cast<uint32_t>(std::stoul(token, nullptr, 16)) & 0xffffff);
			}
			catch (const std::exception&)
			{
				std::cerr << _file << ": not a hexadecimal word: " << token << '\n';
				return false;
			}
		}
		return true;
	}
}

int main(const int _argc, char* _argv[])
{
	if (_argc != 2 && _argc != 4 && _argc != 5)
	{
		std::cerr << "usage: " << _argv[0] << " <folder> [<boot ROM words> <command stream words> [<boot ROM offset>]]\n";
		return 2;
	}

	virusLib::synthetic::ProgramOfModel programOf = [](const virusLib::DeviceModel _model) { return virusLib::synthetic::makeSyntheticProgram(_model); };
	if (_argc >= 4)
	{
		virusLib::synthetic::DspProgram program;
		program.bootRomOffset = _argc == 5 ? static_cast<uint32_t>(std::stoul(_argv[4], nullptr, 16)) : 0x100;
		if (!readWords(_argv[2], program.bootRom) || !readWords(_argv[3], program.commandStream))
			return 1;
		programOf = [program](virusLib::DeviceModel) { return program; };
	}

	const std::string folder = _argv[1];
	synthLib::createDirectory(folder);
	try
	{
		if (!virusLib::synthetic::writeFileSet(folder, programOf))
		{
			std::cerr << "failed to write into " << folder << '\n';
			return 1;
		}
	}
	catch (const std::exception& e)
	{
		std::cerr << e.what() << '\n';
		return 1;
	}
	for (const auto& [name, data] : virusLib::synthetic::buildFileSet(programOf))
		std::cout << name << ' ' << data.size() << '\n';
	return 0;
}
