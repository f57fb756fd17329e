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

// The main thread's delayed work, kept in deadline order under one Qt timer
// armed for the earliest. (A Qt timer for each piece of work made every start
// and end of one scan all the thread's timers, and cancelled work kept its
// timer until its deadline: with a watch re-armed for every burst of cues the
// timer list itself became the main thread's work.) Work due already is
// posted, in line with the thread's other work. Everything here runs on the
// main thread: other threads post their scheduling to it.
class MainThreadScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return SystemClock::shared(); }

    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override
    {
        DelayedWork handle = DelayedWork::create();
        auto run = [handle, work = std::move(work)] {
            if (handle.begin())
                work();
        };
        if (deadline <= SystemClock::shared().now())
            postToMain(std::move(run));
        else if (isMainThread())
            add(deadline, handle, std::move(run));
        else
            postToMain([this, deadline, handle, run = std::move(run)]() mutable {
                if (handle.isPending())
                    add(deadline, handle, std::move(run));
            });
        return handle;
    }

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;  // deadline, then the order scheduled
    struct Entry {
        DelayedWork handle;
        MainWork work;
    };

    void add(std::chrono::nanoseconds deadline, const DelayedWork& handle, std::function<void()> run)
    {
        if (!ensureTimer())
            return;
        const Key key{deadline.count(), ++m_sequence};
        const bool earliest = m_entries.empty() || key < m_entries.begin()->first;
        m_entries.emplace(key, Entry{handle, MainWork(std::move(run))});
        if (earliest)
            arm();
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
    // the front is let go at once).
    void arm()
    {
        while (!m_entries.empty() && m_entries.begin()->second.handle.isCancelled())
            m_entries.erase(m_entries.begin());
        if (!m_timer)
            return;
        if (m_entries.empty()) {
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

    // Runs what is due in order. The timer stays set while each runs, so work
    // that waits in an event loop of its own lets the next run there.
    void fire()
    {
        const std::int64_t now = SystemClock::shared().now().count();
        while (!m_entries.empty() && m_entries.begin()->first.first <= now) {
            auto node = m_entries.extract(m_entries.begin());
            if (m_timer && !m_timer->isActive())
                arm();
            node.mapped().work();
        }
        arm();
    }

    QPointer<QTimer> m_timer;
    std::map<Key, Entry> m_entries;
    std::uint64_t m_sequence = 0;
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
