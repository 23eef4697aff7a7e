/*
 * Builds the parameter objects of each part from the descriptions and moves values between them
 * and the device. On the way out, a packet is looked up by name, filled with parameter values and
 * passed to the plugin as SysEx. On the way in, other threads append events to a locked queue,
 * which the timer swaps out and parses through parseMidiMessage. registerParams has to run before
 * lookups can find a parameter. Each part's list keeps the order of the descriptions, so one index
 * serves both.
 */
#include "plugin/controller.h"

#include <chrono>

#include "plugin/processor.h"

#include "base/logging.h"
#include "base/os.h"
#include "synth/notifier.h"

#include <fstream>
#include <sstream>

namespace pluginLib
{
	namespace
	{
		// findSynthParam returns this by reference for an unknown address, so callers can loop
		// over the result without a null check.
		const Controller::ParameterList g_emptyParameterList;

		juce::String defaultPartName(const uint8_t _part, bool)
		{
			return "Ch " + juce::String(static_cast<int>(_part) + 1);
		}

		// A soft knob is not shared even if its class is Global, so each part has its own
		// parameter for it.
		bool isShared(const Description& _d)
		{
			return !_d.isSoftKnob() && (_d.hasClass(ParameterClass::Global) || _d.hasClass(ParameterClass::NonPartSensitive));
		}
	}

	Controller::Controller(Processor& _processor, const std::string& _descriptionFileName)
		: m_processor(_processor)
		, m_descriptions(loadDescriptionText(_processor, _descriptionFileName))
	{
		// the device exists (or has failed) once the controller does
		_processor.getPlugin();

		if (!m_descriptions.getErrors().empty())
		{
			synthLib::Notification n;
			n.title = _processor.getName().toStdString() + " - Failed to parse Parameter Descriptions json";
			n.text = "Encountered errors while parsing parameter descriptions:\n\n" + m_descriptions.getErrors();
			synthLib::notify(n);
		}
		startTimer(10);
	}

	Controller::~Controller()
	{
		// The timer callback walks m_allParameters, so it stops first. Public parameters belong to
		// the audio processor and can outlive this object, hence the detach.
		stopTimer();
		for (auto* p : m_allParameters)
			p->detachFromController();
	}

	// Static because the constructor calls it to initialise m_descriptions, when the members
	// declared after that one do not exist yet.
	std::string Controller::loadDescriptionText(const Processor& _processor, const std::string& _fileName)
	{
		// a file next to the module overrides the built-in one
		const auto path = synthLib::getModulePath(true) + _fileName;
		std::ifstream file(path);
		// A file that opens is used even if it is empty; the resource is tried only when opening
		// fails.
		if (file.is_open())
		{
			LOG("Using parameter descriptions from " << path);
			std::stringstream ss;
			ss << file.rdbuf();
			return ss.str();
		}

		if (const auto res = _processor.findResource(_fileName))
			return std::string(res->first, res->second);

		LOG("No parameter descriptions named " << _fileName);
		return {};
	}

	// Uses the virtual getPartCount, createParameter and isDerivedParameter, so it is left to the
	// subclass to call, not to the base constructor, where the overrides would not apply yet. A
	// second call would append to the lists and break the match between list index and description
	// index.
	void Controller::registerParams(juce::AudioProcessor& _processor, NameFunction _nameFunction)
	{
		if (!_nameFunction)
			_nameFunction = defaultPartName;

		auto globalGroup = std::make_unique<juce::AudioProcessorParameterGroup>("global", "Global", "|");
		std::map<SynthParamIndex, int> counts;
		const auto& descriptions = m_descriptions.getDescriptions();

		for (uint8_t part = 0; part < std::min<uint8_t>(getPartCount(), MaxParts); ++part)
		{
			auto& list = m_paramsByParamType[part];
			list.reserve(descriptions.size());

			auto group = std::make_unique<juce::AudioProcessorParameterGroup>("ch" + juce::String(part + 1), _nameFunction(part, false), "|");

			for (size_t i = 0; i < descriptions.size(); ++i)
			{
				const auto& desc = descriptions[i];
				const SynthParamIndex address{desc.page, part, desc.index};

				// The first description at an address gets 0, the second 1, the third 2. The part
				// belongs to the key, so counting starts again for each part.
				int uniqueId = 0;
				if (const auto it = counts.find(address); it == counts.end())
					counts.insert({address, 0});
				else
					uniqueId = ++it->second;

				const bool shared = isShared(desc);
				if (shared && part > 0)
				{
					// one object serves all parts
					list.push_back(m_paramsByParamType[0][i]);
					continue;
				}

				auto param = std::unique_ptr<Parameter>(createParameter(*this, desc, part, uniqueId, _nameFunction));
				// The plain pointer stays usable after the unique_ptr has been moved away below.
				auto* p = param.get();

				// Links the new parameter to those already at its address. This happens before it
				// enters the address maps, so it cannot be linked to itself.
				if (uniqueId > 0)
				{
					const auto& existing = findSynthParam(address);
					for (auto* e : existing)
					{
						if (isDerivedParameter(*e, *p))
							e->addDerivedParameter(p);
					}
				}

				list.push_back(p);
				m_allParameters.push_back(p);

				// A public parameter is owned by its group, and so by the audio processor, which
				// makes it visible to the host. The others are owned by m_synthInternalParamList.
				if (desc.isPublic)
				{
					m_synthParams[address].push_back(p);
					if (shared)
						globalGroup->addChild(std::move(param));
					else
						group->addChild(std::move(param));
				}
				else
				{
					m_synthInternalParams[address].push_back(p);
					m_synthInternalParamList.push_back(std::move(param));
				}
			}
			_processor.addParameterGroup(std::move(group));
		}
		// Comes after the part groups, so the global parameters are last in the host's order.
		_processor.addParameterGroup(std::move(globalGroup));
		// Needs the finished lists, since it finds each knob through getParameter.
		createSoftKnobs();
	}

	Parameter* Controller::createParameter(Controller& _controller, const Description& _desc, const uint8_t _part, const int _uniqueId, const NameFunction& _nameFunction)
	{
		return new Parameter(_controller, _desc, _part, _uniqueId, _nameFunction);
	}

	// By default a later parameter at an address counts as derived from each earlier one that
	// findSynthParam returns; an override can exclude pairs.
	bool Controller::isDerivedParameter(Parameter&, Parameter&) const
	{
		return true;
	}

	void Controller::syncStaleValueObjects()
	{
		// The flag is cleared before the walk, so a change that arrives during it sets the flag
		// again and the next pass picks it up. Clearing it afterwards could lose that change.
		if (!m_parametersStale.exchange(false))
			return;
		for (auto* p : m_allParameters)
		{
			if (p->isValueObjectStale())
				p->syncValueObject();
		}
	}

	namespace
	{
		// Equals 25 periods of the 10 ms timer, so a short delay does not count as a stop.
		constexpr int64_t g_timerTickingMs = 250;

		int64_t steadyMs()
		{
			return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
		}
	}

	bool Controller::isTimerTicking() const
	{
		const auto last = m_lastTimerTickMs.load(std::memory_order_relaxed);
		// Zero means the timer has not run yet. A tick 249 ms ago still counts, one 250 ms ago
		// does not.
		return last != 0 && steadyMs() - last < g_timerTickingMs;
	}

	void Controller::timerCallback()
	{
		m_lastTimerTickMs.store(steadyMs(), std::memory_order_relaxed);
		syncStaleValueObjects();

		{
			// The lock covers only the swap. Parsing runs without it, so a parser may queue new
			// events without a deadlock and the adding threads do not wait for it. Such new events
			// are parsed on the next tick.
			const std::lock_guard lock(m_midiMessagesLock);
			std::swap(m_midiMessages, m_midiMessagesParsing);
		}
		for (const auto& ev : m_midiMessagesParsing)
			parseMidiMessage(ev);
		// This has to be empty before the next swap, or old events would go back into the queue
		// and be parsed again.
		m_midiMessagesParsing.clear();
	}

	bool Controller::setCurrentPart(const uint8_t _part)
	{
		if (_part == m_currentPart)
			return false;
		// Stored before the listeners run, so getCurrentPart already gives them the new part.
		m_currentPart = _part;
		onCurrentPartChanged(_part);
		return true;
	}

	bool Controller::parseMidiMessage(const synthLib::SMidiEvent& _event)
	{
		if (_event.sysex.empty())
			return parseControllerMessage(_event);
		return parseSysexMessage(_event.sysex, _event.source);
	}

	void Controller::sendSysEx(const std::span<const uint8_t> _message) const
	{
		m_processor.getPlugin().addSysex(synthLib::MidiEventSource::Editor, _message);
	}

	bool Controller::sendSysEx(const std::string& _packetName) const
	{
		return sendSysEx(_packetName, {});
	}

	bool Controller::sendSysEx(const std::string& _packetName, const MidiPacket::Data& _data) const
	{
		const auto* packet = getMidiPacket(_packetName);
		MidiPacket::ParamValues values;
		// Part 0 supplies the values of any parameters in the packet.
		if (!packet || !createNamedParamValues(values, _packetName, 0))
			return false;

		// a short packet (a parameter change, a request) is built on the stack and queued without
		// allocating: host automation and the tempo send from the host's threads
		if (std::array<uint8_t, synthLib::Plugin::InlineSysexSize> buffer; packet->size() <= buffer.size())
		{
			// The span has the packet's length, not the buffer's, so no unused bytes are sent.
			const std::span<uint8_t> sysex(buffer.data(), packet->size());
			if (!packet->create(sysex, _data, values))
				return false;
			sendSysEx(sysex);
			return true;
		}

		std::vector<uint8_t> sysex;
		if (!createMidiDataFromPacket(sysex, _packetName, _data, values))
			return false;
		sendSysEx(sysex);
		return true;
	}

	void Controller::sendMidiEvent(const synthLib::SMidiEvent& _event) const
	{
		m_processor.getPlugin().addMidiEvent(_event);
	}

	void Controller::sendMidiEvent(const uint8_t _a, const uint8_t _b, const uint8_t _c, const uint32_t _offset, const synthLib::MidiEventSource _source) const
	{
		sendMidiEvent(synthLib::SMidiEvent(_source, _a, _b, _c, _offset));
	}

	Parameter* Controller::getParameter(const uint32_t _index, const uint8_t _part) const
	{
		if (_part >= MaxParts)
			return nullptr;
		const auto& list = m_paramsByParamType[_part];
		// A part below MaxParts but beyond the part count has an empty list, so it gives null too.
		return _index < list.size() ? list[_index] : nullptr;
	}

	void Controller::createSoftKnobs()
	{
		const auto& descriptions = m_descriptions.getDescriptions();
		for (uint8_t part = 0; part < std::min<uint8_t>(getPartCount(), MaxParts); ++part)
		{
			for (uint32_t i = 0; i < descriptions.size(); ++i)
			{
				if (!descriptions[i].isSoftKnob())
					continue;
				const auto* knob = getParameter(i, part);
				// A parameter that already has a knob object keeps it.
				if (!knob || m_softKnobs.count(knob))
					continue;
				m_softKnobs.emplace(knob, std::make_unique<SoftKnob>(*this, part, i));
			}
		}
	}

	SoftKnob* Controller::getSoftKnob(const Parameter* _knob) const
	{
		const auto it = m_softKnobs.find(_knob);
		return it == m_softKnobs.end() ? nullptr : it->second.get();
	}

	Parameter* Controller::getParameter(const std::string& _name, const uint8_t _part) const
	{
		const auto index = getParameterIndexByName(_name);
		return index == InvalidParameterIndex ? nullptr : getParameter(index, _part);
	}

	uint32_t Controller::getParameterIndexByName(const std::string& _name) const
	{
		const auto index = m_descriptions.getIndexByName(_name);
		// Index 0 is a valid result, so a missing name needs a value of its own.
		return index ? *index : InvalidParameterIndex;
	}

	juce::Value* Controller::getParamValueObject(const uint32_t _index, const uint8_t _part) const
	{
		auto* p = getParameter(_index, _part);
		return p ? &p->getValueObject() : nullptr;
	}

	const Controller::ParameterList& Controller::findSynthParam(const uint8_t _part, const uint8_t _page, const uint8_t _index) const
	{
		return findSynthParam(SynthParamIndex{_page, _part, _index});
	}

	const Controller::ParameterList& Controller::findSynthParam(const SynthParamIndex& _index) const
	{
		// Public parameters win: if an address has both kinds, the internal ones are not returned.
		if (const auto it = m_synthParams.find(_index); it != m_synthParams.end())
			return it->second;
		if (const auto it = m_synthInternalParams.find(_index); it != m_synthInternalParams.end())
			return it->second;
		return g_emptyParameterList;
	}

	const MidiPacket* Controller::getMidiPacket(const std::string& _name) const
	{
		return m_descriptions.getMidiPacket(_name);
	}

	std::set<std::string> Controller::getRegionIdsForParameter(const Parameter* _param) const
	{
		return _param ? getRegionIdsForParameter(_param->getDescription().name) : std::set<std::string>{};
	}

	std::set<std::string> Controller::getRegionIdsForParameter(const std::string& _parameterName) const
	{
		std::set<std::string> ids;
		for (const auto& [id, region] : m_descriptions.getRegions())
		{
			if (region.containsParameter(_parameterName))
				ids.insert(id);
		}
		return ids;
	}

	Parameter* Controller::chooseParameterToRead(Parameter* _p) const
	{
		// a derived parameter with a wider range carries the value the device needs
		Parameter* chosen = _p;
		// A derived range of 0 to 127 has width 127 and replaces a plain 0 to 1 of width 1; an
		// equal width does not replace the original.
		const auto width = [](const Parameter* _x) { return _x->getDescription().rangeMax - _x->getDescription().rangeMin; };
		for (auto* d : _p->getDerivedParameters())
		{
			if (width(d) > width(_p))
				chosen = d;
		}
		return chosen;
	}

	bool Controller::createNamedParamValues(MidiPacket::ParamValues& _params, const std::string& _packetName, const uint8_t _part) const
	{
		const auto* packet = getMidiPacket(_packetName);
		if (!packet)
			return false;

		MidiPacket::ParamIndices indices;
		packet->getParameterIndices(indices, m_descriptions);
		// A packet without parameters needs no values, so it succeeds before the part is checked.
		if (indices.empty())
			return true;
		if (_part >= MaxParts)
			return false;

		for (const auto& [itemPart, index] : indices)
		{
			auto* p = getParameter(index, _part);
			if (!p)
				return false;
			const auto* read = chooseParameterToRead(p);
			// The key keeps the part named by the packet and the plain parameter's name, even when
			// the value was read from a derived parameter or another part.
			_params.insert({{itemPart, p->getDescription().name}, static_cast<uint8_t>(read->getUnnormalizedValue())});
		}
		return true;
	}

	// The position in _values is the description index, and part 0 serves only to find the name.
	// An empty entry followed by 64 gives one result: the name of parameter 1 with the value 64.
	bool Controller::createNamedParamValues(MidiPacket::ParamValues& _params, const std::vector<std::optional<int>>& _values) const
	{
		for (size_t i = 0; i < _values.size(); ++i)
		{
			if (!_values[i])
				continue;
			const auto* p = getParameter(static_cast<uint32_t>(i), 0);
			if (!p)
				return false;
			_params.insert({{MidiPacket::AnyPart, p->getDescription().name}, *_values[i]});
		}
		return true;
	}

	bool Controller::createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, const MidiPacket::ParamValues& _values) const
	{
		const auto* packet = getMidiPacket(_packetName);
		if (!packet)
			return false;
		if (!packet->create(_sysex, _data, _values))
		{
			// Whatever a failed create wrote is dropped, so the caller does not get a partial
			// message.
			_sysex.clear();
			return false;
		}
		return true;
	}

	bool Controller::createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, const uint8_t _part) const
	{
		MidiPacket::ParamValues values;
		if (!getMidiPacket(_packetName) || !createNamedParamValues(values, _packetName, _part))
			return false;
		return createMidiDataFromPacket(_sysex, _packetName, _data, values);
	}

	bool Controller::createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, const std::vector<std::optional<int>>& _values) const
	{
		MidiPacket::ParamValues values;
		if (!getMidiPacket(_packetName) || !createNamedParamValues(values, _values))
			return false;
		return createMidiDataFromPacket(_sysex, _packetName, _data, values);
	}

	bool Controller::parseMidiPacket(const MidiPacket& _packet, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const
	{
		// Emptied on each call, because the search through all packets below reuses the same
		// containers for one attempt after another.
		_data.clear();
		_values.clear();
		_values.reserve(_message.size() * 2);
		return _packet.parse(_data, _values, m_descriptions, _message);
	}

	bool Controller::parseMidiPacket(const MidiPacket& _packet, MidiPacket::Data& _data, std::vector<std::optional<int32_t>>& _values, const std::vector<uint8_t>& _message) const
	{
		_data.clear();
		_values.clear();
		return _packet.parse(_data, _values, m_descriptions, _message);
	}

	// Differs from the next overload only in the const of the name. A const string or a literal
	// comes here and selects one packet; a non-const string variable picks the search, which
	// overwrites it.
	bool Controller::parseMidiPacket(const std::string& _packetName, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const
	{
		const auto* packet = getMidiPacket(_packetName);
		return packet && parseMidiPacket(*packet, _data, _values, _message);
	}

	// The first packet that parses wins, in the order of the description's packet map. If none
	// does, the name stays as it was.
	bool Controller::parseMidiPacket(std::string& _packetName, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const
	{
		for (const auto& [name, packet] : m_descriptions.getMidiPackets())
		{
			if (parseMidiPacket(packet, _data, _values, _message))
			{
				_packetName = name;
				return true;
			}
		}
		return false;
	}

	bool Controller::combineParameterChange(uint8_t& _result, const std::string& _packetName, const Parameter& _parameter, const int _value) const
	{
		const auto* packet = getMidiPacket(_packetName);
		if (!packet)
		{
			LOG("Failed to find midi packet " << _packetName);
			return false;
		}

		const auto& desc = _parameter.getDescription();
		uint32_t byteIndex = MidiPacket::InvalidIndex;
		// Parameters at one address can have different names, and the packet may contain only some
		// of them, so each is tried until one gives a byte.
		for (const auto* p : findSynthParam(_parameter.getPart(), desc.page, desc.index))
		{
			byteIndex = packet->getByteIndexForParameterName(p->getDescription().name);
			if (byteIndex != MidiPacket::InvalidIndex)
				break;
		}
		if (byteIndex == MidiPacket::InvalidIndex)
		{
			LOG("Failed to find byte index for parameter " << desc.name);
			return false;
		}

		std::vector<const MidiPacket::MidiDataDefinition*> items;
		packet->getDefinitionsForByteIndex(items, byteIndex);
		// A single item has the byte to itself, so the value is used without mask or shifts.
		if (items.size() == 1)
		{
			_result = static_cast<uint8_t>(_value);
			return true;
		}

		_result = 0;
		for (const auto* item : items)
		{
			const auto* other = getParameter(item->paramName, _parameter.getPart());
			if (!other)
			{
				LOG("Failed to find index for parameter " << item->paramName);
				return false;
			}
			// The changed parameter contributes _value rather than what it holds now; the other
			// items contribute their current values from the same part.
			const int v = (other == &_parameter ? _value : other->getUnnormalizedValue()) & 0xff;
			// With mask 0x03, right shift 4 and left shift 0, the value 2 becomes 0x20. The OR
			// then joins the bits of all items.
			_result |= static_cast<uint8_t>(((v & item->paramMask) << item->paramShiftRight) >> item->paramShiftLeft);
		}
		return true;
	}

	void Controller::applyPatchParameters(const MidiPacket::ParamIndexMap& _params, const uint8_t _part) const
	{
		for (const auto& [index, value] : _params)
		{
			// Only the parameter index of the key is used, so the values land in _part whatever
			// part the packet named.
			if (auto* p = getParameter(index.second, _part))
				p->setValueFromSynth(value, Parameter::Origin::PresetChange);
		}
		// Sent once after the loop, for the patch as a whole.
		m_processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
	}

	bool Controller::setParameterValues(const std::map<std::string, int>& _values, const uint8_t _part) const
	{
		// Becomes true once one name is found, even if others are skipped.
		bool any = false;
		for (const auto& [name, value] : _values)
		{
			if (auto* p = getParameter(name, _part))
			{
				p->setValueNotifyingHost(value, Parameter::Origin::Ui);
				any = true;
			}
		}
		return any;
	}

	void Controller::addPluginMidiOut(const std::vector<synthLib::SMidiEvent>& _events)
	{
		// Returns before the lock, so a call without events cannot make the audio thread wait.
		if (_events.empty())
			return;
		const std::lock_guard lock(m_midiMessagesLock);
		m_midiMessages.insert(m_midiMessages.end(), _events.begin(), _events.end());
	}

	void Controller::addMidiMessage(const synthLib::SMidiEvent& _event)
	{
		// Shares the queue with addPluginMidiOut, so events from both are parsed in the order they
		// were added.
		const std::lock_guard lock(m_midiMessagesLock);
		m_midiMessages.push_back(_event);
	}
}
