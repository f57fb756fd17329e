// CPU time of the calling thread: the views' benches measure what the main
// thread spends, not what worker queues do beside it.
#pragma once

#include <ctime>

namespace corvallet::bench {

inline double mainThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace corvallet::bench
