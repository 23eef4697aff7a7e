#include "base/threadUtils.h"

#include "base/logging.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
	// Windows' lowest, below normal, normal, above normal and time critical, as nice values and
	// one real-time class.
	constexpr std::array<ThreadPriority, 5> g_priorities{{
		{false, 10},
		{false, 5},
		{false, 0},
		{false, -5},
		{true, 80},
	}};

	bool applyPriority(const ThreadPriority& _p)
	{
		if (_p.realtime)
		{
			sched_param param{};
			param.sched_priority = _p.value;
			return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
		}

		int policy = SCHED_OTHER;
		sched_param current{};
		if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy != SCHED_OTHER)
		{
			sched_param param{};
			if (pthread_setschedparam(pthread_self(), SCHED_OTHER, &param) != 0)
				return false;
		}

		// on Linux the nice value of PRIO_PROCESS with a thread id applies to that thread only
		const auto tid = static_cast<id_t>(syscall(SYS_gettid));
		return setpriority(PRIO_PROCESS, tid, _p.value) == 0;
	}
}

bool getThreadPriorityForLevel(const int _level, ThreadPriority& _priority)
{
	if (_level < -2 || _level > 2)
		return false;
	_priority = g_priorities[static_cast<size_t>(_level + 2)];
	return true;
}

bool setCurrentThreadPriority(const int _level)
{
	ThreadPriority p;
	if (!getThreadPriorityForLevel(_level, p))
		return false;

	if (applyPriority(p))
		return true;

	LOG("Failed to set thread priority to " << (p.realtime ? "SCHED_FIFO " : "nice ") << p.value);
	return false;
}

void setThreadNameForDebugger(const std::string& _name)
{
	const auto name = truncateThreadName(_name);
	pthread_setname_np(pthread_self(), name.c_str());
}
