#include "dsp/core/memoryBuffer.h"

#include "base/logging.h"
#include "dsp/core/hexText.h"

#include <algorithm>
#include <cerrno>
#include <iomanip>

#include <sys/mman.h>
#include <unistd.h>

namespace dsp56k
{
	namespace
	{
		constexpr TWord PageWords = 1024;	// 4 KiB pages; every view starts on a page boundary

		TWord roundUpToPage(const TWord _words)
		{
			return (_words + PageWords - 1) & ~(PageWords - 1);
		}

		void* reserveAddressSpace(const size_t _bytes)
		{
			void* p = mmap(nullptr, _bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
			return p == MAP_FAILED ? nullptr : p;
		}
	}

	MemoryBuffer::MemoryBuffer(const TWord _size, const TWord _minimumSize, const TWord _externalMemAddress)
	{
		const TWord span = roundUpToPage(std::max(_size, _minimumSize));

		if (span <= 0x20000 || span > WindowWords)
			return;

		// The reservation is kept for the lifetime of the buffer: the views replace parts of it
		// with MAP_FIXED, so no other mapping of the process can take an address in between.
		m_reservedAddress = reserveAddressSpace(ReservationBytes);
		if (!m_reservedAddress)
			return;

		m_fileHandle = memfd_create("dsp56k-memory", MFD_CLOEXEC);
		if (m_fileHandle < 0)
			return;

		if (ftruncate(m_fileHandle, static_cast<off_t>(span) * sizeof(TWord) + FileExtraBytes) != 0)
			return;

		if (!createViews(span, _externalMemAddress))
			return;

		if (!selfTest(_externalMemAddress))
		{
			logSelfTestFailure(_externalMemAddress);
			return;
		}

		// start from zeroed words, as the plain-buffer layout does
		for (TWord i = 0; i < 4; ++i)
		{
			m_x[_externalMemAddress - 1 + i] = 0;
			m_y[_externalMemAddress - 1 + i] = 0;
			m_p[_externalMemAddress - 1 + i] = 0;
		}

		LOG("MMU based DSP memory setup successful");
		m_mapped = true;
	}

	bool MemoryBuffer::createViews(const TWord _span, const TWord _externalMemAddress)
	{
		auto* base = static_cast<uint8_t*>(m_reservedAddress);

		uint8_t* windows[3] = {base, base + WindowStride, base + WindowStride * 2};

		const TWord ext = _externalMemAddress;

		// internal X, Y and P
		for (size_t i = 0; i < 3; ++i)
		{
			if (!mapMem(ext * i, ext, windows[i]))
				return false;
		}

		m_x = reinterpret_cast<TWord*>(windows[0]);
		m_y = reinterpret_cast<TWord*>(windows[1]);
		m_p = reinterpret_cast<TWord*>(windows[2]);

		// external memory, once per area, directly behind each internal view
		for (auto* w : windows)
		{
			if (!mapMem(ext * 3, _span - ext, w + ext * sizeof(TWord)))
				return false;
		}

		// the rest of each window aliases one scratch region
		const size_t scratchFileOffset = static_cast<size_t>(_span) + 0x40000;

		for (auto* w : windows)
		{
			for (size_t o = _span; o < WindowWords; o += ScratchChunkWords)
			{
				const size_t count = std::min<size_t>(WindowWords - o, ScratchChunkWords);
				if (!mapMem(scratchFileOffset, count, w + o * sizeof(TWord)))
					return false;
			}
		}

		// guard page behind the P window: the word after the last P word is readable
		if (!mapMem(scratchFileOffset, PageWords, windows[2] + static_cast<size_t>(WindowWords) * sizeof(TWord)))
			return false;

		return true;
	}

	bool MemoryBuffer::selfTest(const TWord _e) const
	{
		m_x[_e - 1] = 0x111111;
		m_y[_e - 1] = 0x222222;
		m_p[_e - 1] = 0x333333;

		for (TWord i = 0; i < 3; ++i)
		{
			m_x[_e + i] = 0xabcdef;
			m_y[_e + i] = 0xabcdef;
			m_p[_e + i] = 0xabcdef;
		}

		m_x[_e + 0] = 0x444444;
		m_y[_e + 1] = 0x555555;
		m_p[_e + 2] = 0x666666;

		const TWord expected[3] = {0x444444, 0x555555, 0x666666};

		if (m_x[_e - 1] != 0x111111 || m_y[_e - 1] != 0x222222 || m_p[_e - 1] != 0x333333)
			return false;

		for (TWord i = 0; i < 3; ++i)
		{
			if (m_x[_e + i] != expected[i] || m_y[_e + i] != expected[i] || m_p[_e + i] != expected[i])
				return false;
		}
		return true;
	}

	void MemoryBuffer::logSelfTestFailure(const TWord _e) const
	{
		LOG("MMU based DSP memory setup FAILED, test has failed:");
		LOG("m_x[_externalMemAddress-1] == 0x111111 ? = " << Hex6{m_x[_e - 1]});
		LOG("m_y[_externalMemAddress-1] == 0x222222 ? = " << Hex6{m_y[_e - 1]});
		LOG("m_p[_externalMemAddress-1] == 0x333333 ? = " << Hex6{m_p[_e - 1]});
		LOG("m_x[_externalMemAddress+0] == 0x444444 ? = " << Hex6{m_x[_e + 0]});
		LOG("m_y[_externalMemAddress+0] == 0x444444 ? = " << Hex6{m_y[_e + 0]});
		LOG("m_p[_externalMemAddress+0] == 0x444444 ? = " << Hex6{m_p[_e + 0]});
		LOG("m_x[_externalMemAddress+1] == 0x555555 ? = " << Hex6{m_x[_e + 1]});
		LOG("m_y[_externalMemAddress+1] == 0x555555 ? = " << Hex6{m_y[_e + 1]});
		LOG("m_p[_externalMemAddress+1] == 0x555555 ? = " << Hex6{m_p[_e + 1]});
		LOG("m_x[_externalMemAddress+2] == 0x666666 ? = " << Hex6{m_x[_e + 2]});
		LOG("m_y[_externalMemAddress+2] == 0x666666 ? = " << Hex6{m_y[_e + 2]});
		LOG("m_p[_externalMemAddress+2] == 0x666666 ? = " << Hex6{m_p[_e + 2]});

		uintptr_t prev = 0;
		for (const auto& [address, words] : m_views)
		{
			const auto a = reinterpret_cast<uintptr_t>(address);
			LOG("Mapped: at " << address << ", size " << Hex6{words} << ", ptrDiff " << Hex6{(a - prev) / 4});
			prev = a;
		}
	}

	TWord* MemoryBuffer::mapMem(const size_t _fileWordOffset, const size_t _wordCount, void* _hostAddress)
	{
		void* p = mmap(_hostAddress, _wordCount * sizeof(TWord), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
		               m_fileHandle, static_cast<off_t>(_fileWordOffset * sizeof(TWord)));

		if (p == MAP_FAILED || p != _hostAddress)
		{
			LOG("Failed to create memory mapping, err " << errno);
			return nullptr;
		}

		m_views[p] = _wordCount;
		return static_cast<TWord*>(p);
	}

	bool MemoryBuffer::unmap(TWord*& _ptr)
	{
		const auto it = m_views.find(_ptr);
		if (it == m_views.end())
			return false;

		// give the range back to the reservation instead of to the process
		void* r = mmap(it->first, it->second * sizeof(TWord), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
		m_views.erase(it);
		_ptr = nullptr;
		return r != MAP_FAILED;
	}

	MemoryBuffer::~MemoryBuffer()
	{
		m_views.clear();

		// the views all live inside the reservation, so releasing it releases them too
		if (m_reservedAddress)
			munmap(m_reservedAddress, ReservationBytes);

		if (m_fileHandle >= 0)
			close(m_fileHandle);
	}
}
