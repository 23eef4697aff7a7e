/*
 * Turns two a56 listings, a boot ROM and a main program, into the word lists a firmware image
 * carries. Each listing is parsed once into pieces of consecutive words plus a symbol table.
 * Building a program copies the boot piece as it is, overwrites configuration words of the main
 * listing, found by symbol, with values from the options, and writes every piece as a record of
 * kind, address, count and words. A filler table and a jump close the stream; the jump has to stay
 * last, so that everything is loaded before the program starts.
 */
#include "device/synthetic/syntheticProgram.h"

#include "base/os.h"
#include "synth/dataFolders.h"

#include <sstream>
#include <stdexcept>

namespace virusLib::synthetic
{
	namespace dspSources
	{
		extern const char* const bootRomLod;
		extern const char* const programLod;
	}

	// Throws on an unknown name, so a label renamed in the DSP source stops the build instead of
	// patching a wrong address.
	uint32_t A56Output::symbol(const std::string& _name) const
	{
		const auto it = symbols.find(_name);
		if (it == symbols.end())
			throw std::invalid_argument("no symbol " + _name + " in the DSP program");
		return it->second;
	}

	// Lines with fewer than three fields or a kind longer than one letter are skipped, while an
	// address or word that does not start as a hexadecimal number makes std::stoul throw.
	A56Output parseA56Output(const std::string& _text)
	{
		A56Output out;
		std::istringstream in(_text);
		std::string line;
		while (std::getline(in, line))
		{
			std::istringstream ls(line);
			std::string kind, a, b;
			if (!(ls >> kind >> a >> b) || kind.size() != 1)
				continue;
			const auto address = static_cast<uint32_t>(std::stoul(a, nullptr, 16));
			if (kind == "I")
			{
				out.symbols[b] = address;
				continue;
			}
			if (kind != "P" && kind != "X" && kind != "Y")
				continue;
			const auto value = static_cast<uint32_t>(std::stoul(b, nullptr, 16)) & 0xffffff;
			auto* piece = out.pieces.empty() ? nullptr : &out.pieces.back();
			// A word joins the last piece only when area and address carry on from it: P 0102
			// continues P 0100 and P 0101, while P 0200 or an X word opens a new piece.
			if (!piece || piece->area != kind[0] || piece->address + piece->words.size() != address)
			{
				out.pieces.push_back({kind[0], address, {}});
				piece = &out.pieces.back();
			}
			piece->words.push_back(value);
		}
		return out;
	}

	const A56Output& bootRomListing()
	{
		static const A56Output s_listing = parseA56Output(dspSources::bootRomLod);
		return s_listing;
	}

	const A56Output& programListing()
	{
		static const A56Output s_listing = parseA56Output(dspSources::programLod);
		return s_listing;
	}

	ProgramVariant programVariant(const DeviceModel _model)
	{
		switch (_model)
		{
		case DeviceModel::A:
			return ProgramVariant::Dsp56303;
		case DeviceModel::Ruro:
			return ProgramVariant::Ruro;
		case DeviceModel::TI:
		case DeviceModel::VI2:
			return ProgramVariant::TI;
		default:
			return ProgramVariant::Dsp56362;
		}
	}

	namespace
	{
		void appendRecord(std::vector<uint32_t>& _stream, const RecordKind _kind, const uint32_t _address, const std::vector<uint32_t>& _words)
		{
			_stream.push_back(static_cast<uint32_t>(_kind));
			_stream.push_back(_address);
			_stream.push_back(static_cast<uint32_t>(_words.size()));
			_stream.insert(_stream.end(), _words.begin(), _words.end());
		}

		RecordKind kindOf(const char _area)
		{
			return _area == 'P' ? RecordKind::P : _area == 'X' ? RecordKind::X : RecordKind::Y;
		}
	}

	const VariantClock& variantClock(const ProgramVariant _variant)
	{
		// B, C: 3584 instructions per frame; A: the 56303's PLL; Ruro: 3584 cycles per frame; TI: six
		// ticks of 1024 cycles per frame (6144), so that 3000 instructions leave a quarter idle. The
		// own work is what a frame without host words executes outside its frame-sync waits.
		static constexpr VariantClock s_clocks[] = {
			{0x00000d, 135},	// Dsp56362
			{0x000029, 135},	// Dsp56303
			{0x00000d, 141},	// Ruro
			{0x000017, 550},	// TI
		};
		// The table is indexed by the enum value, so its rows must keep the order of
		// ProgramVariant.
		return s_clocks[static_cast<uint32_t>(_variant)];
	}

	uint32_t delaySamples(const ProgramVariant _variant)
	{
		return _variant == ProgramVariant::TI ? 0 : DeclaredLatency - InterfaceFrameLag;
	}

	DspProgram makeSyntheticProgram(const ProgramOptions& _options)
	{
		const auto& boot = bootRomListing();
		DspProgram program;
		program.bootRomOffset = boot.symbol("start");
		// A second piece at another address, or one outside P, throws, because DspProgram holds
		// the boot ROM as a single run of words from one offset.
		for (const auto& p : boot.pieces)
		{
			if (p.area != 'P' || p.address != program.bootRomOffset)
				throw std::logic_error("the boot ROM must be one piece of P words at its start");
			program.bootRom = p.words;
		}

		const auto& listing = programListing();
		// Maps X addresses to the words that replace the listing's own. The delay entry is twice
		// the sample count, 2 * (384 - 1) = 766 for B; for the TI it is 0, since its two lines are
		// set below.
		std::map<uint32_t, uint32_t> patches = {
			{listing.symbol("cfgVariant"), static_cast<uint32_t>(_options.variant)},
			{listing.symbol("cfgLoad"), _options.loadInstructions},
			{listing.symbol("cfgNoBoot"), _options.noBootPattern ? 1u : 0u},
			{listing.symbol("cfgNoAudio"), _options.noAudio ? 1u : 0u},
			{listing.symbol("cfgBurst"), _options.burst ? 1u : 0u},
			{listing.symbol("cfgPctl"), variantClock(_options.variant).pctl},
			{listing.symbol("cfgOwn"), variantClock(_options.variant).ownWork},
			{listing.symbol("cfgNoRx1"), _options.noEsai1Receiver ? 1u : 0u},
			{listing.symbol("cfgStopTx"), _options.stopTransmitAfterFrames},
			{listing.symbol("cfgDelay"), _options.delayLine ? 2 * delaySamples(_options.variant) : 0u},
			{listing.symbol("cfgTiFam"), _options.variant == ProgramVariant::Ruro || _options.variant == ProgramVariant::TI ? 1u : 0u},
		};
		// the TI's delay lines and each path's tap (tap 0 of its side when the line is off)
		const bool tiDelay = _options.delayLine && _options.variant == ProgramVariant::TI;
		for (const auto& [dsp, lags] : {std::pair{'A', TiOwnLagA}, std::pair{'B', TiOwnLagB}})
		{
			patches[listing.symbol(std::string("cfgTiDly") + dsp)] = tiDelay ? 2 * tiDelaySamples(lags) : 0u;
			const auto taps = listing.symbol(std::string("cfgTap") + dsp);
			for (uint32_t path = 0; path < TiPaths; ++path)
			{
				if (tiTap(lags, path) > 2)
					throw std::logic_error("the TI program keeps taps 0 to 2 of each input");
				// Example for DSP B: the slowest lag is 5, so the line is 379 samples long, and
				// main left with its lag of 3 takes tap 2, which gives 379 + 2 + 3 = 384.
				patches[taps + path] = listing.symbol(tiPathIsRight(path) ? "tR0" : "tL0") + (tiDelay ? tiTap(lags, path) : 0u);
			}
		}

		for (const auto& p : listing.pieces)
		{
			auto words = p.words;
			if (p.area == 'X')
			{
				for (size_t i = 0; i < words.size(); ++i)
				{
					// Only X pieces are patched, since the same address number in P or Y means
					// another word.
					const auto it = patches.find(p.address + static_cast<uint32_t>(i));
					if (it != patches.end())
						words[i] = it->second;
				}
			}
			appendRecord(program.commandStream, kindOf(p.area), p.address, words);
		}

		std::vector<uint32_t> filler(_options.fillerWords);
		for (size_t i = 0; i < filler.size(); ++i)
			filler[i] = static_cast<uint32_t>(i * 0x010203) & 0xffffff;
		appendRecord(program.commandStream, RecordKind::Y, FillerAddress, filler);
		appendRecord(program.commandStream, RecordKind::Jump, listing.symbol("start"), {});
		return program;
	}

	DspProgram makeSyntheticProgram(const DeviceModel _model)
	{
		// Apart from the variant the defaults hold: delay line on, audio on, no extra load.
		ProgramOptions options;
		options.variant = programVariant(_model);
		return makeSyntheticProgram(options);
	}

	std::vector<NamedFile> buildSyntheticFileSet()
	{
		return buildFileSet([](const DeviceModel _model) { return makeSyntheticProgram(_model); });
	}

	bool writeSyntheticFileSet(const std::string& _folder)
	{
		return writeFileSet(_folder, [](const DeviceModel _model) { return makeSyntheticProgram(_model); });
	}
}
