/*
 * Gives coroutines on Qt event loops cancellation, task handles, sleeping and a first-come
 * semaphore. Each of these keeps its state in a shared block with a mutex; cancel and finish
 * callbacks are taken out under the lock and run after it is released, so they may call back in. A
 * sleeping or queued coroutine registers with a CancelToken when it suspends and unregisters when
 * it resumes. Where a wait can end from several sides, such as a timer and a cancel, a done flag
 * set under the mutex lets the first one win.
 */
#include "Tasks.h"

#include "MainThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace corvallet {

namespace {
// An object living on the calling thread, to post a coroutine's resumption to.
QObject* currentThreadContext()
{
    if (isMainThread())
        return QCoreApplication::instance();
    // The dispatcher belongs to the calling thread, so an event posted to it is handled by that
    // thread's loop.
    if (QObject* dispatcher = QAbstractEventDispatcher::instance())
        return dispatcher;
    // A thread without a Qt loop cannot be resumed on; the main loop takes over.
    return QCoreApplication::instance();
}

// Resuming on a later turn keeps the resumer's stack (a release(), a cancel())
// free of the waiter's continuation.
void resumeLater(QObject* context, std::coroutine_handle<> handle)
{
    if (!context) {
        qWarning() << "No event loop to resume a coroutine on; it stays suspended";
        return;
    }
    QMetaObject::invokeMethod(context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}
}  // namespace

// ---- CancelToken

struct CancelToken::State {
    // Makes setting the flag and taking the callbacks one step, so a callback is either in the
    // taken list or finds the flag set in onCancel().
    std::mutex mutex;
    // Atomic so that isCancelled() can read it without the mutex.
    std::atomic<bool> cancelled{false};
    // Starts at 1 because 0 means that nothing was registered.
    CallbackId nextId = 1;
    std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;

    // Weak, so a child does not keep its parent's state alive; the parent's callback holds the
    // child weakly too.
    std::weak_ptr<State> parent;
    CallbackId parentCallback = 0;

    ~State()
    {
        // A child that goes away unregisters from its parent, so long-lived
        // parents do not collect dead callbacks.
        if (const auto owner = parent.lock())
            remove(*owner, parentCallback);
    }

    // The first caller gets past the exchange, and later ones return without running anything. The
    // callbacks run outside the lock because one may register, remove or cancel on the same token,
    // and a thread cannot lock a std::mutex twice.
    static void cancel(State& state)
    {
        std::vector<std::pair<CallbackId, std::function<void()>>> callbacks;
        {
            std::lock_guard lock(state.mutex);
            if (state.cancelled.exchange(true))
                return;
            callbacks.swap(state.callbacks);
        }
        for (auto& [id, callback] : callbacks)
            callback();
    }

    static void remove(State& state, CallbackId id)
    {
        // Declared before the lock, so it is destroyed after the unlock: dropping the callback can
        // destroy captured objects whose destructors use this token again.
        std::function<void()> released;
        std::lock_guard lock(state.mutex);
        for (auto it = state.callbacks.begin(); it != state.callbacks.end(); ++it) {
            if (it->first == id) {
                released = std::move(it->second);
                state.callbacks.erase(it);
                break;
            }
        }
    }
};

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

CancelToken::CancelToken(std::shared_ptr<State> state) : m_state(std::move(state)) {}

void CancelToken::cancel() const
{
    State::cancel(*m_state);
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled.load();
}

CancelToken::CallbackId CancelToken::onCancel(std::function<void()> callback) const
{
    {
        std::lock_guard lock(m_state->mutex);
        // Checked under the mutex: otherwise a cancel() between the test and the insertion would
        // empty the list first, and this callback would never run.
        if (!m_state->cancelled.load()) {
            const CallbackId id = m_state->nextId++;
            m_state->callbacks.emplace_back(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeOnCancel(CallbackId id) const
{
    if (id != 0)
        State::remove(*m_state, id);
}

CancelToken CancelToken::child() const
{
    auto state = std::make_shared<State>();
    state->parent = m_state;
    // On a parent that is already cancelled the callback runs inside onCancel(), so the child is
    // returned cancelled and parentCallback stays 0, an id that remove() never finds.
    state->parentCallback = onCancel([weak = std::weak_ptr<State>(state)] {
        if (const auto childState = weak.lock())
            State::cancel(*childState);
    });
    return CancelToken(std::move(state));
}

// ---- Errors

QString cancellationDomain()
{
    return QStringLiteral("corvallet.cancelled");
}

Error cancellationError(const QString& message)
{
    return makeError(cancellationDomain(), 1, message.isEmpty() ? QStringLiteral("Cancelled") : message);
}

QString networkErrorDomain()
{
    return QStringLiteral("QNetworkReply");
}

bool isCancellation(const Error& error)
{
    if (error.domain == cancellationDomain())
        return true;
    // The code counts only within its domain; a 5 from elsewhere is an ordinary error.
    return error.domain == networkErrorDomain() && error.code == kNetworkOperationCanceledCode;
}

// ---- TaskHandle and spawnOnMain

struct TaskHandle::State {
    CancelToken token;
    std::mutex mutex;
    // Stays false when the token was cancelled before the start, while finished still becomes
    // true.
    bool started = false;
    bool finished = false;
    std::vector<std::function<void()>> finishCallbacks;

    // False when already finished: the caller handles that itself.
    bool addFinishCallback(std::function<void()> callback)
    {
        std::lock_guard lock(mutex);
        if (finished)
            return false;
        finishCallbacks.push_back(std::move(callback));
        return true;
    }

    // Sets the flag and takes the list in one locked step, so a callback added at the same time is
    // either in the list or refused by addFinishCallback().
    void finish()
    {
        std::vector<std::function<void()>> callbacks;
        {
            std::lock_guard lock(mutex);
            finished = true;
            callbacks.swap(finishCallbacks);
        }
        for (auto& callback : callbacks)
            callback();
    }
};

void TaskHandle::cancel() const
{
    if (m_state)
        m_state->token.cancel();
}

CancelToken TaskHandle::token() const
{
    // An empty handle yields a fresh token that is tied to no task.
    return m_state ? m_state->token : CancelToken();
}

bool TaskHandle::isStarted() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->started;
}

bool TaskHandle::isFinished() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->finished;
}

void TaskHandle::onFinished(std::function<void()> callback) const
{
    if (!m_state)
        return;
    // Passed as a copy, so the callback is still there to run here when the task has already
    // finished.
    if (!m_state->addFinishCallback(callback))
        callback();
}

namespace {
class FinishedAwaiter {
public:
    explicit FinishedAwaiter(std::shared_ptr<TaskHandle::State> state) : m_state(std::move(state)) {}

    bool await_ready() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->finished;
    }
    // Returning false goes on without suspending: the task finished after await_ready() looked,
    // and no callback would come any more.
    bool await_suspend(std::coroutine_handle<> handle)
    {
        QObject* context = currentThreadContext();
        return m_state->addFinishCallback([context, handle] { resumeLater(context, handle); });
    }
    void await_resume() const {}

private:
    std::shared_ptr<TaskHandle::State> m_state;
};

QCoro::Task<void> runSpawned(std::shared_ptr<TaskHandle::State> state,
                             std::function<QCoro::Task<void>(CancelToken)> body)
{
    // `body` lives in this frame until its coroutine is done: a lambda
    // coroutine's captures live in the lambda object, not in its own frame.
    try {
        co_await body(state->token);
    } catch (const std::exception& error) {
        qCritical() << "Main-thread task threw:" << error.what();
    } catch (...) {
        qCritical() << "Main-thread task threw an unknown exception";
    }
    // Reached after a normal return and after a caught exception alike; without it the handle's
    // waiters would stay suspended.
    state->finish();
}
}  // namespace

QCoro::Task<void> TaskHandle::finished() const
{
    // Copied into the coroutine frame, so the wait goes on even when the handle it was called on
    // is destroyed.
    const auto state = m_state;
    if (!state)
        co_return;
    co_await FinishedAwaiter(state);
}

TaskHandle spawnOnMain(std::function<QCoro::Task<void>(CancelToken)> body, CancelToken token)
{
    TaskHandle handle;
    handle.m_state = std::make_shared<TaskHandle::State>();
    handle.m_state->token = std::move(token);
    runOnMain([state = handle.m_state, body = std::move(body)]() mutable {
        // finish() runs here too, so code awaiting a task that never started is still woken.
        if (state->token.isCancelled()) {
            state->finish();
            return;
        }
        {
            std::lock_guard lock(state->mutex);
            state->started = true;
        }
        // Runs to its first suspension here; the returned Task is dropped and
        // the coroutine frees itself when it completes.
        runSpawned(state, std::move(body));
    });
    return handle;
}

TaskHandle spawnOnMain(std::function<QCoro::Task<void>()> body)
{
    // The wrapper owns the inner body, and runSpawned() keeps the wrapper in its frame, so the
    // captures of a coroutine lambda stay alive here as well.
    return spawnOnMain([body = std::move(body)](CancelToken) { return body(); });
}

// ---- sleepFor

namespace {
struct SleepState {
    std::mutex mutex;
    bool done = false;
    bool cutShort = false;
    QTimer* timer = nullptr;  // lives on the sleeping thread until done
    std::coroutine_handle<> handle;
    CancelToken::CallbackId cancelCallback = 0;

    // On the sleeping thread only.
    static void finish(const std::shared_ptr<SleepState>& state, bool cancelled)
    {
        {
            // The timeout and a queued cancel can both arrive; the second finds done set and
            // leaves, because the handle must be resumed only once.
            std::lock_guard lock(state->mutex);
            if (state->done)
                return;
            state->done = true;
            state->cutShort = cancelled;
        }
        state->timer->stop();
        // Deferred, because this runs inside the timer's own signal or an event posted to it.
        state->timer->deleteLater();
        // Comes last, since the coroutine may run to its end inside this call and destroy the
        // awaiter.
        state->handle.resume();
    }
};

class SleepAwaiter {
public:
    SleepAwaiter(CancelToken token, std::chrono::milliseconds duration)
        : m_token(std::move(token)), m_duration(duration), m_state(std::make_shared<SleepState>())
    {
    }

    bool await_ready() const { return m_token.isCancelled(); }

    // If the token was cancelled since await_ready(), onCancel() runs its callback within this
    // method. That callback only posts to the timer, so the coroutine is not resumed while it is
    // still suspending.
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_state->handle = handle;
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        m_state->timer = timer;
        QObject::connect(timer, &QTimer::timeout, timer, [state = m_state] { SleepState::finish(state, false); });
        // QTimer takes an int, so -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647 ms.
        const auto ms = std::clamp<std::chrono::milliseconds::rep>(m_duration.count(), 0, INT_MAX);
        timer->start(static_cast<int>(ms));
        // The cancel may come from any thread; the timer object carries it
        // back to the sleeping one.
        m_state->cancelCallback = m_token.onCancel([weak = std::weak_ptr<SleepState>(m_state)] {
            const auto state = weak.lock();
            if (!state)
                return;
            // The post happens under the lock: finish() sets done under the same lock before it
            // gives up the timer, so the timer still exists here.
            std::lock_guard lock(state->mutex);
            if (!state->done)
                QMetaObject::invokeMethod(state->timer, [state] { SleepState::finish(state, true); }, Qt::QueuedConnection);
        });
    }

    bool await_resume() const
    {
        if (!m_state->handle)
            return true;  // cancelled before sleeping
        // Keeps a long-lived token from gathering one dead callback per sleep.
        m_token.removeOnCancel(m_state->cancelCallback);
        return m_state->cutShort;
    }

private:
    CancelToken m_token;
    std::chrono::milliseconds m_duration;
    std::shared_ptr<SleepState> m_state;
};
}  // namespace

QCoro::Task<bool> sleepFor(CancelToken token, std::chrono::milliseconds duration)
{
    co_return co_await SleepAwaiter(std::move(token), duration);
}

QCoro::Task<bool> sleepFor(CancelToken token, int milliseconds)
{
    return sleepFor(std::move(token), std::chrono::milliseconds(milliseconds));
}

// ---- AsyncSemaphore

namespace {
// One queued acquire(), shared by the queue and the suspended awaiter. Whoever sets done, be it a
// release, a cancel or the semaphore's destructor, also posts the one resumption; only a release
// sets granted.
struct SemaphoreWaiter {
    std::coroutine_handle<> handle;
    QObject* context = nullptr;
    bool done = false;  // under the core's mutex
    bool granted = false;
    CancelToken::CallbackId cancelCallback = 0;
};
}  // namespace

struct AsyncSemaphore::Core {
    std::mutex mutex;
    // Stays 0 while anyone waits, since release() then hands the permit on without counting it.
    int available = 0;
    std::deque<std::shared_ptr<SemaphoreWaiter>> waiters;

    void cancelWaiter(const std::shared_ptr<SemaphoreWaiter>& waiter)
    {
        {
            std::lock_guard lock(mutex);
            // A release that came first keeps its grant, so the waiter resumes with true and holds
            // the permit despite the cancel.
            if (waiter->done)
                return;
            waiter->done = true;
            std::erase(waiters, waiter);
        }
        resumeLater(waiter->context, waiter->handle);
    }
};

namespace {
class AcquireAwaiter {
public:
    AcquireAwaiter(std::shared_ptr<AsyncSemaphore::Core> core, CancelToken token)
        : m_core(std::move(core)), m_token(std::move(token))
    {
    }

    bool await_ready()
    {
        if (m_token.isCancelled())
            return true;
        std::lock_guard lock(m_core->mutex);
        m_acquiredAtOnce = takeLocked();
        return m_acquiredAtOnce;
    }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        auto waiter = std::make_shared<SemaphoreWaiter>();
        waiter->handle = handle;
        waiter->context = currentThreadContext();
        {
            std::lock_guard lock(m_core->mutex);
            // Tried again under the lock that also queues the waiter, as a permit may have been
            // released since await_ready().
            if ((m_acquiredAtOnce = takeLocked()))
                return false;
            m_core->waiters.push_back(waiter);
        }
        m_waiter = waiter;
        // Weak pointers keep the token's callback from holding the core or the waiter alive.
        waiter->cancelCallback = m_token.onCancel(
            [weakCore = std::weak_ptr<AsyncSemaphore::Core>(m_core), weakWaiter = std::weak_ptr<SemaphoreWaiter>(waiter)] {
                const auto core = weakCore.lock();
                const auto waiting = weakWaiter.lock();
                if (core && waiting)
                    core->cancelWaiter(waiting);
            });
        return true;
    }

    bool await_resume()
    {
        // No waiter means the coroutine never suspended: it took a permit at once, or the token
        // was already cancelled.
        if (!m_waiter)
            return m_acquiredAtOnce;
        m_token.removeOnCancel(m_waiter->cancelCallback);
        std::lock_guard lock(m_core->mutex);
        return m_waiter->granted;
    }

private:
    // No barging: a free permit goes to the caller only when nobody waits.
    bool takeLocked()
    {
        if (!m_core->waiters.empty() || m_core->available <= 0)
            return false;
        --m_core->available;
        return true;
    }

    std::shared_ptr<AsyncSemaphore::Core> m_core;
    CancelToken m_token;
    std::shared_ptr<SemaphoreWaiter> m_waiter;
    bool m_acquiredAtOnce = false;
};
}  // namespace

AsyncSemaphore::AsyncSemaphore(int permits) : m_core(std::make_shared<Core>())
{
    // A negative count is taken as 0, so the first acquire() waits for a release().
    m_core->available = std::max(permits, 0);
}

AsyncSemaphore::~AsyncSemaphore()
{
    std::deque<std::shared_ptr<SemaphoreWaiter>> waiters;
    {
        std::lock_guard lock(m_core->mutex);
        waiters.swap(m_core->waiters);
        // Keeps a later cancel from posting a second resumption; granted stays false.
        for (const auto& waiter : waiters)
            waiter->done = true;
    }
    // Each awaiter holds its own reference to the core, so await_resume() can still lock the mutex
    // after the semaphore is gone.
    for (const auto& waiter : waiters)
        resumeLater(waiter->context, waiter->handle);
}

QCoro::Task<bool> AsyncSemaphore::acquire(CancelToken token)
{
    co_return co_await AcquireAwaiter(m_core, std::move(token));
}

bool AsyncSemaphore::tryAcquire()
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->waiters.empty() || m_core->available <= 0)
        return false;
    --m_core->available;
    return true;
}

// With one permit held and B and C waiting, a release grants B, leaves available at 0 and brings
// waiting() from 2 to 1. Call it once per acquired permit, as the count is not capped at its
// starting value.
void AsyncSemaphore::release()
{
    std::shared_ptr<SemaphoreWaiter> next;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->waiters.empty()) {
            ++m_core->available;
            return;
        }
        next = std::move(m_core->waiters.front());
        m_core->waiters.pop_front();
        next->done = true;
        next->granted = true;
    }
    resumeLater(next->context, next->handle);
}

int AsyncSemaphore::available() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->available;
}

// A waiter picked by release() has left this count before its coroutine resumes.
int AsyncSemaphore::waiting() const
{
    std::lock_guard lock(m_core->mutex);
    return static_cast<int>(m_core->waiters.size());
}

}  // namespace corvallet
