#pragma once

#include "dsp/core/types.h"
#include "dsp/peripherals/ringBuffer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace dsp56k
{
	// Sample conversions between the host's arrays and 24-bit DSP words.
	inline TWord sampleToWord(const float _x)
	{
		// NaN has no integer value; it becomes silence instead of an undefined conversion
		if (std::isnan(_x))
			return 0;
		double v = static_cast<double>(_x) * 8388608.0;
		if (v < -8388608.0)
			v = -8388608.0;
		else if (v > 8388607.0)
			v = 8388607.0;
		return static_cast<TWord>(static_cast<int32_t>(v)) & 0xffffff;
	}

	inline TWord sampleToWord(const int32_t _x)
	{
		return static_cast<TWord>(_x);
	}

	inline void wordToSample(const TWord _w, float& _out)
	{
		const int32_t s = static_cast<int32_t>(_w << 8) >> 8;
		_out = static_cast<float>(s) * (1.0f / 8388608.0f);
	}

	inline void wordToSample(const TWord _w, int32_t& _out)
	{
		_out = static_cast<int32_t>(_w);
	}

	// The frame rings of one serial audio interface and the conversion of host sample arrays into
	// receive frames and of transmit frames back into sample arrays.
	class Audio
	{
	public:
		static constexpr uint32_t MaxSlots = 16;
		static constexpr uint32_t RingSize = 32768;
		static constexpr uint32_t InputChannels = 8;
		static constexpr uint32_t OutputChannels = 12;

		template<uint32_t Words>
		struct Frame
		{
			std::array<std::array<TWord, Words>, MaxSlots> slots;
			uint32_t count = 0;

			Frame() = default;
			Frame(const Frame& _f) { *this = _f; }

			// Only the slots in use are copied
			Frame& operator=(const Frame& _f)
			{
				count = _f.count;
				for (uint32_t i = 0; i < count && i < MaxSlots; ++i)
					slots[i] = _f.slots[i];
				return *this;
			}
		};

		using RxFrame = Frame<4>;
		using TxFrame = Frame<6>;

		using RxRing = RingBuffer<RxFrame, RingSize, true>;
		using TxRing = RingBuffer<TxFrame, RingSize, true>;

		using Callback = std::function<void(Audio*)>;

		// How long the audio thread waits on a ring while no frame moves before it takes the
		// firmware for stalled: far beyond a JIT warm-up or a loaded machine's pause
		static constexpr std::chrono::milliseconds StallBound{2000};

		Audio();
		virtual ~Audio();

		Audio(const Audio&) = delete;
		Audio& operator=(const Audio&) = delete;

		// Called on the DSP thread after every transmit frame
		void setCallback(const Callback& _callback, int _unused = 0);

		// DSP thread
		void readRXFrame(RxFrame& _frame);
		void writeTXFrame(const TxFrame& _frame);

		// Audio thread: inputs are eight channel arrays, outputs twelve
		template<typename T> void processAudioInput(const T* const* _inputs, size_t _count, uint64_t _latency);
		template<typename T> void processAudioOutput(size_t _count, T* const* _outputs);

		// Audio thread, with getHostSideMutex held: hands the next _count transmit frames to
		// _each(const TxFrame&) in order, sleeping once per chunk of frames rather than once per
		// frame. Once terminate() has released the wait, the frames still there come singly, then
		// empty frames.
		template<typename Each> void popOutputFrames(size_t _count, Each&& _each);

		// Audio thread, with getHostSideMutex held: pushes a receive frame, waiting at most the
		// stall bound without progress; false when it was not stored (stalled or terminated)
		bool pushInputFrame(const RxFrame& _frame);
		// The same for _count frames: those the ring has room for at once (the DSP thread is woken
		// once for them), the rest one at a time; returns how many were stored
		size_t pushInputFrames(const RxFrame* _frames, size_t _count);

		// Set once a wait of the audio thread passed the stall bound; from then on its waits
		// return at once (inputs dropped, empty output frames). Interfaces of one device may
		// share one flag, so that one stall ends the waits on all of them.
		bool isStalled() const { return m_stalled->load(std::memory_order_acquire); }
		void shareStallFlag(std::atomic<bool>& _flag) { m_stalled = &_flag; }
		std::atomic<bool>& getStallFlag() const { return *m_stalled; }
		// For tests: a shorter bound
		static void setStallBound(std::chrono::milliseconds _bound);
		static std::chrono::milliseconds getStallBound();

		// Releases every thread that waits on either ring: the DSP thread and the audio thread.
		// Afterwards the transmit ring is empty and the receive ring full of empty frames; a read
		// of an empty ring gives an empty frame and a push into a full ring drops its frame.
		void terminate();

		RxRing& getAudioInputs() { return m_audioInputs; }
		TxRing& getAudioOutputs() { return m_audioOutputs; }
		const RxRing& getAudioInputs() const { return m_audioInputs; }
		const TxRing& getAudioOutputs() const { return m_audioOutputs; }

		uint64_t getLatencyFrames() const { return m_latencyFrames; }

		// For host-side code that moves frames through the rings itself (a frame format of its
		// own): hold it around those pushes and pops, as processAudioInput and Output do
		std::mutex& getHostSideMutex() { return m_hostSideMutex; }

	private:
		Callback m_callback;
		RxRing m_audioInputs;
		TxRing m_audioOutputs;
		uint64_t m_latencyFrames = 0;
		std::vector<RxFrame> m_inputFrames;		// a block's receive frames, pushed at once
		std::atomic<bool> m_ownStalled{false};
		std::atomic<bool>* m_stalled = &m_ownStalled;
		void markStalled(const char* _what);
		// held by the audio thread's calls; terminate drains and fills the rings under it, so each
		// ring keeps one producer and one consumer
		std::mutex m_hostSideMutex;
	};

	template<typename T>
	void Audio::processAudioInput(const T* const* _inputs, const size_t _count, const uint64_t _latency)
	{
		std::lock_guard lock(m_hostSideMutex);
		// the block's frames first, then one push of them all: the DSP thread is woken once
		if (m_inputFrames.size() < 2 * _count)
			m_inputFrames.resize(2 * _count);
		size_t frames = 0;
		for (size_t i = 0; i < _count; ++i)
		{
			if (_latency > m_latencyFrames)
			{
				m_inputFrames[frames++] = RxFrame();
				++m_latencyFrames;
			}

			if (_latency < m_latencyFrames)
			{
				--m_latencyFrames;
				continue;
			}

			RxFrame& frame = m_inputFrames[frames++];
			frame.count = 2;
			for (uint32_t r = 0; r < 4; ++r)
			{
				frame.slots[0][r] = sampleToWord(_inputs[r * 2][i]);
				frame.slots[1][r] = sampleToWord(_inputs[r * 2 + 1][i]);
			}
		}
		pushInputFrames(m_inputFrames.data(), frames);
	}

	template<typename T>
	void Audio::processAudioOutput(const size_t _count, T* const* _outputs)
	{
		std::lock_guard lock(m_hostSideMutex);
		size_t i = 0;
		popOutputFrames(_count, [&](const TxFrame& _frame)
		{
			for (uint32_t s = 0; s < 2 && s < _frame.count; ++s)
			{
				for (uint32_t w = 0; w < 6; ++w)
					wordToSample(_frame.slots[s][w], _outputs[w * 2 + s][i]);
			}
			++i;
		});
	}

	template<typename Each>
	void Audio::popOutputFrames(const size_t _count, Each&& _each)
	{
		size_t done = 0;
		auto take = [&](const TxFrame& _frame)
		{
			_each(_frame);
			++done;
		};
		while (done < _count && !isStalled())
		{
			const size_t chunk = _count - done < TxRing::Capacity ? _count - done : TxRing::Capacity;
			const auto r = m_audioOutputs.popUnlessCancelledFor(chunk, take, getStallBound());
			if (r == WaitResult::Stalled)
				markStalled("transmit");
			if (r != WaitResult::Taken)
				break;
		}

		// a DSP side that has terminated leaves nothing: an empty frame; a stalled one the frames
		// that are there, without a wait
		TxFrame frame{};
		for (; done < _count; ++done)
		{
			if (isStalled())
			{
				if (m_audioOutputs.empty() || !m_audioOutputs.popUnlessCancelled(frame))
					frame.count = 0;
			}
			else if (!m_audioOutputs.popUnlessCancelled(frame))
			{
				frame.count = 0;
			}
			_each(frame);
		}
	}
}
