#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pluginLib
{
	// One delay line per output channel, so that a bypassed effect still delays its input by the
	// latency the host compensates for. Lines are sized off the audio thread (prepare) to hold the
	// latency plus the largest block; process never allocates and cuts larger blocks into pieces.
	class BypassBuffer
	{
	public:
		static constexpr uint32_t MinLineSize = 32768;

		struct DelayLine
		{
			std::vector<float> ring;
			uint64_t writeCounter = 0;
			uint64_t readCounter = 0;
			uint64_t mask = 0;
		};

		// Grows the lines (never shrinks them); keeps the delayed samples of existing lines.
		void prepare(uint32_t _channels, uint32_t _latency, uint32_t _maxBlockSize);

		// Output channel i gets input channel i % inputs, delayed by _latency samples. Channels
		// beyond the prepared ones are cleared.
		void process(const float* const* _inputs, uint32_t _numInputs, float* const* _outputs, uint32_t _numOutputs, uint32_t _numSamples, uint32_t _latency);

		uint32_t getChannelCount() const { return static_cast<uint32_t>(m_lines.size()); }
		size_t getLineSize() const { return m_lines.empty() ? 0 : m_lines.front().ring.size(); }
		uint32_t getDelay(uint32_t _channel) const { return m_delays[_channel]; }

	private:
		static void adjustToLatency(DelayLine& _line, uint32_t& _delay, uint32_t _latency);

		std::vector<DelayLine> m_lines;
		std::vector<uint32_t> m_delays;
	};
}
