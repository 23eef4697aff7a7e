#pragma once

#include "plugin/controllerMap.h"
#include "plugin/midiPacket.h"
#include "plugin/parameterDescription.h"
#include "plugin/parameterRegion.h"
#include "plugin/valueList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace juce
{
	class var;
	class DynamicObject;
}

namespace pluginLib
{
	// The tables of one parameter-description file (JSON with comments): parameters, value lists,
	// MIDI packets, regions and the controller map. Loading never throws for bad content: every
	// problem becomes one line of the error text, and whatever could be parsed stays usable.
	class ParameterDescriptions
	{
	public:
		explicit ParameterDescriptions(const std::string& _jsonString);

		// regions point into the descriptions
		ParameterDescriptions(const ParameterDescriptions&) = delete;
		ParameterDescriptions& operator=(const ParameterDescriptions&) = delete;

		const std::string& getErrors() const { return m_errors; }
		const std::vector<Description>& getDescriptions() const { return m_descriptions; }
		std::optional<uint32_t> getIndexByName(const std::string& _name) const;
		const ValueList* getValueList(const std::string& _name) const;
		const MidiPacket* getMidiPacket(const std::string& _name) const;
		const std::unordered_map<std::string, MidiPacket>& getMidiPackets() const { return m_midiPackets; }
		const std::unordered_map<std::string, std::shared_ptr<const ValueList>>& getValueLists() const { return m_valueLists; }
		const std::unordered_map<std::string, ParameterRegion>& getRegions() const { return m_regions; }
		const ControllerMap& getControllerMap() const { return m_controllerMap; }

		// Line comments first, everywhere, then block comments; strings are not spared.
		static std::string removeComments(std::string _json);
		// One removal of the first _begin.._end pair (to the end of the text when _end is missing);
		// false when _begin is not in the text.
		static bool removeComment(std::string& _json, const std::string& _begin, const std::string& _end);

	private:
		std::string loadJson(const std::string& _jsonString);
		void parseDescription(std::string& _errors, const juce::var& _element, juce::DynamicObject* _defaults, size_t _position);
		void buildNameIndex(std::string& _errors);
		void checkSoftKnobs(std::string& _errors) const;
		std::string parseValueList(const std::string& _name, const juce::var& _value);
		void parseMidiPacket(std::string& _errors, const std::string& _name, const juce::var& _value);
		void parseParameterRegion(std::string& _errors, const juce::var& _value);
		void parseControllerMapEntry(std::string& _errors, const juce::var& _value);

		std::unordered_map<std::string, std::shared_ptr<const ValueList>> m_valueLists;
		std::vector<Description> m_descriptions;
		std::unordered_map<std::string, uint32_t> m_nameToIndex;
		std::unordered_map<std::string, MidiPacket> m_midiPackets;
		std::unordered_map<std::string, ParameterRegion> m_regions;
		ControllerMap m_controllerMap;
		std::string m_errors;
	};

	// The library's build time, "Mmm dd yyyy hh:mm"
	std::string getBuildDate();
}
