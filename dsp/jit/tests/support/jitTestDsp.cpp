/*
 * Gives tests a DSP whose peripheral accesses are logged in order. Direct reads and reads through
 * a bound call end in the same read method, so both leave the same record, and sharedLog merges
 * the order across sets.
 */
#include "dsp/jit/tests/support/jitTestDsp.h"

namespace dsp56k::jitTest
{
	TWord RecordingPeripherals::read(const TWord _address, const Instruction _inst)
	{
		accesses.push_back({false, _address, static_cast<TWord>(_inst)});
		if(clobberOnRead)
		{
			// The clobber list makes the compiler keep its own values out of these registers, so
			// only callers that wrongly expect them to be preserved are disturbed.
			asm volatile(
				"mov $0x5a5a5a5a, %%esi\n\tmov %%esi, %%edi\n\tmovd %%esi, %%xmm6\n\tpshufd $0, %%xmm6, %%xmm6\n\t"
				"movdqa %%xmm6, %%xmm7\n\tmovdqa %%xmm6, %%xmm8\n\tmovdqa %%xmm6, %%xmm9\n\tmovdqa %%xmm6, %%xmm10\n\t"
				"movdqa %%xmm6, %%xmm11\n\tmovdqa %%xmm6, %%xmm12\n\tmovdqa %%xmm6, %%xmm13\n\tmovdqa %%xmm6, %%xmm14\n\tmovdqa %%xmm6, %%xmm15"
				::: "rsi", "rdi", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
		}
		if(sharedLog)
			sharedLog->emplace_back(this, accesses.back());
		const auto it = values.find(_address);
		return it == values.end() ? 0 : it->second;
	}

	// the index: the instruction above the 24-bit address
	PeriphReadBinding RecordingPeripherals::bindRead(const TWord _address, const Instruction _inst)
	{
		if(!bindReadsInHostConvention)
			return {};
		// Instruction value 2 at 0xffffb3 gives 0x02ffffb3, which boundRead splits again. The
		// binding holds this, so the object has to outlive it.
		return {nullptr, &boundRead, this, (static_cast<TWord>(_inst) << 24) | (_address & 0xffffff)};
	}

	TWord RecordingPeripherals::boundRead(void*, void*, const TWord _index, void* _set) noexcept
	{
		auto& s = *static_cast<RecordingPeripherals*>(_set);
		++s.boundReads;
		return s.read(_index & 0xffffff, static_cast<Instruction>(_index >> 24));
	}

	TWord* RecordingPeripherals::readAsPtr(const TWord _address, Instruction)
	{
		const auto it = exposed.find(_address);
		// Points into the map node, which stays put when other entries are added. Access through
		// it is not logged.
		return it == exposed.end() ? nullptr : &it->second;
	}

	void RecordingPeripherals::write(const TWord _address, const TWord _value)
	{
		// values is left alone, so a later read still returns what the test preset.
		accesses.push_back({true, _address, _value});
		if(sharedLog)
			sharedLog->emplace_back(this, accesses.back());
	}

	TestDsp::TestDsp(const TWord _size, const bool _allowMapping)
	{
		memory = std::make_unique<Memory>(validator, _size, _size, nullptr, _allowMapping);
		dsp = std::make_unique<DspUnit>(*memory, &periphX, &periphY);
		// Drops anything logged while the DSP was being constructed.
		periphX.accesses.clear();
		periphY.accesses.clear();
	}

	TestDsp::~TestDsp()
	{
		dsp.reset();
		memory.reset();
	}
}
