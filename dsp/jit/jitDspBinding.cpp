#include "dsp/jit/jitEmitContext.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "dsp/core/memory.h"
#include "dsp/core/peripheralsInterface.h"
#include "dsp/jit/jit.h"

namespace dsp56k
{
	static_assert(sizeof(JitRegisterBlock) == sizeof(DspRegs));
	static_assert(offsetof(JitRegisterBlock, sr) == offsetof(DspRegs, sr) && offsetof(JitRegisterBlock, sc) == offsetof(DspRegs, sc));
	static_assert(offsetof(JitRegisterBlock, ss) == offsetof(DspRegs, ss) && offsetof(JitRegisterBlock, ep) == offsetof(DspRegs, ep));
	static_assert(offsetof(JitRegisterBlock, instructions) == offsetof(DspRegs, instructions) && offsetof(JitRegisterBlock, cycles) == offsetof(DspRegs, cycles));
	static_assert(offsetof(JitRegisterBlock, moduloMask) == offsetof(DspRegs, moduloMask) && offsetof(JitRegisterBlock, modulo) == offsetof(DspRegs, modulo));

	namespace
	{
		// A peripheral address always has 0xff0000 set, so that the 16-bit forms reach the same
		// registers; bits above 24 never reach the peripheral set.
		TWord periphAddress(const TWord _address)
		{
			return (_address & 0xffffff) | 0xff0000;
		}

		TWord readPeriph(void* _dsp, const TWord _isY, const TWord _address, const TWord _instruction) noexcept
		{
			// No exception may unwind into compiled code: caught here, before returning into it
			auto* dsp = static_cast<DSP*>(_dsp);
			try
			{
				// a DSP word: wider values (integer samples pass unchanged into the receive
				// registers) would spill into the neighbouring half of X or Y
				return dsp->getPeriph(_isY ? 1 : 0)->read(periphAddress(_address), static_cast<Instruction>(_instruction)) & 0xffffff;
			}
			catch(...)
			{
				dsp->reportException(_isY ? "Peripheral read of Y" : "Peripheral read of X", periphAddress(_address));
			}
			return 0;
		}

		TWord DSP56K_JIT_CALL readPeriphHelper(void* _dsp, const TWord _isY, const TWord _address, const TWord _instruction) noexcept
		{
			return readPeriph(_dsp, _isY, _address, _instruction);
		}

		TWord readPeriphHostHelper(void*, void*, const TWord _isY, void* _dsp, const TWord _address, const TWord _instruction) noexcept
		{
			return readPeriph(_dsp, _isY, _address, _instruction);
		}

		// The set as the DSP has it now, the address already in its peripheral form: nothing left
		// to decide at run time but the call. Only the record is kept across it, for the report.
		template<bool IsY> TWord readPeriphSiteHelper(void*, void*, IPeripherals* _set, const JitPeriphReadSite* _site) noexcept
		{
			try
			{
				return _set->read(_site->address, static_cast<Instruction>(_site->instruction)) & 0xffffff;
			}
			catch(...)
			{
				if(DSP* dsp = (*_site->set)->getDSP())
					dsp->reportException(IsY ? "Peripheral read of Y" : "Peripheral read of X", _site->address);
			}
			return 0;
		}

		void DSP56K_JIT_CALL writePeriphHelper(void* _dsp, const TWord _isY, const TWord _address, const TWord _value) noexcept
		{
			auto* dsp = static_cast<DSP*>(_dsp);
			try
			{
				dsp->getPeriph(_isY ? 1 : 0)->write(periphAddress(_address), _value);
			}
			catch(...)
			{
				dsp->reportException(_isY ? "Peripheral write of Y" : "Peripheral write of X", periphAddress(_address));
			}
		}

		// The DSP's own write: an X or Y word that P shares has the compiled code it was part of released
		void DSP56K_JIT_CALL memWriteHelper(void* _dsp, const TWord _area, const TWord _address, const TWord _value) noexcept
		{
			const auto area = static_cast<EMemArea>(_area < MemArea_COUNT ? _area : MemArea_P);
			static_cast<DSP*>(_dsp)->memWrite(area, _address & 0xffffff, _value & 0xffffff);
		}
	}

	JitDspBinding makeJitDspBinding(Jit& _jit)
	{
		DSP& _dsp = _jit.dsp();
		JitDspBinding b;
		b.regs = reinterpret_cast<JitRegisterBlock*>(&_dsp.regs);
		b.regBlockOffset = static_cast<int32_t>(reinterpret_cast<uint8_t*>(&_dsp.regs) - reinterpret_cast<uint8_t*>(&_dsp));

		const auto& mem = _dsp.memory();
		for(uint32_t i = 0; i < MemArea_COUNT; ++i)
		{
			b.memory.area[i] = mem.getMemAreaPtr(static_cast<EMemArea>(i));
			b.memory.size[i] = mem.size(static_cast<EMemArea>(i));
		}
		b.memory.externalMemAddress = mem.getExternalMemAddress();
		b.memory.mapped = mem.isMapped();

		DSP* dsp = &_dsp;
		b.readAsPtr = [dsp](const EMemArea _area, const TWord _address, const TWord _instruction) -> TWord*
		{
			auto* p = dsp->getPeriphForArea(_area);
			try
			{
				return p ? p->readAsPtr(periphAddress(_address), static_cast<Instruction>(_instruction)) : nullptr;
			}
			catch(...)
			{
				// asked while a block is compiled: the block then reads the register through the call
				dsp->reportException(_area == MemArea_Y ? "Peripheral pointer of Y" : "Peripheral pointer of X", periphAddress(_address));
			}
			return nullptr;
		};
		b.bindRead = [dsp](const EMemArea _area, const TWord _address, const TWord _instruction) -> PeriphReadBinding
		{
			auto* p = dsp->getPeriphForArea(_area);
			try
			{
				return p ? p->bindRead(periphAddress(_address), static_cast<Instruction>(_instruction)) : PeriphReadBinding{};
			}
			catch(...)
			{
				dsp->reportException(_area == MemArea_Y ? "Peripheral binding of Y" : "Peripheral binding of X", periphAddress(_address));
			}
			return {};
		};
		b.bindWrite = [dsp](const EMemArea _area, const TWord _address) -> PeriphWriteBinding
		{
			auto* p = dsp->getPeriphForArea(_area);
			try
			{
				return p ? p->bindWrite(periphAddress(_address)) : PeriphWriteBinding{};
			}
			catch(...)
			{
				dsp->reportException(_area == MemArea_Y ? "Peripheral binding of Y" : "Peripheral binding of X", periphAddress(_address));
			}
			return {};
		};
		b.readPeriph = &readPeriphHelper;
		b.readPeriphHost = &readPeriphHostHelper;
		b.readPeriphSite[0] = &readPeriphSiteHelper<false>;
		b.readPeriphSite[1] = &readPeriphSiteHelper<true>;
		b.readSite = [dsp, jit = &_jit](const EMemArea _area, const TWord _address, const TWord _instruction) -> const JitPeriphReadSite*
		{
			auto* const* set = dsp->getPeriphPtr(_area == MemArea_Y ? 1 : 0);
			return set ? jit->getPeriphReadSite(set, periphAddress(_address), _instruction) : nullptr;
		};
		b.writePeriph = &writePeriphHelper;
		b.memWrite = &memWriteHelper;
		b.sharedPCode = &_jit.getSharedPCode();
		b.ccrTables = &_jit.getCcrTables();
		return b;
	}
}
