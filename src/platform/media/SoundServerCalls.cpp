/*
 * Runs calls that may block on a server, in order, on a detached worker thread, and bounds how
 * long a caller waits for them. run() and post() both go through queue(), which starts work() when
 * no worker is going; the worker ends once the queue is empty. Their state sits in one Shared
 * under its lock, which the worker owns too, so calls can finish after the object is gone. A
 * separate process-wide table counts device closes under way, so that an open can wait for them.
 */
#include "platform/media/SoundServerCalls.h"

#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"

#include <algorithm>
#include <map>
#include <thread>

namespace corvallet {

// `working` changes only under the lock, and the worker clears it in the same hold in which it
// finds the queue empty. A new call is therefore either picked up by that worker or starts
// another.
void SoundServerCalls::queue(std::function<void()> call, std::unique_lock<std::mutex>& guard)
{
    (void)guard;  // held by the caller
    m_shared->queue.push_back(std::move(call));
    ++m_shared->pending;
    if (!m_shared->working) {
        m_shared->working = true;
        std::thread(&SoundServerCalls::work, m_shared).detach();
    }
}

bool SoundServerCalls::run(std::function<void()> call, std::function<bool()> keepWaiting)
{
    auto done = std::make_shared<bool>(false);
    std::unique_lock guard(m_shared->lock);
    // The worker holds the shared state while it runs the call.
    queue([call = std::move(call), done, shared = m_shared.get()]() mutable {
              call();
              call = nullptr;
              std::lock_guard finished(shared->lock);
              *done = true;
              shared->wake.notify_all();
          },
          guard);
    // The limit counts from queueing, so time spent behind earlier calls is part of it: behind one
    // that takes 1.5 s, this call has 0.5 s left.
    const auto until = std::chrono::steady_clock::now() + kLimit;
    // Not waited for: it overruns as a waited call would, should it still be
    // under way at its bound.
    const auto overrunsUnlessBack = [&] {
        runOnMainAfter(std::chrono::duration_cast<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now()),
                       [done, shared = m_shared] {
                           std::lock_guard late(shared->lock);
                           if (!*done)
                               overrun(*shared);
                       });
    };
    // The new call stays queued behind the stalled one; only the waiting is skipped.
    if (stalled(*m_shared))
        return false;
    if (isMainThread()) {
        overrunsUnlessBack();
        return false;
    }
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        const auto wait = keepWaiting ? std::min<std::chrono::steady_clock::duration>(kKeepWaitingLook, until - now) : until - now;
        if (m_shared->wake.wait_for(guard, wait, [&] { return *done; }))
            return true;
        if (!keepWaiting || std::chrono::steady_clock::now() >= until)
            continue;
        guard.unlock();
        const bool keep = keepWaiting();
        guard.lock();
        // The call may have returned while the lock was let go for keepWaiting(); it then counts
        // as made, whatever the answer was.
        if (*done)
            return true;
        if (!keep) {
            overrunsUnlessBack();
            return false;
        }
    }
    overrun(*m_shared);
    return false;
}

void SoundServerCalls::post(std::function<void()> call, std::function<void()> unanswered)
{
    if (!unanswered) {
        std::unique_lock guard(m_shared->lock);
        queue(std::move(call), guard);
        return;
    }
    auto returned = std::make_shared<bool>(false);  // under the lock
    bool alreadyStalled = false;
    {
        std::unique_lock guard(m_shared->lock);
        alreadyStalled = stalled(*m_shared);
        queue([call = std::move(call), returned, shared = m_shared.get()]() mutable {
                  call();
                  call = nullptr;
                  std::lock_guard finished(shared->lock);
                  *returned = true;
              },
              guard);
    }
    // The bound passed with the call not returned: it overran, as for a
    // caller that waited, and the calls read as stalled until it returns.
    auto sayUnanswered = [returned, shared = m_shared, unanswered = std::move(unanswered)] {
        {
            std::lock_guard guard(shared->lock);
            if (*returned)
                return;
            overrun(*shared);
        }
        unanswered();
    };
    if (alreadyStalled)
        runOnMain(std::move(sayUnanswered));
    else
        runOnMainAfter(kLimit, std::move(sayUnanswered));
}

// Needs the lock held. The mark lasts until a call returns, when work() clears it.
void SoundServerCalls::overrun(Shared& shared)
{
    shared.overran = true;
    // Its thread is never waited for: till the call returns the process
    // ends without its exit handlers.
    if (!shared.leftBehind)
        shared.leftBehind = LeftBehindWork::leave(QStringLiteral("a sound server call"));
}

namespace {

struct ClosesUnderWay {
    std::mutex lock;
    std::condition_variable done;
    std::map<QString, int> devices;
};

ClosesUnderWay& closesUnderWay()
{
    static auto* const closes = new ClosesUnderWay;  // left to the process's end with its calls
    return *closes;
}

}  // namespace

std::shared_ptr<void> SoundServerCalls::closeUnderWay(const QString& device)
{
    ClosesUnderWay& closes = closesUnderWay();
    {
        std::lock_guard guard(closes.lock);
        ++closes.devices[device];
    }
    // The pointer held is null, yet the deleter runs when the last copy goes. Two closes of one
    // device count 2, then 1; the entry is erased, and awaitClose() let through, only when the
    // second lets go.
    return std::shared_ptr<void>(nullptr, [device](void*) {
        ClosesUnderWay& closes = closesUnderWay();
        {
            std::lock_guard guard(closes.lock);
            if (const auto it = closes.devices.find(device); it != closes.devices.end() && --it->second <= 0)
                closes.devices.erase(it);
        }
        closes.done.notify_all();
    });
}

bool SoundServerCalls::awaitClose(const QString& device, std::chrono::steady_clock::time_point until)
{
    ClosesUnderWay& closes = closesUnderWay();
    std::unique_lock guard(closes.lock);
    // With no close of the device under way this returns true at once, even when `until` has
    // passed.
    return closes.done.wait_until(guard, until, [&] { return !closes.devices.count(device); });
}

bool SoundServerCalls::stalled(const Shared& shared)
{
    if (shared.pending == 0)
        return false;
    // The second test finds a call that nobody timed: posted without `unanswered`, it reads as
    // stalled 2 s after it began.
    return shared.overran || (shared.underWay && std::chrono::steady_clock::now() - shared.callSince >= kLimit);
}

bool SoundServerCalls::stalled() const
{
    std::lock_guard guard(m_shared->lock);
    return stalled(*m_shared);
}

bool SoundServerCalls::idle() const
{
    std::lock_guard guard(m_shared->lock);
    return m_shared->pending == 0;
}

void SoundServerCalls::work(std::shared_ptr<Shared> shared)
{
    std::unique_lock guard(shared->lock);
    while (!shared->queue.empty()) {
        std::function<void()> call = std::move(shared->queue.front());
        shared->queue.pop_front();
        shared->callSince = std::chrono::steady_clock::now();
        shared->underWay = true;
        guard.unlock();
        // Made with the lock released, so others can queue more or give up waiting meanwhile. The
        // captures are dropped before the lock is taken again, as their destructors may take time
        // too.
        call();
        call = nullptr;
        guard.lock();
        shared->underWay = false;
        --shared->pending;
        // A late call's overrun is over; the next is timed afresh.
        shared->overran = false;
        shared->leftBehind.reset();
    }
    shared->working = false;
}

}  // namespace corvallet
