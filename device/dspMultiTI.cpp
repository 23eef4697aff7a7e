/*
 * Passes each audio block between the host and two DSPs and merges what they return into twelve
 * outputs. processAudio picks the state of its sample type; processAudioTI then feeds both
 * interfaces of both DSPs, takes the main ESAI outputs and lets two readers add the ESAI_1 words
 * on top. Those results cross over: DSP A's go to outputs 6 to 11, beside DSP B's main ones, and
 * DSP B's to outputs 0 to 5. Sync phase, carried words and the last right input sample must
 * survive from block to block.
 */
#include "device/dspMultiTI.h"

#include "base/logging.h"
#include "dsp/peripherals/audio.h"

namespace virusLib
{
	namespace
	{
		// Never shrinks and zeroes only new elements; scratchIn and inputWords rely on that zero
		// fill.
		template<typename T> void grow(std::vector<T>& _v, const size_t _size)
		{
			if (_v.size() < _size)
				_v.resize(_size, T(0));
		}

		void addWord(const uint32_t _word, float& _out)
		{
			float v;
			dsp56k::wordToSample(_word & 0xffffff, v);
			_out += v;
		}

		void addWord(const uint32_t _word, int32_t& _out)
		{
			_out += static_cast<int32_t>(_word & 0xffffff);
		}
	}

	DspMultiTI::DspMultiTI()
		: DspSingle(0x100000, true, "DSP A", false)
		, m_dsp2(0x100000, true, "DSP B", false)
	{
		getHDI08().writeHDR(0);
		m_dsp2.getHDI08().writeHDR(0x8000);
		// DSP B takes over the stall flag of DSP A, so one stall ends the waits on both.
		m_dsp2.shareStallFlag(getAudio().getStallFlag());

		for (DspSingle* d : {static_cast<DspSingle*>(this), &m_dsp2})
		{
			auto& rx = d->getPeriphX().getEsai().getAudioInputs();
			rx.push_back(dsp56k::Audio::RxFrame());
			rx.push_back(dsp56k::Audio::RxFrame());
		}
	}

	DspMultiTI::~DspMultiTI()
	{
		// both threads stop before either DSP goes, so neither waits on the other's frames
		m_dsp2.stopDSPThread();
		// The base destructor would stop this thread only after m_dsp2 is destroyed, which is too
		// late.
		stopDSPThread();
	}

	template<typename T>
	void DspMultiTI::TiOutputReader::read(dsp56k::Audio& _esai, T* const* _outputs, const uint32_t _samples, const Indices& _indices)
	{
		const size_t n = _samples;
		grow(words, n * OutWordsPerSample + OutWordsPerSample);

		// The first 36 words are the tail of the previous block, because a group with a phase
		// above 0 spans two blocks.
		size_t w = OutWordsPerSample;
		std::unique_lock hostSide(_esai.getHostSideMutex());
		// a stopped DSP leaves nothing: empty frames instead of a wait for ever
		_esai.popOutputFrames(n * 2, [&](const dsp56k::Audio::TxFrame& frame)
		{
			// each frame fills its 18 words exactly: extra slots are dropped, missing ones read 0
			if (frame.count != Esai1Slots && frame.count != 0 && !slotCountLogged)
			{
				slotCountLogged = true;
				LOG("ESAI_1 transmit frame of " << frame.count << " slots, expected " << Esai1Slots << "; using " << Esai1Slots << " slots per frame");
			}
			for (uint32_t s = 0; s < Esai1Slots; ++s)
			{
				for (uint32_t i = 0; i < 6; ++i)
					words[w++] = s < frame.count ? frame.slots[s][i] : 0;
			}
		});

		hostSide.unlock();

		// Searches only the new words, as the carried ones were searched a block ago. A sync word
		// at i = 50 gives (50 - 11) % 36 = 3, so groups start at words 3, 39, 75. Until one is
		// found, nothing is added to the outputs.
		if (phase < 0)
		{
			for (size_t i = OutWordsPerSample; i < n * OutWordsPerSample + OutWordsPerSample; ++i)
			{
				if (words[i] == SyncWord)
				{
					phase = static_cast<int32_t>((i - SyncWordIndex) % OutWordsPerSample);
					break;
				}
			}
		}

		if (phase >= 0)
		{
			for (size_t j = 0; j < n; ++j)
			{
				const size_t group = static_cast<size_t>(phase) + OutWordsPerSample * j;
				for (size_t k = 0; k < 6; ++k)
					addWord(words[group + _indices[k]], _outputs[k][j]);
			}
		}

		std::copy(words.begin() + static_cast<ptrdiff_t>(n * OutWordsPerSample), words.begin() + static_cast<ptrdiff_t>(n * OutWordsPerSample + OutWordsPerSample), words.begin());
	}

	template<typename T>
	void DspMultiTI::feedEsai1(const T* _in0, const T* _in1, const uint32_t _samples, const uint32_t _latency, TiAudioState<T>& _state)
	{
		const size_t n = _samples;
		grow(_state.inputWords, n * InWordsPerSample);
		auto& words = _state.inputWords;
		for (size_t i = 0; i < n; ++i)
		{
			// Only these two of a sample's 24 words carry audio. With 3 slots of 4 words per
			// frame, word 1 is slot 0, entry 1 of the first frame and word 13 the same place in
			// the second.
			words[InWordsPerSample * i + 13] = dsp56k::sampleToWord(_in0[i]);
			words[InWordsPerSample * i + 1] = dsp56k::sampleToWord(_in1[i]);
		}

		auto& esai1 = getPeriphY().getEsai();
		std::lock_guard hostSide(esai1.getHostSideMutex());
		// a sample is two frames here (word 1 in the even one, word 13 in the odd): latency frames
		// come and go two at a time at a sample boundary, so that the pairing stays
		const uint64_t latency = static_cast<uint64_t>(_latency) * 2;
		size_t taken = 0;
		// the block's frames first, then one push of them all: DSP A is woken once
		auto& frames = _state.esai1Frames;
		// A sample makes at most four frames: two empty ones for latency and its own two.
		if (frames.size() < n * 4)
			frames.resize(n * 4);
		size_t count = 0;
		for (size_t i = 0; i < n; ++i)
		{
			// Latency changes by at most one sample per input sample: going from 0 to 2 puts an
			// empty pair before each of the first two samples.
			if (latency > m_esai1LatencyFrames)
			{
				frames[count++] = dsp56k::Audio::RxFrame();
				frames[count++] = dsp56k::Audio::RxFrame();
				m_esai1LatencyFrames += 2;
			}
			// Lowering the latency drops a whole input sample; taken skips its 24 words so that
			// the next sample is read from its own start.
			if (latency < m_esai1LatencyFrames)
			{
				m_esai1LatencyFrames -= 2;
				taken += 2 * Esai1Slots * 4;
				continue;
			}
			for (size_t half = 0; half < 2; ++half)
			{
				auto& frame = frames[count++];
				frame.count = Esai1Slots;
				for (uint32_t s = 0; s < Esai1Slots; ++s)
				{
					for (uint32_t r = 0; r < 4; ++r)
						frame.slots[s][r] = words[taken++];
				}
			}
		}
		esai1.pushInputFrames(frames.data(), count);
	}

	template<typename T>
	void DspMultiTI::processAudioTI(const T* const* _inputs, T* const* _outputs, const uint32_t _samples, const uint32_t _latency, TiAudioState<T>& _state)
	{
		const size_t n = _samples;
		// Twice the block, because DSP B's ESAI_1 takes two frames per sample.
		grow(_state.scratchIn, n * 2);
		const T* silence = _state.scratchIn.data();
		const T* in0 = _inputs[0] ? _inputs[0] : silence;
		const T* in1 = _inputs[1] ? _inputs[1] : silence;

		std::array<const T*, dsp56k::Audio::InputChannels> in;
		in.fill(silence);

		// DSP A's main ESAI receives silence, its ESAI_1 the host's input
		auto& esaiA = getPeriphX().getEsai();
		esaiA.processAudioInput<T>(in.data(), n, _latency);
		feedEsai1(in0, in1, _samples, _latency, _state);

		// DSP B's main ESAI gets the input with the right channel one sample late
		grow(_state.delayedRight, n);
		// After a last right sample of 9, a block 1, 2, 3 goes out as 9, 1, 2 and the 3 is kept.
		// An empty block has no last sample, so it must leave the kept one alone.
		if (n)
		{
			_state.delayedRight[0] = _state.lastRightInput;
			std::copy(in1, in1 + n - 1, _state.delayedRight.begin() + 1);
			_state.lastRightInput = in1[n - 1];
		}
		auto& esaiB = m_dsp2.getPeriphX().getEsai();
		in[0] = in0;
		in[1] = _state.delayedRight.data();
		esaiB.processAudioInput<T>(in.data(), n, _latency);

		in.fill(silence);
		m_dsp2.getPeriphY().getEsai().processAudioInput<T>(in.data(), n * 2, static_cast<uint64_t>(_latency) * 2);

		grow(_state.scratchOut, n * 2);
		T* discard = _state.scratchOut.data();
		std::array<T*, 12> outs;
		for (size_t c = 0; c < 12; ++c)
			outs[c] = _outputs[c] ? _outputs[c] : discard;

		std::array<T*, dsp56k::Audio::OutputChannels> out;
		out.fill(discard);
		for (size_t c = 0; c < 6; ++c)
			out[4 + c] = outs[c];
		esaiA.processAudioOutput<T>(n, out.data());
		for (size_t c = 0; c < 6; ++c)
			out[4 + c] = outs[6 + c];
		esaiB.processAudioOutput<T>(n, out.data());

		// The readers add to what the buffers hold, so they come after the main outputs.
		_state.readerA.read(getPeriphY().getEsai(), outs.data() + 6, _samples, IndicesA);
		_state.readerB.read(m_dsp2.getPeriphY().getEsai(), outs.data(), _samples, IndicesB);
	}

	void DspMultiTI::processAudio(TInInt _inputs, TOutInt _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioTI<int32_t>(_inputs, _outputs, _samples, _latency, m_stateInt);
	}

	void DspMultiTI::processAudio(TIn _inputs, TOut _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioTI<float>(_inputs, _outputs, _samples, _latency, m_stateFloat);
	}
}
