#pragma once

// A gate that the threads of a test wait at until the test opens it: a
// folder that takes no writes until then, say. Opening it twice is opening
// it once.

#include <condition_variable>
#include <mutex>

namespace corvallet::test {

struct OpenGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;

    void waitOpen()
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return open; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

}  // namespace corvallet::test
