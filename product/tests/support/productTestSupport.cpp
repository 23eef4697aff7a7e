/*
 * Provides what the product tests share: a device that records sysex, a processor that takes
 * ready-made ROMs and a device factory, builders for sysex messages, and a private home folder.
 * Controller messages travel through processBlock to the device's sendMidi, are stored under a
 * lock, and are fetched with takeSysex. The processor keeps a plain pointer to the latest
 * recording device, which changes whenever a new one is created.
 */
#include "product/tests/support/productTestSupport.h"

#include "device/synthetic/syntheticFirmware.h"
#include "device/synthetic/syntheticProgram.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include <stdlib.h>

namespace virus::test
{
	void RecordingDevice::processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, const size_t _samples)
	{
		for (size_t c = 0; c < 2; ++c)
		{
			// Hosts may leave a channel null or use one buffer for input and output; copying a
			// buffer onto itself with memcpy is undefined, so that case is skipped.
			if (_outputs[c] && _inputs[c] && _outputs[c] != _inputs[c])
				std::memcpy(_outputs[c], _inputs[c], _samples * sizeof(float));
		}
	}

	bool RecordingDevice::sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>&)
	{
		// Short MIDI messages are accepted but not recorded.
		if (_ev.sysex.empty())
			return true;
		const std::lock_guard lock(m_mutex);
		m_sysex.push_back(_ev.sysex);
		return true;
	}

	std::vector<std::vector<uint8_t>> RecordingDevice::takeSysex()
	{
		const std::lock_guard lock(m_mutex);
		return std::exchange(m_sysex, {});
	}

	virusLib::ROMFile makeRom(const virusLib::DeviceModel _model, const std::string& _fileName)
	{
		using namespace virusLib::synthetic;
		// Built on the first call and shared by later ones. The ROMs differ in the model passed to
		// their constructor and in the presets loaded below.
		static const auto image = buildTiFirmwareImage(makeSyntheticProgram(_model));
		virusLib::ROMFile rom(image, _fileName, _model);
		const auto presets = buildPresetFile(0x40000, _model, "Syn TI");
		std::istringstream stream(std::string(presets.begin(), presets.end()));
		rom.loadPresetFile(stream, _model);
		return rom;
	}

	TestProcessor::TestProcessor(std::vector<virusLib::ROMFile> _roms, DeviceFactory _factory)
		: QuorvelProcessor(NoSearch{}), m_factory(std::move(_factory))
	{
		// Called here and not in the base constructor, so that m_factory is set and the virtual
		// createDevice resolves to this class.
		postConstruct(std::move(_roms));
	}

	TestProcessor::~TestProcessor()
	{
		destroyEditorState();
	}

	synthLib::Device* TestProcessor::createDevice()
	{
		if (!m_factory)
			return QuorvelProcessor::createDevice();
		const auto* rom = getSelectedRom();
		if (!rom || !rom->isValid())
			return QuorvelProcessor::createDevice();	// throws as the product does
		// If the factory throws, the counter and lastDevice keep their old values. lastDevice
		// becomes null for any other device type.
		auto* device = m_factory(rom);
		++createdDevices;
		lastDevice = dynamic_cast<RecordingDevice*>(device);
		return device;
	}

	void TestProcessor::runBlock(const int _samples)
	{
		juce::AudioBuffer<float> buffer(2, _samples);
		buffer.clear();
		juce::MidiBuffer midi;
		processBlock(buffer, midi);
	}

	std::unique_ptr<TestProcessor> makeRecordingProcessor(std::vector<virusLib::ROMFile> _roms)
	{
		// Two entries with one path and different models; tests rely on VI2 being index 0 and Ruro
		// index 1.
		if (_roms.empty())
		{
			_roms.push_back(makeRom(virusLib::DeviceModel::VI2, "/roms/virus_ti.bin"));
			_roms.push_back(makeRom(virusLib::DeviceModel::Ruro, "/roms/virus_ti.bin"));
		}
		auto p = std::make_unique<TestProcessor>(std::move(_roms), [](const virusLib::ROMFile*) { return new RecordingDevice(); });
		p->prepareToPlay(44100.0, 512);
		return p;
	}

	std::vector<uint8_t> parameterChange(const uint8_t _page, const uint8_t _part, const uint8_t _index, const uint8_t _value, const uint8_t _deviceId)
	{
		return {0xf0, 0x00, 0x20, 0x33, 0x01, _deviceId, _page, _part, _index, _value, 0xf7};
	}

	std::vector<uint8_t> singleDump(const Controller& _controller, const uint8_t _bank, const uint8_t _program, const std::string& _name, const uint8_t _fill)
	{
		const auto* packet = _controller.getMidiPacket("singledump");
		if (!packet)
			return {};
		// The fill goes in first, then header, end byte and name overwrite it. The name sits at
		// bytes 249 to 258 (137 + 112 onwards), padded with spaces or cut to ten. Checksums come
		// last because later writes could invalidate them.
		std::vector<uint8_t> dump(packet->size(), _fill);
		const uint8_t header[] = {0xf0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x10, _bank, _program};
		std::copy(std::begin(header), std::end(header), dump.begin());
		dump.back() = 0xf7;
		// the name bytes of page B, index 112..121
		for (size_t i = 0; i < 10; ++i)
			dump[137 + 112 + i] = static_cast<uint8_t>(i < _name.size() ? _name[i] : ' ');
		packet->updateChecksums(dump);
		return dump;
	}

	bool isParameterChange(const std::vector<uint8_t>& _sysex)
	{
		// Matches the layout of parameterChange, with the page at index 6: page 0x72 counts, while
		// a ten-byte single request does not.
		return _sysex.size() == 11 && _sysex[6] >= 0x6e && _sysex[6] <= 0x73;
	}

	size_t countParameterChanges(const std::vector<std::vector<uint8_t>>& _sysex)
	{
		return static_cast<size_t>(std::count_if(_sysex.begin(), _sysex.end(), isParameterChange));
	}
}

namespace virus::test
{
	bool usePrivateHome()
	{
		// The static runs the setup once and caches the result, false if no folder could be made.
		// Call it before other threads use the environment.
		static const bool done = []
		{
			// A writable array, because mkdtemp replaces the X characters in place.
			char pattern[] = "/tmp/quorvelProductTest.XXXXXX";
			const char* dir = mkdtemp(pattern);
			if (!dir)
				return false;
			const std::string home = dir;
			// the folder (with any firmware a test put there) goes with the test program
			static const std::string* const s_home = new std::string(home);
			// The string is never freed, so it is still valid when the exit handler runs. The
			// error code keeps a failed removal from throwing there.
			std::atexit([] { std::error_code ec; std::filesystem::remove_all(*s_home, ec); });
			setenv("HOME", home.c_str(), 1);
			setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
			unsetenv("XDG_DATA_HOME");
			unsetenv("DISPLAY");
			unsetenv("WAYLAND_DISPLAY");
			return true;
		}();
		return done;
	}
}
