#include "synth/plugin.h"
#include "synth/tests/support/passThroughDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	// only the audio thread's own allocations count: the logging thread may write lines meanwhile
	thread_local bool g_counting = false;
	std::atomic<uint64_t> g_allocations{0};
}

// Counts allocations while a test asks for it.
void* operator new(const size_t _size)
{
	if (g_counting)
		g_allocations.fetch_add(1, std::memory_order_relaxed);
	if (void* p = std::malloc(_size ? _size : 1))
		return p;
	throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* _p) noexcept { std::free(_p); }
void operator delete(void* _p, size_t) noexcept { std::free(_p); }
#pragma GCC diagnostic pop

namespace
{
	using namespace synthLib;

	// A device that records nothing, so that only the bridge's own allocations are counted; every
	// other read hands out one event.
	class LeanDevice : public test::PassThroughDevice
	{
	public:
		using PassThroughDevice::PassThroughDevice;

		void readMidiOut(std::vector<SMidiEvent>& _out) override
		{
			if (m_toggle ^= true)
				_out.emplace_back(MidiEventSource::Device, 0xb0, 1, 2);
		}

	private:
		bool m_toggle = false;
	};

	uint64_t allocationsDuringSteadyState(const float _hostRate, const float _deviceRate)
	{
		Plugin plugin(new LeanDevice(_deviceRate));
		plugin.setHostSamplerate(_hostRate, 0);
		plugin.setBlockSize(512);

		std::vector<float> in(512, 0.25f), out0(512), out1(512);
		TAudioOutputs outs{};
		outs[0] = out0.data();
		outs[1] = out1.data();
		std::vector<SMidiEvent> midiOut;
		auto block = [&](const uint32_t _n, const int _events) {
			for (int e = 0; e < _events; ++e)
				plugin.addMidiEvent(SMidiEvent(MidiEventSource::Host, 0x90, 60, 100, static_cast<uint32_t>(e)));
			plugin.process({in.data(), in.data(), nullptr, nullptr}, outs, _n, 120.0f, 0.0f, true);
			plugin.getMidiOut(midiOut);
		};

		// let every buffer grow to the largest block and event count first
		for (int b = 0; b < 200; ++b)
			block(b % 2 ? 512 : 300, 32);

		g_allocations = 0;
		g_counting = true;
		for (int b = 0; b < 500; ++b)
			block(b % 3 ? 512 : 300, b % 32);
		g_counting = false;
		return g_allocations.load();
	}

	TEST(PluginAllocation, NoAllocationOnTheAudioPathAtEqualRates)
	{
		EXPECT_EQ(0u, allocationsDuringSteadyState(44100, 44100));
	}

	TEST(PluginAllocation, NoAllocationOnTheAudioPathWithResampling)
	{
		EXPECT_EQ(0u, allocationsDuringSteadyState(44100, 46875));
	}
}
