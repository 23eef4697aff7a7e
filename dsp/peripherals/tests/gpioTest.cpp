/*
 * Checks the port registers and their change callbacks, on EsaiPortC, where the effective control
 * word combines two registers, and on the plain Gpio.
 */
#include "dsp/peripherals/gpio.h"

#include <gtest/gtest.h>

namespace dsp56k::test
{
	TEST(EsaiPortC, ControlIsPcrcExclusiveOrPrrc)
	{
		EsaiPortC port;
		int controlCalls = 0, dataCalls = 0;
		port.setControlCallback([&] { ++controlCalls; });
		port.setDataCallback([&] { ++dataCalls; });

		struct Step { bool prrc; uint32_t value; uint32_t control; int calls; };
		// Both registers start at 0. The last step gives 0x0ff ^ 0x0f0 = 0x00f, and the callback
		// follows this result, not the register written.
		const Step steps[] = {
			{true, 0x0f0, 0x0f0, 1},
			{false, 0x0f0, 0x000, 2},
			{false, 0x0f0, 0x000, 2},	// unchanged control word: no callback
			{true, 0x0ff, 0x00f, 3},
		};
		for (const auto& s : steps)
		{
			if (s.prrc)
				port.setDirection(s.value);
			else
				port.setControl(s.value);
			EXPECT_EQ(port.getControl(), s.control);
			EXPECT_EQ(controlCalls, s.calls);
		}
		EXPECT_EQ(*port.getControlPtr(), 0x0f0u);	// PCRC itself
		EXPECT_EQ(port.getDirection(), 0x0ffu);

		port.setData(5);
		// Writing the same data again does not call back.
		port.setData(5);
		EXPECT_EQ(dataCalls, 1);
		EXPECT_EQ(port.readData(), 0u);	// no pin is ever driven
	}

	TEST(Gpio, PlainPortStoresAndCallsOnChange)
	{
		Gpio port;
		int calls = 0;
		port.setControlCallback([&] { ++calls; });
		port.setDirection(1);
		port.setDirection(1);
		port.setControl(2);
		EXPECT_EQ(calls, 2);
		EXPECT_EQ(*port.getControlPtr(), 2u);
		port.setControlCallback({});	// an empty callback becomes a do-nothing one
		// Changes the control word, so the replaced callback is really invoked; the test passes by
		// getting through it.
		port.setControl(3);
	}
}
