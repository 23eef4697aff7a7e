#pragma once

#include "device/deviceModel.h"
#include "device/synthetic/syntheticFirmware.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The project's own DSP program for the synthetic firmware (device/synthetic/dsp): a boot ROM that
// loads the command stream from the host port, and a program that passes audio through with known
// factors, answers host words and drives the LED timers.
namespace virusLib::synthetic
{
	// a56's output: words per area and address, and the symbols
	struct A56Output
	{
		struct Piece
		{
			char area = 'P';	// 'P', 'X' or 'Y'
			uint32_t address = 0;
			std::vector<uint32_t> words;
		};

		std::vector<Piece> pieces;
		std::map<std::string, uint32_t> symbols;

		uint32_t symbol(const std::string& _name) const;
	};

	// Parses a56's text format ("P 0100 44F400", "I 000100 start"); throws on a malformed line
	A56Output parseA56Output(const std::string& _text);

	const A56Output& bootRomListing();
	const A56Output& programListing();

	enum class ProgramVariant : uint32_t
	{
		Dsp56362 = 0,	// B, C
		Dsp56303 = 1,	// A
		Ruro = 2,
		TI = 3,			// TI and VI2, both DSPs (told apart by HDR)
	};

	ProgramVariant programVariant(DeviceModel _model);

	struct ProgramOptions
	{
		ProgramVariant variant = ProgramVariant::Dsp56362;
		uint32_t loadInstructions = 0;		// instructions per frame in all: own work, then MACs
		bool noBootPattern = false;
		bool noAudio = false;				// the audio interface is never started
		bool burst = false;					// a command to parameter 45 writes 20000 output words
		bool noEsai1Receiver = false;		// TI: ESAI_1's receiver stays off
		uint32_t stopTransmitAfterFrames = 0;	// not 0: every transmitter goes off after that many frames
		bool delayLine = true;				// the input delayed to the declared latency
		uint32_t fillerWords = 9000;		// a Y table that makes the stream longer than the host ring
	};

	// The input-to-output latency the device declares, and the frame the serial interface adds:
	// a slot's output word, written in the frame its input came, goes out with the next frame. A, B,
	// C and Ruro delay their input by the difference, so that the declared latency is exact (the TI
	// by the difference to each path's own lag, tiDelaySamples and tiTap).
	constexpr uint32_t DeclaredLatency = 384;
	constexpr uint32_t InterfaceFrameLag = 1;
	// The program's delay line in samples (0: none; the TI's: tiDelaySamples)
	uint32_t delaySamples(ProgramVariant _variant);

	// TI, each DSP's paths without the delay line: the lag in samples from the host's input to the
	// output, in the order main left, main right, then the ESAI_1 words left / 8, / 16, / 32 and
	// right / 8, / 16, / 32. They come from the interface's frame, the ESAI_1 frame pair a sample
	// takes and the slot a word goes out in (DSP B's right input comes one sample late from the
	// device); the SyntheticTI test checks them word for word with the delay line off.
	constexpr uint32_t TiPaths = 8;
	using TiPathLags = std::array<uint32_t, TiPaths>;
	constexpr TiPathLags TiOwnLagA = {2, 1, 2, 2, 2, 2, 2, 2};
	constexpr TiPathLags TiOwnLagB = {3, 4, 5, 5, 4, 5, 5, 5};
	constexpr bool tiPathIsRight(const uint32_t _path) { return _path == 1 || _path >= 5; }

	// A TI DSP's delay line: the declared latency less its slowest path's own lag; each path takes
	// the delay line's output as many samples later as it is faster, so that every path's latency
	// is the declared one
	constexpr uint32_t tiDelaySamples(const TiPathLags& _lags)
	{
		uint32_t slowest = 0;
		for (const auto l : _lags)
			slowest = l > slowest ? l : slowest;
		return DeclaredLatency - slowest;
	}
	constexpr uint32_t tiTap(const TiPathLags& _lags, const uint32_t _path) { return DeclaredLatency - tiDelaySamples(_lags) - _lags[_path]; }

	// Page-A parameters the program reacts to
	constexpr uint8_t ParamGain = 42;		// pair 0 = input * value / 64
	constexpr uint8_t ParamLed = 43;		// timer 1's compare register = value << 16
	constexpr uint8_t ParamLoad = 44;		// value * 32 instructions per frame in all
	constexpr uint8_t ParamBurst = 45;
	constexpr uint32_t BurstWords = 20000;
	constexpr uint32_t ImpulseWord = 0x400000;
	constexpr uint32_t FillerAddress = 0x2000;
	constexpr uint32_t BootRomOffset = 0x100;

	// The levels the LED timers start with (compare registers with a load register of 0)
	constexpr uint32_t LedCompare0 = 0x400000;
	constexpr uint32_t LedCompare1 = 0x200000;
	constexpr uint32_t LedCompare2 = 0xc00000;

	// The command stream's record kinds
	enum class RecordKind : uint32_t { P = 0, X = 1, Y = 2, Jump = 3 };

	// The clock a variant's program sets (PCTL) and the instructions its own work of a frame
	// takes (slots and host polling, no host words), which the load does not repeat
	struct VariantClock
	{
		uint32_t pctl = 0;
		uint32_t ownWork = 0;
	};
	const VariantClock& variantClock(ProgramVariant _variant);

	DspProgram makeSyntheticProgram(const ProgramOptions& _options);
	DspProgram makeSyntheticProgram(DeviceModel _model);

	// The whole set with each model's own program
	std::vector<NamedFile> buildSyntheticFileSet();
	bool writeSyntheticFileSet(const std::string& _folder);
}
