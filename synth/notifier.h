#pragma once

#include <functional>
#include <string>

// Messages for the user (a missing firmware, a failed device): always logged, and shown by
// whatever hook the front end installs (a message box in the plug-in, a recorder in tests).
namespace synthLib
{
	enum class NotifyLevel
	{
		Info,
		Warning,
		Error,
	};

	struct Notification
	{
		NotifyLevel level = NotifyLevel::Warning;
		std::string title;
		std::string text;
		// Runs when the user closed the box with its button; not when the box goes otherwise (the
		// plug-in is unloaded while it is open). May be empty.
		std::function<void()> onClosed;
		// Whose box it is: it goes before its owner does
		const void* owner = nullptr;
	};

	using NotifyHook = std::function<void(const Notification&)>;

	// Replaces the hook; an empty hook leaves only the log line. Returns the previous hook.
	NotifyHook setNotifyHook(NotifyHook _hook);
	bool hasNotifyHook();

	// Logs title and text, then hands the notification to the hook, on the calling thread.
	void notify(const Notification& _notification);
}
