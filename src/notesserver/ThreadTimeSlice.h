#pragma once

#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvallet {

// A thread's scheduling as sched_getattr and sched_setattr take it (the
// kernel's struct sched_attr, which the C library does not declare).
struct ThreadSchedAttr {
    std::uint32_t size = sizeof(ThreadSchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilMin = 0;
    std::uint32_t utilMax = 0;
};

// The time slice the scheduler gives `thread` (0: the calling one), in
// nanoseconds; none when it cannot be read.
inline std::optional<std::uint64_t> threadTimeSlice(pid_t thread = 0)
{
    ThreadSchedAttr attr;
    if (::syscall(SYS_sched_getattr, thread, &attr, sizeof attr, 0) != 0)
        return std::nullopt;
    return attr.runtime;
}

// Asks the scheduler to give the calling thread its processor back soon after
// it wakes: the request for a short time slice puts its deadline early, so on
// a processor others keep busy a wake-up waits for the running task's slice
// no longer. Its share of the processor, its policy and its nice value stay
// as they were. Where the system has no such request (before Linux 6.12 it
// ignores it) nothing changes.
inline void askShortSlice(std::chrono::microseconds slice)
{
    ThreadSchedAttr attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0)
        return;
    if (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)
        return;
    attr.size = sizeof attr;
    attr.flags = 0;
    attr.runtime = std::uint64_t(std::chrono::nanoseconds(slice).count());
    (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace corvallet
