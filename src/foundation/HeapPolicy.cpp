#include "foundation/HeapPolicy.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace corvallet::HeapPolicy {

namespace {

// One thread, started on the first request and kept for the life of the
// process, runs the releases one after another.
class Releaser {
public:
    int request()
    {
        std::lock_guard guard(m_lock);
        const int number = ++m_requested;
        if (!m_started) {
            m_started = true;
            std::thread([this] { run(); }).detach();
        }
        m_wake.notify_one();
        return number;
    }
    int requested()
    {
        std::lock_guard guard(m_lock);
        return m_requested;
    }
    int done() const { return m_done.load(); }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "heap-release");
        std::unique_lock guard(m_lock);
        int answered = 0;
        for (;;) {
            m_wake.wait(guard, [&] { return m_requested > answered; });
            // Every request made before this walk starts is answered by it.
            const int upTo = m_requested;
            guard.unlock();
            malloc_trim(0);
            m_done.store(upTo);
            guard.lock();
            answered = upTo;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_requested = 0;
    bool m_started = false;
    std::atomic<int> m_done{0};
};

// Never destroyed: its thread may still be walking the heap as the process ends.
Releaser& releaser()
{
    static Releaser* const shared = new Releaser;
    return *shared;
}

}  // namespace

bool applyAtStart()
{
    bool applied = mallopt(M_ARENA_MAX, kArenaLimit) == 1;
    // A fixed threshold also stops the allocator raising it (and the trim
    // threshold with it) as mapped blocks are freed.
    applied = mallopt(M_MMAP_THRESHOLD, int(kMappedBlockBytes)) == 1 && applied;
    return applied;
}

void releaseFreedMemory()
{
    releaser().request();
}

int releasesRequested()
{
    return releaser().requested();
}

int releasesDone()
{
    return releaser().done();
}

}  // namespace corvallet::HeapPolicy
