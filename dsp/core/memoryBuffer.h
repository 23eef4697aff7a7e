#pragma once

#include "dsp/core/types.h"

#include <cstddef>
#include <map>

namespace dsp56k
{
	// Backs the three memory areas with one shared file mapping and one view window per area, so
	// that a plain host pointer per area plus any 24-bit word address lands on a valid cell and the
	// external words are one storage seen through X, Y and P.
	class MemoryBuffer
	{
	public:
		static constexpr TWord WindowWords = 0x1000000;			// one window covers the 24-bit address space
		static constexpr size_t WindowStride = 0x4000000;		// bytes between the X, Y and P windows
		static constexpr size_t ReservationBytes = 0x30000000;
		static constexpr TWord ScratchChunkWords = 0x100000;
		static constexpr size_t FileExtraBytes = 0x500000;

		MemoryBuffer(TWord _size, TWord _minimumSize, TWord _externalMemAddress);
		~MemoryBuffer();

		MemoryBuffer(const MemoryBuffer&) = delete;
		MemoryBuffer& operator=(const MemoryBuffer&) = delete;

		TWord* x() const { return m_x; }
		TWord* y() const { return m_y; }
		TWord* p() const { return m_p; }
		bool isMapped() const { return m_mapped; }

		TWord* mapMem(size_t _fileWordOffset, size_t _wordCount, void* _hostAddress);
		bool unmap(TWord*& _ptr);

		const std::map<void*, size_t>& getViews() const { return m_views; }

	private:
		bool createViews(TWord _span, TWord _externalMemAddress);
		bool selfTest(TWord _externalMemAddress) const;
		void logSelfTestFailure(TWord _externalMemAddress) const;

		int m_fileHandle = -1;
		TWord* m_x = nullptr;
		TWord* m_y = nullptr;
		TWord* m_p = nullptr;
		bool m_mapped = false;
		void* m_reservedAddress = nullptr;
		std::map<void*, size_t> m_views;	// host address -> length in words
	};
}
