#pragma once

#include "device/frontpanelState.h"
#include "device/romFile.h"

#include "synth/device.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <array>
#include <vector>

namespace virusLib
{
	class DspSingle;
	class Microcontroller;

	// The emulated synthesizer as the plug-in drives it: the firmware image, the DSPs of its model
	// and the control microcontroller. Construction boots the firmware and waits, within a bound,
	// until it runs; every block then passes MIDI, audio and the panel state through process.
	class Device : public synthLib::Device
	{
	public:
		static constexpr uint32_t MaxBlockSize = 8192;
		static constexpr uint32_t DefaultBootTimeoutMs = 10000;

		// The last argument is accepted and ignored. Throws synthLib::DeviceException (code 1,
		// naming the model and the step) when the firmware does not boot within the bound.
		Device(ROMFile _rom, float _preferredDeviceSamplerate, float _hostSamplerate, bool _unused = false);
		~Device() override;

		void process(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, size_t _size, const std::vector<synthLib::SMidiEvent>& _midiIn, std::vector<synthLib::SMidiEvent>& _midiOut) override;

		uint32_t getLatencyMidiToOutput() const override;
		uint32_t getLatencyInputToOutput() const override { return 384; }
		std::vector<float> getSupportedSamplerates() const override;
		float getSamplerate() const override { return m_samplerate; }
		std::vector<float> getPreferredSamplerates() const override;
		bool setSamplerate(float _samplerate) override;
		bool isValid() const override { return m_rom.isValid(); }
		bool isStalled() const override { return m_stalled.load(std::memory_order_acquire); }
		bool getState(std::vector<uint8_t>& _state, synthLib::StateType _type) override;
		bool setState(const std::vector<uint8_t>& _state, synthLib::StateType _type) override;
		bool setStateFromLegacyData(const std::vector<uint8_t>& _state) override;
		uint32_t getChannelCountIn() override { return 2; }
		uint32_t getChannelCountOut() override;
		bool setDspClockPercent(uint32_t _percent) override;
		uint32_t getDspClockPercent() const override;
		uint64_t getDspClockHz() const override;
		void readMidiOut(std::vector<synthLib::SMidiEvent>& _midiOut) override;
		void processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, size_t _samples) override;
		bool sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>& _response) override;

		// The bound of every wait of construction; tests and sanitizer builds change it
		static void setBootTimeoutMs(uint32_t _ms);
		static uint32_t getBootTimeoutMs();

		// Applies the registered DSP memory patches of the image's digest to both DSPs
		bool applyDspMemoryPatches() const;

		static bool parseMidiChunk(const std::vector<uint8_t>& _data, std::vector<synthLib::SMidiEvent>& _events);
		static bool parseFxpFxb(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps);
		static bool parseSingleBank(const std::vector<uint8_t>& _data, std::vector<std::vector<uint8_t>>& _dumps);

		const ROMFile& getRom() const { return m_rom; }
		DspSingle& getDsp() const { return *m_dsp; }
		DspSingle* getDsp2() const { return m_dsp2; }
		Microcontroller& getMicrocontroller() const { return *m_mc; }
		uint32_t getNumSamplesProcessed() const { return m_numSamplesProcessed; }
		const FrontpanelState& getFrontpanelState() const { return m_frontpanelState; }

		// The level of a timer between lo and hi; 0 when the timer has no range or the result is
		// not a finite number
		static float timerLevel(uint32_t _tcpr, uint32_t _tlr, float _lo, float _hi);

	private:
		void createDsps();
		void bootDsps();
		void waitForBoot();
		void sendInitialState();
		void onAudioFrame();
		void updateLedLevels();
		void stopDsps();
		void joinBootThreads();

		ROMFile m_rom;
		std::unique_ptr<DspSingle> m_dsp;
		DspSingle* m_dsp2 = nullptr;
		std::unique_ptr<Microcontroller> m_mc;
		uint32_t m_numSamplesProcessed = 0;
		std::atomic<bool> m_stalled{false};
		float m_samplerate = 0.0f;
		FrontpanelState m_frontpanelState;
		synthLib::SMidiEvent m_frontpanelStateMidiEvent;
		std::array<uint8_t, 16> m_digest{};
		std::array<std::thread, 2> m_bootThreads;
	};
}
