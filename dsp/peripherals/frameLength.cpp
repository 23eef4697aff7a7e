/*
 * Cuts an oversized frame-length field to the last slot of the largest frame: 31 asks for 32 slots
 * and gives 15.
 */
#include "dsp/peripherals/frameLength.h"

#include "base/logging.h"

namespace dsp56k
{
	uint32_t FrameLength::cutToMaxSlots(const uint32_t _field)
	{
		constexpr uint32_t maxLast = MaxSlots - 1;
		if (!m_logged)
		{
			m_logged = true;
			LOG(m_what << " asks for " << (_field + 1) << " slots per frame, frames are limited to " << MaxSlots << " slots");
		}
		return maxLast;
	}
}
