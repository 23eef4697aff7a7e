/*
 * Declares the clipboard format's parsed form and the functions that write and read it as text.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pluginLib
{
	class Processor;
}

// Copy and paste of parameter values and SysEx between instances, as JSON text
namespace pluginLib::Clipboard
{
	// Result of parseJsonString. After a failed header check only the fields read so far and sysex
	// are filled.
	struct Data
	{
		std::string pluginName;
		std::string pluginVersion;
		int32_t pluginVersionNumber = 0;
		int32_t formatVersion = 0;
		std::string parameterRegion;
		std::map<std::string, uint8_t> parameterValues;
		// The same values again under each region that contains the parameter; one that is in no
		// region appears only in parameterValues.
		std::map<std::string, std::map<std::string, uint8_t>> parameterValuesByRegion;
		std::vector<std::vector<uint8_t>> sysex;
	};

	std::string createJsonString(Processor& _processor, const std::vector<std::string>& _parameters, const std::string& _regionId, const std::vector<uint8_t>& _sysex);
	std::string createJsonString(Processor& _processor, const std::vector<std::string>& _parameters, const std::string& _regionId);

	Data parseJsonString(Processor& _processor, const std::string& _json);

	std::string toHexString(const std::vector<uint8_t>& _bytes, uint32_t _bytesPerLine);
	std::vector<std::vector<uint8_t>> getSysexFromString(const std::string& _text);
}
