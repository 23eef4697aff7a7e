#include "dsp/peripherals/peripheralHooks.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "dsp/peripherals/peripherals.h"

namespace dsp56k
{
	namespace
	{
		uint32_t execNop(IPeripherals&) { return DefaultPeripheralWait; }

		uint32_t exec56362(IPeripherals& _x) { return static_cast<Peripherals56362&>(_x).exec(); }

		// The DSP56303's units run directly; its timers run at every event
		uint32_t exec56303(IPeripherals& _x)
		{
			auto& p = static_cast<Peripherals56303&>(_x);
			uint32_t t = p.getEsxiClockRef().exec();
			t = std::min(t, p.getHDI08().exec());
			t = std::min(t, p.getTimers().exec());

			uint32_t dma = DefaultPeripheralWait;
			if (p.getDMA().isActive())
			{
				dma = std::numeric_limits<uint32_t>::max();
				for (uint32_t c = 0; c < Dma::ChannelCount; ++c)
					dma = std::min(dma, p.getDMA().getChannel(c).exec());
			}
			return std::min(t, dma);
		}

		template<typename T> bool is(IPeripherals* _p) { return dynamic_cast<T*>(_p) != nullptr; }

		// The per-step fast path: one comparison unless an event is due
		inline bool isDue(DSP& _dsp)
		{
			return _dsp.regs.instructions >= _dsp.getPeriph(0)->getNextExecDeadline();
		}

		void stopAfterPeripheralFailure(DSP& _dsp, const char* _what)
		{
			LOG("Peripheral exception: " << _what << ", stopping the DSP at PC " << std::hex << _dsp.regs.pc);
			// the failed peripherals are not run again; the DSP's thread ends on the termination flag
			_dsp.setPeripheralHook(&execPeripheralsNop);
			_dsp.terminate();
		}
	}

	void execPeripheralsWhenDue(DSP& _dsp, const TPeripheralExec _exec)
	{
		IPeripherals* x = _dsp.getPeriph(0);
		const uint64_t now = _dsp.regs.instructions;
		if (now < x->getNextExecDeadline())
			return;

		uint32_t wait = DefaultPeripheralWait;
		try
		{
			wait = _exec(*x);
		}
		catch (const std::exception& e)
		{
			stopAfterPeripheralFailure(_dsp, e.what());
		}
		catch (...)
		{
			stopAfterPeripheralFailure(_dsp, "unknown");
		}

		x->setNextExecWait(wait);
		x->setNextExecDeadline(now + wait);
		_dsp.transferPendingInterrupts();
	}

	void execPeripheralsNop(DSP& _dsp)
	{
		if (isDue(_dsp))
			execPeripheralsWhenDue(_dsp, &execNop);
	}

	void execPeripheralsUnknown(DSP& _dsp)
	{
		// the fallback also serves a DSP that was given no X set at all
		if (_dsp.getPeriph(0))
			execPeripheralsWhenDue(_dsp, &execNop);
	}

	void execPeripherals56362(DSP& _dsp)
	{
		if (isDue(_dsp))
			execPeripheralsWhenDue(_dsp, &exec56362);
	}

	void execPeripherals56303(DSP& _dsp)
	{
		if (isDue(_dsp))
			execPeripheralsWhenDue(_dsp, &exec56303);
	}

	TPeripheralHook choosePeripheralHook(IPeripherals* _x, IPeripherals* _y)
	{
		if (is<Peripherals56362>(_x) && (is<PeripheralsNop>(_y) || is<Peripherals56367>(_y)))
			return &execPeripherals56362;
		if (is<Peripherals56303>(_x) && is<PeripheralsNop>(_y))
			return &execPeripherals56303;
		if (is<PeripheralsNop>(_x) && is<PeripheralsNop>(_y))
			return &execPeripheralsNop;

		// logged once, when the DSP is built; the DSP then idles its peripherals like a Nop pair
		LOG("No peripheral hook for this pair of peripheral sets, running them as empty sets");
		return &execPeripheralsUnknown;
	}
}
