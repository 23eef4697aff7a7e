/*
 * Writes each bank as a folder with a manifest and one Turtle file per preset, by filling text
 * templates from a map of placeholders. exportBanks makes the root folder and hands one bank after
 * another to exportPresets, which fills the bank's values once and adds the preset's own for each
 * file. No state is kept between calls. The first file that cannot be opened ends the export with
 * false, and what was written before stays on disk.
 */
#include "synth/lv2PresetExport.h"

#include "base/os.h"

#include <cstdio>
#include <fstream>

namespace synthLib
{
	namespace
	{
		const char* const g_prefixes =
			"@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
			"@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
			"@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
			"@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
			"@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
			"@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
			"@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
			"\n";

		const char* const g_bankEntry =
			"<%BANKID%>\n"
			"\tlv2:appliesTo <%PLUGINID%> ;\n"
			"\ta pset:Bank ;\n"
			"\trdfs:label \"%BANKNAME%\" .\n"
			"\n";

		// The pset:bank value has to be the id that g_bankEntry has as its subject, since that
		// ties the preset to its bank.
		const char* const g_presetEntry =
			"<%PRESETFILENAME%>\n"
			"\tlv2:appliesTo <%PLUGINID%> ;\n"
			"\ta pset:Preset ;\n"
			"\tpset:bank <%BANKID%> ;\n"
			"\trdfs:seeAlso <%PRESETFILENAME%> .\n"
			"\n";

		const char* const g_presetFile =
			"<>\n"
			"\ta pset:Preset ;\n"
			"\tlv2:appliesTo <%PLUGINID%> ;\n"
			"\trdfs:label \"%PRESETNAME%\" ;\n"
			"\tstate:state [\n"
			"\t\t<%PLUGINID%:StateString> \"%PRESETDATA%\"\n"
			"\t] .\n"
			"\n";

		// Indexed by a six-bit value: '.' is 0, 'A' is 1 and '+' is 63.
		const char* const g_alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
	}

	std::string Lv2PresetExport::replaceVariables(std::string _text, const Variables& _variables)
	{
		for (const auto& [key, value] : _variables)
		{
			// An empty key is found at every position, so the loop below would never end.
			if (key.empty())
				continue;
			size_t pos = 0;
			while ((pos = _text.find(key, pos)) != std::string::npos)
			{
				_text.replace(pos, key.size(), value);
				// Continues behind the inserted text, so a value that contains its own key is not
				// expanded again.
				pos += value.size();
			}
		}
		return _text;
	}

	// Works byte by byte and keeps the length: "Pad 1" becomes "Pad_1", and a two-byte UTF-8
	// character becomes two underscores.
	std::string Lv2PresetExport::createValidFilename(const std::string& _name)
	{
		std::string result = _name;
		for (auto& c : result)
		{
			const auto u = static_cast<unsigned char>(c);
			const bool valid = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
			if (!valid)
				c = '_';
		}
		return result;
	}

	std::string Lv2PresetExport::toBase64(const std::vector<uint8_t>& _data)
	{
		// Rounds up to whole characters: one byte needs 13 / 6 = 2, three bytes need 29 / 6 = 4.
		const size_t count = (8 * _data.size() + 5) / 6;
		std::string chars;
		chars.reserve(count);
		for (size_t i = 0; i < count; ++i)
		{
			uint32_t value = 0;
			for (uint32_t bit = 0; bit < 6; ++bit)
			{
				// Bits are taken lowest first from each byte, and those missing at the end count
				// as zero. The single byte 0xFF gives 63 and then 3, which are the characters
				// "+C".
				const size_t streamBit = i * 6 + bit;
				const size_t byte = streamBit >> 3;
				if (byte < _data.size() && ((_data[byte] >> (streamBit & 7)) & 1))
					value |= 1u << bit;
			}
			chars.push_back(g_alphabet[value]);
		}
		return std::to_string(count) + "." + chars;
	}

	std::string Lv2PresetExport::escapeTurtleString(const std::string& _text)
	{
		std::string out;
		out.reserve(_text.size());
		for (const char c : _text)
		{
			// A plain char may be signed; UTF-8 bytes from 0x80 up would then compare below 0x20
			// and be escaped.
			const auto u = static_cast<unsigned char>(c);
			switch (c)
			{
			case '"': out += "\\\""; break;
			case '\\': out += "\\\\"; break;
			case '\n': out += "\\n"; break;
			case '\r': out += "\\r"; break;
			case '\t': out += "\\t"; break;
			case '\b': out += "\\b"; break;
			case '\f': out += "\\f"; break;
			default:
				if (u < 0x20 || u == 0x7f)
				{
					char buf[8];
					std::snprintf(buf, sizeof(buf), "\\u%04X", u);
					out += buf;
				}
				else
				{
					out += c;
				}
			}
		}
		return out;
	}

	std::string Lv2PresetExport::getBankPath(const std::string& _rootPath, const Bank& _bank)
	{
		return validatePath(_rootPath) + createValidFilename(_bank.name) + ".lv2/";
	}

	std::string Lv2PresetExport::getManifestFilename(const std::string& _bankPath)
	{
		return validatePath(_bankPath) + "manifest.ttl";
	}

	bool Lv2PresetExport::manifestExists(const std::string& _bankPath)
	{
		FILE* f = openFile(getManifestFilename(_bankPath), "r");
		if (!f)
			return false;
		std::fclose(f);
		return true;
	}

	bool Lv2PresetExport::exportPresets(const std::string& _bankPath, const std::string& _pluginId, const Bank& _bank)
	{
		const auto folder = validatePath(_bankPath);
		createDirectory(folder);

		std::ofstream manifest(getManifestFilename(folder), std::ios::trunc);
		if (!manifest.is_open())
			return false;

		// names become Turtle string literals; ids and file names are restricted to [A-Za-z0-9_]
		Variables vars;
		// Goes into the files unchanged, so the caller must pass text that can stand between < and
		// >.
		vars["%PLUGINID%"] = _pluginId;
		vars["%BANKID%"] = createValidFilename(_bank.name);
		vars["%BANKNAME%"] = escapeTurtleString(_bank.name);

		manifest << replaceVariables(g_prefixes, vars);
		manifest << replaceVariables(g_bankEntry, vars);

		for (const auto& preset : _bank.presets)
		{
			auto presetVars = vars;
			presetVars["%PRESETNAME%"] = escapeTurtleString(preset.name);
			presetVars["%PRESETFILENAME%"] = createValidFilename(preset.name) + ".ttl";
			presetVars["%PRESETDATA%"] = toBase64(preset.data);

			// Opened before the manifest entry is written, so the manifest lists no preset whose
			// file could not be opened.
			std::ofstream presetFile(folder + presetVars["%PRESETFILENAME%"], std::ios::trunc);
			if (!presetFile.is_open())
				return false;

			manifest << replaceVariables(g_presetEntry, presetVars);
			presetFile << replaceVariables(std::string(g_prefixes) + g_presetFile, presetVars);
		}
		return true;
	}

	bool Lv2PresetExport::exportBanks(const std::string& _rootPath, const std::string& _pluginId, const std::vector<Bank>& _banks)
	{
		createDirectory(validatePath(_rootPath));
		for (const auto& bank : _banks)
		{
			if (!exportPresets(getBankPath(_rootPath, bank), _pluginId, bank))
				return false;
		}
		return true;
	}
}
