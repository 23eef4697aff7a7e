#include "device/dspMultiTI.h"
#include "device/dspSingle.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

// Counts the allocations of the thread that asks for it, so that processAudio can be checked to
// allocate nothing once its buffers have grown.
namespace
{
	thread_local bool t_counting = false;
	thread_local size_t t_allocations = 0;
}

void* operator new(const size_t _size)
{
	if (t_counting)
		++t_allocations;
	if (void* p = std::malloc(_size ? _size : 1))
		return p;
	throw std::bad_alloc();
}

void operator delete(void* _p) noexcept { std::free(_p); }
void operator delete(void* _p, size_t) noexcept { std::free(_p); }

namespace virusLib::test
{
	namespace
	{
		// Queues the output frames one call pops, so that no DSP thread is needed
		void queueOutputs(dsp56k::Audio& _audio, const size_t _frames, const uint32_t _slots)
		{
			dsp56k::Audio::TxFrame f{};
			f.count = _slots;
			for (size_t i = 0; i < _frames; ++i)
				_audio.getAudioOutputs().push_back(f);
		}

		template<typename Dsp, typename Prepare>
		size_t allocationsOfSecondCall(Dsp& _dsp, Prepare _prepare)
		{
			constexpr uint32_t N = 512;
			std::vector<float> in(N, 0.25f);
			std::array<std::vector<float>, 12> out;
			std::array<float*, 12> outs{};
			for (size_t c = 0; c < 12; ++c)
			{
				out[c].assign(N, 0.f);
				outs[c] = out[c].data();
			}
			std::array<const float*, 4> ins{in.data(), in.data(), nullptr, nullptr};
			outs[3] = nullptr;

			_prepare(N);
			t_allocations = 0;
			t_counting = true;
			_dsp.processAudio(ins.data(), outs.data(), N, 0);
			t_counting = false;
			// the counter sees the buffers grow in the first call
			EXPECT_GT(t_allocations, 0u);
			_prepare(N / 2);
			t_allocations = 0;
			t_counting = true;
			_dsp.processAudio(ins.data(), outs.data(), N / 2, 0);
			t_counting = false;
			return t_allocations;
		}
	}

	TEST(ProcessAudio, OneDspAllocatesNothingOnceGrown)
	{
		DspSingle dsp(0x40000, false);
		EXPECT_EQ(allocationsOfSecondCall(dsp, [&](const uint32_t _n) { queueOutputs(dsp.getAudio(), _n, 2); }), 0u);
	}

	TEST(ProcessAudio, TiConfigurationAllocatesNothingOnceGrown)
	{
		DspMultiTI ti;
		auto prepare = [&](const uint32_t _n)
		{
			queueOutputs(ti.getPeriphX().getEsai(), _n, 2);
			queueOutputs(ti.getDSP2().getPeriphX().getEsai(), _n, 2);
			queueOutputs(ti.getPeriphY().getEsai(), 2 * _n, 3);
			queueOutputs(ti.getDSP2().getPeriphY().getEsai(), 2 * _n, 3);
		};
		EXPECT_EQ(allocationsOfSecondCall(ti, prepare), 0u);
	}
}
