/*
 * Replaces the program's global operator new and delete with malloc and free, and keeps figures
 * per thread while at least one AllocationCounter lives on that thread. The thread-local variables
 * are shared by all counters of a thread, so constructing a nested one also zeroes the figures of
 * the outer one.
 */
#include "allocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
	thread_local int t_scopes = 0;
	thread_local uint64_t t_count = 0;
	thread_local size_t t_largest = 0;
}

void* operator new(const size_t _size)
{
	if (t_scopes)
	{
		++t_count;
		if (_size > t_largest)
			t_largest = _size;
	}
	// malloc(0) may return null, which would look like a failure here, so an empty request takes
	// one byte.
	if (void* p = std::malloc(_size ? _size : 1))
		return p;
	throw std::bad_alloc();
}
// std::stable_sort's buffer comes from the nothrow form; left to the sanitizer's runtime, it would
// be freed here by the other allocator
void* operator new(const size_t _size, const std::nothrow_t&) noexcept
{
	try
	{
		return operator new(_size);
	}
	catch (const std::bad_alloc&)
	{
		return nullptr;
	}
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* _p) noexcept { std::free(_p); }
void operator delete(void* _p, const std::nothrow_t&) noexcept { std::free(_p); }
void operator delete(void* _p, size_t) noexcept { std::free(_p); }
#pragma GCC diagnostic pop

namespace baseLib::test
{
	AllocationCounter::AllocationCounter()
	{
		++t_scopes;
		reset();
	}

	AllocationCounter::~AllocationCounter()
	{
		--t_scopes;
	}

	uint64_t AllocationCounter::count() const { return t_count; }
	size_t AllocationCounter::largest() const { return t_largest; }

	void AllocationCounter::reset()
	{
		t_count = 0;
		t_largest = 0;
	}
}
