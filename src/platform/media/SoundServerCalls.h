#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace corvallet {

// The calls of one sound server client (a JACK client, a stream) that wait
// on its server: libjack's deactivate and close wait for the server's answer
// on its socket with no bound of their own, so a stopped or stalled server
// would hold the caller for as long as it stays so. They are made in order
// on a thread of their own, which the caller waits for at most kLimit; a call
// that overruns holds up that thread only, and later calls are queued behind
// it without a wait. What a call needs it holds itself (its captures go on
// that thread, once it has returned), so it may end after its owner has gone.
class SoundServerCalls {
public:
    static constexpr std::chrono::seconds kLimit{2};

    // True when the call was made within kLimit.
    bool run(std::function<void()> call);

    // A call that overran has not returned yet.
    bool overran() const;

private:
    struct Shared {
        mutable std::mutex lock;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        bool working = false;
        bool overran = false;
    };

    static void work(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace corvallet
