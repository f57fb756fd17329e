/*
 * Detects a blocked main thread by posting a ping to it from a separate queue and measuring how
 * long the answer takes. A repeating timer runs the check, which either sends a ping or judges the
 * one still unanswered; the answer returns to the queue and ends the stall. A long stall leads to
 * warnings and to a stack sample, whose result also comes back to the queue before it is read and
 * logged. The state has no lock, so every access must go through that queue.
 */
#include "appstate/MainThreadWatchdog.h"

#include "log/AppLogManager.h"
#include "shared-client/TelemetrySink.h"
#include "foundation/DialogTracker.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "platform/diagnostics/StackSampler.h"
#include "platform/diagnostics/ThreadStack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <thread>

namespace corvallet {

namespace {
void recordTelemetry(const QString& kind, const QString& category, const QString& message)
{
    CorvalletKit::TelemetrySink::shared().record(kind, category, message);
}

// Gives seconds with one decimal: 2340000000 becomes "2.3".
QString seconds1(std::int64_t nanoseconds)
{
    return QString::number(double(nanoseconds) / 1e9, 'f', 1);
}
}  // namespace

// Callbacks hold weak pointers to this object, so a ping or sample that finishes after the
// watchdog is gone does nothing and does not keep it alive.
struct MainThreadWatchdog::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(Environment e) : env(std::move(e)), queue(QStringLiteral("corvallet.main-watchdog")), timer(queue) {}

    Environment env;
    SerialQueue queue;
    Timer timer;
    // Everything below is touched on `queue` only.
    bool started = false;
    // True from the sending of a ping until its answer is handled, so at most one ping is out and
    // a blocked main thread does not collect a pile of them.
    bool awaiting = false;
    std::int64_t pingSentAt = 0;
    bool stallLogged = false;
    int stallNotes = 0;
    std::int64_t lastNoteAt = 0;
    // Not cleared when a stall ends, so the cooldown also holds between separate stalls.
    std::optional<std::int64_t> lastSampleAt;

    std::int64_t now() const { return env.clock->now().count(); }

    void startOnQueue()
    {
        // A second start would otherwise schedule the timer again.
        if (started)
            return;
        started = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        timer.scheduleRepeating(std::chrono::seconds(1), std::chrono::seconds(1), [weak] {
            if (const auto self = weak.lock())
                self->check();
        });
    }

    void check()
    {
        const std::int64_t t = now();
        if (!awaiting) {
            awaiting = true;
            pingSentAt = t;
            std::weak_ptr<Impl> weak = weak_from_this();
            env.postToMain([weak] {
                const auto self = weak.lock();
                if (!self)
                    return;
                // The moment the main thread got to the ping.
                const std::int64_t answeredAt = self->now();
                // The time was read on the main thread, so a delay on this queue does not lengthen
                // the reported stall; the state itself may change only here.
                self->queue.async([weak, answeredAt] {
                    if (const auto s = weak.lock())
                        s->pong(answeredAt);
                });
            });
            return;
        }
        // A ping sent at 0 s is judged by later checks: at 1 s it is below the threshold, at 2 s
        // it counts as a stall.
        const std::int64_t elapsed = t - pingSentAt;
        if (elapsed < stallThreshold)
            return;
        // The first note of a stall is never held back. With checks exactly one second apart,
        // notes come at 2, 4, 6, 8 and 10 s, then none until the main thread answers.
        const bool quiet = stallLogged && (stallNotes >= maxNotesPerStall || t - lastNoteAt < noteInterval);
        if (!quiet) {
            stallLogged = true;
            ++stallNotes;
            lastNoteAt = t;
            env.warn(QStringLiteral("Main thread not responding for ") + seconds1(elapsed) + QStringLiteral(" s")
                     + env.dialogsSuffix());
        }
        // Sampling does not depend on the note limit: a stall that has used up its notes is still
        // sampled again once the cooldown has passed.
        if (lastSampleAt && t - *lastSampleAt < sampleCooldown)
            return;
        // Set before the launch, so a sample that fails to start also uses up the cooldown and is
        // not retried at each check.
        lastSampleAt = t;
        captureSample();
    }

    void pong(std::int64_t answeredAt)
    {
        awaiting = false;
        // An answer to a ping that never led to a note is not reported as a recovery.
        if (stallLogged) {
            env.warn(QStringLiteral("Main thread recovered after ") + seconds1(answeredAt - pingSentAt)
                     + QStringLiteral(" s stall") + env.dialogsSuffix());
            stallLogged = false;
            stallNotes = 0;
        }
    }

    void captureSample()
    {
        const QString folder = env.sampleFolder();
        const QString path = folder + QLatin1Char('/') + sampleFileName(env.localNow());
        std::weak_ptr<Impl> weak = weak_from_this();
        env.warn(QStringLiteral("Sampling main thread to ") + path);
        // The folder travels with the callback, so pruning later works on the folder this sample
        // was written to, without asking the environment again.
        const Expected<void> launched = env.startSample(path, [weak, path, folder](int status) {
            if (const auto self = weak.lock()) {
                self->queue.async([weak, path, folder, status] {
                    if (const auto s = weak.lock())
                        s->sampleFinished(status, path, folder);
                });
            }
        });
        if (!launched)
            env.warn(QStringLiteral("Could not run sample: ") + launched.error().message);
    }

    void sampleFinished(int status, const QString& path, const QString& folder)
    {
        std::optional<QString> text;
        // A failed status, a file that cannot be opened and invalid UTF-8 all leave the text unset
        // and end in the same warning, without pruning.
        if (status == 0) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                QStringDecoder decoder(QStringDecoder::Utf8);
                QString decoded = decoder(file.readAll());
                if (!decoder.hasError())
                    text = std::move(decoded);
            }
        }
        if (!text) {
            env.warn(QStringLiteral("sample exited ") + QString::number(status) + QStringLiteral(", no stack captured"));
            return;
        }
        env.warn(QStringLiteral("Main thread sample saved to ") + path + QLatin1Char('\n')
                 + StackSampler::mainThreadStack(*text, QCoreApplication::applicationPid(), stackLineLimit));
        pruneSamples(folder, keepFiles);
    }
};

MainThreadWatchdog& MainThreadWatchdog::shared()
{
    // Never deleted, so its destructor does not run during program exit.
    static MainThreadWatchdog* instance = new MainThreadWatchdog();
    return *instance;
}

MainThreadWatchdog::MainThreadWatchdog() : MainThreadWatchdog(Environment{}) {}

MainThreadWatchdog::MainThreadWatchdog(Environment environment)
{
    // Only the parts left empty get a default, so a caller can replace one and keep the rest.
    Environment& e = environment;
    if (!e.clock)
        e.clock = &SystemClock::shared();
    if (!e.postToMain)
        e.postToMain = [](std::function<void()> work) { runOnMain(std::move(work)); };
    if (!e.warn) {
        e.warn = [](const QString& message) {
            AppLogManager::shared().warn(QStringLiteral("hang"), message);
            recordTelemetry(QStringLiteral("warning"), QStringLiteral("hang"), message);
        };
    }
    if (!e.dialogsSuffix)
        e.dialogsSuffix = [] { return DialogTracker::shared().openSummary(); };
    if (!e.sampleFolder)
        e.sampleFolder = [] { return AppLogManager::shared().logDirectory(); };
    if (!e.localNow)
        e.localNow = [] { return QDateTime::currentDateTime(); };
    if (!e.startSample) {
        // A failed preparation is returned directly and done is never called. Otherwise the stack
        // is written on a detached thread, so the watchdog's queue does not wait for a main thread
        // that may take until the limit to answer.
        e.startSample = [](const QString& path, std::function<void(int)> done) -> Expected<void> {
            if (auto ready = ThreadStack::prepare(); !ready)
                return ready;
            // The main thread's stack alone, by a signal to it: no other
            // thread stops, whatever records or streams.
            std::thread([path, done = std::move(done)] {
                const int status = ThreadStack::writeMainThreadStack(path, mainStackLimit);
                if (done)
                    done(status);
            }).detach();
            return {};
        };
    }
    m_impl = std::make_shared<Impl>(std::move(environment));
}

MainThreadWatchdog::~MainThreadWatchdog()
{
    // The timer is cancelled before the drain, so that the drain waits for work already queued
    // while m_impl still exists.
    m_impl->timer.cancel();
    drain();
}

void MainThreadWatchdog::start()
{
    // The stack request's handler and unwinder are made ready now, long
    // before a stall needs them.
    (void)ThreadStack::prepare();
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->queue.async([weak] {
        if (const auto self = weak.lock())
            self->startOnQueue();
    });
}

bool MainThreadWatchdog::isRunning() const
{
    // The flag belongs to the queue, so it is read there while the caller waits.
    return m_impl->queue.sync([&] { return m_impl->started; });
}

void MainThreadWatchdog::checkNow()
{
    m_impl->queue.sync([&] { m_impl->check(); });
}

void MainThreadWatchdog::drain()
{
    m_impl->queue.sync([] {});
}

QString MainThreadWatchdog::sampleFileName(const QDateTime& localTime)
{
    // The C locale keeps the digits ASCII whatever the user's settings, which the sorting by name
    // relies on.
    return QStringLiteral("hang-") + QLocale::c().toString(localTime, QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".txt");
}

void MainThreadWatchdog::pruneSamples(const QString& folder, int keep)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.startsWith(QStringLiteral("hang-")) && name.endsWith(QStringLiteral(".txt")))
            names.append(name);
    }
    // The date runs from year to second in fixed width, so name order is time order and the oldest
    // come first.
    std::sort(names.begin(), names.end());
    // With 12 names and keep at 10, indexes 0 and 1 are removed; with 10 or fewer the loop does
    // not run.
    for (qsizetype i = 0; i + keep < names.size(); ++i)
        dir.remove(names[i]);
}

}  // namespace corvallet
