#include "MainThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <utility>

namespace corvallet {

namespace {
QObject* mainContext()
{
    return QCoreApplication::instance();
}

// Work handed to the main thread. What is still queued when the application
// object goes is destroyed by Qt while it holds the main thread's event list
// locked; a destructor in that work which posts again (a QPromise cancelling
// its future for a watcher, a handler handing on to the main thread) would
// wait on that lock for ever, and the process would never end. So work
// destroyed once the application is closing down is let go without its
// destructors: the process is ending, and nothing of it runs any more.
class MainWork {
public:
    explicit MainWork(std::function<void()> work) : m_work(std::make_unique<std::function<void()>>(std::move(work))) {}
    MainWork(MainWork&&) noexcept = default;
    MainWork& operator=(MainWork&&) noexcept = default;
    ~MainWork()
    {
        if (m_work && QCoreApplication::closingDown())
            (void)m_work.release();
    }

    void operator()()
    {
        if (m_work)
            (*m_work)();
    }

private:
    std::unique_ptr<std::function<void()>> m_work;
};

bool postToMain(std::function<void()> work)
{
    QObject* app = mainContext();
    if (!app) {
        qWarning() << "runOnMain: no application object; work dropped";
        return false;
    }
    return QMetaObject::invokeMethod(app, MainWork(std::move(work)), Qt::QueuedConnection);
}

std::function<void()> guarded(const QObject* context, std::function<void()> work)
{
    return [guard = QPointer<const QObject>(context), work = std::move(work)] {
        if (guard)
            work();
    };
}

}  // namespace

struct MainHandBack::Way::State {
    std::mutex lock;  // held by a post under way, so the owner's end waits it out
    std::atomic<bool> open{true};
};

MainHandBack::MainHandBack() : m_way(std::make_shared<Way::State>()) {}

MainHandBack::~MainHandBack()
{
    const std::lock_guard hold(m_way.m_state->lock);
    m_way.m_state->open = false;
}

void MainHandBack::Way::post(std::function<void()> work) const
{
    const std::lock_guard hold(m_state->lock);
    if (!m_state->open)
        return;
    postToMain([state = m_state, work = std::move(work)] {
        // The owner may have gone since the post (it ends on this thread,
        // so the flag alone tells; the lock is a worker's post's).
        if (state->open.load())
            work();
    });
}

namespace {

// The main thread's delayed work, kept in order of deadline, then of
// scheduling (wherever it was scheduled from), under one Qt timer armed for
// the earliest. (A Qt timer for each piece of work made every start and end of
// one scan all the thread's timers, and cancelled work kept its timer until
// its deadline: with a watch re-armed for every burst of cues the timer list
// itself became the main thread's work.) The list is the main thread's; other
// threads leave their work in a lock-free inbox the main thread takes before
// it runs any, so work from a worker keeps its place among work already due.
// Work due when scheduled, and all work from another thread, also waits for
// a post made at its scheduling: it runs in line with the thread's other
// work (never before what its caller posted earlier), and what comes after it
// waits behind it.
class MainThreadScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return SystemClock::shared(); }

    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override
    {
        DelayedWork handle = DelayedWork::create();
        const Key key{deadline.count(), m_sequence.fetch_add(1, std::memory_order_relaxed)};
        auto run = [handle, work = std::move(work)] {
            if (handle.begin())
                work();
        };
        if (isMainThread()) {
            const bool due = deadline <= SystemClock::shared().now();
            if (!add(key, handle, std::move(run), due))
                return handle;
            // With no application to post to, the work is dropped (and
            // said) as any post is, never left held for a post to come.
            if (due && !postToMain([this, key] { release(key); }))
                handle.cancel();
            return handle;
        }
        auto* arrival = new Arrival{key, handle, MainWork(std::move(run)), nullptr};
        Arrival* head = m_inbox.load(std::memory_order_relaxed);
        do
            arrival->next = head;
        while (!m_inbox.compare_exchange_weak(head, arrival, std::memory_order_release, std::memory_order_relaxed));
        if (!postToMain([this, key] { release(key); }))
            handle.cancel();
        return handle;
    }

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;  // deadline, then the order scheduled
    struct Entry {
        DelayedWork handle;
        MainWork work;
        bool awaitingPost = false;  // runs no sooner than the post made when it was scheduled
    };
    struct Arrival {
        Key key;
        DelayedWork handle;
        MainWork work;
        Arrival* next;
    };

    bool add(const Key& key, const DelayedWork& handle, std::function<void()> run, bool awaitingPost)
    {
        if (!ensureTimer())
            return false;
        const bool earliest = m_entries.empty() || key < m_entries.begin()->first;
        m_entries.emplace(key, Entry{handle, MainWork(std::move(run)), awaitingPost});
        if (earliest)
            arm();
        return true;
    }

    // Moves what other threads scheduled into the list, each waiting for its
    // own post.
    void takeInbox()
    {
        Arrival* arrival = m_inbox.exchange(nullptr, std::memory_order_acquire);
        while (arrival) {
            std::unique_ptr<Arrival> taken(arrival);
            arrival = arrival->next;
            if (m_timer && !taken->handle.isCancelled())
                m_entries.emplace(taken->key, Entry{taken->handle, std::move(taken->work), true});
        }
    }

    // The post made for the work of `key` has come: it may run once due.
    void release(const Key& key)
    {
        if (!ensureTimer())
            return;
        takeInbox();
        if (const auto it = m_entries.find(key); it != m_entries.end())
            it->second.awaitingPost = false;
        fire();
    }

    bool ensureTimer()
    {
        if (m_timer)
            return true;
        QObject* app = mainContext();
        if (!app)
            return false;
        m_timer = new QTimer(app);
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fire(); });
        // What is still scheduled when the application object goes goes with
        // it, as its posted work does.
        QObject::connect(m_timer, &QObject::destroyed, [this] { m_entries.clear(); });
        return true;
    }

    // The timer set for the earliest work not cancelled (cancelled work at
    // the front is let go at once); none while that work waits for its post,
    // which runs what is due when it comes.
    void arm()
    {
        while (!m_entries.empty() && m_entries.begin()->second.handle.isCancelled())
            m_entries.erase(m_entries.begin());
        if (!m_timer)
            return;
        if (m_entries.empty() || m_entries.begin()->second.awaitingPost) {
            m_timer->stop();
            return;
        }
        // Rounded up: a Qt timer firing before the deadline would let a
        // fixed-rate caller see "not yet due".
        const auto remaining =
            std::chrono::nanoseconds(m_entries.begin()->first.first) - SystemClock::shared().now();
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        m_timer->start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX)));
    }

    // Runs what is due in order, up to work still waiting for its post. The
    // timer stays set while each runs, so work that waits in an event loop of
    // its own lets the next run there.
    void fire()
    {
        takeInbox();
        const std::int64_t now = SystemClock::shared().now().count();
        for (;;) {
            while (!m_entries.empty() && m_entries.begin()->second.handle.isCancelled())
                m_entries.erase(m_entries.begin());
            if (m_entries.empty() || m_entries.begin()->first.first > now || m_entries.begin()->second.awaitingPost)
                break;
            auto node = m_entries.extract(m_entries.begin());
            if (m_timer && !m_timer->isActive())
                arm();
            node.mapped().work();
            takeInbox();
        }
        arm();
    }

    QPointer<QTimer> m_timer;
    std::map<Key, Entry> m_entries;
    std::atomic<std::uint64_t> m_sequence{0};
    std::atomic<Arrival*> m_inbox{nullptr};
};
}  // namespace

bool isMainThread()
{
    const QObject* app = mainContext();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> work)
{
    postToMain(std::move(work));
}

void runOnMain(const QObject* context, std::function<void()> work)
{
    postToMain(guarded(context, std::move(work)));
}

DelayedWork runOnMainAfter(std::chrono::nanoseconds delay, std::function<void()> work)
{
    return mainThreadScheduler().schedule(delay, std::move(work));
}

DelayedWork runOnMainAfter(int milliseconds, std::function<void()> work)
{
    return runOnMainAfter(std::chrono::milliseconds(milliseconds), std::move(work));
}

DelayedWork runOnMainAfter(const QObject* context, std::chrono::nanoseconds delay, std::function<void()> work)
{
    return runOnMainAfter(delay, guarded(context, std::move(work)));
}

Scheduler& mainThreadScheduler()
{
    // Never destroyed: work still scheduled when the process ends is let go
    // with it, not destroyed after the objects it refers to.
    static MainThreadScheduler* const scheduler = new MainThreadScheduler;
    return *scheduler;
}

}  // namespace corvallet
