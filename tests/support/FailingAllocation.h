#pragma once

// A heap that is full for a moment, on the calling thread only: the test
// program that uses this has its operator new fail (std::bad_alloc) at the
// allocation of this thread `allocations` from now (0: the next one), and at
// none after it. A negative count fails none.
namespace corvallet::test {

void failAllocationAfter(int allocations);

}  // namespace corvallet::test
