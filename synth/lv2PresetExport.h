#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace synthLib
{
	// Writes banks of presets as LV2 preset bundles: one folder per bank with a manifest that
	// lists its presets, and one Turtle file per preset that carries its data as a state string.
	class Lv2PresetExport
	{
	public:
		struct Preset
		{
			std::string name;
			std::vector<uint8_t> data;
		};

		struct Bank
		{
			std::string name;
			std::vector<Preset> presets;
		};

		using Variables = std::map<std::string, std::string>;

		static bool exportBanks(const std::string& _rootPath, const std::string& _pluginId, const std::vector<Bank>& _banks);
		static bool exportPresets(const std::string& _bankPath, const std::string& _pluginId, const Bank& _bank);

		static std::string getBankPath(const std::string& _rootPath, const Bank& _bank);
		static std::string getManifestFilename(const std::string& _bankPath);
		static bool manifestExists(const std::string& _bankPath);

		static std::string replaceVariables(std::string _text, const Variables& _variables);
		static std::string createValidFilename(const std::string& _name);
		static std::string toBase64(const std::vector<uint8_t>& _data);
		// The text as the content of a double-quoted Turtle string literal.
		static std::string escapeTurtleString(const std::string& _text);
	};
}
