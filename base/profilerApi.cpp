/*
 * Forwards profiler calls to the one attached collector and returns a neutral value when there is
 * none.
 */
#include "base/profilerApi.h"

namespace
{
	std::atomic<IProfilerCollector*> g_collector{nullptr};

	IProfilerCollector* collector()
	{
		// Acquire pairs with the release in setProfilerCollector, so a thread that sees the
		// pointer also sees the constructed collector.
		return g_collector.load(std::memory_order_acquire);
	}
}

void setProfilerCollector(IProfilerCollector* _collector)
{
	g_collector.store(_collector, std::memory_order_release);
}

IProfilerCollector* getProfilerCollector()
{
	return collector();
}

void profilerSetThreadName(const char* _name)
{
	if (auto* c = collector(); c && _name)
		c->threadSetName(_name);
}

iJIT_IsProfilingActiveFlags iJIT_IsProfilingActive()
{
	// One load serves both test and call, as another thread may detach in between.
	auto* c = collector();
	return c ? c->isProfilingActive() : iJIT_NOTHING_RUNNING;
}

unsigned int iJIT_GetNewMethodID()
{
	auto* c = collector();
	return c ? c->newMethodId() : 0;
}

int iJIT_NotifyEvent(const iJIT_JVM_EVENT _eventType, void* _eventData)
{
	auto* c = collector();
	return c ? c->notifyEvent(_eventType, _eventData) : 0;
}
