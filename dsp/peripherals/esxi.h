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

		// The enabled transmitters and receivers: the enable bits of a control register, read
		// where the interface keeps it, so that the clock asks them every slot without a call
		uint32_t getTxEnabledMask() const { return *m_txControl & m_txEnableBits; }
		uint32_t getRxEnabledMask() const { return *m_rxControl & m_rxEnableBits; }

		uint32_t hasEnabledTransmitters() const { return getTxEnabledMask(); }
		uint32_t hasEnabledReceivers() const { return getRxEnabledMask(); }

		// The status register word (ESSI SSISR: TFS bit 2, RFS bit 3; ESAI SAISR: TFS bit 13,
		// RFS bit 6), read by the clock's frame-sync poll helpers.
		const uint32_t* getStatusWordPtr() const { return m_statusWord; }

	protected:
		Esxi(const uint32_t* _statusWord, const uint32_t* _txControl, const uint32_t _txEnableBits, const uint32_t* _rxControl, const uint32_t _rxEnableBits)
			: m_statusWord(_statusWord), m_txControl(_txControl), m_rxControl(_rxControl), m_txEnableBits(_txEnableBits), m_rxEnableBits(_rxEnableBits)
		{
		}

	private:
		const uint32_t* m_statusWord;
		const uint32_t* m_txControl;
		const uint32_t* m_rxControl;
		uint32_t m_txEnableBits;
		uint32_t m_rxEnableBits;
	};
}
