#pragma once

#include <functional>
#include <string>
#include <vector>

namespace juce
{
	class Component;
}

namespace pluginLib::messageBoxes
{
	enum class Icon
	{
		Info,
		Warning,
		Question,
	};

	struct Options
	{
		Icon icon = Icon::Info;
		std::string title;
		std::string text;
		std::vector<std::string> buttons{"OK"};
		juce::Component* associated = nullptr;
		// whoever's state the result touches: its boxes go with it (closeBoxes)
		const void* owner = nullptr;
	};

	// The index of the button pressed; a box that goes any other way (its owner closes it) gives
	// no answer
	constexpr int NoButton = -1;
	using Result = std::function<void(int _button)>;

	// An asynchronous box on the message thread, not modal (no modal loop, no modal state that
	// would keep a closed editor alive in its host)
	void show(const Options& _options, Result _onResult);

	// Deletes every box of that owner, and every box associated with that component or one inside
	// it, without calling their results: an owner calls it before it goes, so that no box paints
	// or answers after it. Message thread (or under its lock).
	void closeBoxes(const void* _owner);

	// The boxes shown and not yet gone
	size_t getOpenBoxCount();
}
