#pragma once

#include "dsp/peripherals/audio.h"

#include <cstdint>

namespace dsp56k
{
	// Common base of the serial audio interfaces (ESSI, ESAI), driven by the audio clock: one call
	// of execTX or execRX serves one slot in that direction.
	class Esxi : public Audio
	{
	public:
		virtual void execTX() = 0;
		virtual void execRX() = 0;
		virtual uint32_t getTxEnabledMask() const = 0;
		virtual uint32_t getRxEnabledMask() const = 0;

		uint32_t hasEnabledTransmitters() const { return getTxEnabledMask(); }
		uint32_t hasEnabledReceivers() const { return getRxEnabledMask(); }

		// The status register word (ESSI SSISR: TFS bit 2, RFS bit 3; ESAI SAISR: TFS bit 13,
		// RFS bit 6), read by the clock's frame-sync poll helpers.
		const uint32_t* getStatusWordPtr() const { return m_statusWord; }

	protected:
		explicit Esxi(const uint32_t* _statusWord) : m_statusWord(_statusWord) {}

	private:
		const uint32_t* m_statusWord;
	};
}
