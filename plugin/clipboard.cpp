/*
 * Turns parameter values and SysEx into JSON text for the clipboard and reads such text back.
 * createJsonString takes the values from the controller's current part and adds the plugin's name
 * and version numbers. parseJsonString checks these header fields before it reads any parameter;
 * text that fails a check, plain hex included, is searched for SysEx by getSysexFromString
 * instead. toHexString and getSysexFromString are the two directions of the hex form, so a change
 * to one has to suit the other.
 */
#include "plugin/clipboard.h"

#include "plugin/controller.h"
#include "plugin/processor.h"
#include "plugin/version.h"

#include "synth/midiToSysex.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>

namespace pluginLib::Clipboard
{
	namespace
	{
		constexpr int32_t g_formatVersion = 1;
		// Text with a lower number is not read for parameters; parseJsonString then looks only for
		// SysEx in it.
		constexpr int32_t g_minVersionNumber = 10315;

		// one pair of characters: an optional sign, then hex digits up to the first other one
		int parseHexPair(const char _a, const char _b)
		{
			const char pair[2] = {_a, _b};
			size_t i = 0;
			bool negative = false;
			if (pair[0] == '-' || pair[0] == '+')
			{
				negative = pair[0] == '-';
				++i;
			}
			// "7f" gives 7 * 16 + 15 = 127. "-5" gives -5, and a negative result makes
			// getSysexFromString drop the whole text.
			int value = 0;
			for (; i < 2 && std::isxdigit(static_cast<unsigned char>(pair[i])); ++i)
				value = value * 16 + (std::isdigit(static_cast<unsigned char>(pair[i])) ? pair[i] - '0' : std::tolower(pair[i]) - 'a' + 10);
			return negative ? -value : value;
		}

		// Searches the whole text, not one field of it, so hex pasted without any JSON still
		// yields messages. Header fields read before the failed check stay in the result.
		Data fallback(Data&& _data, const std::string& _text)
		{
			_data.sysex = getSysexFromString(_text);
			return std::move(_data);
		}
	}

	std::string createJsonString(Processor& _processor, const std::vector<std::string>& _parameters, const std::string& _regionId)
	{
		if (_parameters.empty())
			return {};
		return createJsonString(_processor, _parameters, _regionId, {});
	}

	std::string createJsonString(Processor& _processor, const std::vector<std::string>& _parameters, const std::string& _regionId, const std::vector<uint8_t>& _sysex)
	{
		if (_parameters.empty() && _sysex.empty())
			return {};

		auto* json = new juce::DynamicObject();
		// The var holds a counted reference to the object, so nothing here deletes it.
		const juce::var root(json);

		json->setProperty("plugin", _processor.getName());
		json->setProperty("pluginVersion", g_frameworkVersionString);
		json->setProperty("pluginVersionNumber", static_cast<int>(g_frameworkVersionNumber));
		json->setProperty("formatVersion", g_formatVersion);

		if (!_regionId.empty())
			json->setProperty("region", juce::String(_regionId));

		if (!_parameters.empty())
		{
			auto& controller = _processor.getController();
			auto* params = new juce::DynamicObject();
			json->setProperty("parameters", juce::var(params));
			for (const auto& name : _parameters)
			{
				// A name the current part does not know is left out.
				if (const auto* p = controller.getParameter(name, controller.getCurrentPart()))
					params->setProperty(juce::String(p->getDescription().name), p->getUnnormalizedValue());
			}
		}

		// A line length equal to the byte count keeps the hex on one line.
		if (!_sysex.empty())
			json->setProperty("sysex", juce::String(toHexString(_sysex, static_cast<uint32_t>(_sysex.size()))));

		return juce::JSON::toString(root).toStdString();
	}

	Data parseJsonString(Processor& _processor, const std::string& _json)
	{
		Data data;
		if (_json.empty())
			return data;

		const auto root = juce::JSON::parse(juce::String::fromUTF8(_json.c_str(), static_cast<int>(_json.size())));

		data.pluginName = root["plugin"].toString().toStdString();
		// Text that is not JSON gives no properties, so the name is empty here and differs from
		// the plugin's.
		if (data.pluginName != _processor.getName().toStdString())
			return fallback(std::move(data), _json);

		data.pluginVersionNumber = static_cast<int32_t>(root["pluginVersionNumber"]);
		if (data.pluginVersionNumber < g_minVersionNumber)
			return fallback(std::move(data), _json);

		data.formatVersion = static_cast<int32_t>(root["formatVersion"]);
		if (data.formatVersion != g_formatVersion)
			return fallback(std::move(data), _json);

		data.pluginVersion = root["pluginVersion"].toString().toStdString();
		data.parameterRegion = root["region"].toString().toStdString();

		const auto params = root["parameters"];
		if (auto* obj = params.getDynamicObject())
		{
			const auto& controller = _processor.getController();
			const auto& descriptions = controller.getParameterDescriptions();
			for (const auto& prop : obj->getProperties())
			{
				// a 64-bit read keeps a huge number from wrapping into the valid range
				const auto value = static_cast<juce::int64>(prop.value);
				// One value outside 0 to 127, say 128, rejects all parameters, even if its name is
				// unknown, because the range is tested before the name.
				if (value < 0 || value > 127)
				{
					data.parameterValues.clear();
					return fallback(std::move(data), _json);
				}
				const auto name = prop.name.toString().toStdString();
				if (!descriptions.getIndexByName(name))
					continue;
				data.parameterValues.insert_or_assign(name, static_cast<uint8_t>(value));
			}

			// Runs after all values passed, so a rejected text leaves no region entries. A
			// parameter in two regions is listed under both.
			for (const auto& [name, value] : data.parameterValues)
			{
				for (const auto& region : controller.getRegionIdsForParameter(name))
					data.parameterValuesByRegion[region].insert({name, value});
			}
		}

		const auto sysex = root["sysex"];
		if (sysex.isString() && sysex.toString().isNotEmpty())
			data.sysex = getSysexFromString(sysex.toString().toStdString());

		return data;
	}

	std::string toHexString(const std::vector<uint8_t>& _bytes, uint32_t _bytesPerLine)
	{
		// Zero would make the modulo below divide by zero.
		_bytesPerLine = std::max(_bytesPerLine, 1u);
		static constexpr char digits[] = "0123456789abcdef";
		std::string s;
		s.reserve(_bytes.size() * 3);
		for (size_t i = 0; i < _bytes.size(); ++i)
		{
			// The separator goes before a byte, so the text never ends in one. With two bytes per
			// line, f0 01 f7 becomes "f0 01", a line break and "f7".
			if (i)
				s += (i % _bytesPerLine) ? ' ' : '\n';
			s += digits[_bytes[i] >> 4];
			s += digits[_bytes[i] & 0xf];
		}
		return s;
	}

	std::vector<std::vector<uint8_t>> getSysexFromString(const std::string& _text)
	{
		if (_text.empty())
			return {};

		std::string s;
		s.reserve(_text.size());
		for (const char c : _text)
		{
			if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
				continue;
			s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		}

		// Keeps the stretch from the first f0 to the last f7: text around it is dropped, and
		// several messages in a row stay together until the split below.
		const auto begin = s.find("f0");
		const auto end = s.rfind("f7");
		if (begin == std::string::npos || end == std::string::npos || end < begin)
			return {};

		const auto hex = s.substr(begin, end + 2 - begin);
		// An odd number of characters cannot be cut into pairs.
		if (hex.size() & 1)
			return {};

		std::vector<uint8_t> bytes;
		bytes.reserve(hex.size() / 2);
		for (size_t i = 0; i < hex.size(); i += 2)
		{
			const int v = parseHexPair(hex[i], hex[i + 1]);
			if (v < 0)
				return {};
			bytes.push_back(static_cast<uint8_t>(v));
		}

		synthLib::SysexMessages messages;
		synthLib::splitMultipleSysex(messages, bytes, false);
		return messages;
	}
}
