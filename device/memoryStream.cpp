/*
 * Serves a byte range in memory through the standard input stream interface. membuf exposes the
 * range as its get area without copying, and its seeks only move the read pointer, so the bytes
 * must outlive the stream.
 */
#include "device/memoryStream.h"

namespace virusLib
{
	membuf::membuf(const uint8_t* _data, const size_t _size)
	{
		// the get area is never written through: the buffer is read-only
		auto* begin = const_cast<char*>(reinterpret_cast<const char*>(_data));
		m_begin = begin;
		m_end = begin + _size;
		setg(m_begin, m_begin, m_end);
	}

	membuf::pos_type membuf::seekoff(const off_type _off, const std::ios_base::seekdir _dir, const std::ios_base::openmode _which)
	{
		if (!(_which & std::ios_base::in))
			return pos_type(off_type(-1));

		char* base = nullptr;
		switch (_dir)
		{
		case std::ios_base::beg: base = m_begin; break;
		case std::ios_base::cur: base = gptr(); break;
		case std::ios_base::end: base = m_end; break;
		default: return pos_type(off_type(-1));
		}

		const auto target = (base - m_begin) + _off;
		// The position just behind the last byte is allowed; getStreamSize relies on it.
		if (target < 0 || target > m_end - m_begin)
			return pos_type(off_type(-1));
		setg(m_begin, m_begin + target, m_end);
		return pos_type(target);
	}

	membuf::pos_type membuf::seekpos(const pos_type _pos, const std::ios_base::openmode _which)
	{
		return seekoff(off_type(_pos), std::ios_base::beg, _which);
	}

	imemstream::imemstream(const uint8_t* _data, const size_t _size) : std::istream(nullptr), m_buf(_data, _size)
	{
		// The base class is built before m_buf, so it starts without a buffer. Attaching the
		// buffer here also clears the error state that the null buffer caused.
		rdbuf(&m_buf);
	}

	imemstream::imemstream(const std::vector<uint8_t>& _data) : imemstream(_data.data(), _data.size())
	{
	}

	size_t getStreamSize(std::istream& _stream)
	{
		// An earlier end-of-file or failure would make the seeks fail.
		_stream.clear();
		_stream.seekg(0, std::ios_base::end);
		const auto size = _stream.tellg();
		_stream.seekg(0, std::ios_base::beg);
		return size < 0 ? 0 : static_cast<size_t>(size);
	}
}
