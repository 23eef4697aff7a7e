/*
 * Feeds arbitrary bytes to the parsers of ROM images, installers, MIDI and preset files and demo
 * songs, and aborts when a result breaks a property checked here. Each row of the target table
 * pairs a run function, which parses one input and checks the outcome, with a function that builds
 * starting inputs in memory. A caller picks a row by name or walks the table, can mutate seed data
 * around its hotspots, and passes the bytes to the run function. Runs are independent except for
 * the demo entries, which share one microcontroller that is built on first use.
 */
#include "base/fuzzMutator.h"
#include "device/fuzz/fuzzTargets.h"

#include "device/demoPlayer.h"
#include "device/demoPlayerTI.h"
#include "device/dspSingle.h"
#include "device/memoryStream.h"
#include "device/microcontroller.h"
#include "device/midiRomReader.h"
#include "device/presetParsers.h"
#include "device/romFile.h"
#include "device/romLoader.h"
#include "device/synthetic/syntheticFirmware.h"
#include "device/unpacker.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Aborts in every build type, unlike assert, which NDEBUG removes. The do/while makes it a single
// statement, so it can stand unbraced before an else, as in runMidiRomUpdate.
#define QV_FUZZ_CHECK(cond)                                                                      \
	do                                                                                           \
	{                                                                                            \
		if (!(cond))                                                                             \
		{                                                                                        \
			std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
			std::abort();                                                                        \
		}                                                                                        \
	} while (false)

namespace virusLib::fuzz
{
	namespace
	{
		using namespace virusLib::synthetic;

		Bytes toBytes(const uint8_t* _data, const size_t _size)
		{
			return {_data, _data + _size};
		}

		void checkSysex(const synthLib::SysexMessages& _messages)
		{
			for (const auto& m : _messages)
			{
				// The size is checked first: front() and back() need a non-empty message, and a
				// single byte could not be both F0 and F7.
				QV_FUZZ_CHECK(m.size() >= 2);
				QV_FUZZ_CHECK(m.front() == 0xf0 && m.back() == 0xf7);
			}
		}

		void checkRom(const ROMFile& _rom, const size_t _inputSize)
		{
			const auto& boot = _rom.getBootRom();
			if (!_rom.isValid())
			{
				// A rejected image must not leave a boot ROM behind; nothing else is read from it.
				QV_FUZZ_CHECK(boot.size == 0);
				return;
			}
			QV_FUZZ_CHECK(boot.data.size() == boot.size);
			// every word comes from three bytes of the image
			QV_FUZZ_CHECK((boot.data.size() + _rom.getCommandStream().size()) * 3 <= std::max<size_t>(_inputSize, ROMFile::ImageSizeTI));
			for (const auto w : boot.data)
				QV_FUZZ_CHECK(w <= 0xffffff);
			// The results are ignored: these calls only have to survive any bank number, so the
			// range starts below zero and runs up to 39.
			ROMFile::TPreset preset{};
			for (int bank = -2; bank < 40; ++bank)
				_rom.getSingle(bank, 0, preset);
			_rom.getMulti(preset);
		}

		void runRom(const uint8_t* _data, const size_t _size, const DeviceModel _model)
		{
			const ROMFile rom(toBytes(_data, _size), "fuzz", _model);
			checkRom(rom, _size);
		}

		// Target::run is a plain function pointer without room for a model, so each model needs
		// its own wrapper.
		void runRomA(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::A); }
		void runRomB(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::B); }
		void runRomC(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::C); }
		void runRomTI(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::TI); }
		void runRomVI2(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::VI2); }
		void runRomRuro(const uint8_t* _d, const size_t _s) { runRom(_d, _s, DeviceModel::Ruro); }

		void runDetectModel(const uint8_t* _data, const size_t _size)
		{
			const auto model = RomLoader::detectModel(toBytes(_data, _size));
			// Invalid is a legitimate answer for arbitrary bytes, but a model outside the A/B/C
			// family is not.
			QV_FUZZ_CHECK(model == DeviceModel::Invalid || isABCFamily(model));
		}

		// As the loader reads a ".mid" update: split as a MIDI file, then packet by packet
		void runMidiRomUpdate(const uint8_t* _data, const size_t _size)
		{
			synthLib::SysexMessages messages;
			synthLib::splitMultipleSysex(messages, toBytes(_data, _size), true);
			checkSysex(messages);

			MidiRomReader reader;
			size_t dataBytes = 0;
			for (const auto& m : messages)
			{
				// A refused packet ends the feed, and so does the one that completes the data. The
				// latter leaves the loop before it is counted, so the bound below rests on the
				// earlier packets alone.
				if (!reader.add(m))
					break;
				if (reader.isValid() && reader.isComplete())
					break;
				// Ten bytes of a message are framing and two message bytes make one data byte: a
				// packet of 74 bytes adds at most 32.
				if (m.size() > 10)
					dataBytes += (m.size() - 10) / 2;
			}
			if (reader.isValid() && reader.isComplete())
				QV_FUZZ_CHECK(reader.getData().size() <= dataBytes);
			else if (!reader.isComplete())
				QV_FUZZ_CHECK(reader.getData().empty());
		}

		void runInstaller(const uint8_t* _data, const size_t _size)
		{
			for (const auto model : {DeviceModel::TI, DeviceModel::VI2, DeviceModel::Ruro})
			{
				imemstream stream(_data, _size);
				const auto result = getFirmware(stream, model);
				// These also hold for a failed extraction, since empty firmware has size 0, which
				// is a multiple of 32 and no larger than the input.
				QV_FUZZ_CHECK(result.presets.size() <= 2);
				QV_FUZZ_CHECK(result.firmware.size() % 32 == 0);
				QV_FUZZ_CHECK(result.firmware.size() <= _size);
			}
		}

		void runParseMidiChunk(const uint8_t* _data, const size_t _size)
		{
			std::vector<synthLib::SMidiEvent> events;
			const bool result = parseMidiChunk(toBytes(_data, _size), events);
			bool sysex = false;
			for (const auto& e : events)
			{
				QV_FUZZ_CHECK(e.sysex.size() <= _size);
				sysex |= e.isSysex();
			}
			// The parser must report success exactly when it found at least one SysEx; a chunk
			// with nothing but short events counts as a failure although events are returned.
			QV_FUZZ_CHECK(result == sysex);
		}

		void runParseFxpFxb(const uint8_t* _data, const size_t _size)
		{
			std::vector<Bytes> dumps;
			const bool result = parseFxpFxb(toBytes(_data, _size), dumps);
			QV_FUZZ_CHECK(result == !dumps.empty());
			for (const auto& d : dumps)
				QV_FUZZ_CHECK(d.size() == 267 && d.front() == 0xf0 && d.back() == 0xf7);
		}

		void runParseSingleBank(const uint8_t* _data, const size_t _size)
		{
			std::vector<Bytes> dumps;
			const bool result = parseSingleBank(toBytes(_data, _size), dumps);
			// Looser than the check in runParseFxpFxb: success may come with no dumps, but failure
			// must not leave any.
			QV_FUZZ_CHECK(result || dumps.empty());
			QV_FUZZ_CHECK(dumps.size() <= 3840);
			for (const auto& d : dumps)
				QV_FUZZ_CHECK(d.size() == 524 && d.front() == 0xf0 && d.back() == 0xf7);
		}

		void runSysexSplitter(const uint8_t* _data, const size_t _size)
		{
			const auto data = toBytes(_data, _size);
			synthLib::SysexMessages messages;
			// The same bytes are split both ways, as raw data and as a MIDI file, because either
			// reading must yield only framed messages.
			synthLib::splitMultipleSysex(messages, data, false);
			synthLib::splitMultipleSysex(messages, data, true);
			checkSysex(messages);
			synthLib::SysexMessages fromData;
			synthLib::getSysexFromData(fromData, data);
			checkSysex(fromData);
		}

		// Seeds

		Seed abcSeed(const DeviceModel _model, const ChunkLayout _layout, const size_t _size)
		{
			AbcImageOptions options;
			options.model = _model;
			options.layout = _layout;
			options.imageSize = _size;
			options.singleCount = 4;
			Seed seed{buildAbcImage(makePlaceholderProgram(static_cast<uint32_t>(_model), 8, 200), options), {AbcMarkOffset, AbcMarkOffset + 14, AbcMultiOffset, AbcSingleOffset}};
			// Adds 0x18000, 0x20000, 0x28000, 0x30000 and 0x38000, all inside even the smaller
			// image of 0x40000 bytes.
			for (size_t j = 0; j < 5; ++j)
				seed.hotspots.push_back(0x18000 + j * 0x8000);
			return seed;
		}

		std::vector<Seed> abcSeeds(const DeviceModel _model)
		{
			// One large and one small image with different chunk layouts, plus 64 zero bytes as an
			// input far too short to be an image.
			return {abcSeed(_model, ChunkLayout::FiveChunks, 0x80000), abcSeed(_model, ChunkLayout::FourChunks, 0x40000), {Bytes(64, 0), {}}};
		}

		std::vector<Seed> romSeedsA() { return abcSeeds(DeviceModel::A); }
		std::vector<Seed> romSeedsB() { return abcSeeds(DeviceModel::B); }
		std::vector<Seed> romSeedsC() { return abcSeeds(DeviceModel::C); }

		// Small installers: firmware of 0x40000 bytes, preset blobs of their own sizes and odd ones
		Seed smallInstaller(const bool _withPresets)
		{
			const auto program = makePlaceholderProgram(5, 8, 100);
			Bytes firmware(0x40000, 0);
			writeChunks(firmware, program, ChunkLayout::FiveChunks);
			const std::string initMulti = "Init Multi";
			// Puts the ten letters at 0x104 to 0x10d and, below, 16 bytes of 0x40 at 0x18b to
			// 0x19a. Both must precede the entries, which take copies of the firmware.
			std::copy(initMulti.begin(), initMulti.end(), firmware.begin() + 0x104);
			std::fill(firmware.begin() + 0x100 + 139, firmware.begin() + 0x100 + 155, 0x40);

			std::vector<InstallerEntry> entries{
				{DeviceModel::VI2, firmware, {}},
				{DeviceModel::TI, firmware, {}},
			};
			if (_withPresets)
			{
				auto demo = demoMarker();
				// Kept in a variable because begin() and end() must come from the same object; two
				// calls of demoSong() would give iterators of different vectors.
				const auto song = demoSong();
				demo.insert(demo.end(), song.begin(), song.end());
				// Index 0 is VI2 and index 1 is TI, as listed above. Two blobs is also the most
				// that runInstaller accepts in a result.
				entries[0].presetBlobs = {demo, Bytes(96, 0x41)};
				entries[1].presetBlobs = {Bytes(64, 0x20)};
			}
			return {buildInstaller(entries, 0), {0, 4, 8, 12, 16, 20, 24, 32, 40}};
		}

		std::vector<Seed> installerSeeds()
		{
			// The third seed is a container with nothing but its table, which names a file that no
			// chunk supplies.
			return {smallInstaller(true), smallInstaller(false), {formContainer({installerChunk("TABL", installerTable({"vti_2.bin"}))}), {8, 12}}};
		}

		Seed midiUpdateSeed(const size_t _size, const uint8_t _marker, const size_t _sections)
		{
			Bytes data(_size);
			// 13 is odd, so the pattern takes all 256 byte values before it repeats; index 20
			// gives 260, stored as 4.
			for (size_t i = 0; i < data.size(); ++i)
				data[i] = static_cast<uint8_t>(i * 13);
			synthLib::SysexMessages messages{makeIgnoredPacket(20)};
			const auto packets = makeUpdatePackets(data, _marker, _sections);
			messages.insert(messages.end(), packets.begin(), packets.end());
			// In a standard MIDI file the track chunk starts at 14, its length is at 18 and its
			// events begin at 22; a mutation there hits the structure rather than the payload.
			return {toMidiFile(messages), {0, 14, 18, 22, 40, 60}};
		}

		std::vector<Seed> midiUpdateSeeds()
		{
			return {midiUpdateSeed(512, 0, 1), midiUpdateSeed(2048, 8, 2), midiUpdateSeed(1024, 0x7d, 1)};
		}

		const std::vector<Preset>& seedSingles()
		{
			// Built once and returned by reference, so the preset, bank and dump seeds all hold
			// the same three singles. Each name is padded to ten characters.
			static const std::vector<Preset> s_singles{makeSingle("Fuzz One  ", 7, 1), makeSingle("Fuzz Two  ", 7, 2), makeSingle("Fuzz Three", 12, 3)};
			return s_singles;
		}

		synthLib::SysexMessages seedDumps()
		{
			synthLib::SysexMessages dumps;
			for (size_t i = 0; i < seedSingles().size(); ++i)
				dumps.push_back(singleDumpTI(0, static_cast<uint8_t>(i), seedSingles()[i]));
			return dumps;
		}

		std::vector<Seed> midiChunkSeeds()
		{
			auto messages = seedDumps();
			// A note between the dumps and the end gives the parser an event that is not SysEx, so
			// both kinds occur in one seed.
			messages.push_back({0x90, 0x40, 0x7f});
			return {{buildVstPreset(messages), {}}, {buildCpr(messages), {}}, {midiChunk({{0xc0, 0x01}, {0xf0, 0xf7}}, 0), {0, 4, 8, 12}}};
		}

		std::vector<Seed> fxpSeeds()
		{
			// The content follows a header of 56 bytes in an FXP and of 156 in an FXB, hence the
			// hotspots at those offsets and one byte further.
			return {{buildFxp(seedSingles()), {0, 8, 56, 57, 300}}, {buildFxb(seedSingles()), {0, 8, 156, 157, 400}}};
		}

		std::vector<Seed> singleBankSeeds()
		{
			return {{buildSingleBank("Fuzz Bank 1", seedSingles()), {0, 10, 32, 272, 544}}};
		}

		std::vector<Seed> sysexSeeds()
		{
			const auto dumps = seedDumps();
			Bytes syx;
			for (const auto& d : dumps)
				syx.insert(syx.end(), d.begin(), d.end());
			// The first seed is the dumps back to back, with hotspots at multiples of 524, the
			// dump length that runParseSingleBank checks; the second wraps the same dumps in a
			// MIDI file.
			return {{syx, {0, 524, 1048}}, {toMidiFile(dumps), {0, 14, 18, 22}}};
		}

		std::vector<Seed> detectSeeds()
		{
			const auto mark = versionMark("vb4.1");
			// The first seed is the bare version mark without an image around it, the second a
			// whole image.
			return {{Bytes(mark.begin(), mark.end()), {0, 11, 14, 18}}, abcSeed(DeviceModel::C, ChunkLayout::FiveChunks, 0x80000)};
		}


		// The demo loaders parse without touching the microcontroller they are made for
		Microcontroller& demoMicrocontroller()
		{
			// Declaration order matters: the microcontroller is constructed from the other two
			// objects, and statics are destroyed in reverse, so it goes first. Building them once
			// also spares each input that cost.
			static DspSingle s_dsp(0x40000, false, nullptr, false);
			static const ROMFile s_rom;
			static Microcontroller s_mc(s_dsp, s_rom);
			return s_mc;
		}

		void checkDemoEvents(const DemoPlayer& _player)
		{
			for (const auto& e : _player.getEvents())
			{
				QV_FUZZ_CHECK(!e.data.empty());
				switch (e.type)
				{
				case DemoPlayer::EventType::MidiEvent:
					QV_FUZZ_CHECK(e.data.size() <= 3 && e.data[0] != 0xf0);
					break;
				case DemoPlayer::EventType::DspData:
					// The length comes first so that indices 1 and 2 exist. The case then falls
					// through because DSP data is framed as SysEx too: F0 75 55 01 02 F7 passes
					// both checks.
					QV_FUZZ_CHECK(e.data.size() >= 4 && e.data[1] == 0x75 && e.data[2] == 0x55);
					[[fallthrough]];
				case DemoPlayer::EventType::MicrocontrollerSysex:
					QV_FUZZ_CHECK(e.data.front() == 0xf0 && e.data.back() == 0xf7);
					break;
				}
			}
		}

		// raw demo data, and the same bytes as a MIDI file whose firmware update carries the demo
		void runDemoFile(const uint8_t* _data, const size_t _size)
		{
			const auto data = toBytes(_data, _size);
			DemoPlayer raw(demoMicrocontroller());
			raw.loadBinData(data);
			checkDemoEvents(raw);

			MidiRomReader reader;
			if (reader.addData(data, true) && reader.isComplete())
			{
				// A fresh player, so that the events checked here come from the update's data and
				// not from the raw load above.
				DemoPlayer mid(demoMicrocontroller());
				mid.loadBinData(reader.getData());
				checkDemoEvents(mid);
			}
		}

		void runDemoFileTI(const uint8_t* _data, const size_t _size)
		{
			DemoPlayerTI p(demoMicrocontroller());
			const bool ok = p.loadBinData(ROMFile::demoDataOf(toBytes(_data, _size)));
			// Success and a non-empty event list must go together; the loop below then limits each
			// event to 1 to 255 bytes of data and a delay that fits 16 bits.
			QV_FUZZ_CHECK(ok == !p.getEvents().empty());
			for (const auto& e : p.getEvents())
				QV_FUZZ_CHECK(!e.data.empty() && e.data.size() <= 255 && e.delay <= 0xffff);
		}

		Bytes demoSeedBytes()
		{
			// two bytes before the marker, a SysEx, DSP data, F1, a note, channel pressure, FE, FC
			return {0x11, 0x22, 0xf0, 0x00, 0x20, 0x33, 0x01, 0x10, 0x73, 0x00, 0x40, 0x01, 0xf7, 3,
					0xf0, 0x75, 0x55, 0x01, 0x02, 0xf7, 4, 0xf1, 0xea, 0xed, 0, 0x90, 0x3c, 0x64, 4, 0xd0, 0x40, 1, 0xfe, 2, 0xfc};
		}

		std::vector<Seed> demoSeeds()
		{
			auto padded = demoSeedBytes();
			padded.resize(1024, 0);
			// Offsets 13, 20, 24 and 28 are the single bytes that stand between the events. The
			// second seed carries the padded song in an update file, which is what leads
			// runDemoFile into its second half.
			return {{demoSeedBytes(), {2, 7, 13, 20, 24, 28}}, {buildMidiRomFile(padded, 0, 0), {0, 14, 18, 22, 40}}};
		}

		std::vector<Seed> demoSeedsTI()
		{
			Bytes marked(3, 0x55);
			for (const auto b : demoMarker())
				marked.push_back(b);
			for (const auto b : demoSong())
				marked.push_back(b);
			// The second seed puts three filler bytes and the marker before the song, so hotspots
			// 35, 39 and 45 correspond to 0, 4 and 10 of the bare song.
			return {{demoSong(), {0, 1, 4, 10, 16}}, {marked, {3, 35, 39, 45}}};
		}
	}

	uint64_t nextRandom(uint64_t& _state)
	{
		// The qualification is required: an unqualified call would find this function itself and
		// recurse.
		return baseLib::fuzz::nextRandom(_state);
	}

	void mutate(Bytes& _data, const std::vector<size_t>& _hotspots, uint64_t& _state)
	{
		baseLib::fuzz::mutate(_data, _hotspots, _state);
	}

	const std::vector<Target>& getTargets()
	{
		// Built on the first call and never changed afterwards, so pointers from findTarget stay
		// valid for the rest of the program. Four rows share the installer seeds, since the TI,
		// VI2 and Ruro ROM entries take installers as input too.
		static const std::vector<Target> s_targets{
			{"RomBytesA", &runRomA, &romSeedsA},
			{"RomBytesB", &runRomB, &romSeedsB},
			{"RomBytesC", &runRomC, &romSeedsC},
			{"RomBytesTI", &runRomTI, &installerSeeds},
			{"RomBytesVI2", &runRomVI2, &installerSeeds},
			{"RomBytesRuro", &runRomRuro, &installerSeeds},
			{"DetectModel", &runDetectModel, &detectSeeds},
			{"MidiRomUpdate", &runMidiRomUpdate, &midiUpdateSeeds},
			{"Installer", &runInstaller, &installerSeeds},
			{"ParseMidiChunk", &runParseMidiChunk, &midiChunkSeeds},
			{"ParseFxpFxb", &runParseFxpFxb, &fxpSeeds},
			{"ParseSingleBank", &runParseSingleBank, &singleBankSeeds},
			{"SysexSplitter", &runSysexSplitter, &sysexSeeds},
			{"DemoFile", &runDemoFile, &demoSeeds},
			{"DemoFileTI", &runDemoFileTI, &demoSeedsTI},
		};
		return s_targets;
	}

	// Compares the text exactly, including case. An unknown name gives null, which the libFuzzer
	// program turns into a failed start.
	const Target* findTarget(const std::string& _name)
	{
		for (const auto& t : getTargets())
		{
			if (_name == t.name)
				return &t;
		}
		return nullptr;
	}
}
