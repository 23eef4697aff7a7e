/*
 * Lets peripheral code run in a test without a DSP. The test sets the public fields that the
 * getters return, runs the peripheral and then checks what was recorded in counters, vectors and
 * the I/O map. RecordingSymbols does the same job for symbol registration. Apart from wakeUps
 * nothing here is synchronised, so the rest belongs to one thread at a time.
 */
#pragma once

#include "dsp/core/tests/coreLogCapture.h"
#include "dsp/peripherals/peripheralLink.h"
#include "dsp/peripherals/symbolSink.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace dsp56k::test
{
	// Stands in for a peripheral set and its DSP: a settable cycle counter, an interrupt log,
	// small X, Y and P memories and a map of I/O registers.
	class FakeLink : public IPeripheralLink
	{
	public:
		static constexpr TWord MemSize = 0x1000;

		uint64_t cycles = 0;
		std::vector<TWord> interrupts;
		std::atomic<uint32_t> wakeUps{0};	// host-side threads wake too
		std::vector<uint32_t> delayMins;
		uint32_t clockRestarts = 0;
		TWord pc = 0;
		int32_t processingMode = 0;
		bool sixteenBit = false;
		bool contiguousMemory = true;
		std::array<std::vector<TWord>, MemArea_COUNT> mem{std::vector<TWord>(MemSize), std::vector<TWord>(MemSize), std::vector<TWord>(MemSize)};
		std::map<std::pair<int, TWord>, TWord> io;
		std::vector<std::tuple<int, TWord, TWord>> ioWrites;
		std::vector<TWord> pWrites;
		// When set, it replaces the io map for reads; writes still go to io and ioWrites.
		std::function<TWord(EMemArea, TWord)> onPeriphRead;

		uint64_t getCycles() const override { return cycles; }
		void injectInterrupt(TWord _vector) override { interrupts.push_back(_vector); }
		void wakeUp() override { ++wakeUps; }
		void setDelayCyclesMin(uint32_t _c) override { delayMins.push_back(_c); }
		void restartClock() override { ++clockRestarts; }
		TWord getPC() const override { return pc; }
		int32_t getProcessingMode() const override { return processingMode; }
		bool isSixteenBitMode() const override { return sixteenBit; }

		TWord memRead(EMemArea _area, TWord _address) override
		{
			// Addresses from 0x1000 up read as 0 and drop writes, so a stray access raises no
			// error.
			return _address < MemSize ? mem[_area][_address] : 0;
		}
		void memWrite(EMemArea _area, TWord _address, TWord _value) override
		{
			if (_address < MemSize)
				mem[_area][_address] = _value & 0xffffff;
		}
		void memWriteP(TWord _address, TWord _value) override
		{
			// Logged before the range check in memWrite, so pWrites also holds addresses that
			// store nothing.
			pWrites.push_back(_address);
			memWrite(MemArea_P, _address, _value);
		}
		TWord periphRead(EMemArea _area, TWord _address) override
		{
			if (onPeriphRead)
				return onPeriphRead(_area, _address);
			// operator[] inserts a zero for a register not written before, so a read can grow io.
			return io[{_area, _address}];
		}
		void periphWrite(EMemArea _area, TWord _address, TWord _value) override
		{
			ioWrites.emplace_back(_area, _address, _value);
			io[{_area, _address}] = _value;
		}
		TWord* memRange(EMemArea _area, TWord _address, TWord _count) override
		{
			// The sum is made in 64 bits so that a high address cannot wrap: 0xfff with count 1
			// fits, with count 2 it gives 0x1001 and nullptr.
			if (!contiguousMemory || static_cast<uint64_t>(_address) + _count > MemSize)
				return nullptr;
			return mem[_area].data() + _address;
		}

		std::vector<TWord> takeInterrupts()
		{
			auto r = std::move(interrupts);
			// A moved-from vector has unspecified contents; clear() makes the next batch start
			// empty.
			interrupts.clear();
			return r;
		}
	};

	// Records the names the peripherals register, keeping the first name per address.
	class RecordingSymbols : public ISymbolSink
	{
	public:
		std::map<std::pair<int, TWord>, std::string> symbols;
		std::map<std::tuple<int, TWord, TWord>, std::string> bits;
		size_t calls = 0;

		void addSymbol(int _table, TWord _address, const std::string& _name) override
		{
			++calls;
			// emplace leaves an existing entry alone, though calls has already counted the repeat.
			symbols.emplace(std::make_pair(_table, _address), _name);
		}
		void addBitSymbol(int _table, TWord _address, TWord _mask, const std::string& _name) override
		{
			++calls;
			bits.emplace(std::make_tuple(_table, _address, _mask), _name);
		}

		std::string name(int _table, TWord _address) const
		{
			const auto it = symbols.find({_table, _address});
			return it == symbols.end() ? std::string() : it->second;
		}
		std::string bitName(int _table, TWord _address, TWord _mask) const
		{
			const auto it = bits.find({_table, _address, _mask});
			return it == bits.end() ? std::string() : it->second;
		}
	};
}
