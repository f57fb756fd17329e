#pragma once

#include "foundation/Expected.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>

namespace corvallet {

// Cooperative cancellation shared by copies of one token. Safe from any thread.
class CancelToken {
public:
    using CallbackId = std::uint64_t;

    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` once, on the cancelling thread, when the token is
    // cancelled; at once (inside this call) when it already is, returning 0.
    CallbackId onCancel(std::function<void()> callback) const;
    // A callback that a concurrent cancel() already took may still run.
    void removeOnCancel(CallbackId id) const;

    // A token cancelled together with this one; cancelling it leaves this one.
    CancelToken child() const;

    bool operator==(const CancelToken&) const = default;

private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state);
    std::shared_ptr<State> m_state;
};

// The error cancelled work reports.
QString cancellationDomain();
Error cancellationError(const QString& message = QString());

// HTTP clients report transport failures as Error{networkErrorDomain(),
// QNetworkReply::NetworkError, ...}; foundation does not link QtNetwork, so the
// cancelled code is restated here (checked against Qt by the tests).
QString networkErrorDomain();
inline constexpr int kNetworkOperationCanceledCode = 5;  // QNetworkReply::OperationCanceledError

// True for cancellationError() and for a network error whose code is "operation cancelled".
// Qt gives that code also to a reply it aborted at its transfer time-out; an
// HTTP client reports such a reply as a time-out (QNetworkReply::TimeoutError)
// unless its caller cancelled, so that a stalled server never reads as one.
bool isCancellation(const Error& error);

// The handle of a task started by spawnOnMain().
class TaskHandle {
public:
    TaskHandle() = default;

    void cancel() const;
    CancelToken token() const;
    bool isValid() const { return m_state != nullptr; }
    bool isStarted() const;
    // The body returned, threw, or was cancelled before it started.
    bool isFinished() const;

    // Runs `callback` on the main thread when the task finishes (at once if it has).
    void onFinished(std::function<void()> callback) const;
    // Completes after the task finished, on a later turn of the awaiting thread's loop.
    QCoro::Task<void> finished() const;

    struct State;

private:
    friend TaskHandle spawnOnMain(std::function<QCoro::Task<void>(CancelToken)> body, CancelToken token);
    std::shared_ptr<State> m_state;
};

// Starts a main-thread coroutine on a later turn of the Qt loop, never inside
// the caller. A token cancelled before the start keeps the body from starting.
// Exceptions escaping the body are logged and end the task.
TaskHandle spawnOnMain(std::function<QCoro::Task<void>(CancelToken)> body, CancelToken token = CancelToken());
TaskHandle spawnOnMain(std::function<QCoro::Task<void>()> body);

// Waits `duration` on the calling thread's Qt loop. True when it was cut short
// by the token (also when the token was cancelled before), false when the full
// time passed. Resumes on the calling thread, which must run a Qt event loop.
QCoro::Task<bool> sleepFor(CancelToken token, std::chrono::milliseconds duration);
QCoro::Task<bool> sleepFor(CancelToken token, int milliseconds);

// A counting semaphore for coroutines: waiters get permits strictly in the
// order they asked (no barging by tryAcquire while anyone waits). A waiter
// resumes on a later turn of its own thread's Qt loop.
class AsyncSemaphore {
public:
    explicit AsyncSemaphore(int permits);
    // Waiters still queued resume with false.
    ~AsyncSemaphore();
    AsyncSemaphore(const AsyncSemaphore&) = delete;
    AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

    // True with a permit held (give it back with release()); false when the
    // token was cancelled first or the semaphore went away.
    QCoro::Task<bool> acquire(CancelToken token = CancelToken());
    bool tryAcquire();
    void release();

    int available() const;
    int waiting() const;

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

}  // namespace corvallet
