/*
 * Delays audio by a given latency, with one ring buffer per channel. prepare sizes the rings;
 * process then writes input and reads it back later, after adjustToLatency has brought the
 * distance between the two counters to the wanted delay. The counters run on without wrapping and
 * are masked on access, so ring sizes must be powers of two.
 */
#include "plugin/bypassBuffer.h"

#include <algorithm>
#include <bit>

namespace pluginLib
{
	void BypassBuffer::prepare(const uint32_t _channels, const uint32_t _latency, const uint32_t _maxBlockSize)
	{
		// Latency 100 with blocks of 512 needs 612, rounded up to 1024.
		const auto size = std::max<uint64_t>(MinLineSize, std::bit_ceil(static_cast<uint64_t>(_latency) + _maxBlockSize));

		if (m_lines.size() < _channels)
		{
			m_lines.resize(_channels);
			m_delays.resize(_channels, 0);
		}

		for (auto& line : m_lines)
		{
			// Rings only grow; a smaller request keeps the old one.
			if (line.ring.size() >= size)
				continue;
			// keep what is still to be read, at the same counters
			std::vector<float> ring(size, 0.0f);
			for (auto i = line.readCounter; i < line.writeCounter; ++i)
				ring[i & (size - 1)] = line.ring[i & line.mask];
			line.ring.swap(ring);
			line.mask = size - 1;
		}
	}

	// A longer latency queues silence behind the unread samples, a shorter one skips the oldest of
	// them.
	void BypassBuffer::adjustToLatency(DelayLine& _line, uint32_t& _delay, const uint32_t _latency)
	{
		while (_delay < _latency)
		{
			_line.ring[_line.writeCounter++ & _line.mask] = 0.0f;
			++_delay;
		}
		while (_delay > _latency)
		{
			++_line.readCounter;
			--_delay;
		}
	}

	void BypassBuffer::process(const float* const* _inputs, const uint32_t _numInputs, float* const* _outputs, const uint32_t _numOutputs, const uint32_t _numSamples, const uint32_t _latency)
	{
		for (uint32_t c = 0; c < _numOutputs; ++c)
		{
			float* out = _outputs[c];
			// Without a free slot beyond the latency nothing can be queued, so the channel stays
			// silent.
			if (c >= m_lines.size() || m_lines[c].ring.size() <= _latency)
			{
				std::fill_n(out, _numSamples, 0.0f);
				continue;
			}

			auto& line = m_lines[c];
			auto& delay = m_delays[c];
			const float* in = _inputs[c % _numInputs];
			// The most that can be written before unread samples would be overwritten; larger
			// blocks go through in several pieces.
			const auto piece = static_cast<uint32_t>(line.ring.size() - _latency);

			// the output may be the input's own buffer: each piece is written before it is read
			for (uint32_t pos = 0; pos < _numSamples; pos += piece)
			{
				const auto n = std::min(piece, _numSamples - pos);
				adjustToLatency(line, delay, _latency);
				for (uint32_t i = 0; i < n; ++i)
					line.ring[line.writeCounter++ & line.mask] = in[pos + i];
				for (uint32_t i = 0; i < n; ++i)
					out[pos + i] = line.ring[line.readCounter++ & line.mask];
			}
		}
	}
}
