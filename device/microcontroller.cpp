/*
 * Turns MIDI and SysEx input into words for the DSPs and keeps the edit buffers, banks and global
 * settings from which requests are answered. A preset passes through writeSingle or writeMulti to
 * sendPreset, which uploads it or, while an earlier echo is outstanding, queues it for process().
 * Output words are collected on the DSP side, parsed by readMidiOut, and the echoed preset then
 * replaces the edit buffer in receiveUpgradedPreset. m_mutex guards this state; methods that hold
 * it call others that take it again, so it must stay recursive.
 */
#include "device/microcontroller.h"

#include "device/dspSingle.h"
#include "device/presetParsers.h"
#include "device/sysexChecksum.h"

#include "base/logging.h"
#include "dsp/peripherals/hdi08.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace virusLib
{
	namespace
	{
		using synthLib::MidiEventSource;
		using synthLib::SMidiEvent;

		constexpr uint8_t CmdSingleDump = 0x10;
		constexpr uint8_t CmdMultiDump = 0x11;
		constexpr uint8_t CmdRequestSingle = 0x30;
		constexpr uint8_t CmdRequestMulti = 0x31;
		constexpr uint8_t CmdRequestSingleBank = 0x32;
		constexpr uint8_t CmdRequestMultiBank = 0x33;
		constexpr uint8_t CmdRequestArrangement = 0x34;
		constexpr uint8_t CmdRequestGlobal = 0x35;
		constexpr uint8_t CmdRequestTotal = 0x36;
		constexpr uint8_t CmdRequestController = 0x37;

		// Controller numbers that edit page A, and notes of poly pressure that edit page B
		constexpr std::array<std::pair<uint8_t, uint8_t>, 12> ControllerRanges = {{
			{5, 5}, {10, 10}, {17, 31}, {33, 49}, {51, 63}, {67, 91}, {93, 94}, {97, 102}, {105, 110}, {123, 123}, {0, 0}, {0, 0}}};
		constexpr std::array<std::pair<uint8_t, uint8_t>, 13> PolyPressureRanges = {{
			{1, 13}, {17, 19}, {21, 21}, {25, 28}, {30, 36}, {38, 39}, {41, 50}, {54, 58}, {60, 82}, {84, 101}, {103, 111}, {123, 124}, {0, 0}}};

		// Lists the numbers of the ranges, both ends included; {0, 0} entries are padding. The
		// ranges must be ascending, since contains() searches the result with a binary search.
		template<size_t N> std::vector<uint8_t> expandRanges(const std::array<std::pair<uint8_t, uint8_t>, N>& _ranges)
		{
			std::vector<uint8_t> r;
			for (const auto& [first, last] : _ranges)
			{
				if (first == 0)
					continue;
				for (uint32_t i = first; i <= last; ++i)
					r.push_back(static_cast<uint8_t>(i));
			}
			return r;
		}

		const std::vector<uint8_t>& controllerSet()
		{
			static const auto s = expandRanges(ControllerRanges);
			return s;
		}

		const std::vector<uint8_t>& polyPressureSet()
		{
			static const auto s = expandRanges(PolyPressureRanges);
			return s;
		}

		bool contains(const std::vector<uint8_t>& _set, const uint8_t _v)
		{
			return std::binary_search(_set.begin(), _set.end(), _v);
		}

		// The TI family's init parameters, sent to the firmware as SysEx words
		constexpr std::array<std::pair<uint8_t, uint8_t>, 47> TiInitParameters = {{
			{0, 0}, {9, 2}, {14, 0}, {109, 100}, {13, 0}, {16, 0}, {25, 1}, {26, 1}, {27, 1}, {28, 1}, {29, 0}, {45, 0},
			{50, 110}, {51, 80}, {52, 127}, {53, 64}, {54, 12}, {59, 1}, {60, 1}, {62, 64}, {64, 1}, {65, 0}, {66, 64},
			{67, 1}, {68, 64}, {69, 0}, {70, 64}, {76, 0}, {87, 1}, {90, 0}, {91, 0}, {92, 64}, {93, 16}, {94, 1},
			{95, 0}, {96, 0}, {106, 1}, {110, 0}, {111, 0}, {112, 0}, {113, 0}, {114, 0}, {115, 0}, {121, 1},
			{124, 0}, {125, 2}, {127, 99}}};

		// The global commands of the init, in order
		constexpr std::array<std::pair<uint8_t, uint8_t>, 7> InitCommands = {{
			{106, 1}, {124, 0}, {94, 1}, {95, 0}, {127, 92}, {92, 64}, {93, 16}}};

		// Packs a parameter change into two words: the page in the first, then part, parameter and
		// value. Part 0x40, parameter 16 and value 3 give 0x401003 as the second word.
		std::array<uint32_t, 2> commandWords(const uint8_t _page, const uint8_t _part, const uint8_t _param, const uint8_t _value)
		{
			return {0xf4f400u | _page, static_cast<uint32_t>(_part) << 16 | static_cast<uint32_t>(_param) << 8 | _value};
		}

		void commandWords(std::vector<uint32_t>& _out, const uint8_t _page, const uint8_t _part, const uint8_t _param, const uint8_t _value)
		{
			for (const auto word : commandWords(_page, _part, _param, _value))
				_out.push_back(word);
		}

		std::string presetName(const Microcontroller::TPreset& _p, const size_t _first)
		{
			return ROMFile::getPresetName(_p, static_cast<uint32_t>(_first), static_cast<uint32_t>(_first + 9));
		}

		bool printable(const uint8_t _c) { return _c >= 0x20 && _c < 0x80; }

		// Multi bytes of the delay settings (page A parameters 112 to 119; 113 is per part)
		int delayMultiByte(const uint8_t _param)
		{
			switch (_param)
			{
			case 112: return 16;
			case 114: return 17;
			case 115: return 18;
			case 116: return 19;
			case 117: return 20;
			case 118: return 21;
			case 119: return 24;
			// Also the result for 113, which handleParameterChange stores at byte 192 plus the
			// part.
			default: return -1;
			}
		}
	}

	Microcontroller::Microcontroller(DspSingle& _dsp, const ROMFile& _rom) : m_rom(_rom)
	{
		// addDsp hands each MIDI queue a reference to its word queue inside m_hdi08. More than the
		// two DSPs reserved here would move the word queues and leave those references dangling.
		m_hdi08.reserve(2);
		m_hdi08TxParsers.reserve(2);
		m_midiQueues.reserve(2);
		m_txWords.reserve(2);
		m_dsps.reserve(2);
		m_pendingSysexInput.reserve(64);
		m_globalSettings.fill(NeverSent);

		// Leaves the DSP lists and the single banks empty; the loops over them then do nothing,
		// and the bank lookups test for the size.
		if (!_rom.isValid())
			return;

		addDsp(_dsp, false);

		TPreset multi{};
		if (_rom.getMulti(multi))
			m_multis.fill(multi);
		m_multiEditBuffer = m_multis[0];

		for (int a = 0; a < 128; ++a)
		{
			// Image banks 0 and 1 are read twice. The first copies become banks 1 and 2, which
			// writeSingle may overwrite; a = 2 and a = 3 read them again as banks that stay as
			// they are, and a = 4 goes on with image bank 2.
			const int imageBank = a < 2 ? a : a - 2;
			std::vector<TPreset> bank;
			bool broken = false;
			for (int p = 0; p < 128; ++p)
			{
				TPreset single{};
				if (!_rom.getSingle(imageBank, p, single))
					break;
				// An invalid name ends the whole scan, not just this bank. The presets read before
				// it are kept, so a bank may hold fewer than 128 and lookups must test its size.
				if (!isValidPresetName(single.data()))
				{
					broken = true;
					break;
				}
				bank.push_back(single);
			}
			if (!bank.empty())
				m_singles.push_back(std::move(bank));
			if (broken)
				break;
		}

		if (!m_singles.empty())
		{
			const auto& first = m_singles.front();
			m_singleEditBuffer = first[0];
			for (size_t i = 0; i < std::min<size_t>(16, first.size()); ++i)
				m_singleEditBuffers[i] = first[i];
		}
	}

	Microcontroller::~Microcontroller()
	{
		// The callback captures this object, so it must be gone from the port before the object
		// is.
		for (auto* d : m_dsps)
			d->getHDI08().setTxFullCallback({});
	}

	// Adds one entry to every per-DSP list, so that one index fits them all. The word queue has to
	// exist before the MIDI queue that refers to it.
	void Microcontroller::addDsp(DspSingle& _dsp, const bool _useEsxiCallback)
	{
		const size_t index = m_dsps.size();
		m_dsps.push_back(&_dsp);
		m_hdi08.addHDI08(_dsp.getHDI08());
		m_hdi08TxParsers.emplace_back(m_rom.getModel());
		m_midiQueues.emplace_back(_dsp, m_hdi08.getQueue(index), _useEsxiCallback, isTI());
		// Held by pointer because a mutex cannot be moved when the vector grows.
		m_txWords.push_back(std::make_unique<TxWords>());
		m_txWords.back()->words.reserve(dsp56k::HDI08::RingSize);
		m_staleEchoes.push_back(0);
		m_heldRemaining.push_back(0);
		m_discardingEcho.push_back(false);

		// the DSP's own thread takes its output words off the port: in its frame callback and
		// whenever the port is full, so that no amount of output stalls it
		_dsp.getHDI08().setTxFullCallback([this, index] { takeTxWords(index); });
		if (_useEsxiCallback)
			m_midiQueues.back().setFrameHook([this, index] { takeTxWords(index); });
	}

	// Only moves words from the port to the shared list and parses nothing. It therefore needs
	// just the small mutex of that list and not m_mutex, which other threads hold for longer work.
	void Microcontroller::takeTxWords(const size_t _dsp)
	{
		auto& hdi = m_dsps[_dsp]->getHDI08();
		// asked once per output frame, mostly of an empty ring: its counts are atomic
		if (hdi.txRing().empty())
			return;
		auto& tx = *m_txWords[_dsp];
		std::lock_guard lock(tx.mutex);
		while (!hdi.txRing().empty())
			tx.words.push_back(hdi.hostReadTx());
	}

	// Global settings are remembered, and a value equal to the remembered one is not sent again;
	// the result is still true. Changes on other pages go out each time. The two words travel with
	// their host flags as one message, so no MIDI word can land between them.
	bool Microcontroller::sendControlCommand(const uint8_t _page, const uint8_t _part, const uint8_t _param, const uint8_t _value)
	{
		std::lock_guard lock(m_mutex);
		if (_page == globalSettingsPage())
		{
			if (m_globalSettings[_param] == _value)
				return true;
			m_globalSettings[_param] = _value;
		}
		// on the stack: a parameter change on the audio thread allocates nothing
		const auto words = commandWords(_page, _part, _param, _value);
		m_hdi08.writeRX(0, 1, words.data(), words.size());
		return true;
	}

	// Translates the rate into the value of parameter 16. Rates without a case, such as 44100, get
	// 0; 48000 gives 1 and so the second word 0x401001.
	bool Microcontroller::setSamplerate(const float _samplerate)
	{
		const auto rate = static_cast<int64_t>(std::lround(_samplerate));
		uint8_t n = 0;
		switch (rate)
		{
		case 32000: n = 3; break;
		case 48000: n = 1; break;
		case 64000: n = 6; break;
		case 88200: n = 5; break;
		case 96000: n = 4; break;
		default: n = 0; break;
		}
		std::lock_guard lock(m_mutex);
		std::vector<uint32_t> words;
		commandWords(words, PageTI, 0x40, 16, n);
		m_hdi08.writeRX(words);
		return true;
	}

	void Microcontroller::sendInitControlCommands()
	{
		std::lock_guard lock(m_mutex);
		m_hdi08.writeHostFlags(0, 1);
		LOG("Sending Init Control Commands");

		if (isTI())
		{
			std::vector<uint32_t> words;
			// Four commands of two words plus 47 parameters of four words: 8 + 188 = 196.
			words.reserve(196);
			commandWords(words, PageTI, 0x40, 127, 0);
			commandWords(words, PageTI, 0x40, 16, 0);
			commandWords(words, PageTI, 0x40, 16, 0);
			for (const auto& [p, v] : TiInitParameters)
			{
				// Each parameter is a SysEx message packed three bytes to a word. The pair {9, 2}
				// ends in 0x734009 and 0x02f702: part 0x40, parameter 9, value 2, the closing 0xf7
				// and the value once more to fill the word.
				words.push_back(0xf00020);
				words.push_back(0x330110);
				words.push_back(0x734000 | p);
				words.push_back(static_cast<uint32_t>(v) << 16 | 0xf700 | v);
			}
			commandWords(words, PageTI, 0x40, 16, 0);
			m_hdi08.writeRX(words);
		}

		for (const auto& [param, value] : InitCommands)
			sendControlCommandGlobal(param, value);
	}

	// Play modes 1 and 2 both count as multi.
	bool Microcontroller::isMultiMode() const
	{
		return m_globalSettings[ParamPlayMode] != 0;
	}

	// Null for a part that has no edit buffer; callers test the result or check the part first.
	Microcontroller::TPreset* Microcontroller::singleOfPart(const uint8_t _part)
	{
		if (_part == SingleModePart)
			return &m_singleEditBuffer;
		if (_part < m_singleEditBuffers.size())
			return &m_singleEditBuffers[_part];
		return nullptr;
	}

	// Mirrors a parameter change in the part's edit buffer, so that later requests and saved
	// states contain it. The pages lie one after another in blocks of 128 bytes: parameter 5 of
	// page B is byte 133. Parts without a buffer and other pages are ignored.
	void Microcontroller::writeToSingle(const uint8_t _part, const uint8_t _page, const uint8_t _param, const uint8_t _value)
	{
		auto* single = singleOfPart(_part);
		if (!single)
			return;
		size_t index;
		switch (_page)
		{
		case PageA:
			if (_param == 0)
				return;	// byte 0 holds the preset version
			index = _param;
			break;
		case PageB: index = 128u + _param; break;
		case PageD: index = 256u + _param; break;
		case PageE: index = 384u + _param; break;
		default: return;
		}
		if (index < single->size())
			writeEditByte(*single, index, _value);
	}

	// Writes one byte of an edit buffer and makes the edit survive an echo. The echo holds the
	// preset as it was uploaded and will overwrite the whole buffer, so an edit made to that
	// buffer meanwhile is also recorded, and receiveUpgradedPreset applies it again. Edit buffers
	// that the echo does not touch need no record.
	void Microcontroller::writeEditByte(TPreset& _target, const size_t _index, const uint8_t _value)
	{
		std::lock_guard lock(m_mutex);
		// a finished echo still to be taken would replace the buffer over this byte: take it first
		receiveUpgradedPreset();
		_target[_index] = _value;
		const TPreset* echoTarget = m_lastPresetIsMulti ? &m_multiEditBuffer : singleOfPart(m_lastPresetProgram);
		if (&_target == echoTarget && isPresetUpgradePending())
			m_editsDuringEcho.push_back({&_target, _index, _value});
	}

	void Microcontroller::setSingleModeBank(const uint8_t _value)
	{
		if (m_singles.empty())
			return;
		// Bank numbers count from 1 and wrap at the number of banks. With 8 banks, 1 and 9 both
		// select index 0; 0 wraps in unsigned arithmetic to 4294967295 and selects index 7.
		m_currentBank = static_cast<uint8_t>((static_cast<uint32_t>(_value) - 1u) % static_cast<uint32_t>(m_singles.size()));
	}

	// Handles one MIDI event: bank and program changes are carried out here, parameter changes are
	// mirrored in the edit buffer, and what remains goes to the MIDI queue of every DSP, to be
	// released at its time.
	bool Microcontroller::sendMIDI(const SMidiEvent& _ev, FrontpanelState* _panel)
	{
		std::lock_guard lock(m_mutex);
		const uint8_t status = _ev.a;
		const uint8_t channel = status & 0x0f;
		const bool multi = isMultiMode();
		const uint8_t part = multi ? channel : SingleModePart;

		// In Single mode one channel counts; events on others are dropped, and that is no failure.
		if (!multi && status < 0xf0 && channel != m_globalSettings[ParamMidiChannel])
			return true;

		switch (status & 0xf0)
		{
		case synthLib::M_CONTROLCHANGE:
			// Controller 32 is the low byte of bank select. It is only remembered, takes effect
			// with the next program change and is not passed to the DSPs.
			if (_ev.b == 32)
			{
				if (multi)
					m_multiEditBuffer[32 + channel] = _ev.c;
				else
					setSingleModeBank(_ev.c);
				return true;
			}
			if (contains(controllerSet(), _ev.b))
				writeToSingle(part, PageA, _ev.b, _ev.c);
			break;
		case synthLib::M_POLYPRESSURE:
			if (isPolyPressureForPageBEnabled() && contains(polyPressureSet(), _ev.b))
			{
				writeToSingle(part, PageB, _ev.b, _ev.c);
				// The edit is also reported at the MIDI output; readMidiOut hands this copy over.
				// The original still goes to the DSPs below.
				auto echo = _ev;
				echo.source = MidiEventSource::Device;
				m_midiOutput.push_back(echo);
			}
			break;
		case synthLib::M_PROGRAMCHANGE:
			// The DSPs do not get the program change itself but the upload of the chosen preset.
			return partProgramChange(part, _ev.b);
		default:
			break;
		}

		for (auto& q : m_midiQueues)
			q.add(_ev);

		if (status < 0xf0 && _panel)
		{
			for (uint32_t i = 0; i < getPartCount(); ++i)
			{
				if (m_multiEditBuffer[64 + i] == channel)
					_panel->m_midiEventReceived[i] = true;
			}
		}
		return true;
	}

	// Queued presets count in any case. An outstanding echo matters just for answers that read an
	// edit buffer, which the echo may still change.
	bool Microcontroller::isBusy(const bool _withUpgrade) const
	{
		return !m_pendingPresetWrites.empty() || (_withUpgrade && isPresetUpgradePending());
	}

	// Handles one SysEx message and appends the answers to _responses. False means that a request
	// was put aside, to be answered by a later readMidiOut, or that a preset was refused. Messages
	// that are too short, for another device or unknown give true without an effect.
	bool Microcontroller::sendSysex(const std::vector<uint8_t>& _data, std::vector<SMidiEvent>& _responses, const MidiEventSource _source)
	{
		if (_data.size() < 7)
			return true;

		std::lock_guard lock(m_mutex);

		const uint8_t deviceId = _data[5];
		const uint32_t ownId = m_globalSettings[ParamDeviceId];
		// Passes when the ids agree or when either side uses the omni id.
		if (deviceId != ownId && deviceId != OmniDeviceId && ownId != OmniDeviceId)
			return true;

		const uint8_t cmd = _data[6];
		const auto arg = [&](const size_t _i) { return _i < _data.size() ? _data[_i] : uint8_t(0); };
		const bool hasArgs = _data.size() >= 9;

		auto defer = [&]
		{
			m_pendingSysexInput.push_back({_source, _data});
			return false;
		};

		switch (cmd)
		{
		case CmdSingleDump:
		case CmdMultiDump:
			{
				if (!hasArgs)
					return true;
				const uint8_t bank = _data[7];
				const uint8_t program = _data[8];
				std::vector<uint8_t> message = _data;
				// A TI single has 9 header bytes, 256 data bytes, a checksum at index 265, 256
				// more data bytes, a checksum and 0xf7, 524 in all. Removing the first checksum
				// makes the 512 data bytes contiguous.
				if (cmd == CmdSingleDump && isTI() && message.size() == 524)
					message.erase(message.begin() + 265);
				TPreset data{};
				// 11 is the 9 header bytes plus checksum and 0xf7, so 523 bytes leave 512 of data
				// and 267 leave 256. What the message does not fill stays zero.
				const size_t count = message.size() >= 11 ? std::min<size_t>(message.size() - 11, data.size()) : 0;
				std::copy_n(message.begin() + 9, count, data.begin());
				if (cmd == CmdSingleDump)
				{
					LOG("Received Single dump, Bank " << int(bank) << ", program " << int(program));
					return writeSingle(bank, program, data);
				}
				LOG("Received Multi dump, Bank " << int(bank) << ", program " << int(program));
				return writeMulti(bank, program, data);
			}
		case CmdRequestSingle:
		case CmdRequestMulti:
			{
				if (!hasArgs)
					return true;
				const uint8_t bank = _data[7];
				const uint8_t program = _data[8];
				// Bank 0 is the edit buffer and has to wait for the echo; stored banks wait just
				// for the queued presets.
				if (isBusy(bank == 0))
					return defer();
				const bool single = cmd == CmdRequestSingle;
				LOG((single ? "Request Single, Bank " : "Request Multi, Bank ") << int(bank) << ", program " << int(program));
				TPreset p{};
				if (single ? getSingle(bank, program, p) : getMulti(bank, program, p))
					answerPreset(_responses, _data, single ? CmdSingleDump : CmdMultiDump, bank, program, p, _source);
				return true;
			}
		case CmdRequestSingleBank:
			if (_data.size() >= 8)
				answerSingleBank(_responses, _data, _data[7], _source);
			return true;
		case CmdRequestMultiBank:
			if (_data.size() >= 8 && _data[7] == 1)
			{
				for (uint8_t i = 0; i < 128; ++i)
				{
					TPreset p{};
					if (getMulti(1, i, p))
						answerPreset(_responses, _data, CmdMultiDump, 1, i, p, _source);
				}
			}
			return true;
		case CmdRequestArrangement:
			if (isBusy(true))
				return defer();
			answerArrangement(_responses, _data, _source);
			return true;
		case CmdRequestGlobal:
			answerGlobals(_responses, _data, _source);
			return true;
		case CmdRequestTotal:
			// Tested before anything is answered, so that the replay does not repeat part of the
			// dump.
			if (isBusy(true))
				return defer();
			answerGlobals(_responses, _data, _source);
			answerSingleBank(_responses, _data, 1, _source);
			answerSingleBank(_responses, _data, 2, _source);
			for (uint8_t i = 0; i < 128; ++i)
				answerPreset(_responses, _data, CmdMultiDump, 1, i, m_multis[i], _source);
			return true;
		case CmdRequestController:
			if (hasArgs)
				answerControllerDump(_responses, arg(8), _source);
			return true;
		// For a parameter change the command byte is itself the page.
		case PageD:
		case PageE:
		case PageA:
		case PageB:
		case PageC:
		case PageTI:
			return handleParameterChange(_data);
		default:
			{
				std::stringstream ss;
				ss << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(cmd);
				LOG("Unknown sysex command " << ss.str());
				return true;
			}
		}
	}

	// Handles the parameters that belong to the multi: mirrors them in the multi edit buffer and
	// carries out bank, program and multi selection, which become preset uploads instead of
	// commands to the DSP.
	bool Microcontroller::writeMultiParameter(const uint8_t _page, const uint8_t _part, const uint8_t _param, const uint8_t _value)
	{
		// per-part bytes exist for parts 0 to 15 only
		const bool partOk = _part < 16;
		if (_page == PageB)
		{
			writeEditByte(m_multiEditBuffer, 15, _value);
			return sendControlCommand(_page, _part, _param, _value);
		}
		// Eight blocks of 16 bytes, one byte per part: parameter 34 of part 2 is byte 16 * 4 + 2 =
		// 66, parameter 41 starts at byte 176.
		if (_param >= 34 && _param <= 41 && partOk)
			writeEditByte(m_multiEditBuffer, 16 * (_param - 30) + _part, _value);

		switch (_param)
		{
		case 31:
		case 32:
			if (_part == SingleModePart)
			{
				setSingleModeBank(_value);
				return true;
			}
			if (!partOk)
				return true;
			writeEditByte(m_multiEditBuffer, 32u + _part, _value);
			// Parameter 31 just stores the bank for the next program change, while 32 also reloads
			// the part's current program from the new bank.
			return _param == 31 ? true : partProgramChange(_part, m_multiEditBuffer[48 + _part]);
		case 33:
			return partProgramChange(_part, _value);
		case 105:
			{
				if (_part != 0 || _value >= 128)
					return true;
				const TPreset multi = m_multis[_value];
				// The multi goes first. Its echo is then outstanding, so the singles of the 16
				// parts wait in the queue, and process() uploads them one at a time.
				if (!writeMulti(0, _value, multi))
					return false;
				for (uint8_t p = 0; p < 16; ++p)
					loadPartFromMulti(p, multi);
				return true;
			}
		default:
			return sendControlCommand(_page, _part, _param, _value);
		}
	}

	bool Microcontroller::handleParameterChange(const std::vector<uint8_t>& _data)
	{
		if (_data.size() < 10)
			return true;
		const uint8_t page = _data[6];
		const uint8_t part = _data[7];
		const uint8_t param = _data[8];
		const uint8_t value = _data[9];

		if (!isPageSupported(page))
			return true;

		if (page == globalSettingsPage() && param == ParamPlayMode)
		{
			// The mode command precedes the presets of the new mode: the single-mode buffer for 0,
			// the multi and its 16 part singles for 1 and 2.
			sendControlCommand(page, part, param, value);
			if (value == 0)
			{
				LOG("Switch to Single mode");
				return writeSingle(0, SingleModePart, m_singleEditBuffer);
			}
			if (value == 1 || value == 2)
			{
				writeMulti(0, 0, m_multiEditBuffer);
				for (uint8_t j = 0; j < 16; ++j)
					writeSingle(0, j, m_singleEditBuffers[j]);
			}
			return true;
		}

		if (page == PageC || (page == PageB && param == 16))
			return writeMultiParameter(page, part, param, value);

		const bool multi = isMultiMode();
		// On these models the delay settings are also part of the multi, so in multi mode the
		// change is kept in both buffers.
		if (!isTI() && page == PageA && multi)
		{
			if (const int b = delayMultiByte(param); b >= 0)
				writeEditByte(m_multiEditBuffer, static_cast<size_t>(b), value);
			else if (param == 113 && part < 16)
				writeEditByte(m_multiEditBuffer, 192u + part, value);
		}
		if (multi || part == SingleModePart)
			writeToSingle(part, page, param, value);
		// In Single mode part 0 also addresses the sound that plays, so the change goes to the
		// single-mode buffer.
		if (!multi && part == 0)
			writeToSingle(SingleModePart, page, param, value);
		return sendControlCommand(page, part, param, value);
	}

	// Builds a preset dump with the header bytes 1 to 5 of the request. The usual length is 9 +
	// 256 + 2 = 267 bytes; a TI single adds its upper 256 bytes and a second checksum, 524 in all,
	// which is the form that sendSysex splits again.
	void Microcontroller::answerPreset(std::vector<SMidiEvent>& _out, const std::vector<uint8_t>& _request, const uint8_t _cmd, const uint8_t _bank, const uint8_t _program, const TPreset& _data, const MidiEventSource _source) const
	{
		if (!printable(_data[240]))
			return;
		SMidiEvent ev(_source);
		auto& s = ev.sysex;
		s.reserve(524);
		s.push_back(0xf0);
		for (size_t i = 1; i <= 5; ++i)
			s.push_back(i < _request.size() ? _request[i] : 0);
		s.push_back(_cmd);
		s.push_back(_bank);
		s.push_back(_program);
		s.insert(s.end(), _data.begin(), _data.begin() + 256);
		s.push_back(calcChecksum(s));
		if (_cmd == CmdSingleDump && isTI())
		{
			s.insert(s.end(), _data.begin() + 256, _data.end());
			s.push_back(calcChecksum(s));
		}
		s.push_back(0xf7);
		_out.push_back(std::move(ev));
	}

	// Writes the settings as parameter changes, so that sendSysex can replay them from a saved
	// state. Entries above 0xff hold no byte value yet and are left out.
	void Microcontroller::answerGlobals(std::vector<SMidiEvent>& _out, const std::vector<uint8_t>& _request, const MidiEventSource _source) const
	{
		for (size_t p = 0; p < m_globalSettings.size(); ++p)
		{
			if (m_globalSettings[p] > 0xff)
				continue;
			SMidiEvent ev(_source);
			ev.sysex = {0xf0};
			for (size_t i = 1; i <= 5; ++i)
				ev.sysex.push_back(i < _request.size() ? _request[i] : 0);
			ev.sysex.insert(ev.sysex.end(), {globalSettingsPage(), 0, static_cast<uint8_t>(p), static_cast<uint8_t>(m_globalSettings[p]), 0xf7});
			_out.push_back(std::move(ev));
		}
	}

	void Microcontroller::answerSingleBank(std::vector<SMidiEvent>& _out, const std::vector<uint8_t>& _request, const uint8_t _bank, const MidiEventSource _source)
	{
		if (_bank == 0 || _bank > m_singles.size())
			return;
		const auto& bank = m_singles[_bank - 1];
		for (size_t i = 0; i < bank.size(); ++i)
			answerPreset(_out, _request, CmdSingleDump, _bank, static_cast<uint8_t>(i), bank[i], _source);
	}

	// Answers with the multi, the 16 part singles and the single-mode preset. The order matters
	// for a replay: an upload of the single-mode preset sets play mode 0 and a multi sets 2, so in
	// mode 2 the single-mode preset comes first and otherwise last.
	void Microcontroller::answerArrangement(std::vector<SMidiEvent>& _out, const std::vector<uint8_t>& _request, const MidiEventSource _source)
	{
		const bool playMode2 = m_globalSettings[ParamPlayMode] == 2;
		if (playMode2)
		{
			receiveUpgradedPreset();
			answerPreset(_out, _request, CmdSingleDump, 0, SingleModePart, m_singleEditBuffer, _source);
		}
		TPreset p{};
		if (getMulti(0, 0, p))
			answerPreset(_out, _request, CmdMultiDump, 0, 0, p, _source);
		for (uint8_t i = 0; i < 16; ++i)
			answerPreset(_out, _request, CmdSingleDump, 0, i, m_singleEditBuffers[i], _source);
		if (!playMode2 && getSingle(0, SingleModePart, p))
			answerPreset(_out, _request, CmdSingleDump, 0, SingleModePart, p, _source);
	}

	void Microcontroller::answerControllerDump(std::vector<SMidiEvent>& _out, const uint8_t _part, const MidiEventSource _source)
	{
		// The test guarantees that singleOfPart below finds a buffer, as its result is used
		// without a check.
		if (_part >= 16 && _part != SingleModePart)
			return;
		receiveUpgradedPreset();
		const TPreset& single = *singleOfPart(_part);
		const uint8_t channel = _part == SingleModePart ? 0 : _part;
		for (const uint8_t n : controllerSet())
			_out.emplace_back(_source, static_cast<uint8_t>(synthLib::M_CONTROLCHANGE | channel), n, single[n]);
		for (const uint8_t n : polyPressureSet())
			_out.emplace_back(_source, synthLib::M_POLYPRESSURE, n, single[128 + n]);
	}

	// Banks 1 and 2 are stored in memory without an upload. Higher banks are left unchanged, yet
	// the result is true. Bank 0 means the edit buffers: the program is then the part, and the
	// preset goes to the DSPs.
	bool Microcontroller::writeSingle(const uint8_t _bank, const uint8_t _program, const TPreset& _data)
	{
		std::lock_guard lock(m_mutex);
		if (_bank > 0)
		{
			if ((_bank == 1 || _bank == 2) && _bank <= m_singles.size() && _program < m_singles[_bank - 1].size())
				m_singles[_bank - 1][_program] = _data;
			return true;
		}
		if (_program > 15 && _program != SingleModePart)
			return false;
		LOG("Loading Single " << presetName(_data, 240) << " to part " << int(_program));
		return sendPreset(_program, _data, 0);
	}

	// Bank 1 stores the multi without an upload; bank 0 makes it the current one and sends it to
	// the DSPs.
	bool Microcontroller::writeMulti(const uint8_t _bank, const uint8_t _program, const TPreset& _data)
	{
		std::lock_guard lock(m_mutex);
		if (_bank == 1 && _program < 128)
		{
			m_multis[_program] = _data;
			return true;
		}
		if (_bank == 0)
		{
			LOG("Loading Multi " << presetName(_data, 4));
			return sendPreset(_program, _data, 1);
		}
		LOG("We do not support writing to RAM or ROM, attempt to write multi to bank " << int(_bank) << ", program " << int(_program));
		return true;
	}

	bool Microcontroller::getSingle(const uint8_t _bank, const uint8_t _program, TPreset& _out)
	{
		std::lock_guard lock(m_mutex);
		if (_bank == 0)
		{
			// A finished echo is taken over first, so that the caller gets the preset as the
			// firmware returned it.
			receiveUpgradedPreset();
			_out = _program == SingleModePart ? m_singleEditBuffer : m_singleEditBuffers[_program & 0x0f];
			return true;
		}
		if (_bank > m_singles.size() || _program >= m_singles[_bank - 1].size())
		{
			_out[0] = 0;
			return false;
		}
		_out = m_singles[_bank - 1][_program];
		return true;
	}

	bool Microcontroller::getMulti(const uint8_t _bank, const uint8_t _program, TPreset& _out)
	{
		std::lock_guard lock(m_mutex);
		if (_bank == 0)
		{
			receiveUpgradedPreset();
			_out = m_multiEditBuffer;
			return true;
		}
		if (_bank == 1 && _program < 128)
		{
			_out = m_multis[_program];
			return true;
		}
		_out[0] = 0;
		return false;
	}

	// Loads a stored single into a part. Single mode uses m_currentBank, an index from 0; the
	// other parts use the bank byte at 32 plus the part in the multi, which counts from 1, with 0
	// for no bank. A missing program gives false in Single mode and is ignored with true for a
	// part.
	bool Microcontroller::partProgramChange(const uint8_t _part, const uint8_t _program)
	{
		std::lock_guard lock(m_mutex);
		if (_part == SingleModePart)
		{
			if (m_currentBank >= m_singles.size() || _program >= m_singles[m_currentBank].size())
				return false;
			m_currentSingle = _program;
			const TPreset single = m_singles[m_currentBank][_program];
			return writeSingle(0, SingleModePart, single);
		}
		if (_part >= 16)
			return true;
		const uint8_t b = m_multiEditBuffer[32 + _part];
		if (b == 0 || b > m_singles.size() || _program >= m_singles[b - 1].size())
			return true;
		// Kept in the multi so that a later bank change by parameter 32 can reload the same
		// program.
		m_multiEditBuffer[48 + _part] = _program;
		const TPreset single = m_singles[b - 1][_program];
		return writeSingle(0, _part, single);
	}

	// Takes bank and program of the part from the given multi. The bank is stored first because
	// partProgramChange looks it up there.
	bool Microcontroller::loadPartFromMulti(const uint8_t _part, const TPreset& _multi)
	{
		std::lock_guard lock(m_mutex);
		if (_part >= 16 && _part != SingleModePart)
			return true;
		const uint8_t b = _multi[32 + (_part & 0x0f)];
		const uint8_t q = _multi[48 + (_part & 0x0f)];
		if (_part == SingleModePart)
			setSingleModeBank(b);
		else
			m_multiEditBuffer[32 + _part] = b;
		return partProgramChange(_part, q);
	}

	// Rounds the version byte down to a known step: 9 to 11 give 8, and anything below 6 gives 0.
	uint32_t Microcontroller::getPresetVersion(const uint8_t _versionByte)
	{
		if (_versionByte >= 12) return 12;
		if (_versionByte >= 8) return 8;
		if (_versionByte == 7) return 7;
		if (_versionByte == 6) return 6;
		return 0;
	}

	// Converts a preset to the upload format of two header words and three bytes per word. The
	// number of words depends on the model, not on the preset's age: a TI single has 171 words,
	// 513 bytes, and in one of a version below 8 the bytes from 256 on are sent as zero. Other
	// uploads have 86 words.
	std::vector<uint32_t> Microcontroller::presetWords(const TPreset& _data, const uint8_t _isMulti) const
	{
		const size_t length = _isMulti || getPresetVersion(_data[0]) < 8 ? 256 : 512;
		const size_t count = !_isMulti && isTI() ? 171 : 86;
		std::vector<uint32_t> words;
		words.reserve(count + 2);
		words.push_back(PresetUploadWord);
		// The program comes from m_lastPresetProgram, so sendPreset must set that first. A single
		// for part 3 gives 0x100300, a multi for program 0 gives 0x110000.
		words.push_back(static_cast<uint32_t>(0x10 + _isMulti) << 16 | static_cast<uint32_t>(m_lastPresetProgram) << 8);
		for (size_t i = 0; i < count; ++i)
		{
			uint32_t w = 0;
			for (size_t b = 0; b < 3; ++b)
			{
				const size_t index = 3 * i + b;
				w = (w << 8) | (index < length ? _data[index] : 0u);
			}
			words.push_back(w);
		}
		return words;
	}

	// Queues a preset and drops what it makes obsolete. A single-mode preset removes waiting
	// multis and part singles, and the reverse. A waiting preset for the same target is replaced,
	// and the new one goes to the end: with parts 0 and 1 waiting, a new part 0 leaves 1, 0.
	void Microcontroller::queuePreset(const uint8_t _program, const TPreset& _data, const uint8_t _isMulti)
	{
		const auto kind = [](const uint8_t _p, const uint8_t _m) { return !_m && _p == SingleModePart; };
		const bool k = kind(_program, _isMulti);
		m_pendingPresetWrites.remove_if([&](const PendingPreset& _e) { return kind(_e.program, _e.isMulti) != k; });
		m_pendingPresetWrites.remove_if([&](const PendingPreset& _e) { return _e.program == _program && _e.isMulti == _isMulti; });
		m_pendingPresetWrites.push_back({_program, _isMulti, _data});
	}

	// Uploads a preset at once or queues it, true in both cases; a single whose name does not
	// start with a printable character is refused. One upload at a time is under way, because an
	// echo is matched to its buffer by m_lastPresetProgram and m_lastPresetIsMulti alone.
	bool Microcontroller::sendPreset(const uint8_t _program, const TPreset& _data, const uint8_t _isMulti)
	{
		if (!_isMulti && !printable(_data[240]))
			return false;

		std::lock_guard lock(m_mutex);
		if (m_loadingState || isPresetUpgradePending())
		{
			queuePreset(_program, _data, _isMulti);
			return true;
		}

		// An echo that is complete but not yet fetched belongs to the previous program. It must be
		// stored before the fields below name the new one.
		receiveUpgradedPreset();
		if (_isMulti)
		{
			m_multiEditBuffer = _data;
			m_globalSettings[ParamPlayMode] = 2;
		}
		else if (_program == SingleModePart)
		{
			m_singleEditBuffer = _data;
			m_globalSettings[ParamPlayMode] = 0;
		}
		else if (_program < 16)
		{
			// Ruro has four parts; a single for a higher part is refused before any state changes.
			if (_program >= getPartCount())
				return false;
			m_singleEditBuffers[_program] = _data;
		}

		m_lastPresetProgram = _program;
		m_lastPresetIsMulti = _isMulti;
		// Edits recorded for the previous upload must not be applied to this one.
		m_editsDuringEcho.clear();
		m_hdi08.writeRX(0, 1, presetWords(_data, _isMulti));

		LOG("Send to DSP: " << (_isMulti ? "Multi" : "Single") << " to program " << int(_program));

		const uint32_t bytes = _isMulti ? 256 : (isTI() ? 512 : 256);
		// From here on isPresetUpgradePending is true until the parser of every DSP has read that
		// many bytes, or the wait times out.
		for (auto& p : m_hdi08TxParsers)
			p.waitForPreset(bytes);
		m_echoWaitFrames = 0;
		return true;
	}

	// Replaces the edit buffer of the last upload by the echo. It does nothing while a DSP still
	// owes bytes, and a second call finds the parser's list empty, so readers of the edit buffers
	// may call it at any time.
	void Microcontroller::receiveUpgradedPreset()
	{
		std::lock_guard lock(m_mutex);
		if (isPresetUpgradePending() || m_hdi08TxParsers.empty())
			return;
		std::vector<uint8_t> data;
		m_hdi08TxParsers[0].getPresetData(data);
		// The echo of DSP A is used. The others are fetched just to empty their parsers.
		for (size_t i = 1; i < m_hdi08TxParsers.size(); ++i)
		{
			std::vector<uint8_t> other;
			m_hdi08TxParsers[i].getPresetData(other);
		}
		if (data.empty())
			return;
		LOG("Replacing edit buffer for " << (m_lastPresetIsMulti ? "multi" : "single") << " program " << int(m_lastPresetProgram) << " with upgraded preset");
		TPreset* target = nullptr;
		if (m_lastPresetIsMulti)
			target = &m_multiEditBuffer;
		else
			target = singleOfPart(m_lastPresetProgram);
		if (target)
			std::copy_n(data.begin(), std::min(data.size(), target->size()), target->begin());
		// Changes made after the upload are not in the echo and are put back in their original
		// order.
		for (const auto& e : m_editsDuringEcho)
		{
			if (e.target == target)
				(*e.target)[e.index] = e.value;
		}
		m_editsDuringEcho.clear();
	}

	// Gives up on an echo that does not come, since the queue would otherwise stand still. Time is
	// counted in calls of process().
	void Microcontroller::checkEchoTimeout()
	{
		if (!isPresetUpgradePending())
		{
			m_echoWaitFrames = 0;
			return;
		}
		if (++m_echoWaitFrames < m_echoTimeoutFrames)
			return;
		LOG("No echo of the preset sent to program " << int(m_lastPresetProgram) << " within " << m_echoTimeoutFrames << " frames, giving up on it");
		m_echoWaitFrames = 0;
		for (size_t i = 0; i < m_hdi08TxParsers.size(); ++i)
		{
			auto& p = m_hdi08TxParsers[i];
			if (p.getRemainingPresetBytes() == 0)
				continue;
			// an echo already under way is dropped when it ends; one still to come is dropped too
			if (p.getState() != Hdi08TxParser::State::Preset)
				++m_staleEchoes[i];
			else
				m_discardingEcho[i] = true;
			m_heldRemaining[i] = 0;
			// A count of 0 ends the pending state, so process() can upload the next preset.
			p.setRemainingPresetBytes(0);
		}
	}

	// Does the regular work: drains the word queues and uploads at most one queued preset. That
	// waits until the receive rings are empty and the last echo has arrived, so that uploads do
	// not pile up in the queue.
	void Microcontroller::process()
	{
		m_hdi08.exec();

		std::lock_guard lock(m_mutex);
		checkEchoTimeout();
		if (m_loadingState || m_pendingPresetWrites.empty())
			return;
		if (!m_hdi08.rxEmpty() || isPresetUpgradePending())
			return;
		// Copied because the pop destroys the list entry.
		const auto preset = m_pendingPresetWrites.front();
		m_pendingPresetWrites.pop_front();
		sendPreset(preset.program, preset.data, preset.isMulti);
	}

	// Gives one output word to a DSP's parser and keeps late echoes of abandoned uploads away from
	// the edit buffers.
	void Microcontroller::feedParser(const size_t _dsp, const uint32_t _word, std::vector<SMidiEvent>& _midiOut)
	{
		auto& p = m_hdi08TxParsers[_dsp];

		if (!m_discardingEcho[_dsp] && m_staleEchoes[_dsp] && p.getState() == Hdi08TxParser::State::Default && _word == Hdi08TxParser::WordPresetStart)
		{
			// the echo of an upload that was given up: collected by size and dropped
			--m_staleEchoes[_dsp];
			// The expected count may belong to a newer upload. It is set aside, and 0 lets the
			// parser find the size of the late echo by itself.
			m_heldRemaining[_dsp] = p.getRemainingPresetBytes();
			p.setRemainingPresetBytes(0);
			m_discardingEcho[_dsp] = true;
		}

		const bool sysexDone = p.append(_word);

		if (m_discardingEcho[_dsp] && p.getState() != Hdi08TxParser::State::Preset)
		{
			std::vector<uint8_t> stale;
			p.getPresetData(stale);
			// The newer upload is waited for again, as if the late echo had not come.
			p.setRemainingPresetBytes(m_heldRemaining[_dsp]);
			m_discardingEcho[_dsp] = false;
			if (!stale.empty())
				LOG("Discarded a late preset echo of " << stale.size() << " bytes");
		}

		if (!sysexDone)
			return;
		// SysEx output is taken from DSP A; that of further DSPs is discarded.
		if (_dsp == 0)
		{
			for (const auto& e : p.getSysexEvents())
				_midiOut.push_back(e);
		}
		p.clearSysexEvents();
	}

	// Collects the MIDI output in three steps: it parses the DSPs' output words, replays requests
	// that were put aside, then appends the locally made events. The replay has to follow the
	// parsing, which may just have completed the echo that the requests wait for.
	void Microcontroller::readMidiOut(std::vector<SMidiEvent>& _midiOut)
	{
		std::lock_guard lock(m_mutex);

		for (size_t i = 0; i < m_dsps.size(); ++i)
		{
			// without a thread of its own nobody else reads the DSP's port
			if (!m_dsps[i]->hasDSPThread())
				takeTxWords(i);
			{
				auto& tx = *m_txWords[i];
				std::lock_guard txLock(tx.mutex);
				// The swap leaves an empty list for the DSP's thread and holds its mutex briefly;
				// parsing happens after the release.
				m_rxWords.swap(tx.words);
			}
			for (const uint32_t w : m_rxWords)
				feedParser(i, w, _midiOut);
			m_rxWords.clear();
		}

		size_t replayed = 0;
		while (replayed < m_pendingSysexInput.size())
		{
			if (!m_pendingPresetWrites.empty() || isPresetUpgradePending())
				break;
			// Copied because sendSysex may append to this list and move its elements.
			const auto pending = m_pendingSysexInput[replayed];
			++replayed;
			// a request deferred again lands at the end of the list and is kept
			sendSysex(pending.sysex, _midiOut, pending.source);
		}
		m_pendingSysexInput.erase(m_pendingSysexInput.begin(), m_pendingSysexInput.begin() + static_cast<ptrdiff_t>(replayed));

		_midiOut.insert(_midiOut.end(), m_midiOutput.begin(), m_midiOutput.end());
		m_midiOutput.clear();
	}

	// Appends the state to _state as a series of SysEx messages, the same ones that answer a
	// request. The type Global puts the settings and stored banks before the arrangement.
	bool Microcontroller::getState(std::vector<uint8_t>& _state, const synthLib::StateType _type)
	{
		std::lock_guard lock(m_mutex);
		const auto d = static_cast<uint8_t>(m_globalSettings[ParamDeviceId] & 0xff);
		// Stands in for a received request; the answers copy its bytes 1 to 5 as their header.
		const std::vector<uint8_t> request = {0xf0, 0x00, 0x20, 0x33, 0x01, d};

		// from the buffers as they stand, also while an echo is outstanding, then the presets that
		// wait: a replay of the state restores them
		std::vector<SMidiEvent> answers;
		receiveUpgradedPreset();
		if (_type == synthLib::StateType::Global)
		{
			answerGlobals(answers, request, MidiEventSource::Internal);
			answerSingleBank(answers, request, 1, MidiEventSource::Internal);
			answerSingleBank(answers, request, 2, MidiEventSource::Internal);
			for (uint8_t i = 0; i < 128; ++i)
				answerPreset(answers, request, CmdMultiDump, 1, i, m_multis[i], MidiEventSource::Internal);
		}
		answerArrangement(answers, request, MidiEventSource::Internal);
		for (const auto& p : m_pendingPresetWrites)
			answerPreset(answers, request, p.isMulti ? CmdMultiDump : CmdSingleDump, 0, p.program, p.data, MidiEventSource::Internal);

		for (const auto& a : answers)
			_state.insert(_state.end(), a.sysex.begin(), a.sysex.end());
		return !answers.empty();
	}

	// Cuts the bytes into messages from 0xf0 to the next 0xf7. Bytes between messages are skipped,
	// and a last message without an end is ignored.
	bool Microcontroller::setState(const std::vector<uint8_t>& _state)
	{
		std::vector<SMidiEvent> events;
		size_t i = 0;
		while (i < _state.size())
		{
			if (_state[i] != 0xf0)
			{
				++i;
				continue;
			}
			const auto end = std::find(_state.begin() + static_cast<ptrdiff_t>(i), _state.end(), uint8_t(0xf7));
			if (end == _state.end())
				break;
			SMidiEvent ev(MidiEventSource::Internal);
			ev.sysex.assign(_state.begin() + static_cast<ptrdiff_t>(i), end + 1);
			events.push_back(std::move(ev));
			i = static_cast<size_t>(end - _state.begin()) + 1;
		}
		return setState(events);
	}

	bool Microcontroller::setState(const std::vector<SMidiEvent>& _events)
	{
		if (_events.empty())
			return false;
		std::lock_guard lock(m_mutex);
		// Makes sendPreset queue the presets instead of uploading them. Later ones for the same
		// target replace earlier ones, and process() uploads the remainder after the load.
		m_loadingState = true;
		std::vector<SMidiEvent> dropped;
		for (const auto& e : _events)
		{
			if (e.sysex.empty())
				sendMIDI(e);
			else
				sendSysex(e.sysex, dropped, MidiEventSource::Internal);
			dropped.clear();
		}
		m_loadingState = false;
		return true;
	}

	// Any count but 0 is pending, also the -1 of a dump whose size is not known yet.
	bool Microcontroller::isPresetUpgradePending() const
	{
		std::lock_guard lock(m_mutex);
		return std::any_of(m_hdi08TxParsers.begin(), m_hdi08TxParsers.end(), [](const Hdi08TxParser& _p) { return _p.getRemainingPresetBytes() != 0; });
	}

	bool Microcontroller::dspHasBooted() const
	{
		std::lock_guard lock(m_mutex);
		// all_of is true for an empty list, so the case without a DSP needs its own test.
		return !m_hdi08TxParsers.empty() && std::all_of(m_hdi08TxParsers.begin(), m_hdi08TxParsers.end(), [](const Hdi08TxParser& _p) { return _p.isBooted(); });
	}

	uint8_t Microcontroller::calcChecksum(const std::vector<uint8_t>& _data)
	{
		return virusLib::calcChecksum(_data);
	}

	uint32_t Microcontroller::getPartCount() const
	{
		return m_rom.getModel() == DeviceModel::Ruro ? 4 : 16;
	}

	uint8_t Microcontroller::getPartMidiChannel(const uint8_t _part) const
	{
		return m_multiEditBuffer[64 + (_part & 0x0f)];
	}

	// Decides which page's changes sendControlCommand remembers and answerGlobals reports.
	uint8_t Microcontroller::globalSettingsPage() const
	{
		return isTI() ? PageTI : PageC;
	}

	bool Microcontroller::isPageSupported(const uint8_t _page) const
	{
		if (_page == PageA || _page == PageB || _page == PageC)
			return true;
		return isTI() && (_page == PageD || _page == PageE || _page == PageTI);
	}

	bool Microcontroller::isPolyPressureForPageBEnabled() const
	{
		return m_globalSettings[ParamMidiControlHighPage] == 1;
	}

	void Microcontroller::requestHostFlagsForCommand()
	{
		m_hdi08.writeHostFlags(0, 1);
	}

	// Releases the events due by _maxOffset in the queue of each DSP; ReleaseAll empties the
	// queues whatever the time.
	void Microcontroller::sendPendingMidiEvents(const uint32_t _maxOffset)
	{
		for (auto& q : m_midiQueues)
			q.sendPendingMidi(_maxOffset);
	}

	size_t Microcontroller::getPendingPresetCount() const
	{
		std::lock_guard lock(m_mutex);
		return m_pendingPresetWrites.size();
	}

	size_t Microcontroller::getPendingSysexCount() const
	{
		std::lock_guard lock(m_mutex);
		return m_pendingSysexInput.size();
	}
}
