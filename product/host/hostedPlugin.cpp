/*
 * Loads a VST2 shared object, drives its effect through the C dispatcher and answers the calls the
 * effect makes back. load() runs the entry point, registers the effect and opens it. After
 * resume(), process() publishes the block's time info, delivers the MIDI events and then renders.
 * In the other direction hostCallback() finds the instance and passes the call to onCallback(),
 * which answers from atomics or queues records and MIDI under m_recordLock until the host collects
 * them. The destructor undoes the steps in reverse: editor, processing, effect, registration,
 * library.
 */
#include "product/host/hostedPlugin.h"

#include "product/host/vst2.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <shared_mutex>
#include <string_view>
#include <utility>

namespace hostLib
{
	namespace
	{
		using MainFunction = AEffect* (*)(AudioMasterCallback);

		constexpr int g_hostVersion = kVstVersion;	// JUCE's wrapper makes no effect for an older host
		// 1048576 bytes: onProcessEvents() still keeps a dump of exactly this size and drops a
		// longer one.
		constexpr size_t g_maxSysexBytes = 1u << 20;
		constexpr int g_stringSize = 256;

		// the plug-in asks whether the host can do these; anything else is answered "no"
		constexpr std::string_view g_hostCanDo[] = {
			"sendVstEvents", "sendVstMidiEvent", "receiveVstEvents", "receiveVstMidiEvent",
			"sendVstTimeInfo", "sizeWindow",
		};

		// Every callback finds its instance here. Callbacks hold it shared, so an instance is never
		// destroyed while one of its callbacks runs on another thread.
		std::shared_mutex g_registryLock;
		std::map<const AEffect*, HostedPlugin*> g_registry;
		// the instance being created on this thread, for callbacks before its effect is known
		thread_local HostedPlugin* t_opening = nullptr;

		// Runs on whichever thread the plug-in calls from. The registry stays share-locked until
		// onCallback() returns, so nothing reached from there may load or destroy an instance on
		// the same thread: both need the lock exclusively.
		VstIntPtr hostCallback(AEffect* _effect, const int32_t _opcode, const int32_t _index, const VstIntPtr _value, void* const _ptr, const float _opt)
		{
			// Answered before the lock and the lookup because it needs no instance.
			if (_opcode == audioMasterVersion)
				return g_hostVersion;

			const std::shared_lock lock(g_registryLock);
			HostedPlugin* plugin = nullptr;
			// An effect that is null or not yet registered falls back to the instance this thread
			// is opening; with none, the call is answered 0.
			if (const auto it = g_registry.find(_effect); it != g_registry.end())
				plugin = it->second;
			else
				plugin = t_opening;
			if (!plugin)
				return 0;
			return plugin->onCallback(_opcode, _index, _value, _ptr, _opt);
		}

		// Length in bytes by status. The channel is masked off, so 0x93 counts as 0x90 and gives
		// 3, and 0xc5 gives 2. System messages carry their type in the low bits and are told apart
		// by the whole byte: 0xf2 gives 3, 0xf8 gives 1.
		int shortMessageLength(const uint8_t _status)
		{
			switch (_status & 0xf0)
			{
			case 0xc0: case 0xd0: return 2;
			case 0xf0: return _status == 0xf1 || _status == 0xf3 ? 2 : _status == 0xf2 ? 3 : 1;
			default: return 3;
			}
		}

		// Stops at the buffer's end when the plug-in filled all 256 bytes without a terminator.
		std::string terminated(const std::array<char, g_stringSize>& _buffer)
		{
			return std::string(_buffer.data(), strnlen(_buffer.data(), _buffer.size()));
		}
	}

	// The object's handle: the shared object is unloaded when the last instance made from it goes
	class PluginLibrary
	{
	public:
		explicit PluginLibrary(void* _handle) : m_handle(_handle) {}
		~PluginLibrary() { dlclose(m_handle); }
		// Owns the handle: a copy would call dlclose a second time for one dlopen.
		PluginLibrary(const PluginLibrary&) = delete;
		PluginLibrary& operator=(const PluginLibrary&) = delete;

		// Tries the current entry name first, then the older "main"; null when the object exports
		// neither.
		MainFunction findMain() const
		{
			for (const char* name : {"VSTPluginMain", "main"})
			{
				if (auto* f = dlsym(m_handle, name))
					return reinterpret_cast<MainFunction>(f);
			}
			return nullptr;
		}

	private:
		void* m_handle;
	};

	// setTransport() writes transport and process() copies it into info, both under the lock.
	// GetTime hands out the address of info, so this storage has to stay in place as long as the
	// instance lives.
	struct HostedPlugin::TimeInfoStorage
	{
		std::mutex lock;
		Transport transport;
		VstTimeInfo info{};
	};

	// The event list handed to the plug-in for one block; sized once and reused
	struct HostedPlugin::EventStorage
	{
		std::vector<VstMidiEvent> midi;
		std::vector<VstMidiSysexEvent> sysex;
		std::vector<uintptr_t> list;	// a VstEvents: count, padding, then the pointers

		// Converts one block's events, keeping their order across the two typed vectors. The
		// result points into this object and, for SysEx, into _events itself, so both must stay
		// unchanged until the plug-in is done with the block.
		VstEvents* build(const std::vector<MidiEvent>& _events)
		{
			midi.clear();
			sysex.clear();
			// Each vector gets room for all events, as they may all be of one kind. A reallocation
			// during the loop would leave the addresses already in pointers dangling.
			midi.reserve(_events.size());
			sysex.reserve(_events.size());
			// Two words of header and one per event, so 3 events take 5 words.
			list.assign(2 + _events.size(), 0);
			std::vector<VstEvent*> pointers;
			pointers.reserve(_events.size());
			for (const auto& e : _events)
			{
				// A skipped event takes no slot, so numEvents can be smaller than _events.size().
				if (e.bytes.empty())
					continue;
				if (e.bytes[0] == 0xf0)
				{
					auto& s = sysex.emplace_back();
					std::memset(&s, 0, sizeof(s));
					s.type = kVstSysExType;
					s.byteSize = sizeof(s);
					s.deltaFrames = e.offset;
					s.dumpBytes = static_cast<int32_t>(e.bytes.size());
					s.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(e.bytes.data()));
					pointers.push_back(reinterpret_cast<VstEvent*>(&s));
				}
				else
				{
					auto& m = midi.emplace_back();
					std::memset(&m, 0, sizeof(m));
					m.type = kVstMidiType;
					m.byteSize = sizeof(m);
					m.deltaFrames = e.offset;
					// A short message has at most three bytes; more are cut off, and missing ones
					// stay 0 from the memset.
					for (size_t i = 0; i < std::min<size_t>(3, e.bytes.size()); ++i)
						m.midiData[i] = e.bytes[i];
					pointers.push_back(reinterpret_cast<VstEvent*>(&m));
				}
			}
			auto* events = reinterpret_cast<VstEvents*>(list.data());
			events->numEvents = static_cast<int>(pointers.size());
			std::copy(pointers.begin(), pointers.end(), events->events);
			return events;
		}
	};

	std::unique_ptr<HostedPlugin> HostedPlugin::load(const std::string& _path, const Settings& _settings, std::string& _error)
	{
		// RTLD_NOW makes an unresolved symbol fail here rather than at its first call during
		// processing; RTLD_LOCAL keeps the plug-in's symbols from resolving those of objects
		// loaded later.
		void* handle = dlopen(_path.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!handle)
		{
			const char* e = dlerror();
			_error = "cannot load " + _path + ": " + (e ? e : "unknown error");
			return {};
		}
		// From here on every early return closes the handle through the library's destructor.
		auto library = std::make_shared<PluginLibrary>(handle);
		const auto main = library->findMain();
		if (!main)
		{
			_error = _path + " has no VSTPluginMain";
			return {};
		}

		std::unique_ptr<HostedPlugin> plugin(new HostedPlugin(library, _settings));
		// The entry point may call back before it has returned an effect to register, so the
		// instance is reachable through the thread's own pointer for just this call.
		t_opening = plugin.get();
		AEffect* effect = main(hostCallback);
		t_opening = nullptr;
		// m_effect is still null on this path, so the destructor sends nothing to an effect that
		// was never opened.
		if (!effect || effect->magic != kEffectMagic)
		{
			_error = _path + " made no effect";
			return {};
		}
		{
			// Registered before effOpen so that callbacks made while opening find the instance.
			// The lock is released first, as those callbacks take it shared.
			const std::unique_lock lock(g_registryLock);
			g_registry[effect] = plugin.get();
		}
		plugin->m_effect = effect;
		plugin->dispatch(effOpen);
		plugin->setSampleRate(_settings.sampleRate);
		plugin->setBlockSize(_settings.blockSize);
		plugin->readLatency();
		return plugin;
	}

	// Rate, block size and offline mode are set before the entry point runs, so callbacks made
	// from inside it already get the right answers.
	HostedPlugin::HostedPlugin(std::shared_ptr<PluginLibrary> _library, const Settings& _settings)
		: m_library(std::move(_library))
		, m_offline(_settings.offline)
		, m_sampleRate(_settings.sampleRate)
		, m_blockSize(_settings.blockSize)
		, m_timeInfo(std::make_unique<TimeInfoStorage>())
		, m_events(std::make_unique<EventStorage>())
	{
	}

	HostedPlugin::~HostedPlugin()
	{
		if (m_effect)
		{
			closeEditor();
			suspend();
			// Sent while still registered and without the registry lock: the plug-in may call back
			// while closing, and such a call needs both the entry and the shared lock.
			dispatch(effClose);
			// Waits for callbacks still running on other threads; later ones no longer find this
			// instance.
			const std::unique_lock lock(g_registryLock);
			g_registry.erase(m_effect);
		}
		m_effect = nullptr;
		// m_library goes last: the code it holds ran until now
	}

	int HostedPlugin::getNumInputs() const { return m_effect->numInputs; }
	int HostedPlugin::getNumOutputs() const { return m_effect->numOutputs; }
	int HostedPlugin::getNumParameters() const { return m_effect->numParams; }
	int HostedPlugin::getNumPrograms() const { return m_effect->numPrograms; }
	int32_t HostedPlugin::getUniqueId() const { return m_effect->uniqueID; }
	int32_t HostedPlugin::getVersion() const { return m_effect->version; }
	int64_t HostedPlugin::getFlags() const { return m_effect->flags; }
	bool HostedPlugin::hasEditor() const { return (m_effect->flags & effFlagsHasEditor) != 0; }

	std::string HostedPlugin::getEffectName()
	{
		// Zeroed, so a plug-in that leaves the opcode unanswered yields an empty string.
		std::array<char, g_stringSize> buffer{};
		dispatch(effGetEffectName, 0, 0, buffer.data());
		return terminated(buffer);
	}

	std::string HostedPlugin::getVendorString()
	{
		std::array<char, g_stringSize> buffer{};
		dispatch(effGetVendorString, 0, 0, buffer.data());
		return terminated(buffer);
	}

	std::string HostedPlugin::getProductString()
	{
		std::array<char, g_stringSize> buffer{};
		dispatch(effGetProductString, 0, 0, buffer.data());
		return terminated(buffer);
	}

	std::string HostedPlugin::getParameterName(const int _index)
	{
		std::array<char, g_stringSize> buffer{};
		dispatch(effGetParamName, _index, 0, buffer.data());
		return terminated(buffer);
	}

	int HostedPlugin::getVendorVersion() { return static_cast<int>(dispatch(effGetVendorVersion)); }
	int HostedPlugin::getCategory() { return static_cast<int>(dispatch(effGetPlugCategory)); }

	void HostedPlugin::setSampleRate(const float _rate)
	{
		// Stored before the dispatch, so a plug-in that asks for the rate while handling the
		// change gets the new one. setBlockSize() keeps the same order.
		m_sampleRate = _rate;
		dispatch(effSetSampleRate, 0, 0, nullptr, _rate);
	}

	void HostedPlugin::setBlockSize(const int _frames)
	{
		m_blockSize = _frames;
		dispatch(effSetBlockSize, 0, _frames);
	}

	void HostedPlugin::resume()
	{
		// A repeated call sends nothing, so the plug-in sees strictly alternating on and off
		// messages.
		if (m_resumed)
			return;
		dispatch(effMainsChanged, 0, 1);
		m_resumed = true;
		// A plug-in may settle its delay only while preparing, which makes the value load() read
		// out of date.
		readLatency();
	}

	void HostedPlugin::suspend()
	{
		if (!m_resumed)
			return;
		dispatch(effMainsChanged, 0, 0);
		m_resumed = false;
	}

	void HostedPlugin::process(const float* const* _inputs, float* const* _outputs, const int _frames, const std::vector<MidiEvent>& _events)
	{
		{
			auto& t = *m_timeInfo;
			// Held only while the fields are copied, not during rendering, so setTransport() never
			// waits for the plug-in.
			const std::lock_guard lock(t.lock);
			auto& info = t.info;
			info = VstTimeInfo{};
			// Position of the block's first sample: with blocks of 512 the first gets 0 and the
			// second 512. It advances whether or not the transport is playing, while ppqPos stays
			// as setTransport() last gave it.
			info.samplePos = m_samplePosition;
			info.sampleRate = m_sampleRate;
			info.ppqPos = t.transport.ppqPosition;
			info.tempo = t.transport.tempo;
			info.barStartPos = t.transport.barStartPpq;
			info.timeSigNumerator = t.transport.timeSigNumerator;
			info.timeSigDenominator = t.transport.timeSigDenominator;
			info.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid | (t.transport.playing ? kVstTransportPlaying : 0);
		}

		if (m_latencyChanged.load(std::memory_order_acquire))
			readLatency();

		// The list has to be delivered before processReplacing, which renders the block these
		// events belong to.
		if (!_events.empty())
			dispatch(effProcessEvents, 0, 0, m_events->build(_events));

		m_effect->processReplacing(m_effect, const_cast<float**>(_inputs), const_cast<float**>(_outputs), _frames);
		m_samplePosition = m_samplePosition + _frames;
	}

	// Goes straight to the effect and adds no record; an Automate record appears only if the
	// plug-in calls back.
	void HostedPlugin::setParameter(const int _index, const float _value)
	{
		m_effect->setParameter(m_effect, _index, _value);
	}

	float HostedPlugin::getParameter(const int _index)
	{
		return m_effect->getParameter(m_effect, _index);
	}

	std::vector<uint8_t> HostedPlugin::getChunk(const bool _programOnly)
	{
		// The plug-in owns the memory it returns here, so the bytes are copied out before any
		// further call can change or free it. A size of zero or less, or a null pointer, gives an
		// empty vector.
		void* data = nullptr;
		const auto size = dispatch(effGetChunk, _programOnly ? 1 : 0, 0, &data);
		if (size <= 0 || !data)
			return {};
		const auto* bytes = static_cast<const uint8_t*>(data);
		return {bytes, bytes + size};
	}

	void HostedPlugin::setChunk(const std::vector<uint8_t>& _data, const bool _programOnly)
	{
		// the plug-in may keep reading while it applies: give it a copy that lives until then
		std::vector<uint8_t> copy(_data);
		dispatch(effSetChunk, _programOnly ? 1 : 0, static_cast<VstIntPtr>(copy.size()), copy.data());
	}

	bool HostedPlugin::openEditor(void* _parentWindow)
	{
		// False means nothing was sent: the editor was already open or the effect has none. The
		// plug-in's own answer to effEditOpen is not looked at.
		if (m_editorOpen || !hasEditor())
			return false;
		dispatch(effEditOpen, 0, 0, _parentWindow);
		m_editorOpen = true;
		return true;
	}

	void HostedPlugin::idleEditor()
	{
		// JUCE's Linux wrapper takes the caller for its message thread when idled with no editor
		if (m_editorOpen)
			dispatch(effEditIdle);
	}

	void HostedPlugin::closeEditor()
	{
		if (!m_editorOpen)
			return;
		dispatch(effEditClose);
		m_editorOpen = false;
	}

	// Takes effect with the next process() call; the lock keeps that call from reading a
	// half-written transport.
	void HostedPlugin::setTransport(const Transport& _transport)
	{
		const std::lock_guard lock(m_timeInfo->lock);
		m_timeInfo->transport = _transport;
	}

	std::vector<Record> HostedPlugin::getRecords() const
	{
		// Returns a copy, since a callback on another thread may append at any moment. The list
		// grows until clearRecords().
		const std::lock_guard lock(m_recordLock);
		return m_records;
	}

	void HostedPlugin::clearRecords()
	{
		const std::lock_guard lock(m_recordLock);
		m_records.clear();
	}

	std::vector<MidiEvent> HostedPlugin::takeMidiOut()
	{
		const std::lock_guard lock(m_recordLock);
		// Swapped out under the lock, so each event is handed over once. Offsets count from the
		// start of their own block, so take the events after each process() call if the block
		// matters.
		return std::exchange(m_midiOut, std::vector<MidiEvent>{});
	}

	// Needs m_effect, which load() sets before its first dispatch. No lock is held here, so the
	// plug-in is free to call back before it returns.
	int64_t HostedPlugin::dispatch(const int _opcode, const int _index, const int64_t _value, void* _ptr, const float _opt)
	{
		return m_effect->dispatcher(m_effect, _opcode, _index, static_cast<VstIntPtr>(_value), _ptr, _opt);
	}

	void HostedPlugin::readLatency()
	{
		// Cleared before the value is read: an IOChanged arriving in between sets the flag again
		// and causes another read. Clearing afterwards could lose that change.
		m_latencyChanged.store(false, std::memory_order_relaxed);
		if (m_effect)
			m_latency = m_effect->initialDelay;
	}

	int HostedPlugin::getLatency()
	{
		if (m_latencyChanged.load(std::memory_order_acquire))
			readLatency();
		return m_latency;
	}

	void HostedPlugin::record(const RecordType _type, const int _index, const float _value, const int64_t _ivalue)
	{
		const std::lock_guard lock(m_recordLock);
		m_records.push_back({_type, _index, _value, _ivalue});
	}

	// Runs on the caller's thread, possibly inside a dispatch or process() of this same instance,
	// so it only notes or answers and sends nothing back to the effect.
	int64_t HostedPlugin::onCallback(const int _opcode, const int _index, const int64_t _value, void* _ptr, const float _opt)
	{
		switch (_opcode)
		{
		case audioMasterAutomate:
			// The parameter's new value arrives in _opt, not in _value.
			record(RecordType::Automate, _index, _opt, 0);
			return 0;
		case audioMasterBeginEdit:
			record(RecordType::BeginEdit, _index, 0.0f, 0);
			return 0;
		case audioMasterEndEdit:
			record(RecordType::EndEdit, _index, 0.0f, 0);
			return 0;
		case audioMasterUpdateDisplay:
			record(RecordType::UpdateDisplay, 0, 0.0f, 0);
			return 0;
		case audioMasterIOChanged:
			m_latencyChanged.store(true, std::memory_order_release);
			record(RecordType::IOChanged, 0, 0.0f, 0);
			return 0;
		case audioMasterSizeWindow:
			// Width comes in _index and height in _value: a request for 800 by 600 is recorded as
			// index 800 and ivalue 600.
			record(RecordType::SizeWindow, _index, 0.0f, _value);
			return 1;
		case audioMasterCurrentId:
			return 0;
		case audioMasterWantMidi:
			return 1;
		case audioMasterGetTime:
			// the thread that processes asks, while process() holds the block's transport
			return reinterpret_cast<VstIntPtr>(&m_timeInfo->info);
		case audioMasterProcessEvents:
			onProcessEvents(static_cast<const VstEvents*>(_ptr));
			return 0;
		case audioMasterGetSampleRate:
			// The return value is an integer, so a fraction of the rate is cut off.
			return static_cast<VstIntPtr>(m_sampleRate.load());
		case audioMasterGetBlockSize:
			return m_blockSize;
		case audioMasterGetCurrentProcessLevel:
			return m_offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
		case audioMasterGetVendorString:
			if (_ptr)
				std::strncpy(static_cast<char*>(_ptr), "Quorvel", kVstMaxVendorStrLen - 1);
			return 1;
		case audioMasterGetProductString:
			if (_ptr)
				std::strncpy(static_cast<char*>(_ptr), "Quorvel host", kVstMaxProductStrLen - 1);
			return 1;
		case audioMasterGetVendorVersion:
			return 1;
		case audioMasterCanDo:
		{
			if (!_ptr)
				return 0;
			const std::string_view what(static_cast<const char*>(_ptr));
			// Compares whole strings, case included.
			return std::find(std::begin(g_hostCanDo), std::end(g_hostCanDo), what) != std::end(g_hostCanDo) ? 1 : 0;
		}
		default:
			// Answered 0 and counted, so the host can report which calls it does not handle.
			m_lastUnknownOpcode = _opcode;
			++m_unknownOpcodes;
			return 0;
		}
	}

	// Copies the plug-in's events, whose memory is only lent for the call. The lock spans the
	// whole loop, so takeMidiOut() gets a list complete or not at all.
	void HostedPlugin::onProcessEvents(const VstEvents* _events)
	{
		if (!_events)
			return;
		const std::lock_guard lock(m_recordLock);
		for (int i = 0; i < _events->numEvents; ++i)
		{
			const auto* e = _events->events[i];
			if (!e)
				continue;
			MidiEvent out;
			out.offset = e->deltaFrames;
			if (e->type == kVstMidiType)
			{
				const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
				// The event's data field has a fixed size, so the real length has to come from the
				// status byte: a program change 0xc0 keeps 2 bytes.
				const auto length = shortMessageLength(m->midiData[0]);
				out.bytes.assign(m->midiData, m->midiData + length);
			}
			else if (e->type == kVstSysExType)
			{
				const auto* s = reinterpret_cast<const VstMidiSysexEvent*>(e);
				// Checks the sign before the cast, as a negative count would turn into a huge
				// size_t. An empty, oversized or null dump is dropped and the loop goes on with
				// the next event.
				if (s->dumpBytes <= 0 || static_cast<size_t>(s->dumpBytes) > g_maxSysexBytes || !s->sysexDump)
					continue;
				out.bytes.assign(s->sysexDump, s->sysexDump + s->dumpBytes);
			}
			else
			{
				continue;
			}
			m_midiOut.push_back(std::move(out));
		}
	}
}
