#pragma once

#include "device/deviceModel.h"
#include "device/romFile.h"
#include "synth/midiToSysex.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Firmware files of the project's own, in every format the device reads: images, firmware
// updates as MIDI files, TI installers, preset files and preset dumps. No file of the instrument's
// own firmware is used anywhere; the DSP words come from the caller.
namespace virusLib::synthetic
{
	using Bytes = std::vector<uint8_t>;
	using Preset = ROMFile::TPreset;

	// The DSP side of a firmware: boot ROM placed at its offset, then the command stream fed
	// through the host interface. Words of 24 bits.
	struct DspProgram
	{
		uint32_t bootRomOffset = 0;
		std::vector<uint32_t> bootRom;
		std::vector<uint32_t> commandStream;
	};

	// Any words, until the project's boot program exists: a pattern that differs per seed.
	DspProgram makePlaceholderProgram(uint32_t _seed, size_t _bootRomWords = 32, size_t _commandWords = 2048);

	enum class ChunkLayout
	{
		FiveChunks,		// 0x40000 or 0x80000 image, indices 4..0 from 0x18000
		FourChunks,		// 0x40000 or 0x80000 image, indices 3..0 from 0x18000
		FifteenChunks,	// 0x100000 image, indices 14..0 from 0x70000
	};

	// Writes the program as big-endian chunks into the image, filling chunk 0 first; every chunk of
	// the layout is written, also when empty. Throws std::invalid_argument when the image size does
	// not suit the layout or the program does not fit.
	void writeChunks(Bytes& _image, const DspProgram& _program, ChunkLayout _layout);
	// The number of words the chunks of a layout hold together (boot ROM header included).
	size_t chunkCapacity(ChunkLayout _layout);

	// Ten printable characters: the prefix, padded, and the number.
	std::string presetName(const std::string& _prefix, uint32_t _index);
	// A single: version byte 0, name at 240..249, the other bytes a pattern of the seed.
	Preset makeSingle(const std::string& _name, uint8_t _version, uint32_t _seed);
	// A single of a preset file whose bytes follow its position (bank * 128 + program): the
	// "Version" byte runs through 0..12 (position 0 keeps the base version), Category1/2 run
	// through 0..22, Arp Mode, Unison Mode, Phaser Mix and Chorus Mix are zero and non-zero.
	Preset makeRuleSingle(const std::string& _name, uint8_t _baseVersion, uint32_t _position);
	// Where the rule's parameters sit in a 512-byte single
	struct RuleOffsets
	{
		static constexpr size_t Version = 0, ChorusMix = 105, ArpMode = 143, PhaserMix = 213, Category1 = 251, Category2 = 252, UnisonMode = 504;
	};
	// The preset file's second bank repeats this program of the first (same sound, same name)
	static constexpr uint32_t RuleRepeatedProgram = 7;

	// A multi: name at 4..13, byte 240 within 0x20..0x7F.
	Preset makeMulti(const std::string& _name, uint32_t _seed);
	// The version byte singles of a model carry.
	uint8_t singleVersion(DeviceModel _model);

	// The copyright mark followed by the version text in brackets, as the model detection reads it.
	std::string versionMark(const std::string& _versionText);
	// A version text of each of the A, B and C models.
	std::string versionText(DeviceModel _model);

	struct AbcImageOptions
	{
		DeviceModel model = DeviceModel::B;
		std::string versionText;		// empty: versionText(model)
		uint32_t singleCount = 16;		// from 0x50000
		bool withMulti = true;			// at 0x48000
		ChunkLayout layout = ChunkLayout::FiveChunks;
		size_t imageSize = ROMFile::ImageSizeABC;
	};

	static constexpr size_t AbcMarkOffset = 0x100;
	static constexpr size_t AbcMultiOffset = 0x48000;
	static constexpr size_t AbcSingleOffset = 0x50000;

	Bytes buildAbcImage(const DspProgram& _program, const AbcImageOptions& _options);

	// One packet of a firmware update: the data bytes are sent as low and high nibbles.
	synthLib::SysexMessage makeUpdatePacket(uint8_t _command, uint8_t _msb, uint8_t _lsb, const uint8_t* _data, size_t _size);
	// A packet whose command byte the reader ignores.
	synthLib::SysexMessage makeIgnoredPacket(size_t _payloadSize);
	// One section (marker, 512 data packets) per 512-packet share of the data, then the end
	// marker 0x7F. The data size must be a multiple of 512 times the sections.
	synthLib::SysexMessages makeUpdatePackets(const Bytes& _data, uint8_t _firstMarker, size_t _sections = 1);
	// A Standard MIDI File of the update, padded in front with ignored packets to at least the
	// minimum size.
	Bytes buildMidiRomFile(const Bytes& _data, uint8_t _firstMarker, size_t _minFileSize = 512000);

	// A Standard MIDI File of the messages; throws when a byte outside the messages would read
	// as the start of a SysEx.
	Bytes toMidiFile(const synthLib::SysexMessages& _messages);

	// A 0x100000 firmware image of the TI family with its 15 chunks and, when asked, an
	// "Init Multi" record (preceded by one that does not qualify).
	Bytes buildTiFirmwareImage(const DspProgram& _program, bool _withInitMulti = true);
	static constexpr size_t TiInitMultiOffset = 0x1000;

	// The 32-byte marker in front of a TI demo song, and a short demo song behind its F8 50 header.
	Bytes demoMarker();
	Bytes demoSong();

	// A preset file of 0x1B0000, 0x40000 or 0x68000 bytes with named singles (and in a 0x68000 file
	// 64 named multis at 0x60000); with _withDemo the marker and the demo song follow the singles.
	Bytes buildPresetFile(size_t _size, DeviceModel _model, const std::string& _namePrefix, bool _withDemo = false);

	// Installer container parts: a big-endian sized chunk, a "FORM" container, 35-byte records.
	Bytes installerChunk(const std::string& _id, const Bytes& _payload);
	Bytes formContainer(const std::vector<Bytes>& _chunks);
	Bytes toRecords(const Bytes& _payload);
	// A table payload naming the chunks that follow it.
	Bytes installerTable(const std::vector<std::string>& _names);

	struct InstallerEntry
	{
		DeviceModel model = DeviceModel::VI2;
		Bytes firmware;
		std::vector<Bytes> presetBlobs;	// the first goes into a 'P' chunk, the second into an 'S' chunk
	};

	// A TI installer of the entries, padded to at least the minimum size.
	Bytes buildInstaller(const std::vector<InstallerEntry>& _entries, size_t _minSize = 0x600000);

	// Single dumps: 267 bytes (256-byte single, one checksum) or 524 bytes (512-byte single, two).
	Bytes singleDumpABC(uint8_t _bank, uint8_t _program, const Preset& _single);
	Bytes singleDumpTI(uint8_t _bank, uint8_t _program, const Preset& _single);

	// VST program and bank files whose opaque chunk holds 256-byte singles of version 7.
	Bytes buildFxp(const std::vector<Preset>& _singles);
	Bytes buildFxb(const std::vector<Preset>& _singles);
	// A raw bank: 11 printable title bytes, 21 more header bytes, then 512-byte singles.
	Bytes buildSingleBank(const std::string& _title, const std::vector<Preset>& _singles);
	// A "MIDI" chunk of stored messages (header of _headerSize bytes, records, a 0 length).
	Bytes midiChunk(const synthLib::SysexMessages& _messages, uint32_t _headerSize = 8);
	// Other software's preset containers with the "MIDI" chunk among bytes of their own.
	Bytes buildVstPreset(const synthLib::SysexMessages& _messages);
	Bytes buildCpr(const synthLib::SysexMessages& _messages);

	using NamedFile = std::pair<std::string, Bytes>;

	// The whole set, by file name: A/B/C images, firmware updates, TI installers with and without
	// preset blobs, "S.bin"/"P.bin", and preset files of every import format.
	std::vector<NamedFile> buildFileSet(const DspProgram& _program);
	// The same with a program of each model's own
	using ProgramOfModel = std::function<DspProgram(DeviceModel)>;
	std::vector<NamedFile> buildFileSet(const ProgramOfModel& _programOf);
	// Writes the set into the folder; false when a file cannot be written.
	bool writeFileSet(const std::string& _folder, const DspProgram& _program);
	bool writeFileSet(const std::string& _folder, const ProgramOfModel& _programOf);
}
