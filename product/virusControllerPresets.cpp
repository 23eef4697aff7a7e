// The controller's preset operations: bank names, preset names, a part's bank and program, sending
// a patch into a part, building and parsing single dumps.
#include "product/virusController.h"

#include <cmath>
#include <cstdio>

namespace virus
{
	namespace
	{
		using pluginLib::MidiDataType;

		constexpr uint8_t g_pageMulti = 0x72;
		constexpr uint8_t g_partBankSelectIndex = 31;
		constexpr uint8_t g_partProgramChangeIndex = 33;
		constexpr uint8_t g_maxProgram = 127;

		std::string letterName(const char* _prefix, const uint32_t _letter)
		{
			char buf[32];
			// Counts from 0: 0 gives A, 25 gives Z.
			std::snprintf(buf, sizeof(buf), "%s %c", _prefix, static_cast<char>('A' + _letter));
			return buf;
		}

		// A group with count 0 takes whatever index is left, so it has to come last in its list.
		struct RomGroup
		{
			const char* name;
			uint32_t count;	// 0: the rest
		};

		// the firmware banks of the TI family in the order the selected model lists them
		const std::vector<RomGroup>* romGroupsOf(const virusLib::DeviceModel _model)
		{
			// The lists are static because the function returns their addresses.
			static const std::vector<RomGroup> ruro{{"Ruro Rom", 8}, {"TI Rom", 19}, {"VI2 Rom", 0}};
			static const std::vector<RomGroup> ti{{"TI Rom", 19}, {"VI2 Rom", 25}, {"Ruro Rom", 0}};
			static const std::vector<RomGroup> vi2{{"VI2 Rom", 25}, {"TI Rom", 19}, {"Ruro Rom", 0}};
			switch (_model)
			{
			case virusLib::DeviceModel::Ruro: return &ruro;
			case virusLib::DeviceModel::TI: return &ti;
			case virusLib::DeviceModel::VI2: return &vi2;
			default: return nullptr;
			}
		}

		std::string nameParam(const uint32_t _i)
		{
			return "SingleName" + std::to_string(_i);
		}
	}

	std::string Controller::getBankName(const uint32_t _index) const
	{
		if (m_singles.size() <= 26)
			return letterName("Bank", _index);
		if (_index < 2)
			return letterName("RAM Bank", _index);

		const auto* rom = m_processor.getSelectedRom();
		const auto* groups = rom ? romGroupsOf(rom->getModel()) : nullptr;
		if (!groups)
			return {};

		// Leaves out the two RAM banks, then subtracts the groups passed. With TI selected, index
		// 30 gives c = 28; less the 19 of TI Rom that is 9, which lies within the 25 of VI2 Rom,
		// so the name is "VI2 Rom J".
		auto c = _index - 2;
		for (const auto& group : *groups)
		{
			if (group.count == 0 || c < group.count)
				return letterName(group.name, c);
			c -= group.count;
		}
		return {};
	}

	juce::String Controller::getCurrentPartPresetName(const uint8_t _part) const
	{
		juce::String name;
		// The part is tested in the loop condition, so an invalid one gives an empty name.
		for (uint32_t i = 0; i < NameLength && _part < MaxParts; ++i)
		{
			const auto* p = getParameter(nameParam(i), _part);
			if (!p)
				break;
			name += juce::String::charToString(static_cast<juce::juce_wchar>(static_cast<uint8_t>(p->getUnnormalizedValue())));
		}
		return name;
	}

	void Controller::setSingleName(const uint8_t _part, const juce::String& _name) const
	{
		// Writes the full NameLength: "Lead" becomes four letters and six spaces, so nothing of a
		// longer old name remains.
		for (int i = 0; i < static_cast<int>(NameLength) && _part < MaxParts; ++i)
		{
			auto* p = getParameter(nameParam(static_cast<uint32_t>(i)), _part);
			if (!p)
				break;
			const int c = _name.length() > i ? (static_cast<int>(_name[i]) & 0xff) : ' ';
			// as an edit: the value object sends it to the device
			p->getValueObject().setValue(c);
		}
	}

	void Controller::setSinglePresetName(std::vector<std::optional<int32_t>>& _values, const std::string& _name) const
	{
		for (uint32_t i = 0; i < NameLength; ++i)
		{
			const auto index = getParameterIndexByName(nameParam(i));
			if (index == InvalidParameterIndex)
				break;
			// The vector grows to reach the parameter; entries added in between stay unset.
			if (index >= _values.size())
				_values.resize(index + 1);
			_values[index] = i < _name.size() ? static_cast<int32_t>(static_cast<int8_t>(_name[i])) : ' ';
		}
	}

	void Controller::setPartBankAndProgram(const uint8_t _part, const uint8_t _bank, const uint8_t _program)
	{
		// Nothing is sent for bank 0, nor for a bank without a slot in m_singles.
		if (_bank == 0 || _program > g_maxProgram || _bank - 1u >= m_singles.size() || _part >= MaxParts)
			return;

		const uint8_t target = isMultiMode() ? _part : SingleModePart;
		// the device takes the bank number at index 31
		sendParameterChangePacket(g_pageMulti, target, g_partBankSelectIndex, _bank);
		sendParameterChangePacket(g_pageMulti, target, g_partProgramChangeIndex, _program);
		// The device picks the patch itself, so its values are fetched back; parseSingleDump then
		// updates the parameters.
		requestProgram(0, target, MidiPacketType::RequestSingle);

		// Set without waiting for the reply, so a further step counts from here. Rom also replaces
		// Browser, which would make updatePresetBookkeeping clear both numbers.
		m_currentBank[_part] = _bank;
		m_currentProgram[_part] = _program;
		m_currentPresetSource[_part] = PresetSource::Rom;
	}

	void Controller::selectPrevPreset(const uint8_t _part)
	{
		// Stops at program 0 and does not go on to the bank before.
		if (getCurrentProgram(_part) > 0)
			setPartBankAndProgram(_part, getCurrentBank(_part), static_cast<uint8_t>(getCurrentProgram(_part) - 1));
	}

	void Controller::selectNextPreset(const uint8_t _part)
	{
		// After program 127 the sum is 128, which setPartBankAndProgram rejects, so the selection
		// stays within its bank.
		setPartBankAndProgram(_part, getCurrentBank(_part), static_cast<uint8_t>(getCurrentProgram(_part) + 1));
	}

	// Returns a copy aimed at an edit buffer, with the part or 0x40 as program. A message too
	// short to hold the bank and program bytes gives an empty vector, which activatePatch treats
	// as failure.
	std::vector<uint8_t> Controller::modifySingleDump(const std::vector<uint8_t>& _sysex, const uint8_t _program) const
	{
		const auto* packet = getMidiPacket(getPacketName(MidiPacketType::SingleDump));
		if (!packet)
			return {};
		const auto bankIndex = packet->getByteIndexForType(MidiDataType::Bank);
		const auto programIndex = packet->getByteIndexForType(MidiDataType::Program);
		if (bankIndex >= _sysex.size() || programIndex >= _sysex.size())
			return {};

		auto dump = _sysex;
		dump[bankIndex] = 0;
		dump[programIndex] = _program;
		// the checksums cover the bank and program bytes: keep the retargeted dump consistent
		packet->updateChecksums(dump);
		return dump;
	}

	bool Controller::activatePatch(const std::vector<uint8_t>& _sysex)
	{
		return activatePatch(_sysex, isMultiMode() ? getCurrentPart() : SingleModePart);
	}

	bool Controller::activatePatch(const std::vector<uint8_t>& _sysex, uint32_t _part)
	{
		// The mode decides between part 0 and 0x40: in multi mode 0x40 becomes 0, in single mode 0
		// becomes 0x40. Other valid parts pass unchanged.
		const bool multi = isMultiMode();
		if (multi && _part == SingleModePart)
			_part = 0;
		// Has to come before the cast to uint8_t, which would turn 256 into part 0.
		if (_part >= MaxParts && _part != SingleModePart)
			return false;
		if (!multi && _part == 0)
			_part = SingleModePart;

		const auto target = static_cast<uint8_t>(_part);
		const auto dump = modifySingleDump(_sysex, target);
		if (dump.empty())
			return false;

		pluginLib::Controller::sendSysEx(dump);

		// locked regions keep their values on the device
		const uint8_t part = target == SingleModePart ? 0 : target;
		// Must follow the dump, which carries its own values for the locked parameters.
		for (const auto* p : getParameterLocking().getLockedParameters(part))
			sendParameterChange(*p, static_cast<uint8_t>(p->getUnnormalizedValue()));

		// Requested last, so that the reply reflects the dump and the locked values together.
		requestProgram(0, target, MidiPacketType::RequestSingle);
		// Keeps updatePresetBookkeeping from matching the new patch to a ROM patch by its name.
		m_currentPresetSource[part] = PresetSource::Browser;
		return true;
	}

	std::vector<uint8_t> Controller::createSingleDump(const uint8_t _part, const uint8_t _bank, const uint8_t _program) const
	{
		// Here the values come from _part, in createPacket from the caller's list; both return an
		// empty vector if the packet cannot be built.
		const pluginLib::MidiPacket::Data data{{MidiDataType::DeviceId, m_deviceId}, {MidiDataType::Bank, _bank}, {MidiDataType::Program, _program}};
		std::vector<uint8_t> dump;
		if (!createMidiDataFromPacket(dump, getPacketName(MidiPacketType::SingleDump), data, _part))
			return {};
		return dump;
	}

	std::vector<uint8_t> Controller::createPacket(const MidiPacketType _type, const uint8_t _bank, const uint8_t _program, const std::vector<std::optional<int32_t>>& _values) const
	{
		const pluginLib::MidiPacket::Data data{{MidiDataType::DeviceId, m_deviceId}, {MidiDataType::Bank, _bank}, {MidiDataType::Program, _program}};
		std::vector<uint8_t> packet;
		if (!createMidiDataFromPacket(packet, getPacketName(_type), data, _values))
			return {};
		return packet;
	}

	bool Controller::parseSingle(pluginLib::MidiPacket::Data& _data, std::vector<std::optional<int32_t>>& _values, MidiPacketType& _type, const std::vector<uint8_t>& _sysex) const
	{
		const auto* single = getMidiPacket(getPacketName(MidiPacketType::SingleDump));
		if (!single)
			return false;

		// The length picks the layout: a message shorter than the singledump packet is taken as
		// singledump_C. _type is set before parsing, so it changes even if the parse then fails.
		if (_sysex.size() >= single->size())
		{
			_type = MidiPacketType::SingleDump;
			if (_sysex.size() == single->size())
				return parseMidiPacket(*single, _data, _values, _sysex);

			// longer dumps carry extra bytes before their end
			std::vector<uint8_t> cut(_sysex.begin(), _sysex.begin() + (single->size() - 1));
			// The first size - 1 bytes and this SysEx end byte give exactly the length of the
			// layout: for 20 bytes, 19 are kept and 0xf7 is added.
			cut.push_back(0xf7);
			return parseMidiPacket(*single, _data, _values, cut);
		}

		const auto* singleC = getMidiPacket(getPacketName(MidiPacketType::SingleDump_C));
		if (!singleC)
			return false;
		_type = MidiPacketType::SingleDump_C;
		return parseMidiPacket(*singleC, _data, _values, _sysex);
	}
}
