#pragma once

#include "plugin/bypassBuffer.h"
#include "plugin/midiPorts.h"

#include "synth/deviceException.h"
#include "synth/midiTypes.h"
#include "synth/plugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace baseLib
{
	class BinaryStream;
	class ChunkReader;
}

namespace pluginLib
{
	class Controller;

	// The plug-in's audio processor: owns the device, the bridge that drives it, the controller and
	// the MIDI ports, and turns every host block into bridge MIDI and audio.
	class Processor : public juce::AudioProcessor
	{
	public:
		struct BinaryDataRef
		{
			int count = 0;
			const char* const* originalFileNames = nullptr;
			const char* const* namedResourceList = nullptr;
			std::function<const char*(const char*, int&)> getNamedResourceFunc;
		};

		struct Properties
		{
			std::string name;
			std::string vendor;
			bool isSynth = true;
			bool acceptsMidi = true;
			bool producesMidi = true;
			bool isMidiEffect = false;
			std::string lv2Uri;
			BinaryDataRef binaryData;
		};

		Processor(const BusesProperties& _busesProperties, Properties _properties);
		~Processor() override;

		// own virtual operations
		virtual synthLib::Device* createDevice() = 0;
		virtual bool setLatencyBlocks(uint32_t _blocks);
		virtual void updateLatencySamples();
		virtual void saveCustomData(std::vector<uint8_t>& _targetBuffer);
		virtual void saveChunkData(baseLib::BinaryStream& _s);
		virtual bool loadCustomData(const std::vector<uint8_t>& _sourceBuffer);
		virtual void loadChunkData(baseLib::ChunkReader& _cr);
		virtual void updateTempo(float) {}
		virtual Controller* createController() = 0;

		// juce::AudioProcessor
		const juce::String getName() const override { return m_name; }
		void prepareToPlay(double _sampleRate, int _maximumExpectedSamplesPerBlock) override;
		void releaseResources() override {}
		void processBlock(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midiMessages) override;
		void processBlockBypassed(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midiMessages) override;
		double getTailLengthSeconds() const override { return 0.0; }
		bool acceptsMidi() const override { return m_acceptsMidi; }
		bool producesMidi() const override { return m_producesMidi; }
		bool isMidiEffect() const override { return m_isMidiEffect; }
		int getNumPrograms() override { return 1; }
		int getCurrentProgram() override { return 0; }
		void setCurrentProgram(int) override {}
		const juce::String getProgramName(int) override { return "default"; }
		void changeProgramName(int, const juce::String&) override {}
		void getStateInformation(juce::MemoryBlock& _destData) override;
		void setStateInformation(const void* _data, int _sizeInBytes) override;
		void getCurrentProgramStateInformation(juce::MemoryBlock& _destData) override;
		void setCurrentProgramStateInformation(const void* _data, int _sizeInBytes) override;
		bool isBusesLayoutSupported(const BusesLayout& _layouts) const override;

		synthLib::Plugin& getPlugin();
		Controller& getController();
		bool hasController() const { return m_controller != nullptr; }
		synthLib::Device* getDevice() const { return m_device; }

		// from the MIDI input port's thread
		void addMidiEvent(const juce::MidiMessage& _message);
		void addMidiEvent(const synthLib::SMidiEvent& _event);

		bool rebootDevice();

		bool setDspClockPercent(uint32_t _percent);
		uint32_t getDspClockPercent() const;
		uint64_t getDspClockHz() const;
		bool setPreferredDeviceSamplerate(float _samplerate);
		float getPreferredDeviceSamplerate() const { return m_preferredDeviceSamplerate; }
		std::vector<float> getSupportedDeviceSamplerates() const;
		std::vector<float> getDevicePreferredSamplerates() const;
		float getHostSamplerate() const { return m_hostSamplerate; }

		std::optional<std::pair<const char*, uint32_t>> findResource(const std::string& _filename) const;

		void setOutputGain(const float _gain) { m_outputGain = _gain; }
		float getOutputGain() const { return m_outputGain; }
		void setInputGain(const float _gain) { m_inputGain = _gain; }
		float getInputGain() const { return m_inputGain; }

		MidiPorts& getMidiPorts() { return m_midiPorts; }
		const Properties& getProperties() const { return m_properties; }
		uint32_t getReportedLatency() const { return m_reportedLatency; }
		const BypassBuffer& getBypassBuffer() const { return m_bypassBuffer; }

		// The folder the user puts firmware files in: the public data folder + "roms/"
		std::string getFirmwareFolder() const;
		// Lines the firmware-missing box adds after its own text (why the files found were refused)
		virtual std::string getFirmwareRefusals() const { return {}; }

		// Reads a host state blob; a damaged one is logged, what was applied before the damage stays
		void setState(const void* _data, size_t _sizeInBytes);

	protected:
		// Hands a new device to the bridge, which carries the old device's state over and frees it
		void replaceDevice(synthLib::Device* _device);

	private:
		void createDeviceAndPlugin();
		void reportDeviceError(const synthLib::DeviceException& _e) const;
		void reportDeviceStall() const;
		void processMidiIn(juce::MidiBuffer& _midiMessages);
		void processMidiOut(juce::MidiBuffer& _midiMessages);
		void prepareBypass();
		// false when the blob's header says it is not ours or too new; throws on an underrun
		bool readState(const void* _data, size_t _sizeInBytes);
		void readGains(baseLib::BinaryStream& _s);
		void readStateAndNotify(const void* _data, size_t _sizeInBytes);
		// Runs the work on the message thread and waits for it when called on another thread while
		// the message thread dispatches; else, or when it does not start within a bound, here.
		void runOnMessageThread(const std::function<void()>& _work);
		static synthLib::SMidiEvent toMidiEvent(const juce::MidiMessage& _message, synthLib::MidiEventSource _source, bool _stripDoubleMarkers);

		std::unique_ptr<Controller> m_controller;
		synthLib::Device* m_device = nullptr;
		std::unique_ptr<synthLib::Plugin> m_plugin;
		std::vector<synthLib::SMidiEvent> m_midiOut;
		const Properties m_properties;
		const juce::String m_name;
		const bool m_isSynth;
		const bool m_acceptsMidi;
		const bool m_producesMidi;
		const bool m_isMidiEffect;
		// set by a host state on the host's thread, read by the audio thread
		std::atomic<float> m_outputGain{1.0f};
		std::atomic<float> m_inputGain{1.0f};
		uint32_t m_dspClockPercent = 100;
		float m_preferredDeviceSamplerate = 0.0f;
		float m_hostSamplerate = 0.0f;
		uint32_t m_maxBlockSize = 0;
		std::atomic<uint32_t> m_reportedLatency{0};
		MidiPorts m_midiPorts;
		BypassBuffer m_bypassBuffer;
		// an invalid device is never processed: its MIDI would only fill the bridge's ring
		std::atomic<bool> m_deviceTakesMidi{false};
		std::atomic<bool> m_stallReported{false};
		// device state goes to and from the device under it, and a device is replaced under it; the
		// audio thread never takes it. Recursive: a chunk reader may replace the device.
		std::recursive_mutex m_deviceStateLock;
		// expires with the processor: a box delayed past it is not shown
		std::shared_ptr<int> m_boxesAlive = std::make_shared<int>(0);
	};
}
