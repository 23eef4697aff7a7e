/*
 * Checks that single patches, lists and identity-bound sets change DSP memory when their
 * conditions hold and leave it alone when they don't. The fixture wires a real memory and DSP
 * together with peripherals that do nothing, and tests compare both the memory words and the
 * logged messages. A patch gives area, address, expected old value and new value; equal old and
 * new values mean that the current content is not checked.
 */
#include "synth/dspMemoryPatch.h"

#include "base/logging.h"
#include "base/tests/support/logCapture.h"
#include "dsp/unit/dspUnit.h"
#include "dsp/peripherals/peripherals.h"

#include <gtest/gtest.h>

#include <mutex>

namespace synthLib
{
	namespace
	{
		using namespace dsp56k;

		// The member order is part of the setup: the memory needs the validator, and the DSP needs
		// the memory and both peripherals, so each must be constructed before its user.
		class DspMemoryPatchTest : public testing::Test
		{
		protected:
			DspMemoryPatchTest()
				: m_memory(m_validator, 0x10000, 0x8000, nullptr, false)
				, m_dsp(m_memory, &m_periphX, &m_periphY)
			{
			}

			bool logged(const std::string& _text) const { return m_log.contains(_text); }

			DefaultMemoryValidator m_validator;
			Memory m_memory;
			PeripheralsNop m_periphX;
			PeripheralsNop m_periphY;
			DspUnit m_dsp;
			baseLib::test::LogCapture m_log;	// last: what the DSP logs while it is built is not captured
		};
	}

	TEST_F(DspMemoryPatchTest, TextForm)
	{
		const DspMemoryPatch withExpectation{MemArea_X, 0x12a, 0x7fffff, 0x000001};
		EXPECT_EQ("X:00012a=000001, expected old = 7fffff", withExpectation.toString());
		const DspMemoryPatch plain{MemArea_P, 0x1000, 0x123456, 0x123456};
		EXPECT_EQ("P:001000=123456", plain.toString());
		// 3 is not a valid area, so the text shows a question mark instead of a letter.
		const DspMemoryPatch invalid{static_cast<EMemArea>(3), 1, 2, 2};
		EXPECT_EQ("?:000001=000002", invalid.toString());
	}

	TEST_F(DspMemoryPatchTest, RefusalsLeaveMemoryUntouched)
	{
		m_memory.set(MemArea_Y, 0x10, 0x111111);

		struct Case
		{
			DspMemoryPatch patch;
			const char* message;
		};
		// One row per reason to refuse: a bad area, the first address past the end of Y (size
		// 0x8000, so 0x7fff is the last), and an old value that differs from the 0x111111 stored
		// above.
		const Case cases[] = {
			{{static_cast<EMemArea>(3), 0x10, 0, 0}, "Failed to apply patch, memory area is not valid, for patch ?:000010=000000"},
			{{MemArea_Y, 0x8000, 5, 5}, "Failed to apply patch, address 008000 is out of range, area Y size is 008000, for patch Y:008000=000005"},
			{{MemArea_Y, 0x10, 0x222222, 0x333333}, "Failed to apply patch, expected current value to be 222222 but current value is 111111, for patch Y:000010=333333, expected old = 222222"},
		};
		for (const auto& c : cases)
		{
			m_log.clear();
			EXPECT_FALSE(c.patch.apply(m_dsp));
			EXPECT_TRUE(logged(c.message)) << c.message;
			EXPECT_EQ(0x111111u, m_memory.get(MemArea_Y, 0x10));
		}
	}

	TEST_F(DspMemoryPatchTest, AppliesToEachAreaAndInvalidatesProgramWords)
	{
		// The value has 25 bits. Memory keeps the low 24, giving abcdef, while the log line prints
		// the value as it was given.
		const DspMemoryPatch px{MemArea_P, 0x20, 0x000000, 0x1abcdef};
		const DspMemoryPatch xx{MemArea_X, 0x20, 0x000000, 0x000042};
		const DspMemoryPatch yy{MemArea_Y, 0x21, 0x000000, 0x000043};

		EXPECT_TRUE(px.apply(m_dsp));
		EXPECT_TRUE(xx.apply(m_dsp));
		EXPECT_TRUE(yy.apply(m_dsp));
		EXPECT_EQ(0xabcdefu, m_memory.get(MemArea_P, 0x20));
		EXPECT_EQ(0x42u, m_memory.get(MemArea_X, 0x20));
		EXPECT_EQ(0x43u, m_memory.get(MemArea_Y, 0x21));
		EXPECT_TRUE(logged("Successfully applied patch P:000020=1abcdef, expected old = 000000"));

		// the P write went through the DSP, which told the recompiler
		EXPECT_EQ(0x20u, m_dsp.jit().getHighestWrittenPAddress());
	}

	TEST_F(DspMemoryPatchTest, ListsContinueAfterAFailure)
	{
		// The middle entry is out of range, which makes the overall result false, but the entries
		// on both sides of it are still written.
		const std::vector<DspMemoryPatch> list = {
			{MemArea_X, 1, 1, 1},
			{MemArea_X, 0x9000, 2, 2},
			{MemArea_X, 3, 3, 3},
		};
		EXPECT_FALSE(DspMemoryPatch::apply(m_dsp, list));
		EXPECT_EQ(1u, m_memory.get(MemArea_X, 1));
		EXPECT_EQ(3u, m_memory.get(MemArea_X, 3));
		// An empty list has nothing that could fail and counts as success.
		EXPECT_TRUE(DspMemoryPatch::apply(m_dsp, {}));
	}

	TEST_F(DspMemoryPatchTest, PatchSetsApplyOnlyToTheirIdentities)
	{
		DspMemoryPatches set;
		set.patches = {{MemArea_X, 5, 5, 5}};
		const DspMemoryPatches::Identity id{1, 2, 3, 4};

		EXPECT_FALSE(set.apply(m_dsp, id));	// no identities at all
		// Differs from id in the last member alone, so a partial match must not be enough.
		set.ids = {{1, 2, 3, 5}};
		EXPECT_FALSE(set.apply(m_dsp, id));
		EXPECT_EQ(0u, m_memory.get(MemArea_X, 5));

		// One matching identity suffices, even with a foreign one ahead of it in the list.
		set.ids.push_back(id);
		EXPECT_TRUE(set.apply(m_dsp, id));
		EXPECT_EQ(5u, m_memory.get(MemArea_X, 5));
	}
}
