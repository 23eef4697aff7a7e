#include "editor/led.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
	using jucePluginEditorLib::Led;

	// a component that counts JUCE's alpha-changed notifications
	class Lamp : public juce::Component
	{
	public:
		void alphaChanged() override { ++changes; }
		int alphaByte() const { return juce::roundToInt(getAlpha() * 255.0f); }
		int changes = 0;
	};

	TEST(Led, AlphaTable)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		Lamp lit, unlit;
		lit.setOpaque(true);
		Led led(&lit);
		led.setInvTarget(&unlit);
		EXPECT_EQ(&unlit, led.getInvTarget());
		EXPECT_EQ(-1.0f, led.getValue());

		constexpr float inf = std::numeric_limits<float>::infinity();
		struct Case
		{
			float value;
			int target;		// alpha bytes after the call
			int inverse;
			int notifications;	// of the target by this call
		};
		const Case cases[] = {
			{0.0f, 0, 255, 1},		// the first 0 applies: the stored value was -1
			{0.5f, 128, 128, 1},	// 127.5 to the even neighbour
			{0.5f, 128, 128, 0},	// unchanged: nothing happens
			{0.3f, 76, 178, 1},		// 76.5 to the even neighbour
			{1.2f, 255, 0, 1},
			{std::nanf(""), 255, 0, 0},
			{inf, 255, 0, 0},		// the same byte: no notification
			{-inf, 0, 255, 1},
			{1.0f, 255, 0, 1},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.value);
			const int before = lit.changes;
			led.setValue(c.value);
			EXPECT_EQ(c.target, lit.alphaByte());
			EXPECT_EQ(c.inverse, unlit.alphaByte());
			EXPECT_EQ(c.notifications, lit.changes - before);
			EXPECT_FALSE(lit.isOpaque());
		}
		EXPECT_EQ(128, Led::alphaByte(0.5f));
		EXPECT_EQ(76, Led::alphaByte(0.3f));
	}

	TEST(Led, SourcePollsWhileSet)
	{
		juce::ScopedJuceInitialiser_GUI gui;
		Lamp lit;
		Led led(&lit);
		EXPECT_EQ(nullptr, led.getInvTarget());
		EXPECT_FALSE(led.isTimerRunning());

		float level = 0.25f;
		led.setSourceCallback([&level] { return level; }, 20);
		EXPECT_TRUE(led.isTimerRunning());
		EXPECT_EQ(20, led.getTimerInterval());
		led.timerCallback();
		EXPECT_EQ(64, lit.alphaByte());
		level = 1.0f;
		led.timerCallback();
		EXPECT_EQ(255, lit.alphaByte());

		led.setSourceCallback({}, 20);
		EXPECT_FALSE(led.isTimerRunning());
		led.timerCallback();	// no source: nothing
		EXPECT_EQ(1.0f, led.getValue());
	}
}
