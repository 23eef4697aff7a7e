#pragma once

#include "device/romFile.h"

#include <string>
#include <vector>

namespace virusLib
{
	// Finding firmware files on disk and turning them into ROM files. Candidates are screened by
	// size before any is read.
	class RomLoader
	{
	public:
		enum class FileType : int32_t
		{
			Invalid = 0,
			BinaryRom = 1,			// a ".bin" whose bytes are the image
			MidiRom = 2,			// a ".mid" update of the lower half (first section marker 0)
			MidiRomUpperHalf = 3,	// a ".mid" update of the upper half (first section marker 8)
		};

		// A file that was tried and not taken, with the reason for the user
		struct RefusedFile
		{
			std::string filename;
			std::string reason;
		};

		struct FileData
		{
			std::string filename;
			FileType type = FileType::Invalid;
			std::vector<uint8_t> data;

			bool isValid() const { return type != FileType::Invalid && !data.empty(); }
		};

		// Size windows of the candidates
		static constexpr size_t BinSizeABC = 0x80000;
		static constexpr size_t MidiMinSizeABC = 512000;
		static constexpr size_t MidiMaxSizeABC = 614400;
		static constexpr size_t BinMinSizeTI = 0x600000;
		static constexpr size_t BinMaxSizeTI = 0x900000;

		RomLoader() = delete;

		// Every valid image of the model's family in the folder, or in the data folders when the
		// path is empty.
		static std::vector<ROMFile> findROMs(const std::string& _path, DeviceModel _model);
		// The same, adding every file of the family's extensions that was not taken to _refused
		static std::vector<ROMFile> findROMs(const std::string& _path, DeviceModel _model, std::vector<RefusedFile>& _refused);
		// The VI2 images followed by the Ruro images of the data folders.
		static std::vector<ROMFile> findROMsVI2();

		static ROMFile findROM(DeviceModel _model);
		static ROMFile findROM(const std::string& _filename, DeviceModel _model);

		static FileData loadFile(const std::string& _name);
		static DeviceModel detectModel(const std::vector<uint8_t>& _data);
		static std::vector<ROMFile> createRomFiles(const std::vector<std::string>& _files, DeviceModel _model, std::vector<RefusedFile>* _refused = nullptr);

		// The candidate files of a model's family, in the order they are loaded.
		static std::vector<std::string> findCandidates(const std::string& _path, DeviceModel _model);

	private:
		static FileData loadMidiFile(FileData _file);
	};
}
