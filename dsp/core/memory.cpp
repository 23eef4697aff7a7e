/*
 * Holds the word storage of the three areas and the symbol names, and writes contents to files as
 * binary, assembly or hex text. A shared mapping is tried first; otherwise a plain buffer is
 * divided up and translateAddress redirects external addresses to P. Accesses by area translate
 * first and check the size second, because translation can change the area. The arrays indexed by
 * area hold P, X and Y in that order.
 */
#include "dsp/core/memory.h"

#include "base/logging.h"
#include "dsp/core/disassembler.h"
#include "dsp/core/lodLoader.h"
#include "dsp/core/opcodes.h"
#include "dsp/core/peripheralsInterface.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>

namespace dsp56k
{
	namespace
	{
		constexpr TWord GuardWords = 1;

		const std::string g_emptyString;
	}

	// The 0x40000 words leave room for internal X and Y, the rest is for P: a P of 0x80000 words
	// needs 0xc0001.
	size_t Memory::requiredBufferWords(const TWord _pSize, const TWord _xySize)
	{
		return static_cast<size_t>(std::max(_pSize, _xySize)) + 0x40000 + GuardWords;
	}

	Memory::Memory(const IMemoryValidator& _validator, const TWord _pSize, const TWord _xySize, TWord* _buffer, const bool _allowMapping)
		: m_validator(_validator)
		, m_size{_pSize, _xySize, _xySize}
	{
		// When the mapping succeeds, a buffer given by the caller stays unused.
		if (_allowMapping)
		{
			m_buffer = std::make_unique<MemoryBuffer>(std::max(_pSize, _xySize), ExternalMemAddress, ExternalMemAddress);

			if (m_buffer->isMapped())
			{
				m_mapped = true;
				m_x = m_buffer->x();
				m_y = m_buffer->y();
				m_p = m_buffer->p();
				m_areas = {m_p, m_x, m_y};
				return;
			}
			m_buffer.reset();
		}

		placeFallback(_buffer);
	}

	// The external start equals _size, so an address beyond an area is redirected to P and fails
	// the size check there too.
	Memory::Memory(const IMemoryValidator& _validator, const TWord _size, TWord* _buffer)
		: m_validator(_validator)
		, m_size{_size, _size, _size}
		, m_externalMemAddress(_size)
	{
		if (!_buffer)
		{
			m_fallbackBuffer.resize(static_cast<size_t>(_size) * 3 + GuardWords, 0);
			_buffer = m_fallbackBuffer.data();
		}
		m_p = _buffer;
		m_x = _buffer + _size;
		m_y = _buffer + static_cast<size_t>(_size) * 2;
		m_areas = {m_p, m_x, m_y};
	}

	Memory::~Memory() = default;

	void Memory::placeFallback(TWord* _buffer)
	{
		const TWord m = std::max(m_size[MemArea_P], m_size[MemArea_X]);

		if (!_buffer)
		{
			m_fallbackBuffer.resize(requiredBufferWords(m_size[MemArea_P], m_size[MemArea_X]), 0);
			_buffer = m_fallbackBuffer.data();
		}

		if (m <= 0x20000)
		{
			m_p = _buffer;
			m_x = _buffer + m;
			m_y = _buffer + m + 0x20000;
		}
		else
		{
			// the external words exist once, inside P
			m_x = _buffer;
			// X runs straight into Y, so m_x[0x20000] is the first Y word. External addresses must
			// pass translateAddress before a raw area pointer is used.
			m_y = _buffer + 0x20000;
			m_p = _buffer + 0x40000;
		}
		m_areas = {m_p, m_x, m_y};
	}

	TWord Memory::get(EMemArea _area, const TWord _address) const
	{
		translateAddress(_area, _address);

		if (_area < MemArea_COUNT && _address < m_size[_area])
			return m_areas[_area][_address];

		LOG("DSP 56300 ERROR: " << "Memory Read: " << std::hex << std::setfill('0') << std::setw(6) << _address);
		return 0;
	}

	bool Memory::set(EMemArea _area, const TWord _address, const TWord _value)
	{
		translateAddress(_area, _address);

		if (_area < MemArea_COUNT && _address < m_size[_area])
			m_areas[_area][_address] = _value & 0xffffff;
		return true;
	}

	void Memory::setSymbol(const char _area, const TWord _address, const std::string& _name)
	{
		m_symbols[_area][_address].insert(_name);
	}

	const std::string& Memory::getSymbol(const EMemArea _area, const TWord _address) const
	{
		if (_area >= MemArea_COUNT)
			return g_emptyString;

		const auto itArea = m_symbols.find("PXY"[_area]);
		if (itArea == m_symbols.end())
			return g_emptyString;

		const auto it = itArea->second.find(_address);
		if (it == itArea->second.end() || it->second.empty())
			return g_emptyString;

		// With several names at one address the sort order of the set decides: "init" wins over
		// "start".
		return *it->second.begin();
	}

	bool Memory::loadLOD(const std::string& _filename)
	{
		LodLoader loader;
		return loader.load(_filename, *this);
	}

	bool Memory::save(const std::string& _filename, const EMemArea _area) const
	{
		if (_area >= MemArea_COUNT)
			return false;

		std::ofstream out(_filename, std::ios::binary | std::ios::trunc);
		if (!out.is_open())
			return false;

		std::vector<char> bytes;
		bytes.reserve(static_cast<size_t>(m_size[_area]) * 3);

		for (TWord i = 0; i < m_size[_area]; ++i)
		{
			// Going through get also picks up external words that are stored in P. The bytes go
			// out most significant first: 0x123456 becomes 12 34 56.
			const TWord w = get(_area, i);
			bytes.push_back(static_cast<char>((w >> 16) & 0xff));
			bytes.push_back(static_cast<char>((w >> 8) & 0xff));
			bytes.push_back(static_cast<char>(w & 0xff));
		}

		out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
		return true;
	}

	bool Memory::saveAssembly(const std::string& _filename, const TWord _start, TWord _count, const bool _skipNops, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY) const
	{
		std::ofstream out(_filename, std::ios::trunc);
		if (!out.is_open())
			return false;

		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		disasm.addSymbols(*this);
		if (_peripheralsX)
			_peripheralsX->setSymbols(disasm);
		if (_peripheralsY)
			_peripheralsY->setSymbols(disasm);

		// only words inside P can be listed
		const TWord size = m_size[MemArea_P];
		// Checked before the subtraction, which would wrap otherwise. With 0x1000 words, a start
		// of 0xff0 and a count of 0x100 leave 0x10.
		if (_start >= size)
			_count = 0;
		else
			_count = std::min(_count, size - _start);

		// The block begins at address 0 so that index equals address; words below _start stay 0.
		std::vector<TWord> words(static_cast<size_t>(_start) + _count, 0);
		for (TWord i = 0; i < _count; ++i)
			words[_start + i] = get(MemArea_P, _start + i);

		std::string text;
		disasm.disassembleMemoryBlock(text, words, _skipNops);
		out << text;
		return true;
	}

	bool Memory::saveAsText(const std::string& _filename, const EMemArea _area, const TWord _start, const TWord _count) const
	{
		std::ofstream out(_filename, std::ios::trunc);
		if (!out.is_open())
			return false;

		char buf[16];
		// 64 bits keep the end from wrapping near the top of the 32-bit range, which would end the
		// loop before its first pass.
		const uint64_t end = static_cast<uint64_t>(_start) + _count;

		for (uint64_t a = _start; a < end; a += 8)
		{
			snprintf(buf, sizeof(buf), "0x%06x:", static_cast<TWord>(a));
			out << buf;

			for (uint64_t i = a; i < std::min(a + 8, end); ++i)
			{
				snprintf(buf, sizeof(buf), " %06x", get(_area, static_cast<TWord>(i)));
				out << buf;
			}
			out << '\n';
		}
		return true;
	}

	void Memory::fillWithInitPattern()
	{
		for (size_t a = 0; a < MemArea_COUNT; ++a)
		{
			for (TWord i = 0; i < m_size[a]; ++i)
			{
				// translateAddress overwrites its argument, so the area is taken afresh for each
				// word.
				auto area = static_cast<EMemArea>(a);
				translateAddress(area, i);
				// Written directly, because set would cut the pattern to 0xcabcab.
				if (i < m_size[area])
					m_areas[area][i] = 0xABCABCAB;
			}
		}
	}
}
