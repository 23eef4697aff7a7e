#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dsp56k::test
{
	// Runs _work on its own thread and tells whether it finished within _timeout. A thread that
	// does not finish is detached so that the failing test can still report.
	inline bool finishesWithin(const std::function<void()>& _work, const std::chrono::milliseconds _timeout)
	{
		auto task = std::make_shared<std::packaged_task<void()>>(_work);
		auto done = task->get_future();
		std::thread t([task] { (*task)(); });
		if (done.wait_for(_timeout) == std::future_status::ready)
		{
			t.join();
			return true;
		}
		t.detach();
		return false;
	}
}
