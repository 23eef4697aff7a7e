/*
 * Keeps the list of firmware images and the index of the chosen one, and makes the device from
 * that choice. postConstruct sets up the list, then the controller, then the tempo parameter and
 * the latency, each step relying on the one before. Later changes of firmware go through
 * setSelectedRom, also when a saved state is loaded, so the device, the index and evRomChanged
 * stay in step. Pointers handed out by getSelectedRom point into m_roms, so that list must not be
 * changed while they are in use.
 */
#include "product/virusProcessor.h"

#include "product/virusController.h"

#include "editor/settings.h"
#include "plugin/tools.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/logging.h"
#include "device/device.h"
#include "synth/deviceException.h"
#include "synth/notifier.h"

#include <algorithm>
#include <cmath>

namespace virus
{
	namespace
	{
		constexpr char g_romChunkId[] = "ROM ";
		// Version 2 stores a model byte before the file name; readRomChunk still accepts version
		// 1, which has only the name.
		constexpr uint32_t g_romChunkVersion = 2;
		// Clock value 0 stands for 63 BPM and 127 for 190 BPM.
		constexpr int g_tempoOffset = 63;

		const char* missingFirmwareText(const virusLib::DeviceModel _model)
		{
			return virusLib::isTIFamily(_model)
				? "A Virus TI firmware (.bin) is required, but was not found."
				: "A Virus A/B/C operating system (.bin or .mid) is required, but was not found.";
		}
	}

	VirusProcessor::VirusProcessor(const BusesProperties& _busesProperties, const juce::PropertiesFile::Options& _configOptions, const Properties& _properties, const virusLib::DeviceModel _defaultModel)
		: jucePluginEditorLib::Processor(_busesProperties, _configOptions, _properties)
		, m_defaultModel(_defaultModel)
	{
	}

	VirusProcessor::~VirusProcessor()
	{
		// The editor state holds a reference to this object, so it goes first, while all members
		// are still alive.
		destroyEditorState();
		// the controller outlives this part of the processor (the base owns it): it must not keep
		// a subscription to the event that goes with this object
		if (hasController())
			getVirusController().detachFromProcessor();
		// The retained pointer leads into m_roms, which is destroyed with this object.
		evRomChanged.clearRetained();
	}

	void VirusProcessor::postConstruct(std::vector<virusLib::ROMFile>&& _roms)
	{
		m_roms = std::move(_roms);
		// Retained before the controller is made, so the choice is already on record for listeners
		// that subscribe later.
		evRomChanged.retain(getSelectedRom());

		getController();

		// Looked up by name once, because updateTempo needs the index on each call.
		m_clockTempoParam = getController().getParameterIndexByName("Clock Tempo");

		applySavedLatency();
	}

	void VirusProcessor::applySavedLatency()
	{
		// The plugin's present latency is the fallback, so a missing setting changes nothing
		// within the allowed range.
		const auto current = static_cast<int>(getPlugin().getLatencyBlocks());
		const auto stored = getConfig().getIntValue(jucePluginEditorLib::settings::g_latencyBlocks, current);
		// an unbounded value would overflow the latency in samples
		const auto blocks = std::clamp(stored, 0, MaxLatencyBlocks);
		if (blocks != stored)
			LOG("Stored latency of " << stored << " blocks is outside 0.." << MaxLatencyBlocks << ", using " << blocks);
		// The cast is sound only after the clamp: a stored -1 becomes 0 here instead of a huge
		// unsigned number.
		setLatencyBlocks(static_cast<uint32_t>(blocks));
	}

	void VirusProcessor::setRefusedFiles(const std::vector<virusLib::RomLoader::RefusedFile>& _refused, const std::vector<virusLib::ROMFile>& _taken)
	{
		m_refusedFiles.clear();
		for (const auto& r : _refused)
		{
			const auto sameFile = [&](const auto& _f) { return _f.filename == r.filename; };
			const bool taken = std::any_of(_taken.begin(), _taken.end(), [&](const virusLib::ROMFile& _rom) { return _rom.getFilename() == r.filename; });
			// The first reason given for a file is kept and later ones are dropped. Names are
			// compared with their folders, so equal names in two folders count as two files.
			if (!taken && std::none_of(m_refusedFiles.begin(), m_refusedFiles.end(), sameFile))
				m_refusedFiles.push_back(r);
		}
	}

	std::string VirusProcessor::getFirmwareRefusals() const
	{
		if (m_refusedFiles.empty())
			return {};
		std::string text = "Files tried:";
		// With 13 refused files this lists ten and the line below adds "... and 3 more".
		for (size_t i = 0; i < m_refusedFiles.size() && i < MaxListedRefusals; ++i)
			text += "\n" + m_refusedFiles[i].filename + ": " + m_refusedFiles[i].reason;
		if (m_refusedFiles.size() > MaxListedRefusals)
			text += "\n... and " + std::to_string(m_refusedFiles.size() - MaxListedRefusals) + " more";
		return text;
	}

	synthLib::Device* VirusProcessor::createDevice()
	{
		const auto* rom = getSelectedRom();
		// Throwing lets setSelectedRom go back to its old choice. The text follows the default
		// model, as there may be no image to ask.
		if (!rom || !rom->isValid())
			throw synthLib::DeviceException(synthLib::DeviceError::FirmwareMissing, missingFirmwareText(m_defaultModel));
		return new virusLib::Device(*rom, getPreferredDeviceSamplerate(), getHostSamplerate());
	}

	pluginLib::Controller* VirusProcessor::createController()
	{
		// the device exists (or has failed) before the controller asks it for its dumps
		getPlugin();
		return new Controller(*this, m_defaultModel);
	}

	Controller& VirusProcessor::getVirusController()
	{
		// The downcast holds because createController makes no other type.
		return static_cast<Controller&>(getController());
	}

	const virusLib::ROMFile* VirusProcessor::getSelectedRom() const
	{
		return m_selectedRomIndex < m_roms.size() ? &m_roms[m_selectedRomIndex] : nullptr;
	}

	bool VirusProcessor::setSelectedRom(const uint32_t _index)
	{
		if (_index >= m_roms.size())
			return false;
		if (_index == m_selectedRomIndex)
			return true;

		const auto oldIndex = m_selectedRomIndex;
		// The index changes before the device is made because createDevice reads the choice
		// through getSelectedRom. On a DeviceException it is put back, and the running device has
		// not been touched.
		m_selectedRomIndex = _index;

		synthLib::Device* device = nullptr;
		try
		{
			device = createDevice();
		}
		catch (const synthLib::DeviceException& e)
		{
			m_selectedRomIndex = oldIndex;
			synthLib::Notification n;
			n.level = synthLib::NotifyLevel::Warning;
			n.title = "Device creation failed:";
			n.text = std::string("Failed to create device:\n\n") + e.what() + "\n\nWill continue using old ROM";
			if (pluginLib::Tools::isHeadless())
				LOG(n.title << " " << n.text);
			else
				synthLib::notify(n);
			return false;
		}

		replaceDevice(device);
		// Fired after the swap, so listeners that query the processor meet the new device.
		evRomChanged.retain(getSelectedRom());
		return true;
	}

	int VirusProcessor::tempoToClockValue(const float _bpm)
	{
		// NaN and infinity have no integer value, and the clamp below keeps the cast within int.
		// Example: 120.7 becomes 120, minus 63 is 57; 200 ends at 127.
		if (!std::isfinite(_bpm))
			return 0;
		const auto bpm = std::clamp(_bpm, -1.0e6f, 1.0e6f);
		return std::clamp(static_cast<int>(bpm) - g_tempoOffset, 0, 127);
	}

	void VirusProcessor::updateTempo(const float _bpm)
	{
		const auto value = tempoToClockValue(_bpm);

		auto* param = getController().getParameter(m_clockTempoParam, 0);
		if (!param || param->getUnnormalizedValue() == value)
			return;
		// the host's own tempo: not reported back to it as automation
		param->setUnnormalizedValue(value, pluginLib::Parameter::Origin::HostAutomation);
	}

	std::string VirusProcessor::fileNameOf(const std::string& _path)
	{
		// Both separators count on every platform, so a path in Windows style is also cut down to
		// its file name.
		const auto pos = _path.find_last_of("/\\");
		return pos == std::string::npos ? _path : _path.substr(pos + 1);
	}

	void VirusProcessor::saveChunkData(baseLib::BinaryStream& _s)
	{
		if (const auto* rom = getSelectedRom())
		{
			// The writer lives only in this block, so the base class data written afterwards stays
			// outside the chunk. Without a firmware no chunk is written.
			baseLib::ChunkWriter cw(_s, g_romChunkId, g_romChunkVersion);
			_s.write(static_cast<uint8_t>(rom->getModel()));
			_s.write(fileNameOf(rom->getFilename()));
		}
		jucePluginEditorLib::Processor::saveChunkData(_s);
	}

	void VirusProcessor::loadChunkData(baseLib::ChunkReader& _cr)
	{
		_cr.add(g_romChunkId, g_romChunkVersion, [this](baseLib::BinaryStream& _s, const uint32_t _version)
		{
			readRomChunk(_s, _version);
		});
		jucePluginEditorLib::Processor::loadChunkData(_cr);
	}

	void VirusProcessor::readRomChunk(baseLib::BinaryStream& _s, const uint32_t _version)
	{
		// Version 1 has no model byte, so none may be read, or the name after it would be misread;
		// model C is assumed instead.
		const auto model = _version == 1 ? virusLib::DeviceModel::C : static_cast<virusLib::DeviceModel>(_s.read<uint8_t>());
		const auto name = _s.read<std::string>();

		for (uint32_t i = 0; i < m_roms.size(); ++i)
		{
			// Folders are ignored, so a state still finds its firmware after the file has moved.
			// Without a match the current choice stays.
			if (m_roms[i].getModel() == model && fileNameOf(m_roms[i].getFilename()) == name)
				setSelectedRom(i);
		}
	}
}
