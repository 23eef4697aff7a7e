/*
 * Wraps payloads in tagged, length-prefixed chunks and cuts them apart again. The writer leaves
 * the length at zero and fills it in when destroyed, so nested writers must end inner first, and
 * before the stream does. The reader turns each payload into a view of the stream and offers it to
 * the first handler with its id.
 */
#include "base/chunks.h"

#include "base/logging.h"

#include <limits>
#include <stdexcept>

namespace baseLib
{
	namespace
	{
		bool sameId(const ChunkId& _a, const ChunkId& _b)
		{
			return _a[0] == _b[0] && _a[1] == _b[1] && _a[2] == _b[2] && _a[3] == _b[3];
		}
	}

	ChunkId makeChunkId(const std::string_view _id)
	{
		ChunkId id{};
		for (size_t i = 0; i < 4 && i < _id.size(); ++i)
			id[i] = _id[i];
		return id;
	}

	ChunkWriter::ChunkWriter(BinaryStream& _stream, const std::string_view _id, const uint32_t _version)
		: m_stream(_stream), m_id(makeChunkId(_id)), m_headerPos(_stream.getWritePos())
	{
		for (size_t i = 0; i < 4; ++i)
			m_stream.write(m_id[i]);
		m_stream.write(_version);
		m_lengthPos = m_stream.getWritePos();
		m_stream.write(uint32_t(0));
	}

	ChunkWriter::~ChunkWriter()
	{
		const auto end = m_stream.getWritePos();
		// With the header at 0, the length sits at 8 and the payload starts at 12; an end of 17
		// stores 5.
		const auto payloadEnd = m_lengthPos + 4;
		if (end < payloadEnd)
		{
			// the header itself did not fit, or the writer was moved back into it
			m_stream.setFail();
			return;
		}
		if (end - payloadEnd > std::numeric_limits<uint32_t>::max())
		{
			// a wrong length would make everything after it unreadable
			LOG("Chunk " << m_id.data() << " not written, its payload of " << (end - payloadEnd) << " bytes does not fit a chunk");
			m_stream.setWritePos(m_headerPos);
			m_stream.setFail();
			return;
		}
		m_stream.setWritePos(m_lengthPos);
		m_stream.write(static_cast<uint32_t>(end - payloadEnd));
		m_stream.setWritePos(end);
	}

	bool Chunk::read(BinaryStream& _stream)
	{
		for (size_t i = 0; i < 4; ++i)
			id[i] = _stream.read<char>();
		id[4] = 0;
		version = _stream.read<uint32_t>();
		length = _stream.read<uint32_t>();
		data = BinaryStream(_stream, length);
		return !data.eof();
	}

	BinaryStream Chunk::readData(BinaryStream& _stream)
	{
		read(_stream);
		return std::move(data);
	}

	BinaryStream Chunk::readExpected(BinaryStream& _stream, const std::string_view _id, const uint32_t _version)
	{
		read(_stream);
		if (version != _version || !sameId(id, makeChunkId(_id)))
			return {};
		return std::move(data);
	}

	void ChunkReader::read()
	{
		// Ends because each pass takes at least the 12 header bytes or throws; 1 to 11 stray bytes
		// at the end therefore throw.
		while (m_stream.getReadPos() < m_stream.size())
		{
			Chunk chunk;
			chunk.read(m_stream);
			++m_readCount;
			dispatch(chunk);
		}
	}

	void ChunkReader::dispatch(Chunk& _chunk)
	{
		for (const auto& handler : m_handlers)
		{
			if (!sameId(handler.id, _chunk.id))
				continue;
			// A handler added for version 2 gets 0 to 2; a 3 is dropped without trying later
			// handlers of the same id.
			if (_chunk.version > handler.version)
				return;
			++m_handledCount;
			handler.callback(_chunk.data, _chunk.version);
			return;
		}
	}

	bool ChunkReader::tryRead()
	{
		const auto pos = m_stream.getReadPos();
		try
		{
			read();
			return true;
		}
		catch (const std::range_error&)
		{
			// Only the position is put back; the counts and the effects of handlers that ran
			// remain.
			m_stream.setReadPos(pos);
			return false;
		}
	}
}
