#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvallet {

// One requester's work whose answer comes back on the main thread: only the
// newest request's (an older one still running is superseded) and none once
// this object is gone or cancel() ran. Work superseded before it starts does
// not run at all; running work may ask `superseded()` to stop early. Work
// that reads a folder a person chose runs on that folder's queue
// (FolderQueues), other work on the global thread pool. Work must hold copies
// of what it reads, never the requester. Main-thread object.
class NewestPoolAnswer {
public:
    // Runs on the pool; what it returns runs on the main thread while the
    // request is still the newest (an empty function answers nothing).
    using Work = std::function<std::function<void()>(const std::function<bool()>& superseded)>;

    NewestPoolAnswer();
    ~NewestPoolAnswer();
    NewestPoolAnswer(const NewestPoolAnswer&) = delete;
    NewestPoolAnswer& operator=(const NewestPoolAnswer&) = delete;

    // Work that reads no folder a person chose.
    void start(Work work);
    // Work that reads `folder` (empty: as start(work)).
    void start(const QString& folder, Work work);
    // No answer of a request made so far arrives.
    void cancel();

private:
    std::shared_ptr<std::atomic<std::uint64_t>> m_generation;
};

}  // namespace corvallet
