#pragma once

#include "editor/processor.h"
#include "plugin/listenerList.h"

#include "device/deviceModel.h"
#include "device/romFile.h"
#include "device/romLoader.h"

#include <cstdint>
#include <vector>

namespace virus
{
	class Controller;

	// Everything of the emulated synthesizer on the processor's side: the firmware list and the
	// choice among it, the device made from the chosen entry, the controller, the host tempo on
	// the synthesizer's clock and the "ROM " chunk that keeps the choice in the host state.
	class VirusProcessor : public jucePluginEditorLib::Processor
	{
	public:
		static constexpr uint32_t InvalidParameter = 0xffffffff;
		// the latency menu's range; a settings value outside it is clamped
		static constexpr int MaxLatencyBlocks = 8;

		// fired with the chosen entry, null when there is none; remembers the last one
		pluginLib::ListenerList<const virusLib::ROMFile*> evRomChanged;
		using RomChangedListener = pluginLib::ParameterListener<const virusLib::ROMFile*>;

		VirusProcessor(const BusesProperties& _busesProperties, const juce::PropertiesFile::Options& _configOptions, const Properties& _properties, virusLib::DeviceModel _defaultModel = virusLib::DeviceModel::VI2);
		~VirusProcessor() override;

		synthLib::Device* createDevice() override;
		pluginLib::Controller* createController() override;
		void saveChunkData(baseLib::BinaryStream& _s) override;
		void loadChunkData(baseLib::ChunkReader& _cr) override;
		void updateTempo(float _bpm) override;

		bool setSelectedRom(uint32_t _index);
		const virusLib::ROMFile* getSelectedRom() const;
		uint32_t getSelectedRomIndex() const { return m_selectedRomIndex; }
		const std::vector<virusLib::ROMFile>& getRoms() const { return m_roms; }
		virusLib::DeviceModel getDefaultModel() const { return m_defaultModel; }
		uint32_t getClockTempoParam() const { return m_clockTempoParam; }

		Controller& getVirusController();

		// the tempo hook's value: bpm truncated, minus 63, within 0..127
		static int tempoToClockValue(float _bpm);
		// the file name without its folder
		static std::string fileNameOf(const std::string& _path);

		// What the firmware-missing box lists after its text: the refused files and why
		std::string getFirmwareRefusals() const override;
		static constexpr size_t MaxListedRefusals = 10;

	protected:
		// The last step of construction: the firmware list, the device and the controller
		void postConstruct(std::vector<virusLib::ROMFile>&& _roms);
		// The files the search refused, before postConstruct; one that another model's search
		// took (the VI2 and Ruro searches read the same files) is left out
		void setRefusedFiles(const std::vector<virusLib::RomLoader::RefusedFile>& _refused, const std::vector<virusLib::ROMFile>& _taken);

	private:
		void readRomChunk(baseLib::BinaryStream& _s, uint32_t _version);
		void applySavedLatency();

		std::vector<virusLib::ROMFile> m_roms;
		std::vector<virusLib::RomLoader::RefusedFile> m_refusedFiles;
		const virusLib::DeviceModel m_defaultModel;
		uint32_t m_selectedRomIndex = 0;
		uint32_t m_clockTempoParam = InvalidParameter;
	};
}
