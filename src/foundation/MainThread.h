#pragma once

#include "foundation/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

class QObject;

namespace corvallet {

// The main thread is Qt's GUI thread (the thread of the application object).
bool isMainThread();

// Queues `work` to the Qt main loop; it runs on a later turn, never inside the
// caller, also when called from the main thread. Calls from one thread run in
// the order made. Without an application object the work is dropped (logged).
void runOnMain(std::function<void()> work);
// As above, but dropped when `context` is destroyed before it runs. `context`
// must be alive during the call.
void runOnMain(const QObject* context, std::function<void()> work);

// The way a main-thread owner's workers hand their results back to it, ended
// by the owner's lifetime: work posted by way() runs on the main thread while
// the owner lives, and none is posted or run once it is gone. Its end waits
// for a post under way on another thread (a moment: the post only queues), so
// an owner that goes before the application object leaves no hand-back to
// reach the main thread after the application object is gone. Owned and
// destroyed on the main thread; way() and its copies from any thread.
class MainHandBack {
public:
    class Way {
    public:
        // Queues `work` to the main thread (as runOnMain) while the owner
        // lives; dropped, unsaid, once it is gone.
        void post(std::function<void()> work) const;
        void operator()(std::function<void()> work) const { post(std::move(work)); }

    private:
        friend class MainHandBack;
        struct State;
        explicit Way(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    MainHandBack();
    ~MainHandBack();
    MainHandBack(const MainHandBack&) = delete;
    MainHandBack& operator=(const MainHandBack&) = delete;

    Way way() const { return m_way; }

private:
    Way m_way;
};

// Runs `work` on the main thread once `delay` (monotonic) has passed, counted
// from this call. The handle cancels it.
DelayedWork runOnMainAfter(std::chrono::nanoseconds delay, std::function<void()> work);
DelayedWork runOnMainAfter(int milliseconds, std::function<void()> work);
DelayedWork runOnMainAfter(const QObject* context, std::chrono::nanoseconds delay, std::function<void()> work);

// The Scheduler that runs work on the Qt main loop (one precise Qt timer); usable
// from any thread.
Scheduler& mainThreadScheduler();

}  // namespace corvallet
