#pragma once

#include <cstdint>

namespace dsp56k
{
	// The frame-length fields (ESAI TDC/RDC, ESSI DC) are five bits wide while a frame holds 16
	// slots: a longer frame is cut to 16 slots, which is logged once per interface and field.
	class FrameLength
	{
	public:
		static constexpr uint32_t MaxSlots = 16;

		explicit FrameLength(const char* _what) : m_what(_what) {}

		// The last slot index of a frame for a field value (inline: asked at every slot).
		uint32_t lastSlot(const uint32_t _field) { return _field < MaxSlots ? _field : cutToMaxSlots(_field); }

	private:
		uint32_t cutToMaxSlots(uint32_t _field);

		const char* m_what;
		bool m_logged = false;
	};
}
