/*
 * Turns device messages into parameter values and stored patches, and requests and edits into
 * SysEx. Incoming SysEx enters through parseSysexMessage, which picks a parser by packet name; the
 * parsers then write to the parameters with setValueFromSynth. Outgoing traffic here runs through
 * sendSysExWithParams, which adds the device id. A request hands back no data: its answer arrives
 * later as a dump. m_singles has to be sized by requestRomBanks before ROM dumps arrive, since
 * dumps for banks outside it are dropped.
 */
#include "product/virusController.h"

#include "base/logging.h"

#include <iomanip>
#include <sstream>

namespace virus
{
	namespace
	{
		using pluginLib::MidiDataType;
		using Origin = pluginLib::Parameter::Origin;

		constexpr uint8_t g_frontpanelCommand = 0x09;
		constexpr size_t g_commandByte = 6;
		constexpr uint8_t g_anyDeviceId = 0x10;
		constexpr uint8_t g_pageA = 0x70;
		constexpr uint8_t g_pageB = 0x71;
		constexpr uint8_t g_pageMulti = 0x72;

		const char* descriptionFileFor(const virusLib::DeviceModel _model)
		{
			return virusLib::isTIFamily(_model) ? "parameterDescriptions_TI.json" : "parameterDescriptions_C.json";
		}

		// A field missing from the packet reads as 0, so a dump without a Bank field counts as an
		// edit buffer dump.
		uint8_t dataByte(const pluginLib::MidiPacket::Data& _data, const MidiDataType _type)
		{
			const auto it = _data.find(_type);
			return it == _data.end() ? 0 : it->second;
		}

		juce::String defaultPartName(const uint8_t _part, bool)
		{
			return "Ch " + juce::String(_part + 1);
		}
	}

	const std::string& getPacketName(const MidiPacketType _type)
	{
		// Indexed by the enum value, so the strings must stand in the order of MidiPacketType. The
		// assertion catches a missing or extra name, but not two that are swapped.
		static const std::string names[] = {
			"requestsingle", "requestmulti", "requestsinglebank", "requestmultibank", "requestarrangement", "requestglobal",
			"requesttotal", "requestcontrollerdump", "parameterchange", "singledump", "multidump", "singledump_C",
		};
		static_assert(std::size(names) == static_cast<size_t>(MidiPacketType::Count));
		static const std::string none;
		const auto i = static_cast<size_t>(_type);
		return i < std::size(names) ? names[i] : none;
	}

	Controller::Controller(VirusProcessor& _processor, const virusLib::DeviceModel _model, const uint8_t _deviceId)
		: pluginLib::Controller(_processor, descriptionFileFor(_model))
		, m_processor(_processor)
		, m_deviceId(_deviceId)
	{
		registerParams(_processor, defaultPartName);

		m_playModeParam = getParameterIndexByName("Play Mode");
		// A mode switch changes which edit buffer is shown, so the buffers are requested anew.
		// Without the parameter no listener is set.
		if (auto* playMode = getParameter(m_playModeParam, 0))
			m_playModeListener.set(playMode->onValueChanged, [this](pluginLib::Parameter*) { requestEditBuffers(); });

		sendSysEx(MidiPacketType::RequestTotal);
		sendSysEx(MidiPacketType::RequestArrangement);

		// With a TI family ROM selected the banks are requested at once. Otherwise, also when no
		// ROM is selected, this waits for evRomChanged; requestRomBanks then reads the model
		// afresh, so the bank count fits the ROM selected by that time.
		if (isTIFamilySelected())
			requestRomBanks();
		else
			m_romChangedListener.set(_processor.evRomChanged, [this](const virusLib::ROMFile*) { requestRomBanks(); });
	}

	Controller::~Controller()
	{
		m_romChangedListener.reset();
	}

	void Controller::detachFromProcessor()
	{
		// Must run while the processor still exists. m_processor is a plain reference, so methods
		// that ask it for the selected ROM must not be called once it is gone.
		m_romChangedListener.reset();
	}

	bool Controller::isTIFamilySelected() const
	{
		const auto* rom = m_processor.getSelectedRom();
		return rom && virusLib::isTIFamily(rom->getModel());
	}

	bool Controller::isRuroSelected() const
	{
		const auto* rom = m_processor.getSelectedRom();
		return rom && rom->getModel() == virusLib::DeviceModel::Ruro;
	}

	uint8_t Controller::getPartCount() const
	{
		// The per-part arrays keep their full size for Ruro too, so range checks on a part compare
		// with MaxParts, not with this count.
		return isRuroSelected() ? 4 : MaxParts;
	}

	bool Controller::isMultiMode() const
	{
		const auto* playMode = getParameter(m_playModeParam, 0);
		if (!playMode)
		{
			// a description file of the user's own may lack it: the device then counts as single
			if (!m_playModeMissingLogged)
				LOG("The parameter descriptions have no \"Play Mode\" parameter, assuming single mode");
			m_playModeMissingLogged = true;
			return false;
		}
		return playMode->getUnnormalizedValue() != 0;
	}

	void Controller::requestEditBuffers() const
	{
		const uint8_t program = isMultiMode() ? 0 : SingleModePart;
		requestProgram(0, program, MidiPacketType::RequestSingle);
		requestProgram(0, program, MidiPacketType::RequestMulti);
	}

	void Controller::requestRomBanks()
	{
		// The store is sized before the requests go out, because parseSingleDump drops a dump
		// whose bank has no slot. Bank numbers are 1-based and the last one is included: a count
		// of 8 requests banks 3 to 8, a count of 54 requests 3 to 54. Banks 1 and 2 get slots but
		// no request here.
		const auto count = isTIFamilySelected() ? BankCountTI : BankCountOther;
		m_singles.resize(count);
		for (uint32_t bank = FirstRomBank; bank <= count; ++bank)
			sendSysExWithParams(MidiPacketType::RequestSingleBank, {{MidiDataType::Bank, static_cast<uint8_t>(bank)}});
	}

	bool Controller::sendSysExWithParams(const MidiPacketType _type, pluginLib::MidiPacket::Data _data) const
	{
		_data.insert({MidiDataType::DeviceId, m_deviceId});
		return pluginLib::Controller::sendSysEx(getPacketName(_type), _data);
	}

	bool Controller::sendSysEx(const MidiPacketType _type) const
	{
		return sendSysExWithParams(_type, {});
	}

	// For a single, bank 0 addresses an edit buffer, and the program is then a part number or
	// SingleModePart.
	bool Controller::requestProgram(const uint8_t _bank, const uint8_t _program, const MidiPacketType _type) const
	{
		return sendSysExWithParams(_type, {{MidiDataType::Bank, _bank}, {MidiDataType::Program, _program}});
	}

	bool Controller::sendParameterChangePacket(const uint8_t _page, const uint8_t _part, const uint8_t _index, const uint8_t _value) const
	{
		return sendSysExWithParams(MidiPacketType::ParameterChange, {
			{MidiDataType::Page, _page},
			{MidiDataType::Part, _part},
			{MidiDataType::ParameterIndex, _index},
			{MidiDataType::ParameterValue, _value},
		});
	}

	bool Controller::sendParameterChange(const pluginLib::Parameter& _parameter, const uint8_t _value)
	{
		const auto& desc = _parameter.getDescription();
		return sendParameterChangePacket(desc.page, _parameter.getPart(), desc.index, _value);
	}

	void Controller::onStateLoaded()
	{
		// The parameters change when the dumps come back, not during this call.
		sendSysEx(MidiPacketType::RequestTotal);
		sendSysEx(MidiPacketType::RequestArrangement);
	}

	std::string Controller::printMessage(const std::vector<uint8_t>& _message)
	{
		std::stringstream ss;
		// Written before std::hex is set, so the size stays decimal: the bytes f0 00 20 give
		// "[size 3] f0,00,20".
		ss << "[size " << _message.size() << "] ";
		for (size_t i = 0; i < _message.size(); ++i)
		{
			if (i)
				ss << ',';
			// The cast to int is needed because a stream prints uint8_t as a character.
			ss << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(_message[i]);
		}
		return ss.str();
	}

	bool Controller::parseSysexMessage(const std::vector<uint8_t>& _message, const synthLib::MidiEventSource _source)
	{
		// Front panel messages are recognised before packet parsing and so skip the device id
		// check below. The length test has to come first: reading byte 6 takes at least 7 bytes.
		if (_message.size() > g_commandByte && _message[g_commandByte] == g_frontpanelCommand)
		{
			if (!m_frontpanelState.fromSysex(_message))
				return false;
			evFrontpanelState(m_frontpanelState);
			return true;
		}

		std::string name;
		pluginLib::MidiPacket::Data data;
		pluginLib::MidiPacket::ParamIndexMap values;
		if (!parseMidiPacket(name, data, values, _message))
		{
			LOG("Controller: Begin unknown SysEx! --");
			LOG(printMessage(_message));
			LOG("Controller: End unknown SysEx! --");
			return false;
		}

		const auto deviceId = dataByte(data, MidiDataType::DeviceId);
		if (deviceId != m_deviceId && deviceId != g_anyDeviceId)
			return false;

		if (name == getPacketName(MidiPacketType::SingleDump) || name == getPacketName(MidiPacketType::SingleDump_C))
		{
			parseSingleDump(_message, data, values);
			return true;
		}
		if (name == getPacketName(MidiPacketType::MultiDump))
		{
			parseMultiDump(_message, data, values);
			return true;
		}
		if (name == getPacketName(MidiPacketType::ParameterChange))
		{
			// the device's own echo of a change: the parameter has it already
			if (_source != synthLib::MidiEventSource::Device)
				parseParameterChange(data);
			return true;
		}

		LOG("Controller: Begin unhandled SysEx! --");
		LOG(printMessage(_message));
		LOG("Controller: End unhandled SysEx! --");
		return false;
	}

	bool Controller::parseControllerMessage(const synthLib::SMidiEvent& _event)
	{
		// The low nibble of the status byte is the part, the second byte the parameter index, the
		// third the value: b2 28 40 sets index 40 on page 0x70 of part 2 to 64. Polyphonic
		// pressure means page 0x71 only when the device sent it. A recognised event returns true
		// even if no parameter matches.
		const auto status = _event.a & 0xf0;
		uint8_t page;
		if (status == synthLib::M_CONTROLCHANGE)
			page = g_pageA;
		else if (status == synthLib::M_POLYPRESSURE && _event.source == synthLib::MidiEventSource::Device)
			page = g_pageB;
		else
			return false;

		for (auto* p : findSynthParam(static_cast<uint8_t>(_event.a & 0x0f), page, _event.b))
			p->setValueFromSynth(_event.c, Origin::Midi);
		return true;
	}

	void Controller::parseParameterChange(const pluginLib::MidiPacket::Data& _data) const
	{
		const auto page = dataByte(_data, MidiDataType::Page);
		auto part = dataByte(_data, MidiDataType::Part);
		const auto index = dataByte(_data, MidiDataType::ParameterIndex);
		const auto value = dataByte(_data, MidiDataType::ParameterValue);

		// The device calls the single mode part 0x40, while its parameters are held under part 0.
		if (part == SingleModePart)
			part = 0;

		const auto& params = findSynthParam(part, page, index);
		if (!params.empty())
		{
			for (auto* p : params)
				p->setValueFromSynth(value, Origin::Midi);
			return;
		}

		if (part == 0)
			return;

		// a global parameter reported for another part is the part-0 parameter
		const auto& globals = findSynthParam(0, page, index);
		// A single match that is a soft knob or not global cancels the fallback, so this check
		// runs to its end before the first value is set. Without it, a change reported for part 3
		// could overwrite part 0's own value.
		for (const auto* p : globals)
		{
			const auto& desc = p->getDescription();
			const bool global = desc.hasClass(pluginLib::ParameterClass::Global) || desc.hasClass(pluginLib::ParameterClass::NonPartSensitive);
			if (desc.isSoftKnob() || !global)
				return;
		}
		for (auto* p : globals)
			p->setValueFromSynth(value, Origin::Midi);
	}

	void Controller::parseSingleDump(const std::vector<uint8_t>& _message, const pluginLib::MidiPacket::Data& _data, const pluginLib::MidiPacket::ParamIndexMap& _values)
	{
		SinglePatch patch;
		patch.bank = dataByte(_data, MidiDataType::Bank);
		patch.program = dataByte(_data, MidiDataType::Program);
		patch.name = getPresetName("SingleName", _values);
		patch.data = _message;

		if (patch.bank != 0)
		{
			// Bank 1 is slot 0. The size test on the left also protects front(), which needs a
			// non-empty vector.
			if (patch.bank - 1u < m_singles.size() && patch.program < m_singles.front().size())
			{
				const auto bank = patch.bank;
				const auto program = patch.program;
				m_singles[bank - 1u][program] = std::move(patch);
				if (onRomPatchReceived)
					onRomPatchReceived(static_cast<virusLib::BankNumber>(bank), program);
			}
			return;
		}

		// 0x40 is the single mode buffer, 0 to 15 are the part buffers; other programs are
		// ignored.
		if (patch.program == SingleModePart)
			m_singleEditBuffer = patch;
		else if (patch.program < m_singleEditBuffers.size())
			m_singleEditBuffers[patch.program] = patch;
		else
			return;

		// the device reports both edit buffers; only the one of the current mode is shown
		const bool multi = isMultiMode();
		// In single mode a dump for program 0 is stored above but goes no further, because part 0
		// then shows program 0x40; in multi mode it is the reverse. Programs 1 to 15 are applied
		// in both modes.
		if ((multi && patch.program == SingleModePart) || (!multi && patch.program == 0))
			return;

		const uint8_t part = patch.program == SingleModePart ? 0 : patch.program;
		applySingleValues(_values, part);
		m_processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
		updatePresetBookkeeping(part, patch.name);

		// Runs after the parameters are written, so the receiver finds the new values. In single
		// mode it gets 0x40, not part 0.
		if (onProgramChange)
			onProgramChange(patch.program);
	}

	void Controller::applySingleValues(const pluginLib::MidiPacket::ParamIndexMap& _values, const uint8_t _part)
	{
		// Locks are matched by parameter name. The part in index.first is not used: the values go
		// to _part.
		const auto locked = getParameterLocking().getLockedParameterNames(_part);
		for (const auto& [index, value] : _values)
		{
			auto* p = getParameter(index.second, _part);
			if (!p || locked.count(p->getDescription().name))
				continue;
			// from the device: nothing goes back to it
			p->setValueFromSynth(value, Origin::PresetChange);
		}
	}

	void Controller::updatePresetBookkeeping(const uint8_t _part, const std::string& _name)
	{
		// A patch from the browser is not looked up in the banks, even if a ROM patch has the same
		// name. The source stays Browser until setPartBankAndProgram changes it.
		if (m_currentPresetSource[_part] == PresetSource::Browser)
		{
			m_currentBank[_part] = 0;
			m_currentProgram[_part] = 0;
			return;
		}

		// An edit buffer dump does not tell which ROM patch it came from, so the name is searched.
		// Among equal names the first in bank order wins; a match in slot [2][5] is stored as bank
		// 3, program 5.
		for (size_t b = 0; b < m_singles.size(); ++b)
		{
			for (size_t p = 0; p < m_singles[b].size(); ++p)
			{
				if (m_singles[b][p].name != _name)
					continue;
				m_currentBank[_part] = static_cast<uint8_t>(b + 1);
				m_currentProgram[_part] = static_cast<uint8_t>(p);
				m_currentPresetSource[_part] = PresetSource::Rom;
				return;
			}
		}
		// With bank 0 setPartBankAndProgram does nothing, so stepping to the next or previous
		// preset has no effect until a bank is known.
		m_currentBank[_part] = 0;
		m_currentProgram[_part] = 0;
		m_currentPresetSource[_part] = PresetSource::Unknown;
	}

	void Controller::parseMultiDump(const std::vector<uint8_t>& _message, const pluginLib::MidiPacket::Data& _data, const pluginLib::MidiPacket::ParamIndexMap& _values)
	{
		if (dataByte(_data, MidiDataType::Bank) != 0)
			return;

		m_multiEditBuffer.program = dataByte(_data, MidiDataType::Program);
		m_multiEditBuffer.name = getPresetName("MultiName", _values);
		m_multiEditBuffer.data = _message;

		for (const auto& [index, value] : _values)
		{
			if (index.first >= MaxParts)
				continue;
			// index.first is the part, index.second the parameter. Parameter locks are not
			// consulted here, unlike for singles.
			auto* p = getParameter(index.second, index.first);
			if (p && p->getDescription().page == g_pageMulti)
				p->setValueFromSynth(value, Origin::PresetChange);
		}
		m_processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withProgramChanged(true));
	}

	std::string Controller::getPresetName(const std::string& _prefix, const pluginLib::MidiPacket::ParamIndexMap& _values) const
	{
		std::string name;
		for (uint32_t i = 0; i < NameLength; ++i)
		{
			// Looks up SingleName0, SingleName1 and so on. The first missing parameter or value
			// ends the name, so it may be shorter than NameLength; trailing spaces are kept.
			const auto index = getParameterIndexByName(_prefix + std::to_string(i));
			if (index == InvalidParameterIndex)
				break;
			const auto it = _values.find({pluginLib::MidiPacket::AnyPart, index});
			if (it == _values.end())
				break;
			name += static_cast<char>(it->second);
		}
		return name;
	}

	std::string Controller::getPresetName(const std::string& _prefix, const std::vector<std::optional<int32_t>>& _values) const
	{
		std::string name;
		for (uint32_t i = 0; i < NameLength; ++i)
		{
			// Here the vector is indexed by parameter, the form parseSingle fills. An index past
			// its end or an unset entry ends the name.
			const auto index = getParameterIndexByName(_prefix + std::to_string(i));
			if (index == InvalidParameterIndex || index >= _values.size() || !_values[index])
				break;
			name += static_cast<char>(*_values[index]);
		}
		return name;
	}
}
