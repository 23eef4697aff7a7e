#include "dsp/peripherals/audio.h"
#include "dsp/peripherals/essi.h"
#include "dsp/peripherals/hdi08.h"

#include "dsp/peripherals/tests/support/dspHarness.h"
#include "dsp/peripherals/tests/support/fakeLink.h"

#include "base/logging.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace dsp56k::bench
{
	namespace
	{
		constexpr size_t Block = 64;

		void discardLine(const std::string&) {}
	}

	// Words from the host side to the DSP side, both threads running freely.
	void HostWordsFreeFlowing(benchmark::State& _state)
	{
		test::FakeLink link;
		HDI08 hdi(link, nullptr, 19, 20);
		std::atomic<bool> stop{false};
		uint64_t consumed = 0;
		std::thread dsp([&] {
			while (true)
			{
				const TWord w = hdi.rxRing().pop_front();
				if (w == 0xffffff)
					break;
				++consumed;
			}
		});
		for (auto _ : _state)
			hdi.hostWriteRx(1);
		hdi.rxRing().push_back(0xffffff);
		dsp.join();
		_state.SetItemsProcessed(static_cast<int64_t>(consumed));
	}
	BENCHMARK(HostWordsFreeFlowing)->UseRealTime();

	// One word to the DSP and one back, each side waiting for the other (the sleep/wake path).
	void HostWordsPingPong(benchmark::State& _state)
	{
		test::FakeLink link;
		HDI08 hdi(link, nullptr, 19, 20);
		std::thread dsp([&] {
			while (true)
			{
				const TWord w = hdi.rxRing().pop_front();
				hdi.writeTX(w);
				if (w == 0xffffff)
					break;
			}
		});
		for (auto _ : _state)
		{
			hdi.hostWriteRx(1);
			benchmark::DoNotOptimize(hdi.hostReadTx());
		}
		hdi.hostWriteRx(0xffffff);
		hdi.hostReadTx();
		dsp.join();
		_state.SetItemsProcessed(_state.iterations());
	}
	BENCHMARK(HostWordsPingPong)->UseRealTime();

	// Stereo frames through an interface's rings: the audio thread converts and pushes blocks, the
	// DSP side copies each receive frame into a transmit frame, the audio thread converts them back.
	void AudioFramesFreeFlowing(benchmark::State& _state)
	{
		Audio audio;
		std::atomic<bool> stop{false};
		std::thread dsp([&] {
			Audio::RxFrame in;
			Audio::TxFrame out;
			while (true)
			{
				audio.readRXFrame(in);
				if (in.count == 0)
					break;
				out.count = in.count;
				out.slots[0][0] = in.slots[0][0];
				out.slots[1][0] = in.slots[1][0];
				audio.writeTXFrame(out);
			}
		});

		std::vector<float> buf(Block, 0.25f);
		std::array<const float*, 8> ins;
		std::array<float*, 12> outs;
		std::vector<std::vector<float>> outBufs(12, std::vector<float>(Block));
		for (size_t c = 0; c < 8; ++c)
			ins[c] = buf.data();
		for (size_t c = 0; c < 12; ++c)
			outs[c] = outBufs[c].data();

		for (auto _ : _state)
		{
			audio.processAudioInput<float>(ins.data(), Block, 0);
			audio.processAudioOutput<float>(Block, outs.data());
		}
		audio.getAudioInputs().push_back(Audio::RxFrame{});
		dsp.join();
		_state.SetItemsProcessed(_state.iterations() * Block);
		_state.SetLabel("items are frames");
	}
	BENCHMARK(AudioFramesFreeFlowing)->UseRealTime();

	// One frame at a time: the audio thread waits for each output frame (block size 1).
	void AudioFramesPingPong(benchmark::State& _state)
	{
		Audio audio;
		std::thread dsp([&] {
			Audio::RxFrame in;
			Audio::TxFrame out;
			while (true)
			{
				audio.readRXFrame(in);
				if (in.count == 0)
					break;
				out.count = in.count;
				audio.writeTXFrame(out);
			}
		});

		float sample = 0.5f;
		std::array<const float*, 8> ins;
		std::array<float, 12> outBuf{};
		std::array<float*, 12> outs;
		for (size_t c = 0; c < 8; ++c)
			ins[c] = &sample;
		for (size_t c = 0; c < 12; ++c)
			outs[c] = &outBuf[c];

		for (auto _ : _state)
		{
			audio.processAudioInput<float>(ins.data(), 1, 0);
			audio.processAudioOutput<float>(1, outs.data());
		}
		audio.getAudioInputs().push_back(Audio::RxFrame{});
		dsp.join();
		_state.SetItemsProcessed(_state.iterations());
	}
	BENCHMARK(AudioFramesPingPong)->UseRealTime();

	// A firmware polling an ESSI register: the status word (no log line) against CRB, whose every
	// read writes one line through the log sink.
	void EssiPollStatus(benchmark::State& _state)
	{
		test::FakeLink link;
		Essi essi(link, nullptr, 0);
		for (auto _ : _state)
			benchmark::DoNotOptimize(essi.readSR());
	}
	BENCHMARK(EssiPollStatus);

	void EssiPollCrbDiscardingSink(benchmark::State& _state)
	{
		test::FakeLink link;
		Essi essi(link, nullptr, 0);
		const LogSink previous = getLogSink();
		setLogSink(&discardLine);
		for (auto _ : _state)
			benchmark::DoNotOptimize(essi.readCRB());
		setLogSink(previous);
	}
	BENCHMARK(EssiPollCrbDiscardingSink);

	// The default sink writes to the debugger channel (stderr here), sent to /dev/null for the run.
	void EssiPollCrbDefaultSink(benchmark::State& _state)
	{
		test::FakeLink link;
		Essi essi(link, nullptr, 0);
		std::fflush(stderr);
		const int saved = dup(2);
		const int null = open("/dev/null", O_WRONLY);
		dup2(null, 2);
		for (auto _ : _state)
			benchmark::DoNotOptimize(essi.readCRB());
		std::fflush(stderr);
		dup2(saved, 2);
		close(null);
		close(saved);
	}
	BENCHMARK(EssiPollCrbDefaultSink);

	// The set's service step when nothing is due, and one I/O access through the address dispatch.
	void SetExecIdle(benchmark::State& _state)
	{
		test::DspHarness<Peripherals56362, PeripheralsNop> h;
		uint64_t c = 0;
		for (auto _ : _state)
		{
			h.dsp().regs.instructions = ++c;
			benchmark::DoNotOptimize(h.x().exec());
		}
	}
	BENCHMARK(SetExecIdle);

	void SetReadDispatch(benchmark::State& _state)
	{
		test::DspHarness<Peripherals56362, PeripheralsNop> h;
		TWord a = 0;
		for (auto _ : _state)
		{
			// registers without side effects or log lines: SAISR, TCR, TSMA, a plain word
			static constexpr TWord addresses[] = {0xffffb3, 0xffffb5, 0xffffb9, 0xffff80};
			benchmark::DoNotOptimize(h.x().read(addresses[a++ & 3], Nop));
		}
	}
	BENCHMARK(SetReadDispatch);

	void SetWriteDispatch(benchmark::State& _state)
	{
		test::DspHarness<Peripherals56362, PeripheralsNop> h;
		h.x().write(0xffffb5, 0x3);	// TE0, TE1
		TWord v = 0;
		for (auto _ : _state)
		{
			h.x().write(0xffffa0 + (v & 1), v);
			++v;
		}
	}
	BENCHMARK(SetWriteDispatch);
}

BENCHMARK_MAIN();
