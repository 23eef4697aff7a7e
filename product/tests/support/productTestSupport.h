#pragma once

#include "product/quorvelProcessor.h"
#include "product/virusController.h"

#include "device/romFile.h"
#include "synth/device.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace virus::test
{
	// Every product test program runs with a home and config folder of its own, set before main:
	// the settings file and the firmware folder never touch the user's.
	bool usePrivateHome();
	inline const bool g_privateHome = usePrivateHome();

	// A valid device that records the MIDI it is given and passes audio through
	class RecordingDevice : public synthLib::Device
	{
	public:
		float getSamplerate() const override { return 44100.0f; }
		bool isValid() const override { return true; }
		bool getState(std::vector<uint8_t>&, synthLib::StateType) override { return false; }
		bool setState(const std::vector<uint8_t>&, synthLib::StateType) override { return false; }
		uint32_t getChannelCountIn() override { return 2; }
		uint32_t getChannelCountOut() override { return 2; }
		bool setDspClockPercent(uint32_t) override { return true; }
		uint32_t getDspClockPercent() const override { return 100; }
		uint64_t getDspClockHz() const override { return 100000000; }
		void readMidiOut(std::vector<synthLib::SMidiEvent>&) override {}
		void processAudio(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, size_t _samples) override;
		bool sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>& _response) override;

		// the SysEx received so far, taken out
		std::vector<std::vector<uint8_t>> takeSysex();

	private:
		std::mutex m_mutex;
		std::vector<std::vector<uint8_t>> m_sysex;
	};

	// A TI firmware entry of the project's own program, named as given
	virusLib::ROMFile makeRom(virusLib::DeviceModel _model, const std::string& _fileName);

	// The product without its firmware search: the given list, and devices from a factory (null
	// factory: the product's own createDevice). Settings in a private folder.
	class TestProcessor : public QuorvelProcessor
	{
	public:
		using DeviceFactory = std::function<synthLib::Device*(const virusLib::ROMFile*)>;

		TestProcessor(std::vector<virusLib::ROMFile> _roms, DeviceFactory _factory);
		~TestProcessor() override;

		synthLib::Device* createDevice() override;

		Controller& controller() { return getVirusController(); }
		// one host block, so that queued MIDI reaches the device
		void runBlock(int _samples = 64);

		RecordingDevice* lastDevice = nullptr;
		uint32_t createdDevices = 0;

	private:
		DeviceFactory m_factory;
	};

	// A processor over recording devices with a VI2 entry and a Ruro entry of one file
	std::unique_ptr<TestProcessor> makeRecordingProcessor(std::vector<virusLib::ROMFile> _roms = {});

	// Message dumps of the built-in descriptions
	std::vector<uint8_t> parameterChange(uint8_t _page, uint8_t _part, uint8_t _index, uint8_t _value, uint8_t _deviceId = 0);
	// a "singledump" of the given values by parameter index (others 0), with its name
	std::vector<uint8_t> singleDump(const Controller& _controller, uint8_t _bank, uint8_t _program, const std::string& _name, uint8_t _fill = 0);
	bool isParameterChange(const std::vector<uint8_t>& _sysex);
	size_t countParameterChanges(const std::vector<std::vector<uint8_t>>& _sysex);
}
