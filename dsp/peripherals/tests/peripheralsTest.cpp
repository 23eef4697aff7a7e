/*
 * Checks the 56303, 56362 and 56367 peripheral sets as the DSP core meets them, each case on a
 * harness that builds a DSP with one set for X and one for Y. Register access is tested along
 * three routes that must agree: read and write, the pointer from readAsPtr, and the functions from
 * bindRead and bindWrite. The timing cases move the counters by hand, run exec or the hook, and
 * compare the wait or the deadline that results. The rest cover reset, the clock register, symbol
 * names and terminate.
 */
#include "dsp/peripherals/peripherals.h"

#include "dsp/core/disassembler.h"
#include "dsp/peripherals/peripheralHooks.h"

#include "dsp/peripherals/tests/support/dspHarness.h"
#include "dsp/peripherals/tests/support/fakeLink.h"
#include "dsp/peripherals/tests/support/watchdog.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <thread>

namespace dsp56k::test
{
	using namespace std::chrono_literals;

	namespace
	{
		// One access and its outcome. With write set, value is stored first; expected is what a
		// read gives afterwards, which for several registers is not the value written. The text in
		// what names the row when a check fails.
		struct MapRow
		{
			TWord address;
			bool write;
			TWord value;
			TWord expected;
			const char* what;
		};

		template<typename Set>
		void checkMap(Set& _set, const std::vector<MapRow>& _rows)
		{
			// Rows run in order on one set, so earlier writes last: 0xfffff5 first reads 0x5303
			// and, after the next row's write, 0x42. The reads pass Nop, so a read of HORX is a
			// consuming one and not a peek.
			for (const auto& r : _rows)
			{
				if (r.write)
					_set.write(r.address, r.value);
				EXPECT_EQ(_set.read(r.address, Nop), r.expected) << std::hex << r.address << ": " << r.what;
			}
		}

		using Dsp56303 = DspHarness<Peripherals56303, PeripheralsNop>;
		using Dsp56362 = DspHarness<Peripherals56362, PeripheralsNop>;
		using Dsp56362With67 = DspHarness<Peripherals56362, Peripherals56367>;
	}

	TEST(PeripheralsAddressMap, Dsp56303)
	{
		LogCapture log;
		Dsp56303 h;
		auto& p = h.x();
		checkMap(p, {
			{0xffff80, true, 0x123456, 0x123456, "unclaimed word"},
			{0xfffffe, true, 0x000abc, 0x000abc, "IPRP is a plain word"},
			{0xffffad, true, 0x000007, 0x000007, "port D data is a plain word"},
			{0xffffbf, true, 0x000003, 0x000003, "port C control is a plain word"},
			{0xfffff5, false, 0, 0x5303, "IDR after construction"},
			{0xfffff5, true, 0x000042, 0x000042, "IDR overwritten"},
			{0xfffff4, false, 0, 0x3f, "DSTR"},
			{0xfffff4, true, 0xffffff, 0x3f, "DSTR reads the DMA, not the written word"},
			{0xffff85, true, 0x001000, 0x001000, "TCPR2"},
			{0xffff8e, true, 0x000100, 0x000100, "TLR0"},
			{0xffff88, true, 0x000055, 0x000055, "TCR1"},
			{0xffff83, true, 0x000077, 0x000077, "TPLR"},
			{0xfffff3, true, 0x000010, 0x000010, "DOR0"},
			{0xffffed, true, 0x000003, 0x000003, "DCO0"},
			{0xffffdb, true, 0x000100, 0x000100, "DSR5"},
			{0xffffc9, true, 0x008000, 0x008000, "HDR"},
			{0xffffc3, false, 0, 0x000002, "HSR after reset"},
			{0xffffc7, true, 0x000999, 0x000000, "HOTX reads the register file, which the write never reaches"},
			{0xffffc6, true, 0x000888, 0x000000, "HORX writes go to the register file, reads to the empty ring"},
			{0xffffb4, true, 0x00ffff, 0x00ffff, "TSMA0"},
			{0xffffa2, true, 0x000f0f, 0x000f0f, "RSMA1"},
			{0xffffb5, true, 0x001000, 0x001000, "CRA0"},
			{0xffffb9, true, 0x000012, 0x000012, "TSR0"},
			{0xffffbc, true, 0x000321, 0x000321, "TX00"},
			{0xffffaa, true, 0x000654, 0x000654, "TX12"},
			{0xffffb7, false, 0, 0x44, "SSISR0"},
			{0xffffa7, true, 0x0000ff, 0x0000ff, "SSISR1 replaced by the write"},
			{0xfffffd, false, 0, 0, "PCTL"},
		});
		// The unit objects are asked as well, since a word that merely landed in the register file
		// would also read back. HOTX shows the split: its write is the one entry in the transmit
		// ring, while its address reads 0.
		EXPECT_EQ(p.getTimers().getTimer(2).tcpr, 0x1000u);
		EXPECT_EQ(p.getDMA().dor(0), 0x10u);
		EXPECT_EQ(p.getEssi(0).readTSMA(), 0xffffu);
		EXPECT_EQ(p.getEssi(1).readTX(2), 0x654u);
		EXPECT_EQ(p.getHDI08().txRing().size(), 1u);
		// HORX goes the other way: the written word stays in the register file, and the read in
		// its row met an empty ring, which accounts for the one logged line.
		EXPECT_EQ(p.readRegisterFile(0xffffc6), 0x888u);
		EXPECT_EQ(log.count("Empty read, PC="), 1u);
	}

	TEST(PeripheralsAddressMap, Dsp56362)
	{
		Dsp56362With67 h;
		auto& p = h.x();
		checkMap(p, {
			{0xffff80, true, 0x123456, 0x123456, "unclaimed word"},
			{0xffff93, true, 0x111111, 0, "ignored, reads 0"},
			{0xffff94, true, 0x111111, 0, "ignored, reads 0"},
			{0xffff91, true, 0x222222, 0, "HCSR ignores writes"},
			{0xffffd2, true, 0x333333, 0, "ignores writes"},
			{0xfffff5, false, 0, 0x362, "IDR"},
			{0xfffff5, true, 0x000042, 0x362, "IDR is a constant"},
			{0xfffff4, true, 0xffffff, 0x3f, "DSTR reads the DMA"},
			{0xffffb3, false, 0, 0xa000, "SAISR after construction"},
			{0xffffb9, false, 0, 0xffff, "TSMA"},
			{0xffffba, true, 0x001234, 0x001234, "TSMB"},
			{0xffffbb, true, 0x000055, 0x000055, "RSMA is a plain word"},
			{0xffffb4, true, 0x000077, 0, "SAICR reads a word nothing writes"},
			{0xffffa0, true, 0x000100, 0, "TX0 reads a word nothing writes"},
			{0xffffa5, true, 0x000105, 0, "TX5"},
			{0xffffa6, true, 0x000007, 0x000007, "TSR is a plain word"},
			{0xffffb6, true, 0x000200, 0x000200, "TCCR"},
			{0xffffb8, true, 0x000400, 0x000400, "RCCR"},
			{0xffffb5, true, 0x400000, 0x400000, "TCR (no transmitter enabled)"},
			{0xffffb7, true, 0x000000, 0x000000, "RCR"},
			{0xffffa8, true, 0x000999, 0, "RX0 of a disabled receiver"},
			{0xffffbe, true, 0x000f00, 0x000f00, "PRRC"},
			{0xffffbf, true, 0x0000f0, 0x0000f0, "PCRC"},
			{0xffffbd, true, 0x000001, 0, "PDRC reads the (absent) pins"},
			{0xffff8f, true, 0x000000, 0x000000, "TCSR0"},
			{0xffffc9, true, 0x000001, 0x000001, "HDR"},
		});
		EXPECT_EQ(p.getEsai().readSAICR(), 0x77u);
		// Two registers feed one port control: 0xf00 from PRRC and 0xf0 from PCRC make 0xff0. The
		// data word was stored too, though PDRC read 0.
		EXPECT_EQ(p.getPortC().getControl(), 0xff0u);
		EXPECT_EQ(p.getPortC().getData(), 1u);

		auto& y = h.y();
		checkMap(y, {
			{0xffff80, true, 0x000100, 0, "TX0_1 reads a word nothing writes"},
			{0xffff93, false, 0, 0xa000, "SAISR_1"},
			{0xffff99, false, 0, 0xffff, "TSMA_1"},
			{0xffff96, true, 0x000400, 0x000400, "TCCR_1"},
			{0xffff94, true, 0x000001, 0, "SAICR_1"},
			{0xffff9b, true, 0x000011, 0x000011, "RSMA_1 is a plain word"},
			{0xffffc0, true, 0x000022, 0x000022, "everything else is a plain word"},
		});
		EXPECT_EQ(y.getEsai().readSAICR(), 1u);
		EXPECT_EQ(y.getEsai().readTCCR(), 0x400u);
	}

	TEST(PeripheralsAddressMap, NopPairReadsZeroAndWaits)
	{
		DspHarness<PeripheralsNop, PeripheralsNop> h;
		for (TWord a = 0xffff80; a <= 0xffffff; ++a)
		{
			h.x().write(a, 0x123456);
			EXPECT_EQ(h.x().read(a, Nop), 0u);
			EXPECT_EQ(h.x().readAsPtr(a, Nop), nullptr);
		}
	}

	TEST(PeripheralsAddressMap, PerChipValues)
	{
		Dsp56303 a;
		Dsp56362 b;
		EXPECT_EQ(a.x().getHDI08().getDmaSourceRx(), 19u);
		EXPECT_EQ(a.x().getHDI08().getDmaSourceTx(), 20u);
		EXPECT_EQ(b.x().getHDI08().getDmaSourceRx(), 16u);
		EXPECT_EQ(b.x().getHDI08().getDmaSourceTx(), 17u);
		EXPECT_EQ(a.x().getTimers().getVectorBase(), 0x24u);
		EXPECT_EQ(b.x().getTimers().getVectorBase(), 0x54u);
		EXPECT_EQ(a.x().getEsxiClockRef().getExternalClockFrequency(), 4000000u);
		EXPECT_EQ(b.x().getEsxiClockRef().getExternalClockFrequency(), 12000000u);
		EXPECT_EQ(a.x().getEsxiClockRef().getCyclesPerSample(), 2133u);
		EXPECT_EQ(a.x().getEsxiClockRef().getEsxis().size(), 2u);
		EXPECT_EQ(b.x().getEsxiClockRef().getEsxis().size(), 1u);
		// The X set's clock serves the interfaces of both sets: a lone 56362 brings one, and a
		// 56367 in Y adds its ESAI as the second.
		Dsp56362With67 c;
		ASSERT_EQ(c.x().getEsxiClockRef().getEsxis().size(), 2u);
		EXPECT_EQ(c.x().getEsxiClockRef().getEsxis()[1].esxi, &c.y().getEsai());
	}

	// Every register that compiled code reads through a pointer must always hold what read returns.
	template<typename X, typename Y>
	void checkPointersFollowReads(DspHarness<X, Y>& _h, IPeripherals& _set, const std::set<TWord>& _expected)
	{
		// The whole range is scanned, so a pointer too many fails as surely as a missing one. Code
		// that uses a pointer bypasses read, and with it any side effect a read of that register
		// has.
		std::set<TWord> exposed;
		for (TWord a = 0xffff80; a <= 0xffffff; ++a)
			if (_set.readAsPtr(a, Nop))
				exposed.insert(a);
		EXPECT_EQ(exposed, _expected);

		// registers whose reads have side effects or write-only twins are not written at random
		const std::set<TWord> skip = {0xffffc6, 0xffffc7, 0xffffa8, 0xffffb8, 0xffffa0, 0xffffa1, 0xffffa2, 0xffffa3, 0xffffa4, 0xffffa5,
			0xffffa6, 0xffffb5, 0xffffb7, 0xffffa5, 0xffffa6, 0xffff80, 0xffff81, 0xffff82, 0xffff83, 0xffff84, 0xffff85, 0xffff88, 0xffff89, 0xffff8a, 0xffff8b,
			0xffff95, 0xffff97, 0xffffb6, 0xffffa6};

		// The fixed seed gives the same writes in every run, so a failure can be repeated.
		std::mt19937 rng(1234);
		for (int round = 0; round < 3000; ++round)
		{
			const TWord target = *std::next(_expected.begin(), rng() % _expected.size());
			const TWord value = rng() & 0xffffff;
			// An address in skip is still written in about one draw of eight, any other in every
			// draw. The mask clears bits 23, 22 and 15 of the value.
			if (!skip.count(target) || rng() % 8 == 0)
				_set.write(target, value & 0x3f7fff);	// keep DE and the enables low so no channel or interface runs
			// About one round in four lets up to 4999 cycles pass, so that values changed by exec
			// and not by a write are compared too. exec is reached through the concrete types; a
			// set of another type would just see its writes.
			if (rng() % 4 == 0)
			{
				_h.addCycles(rng() % 5000);
				if (auto* s = dynamic_cast<Peripherals56362*>(&_set))
					s->exec();
				if (auto* s = dynamic_cast<Peripherals56303*>(&_set))
					s->exec();
			}
			// Every exposed register is compared, not just the written one, because a write or
			// exec can change others, such as a status register.
			for (const TWord a : _expected)
				ASSERT_EQ(*_set.readAsPtr(a, Nop), _set.read(a, Nop)) << std::hex << a << " after writing " << value << " to " << target;
		}
	}

	TEST(PeripheralsReadAsPtr, Dsp56303)
	{
		LogCapture quiet;
		Dsp56303 h;
		checkPointersFollowReads(h, h.x(), {0xffffa7, 0xffffb7});
	}

	TEST(PeripheralsReadAsPtr, Dsp56362)
	{
		LogCapture quiet;
		Dsp56362With67 h;
		// The loops add three timers of four registers each (0xffff84 to 0xffff8f) and six DMA
		// channels of four (0xffffd8 to 0xffffef, 24 addresses). The 56367 in Y must expose none.
		std::set<TWord> expected = {0xffff82, 0xffff83, 0xffffb3, 0xffffbe, 0xffffbf, 0xfffff4};
		for (TWord a = 0xffff84; a <= 0xffff8f; ++a)
			expected.insert(a);
		for (TWord a = 0xffffd8; a <= 0xffffef; ++a)
			expected.insert(a);
		checkPointersFollowReads(h, h.x(), expected);
		for (TWord a = 0xffff80; a <= 0xffffff; ++a)
			EXPECT_EQ(h.y().readAsPtr(a, Nop), nullptr);
	}

	TEST(PeripheralsReadAsPtr, TimersAndStatusFollowTheirEvents)
	{
		LogCapture quiet;
		Dsp56362 h;
		auto& p = h.x();
		// With TCPR0 at 1 the counter has reached it by cycle 4096; exec then has to set the
		// compare flag, bit 21 of TCSR0, in the word behind the pointer.
		p.write(0xffff8d, 1);		// TCPR0
		p.write(0xffff8f, 0x5);		// TCSR0: TE, TCIE
		h.setCycles(4096);
		p.exec();
		EXPECT_EQ(*p.readAsPtr(0xffff8c, Nop), p.read(0xffff8c, Nop));
		EXPECT_TRUE(*p.readAsPtr(0xffff8f, Nop) & (1u << 21));
		// The frame has to be queued and receiver 0 enabled before execRX, which then sets RDF.
		p.getEsai().getAudioInputs().push_back(Audio::RxFrame{});
		p.write(0xffffb7, 0x1);	// RE0
		p.getEsai().execRX();
		EXPECT_EQ(*p.readAsPtr(0xffffb3, Nop), p.read(0xffffb3, Nop));
		EXPECT_TRUE(*p.readAsPtr(0xffffb3, Nop) & (1u << Esai::M_RDF));
	}

	// A bound access is the set's own read or write of that register: same value, same side
	// effects (a read of the last unread receive register clears RDF). The ESAI's and ESAI_1's
	// receive, transmit and status registers are bound, nothing else.
	TEST(PeripheralsBinding, BoundAccessesAreThoseOfTheSet)
	{
		LogCapture quiet;
		Dsp56362With67 h;
		// The same steps run on the ESAI in X and on ESAI_1 in Y; the addresses of the second lie
		// 0x20 below those of the first.
		struct Side { IPeripherals& set; Esai& esai; TWord rcr, tcr, rx, tx, sr; };
		const Side sides[] = {
			{h.x(), h.x().getEsai(), 0xffffb7, 0xffffb5, 0xffffa8, 0xffffa0, 0xffffb3},
			{h.y(), h.y().getEsai(), 0xffff97, 0xffff95, 0xffff88, 0xffff80, 0xffff93},
		};
		for (const auto& s : sides)
		{
			s.set.write(s.rcr, 0x3);		// RE0, RE1
			s.set.write(s.tcr, 0x3);		// TE0, TE1
			Audio::RxFrame f;
			f.count = 1;
			f.slots[0] = {0x123456, 0x654321, 0, 0};
			s.esai.getAudioInputs().push_back(f);
			s.esai.execRX();
			ASSERT_TRUE(s.set.read(s.sr, Nop) & (1u << Esai::M_RDF)) << std::hex << s.sr;

			// A bound access is a function plus the object and index to pass to it. Both receive
			// registers are bound before either is called; if binding itself read a register, RDF
			// would already be gone at the check after RX0.
			const auto rx0 = s.set.bindRead(s.rx, Movep_Spp);
			const auto rx1 = s.set.bindRead(s.rx + 1, Movep_Spp);
			const auto sr = s.set.bindRead(s.sr, Jclr_pp);
			ASSERT_TRUE(rx0.func && rx1.func) << std::hex << s.rx;
			EXPECT_EQ(rx0.func(rx0.object, rx0.index), 0x123456u);
			EXPECT_TRUE(s.set.read(s.sr, Nop) & (1u << Esai::M_RDF)) << "RX1 is still unread";
			EXPECT_EQ(rx1.func(rx1.object, rx1.index), 0x654321u);
			EXPECT_FALSE(s.set.read(s.sr, Nop) & (1u << Esai::M_RDF)) << "both read: RDF clears";
			// The status may be unbound in X, where readAsPtr gives a pointer for it. ESAI_1 has
			// no such pointer, and the last check of the case demands a binding there.
			if (sr.func)
				EXPECT_EQ(sr.func(sr.object, sr.index), s.set.read(s.sr, Nop));

			// TDE clears once every enabled transmitter is written, one through write, one bound
			const auto tx1 = s.set.bindWrite(s.tx + 1);
			ASSERT_TRUE(tx1.func) << std::hex << s.tx;
			ASSERT_TRUE(s.set.read(s.sr, Nop) & (1u << Esai::M_TDE));
			s.set.write(s.tx, 0x000001);
			EXPECT_TRUE(s.set.read(s.sr, Nop) & (1u << Esai::M_TDE));
			tx1.func(tx1.object, tx1.index, 0x0abcde);
			EXPECT_FALSE(s.set.read(s.sr, Nop) & (1u << Esai::M_TDE));

			EXPECT_FALSE(s.set.bindRead(s.rcr, Movep_Spp).isBound()) << "control registers go through read";
			EXPECT_EQ(s.set.bindWrite(s.rcr).func, nullptr);
		}
		EXPECT_TRUE(h.y().bindRead(0xffff93, Jclr_pp).isBound()) << "ESAI_1's status has no pointer: bound";
	}

	// The service step answers the smallest wait of its units.
	TEST(PeripheralsExec, ReturnsTheMinimumOfItsUnits)
	{
		LogCapture quiet;
		Dsp56303 h;
		auto& p = h.x();

		struct Step { uint64_t cycles; std::function<void()> setup; uint32_t expected; const char* what; };
		const Step steps[] = {
			{0, [] {}, 2048, "timers (2048) below the clock (2133)"},
			{100, [] {}, 1948, "timers again"},
			{2048, [] {}, 85, "clock: 2133 - 2048"},
			{2100, [&] { p.write(0xffffc4, 0x40); p.write(0xffffc2, 1); p.getHDI08().hostWriteRx(1); }, 0, "HDI08 raises its event"},
			{2110, [&] { p.read(0xffffc6, Nop); p.getHDI08().hostWriteRx(2); }, 23, "clock (2133 - 2110) below the HDI08 spacing (190)"},
			{2140, [] {}, 160, "the second word waits for the spacing: 2100 + 200 - 2140"},
			{2300, [] {}, 0, "HDI08 spacing passed"},
		};
		// By 2140 the clock has passed 2133 and begun a new period, so the 160 cycles of spacing
		// left become the smallest wait.
		for (const auto& s : steps)
		{
			h.setCycles(s.cycles);
			s.setup();
			EXPECT_EQ(p.exec(), s.expected) << s.what;
		}

		// a software-triggered DMA block shortens the wait while it is due
		Dsp56362 m;
		m.setCycles(10);
		m.x().write(0xffffed, 3);	// DCO0
		m.x().write(0xffffec, (1u << 23) | (3u << 19) | (5u << 7) | (5u << 4) | (1u << 2));
		EXPECT_EQ(m.x().getNextExecWait(), 0u);	// the clock's and the set's wake-ups are 0 at first
		EXPECT_EQ(m.x().exec(), 8u);
	}

	TEST(PeripheralsExec, DelayCyclesMinWorksFromTheLastWait)
	{
		Dsp56362 h;
		auto& p = h.x();
		h.setCycles(0);
		p.setDelayCycles(1000);
		EXPECT_EQ(p.getNextExecDeadline(), 1000u);
		h.setCycles(900);
		// The minimum is taken with the last wait, not with the time left. At 900 the last wait is
		// 1000, so 500 is the smaller and the deadline becomes 900 + 500, although just 100 cycles
		// remained.
		p.setDelayCyclesMin(500);
		EXPECT_EQ(p.getNextExecDeadline(), 1400u);	// later than before
		p.setDelayCyclesMin(0);
		EXPECT_EQ(p.getNextExecDeadline(), 900u);
		// The last wait is now 300; 100 is smaller, so the deadline is 900 + 100.
		p.setDelayCycles(300);
		p.setDelayCyclesMin(100);
		EXPECT_EQ(p.getNextExecDeadline(), 1000u);

		// a wake-up from another thread never reads the DSP's counter: its deadline has always passed
		p.wakeUp();
		EXPECT_EQ(p.getNextExecWait(), 0u);
		EXPECT_LE(p.getNextExecDeadline(), h.dsp().regs.instructions);
	}

	// A due call may leave out the units other than the clock: it must answer what running them all
	// answers, at the same calls. Set A is served by the hook alone, set B is woken before each of
	// the same calls, so that it runs every unit each time; both get the same events, among them
	// host words that the ESAI's frames bring (as a device's frame callback does) and owed
	// transmit events that come at every call.
	TEST(PeripheralsExec, ACallThatSkipsTheUnitsAnswersAsRunningThemAll)
	{
		LogCapture quiet;
		Dsp56362 a, b;
		for (auto* h : {&a, &b})
		{
			// The ESAI clock counts cycles while the hook's deadline counts instructions. The main
			// loop advances the two at different rates, so a wait computed in one can be short or
			// long in the other.
			h->x().getEsxiClock().setCounterSource(h->dsp(), EsxiClock::ClockSource::Cycles);
			h->x().getEsxiClock().setCyclesPerSampleOverride(600);
			h->setCycles(0);
			h->x().write(0xffffb5, 1);	// TE0: a frame of one slot at every period's end
			auto& hdi = h->x().getHDI08();
			// Each harness has its own count n, so both get the same words at the same frames, one
			// at every fourth. hdi refers to a port that lives in the harness, as does the ESAI
			// that holds the callback.
			h->x().getEsai().setCallback([&hdi, n = 0u](Audio*) mutable
			{
				if (++n % 4 == 0)
					hdi.hostWriteRx(n);
			});
		}

		struct Event { uint32_t step; std::function<void(Peripherals56362&)> apply; const char* what; };
		const Event events[] = {
			{40, [](Peripherals56362& _p) { _p.write(0xffffc4, HDI08::HPCR_HEN); _p.write(0xffffc2, HDI08::HCR_HRIE); }, "HDI08 on, receive interrupt"},
			{90, [](Peripherals56362& _p) { for (TWord w = 1; w <= 3; ++w) _p.getHDI08().hostWriteRx(w); }, "three host words"},
			{400, [](Peripherals56362& _p) { _p.read(0xffffc6, Nop); }, "the firmware reads one"},
			{900, [](Peripherals56362& _p) { _p.read(0xffffc6, Nop); }, "and the next"},
			{1300, [](Peripherals56362& _p) { for (TWord w = 1; w <= 4; ++w) _p.write(0xffffc7, w); }, "four transmit words"},
			{1600, [](Peripherals56362& _p) { _p.write(0xffffc2, HDI08::HCR_HRIE | HDI08::HCR_HTIE); }, "their events, one per call"},
			{2500, [](Peripherals56362& _p) { _p.write(0xffff8d, 0x40); _p.write(0xffff8f, 0x5); }, "timer 0 counts, compare interrupt"},
		};
		// and the firmware reads a host word now and then
		const auto readsHostWords = [](const uint32_t _step) { return _step > 3000 && _step % 700 == 0; };

		// cycles run between one and four per instruction: the clock's estimate falls short or
		// beyond, as code does
		const uint32_t cyclesPerStep[] = {1, 1, 2, 1, 3, 1, 1, 4};
		// Eight steps add 14 cycles, so 20000 steps give 35000 cycles, or 58 full periods of 600.
		// That leaves room for the more than 40 frames asked for at the end.
		uint32_t fastCalls = 0;
		for (uint32_t step = 0; step < 20000; ++step)
		{
			// Both sets get an event in the same step and before the due check, or their deadlines
			// would part for reasons unrelated to the hook.
			for (const auto& e : events)
			{
				if (e.step == step)
				{
					e.apply(a.x());
					e.apply(b.x());
				}
			}
			if (readsHostWords(step))
			{
				a.x().read(0xffffc6, Nop);
				b.x().read(0xffffc6, Nop);
			}
			const bool due = a.dsp().regs.instructions >= a.x().getNextExecDeadline();
			ASSERT_EQ(due, b.dsp().regs.instructions >= b.x().getNextExecDeadline()) << "step " << step;
			if (due)
			{
				// Read before the hook runs, since the hook serves the clock and so can change the
				// answer. It marks the calls that may leave out units.
				const bool quietBefore = !a.x().getEsxiClock().isDue();
				// The wake-up makes b run every unit in this call. It also puts b's deadline in
				// the past, which changes nothing about whether b runs, as b is due already.
				b.x().wakeUp();
				execPeripherals56362(a.dsp());
				execPeripherals56362(b.dsp());
				fastCalls += quietBefore;
				// Same deadline, same number of interrupts, same owed transmit events: a skipped
				// unit that had work to do would show up in one of them.
				ASSERT_EQ(a.x().getNextExecDeadline(), b.x().getNextExecDeadline()) << "step " << step;
				ASSERT_EQ(a.dsp().getPendingInterruptWriteCount(), b.dsp().getPendingInterruptWriteCount()) << "step " << step;
				ASSERT_EQ(a.x().getHDI08().getTransmitCredits(), b.x().getHDI08().getTransmitCredits()) << "step " << step;
			}
			for (auto* h : {&a, &b})
			{
				h->dsp().regs.instructions += 1;
				h->dsp().regs.cycles += cyclesPerStep[step % std::size(cyclesPerStep)];
			}
		}
		EXPECT_GT(fastCalls, 150u) << "the calls with the clock not due are what the case is about";
		EXPECT_GT(a.dsp().getPendingInterruptWriteCount(), 12u) << "receive, transmit and timer events came";
		EXPECT_GT(a.x().getEsai().getTransmittedFrames(), 40u);
	}

	TEST(PeripheralsReset, TouchesOnlyTheHostInterface)
	{
		LogCapture quiet;
		Dsp56362 h;
		auto& p = h.x();
		// Units of several kinds get a value before the reset: host port, plain word, timer, DMA
		// and ESAI. The host status has to go from 0x1f back to 2, which is HTDE alone, while the
		// values outside the host port stay.
		p.write(0xffffc2, 0x3);
		p.write(0xffffc4, 0x40);
		p.write(0xffffc8, 0x5);
		p.write(0xffffc3, 0x1f);
		p.write(0xffff80, 0x77);
		p.write(0xffff8e, 0x66);
		p.write(0xffffef, 0x55);
		p.write(0xffffb6, 0x200);
		p.reset();
		EXPECT_EQ(p.read(0xffffc2, Nop), 0u);
		EXPECT_EQ(p.read(0xffffc4, Nop), 0u);
		EXPECT_EQ(p.read(0xffffc8, Nop), 0u);
		EXPECT_EQ(p.read(0xffffc3, Nop), 2u);
		EXPECT_EQ(p.read(0xffff80, Nop), 0x77u);
		EXPECT_EQ(p.read(0xffff8e, Nop), 0x66u);
		EXPECT_EQ(p.read(0xffffef, Nop), 0x55u);
		EXPECT_EQ(p.read(0xffffb6, Nop), 0x200u);
	}

	TEST(PeripheralsClock, PctlRecomputesOnlyOnChange)
	{
		LogCapture log;
		Dsp56303 h;
		auto& p = h.x();
		p.write(0xfffffd, 0x000063);
		EXPECT_EQ(p.read(0xfffffd, Nop), 0x63u);
		EXPECT_EQ(p.getEsxiClockRef().getCyclesPerSample(), 12800u);
		EXPECT_EQ(log.count("Clock speed changed to: "), 1u);
		// The same value again: a second log line would mean that the clock was recomputed
		// although nothing changed.
		p.write(0xfffffd, 0x000063);
		EXPECT_EQ(log.count("Clock speed changed to: "), 1u);
	}

	TEST(PeripheralsSymbols, NamesOfEachSet)
	{
		// table is 0 for X, 1 for Y and 2 for P symbols. A mask of 0 asks for the name of the
		// address itself, any other mask for the name of those bits in it.
		struct Row { int table; TWord address; TWord mask; const char* name; };
		const std::vector<Row> rows56303 = {
			{0, 0xffffc2, 0, "M_HCR"}, {0, 0xffffc3, 4, "HSR_HCP"}, {0, 0xffffc2, 8, "HCR_HF2"},
			{0, 0xfffffd, 0, "M_PCTL"}, {0, 0xffffff, 0, "M_IPRC"}, {0, 0xffffbd, 0, "M_PDRC"}, {0, 0xffffb7, 0, "M_SSISR0"},
			{0, 0xffffec, 0, "M_DCR0"}, {0, 0xffffdb, 0, "M_DSR5"}, {0, 0xfffff0, 0, "M_DOR3"}, {0, 0xfffff9, 0, "M_AAR0"},
			{0, 0xfffff6, 0x1000u << 11, "M_BAC11"}, {0, 0xfffff8, 0xf00, "M_BNC"}, {0, 0xffff91, 0, "M_HCSR"},
			{2, 0x24, 0, "int_timer0_compare"}, {2, 0x30, 0, "int_ESSI0_ReceiveData"}, {2, 0x60, 0, "int_hdi08_receiveDataFull"},
		};
		const std::vector<Row> rows56362 = {
			{2, 0x00, 0, "int_reset"}, {2, 0x22, 0, "int_dma5"}, {2, 0x0c, 0, "int_reserved0C"}, {2, 0x4c, 0, "int_reserved4c"},
			{2, 0x54, 0, "int_timer0_compare"}, {2, 0x30, 0, "int_ESAI_ReceiveData"}, {0, 0xffffb3, 0, "M_SAISR"},
			{0, 0xffffbf, 0, "M_PCRC"}, {0, 0xffffc7, 0, "M_HOTX"}, {0, 0xfffff5, 0, "M_IDR"}, {0, 0xffff8f, 0, "M_TCSR0"},
		};
		const auto check = [](const RecordingSymbols& _s, const std::vector<Row>& _rows)
		{
			for (const auto& r : _rows)
			{
				const std::string got = r.mask ? _s.bitName(r.table, r.address, r.mask) : _s.name(r.table, r.address);
				EXPECT_EQ(got, r.name) << std::hex << r.address;
			}
		};

		Dsp56303 a;
		RecordingSymbols sa;
		a.x().addSymbols(sa);
		check(sa, rows56303);

		Dsp56362With67 b;
		RecordingSymbols sb, sy;
		b.x().addSymbols(sb);
		b.y().addSymbols(sy);
		check(sb, rows56362);
		EXPECT_EQ(sy.name(1, 0xffff95), "M_TCR_1");
		EXPECT_EQ(sy.name(2, 0x70), "int_ESAI1_ReceiveData");
		EXPECT_TRUE(sy.name(0, 0xffffb3).empty());

		// the DSP's own disassembler received them too
		std::string name;
		// No call here handed the symbols to the disassembler; building the DSP with its sets did.
		EXPECT_TRUE(b.dsp().getDisassembler().getSymbol(SymbolArea_X, 0xffffc3, name));
		EXPECT_EQ(name, "M_HSR");
	}

	TEST(PeripheralsTerminate, ReleasesTheHostInterfaceAndTheAudioRings)
	{
		Dsp56362With67 h;
		auto& hdi = h.x().getHDI08();
		// The ring is filled so that the thread's extra word blocks. The DSP's terminate has to
		// reach the X set's host port to release it, and the ESAIs of both sets, whose input rings
		// end up full.
		for (uint32_t i = 0; i < HDI08::RingSize; ++i)
			hdi.writeTX(i);
		std::thread dsp([&] { hdi.writeTX(0); });
		std::this_thread::sleep_for(2ms);
		EXPECT_TRUE(finishesWithin([&] { h.dsp().terminate(); }, 5s));
		EXPECT_TRUE(finishesWithin([&] { dsp.join(); }, 5s));
		EXPECT_EQ(h.x().getEsai().getAudioInputs().size(), Audio::RingSize);
		EXPECT_EQ(h.y().getEsai().getAudioInputs().size(), Audio::RingSize);

		Dsp56303 a;
		// Here the set is terminated directly, not through its DSP.
		a.x().terminate();
		EXPECT_EQ(a.x().getEssi(0).getAudioInputs().size(), Audio::RingSize);
		EXPECT_EQ(a.x().getEssi(1).getAudioInputs().size(), Audio::RingSize);
	}
}
