#pragma once

#include <string>

// Thread and time helpers; they always act on the calling thread.

// Blocks for the given milliseconds on the steady clock; 0 or less returns at once.
void sleepMilliseconds(int _milliseconds);

// Names the calling thread for debuggers (visible in /proc/self/task/*/comm; the kernel keeps
// 15 characters, so longer names are cut).
void setThreadNameForDebugger(const std::string& _name);

// Names the calling thread for debuggers and for an attached profiler.
void setCurrentThreadName(const std::string& _name);

// Level -2 (lowest) .. 2 (time critical). False for a level out of range (without a message) or
// when the system refuses the change (logged); the thread then keeps its old priority.
bool setCurrentThreadPriority(int _level);

// How a priority level is expressed on this platform: a scheduling class and its value.
struct ThreadPriority
{
	bool realtime = false;	// true: SCHED_FIFO with value as its priority; false: SCHED_OTHER with value as nice
	int value = 0;
};

// False when the level is out of range.
bool getThreadPriorityForLevel(int _level, ThreadPriority& _priority);

// The name as the system stores it: at most 15 bytes, not cutting a UTF-8 character in two.
std::string truncateThreadName(const std::string& _name);
