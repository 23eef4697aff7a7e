/*
 * Packs the panel's lights into a fixed-size SysEx message and reads them back, both directions
 * using the same offsets: the LED bits in bytes 7 to 9, the floats from byte 10 on.
 */
#include "device/frontpanelState.h"

#include <cstring>

namespace virusLib
{
	namespace
	{
		// Shifting a uint32_t makes the bytes little-endian whatever the host's order is: 1.0f
		// (0x3f800000) is stored as 00 00 80 3f.
		void putFloat(std::vector<uint8_t>& _out, const size_t _offset, const float _v)
		{
			uint32_t bits;
			std::memcpy(&bits, &_v, sizeof(bits));
			for (size_t i = 0; i < 4; ++i)
				_out[_offset + i] = static_cast<uint8_t>(bits >> (8 * i));
		}

		float getFloat(const std::vector<uint8_t>& _in, const size_t _offset)
		{
			uint32_t bits = 0;
			for (size_t i = 0; i < 4; ++i)
				bits |= static_cast<uint32_t>(_in[_offset + i]) << (8 * i);
			float v;
			std::memcpy(&v, &bits, sizeof(v));
			return v;
		}
	}

	void FrontpanelState::toSysex(std::vector<uint8_t>& _out) const
	{
		_out.assign(MessageSize, 0);
		static constexpr uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x09};
		std::memcpy(_out.data(), header, sizeof(header));
		uint32_t leds = 0;
		for (size_t i = 0; i < m_midiEventReceived.size(); ++i)
			leds |= m_midiEventReceived[i] ? 1u << i : 0u;
		// The 16 flags leave as 2, 7 and 7 bits, high part first: with just index 9 set, leds is
		// 0x200 and the bytes are 00 04 00.
		_out[7] = static_cast<uint8_t>((leds >> 14) & 0x03);
		_out[8] = static_cast<uint8_t>((leds >> 7) & 0x7f);
		_out[9] = static_cast<uint8_t>(leds & 0x7f);
		for (size_t i = 0; i < 3; ++i)
			putFloat(_out, 10 + 4 * i, m_lfoLevels[i]);
		putFloat(_out, 22, m_logoLevel);
		putFloat(_out, 26, m_logoLevelSnow);
		_out[30] = 0xf7;
	}

	bool FrontpanelState::fromSysex(const std::vector<uint8_t>& _message)
	{
		// The last float ends at byte 29, so 30 bytes are enough and a missing F7 is accepted.
		if (_message.size() < 30)
			return false;
		const uint32_t leds = (static_cast<uint32_t>(_message[7]) << 14) | (static_cast<uint32_t>(_message[8]) << 7) | _message[9];
		for (size_t i = 0; i < m_midiEventReceived.size(); ++i)
			m_midiEventReceived[i] = (leds >> i) & 1;
		for (size_t i = 0; i < 3; ++i)
			m_lfoLevels[i] = getFloat(_message, 10 + 4 * i);
		m_logoLevel = getFloat(_message, 22);
		m_logoLevelSnow = getFloat(_message, 26);
		return true;
	}
}
