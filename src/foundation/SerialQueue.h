#pragma once

#include "foundation/Clock.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace boost::asio {
class io_context;
}

namespace corvallet {

// A serial dispatch queue: one thread that runs the submitted work one item at
// a time, in submission order. The label (e.g. "com.corvallet.osc.cue") is kept
// whole for logs; the thread's OS name is its last 15 characters, the part that
// tells queues apart.
//
// Shutdown: the destructor lets every item already submitted with async()/sync()
// run (including items those submit while draining), drops delayed work whose
// deadline has not come, then joins the thread. Destroyed from its own thread
// (the last owner released inside a work item), it detaches instead: the thread
// drains the same way and ends by itself.
class SerialQueue final : public Scheduler {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const;

    void async(std::function<void()> work);

    // Runs `work` on the queue and waits for it; exceptions reach the caller.
    // Called from the queue's own thread it runs `work` inline, at once (ahead
    // of queued items) instead of deadlocking.
    template <typename F>
    std::invoke_result_t<F&> sync(F&& work)
    {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_reference_v<R>, "sync() returns values: a reference would let the caller read queue-owned state off the queue");
        if (isCurrent())
            return work();
        if constexpr (std::is_void_v<R>) {
            syncWait([&] { work(); });
        } else {
            std::optional<R> result;
            syncWait([&] { result.emplace(work()); });
            return std::move(*result);
        }
    }

    DelayedWork asyncAfter(std::chrono::nanoseconds delay, std::function<void()> work)
    {
        return schedule(delay, std::move(work));
    }

    bool isCurrent() const;

    // The io_context that this queue's thread runs, for Asio I/O objects that
    // live on the queue (src/platform/net only): their completion handlers run
    // as work of this queue. Close such objects before the queue is destroyed;
    // an operation still pending keeps its thread from finishing.
    boost::asio::io_context& ioContext();

    // The queue whose thread is calling, or nullptr.
    static SerialQueue* current();

    // A wake of the queue that any thread may ring, a real-time one among
    // them, without taking anything from the heap or a lock another thread
    // could hold (async posts through Asio's own mutex): an eventfd the
    // queue's thread watches. Each ring runs `work` on the queue, rings
    // that come before it runs folding into that one run. Destroy it
    // before the queue (its watch keeps the queue's thread from ending);
    // `work` is not run again once it is destroyed.
    class Wake {
    public:
        ~Wake();
        Wake(const Wake&) = delete;
        Wake& operator=(const Wake&) = delete;
        // Any thread.
        void ring();

        struct State;

    private:
        friend class SerialQueue;
        explicit Wake(std::shared_ptr<State> state);
        std::shared_ptr<State> m_state;
    };
    // Should no eventfd be had (the process is out of descriptors), the
    // wake posts through async instead.
    std::unique_ptr<Wake> makeWake(std::function<void()> work);

    // Scheduler
    const Clock& clock() const override;
    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override;

private:
    struct Impl;
    void syncWait(const std::function<void()>& work);

    std::shared_ptr<Impl> m_impl;
};

}  // namespace corvallet
