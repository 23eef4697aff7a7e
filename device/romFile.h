#pragma once

#include "device/deviceModel.h"

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace virusLib
{
	// One firmware image: the boot ROM and command stream that boot the DSPs, and the preset banks
	// the control microcontroller offers. Valid exactly when the boot ROM holds words; an image
	// that fails to unpack keeps neither its bytes nor a boot ROM.
	class ROMFile
	{
	public:
		static constexpr uint32_t PresetsPerBank = 128;
		static constexpr uint32_t PresetSizeTI = 512;
		static constexpr uint32_t PresetSizeABC = 256;
		static constexpr uint32_t MultiSizeABC = 256;
		static constexpr uint32_t ImageSizeABC = 0x80000;
		static constexpr uint32_t ImageSizeTI = 0x100000;

		using TPreset = std::array<uint8_t, PresetSizeTI>;

		struct BootRom
		{
			uint32_t size = 0;
			uint32_t offset = 0;
			std::vector<uint32_t> data;
		};

		struct Chunk
		{
			uint8_t index = 0;
			uint8_t size1 = 0;
			uint8_t size2 = 0;
			std::vector<uint32_t> items;
		};

		ROMFile() = default;
		ROMFile(std::vector<uint8_t> _romData, std::string _romFileName, DeviceModel _model);

		bool isValid() const { return m_bootRom.size > 0; }
		// Why an invalid file was refused, for the user
		const std::string& getError() const { return m_error; }

		// The chunks of an image of 0x40000, 0x80000 or 0x100000 bytes; empty when the layout is
		// broken or a chunk's words run past the end of the image.
		static std::vector<Chunk> readChunks(std::istream& _file);

		// "S.bin" and "P.bin" of the working directory; false when either is missing or unknown.
		bool loadPresetFiles();
		// A preset file of 0x1B0000, 0x40000 or 0x68000 bytes; its singles and multis are appended.
		bool loadPresetFile(std::istream& _file, DeviceModel _model);

		bool getSingle(int _bank, int _program, TPreset& _out) const;
		bool getMulti(TPreset& _out) const;
		bool getPreset(uint32_t _offset, TPreset& _out) const;

		// Bytes _first to _last of a record, stopping before the first byte outside 0x20..0x7F.
		static std::string getPresetName(const TPreset& _preset, uint32_t _first = 240, uint32_t _last = 249);
		static std::string getSingleName(const TPreset& _preset) { return getPresetName(_preset, 240, 249); }
		static std::string getMultiName(const TPreset& _preset) { return getPresetName(_preset, 4, 13); }

		DeviceModel getModel() const { return m_model; }
		bool isTIFamily() const { return virusLib::isTIFamily(m_model); }
		std::string getModelName() const { return virusLib::getModelName(m_model); }
		std::string getFilename() const { return m_romFileData.empty() ? std::string() : m_romFileName; }

		const BootRom& getBootRom() const { return m_bootRom; }
		const std::vector<uint32_t>& getCommandStream() const { return m_commandStream; }
		const std::vector<uint8_t>& getDemoData() const { return m_demoData; }
		// What follows the first 32-byte demo marker; data without the marker stays whole
		static std::vector<uint8_t> demoDataOf(const std::vector<uint8_t>& _blob);
		const std::vector<TPreset>& getSingles() const { return m_singles; }
		const std::vector<TPreset>& getMultis() const { return m_multis; }
		const std::vector<uint8_t>& getRomFileData() const { return m_romFileData; }

		uint32_t getPresetSize() const { return isTIFamily() ? PresetSizeTI : PresetSizeABC; }
		uint32_t getBankCount() const;

	private:
		bool initialize();
		bool readBootRom(const std::vector<Chunk>& _chunks);
		void loadPresetBlobs(const std::vector<std::vector<uint8_t>>& _blobs, DeviceModel _model);
		void setDemoData(const std::vector<uint8_t>& _blob);
		void findInitMulti(const std::vector<uint8_t>& _firmware);
		void addOtherModelsPresets();

		BootRom m_bootRom;
		std::vector<uint32_t> m_commandStream;
		DeviceModel m_model = DeviceModel::Invalid;
		std::vector<TPreset> m_singles;
		std::vector<TPreset> m_multis;
		std::vector<uint8_t> m_demoData;
		std::string m_romFileName;
		std::string m_error;
		std::vector<uint8_t> m_romFileData;
	};
}
