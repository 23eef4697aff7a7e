/*
 * Logs a notification and passes it to the one process-wide hook, which g_hookMutex guards against
 * being replaced while it is read.
 */
#include "synth/notifier.h"

#include "base/logging.h"

#include <mutex>

namespace synthLib
{
	namespace
	{
		std::mutex g_hookMutex;
		NotifyHook g_hook;
	}

	NotifyHook setNotifyHook(NotifyHook _hook)
	{
		const std::lock_guard lock(g_hookMutex);
		// After the swap _hook holds the previous hook, which is returned.
		std::swap(g_hook, _hook);
		return _hook;
	}

	bool hasNotifyHook()
	{
		const std::lock_guard lock(g_hookMutex);
		return static_cast<bool>(g_hook);
	}

	void notify(const Notification& _notification)
	{
		LOG(_notification.title << ": " << _notification.text);

		NotifyHook hook;
		{
			const std::lock_guard lock(g_hookMutex);
			hook = g_hook;
		}
		// called without the lock: a hook may well notify again
		if (hook)
			hook(_notification);
	}
}
