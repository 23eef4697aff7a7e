#pragma once

#include "device/romFile.h"

#include "dsp/core/memory.h"
#include "dsp/peripherals/peripherals.h"
#include "synth/dspMemoryPatch.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace dsp56k
{
	class DSP;
	class DSPThread;
	class Jit;
}

namespace virusLib
{
	// One emulated DSP of the synthesizer with everything it runs on: memory, the peripheral sets
	// of its chip, the core with its recompiler and the thread that runs it; it boots the firmware
	// and moves the host's audio in and out.
	class DspSingle
	{
	public:
		using TIn = const float* const*;
		using TOut = float* const*;
		using TInInt = const int32_t* const*;
		using TOutInt = int32_t* const*;

		static constexpr size_t MemoryAlignment = 128;
		static constexpr uint32_t PrefillWords = dsp56k::HDI08::RingSize;

		DspSingle(uint32_t _memorySize, bool _hasEsai1, const char* _name = nullptr, bool _use56303 = false);
		virtual ~DspSingle();

		DspSingle(const DspSingle&) = delete;
		DspSingle& operator=(const DspSingle&) = delete;

		// Four input and twelve output channel pointers, null meaning none; latency in frames.
		// Blocks until the DSP has produced the output frames.
		virtual void processAudio(TInInt _inputs, TOutInt _outputs, uint32_t _samples, uint32_t _latency);
		virtual void processAudio(TIn _inputs, TOut _outputs, uint32_t _samples, uint32_t _latency);

		// Writes the boot ROM into P memory and feeds the command stream through the host port;
		// returns the boot thread, which ends once the last word has entered the receive ring or
		// the DSP has stopped. The caller joins it.
		std::thread boot(const ROMFile::BootRom& _bootRom, const std::vector<uint32_t>& _commandStream);

		void startDSPThread();
		// Stops the DSP thread (if any); every thread blocked on the DSP's rings is released.
		void stopDSPThread();

		// Runs the task on the DSP's own thread between two batches of instructions, or at once
		// when no thread runs; a task posted to a stopping thread runs when it has stopped
		void post(std::function<void()> _task);
		// Runs every posted task now; the caller is the DSP thread or there is none
		void runPostedTasks();

		// Posted changes of the clock: the values are readable as soon as they are posted
		void postClockPercent(uint32_t _percent);
		void postModelConfig(const ROMFile& _rom, float _samplerate);
		uint32_t getPostedClockPercent() const { return m_postedClockPercent.load(std::memory_order_acquire); }
		// the core clock a posted change will give, else the clock's own
		uint64_t getPostedCoreClock() const;

		// Model A: switches off ESSI1, which carries no audio (posted to the DSP thread)
		void disableESSI1();
		void drainESSI1();

		// Clock and recompiler options of the model at the given device sample rate
		void applyModelConfig(const ROMFile& _rom, float _samplerate);
		void applyModelConfig(DeviceModel _model, float _samplerate);

		// Applies every registered patch set whose identities contain _identity
		static void registerMemoryPatches(const synthLib::DspMemoryPatches& _patches);
		bool applyMemoryPatches(const synthLib::DspMemoryPatches::Identity& _identity) const;

		dsp56k::Memory& getMemory() const { return *m_memory; }
		dsp56k::DSP& getDSP() const { return *m_dsp; }
		dsp56k::Jit& getJit() const { return *m_jit; }
		dsp56k::HDI08& getHDI08() const { return *m_hdi08; }
		dsp56k::Audio& getAudio() const { return *m_audio; }
		dsp56k::EsxiClock& getEsxiClock() const { return *m_esxiClock; }
		dsp56k::Peripherals56362& getPeriphX() { return m_periphX362; }
		dsp56k::Peripherals56367& getPeriphY() { return m_periphY; }
		dsp56k::Peripherals56303& getPeriph56303() { return m_periphX303; }
		// The thread object: only for its owner's thread (construction, teardown)
		dsp56k::DSPThread* getDSPThread() const { return m_dspThread.get(); }
		// Whether a DSP thread runs; readable from any thread
		bool hasDSPThread() const { return m_threadRunning.load(std::memory_order_acquire); }
		const std::string& getName() const { return m_name; }
		bool uses56303() const { return m_use56303; }
		bool hasEsai1() const { return m_hasEsai1; }

		// Whether the audio thread gave up a wait on this DSP's rings (Audio::StallBound)
		bool isAudioStalled() const { return m_audio->isStalled(); }
		// Lets this DSP's interfaces use another's stall flag
		void shareStallFlag(std::atomic<bool>& _flag);

		// The timers of whichever set the DSP runs on
		dsp56k::Timers& getTimers();

		// Words of the command stream handed to the host port so far
		uint32_t getCommandStreamReadIndex() const;

	protected:
		template<typename T> void processAudioT(const T* const* _inputs, T* const* _outputs, uint32_t _samples, uint32_t _latency, std::vector<T>& _scratchIn, std::vector<T>& _scratchOut);

		std::vector<int32_t> m_scratchInInt;
		std::vector<int32_t> m_scratchOutInt;
		std::vector<float> m_scratchInFloat;
		std::vector<float> m_scratchOutFloat;

		// The scratch buffers of a form, grown to _samples; new elements are zero
		template<typename T> static void growScratch(std::vector<T>& _in, std::vector<T>& _out, uint32_t _samples);

		template<typename T> std::vector<T>& scratchIn();
		template<typename T> std::vector<T>& scratchOut();

	private:
		// What the boot thread and the read-RX callback share; the boot thread holds its own
		// reference, so that it may end after the configuration is gone.
		struct BootFeed
		{
			std::vector<uint32_t> commandStream;
			std::atomic<uint32_t> readIndex{0};
			std::atomic<bool> stop{false};
		};

		void feedNextWord();
		void joinDSPThread();

		std::string m_name;
		std::vector<uint8_t> m_memoryBlock;
		dsp56k::DefaultMemoryValidator m_memoryValidator;
		dsp56k::Peripherals56367 m_periphY;
		dsp56k::Peripherals56362 m_periphX362;
		dsp56k::Peripherals56303 m_periphX303;
		dsp56k::PeripheralsNop m_periphNop;
		dsp56k::HDI08* m_hdi08 = nullptr;
		dsp56k::Audio* m_audio = nullptr;
		dsp56k::EsxiClock* m_esxiClock = nullptr;
		dsp56k::Memory* m_memory = nullptr;
		dsp56k::DSP* m_dsp = nullptr;
		dsp56k::Jit* m_jit = nullptr;
		std::unique_ptr<dsp56k::DSPThread> m_dspThread;
		std::shared_ptr<BootFeed> m_boot;
		std::mutex m_postMutex;
		std::mutex m_runMutex;
		uint32_t m_stopping = 0;
		std::atomic<bool> m_threadRunning{false};
		std::vector<std::function<void()>> m_posted;
		std::vector<std::function<void()>> m_running;
		std::atomic<bool> m_hasPosted{false};
		std::atomic<uint32_t> m_postedClockPercent{100};
		std::atomic<uint64_t> m_postedCoreClock{0};
		bool m_use56303;
		bool m_hasEsai1;
	};

	// The Ruro configuration: one DSP56362 with ESAI_1; both ESAIs carry audio.
	class DspSingleSnow : public DspSingle
	{
	public:
		DspSingleSnow();

		void processAudio(TInInt _inputs, TOutInt _outputs, uint32_t _samples, uint32_t _latency) override;
		void processAudio(TIn _inputs, TOut _outputs, uint32_t _samples, uint32_t _latency) override;

	private:
		template<typename T> void processAudioSnow(const T* const* _inputs, T* const* _outputs, uint32_t _samples, uint32_t _latency);
	};
}
