#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace virusLib
{
	// The LEDs of the emulated panel in one block: which parts received a channel message and the
	// brightness of the LFO and logo lights (nominally 0..1, the editor clamps them).
	struct FrontpanelState
	{
		static constexpr size_t MessageSize = 31;

		std::array<bool, 16> m_midiEventReceived{};
		std::array<float, 3> m_lfoLevels{};
		float m_logoLevel = 0.0f;
		float m_logoLevelSnow = 0.0f;

		void clear() { *this = FrontpanelState(); }

		// The device's 31-byte message F0 00 20 33 01 00 09, LED word, five little-endian floats, F7
		void toSysex(std::vector<uint8_t>& _out) const;
		// False for fewer than 30 bytes; the header is not checked
		bool fromSysex(const std::vector<uint8_t>& _message);
	};
}
