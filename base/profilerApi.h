#pragma once

// A thin profiler layer with the vocabulary of the ITT JIT-profiling interface. Every call does
// nothing unless a collector is attached with setProfilerCollector; no collector library is ever
// loaded from the environment, so nothing outside the program chooses code to run inside the host.

#include <atomic>

enum iJIT_IsProfilingActiveFlags
{
	iJIT_NOTHING_RUNNING = 0x0000,
	iJIT_SAMPLING_ON = 0x0001,
};

enum iJIT_JVM_EVENT
{
	iJVM_EVENT_TYPE_SHUTDOWN = 2,
	iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED = 13,
	iJVM_EVENT_TYPE_METHOD_UNLOAD_START = 14,
};

// One pair of the line table of a method: the host code offset from the method's start at which
// the source line ends, and that line's number.
struct LineNumberInfo
{
	unsigned int Offset = 0;
	unsigned int LineNumber = 0;
};

struct iJIT_Method_Load
{
	unsigned int method_id = 0;
	char* method_name = nullptr;
	void* method_load_address = nullptr;
	unsigned int method_size = 0;
	unsigned int line_number_size = 0;
	LineNumberInfo* line_number_table = nullptr;
	unsigned int class_id = 0;
	char* class_file_name = nullptr;
	char* source_file_name = nullptr;
};

// What a profiler (or a test) implements to receive thread names and compiled-code announcements.
// The records passed to notifyEvent are valid only during the call.
class IProfilerCollector
{
public:
	virtual ~IProfilerCollector() = default;

	virtual void threadSetName(const char* _name) = 0;
	virtual int notifyEvent(iJIT_JVM_EVENT _eventType, void* _eventData) = 0;

	virtual iJIT_IsProfilingActiveFlags isProfilingActive() { return iJIT_SAMPLING_ON; }

	// Identifiers start at 1 and are shared by every JIT of the process; 0 means none is left.
	virtual unsigned int newMethodId()
	{
		return m_nextMethodId.fetch_add(1, std::memory_order_relaxed);
	}

private:
	std::atomic<unsigned int> m_nextMethodId{1};
};

// Attaches a collector (null detaches). The collector must stay alive while it is attached.
void setProfilerCollector(IProfilerCollector* _collector);
IProfilerCollector* getProfilerCollector();

// The role of the ITT thread-naming call: passes the calling thread's name to the collector.
void profilerSetThreadName(const char* _name);

iJIT_IsProfilingActiveFlags iJIT_IsProfilingActive();
unsigned int iJIT_GetNewMethodID();
int iJIT_NotifyEvent(iJIT_JVM_EVENT _eventType, void* _eventData);
