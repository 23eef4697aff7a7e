#pragma once

#include "device/deviceModel.h"
#include "synth/midiTypes.h"

#include <cstdint>
#include <vector>

namespace virusLib
{
	// Reads the firmware's output words of one DSP: SysEx messages (one byte per word in bits 16 to
	// 23), preset dumps (three bytes per word), the value words that answer a request, and the boot
	// pattern that tells that the firmware runs. The microcontroller calls it under its own mutex.
	class Hdi08TxParser
	{
	public:
		enum class State : uint32_t
		{
			Default = 0,
			Sysex = 1,
			Preset = 2,
			PresetValues = 3,
		};

		static constexpr uint32_t WordResetPresetCounter = 0xf4f4f4;
		static constexpr uint32_t WordValues = 0xf50000;
		static constexpr uint32_t WordPresetStart = 0xf400f4;

		// The model tells the word formats apart (the TI family: Ruro, TI and VI2)
		explicit Hdi08TxParser(DeviceModel _model);

		// One output word; true when it completed a SysEx message (and for a skipped TI filler word)
		bool append(uint32_t _word);

		void waitForPreset(uint32_t _byteCount) { m_remainingPresetBytes = static_cast<int32_t>(_byteCount); }

		// Hands the preset bytes over; the parser's list is empty afterwards
		void getPresetData(std::vector<uint8_t>& _data);
		const std::vector<uint8_t>& getPresetBytes() const { return m_presetData; }

		bool isBooted() const { return m_booted; }
		int32_t getRemainingPresetBytes() const { return m_remainingPresetBytes; }
		void setRemainingPresetBytes(const int32_t _bytes) { m_remainingPresetBytes = _bytes; }

		const std::vector<synthLib::SMidiEvent>& getSysexEvents() const { return m_sysexEvents; }
		void clearSysexEvents() { m_sysexEvents.clear(); }

		const std::vector<uint32_t>& getValueWords() const { return m_valueWords; }
		void clearValueWords() { m_valueWords.clear(); }

		State getState() const { return m_state; }
		const std::vector<uint8_t>& getPartialSysex() const { return m_sysexData; }

		// The word sequence a booted firmware writes while the parser is idle
		static const std::vector<uint32_t>& bootPattern();

	private:
		bool appendIdle(uint32_t _word);
		bool appendSysex(uint32_t _word);
		bool appendPreset(uint32_t _word);
		bool appendValue(uint32_t _word);
		void matchBootPattern(uint32_t _word);
		void resetPattern();

		DeviceModel m_model;
		bool m_tiFamily;
		std::vector<synthLib::SMidiEvent> m_sysexEvents;
		std::vector<uint8_t> m_sysexData;
		std::vector<uint8_t> m_presetData;
		std::vector<uint32_t> m_valueWords;
		uint32_t m_sysexWordCount = 0;
		int32_t m_remainingPresetBytes = 0;
		uint32_t m_remainingValueWords = 0;
		State m_state = State::Default;
		std::vector<uint32_t> m_patternWords;
		uint64_t m_patternIndex = 0;
		bool m_booted = false;
	};
}
