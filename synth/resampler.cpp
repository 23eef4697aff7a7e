#include "synth/resampler.h"

#include "base/logging.h"

#include <algorithm>
#include <cstring>

#include <libresample.h>

namespace synthLib
{
	namespace
	{
		// A converter that produces nothing this many chunks in a row is not going to recover;
		// the rest of the block is then silence rather than an endless loop.
		constexpr uint32_t g_maxEmptyChunks = 64;
	}

	Resampler::Resampler(const float _samplerateIn, const float _samplerateOut)
		: m_samplerateIn(_samplerateIn)
		, m_samplerateOut(_samplerateOut)
		, m_factorInToOut(static_cast<double>(_samplerateIn / _samplerateOut))
		, m_factorOutToIn(static_cast<double>(_samplerateOut / _samplerateIn))
	{
	}

	Resampler::~Resampler()
	{
		closeAll();
	}

	void Resampler::closeAll()
	{
		for (auto* h : m_handles)
		{
			if (h)
				resample_close(h);
		}
		m_handles.clear();
	}

	void Resampler::setChannelCount(const uint32_t _channelCount)
	{
		const auto count = std::min(_channelCount, MaxChannels);
		closeAll();
		m_handles.resize(count, nullptr);
		m_inputBuffers.resize(count);
		for (auto& b : m_inputBuffers)
			b.clear();
		for (auto& h : m_handles)
			h = resample_open(1, m_factorOutToIn, m_factorOutToIn);
		m_channelCount = count;
	}

	uint32_t Resampler::process(const TChannels& _outputs, const uint32_t _channelCount, const uint32_t _numSamples, const TSource& _source)
	{
		const auto channelCount = std::min(_channelCount, MaxChannels);
		if (m_inputBuffers.size() != channelCount || m_handles.size() != channelCount)
			setChannelCount(channelCount);

		if (m_samplerateIn == m_samplerateOut)
		{
			_source(_outputs, _numSamples);
			return _numSamples;
		}

		uint32_t produced = 0;
		uint32_t emptyChunks = 0;
		while (produced < _numSamples)
		{
			for (uint32_t c = 0; c < m_channelCount; ++c)
				m_outputPointers[c] = _outputs[c] + produced;

			const auto n = processChunk(_numSamples - produced, _source);
			produced += n;

			if (n > 0)
			{
				emptyChunks = 0;
				continue;
			}
			if (++emptyChunks < g_maxEmptyChunks)
				continue;

			LOG("Resampler produced no output, " << (_numSamples - produced) << " samples filled with silence");
			for (uint32_t c = 0; c < m_channelCount; ++c)
				std::fill(_outputs[c] + produced, _outputs[c] + _numSamples, 0.0f);
			produced = _numSamples;
		}
		return produced;
	}

	uint32_t Resampler::processChunk(const uint32_t _remaining, const TSource& _source)
	{
		const double x = static_cast<double>(_remaining) * m_factorInToOut + m_inputFraction;
		const auto needed = x < 0.5 ? 1u : static_cast<uint32_t>(x + 0.5);
		// Chunks shorter than one input sample still take one, which drives the fraction below
		// zero; the unconsumed tail of the buffer covers that surplus, so more than one sample of
		// it is not carried (else it grows without bound with tiny blocks at high ratios).
		m_inputFraction = std::max(x - static_cast<double>(needed), -1.0);

		if (m_channelCount == 0)
		{
			// nothing to convert, but the source still runs for as long as the output lasts
			_source(m_sourcePointers, needed);
			return _remaining;
		}

		const auto have = static_cast<uint32_t>(m_inputBuffers[0].size());
		if (have < needed)
		{
			for (uint32_t c = 0; c < m_channelCount; ++c)
			{
				m_inputBuffers[c].resize(needed);
				m_sourcePointers[c] = m_inputBuffers[c].data() + have;
			}
			_source(m_sourcePointers, needed - have);
		}

		int produced = 0;
		for (uint32_t c = 0; c < m_channelCount; ++c)
		{
			auto& buffer = m_inputBuffers[c];
			int used = 0;
			const int res = m_handles[c] ? resample_process(m_handles[c], m_factorOutToIn, buffer.data(), static_cast<int>(needed), 0, &used,
			                                                m_outputPointers[c], static_cast<int>(_remaining))
			                             : 0;
			if (c == 0)
				produced = std::max(0, res);
			// what the converter did not take stays at the front for the next chunk
			const auto consumed = std::clamp<size_t>(static_cast<size_t>(std::max(0, used)), 0, buffer.size());
			buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(consumed));
		}
		return std::min(static_cast<uint32_t>(produced), _remaining);
	}
}
