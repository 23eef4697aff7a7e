#include "plugin/processor.h"

#include "plugin/controller.h"
#include "plugin/dummyDevice.h"
#include "plugin/messageBoxes.h"
#include "plugin/tools.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/logging.h"
#include "base/os.h"
#include "device/romFolders.h"
#include "synth/dataFolders.h"
#include "synth/notifier.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stdexcept>

namespace pluginLib
{
	namespace
	{
		constexpr int g_errorBoxDelayMs = 2000;
		// how long a host's state call waits for the message thread to start its work
		constexpr std::chrono::seconds g_messageThreadWait{5};

		constexpr char g_stateMagic[] = "DSP56300";
		constexpr uint32_t g_stateVersion = 2;
		constexpr uint32_t g_gainRecordVersion = 1;
		constexpr size_t g_legacyGainRecordSize = 12;
		constexpr uint32_t g_minDspClockPercent = 50;
		constexpr uint32_t g_maxDspClockPercent = 200;

		// the bytes a status byte sends when an event carries no SysEx
		int shortMessageLength(const uint8_t _status)
		{
			if (_status < 0x80)
				return 1;
			switch (_status & 0xf0)
			{
			case 0x80: case 0x90: case 0xa0: case 0xb0: case 0xe0: return 3;
			case 0xc0: case 0xd0: return 2;
			default: break;
			}
			switch (_status)
			{
			case 0xf1: case 0xf3: return 2;
			case 0xf2: case 0xf0: case 0xf7: return 3;
			default: return 1;
			}
		}

		bool isControllerQueueMessage(const uint8_t _status)
		{
			const auto hi = _status & 0xf0;
			return hi == synthLib::M_POLYPRESSURE || hi == synthLib::M_CONTROLCHANGE;
		}
	}

	Processor::Processor(const BusesProperties& _busesProperties, Properties _properties)
		: juce::AudioProcessor(_busesProperties)
		, m_properties(std::move(_properties))
		, m_name(juce::String::fromUTF8(m_properties.name.c_str()))
		, m_isSynth(m_properties.isSynth)
		, m_acceptsMidi(m_properties.acceptsMidi)
		, m_producesMidi(m_properties.producesMidi)
		, m_isMidiEffect(m_properties.isMidiEffect)
		, m_midiPorts(*this)
	{
		if (!synthLib::hasNotifyHook())
			Tools::installMessageBoxNotifier();

		synthLib::addDataFolder(getFirmwareFolder());
		// the module folders and the working directory, as the device looks for its firmware
		virusLib::addRomFolders();
	}

	Processor::~Processor()
	{
		// its boxes answer into this processor's folders and paint on the message thread
		m_boxesAlive.reset();
		messageBoxes::closeBoxes(this);
		messageBoxes::closeBoxes(m_controller.get());
		m_controller.reset();
		// the bridge frees the device
		m_plugin.reset();
		m_device = nullptr;
	}

	std::string Processor::getFirmwareFolder() const
	{
		return synthLib::validatePath(Tools::getPublicDataFolder(m_properties.vendor, m_properties.name) + "roms/");
	}

	synthLib::Plugin& Processor::getPlugin()
	{
		if (!m_plugin)
			createDeviceAndPlugin();
		return *m_plugin;
	}

	Controller& Processor::getController()
	{
		if (!m_controller)
			m_controller.reset(createController());
		return *m_controller;
	}

	void Processor::createDeviceAndPlugin()
	{
		std::unique_ptr<synthLib::Device> device;
		try
		{
			device.reset(createDevice());
			if (device && !device->isValid())
				throw synthLib::DeviceException(synthLib::DeviceError::Unknown, "Device initialization failed");
		}
		catch (const synthLib::DeviceException& e)
		{
			reportDeviceError(e);
		}

		if (!device)
			device = std::make_unique<DummyDevice>();

		device->setDspClockPercent(m_dspClockPercent);
		m_device = device.get();
		m_deviceTakesMidi = device->isValid();
		m_plugin = std::make_unique<synthLib::Plugin>(device.release());
	}

	void Processor::reportDeviceError(const synthLib::DeviceException& _e) const
	{
		LOG("Failed to create device: " << _e.what());

		if (Tools::isHeadless())
			return;

		const auto folder = getFirmwareFolder();
		std::string text = _e.what();
		if (_e.getErrorCode() == synthLib::DeviceError::FirmwareMissing)
		{
			text += "\n\n";
			text += "The firmware file needs to be copied to\n";
			text += folder;
			text += "\n";
			text += "\n";
			text += "The target folder will be opened once you click OK. Copy the firmware to this folder and reload the plugin.";
			if (const auto refusals = getFirmwareRefusals(); !refusals.empty())
				text += "\n\n" + refusals;
		}

		synthLib::Notification n;
		n.level = synthLib::NotifyLevel::Warning;
		n.title = "Device Initialization failed";
		n.text = std::move(text);
		n.owner = this;
		n.onClosed = [folder]
		{
			try
			{
				synthLib::createDirectory(folder);
			}
			catch (const std::exception& e)
			{
				LOG("Failed to create firmware folder " << folder << ": " << e.what());
			}
			Tools::revealFolder(folder);
		};

		// copies only, and no box once the processor is gone (the log has the reason)
		juce::Timer::callAfterDelay(g_errorBoxDelayMs, [n = std::move(n), alive = std::weak_ptr<int>(m_boxesAlive)]
		{
			if (alive.lock())
				synthLib::notify(n);
		});
	}

	void Processor::reportDeviceStall() const
	{
		// the same kind of box as a firmware that does not boot; there is no file to copy, so
		// closing it opens no folder
		synthLib::Notification n;
		n.level = synthLib::NotifyLevel::Warning;
		n.title = "Device Initialization failed";
		n.text = "The firmware stopped exchanging audio with the emulated DSPs, so the device outputs silence. Reload the plugin or choose another firmware.";
		// once, from the audio thread: the box comes on the message thread
		juce::MessageManager::callAsync([n = std::move(n)] { synthLib::notify(n); });
	}

	void Processor::replaceDevice(synthLib::Device* _device)
	{
		// a new device may stall again and be reported again
		m_stallReported = false;
		// the host may be saving or restoring state on its own thread
		const std::lock_guard stateLock(m_deviceStateLock);
		// under the bridge's processing lock: waits for a block being processed to end
		getPlugin().setDevice(_device);
		m_device = _device;
		m_deviceTakesMidi = _device->isValid();
	}

	bool Processor::rebootDevice()
	{
		try
		{
			replaceDevice(createDevice());
			return true;
		}
		catch (const synthLib::DeviceException& e)
		{
			synthLib::Notification n;
			n.title = "Device creation failed:";
			n.text = std::string("Failed to create device:\n\n") + e.what() + "\n\n";
			if (!Tools::isHeadless())
				synthLib::notify(n);
			else
				LOG(n.title << " " << n.text);
			return false;
		}
	}

	bool Processor::isBusesLayoutSupported(const BusesLayout& _layouts) const
	{
		return _layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() && _layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
	}

	void Processor::prepareToPlay(const double _sampleRate, const int _maximumExpectedSamplesPerBlock)
	{
		// a rate the bridge refuses leaves the previous one here too (the device is made with it)
		const auto rate = static_cast<float>(_sampleRate);
		if (synthLib::Plugin::isUsableHostSamplerate(rate))
			m_hostSamplerate = rate;
		m_maxBlockSize = static_cast<uint32_t>(std::max(_maximumExpectedSamplesPerBlock, 0));
		auto& plugin = getPlugin();
		plugin.setHostSamplerate(rate, m_preferredDeviceSamplerate);
		plugin.setBlockSize(m_maxBlockSize);
		updateLatencySamples();
		prepareBypass();
	}

	bool Processor::setLatencyBlocks(const uint32_t _blocks)
	{
		auto& plugin = getPlugin();
		{
			const std::lock_guard lock(plugin.getLock());
			if (plugin.getLatencyBlocks() == _blocks)
				return false;
			plugin.setLatencyBlocksLocked(_blocks);
			plugin.updateDeviceLatency();
		}
		updateLatencySamples();
		return true;
	}

	void Processor::updateLatencySamples()
	{
		auto& plugin = getPlugin();
		const auto latency = m_isSynth ? plugin.getLatencyMidiToOutput() : plugin.getLatencyInputToOutput();
		if (latency == m_reportedLatency)
			return;
		{
			// the bypass reads the latency and its lines under this lock
			const std::lock_guard lock(plugin.getLock());
			m_reportedLatency = latency;
			prepareBypass();
		}
		setLatencySamples(static_cast<int>(latency));
	}

	void Processor::prepareBypass()
	{
		if (m_isSynth)
			return;
		// the audio thread bypasses under the same lock, so the lines never change under it
		const std::lock_guard lock(getPlugin().getLock());
		m_bypassBuffer.prepare(static_cast<uint32_t>(std::max(getTotalNumOutputChannels(), 2)), m_reportedLatency, std::max(m_maxBlockSize, 1u));
	}

	bool Processor::setDspClockPercent(const uint32_t _percent)
	{
		if (!m_device || !m_device->setDspClockPercent(_percent))
			return false;
		m_dspClockPercent = _percent;
		return true;
	}

	uint32_t Processor::getDspClockPercent() const
	{
		return m_device ? m_device->getDspClockPercent() : m_dspClockPercent;
	}

	uint64_t Processor::getDspClockHz() const
	{
		return m_device ? m_device->getDspClockHz() : 0;
	}

	bool Processor::setPreferredDeviceSamplerate(const float _samplerate)
	{
		m_preferredDeviceSamplerate = _samplerate;
		if (!m_device)
			return false;
		if (!getPlugin().setPreferredDeviceSamplerate(_samplerate))
			return false;
		// another device rate brings another resampler and device latency: the host re-reads it
		updateLatencySamples();
		return true;
	}

	std::vector<float> Processor::getSupportedDeviceSamplerates() const
	{
		return m_device ? m_device->getSupportedSamplerates() : std::vector<float>{};
	}

	std::vector<float> Processor::getDevicePreferredSamplerates() const
	{
		return m_device ? m_device->getPreferredSamplerates() : std::vector<float>{};
	}

	std::optional<std::pair<const char*, uint32_t>> Processor::findResource(const std::string& _filename) const
	{
		const auto& bd = m_properties.binaryData;
		if (!bd.originalFileNames || !bd.namedResourceList || !bd.getNamedResourceFunc)
			return {};
		for (int i = 0; i < bd.count; ++i)
		{
			if (_filename != bd.originalFileNames[i])
				continue;
			int size = 0;
			const auto* data = bd.getNamedResourceFunc(bd.namedResourceList[i], size);
			if (!data)
				return {};
			return std::make_pair(data, static_cast<uint32_t>(size));
		}
		return {};
	}

	synthLib::SMidiEvent Processor::toMidiEvent(const juce::MidiMessage& _message, const synthLib::MidiEventSource _source, const bool _stripDoubleMarkers)
	{
		synthLib::SMidiEvent ev(_source);
		const auto* data = _message.getRawData();
		const auto size = static_cast<size_t>(_message.getRawDataSize());

		if (size > 0 && size <= 3 && data[0] != synthLib::M_STARTOFSYSEX)
		{
			ev.a = data[0];
			ev.b = size > 1 ? data[1] : 0;
			ev.c = size > 2 ? data[2] : 0;
			return ev;
		}

		ev.sysex.assign(data, data + size);
		if (_stripDoubleMarkers)
		{
			if (ev.sysex.size() >= 2 && ev.sysex[0] == 0xf0 && ev.sysex[1] == 0xf0)
				ev.sysex.erase(ev.sysex.begin());
			if (ev.sysex.size() >= 2 && ev.sysex[ev.sysex.size() - 1] == 0xf7 && ev.sysex[ev.sysex.size() - 2] == 0xf7)
				ev.sysex.pop_back();
		}
		return ev;
	}

	void Processor::addMidiEvent(const juce::MidiMessage& _message)
	{
		synthLib::SMidiEvent ev(synthLib::MidiEventSource::Physical);
		if (_message.isSysEx())
		{
			// JUCE keeps the SysEx without its end byte: F0, the data, F7
			const auto* data = _message.getSysExData();
			const auto size = static_cast<size_t>(_message.getSysExDataSize());
			ev.sysex.reserve(size + 2);
			ev.sysex.push_back(0xf0);
			ev.sysex.insert(ev.sysex.end(), data, data + size);
			ev.sysex.push_back(0xf7);
		}
		else
		{
			ev = toMidiEvent(_message, synthLib::MidiEventSource::Physical, false);
		}
		ev.offset = 0;
		getController().addMidiMessage(ev);
		if (m_deviceTakesMidi)
			getPlugin().addMidiEvent(ev);
	}

	void Processor::addMidiEvent(const synthLib::SMidiEvent& _event)
	{
		getPlugin().addMidiEvent(_event);
	}

	void Processor::processMidiIn(juce::MidiBuffer& _midiMessages)
	{
		auto& plugin = getPlugin();
		for (const auto metadata : _midiMessages)
		{
			auto ev = toMidiEvent(metadata.getMessage(), synthLib::MidiEventSource::Host, true);
			ev.offset = static_cast<uint32_t>(std::max(metadata.samplePosition, 0));
			if (!ev.isSysex() && isControllerQueueMessage(ev.a))
				getController().addMidiMessage(ev);
			if (m_deviceTakesMidi)
				plugin.addMidiEvent(ev);
		}
		_midiMessages.clear();
	}

	void Processor::processMidiOut(juce::MidiBuffer& _midiMessages)
	{
		m_midiOut.clear();
		m_plugin->getMidiOut(m_midiOut);
		if (m_midiOut.empty())
			return;

		getController().addPluginMidiOut(m_midiOut);

		for (const auto& ev : m_midiOut)
		{
			if (ev.source == synthLib::MidiEventSource::Editor || ev.source == synthLib::MidiEventSource::Internal)
				continue;

			const auto message = ev.isSysex()
				? juce::MidiMessage(ev.sysex.data(), static_cast<int>(ev.sysex.size()))
				: juce::MidiMessage(ev.a, ev.b, ev.c).withTimeStamp(0);
			const auto len = ev.isSysex() ? static_cast<int>(ev.sysex.size()) : shortMessageLength(ev.a);

			_midiMessages.addEvent(message.getRawData(), len, 0);
			m_midiPorts.sendToOutput(ev.isSysex() ? message : juce::MidiMessage(message.getRawData(), len));
		}
	}

	void Processor::processBlock(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer& _midiMessages)
	{
		const juce::ScopedNoDenormals noDenormals;

		const int numIn = getTotalNumInputChannels();
		const int numOut = getTotalNumOutputChannels();
		const int numSamples = _buffer.getNumSamples();

		for (int c = numIn; c < numOut; ++c)
			_buffer.clear(c, 0, numSamples);

		synthLib::TAudioInputs inputs{};
		synthLib::TAudioOutputs outputs{};
		for (int c = 0; c < std::min(numIn, static_cast<int>(inputs.size())); ++c)
			inputs[static_cast<size_t>(c)] = _buffer.getReadPointer(c);
		for (int c = 0; c < std::min(numOut, static_cast<int>(outputs.size())); ++c)
			outputs[static_cast<size_t>(c)] = _buffer.getWritePointer(c);

		processMidiIn(_midiMessages);

		float bpm = 0.0f;
		float ppqPos = 0.0f;
		bool isPlaying = true;
		if (auto* playHead = getPlayHead())
		{
			if (const auto pos = playHead->getPosition())
			{
				isPlaying = pos->getIsPlaying();
				if (const auto tempo = pos->getBpm())
				{
					bpm = static_cast<float>(*tempo);
					updateTempo(bpm);
				}
				if (const auto ppq = pos->getPpqPosition())
					ppqPos = static_cast<float>(*ppq);
			}
		}

		// Takes the bridge's processing lock: this is where the audio thread can wait for a device
		// replacement (rebootDevice, a firmware change) or a rate or latency change to finish.
		getPlugin().process(inputs, outputs, static_cast<size_t>(numSamples), bpm, ppqPos, isPlaying);
		if (getPlugin().isDeviceStalled() && !m_stallReported.exchange(true))
			reportDeviceStall();

		if (const float gain = m_outputGain; gain != 1.0f && numSamples > 0)
		{
			for (auto* out : outputs)
			{
				if (!out)
					continue;
				for (int i = 0; i < numSamples; ++i)
					out[i] *= gain;
			}
		}

		processMidiOut(_midiMessages);
	}

	void Processor::processBlockBypassed(juce::AudioBuffer<float>& _buffer, juce::MidiBuffer&)
	{
		const int numIn = getTotalNumInputChannels();
		if (m_isSynth || numIn <= 0)
		{
			_buffer.clear();
			return;
		}

		const int numOut = std::min(getTotalNumOutputChannels(), _buffer.getNumChannels());
		// the lines are resized under this lock when the latency or the block size changes; like
		// processBlock, the audio thread can wait here for a device replacement
		const std::lock_guard lock(getPlugin().getLock());
		m_bypassBuffer.process(_buffer.getArrayOfReadPointers(), static_cast<uint32_t>(std::min(numIn, _buffer.getNumChannels())), _buffer.getArrayOfWritePointers(), static_cast<uint32_t>(numOut), static_cast<uint32_t>(_buffer.getNumSamples()), m_reportedLatency);
	}

	// The host state: a header, then the custom data as a chunk stream that every layer adds to.
	void Processor::saveCustomData(std::vector<uint8_t>& _targetBuffer)
	{
		baseLib::BinaryStream s;
		saveChunkData(s);
		s.toVector(_targetBuffer, true);
	}

	void Processor::saveChunkData(baseLib::BinaryStream& _s)
	{
		{
			std::vector<uint8_t> state;
			getPlugin().getState(state, synthLib::StateType::Global);
			baseLib::ChunkWriter cw(_s, "MIDI", 1);
			_s.write(state);
		}
		{
			baseLib::ChunkWriter cw(_s, "GAIN", 1);
			_s.write(g_gainRecordVersion);
			_s.write(m_inputGain.load());
			_s.write(m_outputGain.load());
		}
		if (getDspClockPercent() != 100)
		{
			baseLib::ChunkWriter cw(_s, "DSPC", 1);
			_s.write(getDspClockPercent());
		}
		if (m_preferredDeviceSamplerate > 0.0f)
		{
			baseLib::ChunkWriter cw(_s, "DSSR", 1);
			_s.write(m_preferredDeviceSamplerate);
		}
		m_midiPorts.saveChunkData(_s);
	}

	bool Processor::loadCustomData(const std::vector<uint8_t>& _sourceBuffer)
	{
		if (_sourceBuffer.empty())
			return true;

		baseLib::BinaryStream s(_sourceBuffer.data(), _sourceBuffer.size());

		// older states carried only the gains, as bare data
		if (_sourceBuffer.size() == g_legacyGainRecordSize)
		{
			readGains(s);
			return true;
		}

		baseLib::ChunkReader cr(s);
		loadChunkData(cr);
		return cr.tryRead() && cr.getHandledChunkCount() > 0;
	}

	void Processor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		_cr.add("MIDI", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			std::vector<uint8_t> state;
			_s.read(state);
			if (m_device && !state.empty())
				getPlugin().setState(state);
		});
		_cr.add("GAIN", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			readGains(_s);
		});
		_cr.add("DSPC", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			setDspClockPercent(std::clamp(_s.read<uint32_t>(), g_minDspClockPercent, g_maxDspClockPercent));
		});
		_cr.add("DSSR", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			setPreferredDeviceSamplerate(_s.read<float>());
		});
		m_midiPorts.loadChunkData(_cr);
	}

	void Processor::readGains(baseLib::BinaryStream& _s)
	{
		if (_s.read<uint32_t>() != g_gainRecordVersion)
			return;
		const auto secondGain = _s.read<float>();
		const auto outputGain = _s.read<float>();
		// a NaN or infinite gain would make every later block NaN or infinite
		if (!std::isfinite(secondGain) || !std::isfinite(outputGain))
		{
			LOG("Ignoring stored gains " << secondGain << " and " << outputGain << ", they are not finite");
			return;
		}
		m_inputGain = secondGain;
		m_outputGain = outputGain;
	}

	void Processor::getStateInformation(juce::MemoryBlock& _destData)
	{
		std::vector<uint8_t> custom;
		// the writers of the layers above ("EDST", "PLNK") read what the message thread changes
		runOnMessageThread([&]
		{
			const std::lock_guard stateLock(m_deviceStateLock);
			saveCustomData(custom);
		});

		baseLib::BinaryStream s;
		s.write(std::string(g_stateMagic));
		s.write(g_stateVersion);
		s.write(custom);

		std::vector<uint8_t> blob;
		s.toVector(blob);
		_destData.append(blob.data(), blob.size());
	}

	void Processor::getCurrentProgramStateInformation(juce::MemoryBlock& _destData)
	{
		const std::lock_guard stateLock(m_deviceStateLock);
		std::vector<uint8_t> state;
		getPlugin().getState(state, synthLib::StateType::CurrentProgram);
		_destData.append(state.data(), state.size());
	}

	void Processor::setStateInformation(const void* _data, const int _sizeInBytes)
	{
		setState(_data, static_cast<size_t>(std::max(_sizeInBytes, 0)));
	}

	void Processor::setCurrentProgramStateInformation(const void* _data, const int _sizeInBytes)
	{
		setState(_data, static_cast<size_t>(std::max(_sizeInBytes, 0)));
	}

	void Processor::setState(const void* _data, const size_t _sizeInBytes)
	{
		if (!_data || !_sizeInBytes)
			return;
		// The readers of the layers above ("ROM ", "mpIO", "EDST", "PLNK") and onStateLoaded change
		// the controller and its parameters, which the message thread uses all the time (the
		// controller's timer, the parameters' value listeners, the editor). A host may call this on
		// its own thread (JUCE 7.0.5 on Linux: the thread that called VSTPluginMain, after JUCE's
		// plug-in message thread has taken over).
		runOnMessageThread([&] { readStateAndNotify(_data, _sizeInBytes); });
	}

	void Processor::readStateAndNotify(const void* _data, const size_t _sizeInBytes)
	{
		const std::lock_guard stateLock(m_deviceStateLock);

		// the host keeps the state in its project: a damaged one must never throw into the host
		try
		{
			if (!readState(_data, _sizeInBytes))
				return;
		}
		catch (const std::range_error& _e)
		{
			LOG("Failed to read state: " << _e.what());
			return;
		}

		if (m_controller)
			m_controller->onStateLoaded();
	}

	void Processor::runOnMessageThread(const std::function<void()>& _work)
	{
		auto* mm = juce::MessageManager::getInstanceWithoutCreating();
		if (!mm || mm->isThisTheMessageThread() || !m_controller || !m_controller->isTimerTicking())
		{
			_work();
			return;
		}

		// whoever moves the job out of Pending runs it: the message thread, or this thread when the
		// message thread did not get to it in time (a host blocking it while it waits for us)
		enum class JobState { Pending, Running, Done, Cancelled };
		struct Job
		{
			std::mutex lock;
			std::condition_variable done;
			JobState state = JobState::Pending;
		};
		auto job = std::make_shared<Job>();

		const auto claim = [](Job& _job, const JobState _to)
		{
			const std::lock_guard lock(_job.lock);
			if (_job.state != JobState::Pending)
				return false;
			_job.state = _to;
			return true;
		};

		const bool posted = juce::MessageManager::callAsync([job, claim, &_work]
		{
			// the caller waits for Done once the job runs, so _work is still there
			if (!claim(*job, JobState::Running))
				return;
			try
			{
				_work();
			}
			catch (const std::exception& _e)
			{
				LOG("State work failed on the message thread: " << _e.what());
			}
			{
				const std::lock_guard lock(job->lock);
				job->state = JobState::Done;
			}
			job->done.notify_all();
		});

		if (posted)
		{
			std::unique_lock lock(job->lock);
			if (job->done.wait_for(lock, g_messageThreadWait, [&] { return job->state == JobState::Done; }))
				return;
			if (job->state == JobState::Running)
			{
				job->done.wait(lock, [&] { return job->state == JobState::Done; });
				return;
			}
			job->state = JobState::Cancelled;
		}
		LOG("The message thread did not take the host state work in time, it runs on the host's thread");
		_work();
	}

	bool Processor::readState(const void* _data, const size_t _sizeInBytes)
	{
		const auto* bytes = static_cast<const uint8_t*>(_data);
		const std::vector<uint8_t> blob(bytes, bytes + _sizeInBytes);
		baseLib::BinaryStream s(blob);

		// a blob of less than four bytes cannot even hold the header's first word: this throws
		if (!s.checkString(g_stateMagic))
		{
			// no header: the whole blob is one device-state block
			if (m_device)
				getPlugin().setState(blob);
			return true;
		}

		if (s.read<std::string>() != g_stateMagic)
			return false;
		const auto version = s.read<uint32_t>();
		if (version > g_stateVersion)
			return false;

		if (version == 1)
		{
			std::vector<uint8_t> deviceState;
			s.read(deviceState);
			getPlugin().setState(deviceState);
		}

		std::vector<uint8_t> custom;
		s.read(custom);
		if (!custom.empty())
		{
			try
			{
				loadCustomData(custom);
			}
			catch (const std::range_error&)
			{
				// an override that lets an underrun through has applied what it could
			}
		}
		return true;
	}
}
