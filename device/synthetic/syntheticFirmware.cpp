/*
 * Builds firmware images, MIDI updates, TI installers and preset files from seeded pseudo-random
 * contents, so equal input gives equal bytes. writeFileSet takes the named files from buildFileSet
 * and writes them to a folder. buildFileSet asks a callback for the DSP program of each model, has
 * writeChunks lay it out in an image, and wraps that image as a plain binary, as update packets in
 * a MIDI file or as records in an installer. The preset formats share makeSingle and differ in the
 * wrapping around it. Nothing is shared between calls but constants; input that does not fit
 * throws.
 */
#include "device/synthetic/syntheticFirmware.h"

#include "base/os.h"
#include "device/sysexChecksum.h"
#include "device/unpacker.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace virusLib::synthetic
{
	namespace
	{
		constexpr size_t g_chunkStride = 0x8000;
		constexpr size_t g_chunkHeaderSize = 3;
		// Whole 24-bit words behind the three header bytes: 32765 / 3 gives 10921. They end at
		// byte 32766 of the stride, so the last two bytes of a full chunk stay unused.
		constexpr size_t g_wordsPerChunk = (g_chunkStride - g_chunkHeaderSize) / 3;
		constexpr size_t g_packetsPerSection = 512;
		constexpr uint8_t g_updateCommand = 0x50;
		constexpr uint8_t g_ignoredCommand = 0x51;
		constexpr uint8_t g_endMarker = 0x7f;
		// Three index bytes followed by the 32 payload bytes of g_recordPayload.
		constexpr size_t g_recordSize = 35;
		constexpr size_t g_recordPayload = 32;
		constexpr size_t g_presetSize = ROMFile::PresetSizeTI;
		constexpr uint8_t g_sysexHeader[] = {0xf0, 0x00, 0x20, 0x33, 0x01};

		// Where the DSP chunks of a layout lie. The chunks follow each other at g_chunkStride, so
		// FiveChunks covers 0x18000 up to 0x40000, FourChunks ends at 0x38000 and FifteenChunks at
		// 0xE8000.
		struct LayoutInfo
		{
			// Index stored in the first chunk. The indices count down to 0, so the number of
			// chunks is one more than this.
			uint8_t lastIndex;
			size_t firstOffset;
			// The exact image sizes writeChunks accepts for the layout; any other size is refused.
			std::vector<size_t> imageSizes;
		};

		LayoutInfo layoutInfo(const ChunkLayout _layout)
		{
			switch (_layout)
			{
			case ChunkLayout::FiveChunks: return {4, 0x18000, {0x40000, 0x80000}};
			case ChunkLayout::FourChunks: return {3, 0x18000, {0x40000, 0x80000}};
			case ChunkLayout::FifteenChunks: return {14, 0x70000, {0x100000}};
			}
			throw std::invalid_argument("unknown chunk layout");
		}

		// A small deterministic generator so that the files are the same on every machine
		uint32_t nextRandom(uint32_t& _state)
		{
			// Unsigned overflow is the modulus 2^32 of this linear congruential generator.
			// Changing a constant changes the contents of every generated file.
			_state = _state * 1664525u + 1013904223u;
			// The low bits of such a generator repeat after short periods, so they are dropped and
			// 24 bits remain, the width of a DSP word.
			return _state >> 8;
		}

		void putBigEndian32(Bytes& _out, const uint32_t _v)
		{
			_out.push_back(static_cast<uint8_t>(_v >> 24));
			_out.push_back(static_cast<uint8_t>(_v >> 16));
			_out.push_back(static_cast<uint8_t>(_v >> 8));
			_out.push_back(static_cast<uint8_t>(_v));
		}

		void putText(Bytes& _out, const std::string& _text)
		{
			_out.insert(_out.end(), _text.begin(), _text.end());
		}

		void putAt(Bytes& _image, const size_t _offset, const Bytes& _bytes)
		{
			// Images never grow here: a write past the end throws, because offsets are fixed
			// positions that a resize would only hide.
			if (_offset + _bytes.size() > _image.size())
				throw std::invalid_argument("data does not fit into the image");
			std::copy(_bytes.begin(), _bytes.end(), _image.begin() + static_cast<ptrdiff_t>(_offset));
		}

		void putAt(Bytes& _image, const size_t _offset, const uint8_t* _data, const size_t _size)
		{
			putAt(_image, _offset, Bytes(_data, _data + _size));
		}

		void putAt(Bytes& _image, const size_t _offset, const std::string& _text)
		{
			putAt(_image, _offset, Bytes(_text.begin(), _text.end()));
		}

		// Works on its own copy of the seed, so the same seed gives the same bytes for every
		// caller. The mask keeps each byte below 0x80, which lets presets travel unencoded as
		// SysEx data bytes.
		void fillPattern(uint8_t* _begin, uint8_t* _end, uint32_t _seed)
		{
			for (auto* p = _begin; p != _end; ++p)
				*p = static_cast<uint8_t>(nextRandom(_seed) & 0x7f);
		}

		// Each single gets its own seed, counted up from _seed, so the singles differ in more than
		// their names.
		std::vector<Preset> namedSingles(const std::string& _prefix, const uint32_t _count, const uint8_t _version, const uint32_t _seed)
		{
			std::vector<Preset> singles;
			for (uint32_t i = 0; i < _count; ++i)
				singles.push_back(makeSingle(presetName(_prefix, i), _version, _seed + i));
			return singles;
		}

		// Ends behind the program number. The callers append the preset data, the checksums and
		// the closing 0xF7.
		Bytes singleDumpHeader(const uint8_t _bank, const uint8_t _program)
		{
			Bytes dump(std::begin(g_sysexHeader), std::end(g_sysexHeader));
			dump.insert(dump.end(), {0x10, 0x10, _bank, _program});
			return dump;
		}

		// The opaque chunk of a VST program or bank: one byte, then per single 256 bytes and 5 more.
		Bytes fxChunkData(const std::vector<Preset>& _singles)
		{
			Bytes chunk{0x00};
			for (const auto& single : _singles)
			{
				// Only the first part of the preset goes into the chunk; the rest of a TI-sized
				// preset is left out. Three singles make 1 + 3 * 261 = 784 bytes.
				chunk.insert(chunk.end(), single.begin(), single.begin() + ROMFile::PresetSizeABC);
				chunk.insert(chunk.end(), 5, 0x00);
			}
			return chunk;
		}

		// The header of a VST program ("FPCh", name field) or bank ("FBCh", reserved field) file;
		// the opaque chunk follows its length field, 52 or 152 bytes behind the format tag.
		Bytes fxFile(const char* _format, const size_t _fieldSize, const uint32_t _count, const Bytes& _chunk)
		{
			Bytes body;
			putText(body, _format);
			putBigEndian32(body, 1);			// format version
			putText(body, "QvFX");				// plug-in id
			putBigEndian32(body, 1);			// plug-in version
			putBigEndian32(body, _count);
			Bytes field(_fieldSize, 0);
			// Needs a field of at least nine bytes; both callers pass more, and the zeros behind
			// the text end it.
			std::memcpy(field.data(), "Synthetic", 9);
			body.insert(body.end(), field.begin(), field.end());
			putBigEndian32(body, static_cast<uint32_t>(_chunk.size()));
			body.insert(body.end(), _chunk.begin(), _chunk.end());

			Bytes file;
			putText(file, "CcnK");
			// Counts the bytes behind this length field, so the body has to be complete before it
			// can be written.
			putBigEndian32(file, static_cast<uint32_t>(body.size()));
			file.insert(file.end(), body.begin(), body.end());
			return file;
		}

		// Numbers the singles as programs of bank 0. The program number is a SysEx data byte, so
		// the list should not exceed 128 singles.
		synthLib::SysexMessages presetDumpMessages(const std::vector<Preset>& _singles)
		{
			synthLib::SysexMessages messages;
			for (size_t i = 0; i < _singles.size(); ++i)
				messages.push_back(singleDumpTI(0, static_cast<uint8_t>(i), _singles[i]));
			return messages;
		}

		Bytes concat(const synthLib::SysexMessages& _messages)
		{
			Bytes out;
			for (const auto& m : _messages)
				out.insert(out.end(), m.begin(), m.end());
			return out;
		}
	}

	// Fills both parts with random 24-bit words, not with runnable DSP code. They draw from one
	// running state, so a different _bootRomWords also changes the command stream.
	DspProgram makePlaceholderProgram(const uint32_t _seed, const size_t _bootRomWords, const size_t _commandWords)
	{
		DspProgram program;
		program.bootRomOffset = 0x100;
		uint32_t state = _seed;
		for (size_t i = 0; i < _bootRomWords; ++i)
			program.bootRom.push_back(nextRandom(state) & 0xffffff);
		for (size_t i = 0; i < _commandWords; ++i)
			program.commandStream.push_back(nextRandom(state) & 0xffffff);
		return program;
	}

	// Counted in DSP words, including the two that writeChunks puts in front of the boot ROM.
	// FiveChunks gives 5 * 10921 = 54605, which leaves 54603 for boot ROM and command stream
	// together.
	size_t chunkCapacity(const ChunkLayout _layout)
	{
		return (layoutInfo(_layout).lastIndex + 1u) * g_wordsPerChunk;
	}

	void writeChunks(Bytes& _image, const DspProgram& _program, const ChunkLayout _layout)
	{
		const auto info = layoutInfo(_layout);
		if (std::find(info.imageSizes.begin(), info.imageSizes.end(), _image.size()) == info.imageSizes.end())
			throw std::invalid_argument("image size does not suit the chunk layout");

		// The stream opens with the boot ROM's length and load offset, then its words, and the
		// command stream follows without a gap. A reader needs the length to find where the
		// commands begin.
		std::vector<uint32_t> words{static_cast<uint32_t>(_program.bootRom.size()), _program.bootRomOffset};
		words.insert(words.end(), _program.bootRom.begin(), _program.bootRom.end());
		words.insert(words.end(), _program.commandStream.begin(), _program.commandStream.end());

		// The boot ROM and its two leading words must lie in the first chunk alone, while the
		// command stream may run across chunk borders.
		if (_program.bootRom.size() + 2 > g_wordsPerChunk || words.size() > chunkCapacity(_layout))
			throw std::invalid_argument("the DSP program does not fit into the chunks");

		size_t next = 0;
		for (uint32_t j = 0; j <= info.lastIndex; ++j)
		{
			// Becomes 0 once the words run out. The remaining chunks still get their header, so
			// the index sequence always runs down to 0.
			const size_t count = std::min(g_wordsPerChunk, words.size() - next);
			const size_t start = info.firstOffset + j * g_chunkStride;
			if (start + g_chunkHeaderSize + count * 3 > _image.size())
				throw std::invalid_argument("chunk runs past the end of the image");

			_image[start] = static_cast<uint8_t>(info.lastIndex - j);
			// The high byte of the count is stored one too large. A full chunk of 10921 words,
			// 0x2AA9, is written as 0x2B 0xA9, and an empty one as 0x01 0x00.
			_image[start + 1] = static_cast<uint8_t>((count >> 8) + 1);
			_image[start + 2] = static_cast<uint8_t>(count & 0xff);
			for (size_t w = 0; w < count; ++w)
			{
				const uint32_t word = words[next + w] & 0xffffff;
				auto* p = &_image[start + g_chunkHeaderSize + w * 3];
				p[0] = static_cast<uint8_t>(word >> 16);
				p[1] = static_cast<uint8_t>(word >> 8);
				p[2] = static_cast<uint8_t>(word);
			}
			next += count;
		}
	}

	// Always ten characters, with the number kept whole and the prefix cut or padded to suit. "Syn
	// TI" and 12 give "Syn TI  12", while "Syn VI2 S" and 2687 give "Syn VI2687". A 32-bit index
	// has at most ten digits, so the subtraction cannot go below zero.
	std::string presetName(const std::string& _prefix, const uint32_t _index)
	{
		auto number = std::to_string(_index);
		auto name = _prefix.substr(0, 10 - std::min<size_t>(number.size(), 10));
		name.resize(10 - number.size(), ' ');
		return name + number;
	}

	Preset makeSingle(const std::string& _name, const uint8_t _version, const uint32_t _seed)
	{
		Preset single{};
		// The pattern covers the whole preset, so it has to come before the version and the name,
		// which overwrite parts of it.
		fillPattern(single.begin(), single.end(), _seed);
		single[0] = _version;
		const auto name = _name.substr(0, 10);
		// The name field is ten bytes from offset 240. Blanking it first keeps pattern bytes from
		// showing behind a shorter name.
		std::fill(single.begin() + 240, single.begin() + 250, ' ');
		std::copy(name.begin(), name.end(), single.begin() + 240);
		return single;
	}

	// Derives the version and six parameters from the position alone, so a test can work out which
	// singles a filter should find. With base version 12, position 7 gets version 19 % 13 = 6,
	// categories 7 and 8, arp mode 1, and 8 for unison mode, phaser mix and chorus mix.
	Preset makeRuleSingle(const std::string& _name, const uint8_t _baseVersion, const uint32_t _position)
	{
		// The modulus lets the version run through 0 to 12, the highest value singleVersion
		// returns, whatever the base is.
		auto single = makeSingle(_name, static_cast<uint8_t>((_baseVersion + _position) % 13), _position * 7 + 3);
		single[RuleOffsets::Category1] = static_cast<uint8_t>(_position % 23);
		single[RuleOffsets::Category2] = static_cast<uint8_t>((_position / 2 + 5) % 23);
		// Zero at every third position, otherwise 1 to 7. The lines below use other divisors for
		// their zeros, so the parameters are not all off at the same positions.
		single[RuleOffsets::ArpMode] = static_cast<uint8_t>(_position % 3 == 0 ? 0 : 1 + _position % 7);
		single[RuleOffsets::UnisonMode] = static_cast<uint8_t>(_position % 4 == 1 ? 0 : 1 + _position % 15);
		single[RuleOffsets::PhaserMix] = static_cast<uint8_t>(_position % 2 == 0 ? 0 : 1 + _position % 127);
		single[RuleOffsets::ChorusMix] = static_cast<uint8_t>(_position % 5 < 2 ? 0 : 1 + _position % 127);
		return single;
	}

	Preset makeMulti(const std::string& _name, const uint32_t _seed)
	{
		Preset multi{};
		fillPattern(multi.begin(), multi.end(), _seed);
		const auto name = _name.substr(0, 10);
		// In a multi the ten name bytes start at offset 4, not at 240 as in a single.
		std::fill(multi.begin() + 4, multi.begin() + 14, ' ');
		std::copy(name.begin(), name.end(), multi.begin() + 4);
		// the microcontroller answers no preset whose byte 240 lies outside 0x20..0x7F
		multi[240] = static_cast<uint8_t>(0x20 + multi[240] % 0x60);
		return multi;
	}

	// The value stored in byte 0 of a single. A model without a case gets 0.
	uint8_t singleVersion(const DeviceModel _model)
	{
		switch (_model)
		{
		case DeviceModel::A: return 5;
		case DeviceModel::B: return 6;
		case DeviceModel::C: return 7;
		case DeviceModel::Ruro: return 9;
		case DeviceModel::TI: return 8;
		case DeviceModel::VI2: return 12;
		default: return 0;
		}
	}

	std::string versionMark(const std::string& _versionText)
	{
		// the bracket search starts one byte behind the mark, and the last byte in the brackets is dropped
		return "(C)ACCESS [Q] [" + _versionText + "x]";
	}

	std::string versionText(const DeviceModel _model)
	{
		switch (_model)
		{
		case DeviceModel::A: return "V2.8";
		case DeviceModel::B: return "VB4.9";
		case DeviceModel::C: return "VC6.5";
		default: return "QUORVEL";
		}
	}

	// Order matters where areas meet: the chunks are laid down first, and the mark, multi and
	// singles are written over whatever is there. An empty version text in the options selects the
	// model's default.
	Bytes buildAbcImage(const DspProgram& _program, const AbcImageOptions& _options)
	{
		Bytes image(_options.imageSize, 0);
		writeChunks(image, _program, _options.layout);
		putAt(image, AbcMarkOffset, versionMark(_options.versionText.empty() ? versionText(_options.model) : _options.versionText));

		// A multi that does not fit is left out silently, unlike the mark, which throws. Small
		// images can therefore be built with the same options.
		if (_options.withMulti && AbcMultiOffset + ROMFile::MultiSizeABC <= image.size())
		{
			const auto multi = makeMulti("SynMulti 0", 77);
			putAt(image, AbcMultiOffset, multi.data(), ROMFile::MultiSizeABC);
		}
		for (uint32_t i = 0; i < _options.singleCount; ++i)
		{
			const size_t offset = AbcSingleOffset + static_cast<size_t>(i) * ROMFile::PresetSizeABC;
			// The singles stop at the image end, so a small image may hold fewer than singleCount.
			if (offset + ROMFile::PresetSizeABC > image.size())
				break;
			const auto single = makeSingle(presetName("Syn " + getModelName(_options.model), i), singleVersion(_options.model), 1000 + i);
			putAt(image, offset, single.data(), ROMFile::PresetSizeABC);
		}
		return image;
	}

	// Sends each data byte as two nibbles, low one first, because SysEx data bytes must stay below
	// 0x80: 0xA7 becomes 0x07 0x0A. A packet is ten bytes plus two per data byte.
	synthLib::SysexMessage makeUpdatePacket(const uint8_t _command, const uint8_t _msb, const uint8_t _lsb, const uint8_t* _data, const size_t _size)
	{
		synthLib::SysexMessage packet(std::begin(g_sysexHeader), std::end(g_sysexHeader));
		packet.insert(packet.end(), {_command, _msb, _lsb});
		for (size_t i = 0; i < _size; ++i)
		{
			packet.push_back(_data[i] & 0x0f);
			packet.push_back(_data[i] >> 4);
		}
		// the update's checksum is the synthesizer's SysEx checksum over command, index and data
		packet.push_back(calcChecksum(packet));
		packet.push_back(0xf7);
		return packet;
	}

	// Same header but another command, and zeros for its payload. buildMidiRomFile uses these
	// packets as padding, each eight bytes longer than its payload.
	synthLib::SysexMessage makeIgnoredPacket(const size_t _payloadSize)
	{
		synthLib::SysexMessage packet(std::begin(g_sysexHeader), std::end(g_sysexHeader));
		packet.push_back(g_ignoredCommand);
		packet.insert(packet.end(), _payloadSize, 0x00);
		packet.push_back(0x00);
		packet.push_back(0xf7);
		return packet;
	}

	// Each section is a marker packet followed by 512 data packets, and one end packet closes the
	// update. With 8 sections, 0x40000 bytes become 4096 packets of 64 bytes each.
	synthLib::SysexMessages makeUpdatePackets(const Bytes& _data, const uint8_t _firstMarker, const size_t _sections)
	{
		const size_t packets = g_packetsPerSection * _sections;
		if (_sections == 0 || _data.size() % packets)
			throw std::invalid_argument("update data must fill whole packets");
		// markers are data bytes, and 0x7E and 0x7F end the update
		if (_firstMarker + _sections > 0x7e)
			throw std::invalid_argument("section markers must stay below 0x7E");
		const size_t packetSize = _data.size() / packets;

		synthLib::SysexMessages messages;
		const uint8_t markerData = 0;
		size_t offset = 0;
		for (size_t s = 0; s < _sections; ++s)
		{
			messages.push_back(makeUpdatePacket(g_updateCommand, 0x7f, static_cast<uint8_t>(_firstMarker + s), &markerData, 1));
			// The packet number is split into an upper part and its two low bits, so 5 is sent as
			// 1 and 1. The highest, 511, gives 0x7F and 3, which keeps both below 0x80.
			for (size_t p = 0; p < g_packetsPerSection; ++p, offset += packetSize)
				messages.push_back(makeUpdatePacket(g_updateCommand, static_cast<uint8_t>(p >> 2), static_cast<uint8_t>(p & 3), &_data[offset], packetSize));
		}
		messages.push_back(makeUpdatePacket(g_updateCommand, 0x7f, g_endMarker, &markerData, 1));
		return messages;
	}

	// Writes the messages and splits the result again as a check. A mismatch throws
	// std::logic_error, which buildMidiRomFile catches in order to try another length.
	Bytes toMidiFile(const synthLib::SysexMessages& _messages)
	{
		std::stringstream ss;
		synthLib::writeMidiFile(ss, _messages);
		const auto text = ss.str();
		Bytes file(text.begin(), text.end());

		// the MIDI-file splitter takes every 0xF0 outside a message as the start of one
		synthLib::SysexMessages check;
		synthLib::splitMultipleSysex(check, file, true);
		if (check != _messages)
			throw std::logic_error("MIDI file does not split back into its messages");
		return file;
	}

	Bytes buildMidiRomFile(const Bytes& _data, const uint8_t _firstMarker, const size_t _minFileSize)
	{
		constexpr size_t paddingPayload = 1000;
		// Stays outside the try block: std::invalid_argument is a std::logic_error, so bad input
		// would otherwise be swallowed and retried a thousand times.
		const auto packets = makeUpdatePackets(_data, _firstMarker);

		synthLib::SysexMessages messages;
		for (int attempt = 0; attempt < 1000; ++attempt)
		{
			// The padding goes in front of the update, so the update's own packets stay together
			// and in order.
			synthLib::SysexMessages all = messages;
			all.insert(all.end(), packets.begin(), packets.end());
			try
			{
				auto file = toMidiFile(all);
				if (file.size() >= _minFileSize)
					return file;
			}
			catch (const std::logic_error&)
			{
				// one more padding packet moves the track length off the troublesome value
			}
			// Reached for two reasons: the file did not split back, or it was still below
			// _minFileSize. Each round adds 1008 message bytes before the next attempt.
			messages.push_back(makeIgnoredPacket(paddingPayload));
		}
		throw std::logic_error("no padding gives a MIDI file that splits back into its messages");
	}

	Bytes buildTiFirmwareImage(const DspProgram& _program, const bool _withInitMulti)
	{
		Bytes image(ROMFile::ImageSizeTI, 0);
		writeChunks(image, _program, ChunkLayout::FifteenChunks);
		if (_withInitMulti)
		{
			// Carries the same name one preset earlier, so a search that goes by the name alone
			// stops at the wrong multi. The real one below also has bytes 139 to 154 set to 0x40.
			auto decoy = makeMulti("Init Multi", 5);
			putAt(image, TiInitMultiOffset - g_presetSize, decoy.data(), decoy.size());

			auto multi = makeMulti("Init Multi", 6);
			std::fill(multi.begin() + 139, multi.begin() + 155, 0x40);
			putAt(image, TiInitMultiOffset, multi.data(), multi.size());
		}
		return image;
	}

	Bytes demoMarker()
	{
		const std::string marker = "demoDrums Mixed                 ";
		return {marker.begin(), marker.end()};
	}

	// The count covers the event bytes but not the delay: the first record has 3 bytes, 90 3C 64,
	// and then a delay of 0x0010, or 16.
	Bytes demoSong()
	{
		// F8 50, two bytes not read, records of (count, bytes, big-endian delay), 0 ends; two
		// note-ons answer with their frames, F9 is a byte the player skips
		return {0xf8, 0x50, 0x00, 0x00,
				0x03, 0x90, 0x3c, 0x64, 0x00, 0x10,
				0x03, 0x80, 0x3c, 0x00, 0x00, 0x20,
				0x04, 0xf9, 0x90, 0x3e, 0x50, 0x00, 0x08,
				0x02, 0xd0, 0x40, 0x00, 0x08,
				0x01, 0xff, 0x00, 0x00,
				0x00};
	}

	// The size alone decides how many singles and multis the file gets, except that 0x1B0000 holds
	// 21 banks of 128 for VI2 and 19 for other models. Unused space stays zero.
	Bytes buildPresetFile(const size_t _size, const DeviceModel _model, const std::string& _namePrefix, const bool _withDemo)
	{
		uint32_t singles;
		uint32_t multis = 0;
		switch (_size)
		{
		case 0x1B0000: singles = _model == DeviceModel::VI2 ? 2688 : 2432; break;
		case 0x40000: singles = 512; break;
		case 0x68000: singles = 512; multis = 64; break;
		default: throw std::invalid_argument("unknown preset file size");
		}

		Bytes file(_size, 0);
		for (uint32_t i = 0; i < singles; ++i)
		{
			// one sound is stored in two banks
			const auto position = i == 128 + RuleRepeatedProgram ? RuleRepeatedProgram : i;
			// Name, contents and rule values all come from position, not from i, so the repeated
			// single matches its first copy byte for byte.
			const auto single = makeRuleSingle(presetName(_namePrefix, position), singleVersion(_model), position);
			putAt(file, static_cast<size_t>(i) * g_presetSize, single.data(), single.size());
		}
		for (uint32_t i = 0; i < multis; ++i)
		{
			const auto multi = makeMulti(presetName(_namePrefix + "M", i), i * 11 + 5);
			putAt(file, 0x60000 + static_cast<size_t>(i) * g_presetSize, multi.data(), multi.size());
		}
		if (_withDemo)
		{
			auto demo = demoMarker();
			const auto song = demoSong();
			demo.insert(demo.end(), song.begin(), song.end());
			const size_t offset = static_cast<size_t>(singles) * g_presetSize;
			// The demo song sits directly behind the last single. It has to end before the multis
			// at 0x60000 if there are any, otherwise before the end of the file.
			if (offset + demo.size() > (multis ? 0x60000u : _size))
				throw std::invalid_argument("no room for the demo song in this preset file");
			putAt(file, offset, demo);
		}
		return file;
	}

	// The stored length counts the payload only, not the eight bytes of id and length. No pad byte
	// follows an odd length.
	Bytes installerChunk(const std::string& _id, const Bytes& _payload)
	{
		if (_id.size() != 4)
			throw std::invalid_argument("chunk ids have four characters");
		Bytes chunk;
		putText(chunk, _id);
		putBigEndian32(chunk, static_cast<uint32_t>(_payload.size()));
		chunk.insert(chunk.end(), _payload.begin(), _payload.end());
		return chunk;
	}

	// The first chunk starts right behind the length, at byte 8, without the form type that
	// standard IFF puts there.
	Bytes formContainer(const std::vector<Bytes>& _chunks)
	{
		Bytes body;
		for (const auto& c : _chunks)
			body.insert(body.end(), c.begin(), c.end());
		Bytes form;
		putText(form, "FORM");
		putBigEndian32(form, static_cast<uint32_t>(body.size()));
		form.insert(form.end(), body.begin(), body.end());
		return form;
	}

	// Cuts the payload into 32-byte pieces, each behind a 24-bit big-endian index. The last piece
	// is filled up with zeros and the true length is not kept: 33 bytes become two records, 70
	// bytes.
	Bytes toRecords(const Bytes& _payload)
	{
		Bytes records;
		records.reserve((_payload.size() + g_recordPayload - 1) / g_recordPayload * g_recordSize);
		uint32_t index = 0;
		for (size_t i = 0; i < _payload.size(); i += g_recordPayload, ++index)
		{
			records.push_back(static_cast<uint8_t>(index >> 16));
			records.push_back(static_cast<uint8_t>(index >> 8));
			records.push_back(static_cast<uint8_t>(index));
			const auto n = std::min(g_recordPayload, _payload.size() - i);
			records.insert(records.end(), _payload.begin() + static_cast<ptrdiff_t>(i), _payload.begin() + static_cast<ptrdiff_t>(i + n));
			records.insert(records.end(), g_recordPayload - n, 0x00);
		}
		return records;
	}

	Bytes installerTable(const std::vector<std::string>& _names)
	{
		Bytes table{0x00};
		for (const auto& name : _names)
		{
			putText(table, name);
			table.push_back(0);
		}
		return table;
	}

	Bytes buildInstaller(const std::vector<InstallerEntry>& _entries, const size_t _minSize)
	{
		std::vector<std::string> names;
		// Starts with one empty chunk that holds the place of the name table. The table must come
		// first in the file, but its names are collected in the loop.
		std::vector<Bytes> chunks{{}};
		for (size_t i = 0; i < _entries.size(); ++i)
		{
			const auto& entry = _entries[i];
			names.push_back(getInstallerFileName(entry.model));

			// the firmware is split over two 'F' chunks, which are read as one
			const auto firmware = toRecords(entry.firmware);
			// Rounded down to whole records, so neither chunk begins inside one. Five records are
			// split into two and three.
			const auto half = firmware.size() / g_recordSize / 2 * g_recordSize;
			std::vector<Bytes> inner{
				installerChunk("F000", Bytes(firmware.begin(), firmware.begin() + static_cast<ptrdiff_t>(half))),
				installerChunk("F001", Bytes(firmware.begin() + static_cast<ptrdiff_t>(half), firmware.end())),
			};
			const char letters[] = {'P', 'S'};
			// The first blob becomes "P000" and the second "S000"; further blobs are ignored.
			for (size_t b = 0; b < entry.presetBlobs.size() && b < 2; ++b)
				inner.push_back(installerChunk(std::string(1, letters[b]) + "000", toRecords(entry.presetBlobs[b])));

			// Chunk ids have exactly four characters, so ten entries is the limit: "BIN10" makes
			// installerChunk throw.
			chunks.push_back(installerChunk("BIN" + std::to_string(i), formContainer(inner)));
		}
		chunks.front() = installerChunk("TABL", installerTable(names));

		auto installer = formContainer(chunks);
		if (installer.size() < _minSize)
		{
			const auto padding = _minSize - installer.size();
			// The padding chunk brings eight bytes of its own, which are taken off its payload. If
			// three bytes are missing, the empty chunk still adds eight and the installer ends
			// five above the minimum.
			chunks.push_back(installerChunk("PAD ", Bytes(padding > 8 ? padding - 8 : 0, 0x00)));
			// Rebuilt rather than appended to, because the FORM length has to include the padding.
			installer = formContainer(chunks);
		}
		return installer;
	}

	Bytes singleDumpABC(const uint8_t _bank, const uint8_t _program, const Preset& _single)
	{
		auto dump = singleDumpHeader(_bank, _program);
		dump.insert(dump.end(), _single.begin(), _single.begin() + ROMFile::PresetSizeABC);
		dump.push_back(calcChecksum(dump));
		dump.push_back(0xf7);
		return dump;
	}

	// The first part matches the ABC dump up to its checksum, then the second half of the preset
	// follows with another. The second checksum is calculated with the first already in the dump,
	// so the order of these steps is fixed.
	Bytes singleDumpTI(const uint8_t _bank, const uint8_t _program, const Preset& _single)
	{
		auto dump = singleDumpHeader(_bank, _program);
		dump.insert(dump.end(), _single.begin(), _single.begin() + ROMFile::PresetSizeABC);
		dump.push_back(calcChecksum(dump));
		dump.insert(dump.end(), _single.begin() + ROMFile::PresetSizeABC, _single.end());
		dump.push_back(calcChecksum(dump));
		dump.push_back(0xf7);
		return dump;
	}

	Bytes buildFxp(const std::vector<Preset>& _singles)
	{
		// The count field is 1 however many singles the chunk holds; buildFxb stores their real
		// number.
		return fxFile("FPCh", 28, 1, fxChunkData(_singles));
	}

	Bytes buildFxb(const std::vector<Preset>& _singles)
	{
		return fxFile("FBCh", 128, static_cast<uint32_t>(_singles.size()), fxChunkData(_singles));
	}

	// A 32-byte header with an eleven-character title, the rest of it zero, and then the presets
	// in full size without separators.
	Bytes buildSingleBank(const std::string& _title, const std::vector<Preset>& _singles)
	{
		Bytes bank(32, 0);
		auto title = _title.substr(0, 11);
		title.resize(11, ' ');
		std::copy(title.begin(), title.end(), bank.begin());
		for (const auto& single : _singles)
			bank.insert(bank.end(), single.begin(), single.end());
		return bank;
	}

	// Each message follows its own length, and a length of 0 ends the list. An empty message would
	// therefore look like the end.
	Bytes midiChunk(const synthLib::SysexMessages& _messages, const uint32_t _headerSize)
	{
		Bytes chunk;
		putText(chunk, "MIDI");
		putBigEndian32(chunk, _headerSize);
		chunk.insert(chunk.end(), _headerSize, 0x00);
		for (const auto& m : _messages)
		{
			putBigEndian32(chunk, static_cast<uint32_t>(m.size()));
			chunk.insert(chunk.end(), m.begin(), m.end());
		}
		putBigEndian32(chunk, 0);
		return chunk;
	}

	Bytes buildVstPreset(const synthLib::SysexMessages& _messages)
	{
		Bytes file;
		putText(file, "VST3");
		putBigEndian32(file, 1);
		putText(file, "5176725175766C46583153796E746831");	// class id text of our own
		putBigEndian32(file, 0x30);
		const auto state = midiChunk(_messages);
		putText(file, "Comp");
		putBigEndian32(file, static_cast<uint32_t>(state.size()));
		file.insert(file.end(), state.begin(), state.end());
		putText(file, "List");
		putBigEndian32(file, 1);
		putText(file, "Comp");
		return file;
	}

	Bytes buildCpr(const synthLib::SysexMessages& _messages)
	{
		Bytes file;
		putText(file, "RIFF");
		putBigEndian32(file, 0);
		putText(file, "NUNDROOT");
		file.insert(file.end(), 64, 0x11);
		// Uses a header length of 16, and the second chunk below one of 4, so a parser has to read
		// the length from the chunk instead of assuming it.
		const auto chunk = midiChunk(_messages, 16);
		file.insert(file.end(), chunk.begin(), chunk.end());
		// a note of other data, another device's chunk and more bytes the parser does not read
		putText(file, "PArrangement");
		file.insert(file.end(), 33, 0x22);
		const auto second = midiChunk({{0x90, 0x40, 0x7f}}, 4);
		file.insert(file.end(), second.begin(), second.end());
		file.insert(file.end(), 20, 0x00);
		return file;
	}

	std::vector<NamedFile> buildFileSet(const DspProgram& _program)
	{
		// The lambda refers to the caller's program, which is enough because the callback is only
		// used during this call.
		return buildFileSet([&_program](DeviceModel) { return _program; });
	}

	std::vector<NamedFile> buildFileSet(const ProgramOfModel& _programOf)
	{
		std::vector<NamedFile> files;

		for (const auto model : {DeviceModel::A, DeviceModel::B, DeviceModel::C})
		{
			AbcImageOptions options;
			options.model = model;
			files.emplace_back("virus_" + synthLib::lowercase(getModelName(model)) + ".bin", buildAbcImage(_programOf(model), options));
		}

		// a B image as two firmware updates, and a C update of 0x38000 bytes in the four-chunk layout
		{
			AbcImageOptions options;
			options.model = DeviceModel::B;
			const auto image = buildAbcImage(_programOf(DeviceModel::B), options);
			const auto half = image.size() / 2;
			// Markers 0 and 8 are what distinguish the lower from the upper half in RomLoader's
			// file types.
			files.emplace_back("virus_b_lower.mid", buildMidiRomFile(Bytes(image.begin(), image.begin() + static_cast<ptrdiff_t>(half)), 0));
			files.emplace_back("virus_b_upper.mid", buildMidiRomFile(Bytes(image.begin() + static_cast<ptrdiff_t>(half), image.end()), 8));

			AbcImageOptions shortOptions;
			shortOptions.model = DeviceModel::C;
			shortOptions.layout = ChunkLayout::FourChunks;
			shortOptions.imageSize = 0x40000;
			auto shortImage = buildAbcImage(_programOf(DeviceModel::C), shortOptions);
			// writeChunks accepts only 0x40000 or 0x80000 for this layout, so the image is built
			// at 0x40000 and cut afterwards. The four chunks end exactly at 0x38000, so none is
			// shortened.
			shortImage.resize(0x38000);
			files.emplace_back("virus_c_short.mid", buildMidiRomFile(shortImage, 0));
		}

		// TI installers: every model with its firmware; the preset blobs cover each preset file size
		{
			std::vector<InstallerEntry> entries{
				{DeviceModel::TI, buildTiFirmwareImage(_programOf(DeviceModel::TI)), {buildPresetFile(0x40000, DeviceModel::TI, "Syn TI")}},
				{DeviceModel::VI2, buildTiFirmwareImage(_programOf(DeviceModel::VI2)), {buildPresetFile(0x68000, DeviceModel::VI2, "Syn VI2", true), buildPresetFile(0x1B0000, DeviceModel::VI2, "Syn VI2 S")}},
				{DeviceModel::Ruro, buildTiFirmwareImage(_programOf(DeviceModel::Ruro)), {buildPresetFile(0x40000, DeviceModel::Ruro, "Syn Ruro")}},
			};
			files.emplace_back("virus_ti.bin", buildInstaller(entries));

			// Must follow the first installer, which needs the blobs. The second reuses the same
			// firmware without them.
			for (auto& e : entries)
				e.presetBlobs.clear();
			files.emplace_back("virus_ti_noblobs.bin", buildInstaller(entries));
			files.emplace_back("S.bin", buildPresetFile(0x40000, DeviceModel::VI2, "Syn S"));
			files.emplace_back("P.bin", buildPresetFile(0x68000, DeviceModel::VI2, "Syn P"));
		}

		// preset files of the import formats
		{
			const auto singlesTI = namedSingles("Syn Dump", 4, singleVersion(DeviceModel::VI2), 500);
			const auto singlesC = namedSingles("Syn Fx", 3, singleVersion(DeviceModel::C), 600);
			const auto dumps = presetDumpMessages(singlesTI);
			files.emplace_back("presets.syx", concat(dumps));
			files.emplace_back("presets.mid", toMidiFile(dumps));
			files.emplace_back("presets.fxp", buildFxp(singlesC));
			files.emplace_back("presets.fxb", buildFxb(singlesC));
			files.emplace_back("singlebank.bin", buildSingleBank("SynBank 001", namedSingles("Syn Bank", 5, singleVersion(DeviceModel::VI2), 700)));

			auto chunkMessages = dumps;
			// A three-byte controller message in front of the dumps, so a parser meets something
			// other than SysEx first.
			chunkMessages.insert(chunkMessages.begin(), {0xb0, 0x07, 0x64});
			files.emplace_back("presets.vstpreset", buildVstPreset(chunkMessages));
			files.emplace_back("presets.cpr", buildCpr(chunkMessages));
		}
		return files;
	}

	bool writeFileSet(const std::string& _folder, const DspProgram& _program)
	{
		return writeFileSet(_folder, [&_program](DeviceModel) { return _program; });
	}

	// The whole set is built before the first write, so a builder that throws leaves no files
	// behind. A failed write ends the loop at once, and files already written stay in the folder.
	bool writeFileSet(const std::string& _folder, const ProgramOfModel& _programOf)
	{
		const auto folder = synthLib::validatePath(_folder);
		for (const auto& [name, data] : buildFileSet(_programOf))
		{
			if (!synthLib::writeBinaryFile(folder + name, data))
				return false;
		}
		return true;
	}
}
