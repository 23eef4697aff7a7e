/*
 * Keeps a read and a write position over one run of bytes, held in an owned vector that grows or
 * in a caller's buffer of fixed size. Typed and counted calls end in writeBytes and readBytes,
 * which check the room first and move a position only on success. A failed call sets a flag that
 * stays until clear or a move assignment replaces it, and checkFail turns it into an exception. A
 * view shares its parent's bytes but has its own positions and flag.
 */
#include "base/binaryStream.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace baseLib
{
	BinaryStream::BinaryStream(const std::vector<uint8_t>& _data)
	{
		writeBytes(_data.data(), _data.size());
		m_readPos = 0;
	}

	BinaryStream::BinaryStream(void* _data, const SizeType _size)
		: m_externalData(static_cast<uint8_t*>(_data)), m_externalSize(_size), m_external(true)
	{
	}

	BinaryStream::BinaryStream(const void* _data, const SizeType _size)
		// writes are refused, so the buffer is never written through this pointer
		: m_externalData(static_cast<uint8_t*>(const_cast<void*>(_data))), m_externalSize(_size), m_external(true), m_readOnly(true)
	{
	}

	BinaryStream::BinaryStream(BinaryStream& _parent, const SizeType _length)
		: m_external(true)
	{
		const auto parentSize = _parent.size();
		const auto start = std::min(_parent.m_readPos, parentSize);
		// The view points into the parent's memory, so it must not be used after an owned parent's
		// buffer has grown and moved.
		m_externalData = _parent.m_external ? _parent.m_externalData : _parent.m_buffer.data();
		if (m_externalData)
			m_externalData += start;

		const auto available = _parent.remainingBytes();
		// With 10 bytes, read position 8 and _length 4, the view gets 2 bytes and starts at 2,
		// while the parent moves to 12.
		if (available < _length)
		{
			// truncated: the view holds only the bytes that are there, so that no copy of its data
			// and no read after a rewind can reach past the parent's buffer; it is exhausted from
			// the start and never written
			m_externalSize = available;
			m_readPos = available;
			m_readOnly = true;
		}
		else
		{
			m_externalSize = _length;
			m_readOnly = _parent.m_readOnly;
		}
		_parent.m_readPos += _length;
	}

	BinaryStream::BinaryStream(BinaryStream&& _other) noexcept
	{
		*this = std::move(_other);
	}

	BinaryStream& BinaryStream::operator=(BinaryStream&& _other) noexcept
	{
		if (this == &_other)
			return *this;
		m_externalData = _other.m_externalData;
		m_externalSize = _other.m_externalSize;
		m_external = _other.m_external;
		m_readPos = _other.m_readPos;
		m_writePos = _other.m_writePos;
		m_buffer = std::move(_other.m_buffer);
		m_fail = _other.m_fail;
		m_readOnly = _other.m_readOnly;
		// The plain members were only copied, so without this the source would still point at the
		// same external buffer.
		_other.clear();
		return *this;
	}

	bool BinaryStream::writeBytes(const void* _data, const SizeType _size)
	{
		const auto sz = size();
		// setWritePos may have put the position past the end, where the unsigned subtraction would
		// wrap.
		const auto room = m_writePos >= sz ? 0 : sz - m_writePos;
		if (room < _size)
		{
			if (m_external)
			{
				m_fail = true;
				return false;
			}
			// Size 10, position 8 and 4 bytes to write leave room for 2, so the buffer becomes 12;
			// a gap before the position is filled with zeros.
			m_buffer.resize(m_writePos + _size);
		}
		else if (m_readOnly)
		{
			m_fail = true;
			return false;
		}
		// An empty source may come with a null pointer, which memcpy must not be given even for
		// zero bytes.
		if (_size)
			std::memcpy(writableData() + m_writePos, _data, _size);
		m_writePos += _size;
		return true;
	}

	bool BinaryStream::readBytes(void* _data, const SizeType _size)
	{
		if (remainingBytes() < _size)
		{
			m_fail = true;
			return false;
		}
		if (_size)
			std::memcpy(_data, data() + m_readPos, _size);
		m_readPos += _size;
		return true;
	}

	bool BinaryStream::writeCounted(const void* _data, const size_t _count)
	{
		if (_count > std::numeric_limits<uint32_t>::max())
		{
			// the count field cannot describe it; writing a wrong count would corrupt what follows
			m_fail = true;
			return false;
		}
		if (!write(static_cast<uint32_t>(_count)))
			return false;
		return _count == 0 || writeBytes(_data, _count);
	}

	std::string BinaryStream::readString()
	{
		const auto count = read<uint32_t>();
		// Checked before allocating, so a corrupt count near 4 GiB throws here instead of asking
		// for that much memory.
		if (count > remainingBytes())
		{
			m_fail = true;
			checkFail();
		}
		std::string s(count, '\0');
		readBytes(s.data(), count);
		checkFail();
		return s;
	}

	void BinaryStream::read(std::vector<uint8_t>& _value)
	{
		const auto count = read<uint32_t>();
		if (count == 0)
		{
			_value.clear();
			return;
		}
		if (count > remainingBytes())
		{
			m_fail = true;
			checkFail();
		}
		_value.resize(count);
		readBytes(_value.data(), count);
		checkFail();
	}

	void BinaryStream::toVector(std::vector<uint8_t>& _out, const bool _append)
	{
		if (m_writePos == 0)
		{
			if (!_append)
				_out.clear();
			return;
		}
		const auto offset = _append ? _out.size() : 0;
		// The copy starts at the front and leaves the read position at the write position, so a
		// caller in mid-read loses its place.
		m_readPos = 0;
		if (m_writePos > size())
		{
			// the write position was moved past the data: there is nothing to copy from there
			m_fail = true;
			if (!_append)
				_out.clear();
			return;
		}
		_out.resize(offset + m_writePos);
		readBytes(_out.data() + offset, m_writePos);
	}

	bool BinaryStream::checkString(const std::string& _text)
	{
		const auto pos = m_readPos;
		uint32_t count;
		try
		{
			count = read<uint32_t>();
		}
		catch (...)
		{
			m_readPos = pos;
			throw;
		}

		bool equal = false;
		if (count == _text.size())
		{
			std::string s(count, '\0');
			if (readBytes(s.data(), count))
				equal = s == _text;
			else
				equal = _text.empty();
		}
		m_readPos = pos;
		return equal;
	}

	void BinaryStream::checkFail() const
	{
		if (m_fail)
			throw std::range_error("end-of-stream");
	}

	void BinaryStream::clear()
	{
		m_externalData = nullptr;
		m_externalSize = 0;
		m_external = false;
		m_readPos = 0;
		m_writePos = 0;
		m_buffer.clear();
		m_fail = false;
		m_readOnly = false;
	}
}
