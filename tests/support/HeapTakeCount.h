#pragma once

// Counts each thread's takes from the heap (malloc, calloc, realloc: the
// program's own definitions stand in for the C library's, which they call,
// so Qt's and the standard library's takes are counted too). Include it in
// one source file of a test program only; it changes nothing else.

#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
}

namespace corvallet::test::heaptakes {
__attribute__((tls_model("initial-exec"))) inline thread_local std::uint64_t t_taken = 0;
}  // namespace corvallet::test::heaptakes

extern "C" {
void* malloc(std::size_t size)
{
    ++corvallet::test::heaptakes::t_taken;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    ++corvallet::test::heaptakes::t_taken;
    return __libc_calloc(count, size);
}
void* realloc(void* memory, std::size_t size)
{
    ++corvallet::test::heaptakes::t_taken;
    return __libc_realloc(memory, size);
}
}

namespace corvallet::test {

// The calling thread's takes from the heap so far.
inline std::uint64_t heapTakesOnThisThread()
{
    return heaptakes::t_taken;
}

}  // namespace corvallet::test
