/*
 * Holds what the device has reported and offers the calls that request, change or build patches.
 * The parsers fill the edit buffers and m_singles, and the getters hand the patches out by
 * reference, so they show the last dump received, not the outcome of a request just made. News is
 * passed on through evFrontpanelState, onProgramChange and onRomPatchReceived. Bank numbers are
 * 1-based with 0 for an edit buffer or no known bank, whereas m_singles and getBankName count from
 * 0.
 */
#pragma once

#include "product/virusProcessor.h"

#include "plugin/controller.h"

#include "device/frontpanelState.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace virusLib
{
	// The 1-based bank number of a received dump, as the patch manager takes it; 0 is none
	enum class BankNumber : uint8_t
	{
		EditBuffer = 0,
		A = 1,
		// Higher banks have no enumerator but are cast to this type as well; the fixed uint8_t
		// base lets it carry a value such as 5.
		B = 2,
	};
}

namespace virus
{
	// The packets of the description file by the type the controller knows them as
	enum class MidiPacketType : uint32_t
	{
		RequestSingle,
		RequestMulti,
		RequestSingleBank,
		RequestMultiBank,
		RequestArrangement,
		RequestGlobal,
		RequestTotal,
		RequestControllerDump,
		ParameterChange,
		SingleDump,
		MultiDump,
		SingleDump_C,

		// Must stay last: getPacketName checks the size of its name table against it.
		Count
	};

	const std::string& getPacketName(MidiPacketType _type);

	// The product's controller: the synthesizer's SysEx vocabulary in both directions, the edit
	// buffers and ROM banks the device reports, and the preset operations of the editor and the
	// patch manager.
	class Controller : public pluginLib::Controller
	{
	public:
		// Stands for the single mode buffer both as part and as program. It must be mapped to part
		// 0 before it indexes a per-part array.
		static constexpr uint8_t SingleModePart = 0x40;
		static constexpr uint32_t NameLength = 10;
		// The two RAM banks plus the 52 firmware banks that getBankName groups as 8, 19 and 25.
		static constexpr uint32_t BankCountTI = 54;
		static constexpr uint32_t BankCountOther = 8;
		static constexpr uint32_t FirstRomBank = 3;

		// Decides what a new edit buffer dump does to a part's bank and program: Browser clears
		// them, the other two have them looked up by name.
		enum class PresetSource : uint32_t { Unknown = 0, Rom = 1, Browser = 2 };

		// data is the complete SysEx message as received. It is empty in a bank slot whose dump
		// has not arrived.
		struct SinglePatch
		{
			std::string name;
			std::vector<uint8_t> data;
			uint8_t program = 0;
			uint8_t bank = 0;
		};

		struct MultiPatch
		{
			std::string name;
			std::vector<uint8_t> data;
			uint8_t program = 0;
		};

		using RomBank = std::array<SinglePatch, 128>;

		pluginLib::ListenerList<virusLib::FrontpanelState> evFrontpanelState;
		// This callback and the next may stay unset. Both run inside message parsing, on the
		// thread that delivers the message.
		std::function<void(int)> onProgramChange;
		// Called once the patch is in m_singles, so getSinglePresets already has it.
		std::function<void(virusLib::BankNumber, uint32_t)> onRomPatchReceived;

		Controller(VirusProcessor& _processor, virusLib::DeviceModel _model, uint8_t _deviceId = 0);
		~Controller() override;

		// pluginLib::Controller
		bool sendParameterChange(const pluginLib::Parameter& _parameter, uint8_t _value) override;
		uint8_t getPartCount() const override;
		bool parseSysexMessage(const std::vector<uint8_t>& _message, synthLib::MidiEventSource _source) override;
		bool parseControllerMessage(const synthLib::SMidiEvent& _event) override;
		void onStateLoaded() override;

		// The processor goes before the controller: drop the subscription to its ROM event
		void detachFromProcessor();

		bool isMultiMode() const;
		bool requestProgram(uint8_t _bank, uint8_t _program, MidiPacketType _type) const;
		void requestRomBanks();
		bool sendSysExWithParams(MidiPacketType _type, pluginLib::MidiPacket::Data _data) const;
		bool sendSysEx(MidiPacketType _type) const;
		bool sendParameterChangePacket(uint8_t _page, uint8_t _part, uint8_t _index, uint8_t _value) const;
		using pluginLib::Controller::sendSysEx;

		std::string getPresetName(const std::string& _prefix, const pluginLib::MidiPacket::ParamIndexMap& _values) const;
		std::string getPresetName(const std::string& _prefix, const std::vector<std::optional<int32_t>>& _values) const;

		// presets and patches
		std::string getBankName(uint32_t _index) const;
		juce::String getCurrentPartPresetName(uint8_t _part) const;
		void setSingleName(uint8_t _part, const juce::String& _name) const;
		void setSinglePresetName(std::vector<std::optional<int32_t>>& _values, const std::string& _name) const;
		void setPartBankAndProgram(uint8_t _part, uint8_t _bank, uint8_t _program);
		void selectPrevPreset(uint8_t _part);
		void selectNextPreset(uint8_t _part);
		// SingleModePart is out of range here and reads as 0; single mode is tracked under part 0.
		uint8_t getCurrentBank(const uint8_t _part) const { return _part < MaxParts ? m_currentBank[_part] : 0; }
		uint8_t getCurrentProgram(const uint8_t _part) const { return _part < MaxParts ? m_currentProgram[_part] : 0; }
		PresetSource getPresetSource(const uint8_t _part) const { return _part < MaxParts ? m_currentPresetSource[_part] : PresetSource::Unknown; }
		bool activatePatch(const std::vector<uint8_t>& _sysex);
		bool activatePatch(const std::vector<uint8_t>& _sysex, uint32_t _part);
		std::vector<uint8_t> modifySingleDump(const std::vector<uint8_t>& _sysex, uint8_t _program) const;
		std::vector<uint8_t> createSingleDump(uint8_t _part, uint8_t _bank, uint8_t _program) const;
		std::vector<uint8_t> createPacket(MidiPacketType _type, uint8_t _bank, uint8_t _program, const std::vector<std::optional<int32_t>>& _values) const;
		bool parseSingle(pluginLib::MidiPacket::Data& _data, std::vector<std::optional<int32_t>>& _values, MidiPacketType& _type, const std::vector<uint8_t>& _sysex) const;

		const std::vector<RomBank>& getSinglePresets() const { return m_singles; }
		const SinglePatch& getSingleEditBuffer() const { return m_singleEditBuffer; }
		// The mask keeps the index within the 16 buffers, so 0x40 reads slot 0 and not the single
		// mode buffer above.
		const SinglePatch& getSingleEditBuffer(const uint8_t _part) const { return m_singleEditBuffers[_part & 15]; }
		const MultiPatch& getMultiEditBuffer() const { return m_multiEditBuffer; }
		const virusLib::FrontpanelState& getFrontpanelState() const { return m_frontpanelState; }
		VirusProcessor& getVirusProcessor() const { return m_processor; }

		// The one dump line: "[size N] " and the bytes as lowercase hex, comma separated
		static std::string printMessage(const std::vector<uint8_t>& _message);

	private:
		bool isTIFamilySelected() const;
		bool isRuroSelected() const;
		void parseSingleDump(const std::vector<uint8_t>& _message, const pluginLib::MidiPacket::Data& _data, const pluginLib::MidiPacket::ParamIndexMap& _values);
		void parseMultiDump(const std::vector<uint8_t>& _message, const pluginLib::MidiPacket::Data& _data, const pluginLib::MidiPacket::ParamIndexMap& _values);
		void parseParameterChange(const pluginLib::MidiPacket::Data& _data) const;
		void applySingleValues(const pluginLib::MidiPacket::ParamIndexMap& _values, uint8_t _part);
		void updatePresetBookkeeping(uint8_t _part, const std::string& _name);
		void requestEditBuffers() const;

		VirusProcessor& m_processor;
		const uint8_t m_deviceId;
		// Kept apart from the part buffers because its program number, 0x40, lies outside their
		// index range.
		SinglePatch m_singleEditBuffer;
		std::array<SinglePatch, 16> m_singleEditBuffers;
		MultiPatch m_multiEditBuffer;
		// Indexed by bank number minus 1. Empty until requestRomBanks runs; until then ROM dumps
		// and bank changes are ignored.
		std::vector<RomBank> m_singles;
		// 1-based, with 0 for no known bank; the program stored for that part then has no meaning.
		std::array<uint8_t, 16> m_currentBank{};
		std::array<uint8_t, 16> m_currentProgram{};
		std::array<PresetSource, 16> m_currentPresetSource{};
		virusLib::FrontpanelState m_frontpanelState;
		VirusProcessor::RomChangedListener m_romChangedListener;
		pluginLib::ParameterListener<pluginLib::Parameter*> m_playModeListener;
		uint32_t m_playModeParam = InvalidParameterIndex;
		mutable bool m_playModeMissingLogged = false;
	};
}
