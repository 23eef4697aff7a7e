/*
 * Supplies the processor, controller, message pump and notification recorder that the tests run
 * on. TestProcessor creates its controller while it is constructed, and that controller turns
 * parameter changes into sysex and incoming sysex or controller events back into parameter values.
 * Code that relies on messages being dispatched has to call the pump on the message thread.
 */
#include "plugin/tests/support/testProcessor.h"

#include "plugin/tests/support/builtinDescriptions.h"

#include <thread>

namespace juce
{
	// JUCE's own step of its message loop (Linux); returns false when nothing was pending
	bool dispatchNextMessageOnSystemQueue(bool _returnIfNoPendingMessages);
}

namespace pluginLib::test
{
	void pumpMessages(const std::chrono::milliseconds _duration)
	{
		// A condition that never holds makes this last the full duration.
		pumpMessagesUntil([] { return false; }, _duration);
	}

	bool pumpMessagesUntil(const std::function<bool()>& _condition, const std::chrono::milliseconds _timeout)
	{
		const auto end = std::chrono::steady_clock::now() + _timeout;
		while (std::chrono::steady_clock::now() < end)
		{
			if (_condition())
				return true;
			// Sleeps only when the queue was empty, so a backlog is worked off without pauses.
			if (!juce::dispatchNextMessageOnSystemQueue(true))
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		// One last look, since the final dispatch may have met the condition just as time ran out.
		return _condition();
	}

	TestController::TestController(Processor& _processor, const std::string& _descriptionFile, const uint8_t _partCount)
		: Controller(_processor, _descriptionFile), m_partCount(_partCount)
	{
		registerParams(_processor);
	}

	bool TestController::sendParameterChange(const Parameter& _parameter, const uint8_t _value)
	{
		const auto& desc = _parameter.getDescription();
		const MidiPacket::Data data{
			{MidiDataType::DeviceId, 0},
			{MidiDataType::Page, desc.page},
			{MidiDataType::Part, _parameter.getPart()},
			{MidiDataType::ParameterIndex, desc.index},
			{MidiDataType::ParameterValue, _value},
		};
		static const std::string packet = "parameterchange";
		if (!sendSysEx(packet, data))
			return false;
		// Counts only changes that sendSysEx accepted.
		++sentParameterChanges;
		return true;
	}

	bool TestController::parseSysexMessage(const std::vector<uint8_t>& _message, synthLib::MidiEventSource _source)
	{
		++parsedSysex;
		// Recorded before any parsing, so messages that end up returning false are listed too.
		parsed.emplace_back(_source).sysex = _message;

		MidiPacket::Data data;
		MidiPacket::ParamIndexMap values;
		// The size is compared first, so a message of another length goes on to the dump check.
		if (const auto* change = getMidiPacket("parameterchange"); change && change->size() == _message.size() && parseMidiPacket(*change, data, values, _message))
		{
			for (auto* p : findSynthParam(data[MidiDataType::Part], data[MidiDataType::Page], data[MidiDataType::ParameterIndex]))
				p->setValueFromSynth(data[MidiDataType::ParameterValue], Parameter::Origin::Midi);
			return true;
		}
		if (const auto* dump = getMidiPacket("singledump"); dump && parseMidiPacket(*dump, data, values, _message))
		{
			for (const auto& [index, value] : values)
			{
				// Dump values go to part 0 by parameter index alone; the first half of the key is
				// not used.
				if (auto* p = getParameter(index.second, 0))
					p->setValueFromSynth(value, Parameter::Origin::PresetChange);
			}
			return true;
		}
		return false;
	}

	bool TestController::parseControllerMessage(const synthLib::SMidiEvent& _event)
	{
		++parsedControllers;
		parsed.push_back(_event);
		// Only control changes pass. For example, bytes 0xb1, 7, 100 set parameter 7 of page 0x70
		// on part 1 to 100.
		if ((_event.a & 0xf0) != 0xb0)
			return false;
		for (auto* p : findSynthParam(_event.a & 0x0f, 0x70, _event.b))
			p->setValueFromSynth(_event.c, Parameter::Origin::Midi);
		return true;
	}

	namespace
	{
		const char* const g_fileNames[] = {g_descriptionsFile};
		const char* const g_resourceNames[] = {"parameterDescriptions_TI_json"};

		Processor::Properties testProperties()
		{
			Processor::Properties p;
			p.name = g_testPluginName;
			p.vendor = g_testVendor;
			p.binaryData.count = 1;
			p.binaryData.originalFileNames = g_fileNames;
			p.binaryData.namedResourceList = g_resourceNames;
			// The returned pointer stays valid because the text is a static string; an unknown
			// name gives null and leaves _size untouched.
			p.binaryData.getNamedResourceFunc = [](const char* _name, int& _size) -> const char*
			{
				if (std::string(_name) != g_resourceNames[0])
					return nullptr;
				const auto& text = builtinDescriptionsText();
				_size = static_cast<int>(text.size());
				return text.data();
			};
			return p;
		}
	}

	juce::AudioProcessor::BusesProperties TestProcessor::stereoBuses()
	{
		return BusesProperties()
			.withInput("Input", juce::AudioChannelSet::stereo(), true)
			.withOutput("Output", juce::AudioChannelSet::stereo(), true);
	}

	TestProcessor::TestProcessor(DeviceFactory _factory, const bool _isSynth, std::string _descriptionFile, const uint8_t _partCount)
		: Processor(stereoBuses(), [&] { auto p = testProperties(); p.isSynth = _isSynth; return p; }())
		, m_factory(std::move(_factory))
		, m_descriptionFile(std::move(_descriptionFile))
		, m_partCount(_partCount)
	{
		// Must come after the members are set, as createController() reads the description file
		// name and part count, and the override is not reachable from the base constructor.
		getController();
	}

	TestProcessor::TestProcessor(DeviceFactory _factory, Properties _properties, std::string _descriptionFile, const uint8_t _partCount)
		: Processor(stereoBuses(), std::move(_properties))
		, m_factory(std::move(_factory))
		, m_descriptionFile(std::move(_descriptionFile))
		, m_partCount(_partCount)
	{
		getController();
	}

	TestProcessor::~TestProcessor() = default;

	void TestProcessor::updateTempo(const float _bpm)
	{
		lastTempo = _bpm;
		auto& c = getController();
		if (auto* p = c.getParameter("Clock Tempo", 0))
		{
			// The fraction is dropped before the offset: 120.7 gives 57, 50 is clamped to 0 and
			// 200 to 127.
			const int v = std::clamp(static_cast<int>(_bpm) - 63, 0, 127);
			// An unchanged tempo sets nothing, so repeated calls do not raise a parameter change
			// each time.
			if (v != p->getUnnormalizedValue())
				p->setUnnormalizedValue(v, Parameter::Origin::HostAutomation);
		}
	}

	NotificationRecorder::NotificationRecorder()
	{
		// The hook captures this, so the destructor has to put the previous one back. Recorders
		// that overlap must end in reverse order of creation, or a hook to a destroyed one would
		// be restored.
		m_previous = synthLib::setNotifyHook([this](const synthLib::Notification& _n)
		{
			const std::lock_guard lock(m_mutex);
			m_notifications.push_back(_n);
		});
	}

	NotificationRecorder::~NotificationRecorder()
	{
		synthLib::setNotifyHook(m_previous);
	}

	std::vector<synthLib::Notification> NotificationRecorder::get() const
	{
		// Returns a copy made under the lock, which later notifications do not alter.
		const std::lock_guard lock(m_mutex);
		return m_notifications;
	}
}
