/*
 * Tests the main-thread watchdog, mostly through a harness that replaces its clock, ping delivery,
 * sampler and log. A check posts a ping; if later checks find it unanswered for two seconds, the
 * watchdog warns and starts a stack sample. Answering the ping ends the stall, and the sampler's
 * exit callback leads to a report. Results may reach the log only after drain() has run, so tests
 * drain before they look. The last test uses the real clock, hand-off and sampler instead.
 */
#include "log/AppLogManager.h"
#include "appstate/MainThreadWatchdog.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace MainThreadWatchdogTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// Drives the watchdog by hand: the clock moves only when told, pings wait
// until the test lets the "main thread" answer, and samples finish when the
// test says so.
class WatchdogHarness {
public:
    ManualClock clock{std::chrono::seconds(100)};
    QString folder = test::makeTempDir(QStringLiteral("hang"));
    QString dialogs;
    int second = 0;

    // Guards warnings, pings and samples, which the environment's callbacks fill and the test
    // reads.
    std::mutex mutex;
    QStringList warnings;
    QList<std::function<void()>> pings;
    struct Sample {
        QString path;
        std::function<void(int)> done;
    };
    QList<Sample> samples;
    bool failLaunch = false;

    // Declared last so that it is destroyed first, while the members its callbacks use still
    // exist.
    std::unique_ptr<MainThreadWatchdog> watchdog;

    WatchdogHarness()
    {
        MainThreadWatchdog::Environment env;
        env.clock = &clock;
        env.postToMain = [this](std::function<void()> f) {
            std::lock_guard lock(mutex);
            pings.append(std::move(f));
        };
        env.warn = [this](const QString& m) {
            std::lock_guard lock(mutex);
            warnings.append(m);
        };
        env.dialogsSuffix = [this] { return dialogs; };
        env.sampleFolder = [this] { return folder; };
        // Each call is one second later than the one before. The first gives 03:04:00, which is
        // why the first sample is named hang-20260102-030400.txt.
        env.localNow = [this] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 0).addSecs(second++)); };
        env.startSample = [this](const QString& path, std::function<void(int)> done) -> Expected<void> {
            if (failLaunch)
                return makeError(QStringLiteral("t"), 1, QStringLiteral("no sampler"));
            std::lock_guard lock(mutex);
            samples.append({path, std::move(done)});
            return {};
        };
        watchdog = std::make_unique<MainThreadWatchdog>(env);
    }

    void checkAt(std::chrono::nanoseconds advance)
    {
        clock.advance(advance);
        watchdog->checkNow();
    }
    // The main thread gets to the ping now.
    void answer()
    {
        // The ping is moved out under the lock but run after it is released: warn takes the same
        // non-recursive mutex, so a warning raised from here would otherwise deadlock.
        std::function<void()> ping;
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(pings.isEmpty());
            ping = pings.takeFirst();
        }
        ping();
        watchdog->drain();
    }
    QStringList takeWarnings()
    {
        std::lock_guard lock(mutex);
        // Empties the list, so each call returns only what was logged since the previous one.
        return std::exchange(warnings, {});
    }
};

}  // namespace

TEST(MainThreadWatchdog, QuickAnswerProducesNothing)
{
    WatchdogHarness h;
    h.checkAt(0s);  // sends the ping
    h.clock.advance(1900ms);
    h.answer();
    h.checkAt(100ms);  // next ping
    // The second ping has waited 1.999 s, just under the two-second limit. The first was answered
    // after 1.9 s and must not count towards this one.
    h.checkAt(1999ms);
    EXPECT_TRUE(h.takeWarnings().isEmpty());
    EXPECT_TRUE(h.samples.isEmpty());
}

TEST(MainThreadWatchdog, StallWarnsAtMostFiveTimesTwoSecondsApartAndSamplesOnce)
{
    WatchdogHarness h;
    h.dialogs = QStringLiteral(" [dialogs open: alert: Quit?]");
    h.checkAt(0s);
    h.checkAt(1s);  // 1 s: waiting
    EXPECT_TRUE(h.takeWarnings().isEmpty());
    h.checkAt(1500ms);  // 2.5 s: first warning and a sample
    QStringList w = h.takeWarnings();
    ASSERT_EQ(w.size(), 2);
    EXPECT_EQ(w[0], QStringLiteral("Main thread not responding for 2.5 s [dialogs open: alert: Quit?]"));
    EXPECT_EQ(w[1], QStringLiteral("Sampling main thread to ") + h.folder + QStringLiteral("/hang-20260102-030400.txt"));
    ASSERT_EQ(h.samples.size(), 1);

    h.checkAt(1s);  // 3.5 s: only 1 s since the last warning
    EXPECT_TRUE(h.takeWarnings().isEmpty());
    // These checks fall at 5.5 s, 7.5 s and so on up to 23.5 s. The first four use up the
    // remaining warnings and the other six stay silent.
    for (int i = 0; i < 10; ++i)
        h.checkAt(2s);
    w = h.takeWarnings();
    ASSERT_EQ(w.size(), 4);  // five in all, then silence
    EXPECT_EQ(w[0], QStringLiteral("Main thread not responding for 5.5 s [dialogs open: alert: Quit?]"));
    EXPECT_EQ(h.samples.size(), 1);  // within the minute

    // 23.5 s at the last check plus 0.3 s gives the 23.8 s reported below; the stall is measured
    // up to the answer, not to the last check.
    h.clock.advance(300ms);
    h.answer();
    w = h.takeWarnings();
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0], QStringLiteral("Main thread recovered after 23.8 s stall [dialogs open: alert: Quit?]"));

    // A second stall soon after: warnings again from one, no new sample.
    h.dialogs.clear();
    // This check sends a new ping at 24.8 s, so the next one, at 26.8 s, sees a wait of exactly
    // 2.0 s. The sample taken at 2.5 s is then only 24.3 s old, too recent for another.
    h.checkAt(1s);
    h.checkAt(2s);
    w = h.takeWarnings();
    ASSERT_EQ(w.size(), 1);
    EXPECT_EQ(w[0], QStringLiteral("Main thread not responding for 2.0 s"));
    EXPECT_EQ(h.samples.size(), 1);
    h.answer();
    h.takeWarnings();

    // A stall a minute after the last sample is sampled again.
    h.clock.advance(60s);
    // The ping goes out at 86.8 s and the stall is seen at 88.8 s, more than a minute after the
    // first sample.
    h.checkAt(0s);
    h.checkAt(2s);
    EXPECT_EQ(h.samples.size(), 2);
}

TEST(MainThreadWatchdog, StallEndingBeforeAnyWarningIsSilent)
{
    WatchdogHarness h;
    h.checkAt(0s);
    h.checkAt(1s);
    // The ping is answered after 6 s, but the last check saw a wait of only 1 s. With no warning
    // given, no recovery is logged either.
    h.clock.advance(5s);  // the main thread answers late, but before a check saw it
    h.answer();
    EXPECT_TRUE(h.takeWarnings().isEmpty());
}

TEST(MainThreadWatchdog, SampleCompletionLogsMainStackAndPrunes)
{
    WatchdogHarness h;
    // Ten older samples and an unrelated file.
    for (int i = 0; i < 10; ++i) {
        // The names run from hang-20250100 to hang-20250109, so sorting by name also sorts by age,
        // and the new sample comes last.
        QFile f(h.folder + QStringLiteral("/hang-2025010%1-000000.txt").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile other(h.folder + QStringLiteral("/Corvallet-2026-01-02.log"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    h.checkAt(0s);
    h.checkAt(2s);
    ASSERT_EQ(h.samples.size(), 1);
    const qint64 pid = QCoreApplication::applicationPid();
    {
        // The inner scope closes the file, so its text is on disk before the completion callback
        // is called.
        QFile sample(h.samples[0].path);
        ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
        // On Linux the main thread's id equals the process id, so this TID block is the one the
        // report must pick out.
        QByteArray text = "PID " + QByteArray::number(pid) + " - process\nTID " + QByteArray::number(pid) + ":\n";
        for (int i = 0; i < 40; ++i)
            text += "#" + QByteArray::number(i) + "  0x0000 frame" + QByteArray::number(i) + "\n";
        text += "TID 99999999:\n#0  0x0 other\n";
        sample.write(text);
    }
    // Drops the stall and sampling warnings, so that the wait below ends only on the completion
    // report.
    h.takeWarnings();
    h.samples[0].done(0);
    h.watchdog->drain();
    // drain() runs before the lock is taken because delivering a report calls warn, which locks
    // the same mutex.
    ASSERT_TRUE(test::waitUntil([&] {
        h.watchdog->drain();
        std::lock_guard lock(h.mutex);
        return !h.warnings.isEmpty();
    }));
    const QStringList w = h.takeWarnings();
    ASSERT_EQ(w.size(), 1);
    const QStringList lines = w[0].split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], QStringLiteral("Main thread sample saved to ") + h.samples[0].path);
    EXPECT_EQ(lines[1], QStringLiteral("TID %1:").arg(pid));
    // The saved-to line, the TID line, 24 of the 40 frames, and the ellipsis that marks the cut.
    ASSERT_EQ(lines.size(), 1 + 1 + 24 + 1);
    EXPECT_EQ(lines.last(), QStringLiteral("    \u2026"));

    QStringList left = QDir(h.folder).entryList(QDir::Files, QDir::Name);
    // Eleven samples and the log file made twelve; one sample is pruned, leaving ten samples and
    // the unrelated log.
    EXPECT_EQ(left.size(), 11);
    EXPECT_TRUE(left.contains(QStringLiteral("Corvallet-2026-01-02.log")));
    EXPECT_FALSE(left.contains(QStringLiteral("hang-20250100-000000.txt")));  // the oldest went
    EXPECT_TRUE(left.contains(QStringLiteral("hang-20260102-030400.txt")));
}

TEST(MainThreadWatchdog, FailedOrUnlaunchableSamplesAreReported)
{
    WatchdogHarness h;
    h.failLaunch = true;
    h.checkAt(0s);
    h.checkAt(2s);
    QStringList w = h.takeWarnings();
    // The stall and sampling lines come first even when the launch fails, so the failure is the
    // third.
    ASSERT_EQ(w.size(), 3);
    EXPECT_EQ(w[2], QStringLiteral("Could not run sample: no sampler"));

    WatchdogHarness g;
    g.checkAt(0s);
    g.checkAt(2s);
    g.takeWarnings();
    // A non-zero exit code is reported as it is, with no stack.
    g.samples[0].done(3);
    ASSERT_TRUE(test::waitUntil([&] {
        g.watchdog->drain();
        std::lock_guard lock(g.mutex);
        return !g.warnings.isEmpty();
    }));
    EXPECT_EQ(g.takeWarnings(), QStringList{QStringLiteral("sample exited 3, no stack captured")});
}

// The test programs run it as the application does (CORVALLET_TESTING is
// set here), and a second start changes nothing.
TEST(MainThreadWatchdog, StartsUnderTestsAsInTheApplicationAndOnce)
{
    WatchdogHarness h;
    ASSERT_TRUE(qEnvironmentVariableIsSet("CORVALLET_TESTING"));
    h.watchdog->start();
    EXPECT_TRUE(h.watchdog->isRunning());
    h.watchdog->start();
    EXPECT_TRUE(h.watchdog->isRunning());
}

// End to end with the real clock, main-thread hand-off and stack sampler:
// the main thread is blocked on purpose until the watchdog has warned.
TEST(MainThreadWatchdog, RealStallIsDetectedAndSampled)
{
    const QString folder = test::makeTempDir(QStringLiteral("hang-real"));
    std::mutex mutex;
    QStringList warnings;
    MainThreadWatchdog::Environment env;
    env.sampleFolder = [folder] { return folder; };
    // Called while the main thread is blocked, hence from another thread, so the list needs the
    // lock.
    env.warn = [&](const QString& m) {
        std::lock_guard lock(mutex);
        warnings.append(m);
    };
    // Built after the mutex and the list, so it is destroyed before them. The clock, ping and
    // sampler settings are left at their defaults.
    MainThreadWatchdog watchdog(env);
    watchdog.start();
    const auto has = [&](const QString& prefix) {
        std::lock_guard lock(mutex);
        return std::any_of(warnings.begin(), warnings.end(), [&](const QString& w) { return w.startsWith(prefix); });
    };
    // Block the main thread (no event processing) until the stall is seen.
    for (int i = 0; i < 300 && !has(QStringLiteral("Main thread not responding")); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(has(QStringLiteral("Main thread not responding")));
    ASSERT_TRUE(test::waitUntil([&] { return has(QStringLiteral("Main thread recovered after")); }));
    // Either outcome ends the wait, so a failed sampler doesn't use up the whole minute; the check
    // for a saved sample below then fails and prints every warning.
    ASSERT_TRUE(test::waitUntil([&] { return has(QStringLiteral("Main thread sample saved to")) || has(QStringLiteral("sample exited")); },
                                std::chrono::seconds(60)));
    // Released before the watchdog is destroyed, so a warn call waiting for the mutex can still
    // finish.
    std::lock_guard lock(mutex);
    const auto saved = std::find_if(warnings.begin(), warnings.end(),
                                    [](const QString& w) { return w.startsWith(QStringLiteral("Main thread sample saved to")); });
    ASSERT_NE(saved, warnings.end()) << warnings.join(QLatin1Char('|')).toStdString();
    // Accepts either way of labelling the main thread, as TID or as LWP; both carry the process
    // id.
    EXPECT_TRUE(saved->contains(QStringLiteral("TID %1:").arg(QCoreApplication::applicationPid())) ||
                saved->contains(QStringLiteral("LWP %1").arg(QCoreApplication::applicationPid())))
        << saved->toStdString();
}

}  // namespace MainThreadWatchdogTest_cpp
