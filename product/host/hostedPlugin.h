#pragma once

#include "product/host/hostEvents.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hostLib
{
	class PluginLibrary;
	struct AEffect;
	struct VstEvents;

	// One plug-in instance in the plug-in binary interface: loaded from a shared object, opened,
	// driven block by block, closed and unloaded when the object goes. The host callback may be
	// called from any thread: from the plug-in's message thread (IOChanged, UpdateDisplay,
	// Automate) as well as from the thread that processes (GetTime, ProcessEvents).
	class HostedPlugin
	{
	public:
		struct Settings
		{
			float sampleRate = 48000.0f;
			int blockSize = 512;
			bool offline = false;	// GetCurrentProcessLevel answers offline instead of real time
		};

		// Loads the object, calls its VSTPluginMain and opens the effect; null with _error set
		// when any step fails
		static std::unique_ptr<HostedPlugin> load(const std::string& _path, const Settings& _settings, std::string& _error);

		~HostedPlugin();
		HostedPlugin(const HostedPlugin&) = delete;
		HostedPlugin& operator=(const HostedPlugin&) = delete;

		// the effect's fixed properties
		int getNumInputs() const;
		int getNumOutputs() const;
		int getNumParameters() const;
		int getNumPrograms() const;
		int32_t getUniqueId() const;
		int32_t getVersion() const;
		int64_t getFlags() const;
		std::string getEffectName();
		std::string getVendorString();
		std::string getProductString();
		int getVendorVersion();
		int getCategory();
		std::string getParameterName(int _index);

		// While suspended: a new rate or block size, taking effect with the next resume
		void setSampleRate(float _rate);
		void setBlockSize(int _frames);

		// effMainsChanged: resume prepares processing (and rereads the latency), suspend ends it
		void resume();
		void suspend();
		bool isResumed() const { return m_resumed; }

		// One block: the events go to the plug-in first (offsets inside the block), then
		// processReplacing. _inputs and _outputs hold getNumInputs/getNumOutputs channels.
		void process(const float* const* _inputs, float* const* _outputs, int _frames, const std::vector<MidiEvent>& _events = {});

		void setParameter(int _index, float _value);
		float getParameter(int _index);

		// effGetChunk/effSetChunk, index 0 (whole state) or 1 (current program), copied at once
		std::vector<uint8_t> getChunk(bool _programOnly = false);
		void setChunk(const std::vector<uint8_t>& _data, bool _programOnly = false);

		// The editor: idle is sent only while it is open
		bool hasEditor() const;
		bool openEditor(void* _parentWindow);
		void idleEditor();
		void closeEditor();
		bool isEditorOpen() const { return m_editorOpen; }

		// The latency the plug-in reported last: read after resume, and again on the host's thread
		// after every IOChanged (the plug-in may write it on the host's thread after its message
		// thread has called IOChanged, so the callback only notes that it changed)
		int getLatency();

		void setTransport(const Transport& _transport);
		double getSamplePosition() const { return m_samplePosition; }

		std::vector<Record> getRecords() const;
		void clearRecords();
		// MIDI the plug-in sent with ProcessEvents, taken out
		std::vector<MidiEvent> takeMidiOut();
		uint32_t getUnknownOpcodeCount() const { return m_unknownOpcodes; }
		int getLastUnknownOpcode() const { return m_lastUnknownOpcode; }

		// the raw dispatcher, for opcodes this class has no call for
		int64_t dispatch(int _opcode, int _index = 0, int64_t _value = 0, void* _ptr = nullptr, float _opt = 0.0f);

		// from the host callback
		int64_t onCallback(int _opcode, int _index, int64_t _value, void* _ptr, float _opt);

	private:
		HostedPlugin(std::shared_ptr<PluginLibrary> _library, const Settings& _settings);
		void readLatency();
		void record(RecordType _type, int _index, float _value, int64_t _ivalue);
		void onProcessEvents(const VstEvents* _events);

		struct TimeInfoStorage;
		struct EventStorage;

		std::shared_ptr<PluginLibrary> m_library;
		AEffect* m_effect = nullptr;
		const bool m_offline;
		// the callback answers these on any thread
		std::atomic<float> m_sampleRate;
		std::atomic<int> m_blockSize;
		bool m_resumed = false;
		bool m_editorOpen = false;
		int m_latency = 0;
		std::atomic<bool> m_latencyChanged{false};
		std::atomic<double> m_samplePosition{0.0};

		std::unique_ptr<TimeInfoStorage> m_timeInfo;
		std::unique_ptr<EventStorage> m_events;

		mutable std::mutex m_recordLock;
		std::vector<Record> m_records;
		std::vector<MidiEvent> m_midiOut;
		std::atomic<uint32_t> m_unknownOpcodes{0};
		std::atomic<int> m_lastUnknownOpcode{0};
	};
}
