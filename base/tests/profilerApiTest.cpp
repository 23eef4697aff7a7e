/*
 * Exercises the profiler entry points with and without a collector. While none is attached they
 * report nothing running and return 0; while one is attached, the fake records in its vectors what
 * is forwarded. The attached collector is one global slot shared by the tests, so a test has to
 * set it back to null before its local collector goes out of scope.
 */
#include "base/profilerApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	class FakeCollector : public IProfilerCollector
	{
	public:
		void threadSetName(const char* _name) override { threadNames.emplace_back(_name); }

		int notifyEvent(const iJIT_JVM_EVENT _eventType, void* _eventData) override
		{
			events.push_back(_eventType);
			if (_eventType == iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED)
			{
				const auto* m = static_cast<const iJIT_Method_Load*>(_eventData);
				// The event only points at the caller's name and line table, so both are copied
				// here for the checks that follow later.
				methodNames.emplace_back(m->method_name);
				lines.assign(m->line_number_table, m->line_number_table + m->line_number_size);
			}
			// The 1 tells a forwarded event from the 0 that iJIT_NotifyEvent returns with nothing
			// attached.
			return 1;
		}

		std::vector<std::string> threadNames;
		std::vector<iJIT_JVM_EVENT> events;
		std::vector<std::string> methodNames;
		std::vector<LineNumberInfo> lines;
	};

	TEST(ProfilerApi, DoesNothingWithoutCollector)
	{
		setProfilerCollector(nullptr);
		EXPECT_EQ(iJIT_NOTHING_RUNNING, iJIT_IsProfilingActive());
		EXPECT_EQ(0u, iJIT_GetNewMethodID());
		iJIT_Method_Load m;
		EXPECT_EQ(0, iJIT_NotifyEvent(iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED, &m));
		profilerSetThreadName("ignored");
	}

	TEST(ProfilerApi, AttachedCollectorReceivesCalls)
	{
		FakeCollector collector;
		setProfilerCollector(&collector);

		EXPECT_EQ(iJIT_SAMPLING_ON, iJIT_IsProfilingActive());
		EXPECT_EQ(1u, iJIT_GetNewMethodID());
		// IDs count up from 1, which leaves 0 to mean that no collector is attached.
		EXPECT_EQ(2u, iJIT_GetNewMethodID());

		char name[] = "000100-000105_1_L";
		char cls[] = "dsp56k::Jit";
		LineNumberInfo table[] = {{0, 1}, {12, 2}, {20, 3}};
		iJIT_Method_Load m;
		m.method_id = 3;
		m.method_name = name;
		m.class_file_name = cls;
		m.line_number_size = 3;
		m.line_number_table = table;
		EXPECT_EQ(1, iJIT_NotifyEvent(iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED, &m));

		profilerSetThreadName("jitSourceWriter");
		setProfilerCollector(nullptr);

		EXPECT_EQ(nullptr, getProfilerCollector());
		ASSERT_EQ(1u, collector.methodNames.size());
		EXPECT_EQ("000100-000105_1_L", collector.methodNames[0]);
		ASSERT_EQ(3u, collector.lines.size());
		EXPECT_EQ(20u, collector.lines[2].Offset);
		EXPECT_EQ(3u, collector.lines[2].LineNumber);
		EXPECT_EQ(std::vector<std::string>{"jitSourceWriter"}, collector.threadNames);
	}
}
