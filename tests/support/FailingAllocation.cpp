// Linked only into a program that calls failAllocationAfter: its operator new
// replaces the library's there, as the library's but for the allocation a
// test armed on its own thread.
#include "support/FailingAllocation.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Allocations on this thread still to be made before one fails; negative:
// none fails.
thread_local int t_allocationsBeforeFailure = -1;

}  // namespace

void corvallet::test::failAllocationAfter(int allocations)
{
    t_allocationsBeforeFailure = allocations;
}

void* operator new(std::size_t size)
{
    if (t_allocationsBeforeFailure >= 0 && t_allocationsBeforeFailure-- == 0)
        throw std::bad_alloc();
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
