#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace synthLib
{
	// One conversion direction for any number of channels (at most 12), one libresample handle
	// per channel. Input is pulled from a source function as the conversion needs it.
	class Resampler
	{
	public:
		static constexpr uint32_t MaxChannels = 12;

		using TChannels = std::array<float*, MaxChannels>;
		// Must write exactly _count new samples to each of the first channel-count pointers.
		using TSource = std::function<void(const TChannels& _channels, uint32_t _count)>;

		Resampler(float _samplerateIn, float _samplerateOut);
		~Resampler();

		Resampler(const Resampler&) = delete;
		Resampler& operator=(const Resampler&) = delete;

		// Produces exactly _numSamples samples into each of the first _channelCount outputs.
		uint32_t process(const TChannels& _outputs, uint32_t _channelCount, uint32_t _numSamples, const TSource& _source);

		void setChannelCount(uint32_t _channelCount);
		void closeAll();

		float getSamplerateIn() const { return m_samplerateIn; }
		float getSamplerateOut() const { return m_samplerateOut; }

	private:
		uint32_t processChunk(uint32_t _remaining, const TSource& _source);

		const float m_samplerateIn;
		const float m_samplerateOut;
		const double m_factorInToOut;
		const double m_factorOutToIn;
		double m_inputFraction = 0.0;

		std::vector<void*> m_handles;
		std::vector<std::vector<float>> m_inputBuffers;
		TChannels m_outputPointers{};
		TChannels m_sourcePointers{};
		uint32_t m_channelCount = 0;
	};
}
