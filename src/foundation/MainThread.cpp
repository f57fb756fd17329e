#include "MainThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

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

class MainThreadScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return SystemClock::shared(); }

    DelayedWork scheduleAt(std::chrono::nanoseconds deadline, std::function<void()> work) override
    {
        DelayedWork handle = DelayedWork::create();
        auto arm = [deadline, handle, work = std::move(work)]() mutable {
            if (!handle.isPending())
                return;
            // Rounded up: a Qt timer firing before the deadline would let a
            // fixed-rate caller see "not yet due".
            const auto remaining = deadline - SystemClock::shared().now();
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
            const int delay = static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX));
            QTimer::singleShot(delay, Qt::PreciseTimer, mainContext(), [handle, work = std::move(work)] {
                if (handle.begin())
                    work();
            });
        };
        if (isMainThread())
            arm();
        else
            postToMain(std::move(arm));
        return handle;
    }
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
    static MainThreadScheduler scheduler;
    return scheduler;
}

}  // namespace corvallet
