#pragma once

#include <cstddef>
#include <cstdint>

namespace baseLib::test
{
	// Counts the calling thread's allocations through the global operator new while it lives, and
	// the largest request among them. Other threads (a logging thread, say) are never counted.
	// Linking this file replaces the global operator new of the test program.
	class AllocationCounter
	{
	public:
		AllocationCounter();
		~AllocationCounter();
		AllocationCounter(const AllocationCounter&) = delete;
		AllocationCounter& operator=(const AllocationCounter&) = delete;

		uint64_t count() const;
		size_t largest() const;
		void reset();
	};
}
