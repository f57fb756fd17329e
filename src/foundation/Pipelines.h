#pragma once

#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/TrailingDebouncer.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Subscription pipelines over Qt signals. A stage wraps the next Sink and is
// itself a Sink, so a pipeline is written inside out and handed to connect():
//
//   subscriptions += QObject::connect(manager, &Manager::levelChanged, this,
//       pipeline::removeDuplicates<int>(pipeline::debounce<int>(250ms, [this](int level) { ... })));
//
// A stage's state lives in the connected functor: disconnecting (or destroying
// the Subscriptions holding the connection) ends it, cancelling pending timed
// work. Stages are safe to feed from any thread. Time-based stages run their
// delayed emissions on a Scheduler (the main thread unless one is given).
namespace corvallet::pipeline {

template <typename T>
using Sink = std::function<void(const T&)>;

// Passes everything after the first `count` values.
template <typename T>
Sink<T> dropFirst(Sink<T> next, int count = 1)
{
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [seen, count, next = std::move(next)](const T& value) {
        // Stops counting once past `count`, so the counter cannot overflow.
        if (seen->load() >= count || seen->fetch_add(1) >= count)
            next(value);
    };
}

// Passes a value only when it differs from the previous one passed; the first
// always passes.
template <typename T, typename Equal = std::equal_to<T>>
Sink<T> removeDuplicates(Sink<T> next, Equal equal = Equal())
{
    struct State {
        std::mutex mutex;
        std::optional<T> last;
    };
    auto state = std::make_shared<State>();
    return [state, equal, next = std::move(next)](const T& value) {
        {
            std::lock_guard lock(state->mutex);
            if (state->last && equal(*state->last, value))
                return;
            state->last = value;
        }
        next(value);
    };
}

// Trailing debounce: emits the last value once no new value came for `delay`.
template <typename T>
Sink<T> debounce(Scheduler& scheduler, std::chrono::nanoseconds delay, Sink<T> next)
{
    auto debouncer = std::make_shared<TrailingDebouncer>(delay, scheduler);
    return [debouncer, next = std::move(next)](const T& value) {
        debouncer->schedule([next, value] { next(value); });
    };
}

template <typename T>
Sink<T> debounce(std::chrono::nanoseconds delay, Sink<T> next)
{
    return debounce<T>(mainThreadScheduler(), delay, std::move(next));
}

namespace detail {
// Leading and trailing throttle over type-erased emissions: the first value
// of a quiet period is emitted at once and opens an interval; values arriving
// during the interval are held (the latest, or the first when `latest` is
// false) and the held one is emitted when the interval ends, opening the next.
class Throttler {
public:
    Throttler(Scheduler& scheduler, std::chrono::nanoseconds interval, bool latest);
    ~Throttler();
    Throttler(const Throttler&) = delete;
    Throttler& operator=(const Throttler&) = delete;

    void push(std::function<void()> emission);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
}  // namespace detail

// At most one value per `interval` (see detail::Throttler); the value emitted
// at the end of an interval is the latest received in it, or the first when
// `latest` is false.
template <typename T>
Sink<T> throttle(Scheduler& scheduler, std::chrono::nanoseconds interval, bool latest, Sink<T> next)
{
    auto throttler = std::make_shared<detail::Throttler>(scheduler, interval, latest);
    return [throttler, next = std::move(next)](const T& value) {
        throttler->push([next, value] { next(value); });
    };
}

template <typename T>
Sink<T> throttle(std::chrono::nanoseconds interval, bool latest, Sink<T> next)
{
    return throttle<T>(mainThreadScheduler(), interval, latest, std::move(next));
}

// Two sinks feeding one handler with the latest value of each; nothing is
// emitted until both have had a value, then every value of either emits.
template <typename A, typename B>
std::pair<Sink<A>, Sink<B>> combineLatest(std::function<void(const A&, const B&)> next)
{
    struct State {
        std::mutex mutex;
        std::optional<A> a;
        std::optional<B> b;
    };
    auto state = std::make_shared<State>();
    Sink<A> first = [state, next](const A& a) {
        std::optional<B> b;
        {
            std::lock_guard lock(state->mutex);
            state->a = a;
            b = state->b;
        }
        if (b)
            next(a, *b);
    };
    Sink<B> second = [state, next](const B& b) {
        std::optional<A> a;
        {
            std::lock_guard lock(state->mutex);
            state->b = b;
            a = state->a;
        }
        if (a)
            next(*a, b);
    };
    return {std::move(first), std::move(second)};
}

// Re-delivers each value on the main thread, on a later turn of its loop and in
// order. With a context, values still queued when it is destroyed are dropped.
template <typename T>
Sink<T> deliverOnMain(Sink<T> next, const QObject* context = nullptr)
{
    if (!context)
        return [next = std::move(next)](const T& value) { runOnMain([next, value] { next(value); }); };
    return [next = std::move(next), guard = QPointer<const QObject>(context)](const T& value) {
        if (guard)
            runOnMain([next, value, guard] {
                if (guard)
                    next(value);
            });
    };
}

// "Current value on subscribe" versus "changes only".
enum class Initial { CurrentValue, ChangesOnly };

// Calls `handler(getter(sender))` on every `signal` (its arguments are not
// used, so plain NOTIFY signals work) and, with Initial::CurrentValue, once at
// once with the value the property has now. Connects first, so a change made
// meanwhile on another thread is seen twice rather than missed.
template <typename Sender, typename Signal, typename Getter, typename Handler>
QMetaObject::Connection observe(const Sender* sender, Signal signal, Getter getter, const QObject* context,
                                Handler handler, Initial initial = Initial::CurrentValue)
{
    // One handler for both paths, so a stateful handler sees every value.
    auto shared = std::make_shared<Handler>(std::move(handler));
    QMetaObject::Connection connection =
        QObject::connect(sender, signal, context, [sender, getter, shared] { (*shared)(std::invoke(getter, sender)); });
    if (initial == Initial::CurrentValue)
        (*shared)(std::invoke(getter, sender));
    return connection;
}

}  // namespace corvallet::pipeline
