/*
 * Turns a JSON text with comments into parameter descriptions, value lists, MIDI packets, regions
 * and a controller map. loadJson strips the comments, parses, then works through the sections in
 * order of dependency: value lists, descriptions, the name index, and last the sections that look
 * parameters up by name. Problems are collected as lines of one string instead of being thrown; a
 * bad entry costs at most itself, while broken JSON or a missing main section ends loading. A
 * position in m_descriptions is the parameter index, and regions point into that vector, so it
 * must not change after the name index is built.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/jsonValues.h"

#include "base/logging.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace pluginLib
{
	namespace
	{
		// Keys are interned once; a juce::Identifier built per lookup would take the string pool's lock.
		struct Keys
		{
			const juce::Identifier parameterdescriptiondefaults{"parameterdescriptiondefaults"};
			const juce::Identifier parameterdescriptions{"parameterdescriptions"};
			const juce::Identifier valuelists{"valuelists"};
			const juce::Identifier midipackets{"midipackets"};
			const juce::Identifier regions{"regions"};
			const juce::Identifier controllerMap{"controllerMap"};

			const juce::Identifier name{"name"};
			const juce::Identifier displayName{"displayName"};
			const juce::Identifier min{"min"};
			const juce::Identifier max{"max"};
			// The member cannot be called default, which is a C++ keyword; the same goes for class
			// below.
			const juce::Identifier defaultValue{"default"};
			const juce::Identifier toText{"toText"};
			const juce::Identifier isPublic{"isPublic"};
			const juce::Identifier isDiscrete{"isDiscrete"};
			const juce::Identifier isBool{"isBool"};
			const juce::Identifier isBipolar{"isBipolar"};
			const juce::Identifier step{"step"};
			const juce::Identifier softknobTargetSelect{"softknobTargetSelect"};
			const juce::Identifier softknobTargetList{"softknobTargetList"};
			const juce::Identifier page{"page"};
			const juce::Identifier index{"index"};
			const juce::Identifier classFlags{"class"};

			const juce::Identifier type{"type"};
			const juce::Identifier value{"value"};
			const juce::Identifier mask{"mask"};
			const juce::Identifier shift{"shift"};
			const juce::Identifier shiftL{"shiftL"};
			const juce::Identifier part{"part"};
			const juce::Identifier first{"first"};
			const juce::Identifier last{"last"};
			const juce::Identifier init{"init"};

			const juce::Identifier id{"id"};
			const juce::Identifier parameters{"parameters"};

			const juce::Identifier cc{"cc"};
			const juce::Identifier pp{"pp"};
			const juce::Identifier param{"param"};
		};

		const Keys& keys()
		{
			// Built on the first call, which C++ makes thread safe, and not during static
			// initialisation, where the order against other globals would be open.
			static const Keys k;
			return k;
		}

		// Highest value-list key: a key sizes the list's text table, so an absurd one would take
		// gigabytes; 65536 values are more than any parameter has.
		constexpr int64_t MaxValueListKey = 65535;

		void addLine(std::string& _errors, const std::string& _line)
		{
			// Each problem ends in a line feed, so messages can be appended without a separator,
			// and an empty string means that nothing was reported.
			_errors += _line;
			_errors += '\n';
		}

		struct ClassKeyword
		{
			const char* text;
			ParameterClass flag;
		};

		// Matched by exact text, case included. A new class needs an entry here, or
		// parseDescription reports it as unknown.
		constexpr ClassKeyword g_classKeywords[] =
		{
			{"Global", ParameterClass::Global},
			{"MultiOrSingle", ParameterClass::MultiOrSingle},
			{"NonPartSensitive", ParameterClass::NonPartSensitive},
		};

		struct PacketType
		{
			const char* text;
			MidiDataType type;
		};

		constexpr PacketType g_packetTypes[] =
		{
			{"null", MidiDataType::Null},
			{"byte", MidiDataType::Byte},
			{"deviceid", MidiDataType::DeviceId},
			{"checksum", MidiDataType::Checksum},
			{"bank", MidiDataType::Bank},
			{"program", MidiDataType::Program},
			{"param", MidiDataType::Parameter},
			{"paramindex", MidiDataType::ParameterIndex},
			{"paramvalue", MidiDataType::ParameterValue},
			{"page", MidiDataType::Page},
			{"part", MidiDataType::Part},
		};

		// An unknown text gives an empty optional. So does an empty text, which is what a missing
		// type key turns into, whereas the word "null" is a type of its own.
		std::optional<MidiDataType> packetType(const std::string& _text)
		{
			for (const auto& t : g_packetTypes)
			{
				if (_text == t.text)
					return t.type;
			}
			return {};
		}

		// Reads the per-parameter keys, from the parameter object first, then from the defaults,
		// and reports missing keys and wrong types as the file's author needs to see them.
		class PropertyReader
		{
		public:
			// Errors and name are kept as references. parseDescription passes its own d.name, so d
			// may be moved from only after the last read.
			PropertyReader(std::string& _errors, juce::DynamicObject& _element, juce::DynamicObject* _defaults, const std::string& _name)
				: m_errors(_errors), m_element(_element), m_defaults(_defaults), m_name(_name)
			{
			}

			// Presence decides, not content: a key that the parameter sets to null still hides the
			// default. The result is null when neither object has the key, or when there are no
			// defaults.
			const juce::var* find(const juce::Identifier& _key) const
			{
				if (const auto* v = m_element.getProperties().getVarPointer(_key))
					return v;
				return m_defaults ? m_defaults->getProperties().getVarPointer(_key) : nullptr;
			}

			// A wrong type is reported but the text form is returned all the same, so the caller
			// can go on and find further problems. A missing key gives two lines, one from require
			// and one from here, because the absent value is not a string either.
			std::string readString(const juce::Identifier& _key) const
			{
				const auto& v = require(_key);
				if (!v.isString())
					addLine(m_errors, "Property " + key(_key) + " of parameter desc " + m_name + " is not of type string");
				return json::toText(v);
			}

			int32_t readInt(const juce::Identifier& _key) const
			{
				const auto& v = require(_key);
				// Only a 32-bit integer passes without a message. JUCE keeps 64.0 as a double and
				// larger whole numbers as int64, so both are reported.
				if (!v.isInt())
					addLine(m_errors, "Property " + key(_key) + " of parameter desc " + m_name + " is not of type int ");
				return json::toInt(v);
			}

			bool readBool(const juce::Identifier& _key) const
			{
				const auto& v = require(_key);
				// The numbers 0 and 1 are accepted as booleans without a message; any other
				// integer counts as true.
				if (v.isInt())
					return static_cast<int>(v) != 0;
				if (!v.isBool())
					addLine(m_errors, "Property " + key(_key) + " of parameter desc " + m_name + " is not of type bool ");
				return json::toBool(v);
			}

			// keys read without messages: an integer or the fallback, or the text form
			int32_t intOr(const juce::Identifier& _key, const int32_t _fallback) const
			{
				// A value of another type, such as the text "64", is treated like a missing key
				// and gives the fallback without a message.
				const auto* v = find(_key);
				return v && v->isInt() ? static_cast<int>(*v) : _fallback;
			}

			std::string text(const juce::Identifier& _key) const
			{
				const auto* v = find(_key);
				return v ? json::toText(*v) : std::string();
			}

		private:
			static std::string key(const juce::Identifier& _key) { return _key.toString().toStdString(); }

			const juce::var& require(const juce::Identifier& _key) const
			{
				// Returned by reference, so it has to outlive the call; a plain local would leave
				// the caller with a dangling reference.
				static const juce::var absent;
				if (const auto* v = find(_key))
					return *v;
				addLine(m_errors, "Property " + key(_key) + " not found for parameter description " + m_name + " and no default provided");
				return absent;
			}

			std::string& m_errors;
			juce::DynamicObject& m_element;
			juce::DynamicObject* m_defaults;
			const std::string& m_name;
		};

		int32_t derivedDefault(const int32_t _min, const int32_t _max, const bool _bipolar)
		{
			// A parameter that is not bipolar rests at its lowest value, so 0..127 gives 0 here.
			if (!_bipolar)
				return _min;
			// the centre in single precision, ties to even: 0..127 gives 64, -64..63 gives 0
			const auto centre = std::nearbyint(static_cast<float>(static_cast<int64_t>(_min) + _max) * 0.5f);
			// Single precision can round the centre out of a narrow range of large numbers. For
			// 16777217..16777217 the sum 33554434 becomes 33554432 as a float and half of it is
			// 16777216, one below the minimum; the clamp brings it back. It works in double, which
			// holds every int32_t exactly.
			return static_cast<int32_t>(std::clamp<double>(centre, _min, _max));
		}
	}

	ParameterDescriptions::ParameterDescriptions(const std::string& _jsonString)
	{
		// Errors do not undo anything: entries that were read before or after a bad one stay
		// available, so whoever creates the object has to look at the errors as well.
		m_errors = loadJson(_jsonString);
	}

	// Empty for an unknown name, as index 0 is a real parameter and cannot stand for "not found".
	// Of parameters with the same name, the first one is found.
	std::optional<uint32_t> ParameterDescriptions::getIndexByName(const std::string& _name) const
	{
		const auto it = m_nameToIndex.find(_name);
		if (it == m_nameToIndex.end())
			return {};
		return it->second;
	}

	// The pointer is borrowed from the shared list held here; it is null for an unknown name.
	const ValueList* ParameterDescriptions::getValueList(const std::string& _name) const
	{
		const auto it = m_valueLists.find(_name);
		return it == m_valueLists.end() ? nullptr : it->second.get();
	}

	// Points into the map entry, so it must not be kept longer than this object. A packet that
	// failed its checks was not stored and gives null.
	const MidiPacket* ParameterDescriptions::getMidiPacket(const std::string& _name) const
	{
		const auto it = m_midiPackets.find(_name);
		return it == m_midiPackets.end() ? nullptr : &it->second;
	}

	// Removes the first comment together with its end marker and returns false when there is none,
	// so it can drive a loop. With "//" and a line feed as markers, "a//b\nc" has its comment at 1
	// and its end at 4; four characters go and "ac" is left. Without an end marker the rest of the
	// text is cut off.
	bool ParameterDescriptions::removeComment(std::string& _json, const std::string& _begin, const std::string& _end)
	{
		const auto begin = _json.find(_begin);
		if (begin == std::string::npos)
			return false;
		const auto end = _json.find(_end, begin + 1);
		if (end == std::string::npos)
			_json.resize(begin);
		else
			_json.erase(begin, end + _end.size() - begin);
		return true;
	}

	std::string ParameterDescriptions::removeComments(std::string _json)
	{
		// Both passes give what removing the first comment from the start of the text, again and
		// again, gives, in one walk each: text before an erased comment never changes, so a new
		// marker can only form where the text closes up, from the last kept character and the next.
		std::string text;
		text.reserve(_json.size());

		// Every line comment, with its line feed. A "//" whose line has no line feed ends the text.
		for (size_t i = 0; i < _json.size();)
		{
			// When no slash is left, find gives npos, the largest size_t, and min turns it into
			// the end of the text. The append below then copies the whole remainder.
			const auto slash = std::min(_json.find('/', i), _json.size());
			text.append(_json, i, slash - i);
			if (slash == _json.size())
				break;
			// Compares with the last kept character, so the slash found now is the second of a
			// pair. As a pair is dissolved as soon as it forms, the kept text never holds two
			// slashes in a row and does not end in one after the pop.
			if (!text.empty() && text.back() == '/')
			{
				text.pop_back();
				const auto lf = _json.find('\n', slash);
				if (lf == std::string::npos)
					break;
				// The line feed goes with the comment, so the next line joins on: "1,//x\n2"
				// becomes "1,2".
				i = lf + 1;
				continue;
			}
			text.push_back('/');
			i = slash + 1;
		}

		// Block comments; the end marker is searched from the second character of "/*", so "/*/"
		// is a whole comment. A line comment that forms where a block comment closes up goes first.
		std::string result;
		result.reserve(text.size());
		for (size_t i = 0; i < text.size();)
		{
			auto marker = i;
			// Both characters stop the walk, because a slash may open a marker and either of the
			// two may complete one.
			while (marker < text.size() && text[marker] != '/' && text[marker] != '*')
				++marker;
			result.append(text, i, marker - i);
			if (marker == text.size())
				break;
			const char c = text[marker];
			if (!result.empty() && result.back() == '/')
			{
				result.pop_back();
				const auto end = c == '/' ? text.find('\n', marker) : text.find("*/", marker);
				if (end == std::string::npos)
					break;
				i = end + (c == '/' ? 1 : 2);
				continue;
			}
			result.push_back(c);
			i = marker + 1;
		}
		return result;
	}

	// Returns the collected problems. The early returns hand back a single message and leave the
	// sections after them unread; from the value lists on, errors are gathered and each section
	// still gets its turn.
	std::string ParameterDescriptions::loadJson(const std::string& _jsonString)
	{
		const auto& k = keys();
		const auto text = removeComments(_jsonString);

		juce::var json;
		const auto result = juce::JSON::parse(juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())), json);
		if (result.failed())
			return "Failed to parse JSON: " + result.getErrorMessage().toStdString();

		// The pointers taken from here on refer into the tree owned by json, so they are good only
		// until this function returns. A root that is not an object makes each property absent and
		// ends at the missing descriptions below.
		auto* root = json.getDynamicObject();
		const auto* rootProps = root ? &root->getProperties() : nullptr;
		auto property = [&](const juce::Identifier& _key) -> const juce::var&
		{
			static const juce::var absent;
			const auto* v = rootProps ? rootProps->getVarPointer(_key) : nullptr;
			return v ? *v : absent;
		};

		// May be null, as the defaults section is optional; PropertyReader::find handles that.
		auto* defaults = property(k.parameterdescriptiondefaults).getDynamicObject();

		const auto* descriptions = property(k.parameterdescriptions).getArray();
		if (!descriptions)
			return "Parameter descriptions are empty";

		auto* valueLists = property(k.valuelists).getDynamicObject();
		if (!valueLists)
			return "value lists are not defined";

		std::string errors;

		for (const auto& [name, value] : valueLists->getProperties())
		{
			const auto listName = name.toString().toStdString();
			// A list that fails is not stored, so each parameter that names it is reported and
			// dropped later on.
			const auto reason = parseValueList(listName, value);
			if (!reason.empty())
				addLine(errors, "Failed to parse value list " + listName + ": " + reason);
		}

		// The position passed on is the one in the file and serves the messages only. A dropped
		// entry shifts those after it: if entry 3 is the first bad one, entry 4 becomes parameter
		// index 3.
		m_descriptions.reserve(static_cast<size_t>(descriptions->size()));
		for (int i = 0; i < descriptions->size(); ++i)
			parseDescription(errors, descriptions->getReference(i), defaults, static_cast<size_t>(i));

		// Runs once all descriptions are in, so that soft knobs, packets, regions and controllers
		// can name a parameter from anywhere in the file.
		buildNameIndex(errors);
		checkSoftKnobs(errors);

		if (auto* packets = property(k.midipackets).getDynamicObject())
		{
			for (const auto& [name, value] : packets->getProperties())
				parseMidiPacket(errors, name.toString().toStdString(), value);
		}

		if (const auto* regions = property(k.regions).getArray())
		{
			// Taken in file order: a region can include only regions that come before it, which
			// also rules out cycles.
			for (const auto& region : *regions)
				parseParameterRegion(errors, region);
		}

		if (const auto* controllers = property(k.controllerMap).getArray())
		{
			for (const auto& entry : *controllers)
				parseControllerMapEntry(errors, entry);
		}

		if (!errors.empty())
			LOG("ParameterDescription parsing issues:\n" << errors);

		return errors;
	}

	// Appends one description or none. Returning before the end drops the entry, as for a missing
	// name, a bad range or an unknown value list; other problems are reported and the entry is
	// kept.
	void ParameterDescriptions::parseDescription(std::string& _errors, const juce::var& _element, juce::DynamicObject* _defaults, const size_t _position)
	{
		const auto& k = keys();
		auto* element = _element.getDynamicObject();
		if (!element || element->getProperties().isEmpty())
		{
			addLine(_errors, "Parameter desc " + std::to_string(_position) + " has no properties defined");
			return;
		}

		// Reads the parameter object alone. Names bypass the defaults, since a name taken from
		// there would be shared by several parameters.
		auto ownText = [&](const juce::Identifier& _key)
		{
			const auto* v = element->getProperties().getVarPointer(_key);
			return v ? json::toText(*v) : std::string();
		};

		Description d;
		d.name = ownText(k.name);
		d.displayName = ownText(k.displayName);
		if (d.name.empty())
		{
			addLine(_errors, "Parameter desc " + std::to_string(_position) + " doesn't have a name");
			return;
		}
		if (d.displayName.empty())
			d.displayName = d.name;

		const PropertyReader reader(_errors, *element, _defaults, d.name);

		d.rangeMin = reader.readInt(k.min);
		d.rangeMax = reader.readInt(k.max);
		const auto defaultValue = reader.intOr(k.defaultValue, Description::NoDefaultValue);

		// Equal bounds pass and give a parameter with a single value.
		if (d.rangeMax < d.rangeMin)
		{
			addLine(_errors, d.name + ": max value must be larger than min value but min is " + std::to_string(d.rangeMin) + ", max is " + std::to_string(d.rangeMax));
			return;
		}

		// Tests only a default that the file gives; a derived one is kept within the range by
		// derivedDefault.
		if (defaultValue != Description::NoDefaultValue && (defaultValue < d.rangeMin || defaultValue > d.rangeMax))
		{
			addLine(_errors, d.name + ": default value must be within parameter range " + std::to_string(d.rangeMin) + " to " + std::to_string(d.rangeMax) + " but default value is specified as " + std::to_string(defaultValue));
			return;
		}

		d.toText = reader.readString(k.toText);
		const auto list = m_valueLists.find(d.toText);
		if (list == m_valueLists.end())
		{
			addLine(_errors, d.name + ": Value list " + d.toText + " not found");
			return;
		}
		// Shares the list, so parameters with the same toText refer to one object.
		d.valueList = list->second;

		// 64 bits: the full 32-bit range has 2^32 values
		const auto rangeSize = static_cast<int64_t>(d.rangeMax) - d.rangeMin + 1;
		// Compares counts only: -64..63 needs 128 texts, and a longer list passes. A short list is
		// reported but the parameter stays.
		if (static_cast<int64_t>(d.valueList->texts.size()) < rangeSize)
			addLine(_errors, d.name + ": value list " + d.toText + " contains only " + std::to_string(d.valueList->texts.size()) + " entries but parameter range is " + std::to_string(d.rangeMin) + "-" + std::to_string(d.rangeMax));

		d.isPublic = reader.readBool(k.isPublic);
		d.isDiscrete = reader.readBool(k.isDiscrete);
		d.isBool = reader.readBool(k.isBool);
		d.isBipolar = reader.readBool(k.isBipolar);
		d.step = reader.intOr(k.step, 0);
		d.softKnobTargetSelect = reader.text(k.softknobTargetSelect);
		d.softKnobTargetList = reader.text(k.softknobTargetList);

		int64_t page = reader.readInt(k.page);
		int64_t index = reader.readInt(k.index);
		// An index past 127 carries over into the page. Page 2 with index 300 gives page 2 + 2 = 4
		// and index 300 - 256 = 44. The sum is done in 64 bits so that a large page from the file
		// cannot overflow.
		if (index >= 128)
		{
			page += index / 128;
			index %= 128;
		}
		d.page = static_cast<uint8_t>(page & 0xff);
		d.index = static_cast<uint8_t>(index & 0xff);

		// Has to come after isBipolar is read, because that decides between the minimum and the
		// centre.
		d.defaultValue = defaultValue != Description::NoDefaultValue ? defaultValue : derivedDefault(d.rangeMin, d.rangeMax, d.isBipolar);

		const auto classText = reader.readString(k.classFlags);
		if (!classText.empty())
		{
			// every piece between bars counts, empty ones too
			for (size_t start = 0, bar = 0; bar != std::string::npos; start = bar + 1)
			{
				// For "Global|NonPartSensitive" the first bar is at 6 and the piece is "Global";
				// the next search starts at 7, finds no bar, takes the rest and ends the loop.
				// Pieces are not trimmed, so a blank beside a bar makes the class unknown.
				bar = classText.find('|', start);
				const auto p = classText.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
				const auto* keyword = std::find_if(std::begin(g_classKeywords), std::end(g_classKeywords), [&](const ClassKeyword& _k) { return p == _k.text; });
				if (keyword == std::end(g_classKeywords))
					addLine(_errors, "Class " + p + " is unknown");
				else
					d.classFlags |= static_cast<uint32_t>(keyword->flag);
			}
		}

		m_descriptions.push_back(std::move(d));
	}

	void ParameterDescriptions::buildNameIndex(std::string& _errors)
	{
		m_nameToIndex.reserve(m_descriptions.size());
		for (uint32_t i = 0; i < m_descriptions.size(); ++i)
		{
			const auto& name = m_descriptions[i].name;
			// emplace leaves an existing entry alone, so the first parameter keeps the name. The
			// later one stays in m_descriptions and can be reached by index only.
			if (!m_nameToIndex.emplace(name, i).second)
				addLine(_errors, "Parameter named " + name + " is already defined");
		}
	}

	// Only reports; descriptions with a bad soft knob are kept as they are. It needs the name
	// index, as both the selector and the targets are given by name.
	void ParameterDescriptions::checkSoftKnobs(std::string& _errors) const
	{
		for (const auto& d : m_descriptions)
		{
			const auto& select = d.softKnobTargetSelect;
			if (select.empty())
				continue;

			const auto selectIndex = getIndexByName(select);
			if (!selectIndex)
			{
				addLine(_errors, d.name + ": soft knob target parameter " + select + " not found");
				continue;
			}

			const auto& listName = d.softKnobTargetList;
			if (listName.empty())
			{
				addLine(_errors, d.name + ": soft knob target list not specified");
				continue;
			}

			const auto* list = getValueList(listName);
			if (!list)
			{
				addLine(_errors, d.name + ": soft knob target list '" + listName + "' not found");
				continue;
			}

			const auto& selector = m_descriptions[*selectIndex];
			const auto range = static_cast<int64_t>(selector.rangeMax) - selector.rangeMin + 1;
			// The count must match exactly, unlike the check of a parameter's own list, where more
			// texts are allowed. A selector of 0..127 needs 128 entries.
			if (static_cast<int64_t>(list->texts.size()) != range)
				addLine(_errors, d.name + ": soft knob target list " + listName + " has " + std::to_string(list->texts.size()) + " entries but target select parameter " + selector.name + " has a range of " + std::to_string(range));

			for (const auto& target : list->texts)
			{
				// An empty text is a selector value without a target and is no error.
				if (!target.empty() && !getIndexByName(target))
					addLine(_errors, d.name + " - " + selector.name + ": soft knob source parameter " + target + " not found");
			}
		}
	}

	// Returns the reason for a failure, or an empty string once the list is stored. In the array
	// form a text's position is its value; in the object form the key is the value, so values may
	// be given in any order and with gaps.
	std::string ParameterDescriptions::parseValueList(const std::string& _name, const juce::var& _value)
	{
		if (m_valueLists.find(_name) != m_valueLists.end())
			return "value list " + _name + " is defined twice";

		ValueList list;
		// The texts cannot show whether a value was given, because an empty text is allowed; hence
		// the separate flags.
		std::vector<bool> given;	// by value, for keys of an object

		if (const auto* array = _value.getArray())
		{
			if (array->isEmpty())
				return "value list " + _name + " is not a valid array of strings";

			list.texts.reserve(static_cast<size_t>(array->size()));
			for (const auto& entry : *array)
			{
				list.order.push_back(static_cast<uint32_t>(list.texts.size()));
				list.texts.push_back(json::toText(entry));
			}
		}
		else if (auto* object = _value.getDynamicObject())
		{
			for (const auto& [key, text] : object->getProperties())
			{
				const auto keyText = key.toString().toStdString();
				const auto value = json::parseDecimal(keyText);
				if (value < 0)
					return "Invalid parameter index '" + keyText + " in value list '" + _name + "', values must be >= 0";
				// Has to come before the narrowing and the resize below, which rely on the bound.
				if (value > MaxValueListKey)
					return "Invalid parameter index '" + keyText + " in value list '" + _name + "', values must be <= " + std::to_string(MaxValueListKey);

				const auto v = static_cast<uint32_t>(value);
				if (v < given.size() && given[v])
					return "Parameter index '" + keyText + " in value list '" + _name + " has been specified twice";

				// Both vectors grow together and keep the same size. Keys 5 and then 2 give six
				// texts, with empty ones in the gaps, while order keeps the file's sequence 5, 2.
				if (list.texts.size() <= v)
				{
					list.texts.resize(v + 1);
					given.resize(v + 1);
				}
				given[v] = true;
				list.texts[v] = json::toText(text);
				list.order.push_back(v);
			}
		}
		else
		{
			return "value list " + _name + " neither contains an array of strings nor a map of values => strings";
		}

		// Must follow the last change to the texts, since the list becomes const on being stored.
		list.buildTextToValueMap();

		m_valueLists.emplace(_name, std::make_shared<const ValueList>(std::move(list)));
		return {};
	}

	// Stores a packet whole or not at all, since a dropped item would shift those behind it. Items
	// are checked one by one first; checks that need the finished packet or the name index come
	// after.
	void ParameterDescriptions::parseMidiPacket(std::string& _errors, const std::string& _name, const juce::var& _value)
	{
		const auto& k = keys();

		if (_name.empty())
		{
			addLine(_errors, "midi packet name must not be empty");
			return;
		}
		if (m_midiPackets.find(_name) != m_midiPackets.end())
		{
			addLine(_errors, "midi packet with name " + _name + " is already defined");
			return;
		}
		const auto* items = _value.getArray();
		if (!items)
		{
			addLine(_errors, "midi packet " + _name + " is empty");
			return;
		}

		std::vector<MidiPacket::MidiDataDefinition> definitions;
		definitions.reserve(static_cast<size_t>(items->size()));

		for (int i = 0; i < items->size(); ++i)
		{
			const auto& item = items->getReference(i);
			const auto where = ", midi packet " + _name + ", index " + std::to_string(i);
			auto get = [&](const juce::Identifier& _key) { return json::find(item, _key); };
			auto text = [&](const juce::Identifier& _key)
			{
				const auto* v = get(_key);
				return v ? json::toText(*v) : std::string();
			};
			// A missing key reads as 0, so a caller that has to tell the two apart must ask get
			// first.
			auto integer = [&](const juce::Identifier& _key)
			{
				const auto* v = get(_key);
				return v ? json::toInt(*v) : 0;
			};

			const auto typeText = text(k.type);
			const auto type = packetType(typeText);
			if (!type)
			{
				addLine(_errors, "Unknown midi packet data type '" + typeText + "'" + where);
				return;
			}

			MidiPacket::MidiDataDefinition d;
			d.type = *type;

			switch (d.type)
			{
			case MidiDataType::Byte:
				{
					const auto value = text(k.value);
					if (value.empty())
					{
						addLine(_errors, "no value specified for type byte" + where);
						return;
					}
					// The text is read as hexadecimal, so "10" is 16. The result is wider than a
					// byte, which lets the range check come before the cast.
					const auto byte = json::parseHex(value);
					if (byte < 0 || byte > 255)
					{
						addLine(_errors, "Midi byte must be in range 0-255");
						return;
					}
					d.byte = static_cast<uint8_t>(byte);
				}
				break;
			case MidiDataType::Parameter:
				{
					d.paramName = text(k.name);
					if (d.paramName.empty())
					{
						addLine(_errors, "no parameter name specified for type param" + where);
						return;
					}

					// Binds a key and its limit to the member of d that it fills, so one loop
					// checks and writes all three. It holds references into k and d and must not
					// outlive them.
					struct Field
					{
						const juce::Identifier& key;
						int64_t max;
						const char* message;
						uint8_t& target;
					};
					// Without a mask in the file, the definition keeps its initial mask.
					if (get(k.mask))
					{
						const auto mask = json::parseHex(text(k.mask));
						if (mask < 0 || mask > 0xff)
						{
							std::stringstream ss;
							ss << "mask needs to be between 00 and ff but got " << std::hex << static_cast<uint32_t>(mask);
							addLine(_errors, ss.str());
							return;
						}
						d.paramMask = static_cast<uint8_t>(mask);
					}
					const Field fields[] =
					{
						{k.shift, 7, "right shift value needs to be between 0 and 7 but got ", d.paramShiftRight},
						{k.shiftL, 7, "left shift value needs to be between 0 and 7 but got ", d.paramShiftLeft},
						{k.part, 15, "part needs to be between 0 and 15 but got ", d.paramPart},
					};
					for (const auto& f : fields)
					{
						// Skipping leaves the member's initial value; going on would write the 0
						// that integer gives for a missing key.
						if (!get(f.key))
							continue;
						const auto value = integer(f.key);
						if (value < 0 || value > f.max)
						{
							addLine(_errors, f.message + std::to_string(value));
							return;
						}
						f.target = static_cast<uint8_t>(value);
					}
				}
				break;
			case MidiDataType::Checksum:
				d.checksumFirstIndex = integer(k.first);
				d.checksumLastIndex = integer(k.last);
				d.checksumInitValue = integer(k.init);
				// Missing keys count as 0 here. The upper bound is not known yet, as it depends on
				// the finished packet.
				if (d.checksumFirstIndex < 0 || d.checksumLastIndex < 0 || d.checksumLastIndex < d.checksumFirstIndex)
				{
					addLine(_errors, "specified checksum range " + std::to_string(d.checksumFirstIndex) + "-" + std::to_string(d.checksumLastIndex) + " is not valid" + where);
					return;
				}
				break;
			default:
				break;
			}

			definitions.push_back(std::move(d));
		}

		MidiPacket packet(_name, std::move(definitions));

		bool valid = true;
		for (const auto& d : packet.definitions())
		{
			if (d.type == MidiDataType::Checksum)
			{
				// Signed 64 bits, so that comparing with the int indices involves no unsigned
				// conversion. A packet of size 10 gives 9, and as the tests use >=, the highest
				// index that passes is 8.
				const auto lastValid = static_cast<int64_t>(packet.size()) - 1;
				if (d.checksumFirstIndex >= lastValid || d.checksumLastIndex >= lastValid)
				{
					addLine(_errors, "specified checksum range " + std::to_string(d.checksumFirstIndex) + "-" + std::to_string(d.checksumLastIndex) + " is out of range 0-" + std::to_string(packet.size()));
					valid = false;
					break;
				}
			}
			else if (d.type == MidiDataType::Parameter && !getIndexByName(d.paramName))
			{
				addLine(_errors, "specified parameter " + d.paramName + " does not exist");
				// Goes on without a break, so each unknown parameter name up to a bad checksum
				// range is reported in one run.
				valid = false;
			}
		}

		if (valid)
			m_midiPackets.emplace(_name, std::move(packet));
	}

	// Collects a region's own parameters and those of the regions it includes in one flat map. The
	// first problem drops the region, and a later region that includes it is then dropped as well.
	void ParameterDescriptions::parseParameterRegion(std::string& _errors, const juce::var& _value)
	{
		const auto& k = keys();
		auto text = [&](const juce::Identifier& _key)
		{
			const auto* v = json::find(_value, _key);
			return v ? json::toText(*v) : std::string();
		};
		auto array = [&](const juce::Identifier& _key) -> const juce::Array<juce::var>*
		{
			const auto* v = json::find(_value, _key);
			return v ? v->getArray() : nullptr;
		};

		const auto id = text(k.id);
		const auto name = text(k.name);
		const auto* params = array(k.parameters);
		const auto* regions = array(k.regions);

		if (id.empty())
			return addLine(_errors, "region needs to have an id");
		if (m_regions.find(id) != m_regions.end())
			return addLine(_errors, "region with id '" + id + "' already exists");
		if (name.empty())
			return addLine(_errors, "region with id " + id + " needs to have a name");
		if (!params && !regions)
			return addLine(_errors, "region with id " + id + " needs to at least one parameter or region");

		// Holds pointers into m_descriptions, which is why the descriptions must be complete
		// before regions are read.
		ParameterRegion::ParametersByName members;

		if (params)
		{
			for (const auto& entry : *params)
			{
				const auto paramName = json::toText(entry);
				if (paramName.empty())
					return addLine(_errors, "Empty parameter name in parameter list for region " + id);
				const auto index = getIndexByName(paramName);
				if (!index)
					return addLine(_errors, "Parameter with name '" + paramName + "' not found for region " + id);
				// Naming a parameter twice in the region's own list is an error, whereas one that
				// comes in again through an included region is accepted below.
				if (!members.emplace(paramName, &m_descriptions[*index]).second)
					return addLine(_errors, "Parameter with name '" + paramName + "' has been specified more than once for region " + id);
			}
		}

		if (regions)
		{
			for (const auto& entry : *regions)
			{
				const auto regionId = json::toText(entry);
				if (regionId.empty())
					return addLine(_errors, "Empty region specified in region '" + id + "'");
				const auto it = m_regions.find(regionId);
				if (it == m_regions.end())
					return addLine(_errors, "Region with id '" + regionId + "' not found for region '" + id + "'");
				// insert skips names already present. Nothing is lost, as the same name leads to
				// the same description in each region.
				for (const auto& member : it->second.getParams())
					members.insert(member);
			}
		}

		m_regions.emplace(id, ParameterRegion(id, name, std::move(members)));
	}

	// Makes all its checks before the first add, so a rejected entry leaves the map untouched.
	void ParameterDescriptions::parseControllerMapEntry(std::string& _errors, const juce::var& _value)
	{
		const auto& k = keys();
		auto text = [&](const juce::Identifier& _key)
		{
			const auto* v = json::find(_value, _key);
			return v ? json::toText(*v) : std::string();
		};

		const auto cc = text(k.cc);
		const auto pp = text(k.pp);
		const auto param = text(k.param);

		if (cc.empty() && pp.empty())
			return addLine(_errors, "Controller needs to define control change (cc) or poly pressure (pp) parameter");

		const auto ccNumber = json::parseDecimal(cc);
		// The parsed number counts only if the text was given; for an empty one it is ignored here
		// and in the add below.
		if (!cc.empty() && (ccNumber < 0 || ccNumber > 127))
			return addLine(_errors, "Controller needs to be in range 0-127, param " + param);

		const auto ppNumber = json::parseDecimal(pp);
		if (!pp.empty() && (ppNumber < 0 || ppNumber > 127))
			return addLine(_errors, "Poly Pressure parameter needs to be in range 0-127, param " + param);

		if (param.empty())
			return addLine(_errors, "Target parameter name 'param' must not be empty");
		const auto index = getIndexByName(param);
		if (!index)
			return addLine(_errors, "Parameter with name " + param + " not found");

		// 0xb0 and 0xa0 are the MIDI status bytes for control change and poly pressure with the
		// channel bits at zero. An entry may give both and is then added twice for the same
		// parameter: cc "7" and pp "9" add 0xb0 with 7 and 0xa0 with 9.
		if (!cc.empty())
			m_controllerMap.add(0xb0, static_cast<uint8_t>(ccNumber), *index);
		if (!pp.empty())
			m_controllerMap.add(0xa0, static_cast<uint8_t>(ppNumber), *index);
	}

}
