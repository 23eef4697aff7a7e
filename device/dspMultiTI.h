#pragma once

#include "device/dspSingle.h"

#include <array>
#include <cstdint>
#include <vector>

namespace virusLib
{
	// The two DSPs of the TI models. This object is DSP A and holds DSP B. Part of the audio runs
	// over both ESAI_1 interfaces in a frame format of the firmware's own: 24 words per sample
	// towards DSP A, 36 words per sample back from each DSP, aligned on a sync word.
	class DspMultiTI : public DspSingle
	{
	public:
		static constexpr uint32_t SyncWord = 0xedc987;
		static constexpr uint32_t SyncWordIndex = 11;
		static constexpr uint32_t OutWordsPerSample = 36;
		static constexpr uint32_t InWordsPerSample = 24;
		static constexpr uint32_t Esai1Slots = 3;
		static constexpr uint32_t FrameWords = Esai1Slots * 6;

		using Indices = std::array<uint32_t, 6>;
		static constexpr Indices IndicesA = {5, 23, 34, 16, 35, 17};
		static constexpr Indices IndicesB = {4, 22, 5, 23, 34, 16};

		// Reads the transmit frames of one ESAI_1, locks on the sync word once and adds the words
		// at the given indices of each sample's group onto six outputs.
		struct TiOutputReader
		{
			std::vector<uint32_t> words;
			int32_t phase = -1;
			bool slotCountLogged = false;

			template<typename T> void read(dsp56k::Audio& _esai, T* const* _outputs, uint32_t _samples, const Indices& _indices);
		};

		template<typename T> struct TiAudioState
		{
			TiOutputReader readerA;
			TiOutputReader readerB;
			std::vector<uint32_t> inputWords;
			T lastRightInput = 0;
			std::vector<T> scratchIn;
			std::vector<T> scratchOut;
			std::vector<T> delayedRight;
			std::vector<dsp56k::Audio::RxFrame> esai1Frames;	// a block's ESAI_1 frames, pushed at once
		};

		DspMultiTI();
		~DspMultiTI() override;

		void processAudio(TInInt _inputs, TOutInt _outputs, uint32_t _samples, uint32_t _latency) override;
		void processAudio(TIn _inputs, TOut _outputs, uint32_t _samples, uint32_t _latency) override;

		DspSingle& getDSP2() { return m_dsp2; }

		const TiAudioState<float>& getFloatState() const { return m_stateFloat; }
		const TiAudioState<int32_t>& getIntState() const { return m_stateInt; }

	private:
		template<typename T> void processAudioTI(const T* const* _inputs, T* const* _outputs, uint32_t _samples, uint32_t _latency, TiAudioState<T>& _state);
		template<typename T> void feedEsai1(const T* _in0, const T* _in1, uint32_t _samples, uint32_t _latency, TiAudioState<T>& _state);

		DspSingle m_dsp2;
		TiAudioState<float> m_stateFloat;
		TiAudioState<int32_t> m_stateInt;
		// latency frames of DSP A's ESAI_1, which this object feeds frame by frame
		uint64_t m_esai1LatencyFrames = 0;
	};
}
