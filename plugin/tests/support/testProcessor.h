#pragma once

#include "plugin/controller.h"
#include "plugin/processor.h"

#include "synth/notifier.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pluginLib::test
{
	constexpr char g_testPluginName[] = "QuorvelTest";
	constexpr char g_testVendor[] = "QuorvelTestVendor";
	constexpr char g_descriptionsFile[] = "parameterDescriptions_TI.json";

	// Runs the JUCE message loop on the calling thread (the message thread) for a while
	void pumpMessages(std::chrono::milliseconds _duration);
	// Until the condition holds; false when the time ran out first
	bool pumpMessagesUntil(const std::function<bool()>& _condition, std::chrono::milliseconds _timeout = std::chrono::seconds(30));

	// Sends "parameterchange" for every change, reads "parameterchange" and "singledump" back.
	class TestController : public Controller
	{
	public:
		TestController(Processor& _processor, const std::string& _descriptionFile, uint8_t _partCount = 16);

		bool sendParameterChange(const Parameter& _parameter, uint8_t _value) override;
		uint8_t getPartCount() const override { return m_partCount; }
		bool parseSysexMessage(const std::vector<uint8_t>& _message, synthLib::MidiEventSource _source) override;
		bool parseControllerMessage(const synthLib::SMidiEvent& _event) override;
		void onStateLoaded() override { ++stateLoadedCount; }

		std::atomic<uint32_t> sentParameterChanges{0};
		std::atomic<uint32_t> parsedSysex{0};
		std::atomic<uint32_t> parsedControllers{0};
		std::atomic<uint32_t> stateLoadedCount{0};
		std::vector<synthLib::SMidiEvent> parsed;	// message thread

	private:
		const uint8_t m_partCount;
	};

	// A processor over a device that a factory makes (throwing or returning null as a test needs)
	class TestProcessor : public Processor
	{
	public:
		using DeviceFactory = std::function<synthLib::Device*()>;

		explicit TestProcessor(DeviceFactory _factory, bool _isSynth = true, std::string _descriptionFile = g_descriptionsFile, uint8_t _partCount = 16);
		// with the caller's properties: a plug-in that carries its resources as binary data
		TestProcessor(DeviceFactory _factory, Properties _properties, std::string _descriptionFile = g_descriptionsFile, uint8_t _partCount = 16);
		~TestProcessor() override;

		synthLib::Device* createDevice() override { return m_factory(); }
		Controller* createController() override { return new TestController(*this, m_descriptionFile, m_partCount); }
		void updateTempo(float _bpm) override;

		TestController& getTestController() { return static_cast<TestController&>(getController()); }

		bool hasEditor() const override { return false; }
		juce::AudioProcessorEditor* createEditor() override { return nullptr; }

		std::atomic<float> lastTempo{0.0f};
		DeviceFactory m_factory;

	private:
		static BusesProperties stereoBuses();
		const std::string m_descriptionFile;
		const uint8_t m_partCount;
	};

	// Collects notifications instead of showing them, for the lifetime of the object
	class NotificationRecorder
	{
	public:
		NotificationRecorder();
		~NotificationRecorder();
		std::vector<synthLib::Notification> get() const;
	private:
		mutable std::mutex m_mutex;
		std::vector<synthLib::Notification> m_notifications;
		synthLib::NotifyHook m_previous;
	};

	// One host block of stereo audio
	struct Block
	{
		explicit Block(int _samples, float _fill = 0.0f) : buffer(2, _samples) { for (int c = 0; c < 2; ++c) juce::FloatVectorOperations::fill(buffer.getWritePointer(c), _fill, _samples); }
		juce::AudioBuffer<float> buffer;
		juce::MidiBuffer midi;
	};
}
