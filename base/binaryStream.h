#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace baseLib
{
	// Little-endian binary serialisation over an owned, growable buffer or over a fixed buffer of
	// the caller's (external). Typed reads throw std::range_error("end-of-stream") once any read or
	// write has failed; writes never throw and report failure through the fail flag.
	class BinaryStream
	{
	public:
		using SizeType = uint64_t;

		BinaryStream() = default;
		explicit BinaryStream(const std::vector<uint8_t>& _data);
		// External stream over a writable buffer that must outlive the stream.
		BinaryStream(void* _data, SizeType _size);
		// External stream over a read-only buffer: every write fails.
		BinaryStream(const void* _data, SizeType _size);
		// View of the next _length bytes of the parent; the parent's read position moves past them.
		// When fewer are there, the view holds those and is exhausted from the start.
		BinaryStream(BinaryStream& _parent, SizeType _length);

		BinaryStream(BinaryStream&& _other) noexcept;
		BinaryStream& operator=(BinaryStream&& _other) noexcept;
		BinaryStream(const BinaryStream&) = delete;
		BinaryStream& operator=(const BinaryStream&) = delete;

		~BinaryStream() = default;

		bool writeBytes(const void* _data, SizeType _size);
		bool readBytes(void* _data, SizeType _size);

		template<typename T> bool write(const T& _value)
		{
			static_assert(std::is_trivially_copyable_v<T>, "only plain values are written as their bytes");
			return writeBytes(&_value, sizeof(T));
		}

		bool write(const std::string& _value) { return writeCounted(_value.data(), _value.size()); }
		bool write(const std::vector<uint8_t>& _value) { return writeCounted(_value.data(), _value.size()); }
		bool write(const char* _value) = delete;	// a pointer is not a string; write a std::string

		template<typename T> T read()
		{
			static_assert(std::is_trivially_copyable_v<T>, "only plain values are read as their bytes");
			T value{};
			if (!readBytes(&value, sizeof(T)))
				value = T{};
			checkFail();
			return value;
		}

		void read(std::vector<uint8_t>& _value);

		// The written bytes (the first write-position bytes) into _out, replacing or appending.
		void toVector(std::vector<uint8_t>& _out, bool _append = false);

		// Looks ahead for a counted string equal to _text; the read position is restored.
		bool checkString(const std::string& _text);

		// Throws std::range_error("end-of-stream") if any operation has failed.
		void checkFail() const;
		// For writers on top of the stream that refuse what they cannot store.
		void setFail() { m_fail = true; }

		// Makes the stream empty and owned; the owned buffer keeps its capacity.
		void clear();

		// Room for this many bytes in an owned buffer, so that a large stream grows without copies.
		void reserve(const SizeType _bytes) { if (!m_external) m_buffer.reserve(_bytes); }

		SizeType size() const { return m_external ? m_externalSize : m_buffer.size(); }
		const uint8_t* data() const { return m_external ? m_externalData : m_buffer.data(); }
		bool fail() const { return m_fail; }
		bool eof() const { return m_readPos >= size(); }
		bool isExternal() const { return m_external; }

		SizeType getReadPos() const { return m_readPos; }
		void setReadPos(const SizeType _pos) { m_readPos = _pos; }
		SizeType getWritePos() const { return m_writePos; }
		uint32_t getWritePos32() const { return static_cast<uint32_t>(m_writePos); }
		void setWritePos(const SizeType _pos) { m_writePos = _pos; }

		SizeType remainingBytes() const { return m_readPos >= size() ? 0 : size() - m_readPos; }

	private:
		bool writeCounted(const void* _data, size_t _count);
		std::string readString();
		uint8_t* writableData() { return m_external ? m_externalData : m_buffer.data(); }

		uint8_t* m_externalData = nullptr;
		SizeType m_externalSize = 0;
		bool m_external = false;
		SizeType m_readPos = 0;
		SizeType m_writePos = 0;
		std::vector<uint8_t> m_buffer;
		bool m_fail = false;
		bool m_readOnly = false;
	};

	template<> inline std::string BinaryStream::read<std::string>()
	{
		return readString();
	}
}
