/*
 * Moves words between X, Y and P memory and the I/O range for channels programmed through DCR,
 * DSR, DDR and DCO. setDCR is the entry: it splits the count, then either starts a timed block,
 * which Dma::exec counts down and runs, or enters the channel in a request list, which
 * Dma::trigger serves. Both paths meet in DmaChannel::transfer, whose true result means that the
 * block is complete and the caller must run finish. The channels share the controller's offset
 * registers, status word and word access.
 */
#include "dsp/peripherals/dma.h"

#include "dsp/peripherals/peripheralLink.h"

#include "base/logging.h"

#include <algorithm>
#include <cstring>

namespace dsp56k
{
	namespace
	{
		constexpr uint32_t NoWait = 0x4000;
		constexpr uint32_t SpaceReserved = 3;
		constexpr uint32_t AddrFixed = 4;
		constexpr uint32_t AddrIncrement = 5;
		constexpr uint32_t Addr2D = 1;

		constexpr uint32_t mask24(const int64_t _v) { return static_cast<uint32_t>(_v) & 0xffffff; }

		constexpr int32_t signExtend24(const uint32_t _v)
		{
			return static_cast<int32_t>(_v << 8) >> 8;
		}

		// DCR codes its spaces as 0 X, 1 Y, 2 P.
		constexpr EMemArea toArea(const uint32_t _code)
		{
			// Code 3 would read past the array, so transfer turns it away before calling this.
			constexpr EMemArea areas[] = {MemArea_X, MemArea_Y, MemArea_P};
			return areas[_code];
		}

		constexpr uint32_t bits(const uint32_t _word, const uint32_t _first, const uint32_t _count)
		{
			return (_word >> _first) & ((1u << _count) - 1);
		}
	}

	// --- channel

	void DmaChannel::setDCR(const uint32_t _value)
	{
		// Rewriting the same word leaves a running block alone. Once finish has cleared DE, the
		// enabling word differs again and starts a new block.
		if (_value == m_dcr)
			return;

		// Must come before m_dcr changes, since the old DRS field names the list to leave.
		m_controller->removeRequest(this, getDRS());

		m_dcr = _value;
		if (!isEnabled())
			return;

		loadCounters();

		IPeripheralLink& link = m_controller->m_link;

		switch (getDTM())
		{
		case 3:
		{
			m_controller->setActive(m_index);
			// Two cycles per word, with DCO holding the word count less one: DCO 0xff gives 512.
			const int64_t pending = 2ll * m_dco + 2;
			m_pending = static_cast<int>(std::max<int64_t>(pending, 1));
			link.setDelayCyclesMin(static_cast<uint32_t>(m_pending));
			m_last = link.getCycles();
			break;
		}
		case 1:
		case 2:
		case 5:
			m_controller->addRequest(this, getDRS());
			link.wakeUp();
			break;
		default:
			link.wakeUp();
			break;
		}
	}

	// Splits DCO into counters that hold their number of passes less one. Without D3D, 0x003007
	// gives m_h 3 and m_l 7, four lines of eight words for transfer2D, while m_m keeps the whole
	// value for countWord. With D3D and split 0, 0x002043 gives m_h 2, m_m 1 and m_l 3: 3 * 2 * 4
	// = 24 words.
	void DmaChannel::loadCounters()
	{
		const uint32_t dco = m_dco;
		if (!((m_dcr >> D3D) & 1))
		{
			m_h = static_cast<int>(dco >> 12);
			m_l = static_cast<int>(dco & 0xfff);
			m_m = static_cast<int>(dco);
		}
		else
		{
			switch (bits(m_dcr, 4, 2))
			{
			case 0: m_h = bits(dco, 12, 12); m_m = bits(dco, 6, 6); m_l = bits(dco, 0, 6); break;
			case 1: m_h = bits(dco, 18, 6); m_m = bits(dco, 6, 12); m_l = bits(dco, 0, 6); break;
			case 2: m_h = bits(dco, 18, 6); m_m = bits(dco, 12, 6); m_l = bits(dco, 0, 12); break;
			default: break;
			}
		}
		m_h0 = m_h;
		m_m0 = m_m;
		m_l0 = m_l;
	}

	uint32_t DmaChannel::exec()
	{
		if (m_pending <= 0)
			return NoWait;

		const uint64_t now = m_controller->m_link.getCycles();
		m_pending -= static_cast<int32_t>(static_cast<uint32_t>(now - m_last));
		m_last = now;
		if (m_pending > 0)
			return static_cast<uint32_t>(m_pending);

		if (transfer())
		{
			m_pending = 0;
			finish();
		}
		else
		{
			// Not complete yet: 2D and 3D blocks move one word per call here, so ask to be called
			// again a cycle later.
			m_pending = 1;
		}
		return static_cast<uint32_t>(m_pending);
	}

	void DmaChannel::finish()
	{
		// Modes 0 to 3 end by dropping DE, the others stay enabled for the next block. A requested
		// channel remains in its list, where runRequestChannels skips it while DE is clear.
		if (getDTM() <= 3)
			m_dcr &= ~(1u << DE);
		m_controller->clearActive();
		if ((m_dcr >> DIE) & 1)
			m_controller->m_link.injectInterrupt(0x18 + 2 * m_index);
	}

	bool DmaChannel::transfer()
	{
		const uint32_t srcCode = bits(m_dcr, 0, 2);
		const uint32_t dstCode = bits(m_dcr, 2, 2);
		if (srcCode == SpaceReserved || dstCode == SpaceReserved)
			return true;

		if ((m_dcr >> D3D) & 1)
			return transfer3D();

		const EMemArea src = toArea(srcCode);
		const EMemArea dst = toArea(dstCode);

		switch (bits(m_dcr, 4, 3))
		{
		case AddrIncrement: return transferSourceIncrement(src, dst);
		case AddrFixed: return transferSourceFixed(src, dst);
		default: return true;
		}
	}

	bool DmaChannel::transfer3D()
	{
		Dma& dma = *m_controller;
		const EMemArea src = toArea(bits(m_dcr, 0, 2));
		const EMemArea dst = toArea(bits(m_dcr, 2, 2));

		dma.writeWord(dst, m_ddr, dma.readWord(src, m_dsr));

		if (bits(m_dcr, 7, 3) != 4)
			return false;

		const bool destination = (m_dcr >> 6) & 1;
		uint32_t& a = destination ? m_ddr : m_dsr;
		const int32_t da = signExtend24(dma.dor(destination ? 2 : 0));
		const int32_t db = signExtend24(dma.dor(destination ? 3 : 1));

		// The offsets replace the step of one at a row's end. With m_l0 3, a start at 0x100 and a
		// first offset of 5, the words are 0x100 to 0x103 and the next row begins at 0x108. An
		// offset of 0xfffffd is -3 and repeats the row.
		if (m_l != 0)
		{
			--m_l;
			a = mask24(static_cast<int64_t>(a) + 1);
			return false;
		}
		m_l = m_l0;
		if (m_m != 0)
		{
			--m_m;
			a = mask24(static_cast<int64_t>(a) + da);
			return false;
		}
		m_m = m_m0;
		if (m_h != 0)
		{
			--m_h;
			a = mask24(static_cast<int64_t>(a) + db);
			return false;
		}
		m_h = m_h0;
		a = mask24(static_cast<int64_t>(a) + db);
		return true;
	}

	bool DmaChannel::transferSourceIncrement(const EMemArea _src, const EMemArea _dst)
	{
		Dma& dma = *m_controller;
		const uint32_t count = m_dco + 1;

		switch (bits(m_dcr, 7, 3))
		{
		case AddrIncrement:
			blockCopy(_src, _dst, count);
			m_dsr = mask24(static_cast<int64_t>(m_dsr) + count);
			m_ddr = mask24(static_cast<int64_t>(m_ddr) + count);
			return true;
		case AddrFixed:
			if (getDTM() == 3)
			{
				for (uint32_t k = 0; k < count; ++k)
					dma.writeWord(_dst, m_ddr, dma.readWord(_src, mask24(static_cast<int64_t>(m_dsr) + k)));
				m_dsr = mask24(static_cast<int64_t>(m_dsr) + count);
				return true;
			}
			dma.writeWord(_dst, m_ddr, dma.readWord(_src, m_dsr));
			m_dsr = mask24(static_cast<int64_t>(m_dsr) + 1);
			return countWord();
		case Addr2D:
			return transfer2D(_src, _dst);
		default:
			return true;
		}
	}

	// Writes lines of m_l0 + 1 words and adds DOR1 to the destination, in place of one, after a
	// line's last word. Mode 2 loops until m_l has been reloaded, which makes one line per call;
	// other modes leave after one word. With DCO 0x003007, mode 2 takes four calls of eight words
	// and the fourth returns true.
	bool DmaChannel::transfer2D(const EMemArea _src, const EMemArea _dst)
	{
		Dma& dma = *m_controller;
		const int32_t dor1 = signExtend24(dma.dor(1));
		do
		{
			dma.writeWord(_dst, m_ddr, dma.readWord(_src, m_dsr));
			m_dsr = mask24(static_cast<int64_t>(m_dsr) + 1);
			if (m_l != 0)
			{
				--m_l;
				m_ddr = mask24(static_cast<int64_t>(m_ddr) + 1);
			}
			else
			{
				m_ddr = mask24(static_cast<int64_t>(m_ddr) + dor1);
				if (m_h == 0)
					return true;
				m_l = m_l0;
				--m_h;
			}
		}
		while (getDTM() == 2 && m_l != m_l0);
		return false;
	}

	bool DmaChannel::transferSourceFixed(const EMemArea _src, const EMemArea _dst)
	{
		Dma& dma = *m_controller;
		if (bits(m_dcr, 7, 3) != AddrIncrement)
			return true;

		if (getDTM() == 3)
		{
			const uint32_t count = m_dco + 1;
			// An I/O source is read anew for each word, since a peripheral can deliver a different
			// value each time. Plain memory is read once.
			const bool io = _src != MemArea_P && dma.isIoAddress(m_dsr);
			TWord word = io ? 0 : dma.readWord(_src, m_dsr);
			for (uint32_t k = 0; k < count; ++k)
			{
				if (io)
					word = dma.readWord(_src, m_dsr);
				dma.writeWord(_dst, mask24(static_cast<int64_t>(m_ddr) + k), word);
			}
			m_ddr = mask24(static_cast<int64_t>(m_ddr) + count);
			return true;
		}

		dma.writeWord(_dst, m_ddr, dma.readWord(_src, m_dsr));
		m_ddr = mask24(static_cast<int64_t>(m_ddr) + 1);
		return countWord();
	}

	// Counts down in DCO itself, so the register shows what is left. m_m0 holds the start value
	// from loadCounters: DCO 2 goes to 1, to 0 and back to 2, with true on the third word.
	bool DmaChannel::countWord()
	{
		if (m_dco == 0)
		{
			m_dco = static_cast<uint32_t>(m_m0);
			return true;
		}
		--m_dco;
		return false;
	}

	void DmaChannel::blockCopy(const EMemArea _src, const EMemArea _dst, const uint32_t _count)
	{
		Dma& dma = *m_controller;
		IPeripheralLink& link = dma.m_link;

		const auto reachesIo = [&](const uint32_t _start)
		{
			const uint64_t last = static_cast<uint64_t>(_start) + _count - 1;
			return last > 0xffffff || dma.isIoAddress(static_cast<TWord>(last)) || dma.isIoAddress(_start);
		};

		// One memory move where it cannot differ from the ascending word copy: plain memory on
		// both sides, destination not P, and no overlap of the storage (X and Y alias above the
		// start of external memory, so the check is made on the storage itself).
		if (dma.m_blockCopyShortcut && _dst != MemArea_P && !reachesIo(m_dsr) && !reachesIo(m_ddr))
		{
			const TWord* from = link.memRange(_src, m_dsr, _count);
			TWord* to = link.memRange(_dst, m_ddr, _count);
			// Ranges that just touch may still use memcpy. Overlapping ones need the loop below:
			// moving 0x100 up to 0x101 spreads the first word over the whole destination.
			if (from && to && (from + _count <= to || to + _count <= from))
			{
				std::memcpy(to, from, sizeof(TWord) * _count);
				return;
			}
		}

		for (uint32_t k = 0; k < _count; ++k)
		{
			const TWord s = mask24(static_cast<int64_t>(m_dsr) + k);
			const TWord d = mask24(static_cast<int64_t>(m_ddr) + k);
			dma.writeWord(_dst, d, dma.readWord(_src, s));
		}
	}

	// --- controller

	Dma::Dma(IPeripheralLink& _link) : m_link(_link)
	{
		for (uint32_t i = 0; i < ChannelCount; ++i)
			m_channels[i].init(static_cast<int>(i), this);
	}

	bool Dma::runRequestChannels(const uint32_t _source)
	{
		// A transfer may write a DCR (through the I/O range) and so change the set while it runs.
		std::array<DmaChannel*, ChannelCount> channels{};
		const auto& set = m_requests[_source];
		const size_t count = std::min<size_t>(set.size(), ChannelCount);
		std::copy_n(set.begin(), count, channels.begin());

		for (size_t i = 0; i < count; ++i)
		{
			// DE is tested at the channel's turn: a finished channel is still listed, and an
			// earlier one may have switched this one off.
			DmaChannel* c = channels[i];
			if (c->isEnabled() && c->transfer())
				c->finish();
		}
		return true;
	}

	uint32_t Dma::exec()
	{
		if (!isActive())
			return NoWait;
		uint32_t result = NoWait;
		for (auto& c : m_channels)
			result = std::min(result, c.exec());
		return result;
	}

	void Dma::setActive(const int _channel)
	{
		m_dstr = (m_dstr & ~(7u << DCH)) | (static_cast<uint32_t>(_channel) << DCH) | (1u << DACT);
	}

	void Dma::addRequest(DmaChannel* _channel, const uint32_t _source)
	{
		if (_source >= RequestSourceCount)
		{
			LOG("DMA channel " << _channel->getIndex() << ": request source " << _source << " does not exist, the channel is not registered");
			return;
		}
		auto& set = m_requests[_source];
		if (std::find(set.begin(), set.end(), _channel) != set.end())
			return;
		// Kept sorted by index, so the lower channel is served first: 2 goes between 1 and 4.
		const auto pos = std::find_if(set.begin(), set.end(), [&](const DmaChannel* _c) { return _c->getIndex() > _channel->getIndex(); });
		set.insert(pos, _channel);
	}

	void Dma::removeRequest(DmaChannel* _channel, const uint32_t _source)
	{
		if (_source >= RequestSourceCount)
			return;
		auto& set = m_requests[_source];
		set.erase(std::remove(set.begin(), set.end(), _channel), set.end());
	}

	bool Dma::isIoAddress(const TWord _address) const
	{
		if (_address >= 0xffff80)
			return true;
		// In sixteen-bit mode 0xff80 to 0xffff counts as well; readWord and writeWord OR in
		// 0xff0000, so 0xff80 reaches the peripherals as 0xffff80.
		return m_link.isSixteenBitMode() && _address >= 0xff80 && _address <= 0xffff;
	}

	TWord Dma::readWord(const EMemArea _area, const TWord _address)
	{
		if (_area == MemArea_P || !isIoAddress(_address))
			return m_link.memRead(_area, _address);
		return m_link.periphRead(_area, _address | 0xff0000);
	}

	void Dma::writeWord(const EMemArea _area, const TWord _address, const TWord _value)
	{
		if (_area == MemArea_P)
			m_link.memWriteP(_address, _value);
		else if (isIoAddress(_address))
			m_link.periphWrite(_area, _address | 0xff0000, _value);
		else
			m_link.memWrite(_area, _address, _value);
	}
}
