#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <streambuf>
#include <vector>

namespace virusLib
{
	// A read-only stream buffer over a byte range the caller keeps alive, so that the stream
	// readers serve bytes in memory as they serve files.
	class membuf : public std::streambuf
	{
	public:
		membuf(const uint8_t* _data, size_t _size);

	protected:
		pos_type seekoff(off_type _off, std::ios_base::seekdir _dir, std::ios_base::openmode _which) override;
		pos_type seekpos(pos_type _pos, std::ios_base::openmode _which) override;

	private:
		char* m_begin;
		char* m_end;
	};

	class imemstream : public std::istream
	{
	public:
		imemstream(const uint8_t* _data, size_t _size);
		explicit imemstream(const std::vector<uint8_t>& _data);

		imemstream(const imemstream&) = delete;
		imemstream& operator=(const imemstream&) = delete;

	private:
		membuf m_buf;
	};

	// The size of a seekable stream; the read position is left at the start.
	size_t getStreamSize(std::istream& _stream);
}
