#pragma once

#include "dsp/unit/dspUnit.h"
#include "dsp/core/memory.h"
#include "dsp/core/peripheralsInterface.h"

#include <map>
#include <memory>
#include <vector>

namespace dsp56k::jitTest
{
	// Peripherals that record every access in order, and expose some registers by pointer.
	class RecordingPeripherals : public IPeripherals
	{
	public:
		struct Access
		{
			bool write;
			TWord address;
			TWord value;		// written value, or the instruction of a read
			bool operator==(const Access& _o) const { return write == _o.write && address == _o.address && value == _o.value; }
		};

		TWord read(TWord _address, Instruction _inst) override;
		TWord* readAsPtr(TWord _address, Instruction _inst) override;
		void write(TWord _address, TWord _value) override;
		PeriphReadBinding bindRead(TWord _address, Instruction _inst) override;
		void reset() override {}
		void setSymbols(Disassembler&) override {}
		void terminate() override {}

		std::vector<Access> accesses;
		std::vector<std::pair<const RecordingPeripherals*, Access>>* sharedLog = nullptr;	// accesses of all sets, in order
		std::map<TWord, TWord> values;		// read results by address
		std::map<TWord, TWord> exposed;		// registers readable by pointer
		bool clobberOnRead = false;			// a read overwrites rsi, rdi and xmm6..15, as the host's convention allows
		bool bindReadsInHostConvention = false;	// bindRead offers a call of the host's convention into read
		uint32_t boundReads = 0;

	private:
		static TWord boundRead(void*, void*, TWord _index, void* _set) noexcept;
	};

	// A DSP with its own memory and two recording peripheral sets.
	struct TestDsp
	{
		explicit TestDsp(TWord _size = 0x40000, bool _allowMapping = false);
		~TestDsp();

		DefaultMemoryValidator validator;
		std::unique_ptr<Memory> memory;
		RecordingPeripherals periphX;
		RecordingPeripherals periphY;
		std::unique_ptr<DspUnit> dsp;
	};
}
