#pragma once

#include "device/frontpanelState.h"
#include "device/hdi08MidiQueue.h"
#include "device/hdi08Queue.h"
#include "device/hdi08TxParser.h"
#include "device/romFile.h"

#include "synth/deviceTypes.h"
#include "synth/midiTypes.h"

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

namespace virusLib
{
	class DspSingle;

	// The synthesizer's control microcontroller: preset banks and edit buffers, the SysEx protocol,
	// and the host-port words (control commands, preset uploads, MIDI) towards each DSP's firmware.
	class Microcontroller
	{
	public:
		static constexpr size_t PresetSize = 512;
		using TPreset = std::array<uint8_t, PresetSize>;

		static constexpr uint8_t PageA = 0x70;
		static constexpr uint8_t PageB = 0x71;
		static constexpr uint8_t PageC = 0x72;
		static constexpr uint8_t PageTI = 0x73;
		static constexpr uint8_t PageD = 0x6e;
		static constexpr uint8_t PageE = 0x6f;

		// Parameters of the global page the microcontroller reads itself
		static constexpr uint8_t ParamDeviceId = 93;
		static constexpr uint8_t ParamMidiControlHighPage = 95;
		static constexpr uint8_t ParamPlayMode = 122;
		static constexpr uint8_t ParamMidiChannel = 124;

		static constexpr uint8_t SingleModePart = 64;
		static constexpr uint8_t OmniDeviceId = 0x10;
		static constexpr uint32_t PresetUploadWord = 0xf47555;
		static constexpr uint32_t NeverSent = 0xffffffff;

		Microcontroller(DspSingle& _dsp, const ROMFile& _rom);
		~Microcontroller();

		Microcontroller(const Microcontroller&) = delete;
		Microcontroller& operator=(const Microcontroller&) = delete;

		void addDsp(DspSingle& _dsp, bool _useEsxiCallback);

		bool sendControlCommand(uint8_t _page, uint8_t _part, uint8_t _param, uint8_t _value);
		bool setSamplerate(float _samplerate);
		void sendInitControlCommands();
		bool sendMIDI(const synthLib::SMidiEvent& _ev, FrontpanelState* _panel = nullptr);
		bool sendSysex(const std::vector<uint8_t>& _data, std::vector<synthLib::SMidiEvent>& _responses, synthLib::MidiEventSource _source);

		bool writeSingle(uint8_t _bank, uint8_t _program, const TPreset& _data);
		bool writeMulti(uint8_t _bank, uint8_t _program, const TPreset& _data);
		bool getSingle(uint8_t _bank, uint8_t _program, TPreset& _out);
		bool getMulti(uint8_t _bank, uint8_t _program, TPreset& _out);

		bool partProgramChange(uint8_t _part, uint8_t _program);
		bool loadPartFromMulti(uint8_t _part, const TPreset& _multi);

		bool sendPreset(uint8_t _program, const TPreset& _data, uint8_t _isMulti);
		void receiveUpgradedPreset();
		void writeEditByte(TPreset& _target, size_t _index, uint8_t _value);

		// Once per DSP A output frame, on DSP A's thread
		void process();

		void readMidiOut(std::vector<synthLib::SMidiEvent>& _midiOut);

		bool getState(std::vector<uint8_t>& _state, synthLib::StateType _type);
		bool setState(const std::vector<uint8_t>& _state);
		bool setState(const std::vector<synthLib::SMidiEvent>& _events);

		bool isPresetUpgradePending() const;
		bool dspHasBooted() const;

		static uint8_t calcChecksum(const std::vector<uint8_t>& _data);

		uint32_t getPartCount() const;
		uint8_t getPartMidiChannel(uint8_t _part) const;
		uint8_t globalSettingsPage() const;
		bool isPageSupported(uint8_t _page) const;
		bool isPolyPressureForPageBEnabled() const;
		static uint32_t getPresetVersion(uint8_t _versionByte);
		bool sendControlCommandGlobal(uint8_t _param, uint8_t _value) { return sendControlCommand(globalSettingsPage(), 0, _param, _value); }
		void requestHostFlagsForCommand();

		// Releases the due MIDI of every queue (Hdi08MidiQueue::ReleaseAll: all of it) on the
		// calling thread; the queues' consumer locks keep it apart from the DSP threads' callbacks
		void sendPendingMidiEvents(uint32_t _maxOffset);

		// Takes the DSP's output words off its host port into the microcontroller's own list; the
		// DSP's thread calls it from its frame callback and when the port is full
		void takeTxWords(size_t _dsp);

		// An upload whose echo was not seen within this many DSP A frames is given up
		// a host's rate change sets it while the DSP thread's frames count against it
		void setEchoTimeoutFrames(uint32_t _frames)
		{
			std::lock_guard lock(m_mutex);
			m_echoTimeoutFrames = _frames;
		}

		Hdi08List& getHdi08() { return m_hdi08; }
		std::vector<Hdi08MidiQueue>& getMidiQueues() { return m_midiQueues; }
		std::vector<Hdi08TxParser>& getTxParsers() { return m_hdi08TxParsers; }
		uint32_t getGlobalSetting(uint8_t _param) const { return m_globalSettings[_param]; }
		size_t getPendingPresetCount() const;
		size_t getPendingSysexCount() const;
		size_t getSingleBankCount() const { return m_singles.size(); }
		bool isMultiMode() const;

	private:
		struct PendingPreset
		{
			uint8_t program;
			uint8_t isMulti;
			TPreset data;
		};

		struct PendingSysex
		{
			synthLib::MidiEventSource source;
			std::vector<uint8_t> sysex;
		};

		// Output words of one DSP waiting for readMidiOut's parser, in order
		struct TxWords
		{
			std::mutex mutex;
			std::vector<uint32_t> words;
		};

		bool isTI() const { return m_rom.isTIFamily(); }
		bool isBusy(bool _withUpgrade) const;
		void queuePreset(uint8_t _program, const TPreset& _data, uint8_t _isMulti);
		void writeToSingle(uint8_t _part, uint8_t _page, uint8_t _param, uint8_t _value);
		bool writeMultiParameter(uint8_t _page, uint8_t _part, uint8_t _param, uint8_t _value);
		TPreset* singleOfPart(uint8_t _part);
		void setSingleModeBank(uint8_t _value);
		std::vector<uint32_t> presetWords(const TPreset& _data, uint8_t _isMulti) const;
		void checkEchoTimeout();
		void feedParser(size_t _dsp, uint32_t _word, std::vector<synthLib::SMidiEvent>& _midiOut);

		// the answers of the protocol
		void answerPreset(std::vector<synthLib::SMidiEvent>& _out, const std::vector<uint8_t>& _request, uint8_t _cmd, uint8_t _bank, uint8_t _program, const TPreset& _data, synthLib::MidiEventSource _source) const;
		void answerGlobals(std::vector<synthLib::SMidiEvent>& _out, const std::vector<uint8_t>& _request, synthLib::MidiEventSource _source) const;
		void answerSingleBank(std::vector<synthLib::SMidiEvent>& _out, const std::vector<uint8_t>& _request, uint8_t _bank, synthLib::MidiEventSource _source);
		void answerArrangement(std::vector<synthLib::SMidiEvent>& _out, const std::vector<uint8_t>& _request, synthLib::MidiEventSource _source);
		void answerControllerDump(std::vector<synthLib::SMidiEvent>& _out, uint8_t _part, synthLib::MidiEventSource _source);
		bool handleParameterChange(const std::vector<uint8_t>& _data);

		Hdi08List m_hdi08;
		std::vector<Hdi08TxParser> m_hdi08TxParsers;
		std::vector<Hdi08MidiQueue> m_midiQueues;
		std::vector<std::unique_ptr<TxWords>> m_txWords;
		std::vector<DspSingle*> m_dsps;
		const ROMFile& m_rom;

		std::array<TPreset, 128> m_multis{};
		TPreset m_multiEditBuffer{};
		std::array<uint32_t, 256> m_globalSettings{};
		std::vector<std::vector<TPreset>> m_singles;
		std::array<TPreset, 16> m_singleEditBuffers{};
		TPreset m_singleEditBuffer{};
		uint8_t m_currentBank = 0;
		uint8_t m_currentSingle = 0;
		uint8_t m_lastPresetProgram = 0;
		uint8_t m_lastPresetIsMulti = 0;
		std::list<PendingPreset> m_pendingPresetWrites;
		// Edit-buffer bytes written while the DSP's echo of the last upload is under way: the echo
		// replaces the buffer, so they are written again after it
		struct EditWrite
		{
			TPreset* target;
			size_t index;
			uint8_t value;
		};
		std::vector<EditWrite> m_editsDuringEcho;
		std::vector<PendingSysex> m_pendingSysexInput;
		std::vector<synthLib::SMidiEvent> m_midiOutput;
		mutable std::recursive_mutex m_mutex;
		bool m_loadingState = false;

		// echo bookkeeping: frames waited for the echo, and per DSP the echoes given up that
		// may still arrive
		uint32_t m_echoTimeoutFrames = 46875;
		uint32_t m_echoWaitFrames = 0;
		std::vector<uint32_t> m_staleEchoes;
		std::vector<int32_t> m_heldRemaining;
		std::vector<bool> m_discardingEcho;
		std::vector<uint32_t> m_rxWords;
	};
}
