#pragma once

#include "plugin/listenerList.h"
#include "plugin/midiPacket.h"
#include "plugin/parameter.h"
#include "plugin/parameterDescriptions.h"
#include "plugin/parameterLinks.h"
#include "plugin/parameterLocking.h"
#include "plugin/softknob.h"

#include "synth/midiTypes.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pluginLib
{
	class Processor;

	// The parameters of every part, built from the description file, and the traffic between them
	// and the device: changes go out as SysEx through the bridge, device output and controller
	// messages come in through a queue that a 10 ms timer parses on the message thread.
	class Controller : public juce::Timer
	{
	public:
		static constexpr uint8_t MaxParts = 16;
		static constexpr uint32_t InvalidParameterIndex = 0xffffffff;

		struct SynthParamIndex
		{
			uint8_t page = 0;
			uint8_t part = 0;
			uint8_t index = 0;

			bool operator<(const SynthParamIndex& _o) const
			{
				return std::tie(page, part, index) < std::tie(_o.page, _o.part, _o.index);
			}
		};

		using ParameterList = std::vector<Parameter*>;
		using NameFunction = Parameter::NameFunction;

		ListenerList<uint8_t> onCurrentPartChanged;

		Controller(Processor& _processor, const std::string& _descriptionFileName);
		~Controller() override;

		Controller(const Controller&) = delete;
		Controller& operator=(const Controller&) = delete;

		void timerCallback() override;

		// Whether the timer ran lately, so the message thread dispatches and work posted to it runs
		bool isTimerTicking() const;

		virtual bool sendParameterChange(const Parameter& _parameter, uint8_t _value) = 0;
		virtual bool setCurrentPart(uint8_t _part);
		virtual uint8_t getPartCount() const { return MaxParts; }
		virtual bool parseSysexMessage(const std::vector<uint8_t>& _message, synthLib::MidiEventSource _source) = 0;
		virtual bool parseControllerMessage(const synthLib::SMidiEvent& _event) = 0;
		virtual bool parseMidiMessage(const synthLib::SMidiEvent& _event);
		virtual void onStateLoaded() = 0;
		virtual Parameter* createParameter(Controller& _controller, const Description& _desc, uint8_t _part, int _uniqueId, const NameFunction& _nameFunction);
		virtual bool isDerivedParameter(Parameter& _existing, Parameter& _added) const;

		// sending; any thread
		void sendSysEx(std::span<const uint8_t> _message) const;
		bool sendSysEx(const std::string& _packetName) const;
		bool sendSysEx(const std::string& _packetName, const MidiPacket::Data& _data) const;
		void sendMidiEvent(const synthLib::SMidiEvent& _event) const;
		void sendMidiEvent(uint8_t _a, uint8_t _b, uint8_t _c, uint32_t _offset, synthLib::MidiEventSource _source) const;

		// lookups
		Parameter* getParameter(uint32_t _index, uint8_t _part = 0) const;
		Parameter* getParameter(const std::string& _name, uint8_t _part = 0) const;
		uint32_t getParameterIndexByName(const std::string& _name) const;
		juce::Value* getParamValueObject(uint32_t _index, uint8_t _part) const;
		const ParameterList& findSynthParam(uint8_t _part, uint8_t _page, uint8_t _index) const;
		const ParameterList& findSynthParam(const SynthParamIndex& _index) const;
		const MidiPacket* getMidiPacket(const std::string& _name) const;
		std::set<std::string> getRegionIdsForParameter(const Parameter* _param) const;
		std::set<std::string> getRegionIdsForParameter(const std::string& _parameterName) const;
		uint8_t getCurrentPart() const { return m_currentPart; }
		const ParameterDescriptions& getParameterDescriptions() const { return m_descriptions; }
		Processor& getProcessor() const { return m_processor; }
		ParameterLocking& getParameterLocking() { return m_locking; }
		ParameterLinks& getParameterLinks() { return m_parameterLinks; }
		SoftKnob* getSoftKnob(const Parameter* _knob) const;

		// packets
		bool createNamedParamValues(MidiPacket::ParamValues& _params, const std::string& _packetName, uint8_t _part) const;
		bool createNamedParamValues(MidiPacket::ParamValues& _params, const std::vector<std::optional<int>>& _values) const;
		bool createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, uint8_t _part) const;
		bool createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, const MidiPacket::ParamValues& _values) const;
		bool createMidiDataFromPacket(std::vector<uint8_t>& _sysex, const std::string& _packetName, const MidiPacket::Data& _data, const std::vector<std::optional<int>>& _values) const;
		bool parseMidiPacket(const MidiPacket& _packet, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const;
		bool parseMidiPacket(const MidiPacket& _packet, MidiPacket::Data& _data, std::vector<std::optional<int32_t>>& _values, const std::vector<uint8_t>& _message) const;
		bool parseMidiPacket(const std::string& _packetName, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const;
		bool parseMidiPacket(std::string& _packetName, MidiPacket::Data& _data, MidiPacket::ParamIndexMap& _values, const std::vector<uint8_t>& _message) const;

		// The byte of a packet that carries this parameter, with the other items of that byte at their
		// current values
		bool combineParameterChange(uint8_t& _result, const std::string& _packetName, const Parameter& _parameter, int _value) const;

		void applyPatchParameters(const MidiPacket::ParamIndexMap& _params, uint8_t _part) const;
		bool setParameterValues(const std::map<std::string, int>& _values, uint8_t _part) const;

		// the queue; audio thread and MIDI input thread
		void addPluginMidiOut(const std::vector<synthLib::SMidiEvent>& _events);
		void addMidiMessage(const synthLib::SMidiEvent& _event);

		// A parameter changed off the message thread; its juce::Value follows on the next timer pass.
		void onParameterValueStale() { m_parametersStale.store(true); }

	protected:
		void registerParams(juce::AudioProcessor& _processor, NameFunction _nameFunction = {});

	private:
		static std::string loadDescriptionText(const Processor& _processor, const std::string& _fileName);
		void syncStaleValueObjects();
		void createSoftKnobs();
		Parameter* chooseParameterToRead(Parameter* _p) const;

		Processor& m_processor;
		ParameterDescriptions m_descriptions;
		uint8_t m_currentPart = 0;
		std::mutex m_midiMessagesLock;
		std::atomic<int64_t> m_lastTimerTickMs{0};
		std::vector<synthLib::SMidiEvent> m_midiMessages;
		// the timer parses from here; swapped with m_midiMessages so both keep their capacity
		std::vector<synthLib::SMidiEvent> m_midiMessagesParsing;
		std::map<SynthParamIndex, ParameterList> m_synthInternalParams;
		std::map<SynthParamIndex, ParameterList> m_synthParams;
		std::array<ParameterList, MaxParts> m_paramsByParamType;
		std::vector<std::unique_ptr<Parameter>> m_synthInternalParamList;
		std::vector<Parameter*> m_allParameters;
		std::atomic<bool> m_parametersStale{false};
		// last: they listen to the parameters and go before them
		ParameterLocking m_locking{*this};
		ParameterLinks m_parameterLinks{*this};
		// by knob parameter: a knob shared by all parts has one
		std::map<const Parameter*, std::unique_ptr<SoftKnob>> m_softKnobs;
	};
}
