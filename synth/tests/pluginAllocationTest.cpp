#include "synth/plugin.h"
#include "synth/tests/support/passThroughDevice.h"

#include "base/tests/support/allocationCounter.h"

#include <gtest/gtest.h>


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

		// only this thread counts: the logging thread may write lines meanwhile
		const baseLib::test::AllocationCounter allocations;
		for (int b = 0; b < 500; ++b)
			block(b % 3 ? 512 : 300, b % 32);
		return allocations.count();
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
