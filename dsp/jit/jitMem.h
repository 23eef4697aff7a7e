#pragma once

#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitTypes.h"

#include <functional>
#include <vector>

namespace dsp56k
{
	class JitEmitContext;

	// Result of one DSP memory access and the hint for the next one of the same instruction.
	class JitMemPtr
	{
	public:
		explicit JitMemPtr(JitEmitContext& _block);
		~JitMemPtr();

		JitMemPtr(const JitMemPtr&) = delete;
		JitMemPtr& operator=(const JitMemPtr&) = delete;
		JitMemPtr(JitMemPtr&& _other) noexcept;
		JitMemPtr& operator=(JitMemPtr&& _other) noexcept;

		void reset();

		DspValue owner;
		JitGp base;
		asmjit::x86::Mem operand;
		const void* hostAddress = nullptr;

		bool hasBase() const { return base.isValid(); }
		bool hasOperand() const { return operand.hasBaseOrIndex(); }
	};

	// Turns reads and writes of DSP memory words, host fields and peripheral registers into host
	// instructions. Every address that compiled code forms stays inside the emulated memory.
	class Jitmem
	{
	public:
		using Gp = asmjit::x86::Gp;
		using Mem = asmjit::x86::Mem;

		explicit Jitmem(JitEmitContext& _block);

		// Host memory
		Mem makePtr(const void* _hostAddress, uint32_t _size, const Gp& _scratch);
		Mem makeRelativePtr(const void* _hostAddress, const Gp& _base, const void* _baseAddress, uint32_t _size) const;
		void loadHostAddress(const Gp& _dst, const void* _hostAddress);
		void loadDspPtr(const Gp& _dst);
		void makeBasePtr(const Gp& _dst) { loadDspPtr(_dst); }

		void mov(const asmjit::x86::Gpq& _dst, const uint64_t* _src);
		void mov(const asmjit::x86::Gpd& _dst, const uint32_t* _src);
		void mov(const asmjit::x86::Gpd& _dst, const uint8_t* _src);
		void mov(uint64_t* _dst, const asmjit::x86::Gpq& _src);
		void mov(uint32_t* _dst, const asmjit::x86::Gpd& _src);
		void mov(uint32_t* _dst, const asmjit::x86::Xmm& _src);
		void mov(uint32_t* _dst, uint32_t _immediate);
		void mov(uint64_t* _dst, uint64_t _immediate);
		void mov(void* _dst, const DspValue& _src, uint32_t _bits = 32);
		void mov(const Mem& _dst, const DspValue& _src);
		void mov(const asmjit::x86::Gpq& _dst, const Mem& _src);
		void mov(const asmjit::x86::Gpd& _dst, const Mem& _src);
		void mov(const Mem& _dst, const asmjit::x86::Gpq& _src);
		void mov(const Mem& _dst, const asmjit::x86::Gpd& _src);

		// DSP memory. Each returns the JitMemPtr of its last access.
		JitMemPtr readDspMemory(DspValue& _dst, EMemArea _area, TWord _address, JitMemPtr&& _hint);
		JitMemPtr readDspMemory(DspValue& _dst, EMemArea _area, const Gp& _address, JitMemPtr&& _hint);
		// _clean24: the address in place has nothing above bit 23 set already
		JitMemPtr readDspMemory(DspValue& _dst, EMemArea _area, const Gp& _address, bool _indexInPlace, JitMemPtr&& _hint, bool _clean24 = false);
		JitMemPtr readDspMemory(DspValue& _dst, EMemArea _area, const DspValue& _address, JitMemPtr&& _hint);
		JitMemPtr readDspMemory(DspValue& _dst, EMemArea _area, const DspValue& _address);
		JitMemPtr writeDspMemory(EMemArea _area, TWord _address, const DspValue& _value, JitMemPtr&& _hint);
		JitMemPtr writeDspMemory(EMemArea _area, const Gp& _address, const DspValue& _value, JitMemPtr&& _hint);
		// _indexInPlace: the address is the index where it is (mapped memory only; reduced to 24 bits
		// there unless _clean24 says it holds no more already)
		JitMemPtr writeDspMemory(EMemArea _area, const Gp& _address, const DspValue& _value, bool _indexInPlace, JitMemPtr&& _hint, bool _clean24 = false);
		JitMemPtr writeDspMemory(EMemArea _area, const DspValue& _address, const DspValue& _value, JitMemPtr&& _hint);
		JitMemPtr writeDspMemory(EMemArea _area, const DspValue& _address, const DspValue& _value);

		void readDspMemoryL(DspValue& _x, DspValue& _y, TWord _address);
		void readDspMemoryL(DspValue& _x, DspValue& _y, const Gp& _address);
		void readDspMemoryL(DspValue& _x, DspValue& _y, const DspValue& _address);
		void writeDspMemoryL(TWord _address, const DspValue& _x, const DspValue& _y);
		void writeDspMemoryL(const Gp& _address, const DspValue& _x, const DspValue& _y);
		void writeDspMemoryL(const DspValue& _address, const DspValue& _x, const DspValue& _y);

		void readDspMemoryXY(DspValue& _x, DspValue& _y, const DspValue& _addrX, const DspValue& _addrY);
		void writeDspMemoryXY(const DspValue& _addrX, const DspValue& _addrY, const DspValue& _x, const DspValue& _y);

		JitMemPtr getMemAreaPtr(EMemArea _area, TWord _address, JitMemPtr&& _hint);
		JitMemPtr getMemAreaPtr(EMemArea _area, const Gp& _address, DspValue& _candidate, JitMemPtr&& _hint);
		void loadMemAddress(const Gp& _dst, EMemArea _area, TWord _address, const JitMemPtr& _hint);

		// Peripherals (areas X and Y only)
		void readPeriph(DspValue& _dst, EMemArea _area, TWord _address, TWord _instruction);
		void readPeriph(DspValue& _dst, EMemArea _area, const Gp& _address, TWord _instruction);
		void readPeriph(DspValue& _dst, EMemArea _area, const DspValue& _address, TWord _instruction);
		void writePeriph(EMemArea _area, TWord _address, const DspValue& _value);
		void writePeriph(EMemArea _area, const Gp& _address, const DspValue& _value);
		void writePeriph(EMemArea _area, const DspValue& _address, const DspValue& _value) { writePeriphAtOperand(_area, _address, _value); }
		void writePeriphAtOperand(EMemArea _area, const DspValue& _address, const DspValue& _value);

		// Emits the moves so that no register is overwritten while a pending move still reads it.
		static void parallelMove(const std::vector<Gp>& _dst, const std::vector<Gp>& _src, const std::function<void(size_t, const Gp&, const Gp&)>& _move);

		// The run-time check of a register address against an area, when the memory is not mapped:
		// the address stays unchanged in its register.
		bool needsBoundsCheck() const;

	private:
		void callReadPeriph();
		void writeViaHostCall(EMemArea _area, const Gp& _address, const DspValue& _value);
		bool storeSharedViaHost(EMemArea _area, const Gp& _address, TWord _constantAddress, const DspValue& _value, const asmjit::Label& _done);
		void callMemWrite(EMemArea _area, const Gp& _address, TWord _constantAddress, const DspValue& _value);
		Gp copyAddressOutOfArgs(const Gp& _address, JitPooledReg& _temp);
		bool reuseLoadedBase(JitMemPtr& _result, const void* _host);
		void clampIndex(const Gp& _index, TWord _size);
		void emitPeriphArgMove(size_t _index, const Gp& _dst, const Gp& _src);
		Mem externalRedirect(EMemArea _area, const Gp& _index, const asmjit::Label& _skip, bool& _hasSkip, bool _wrap, const Gp& _avoid, JitPooledReg& _baseTemp);

		JitEmitContext& m_block;
	};
}
