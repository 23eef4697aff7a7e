#pragma once

#include "dsp/core/types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dsp56k
{
	class Dma;
	class IPeripheralLink;

	// One of the six DMA channels.
	class DmaChannel
	{
	public:
		enum DcrBits : uint32_t
		{
			D3D = 10,
			DRS = 11,
			DTM = 19,
			DIE = 22,
			DE = 23
		};

		DmaChannel() = default;
		void init(int _index, Dma* _controller) { m_index = _index; m_controller = _controller; }

		void setDCR(uint32_t _value);
		uint32_t exec();

		// Runs one transfer step; true when the block is complete.
		bool transfer();
		void finish();

		int getIndex() const { return m_index; }
		uint32_t getDCR() const { return m_dcr; }
		uint32_t getDTM() const { return (m_dcr >> DTM) & 7; }
		uint32_t getDRS() const { return (m_dcr >> DRS) & 0x1f; }
		bool isEnabled() const { return (m_dcr >> DE) & 1; }
		int getPending() const { return m_pending; }

		uint32_t& dsr() { return m_dsr; }
		uint32_t& ddr() { return m_ddr; }
		uint32_t& dco() { return m_dco; }
		uint32_t dsr() const { return m_dsr; }
		uint32_t ddr() const { return m_ddr; }
		uint32_t dco() const { return m_dco; }
		uint32_t* getDCRPtr() { return &m_dcr; }
		uint32_t* getDSRPtr() { return &m_dsr; }
		uint32_t* getDDRPtr() { return &m_ddr; }
		uint32_t* getDCOPtr() { return &m_dco; }

		int getH() const { return m_h; }
		int getM() const { return m_m; }
		int getL() const { return m_l; }

	private:
		void loadCounters();
		bool transfer3D();
		bool transferSourceIncrement(EMemArea _src, EMemArea _dst);
		bool transferSourceFixed(EMemArea _src, EMemArea _dst);
		bool transfer2D(EMemArea _src, EMemArea _dst);
		void blockCopy(EMemArea _src, EMemArea _dst, uint32_t _count);
		// One word of a counted transfer moved: true at the block's end, where DCO takes its start count again
		bool countWord();

		int m_index = 0;
		Dma* m_controller = nullptr;
		uint32_t m_dsr = 0;
		uint32_t m_ddr = 0;
		uint32_t m_dco = 0;
		uint32_t m_dcr = 0;
		int m_h = 0, m_m = 0, m_l = 0;
		int m_h0 = 0, m_m0 = 0, m_l0 = 0;
		int m_pending = 0;
		uint64_t m_last = 0;
	};

	// The six-channel DMA controller of the DSP56303 and DSP56362.
	class Dma
	{
	public:
		static constexpr uint32_t ChannelCount = 6;
		static constexpr uint32_t RequestSourceCount = 21;
		static constexpr uint32_t DACT = 8;
		static constexpr uint32_t DCH = 9;

		explicit Dma(IPeripheralLink& _link);

		// Runs the channels waiting on a request source; false when no channel waits on it. Inline:
		// the interfaces trigger on every slot, and mostly no channel waits.
		bool trigger(const uint32_t _source)
		{
			return hasRequestChannels(_source) && runRequestChannels(_source);
		}
		bool hasRequestChannels(const uint32_t _source) const
		{
			return _source < RequestSourceCount && !m_requests[_source].empty();
		}

		// The smallest wait of the six channels, 0x4000 while no software-triggered block runs.
		uint32_t exec();
		bool isActive() const { return (m_dstr >> DACT) & 1; }

		DmaChannel& getChannel(uint32_t _index) { return m_channels[_index]; }
		const DmaChannel& getChannel(uint32_t _index) const { return m_channels[_index]; }

		uint32_t getDSTR() const { return m_dstr; }
		uint32_t* getDSTRPtr() { return &m_dstr; }
		uint32_t& dor(uint32_t _index) { return m_dor[_index]; }
		uint32_t dor(uint32_t _index) const { return m_dor[_index]; }

		IPeripheralLink& getLink() { return m_link; }

		// Word access as every transfer does it: I/O addresses go to the peripheral sets.
		TWord readWord(EMemArea _area, TWord _address);
		void writeWord(EMemArea _area, TWord _address, TWord _value);
		bool isIoAddress(TWord _address) const;

		// When false, block transfers always copy word by word (tests compare both paths).
		void setBlockCopyShortcut(bool _enabled) { m_blockCopyShortcut = _enabled; }
		bool getBlockCopyShortcut() const { return m_blockCopyShortcut; }

	private:
		friend class DmaChannel;

		void setActive(int _channel);
		void clearActive() { m_dstr &= ~(1u << DACT); }
		void addRequest(DmaChannel* _channel, uint32_t _source);
		void removeRequest(DmaChannel* _channel, uint32_t _source);
		// trigger's channels, once some wait on _source; true
		bool runRequestChannels(uint32_t _source);

		IPeripheralLink& m_link;
		uint32_t m_dstr = 0x3f;
		std::array<DmaChannel, ChannelCount> m_channels;
		std::array<uint32_t, 4> m_dor{};
		std::array<std::vector<DmaChannel*>, RequestSourceCount> m_requests;
		bool m_blockCopyShortcut = true;
	};
}
