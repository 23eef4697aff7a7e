#pragma once

#include "base/binaryStream.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace baseLib
{
	// Chunk layout: four id bytes, u32 version, u32 payload length, payload. Chunks nest.

	// A four-character id with a terminating zero; shorter texts are padded with zero bytes.
	using ChunkId = std::array<char, 5>;
	ChunkId makeChunkId(std::string_view _id);

	// Writes a chunk header on construction; everything written until destruction is the payload.
	// A payload the u32 length cannot describe (4 GiB or more) is refused: the chunk is taken
	// back out of the stream, the stream's fail flag is set and a line is logged.
	class ChunkWriter
	{
	public:
		ChunkWriter(BinaryStream& _stream, std::string_view _id, uint32_t _version);
		~ChunkWriter();

		ChunkWriter(const ChunkWriter&) = delete;
		ChunkWriter& operator=(const ChunkWriter&) = delete;

	private:
		BinaryStream& m_stream;
		ChunkId m_id;
		BinaryStream::SizeType m_headerPos = 0;
		BinaryStream::SizeType m_lengthPos = 0;
	};

	class Chunk
	{
	public:
		// Reads a header and makes data a view of the payload; true when the payload is readable.
		bool read(BinaryStream& _stream);
		// The next chunk's payload, whatever its id and version.
		BinaryStream readData(BinaryStream& _stream);
		// The next chunk's payload if id and version match exactly, else an empty stream; the
		// chunk is consumed either way.
		BinaryStream readExpected(BinaryStream& _stream, std::string_view _id, uint32_t _version);

		ChunkId id{'E', 'R', 'R', 'R', 0};
		uint32_t version = 0;
		uint32_t length = 0;
		BinaryStream data;
	};

	class ChunkReader
	{
	public:
		using ChunkCallback = std::function<void(BinaryStream& _payload, uint32_t _version)>;

		explicit ChunkReader(BinaryStream& _stream) : m_stream(_stream) {}

		// Handlers are tried in the order added; a chunk newer than _maxVersion is skipped.
		void add(const std::string_view _id, const uint32_t _maxVersion, ChunkCallback _callback)
		{
			m_handlers.push_back({makeChunkId(_id), _maxVersion, std::move(_callback)});
		}

		// Reads chunks until the stream is exhausted; stream and handler exceptions pass through.
		void read();
		// As read, but a std::range_error restores the read position and answers false.
		bool tryRead();

		uint32_t getHandledChunkCount() const { return m_handledCount; }
		uint32_t getReadChunkCount() const { return m_readCount; }

	private:
		struct Handler
		{
			ChunkId id;
			uint32_t version;
			ChunkCallback callback;
		};

		void dispatch(Chunk& _chunk);

		BinaryStream& m_stream;
		std::vector<Handler> m_handlers;
		uint32_t m_handledCount = 0;
		uint32_t m_readCount = 0;
	};
}
