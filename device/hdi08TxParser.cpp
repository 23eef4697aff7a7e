/*
 * Sorts a DSP's output words with a small state machine. An idle word either opens a SysEx
 * message, a preset dump or a value answer, or is compared with the boot pattern; the opened state
 * then takes the following words until its end condition returns it to idle. Finished data stays
 * in the parser until the caller fetches or clears it. The count of remaining preset bytes doubles
 * as the sign that a dump is still expected: 0 means none, -1 a size not yet known.
 */
#include "device/hdi08TxParser.h"

namespace virusLib
{
	Hdi08TxParser::Hdi08TxParser(const DeviceModel _model) : m_model(_model), m_tiFamily(isTIFamily(_model))
	{
	}

	const std::vector<uint32_t>& Hdi08TxParser::bootPattern()
	{
		static const std::vector<uint32_t> s_pattern = {0xf40000, 0x7f0000};
		return s_pattern;
	}

	void Hdi08TxParser::getPresetData(std::vector<uint8_t>& _data)
	{
		_data.clear();
		std::swap(_data, m_presetData);
	}

	bool Hdi08TxParser::append(const uint32_t _word)
	{
		switch (m_state)
		{
		case State::Sysex:
			return appendSysex(_word);
		case State::Preset:
			return appendPreset(_word);
		case State::PresetValues:
			return appendValue(_word);
		case State::Default:
			break;
		}
		return appendIdle(_word);
	}

	bool Hdi08TxParser::appendIdle(const uint32_t _word)
	{
		if (_word == WordResetPresetCounter)
		{
			m_remainingPresetBytes = 0;
			return false;
		}
		if (_word == WordValues)
		{
			m_state = State::PresetValues;
			m_remainingValueWords = m_tiFamily ? 2 : 1;
			return false;
		}
		if (_word == WordPresetStart)
		{
			m_state = State::Preset;
			m_presetData.clear();
			// A dump that nobody announced with waitForPreset has no size yet; -1 makes
			// appendPreset derive it from the first data word.
			if (m_remainingPresetBytes == 0)
				m_remainingPresetBytes = -1;
			return false;
		}
		if (((_word >> 16) & 0xff) == 0xf0)
		{
			m_state = State::Sysex;
			m_sysexData.push_back(0xf0);
			// The opening 0xf0 counts as position 1, so fillers are the words at positions 4, 8,
			// 12 and so on.
			m_sysexWordCount = 1;
			return false;
		}
		matchBootPattern(_word);
		return false;
	}

	bool Hdi08TxParser::appendSysex(const uint32_t _word)
	{
		// SysEx words have zeros in bits 0 to 15. Any other word ends the message and is read
		// again as an idle word, so a start word is not lost.
		if (_word & 0xffff)
		{
			// an aborted message leaves nothing behind; completed messages stay
			m_sysexData.clear();
			m_state = State::Default;
			return appendIdle(_word);
		}

		++m_sysexWordCount;
		// the TI family's firmware puts a filler word at every fourth position
		if (m_tiFamily && (m_sysexWordCount & 3) == 0)
			return true;

		const auto byte = static_cast<uint8_t>(_word >> 16);
		m_sysexData.push_back(byte);
		if (byte != 0xf7)
			return false;

		m_state = State::Default;
		synthLib::SMidiEvent ev(synthLib::MidiEventSource::Device);
		ev.sysex.swap(m_sysexData);
		m_sysexEvents.push_back(std::move(ev));
		m_sysexData.clear();
		return true;
	}

	bool Hdi08TxParser::appendPreset(const uint32_t _word)
	{
		if (m_remainingPresetBytes == -1)
		{
			const uint32_t first = (_word >> 16) & 0xff;
			m_remainingPresetBytes = (first == 1 || first == 2) ? 256 : (m_tiFamily ? 512 : 256);
		}
		// The count can be cleared from outside during a dump. The word that finds it at 0 ends
		// the state and is not stored.
		if (m_remainingPresetBytes == 0)
		{
			m_state = State::Default;
			return false;
		}
		// Takes the highest byte first and drops the padding of the last word: 256 bytes are 85
		// full words plus one byte of the 86th.
		for (int shift = 16; shift >= 0 && m_remainingPresetBytes > 0; shift -= 8)
		{
			m_presetData.push_back(static_cast<uint8_t>(_word >> shift));
			--m_remainingPresetBytes;
		}
		if (m_remainingPresetBytes == 0)
			m_state = State::Default;
		return false;
	}

	bool Hdi08TxParser::appendValue(const uint32_t _word)
	{
		m_valueWords.push_back(_word);
		if (--m_remainingValueWords == 0)
			m_state = State::Default;
		return false;
	}

	void Hdi08TxParser::matchBootPattern(const uint32_t _word)
	{
		const auto& pattern = bootPattern();
		m_patternWords.push_back(_word);
		if (_word != pattern[m_patternIndex])
		{
			resetPattern();
			return;
		}
		if (++m_patternIndex < pattern.size())
			return;
		// Nothing in this class clears the flag again.
		m_booted = true;
		resetPattern();
	}

	void Hdi08TxParser::resetPattern()
	{
		m_patternIndex = 0;
		m_patternWords.clear();
	}
}
