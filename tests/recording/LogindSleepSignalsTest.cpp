/*
 * Runs the source of sleep and wake notices against a private D-Bus daemon and a fake logind that
 * hands out pipe ends as inhibitors. Starting the source takes an inhibitor; the sleep signal runs
 * the willSleep handlers and then ends it, and the wake signal brings didWake and a new one. The
 * fake keeps the read end of each pipe, which is how a test sees whether an inhibitor is still
 * held. Two further tests leave out logind, or the bus itself, and expect a reported and logged
 * reason instead.
 */
#include "recording/LogindSleepSignals.h"

#include "support/LogCapture.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace LogindSleepSignalsTest_cpp {

using namespace corvallet;

namespace {

// logind's manager as far as sleep goes: Inhibit hands out the write end of a
// pipe (the read end sees a hang-up once every copy is closed, which is how
// logind sees an inhibitor end) and PrepareForSleep is sent on request.
class FakeSleepLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Only read ends are left to close here; Inhibit closes its own write end before it returns.
    ~FakeSleepLogind() override
    {
        for (const auto& call : calls())
            ::close(call.second);
    }
    std::vector<std::pair<QStringList, int>> calls() const
    {
        // Inhibit appends on the service thread while the test thread reads, so the list is copied
        // under the lock.
        std::lock_guard guard(m_lock);
        return m_calls;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so the original is closed
        // right after. Left open, it would keep the pipe from hanging up, and an ended inhibitor
        // would look held for good.
        QDBusUnixFileDescriptor reply(ends[1]);
        ::close(ends[1]);
        std::lock_guard guard(m_lock);
        // Kept in order of arrival: calls()[0] is the inhibitor taken at the start, calls()[1] the
        // one taken after waking.
        m_calls.push_back({{what, who, why, mode}, ends[0]});
        return reply;
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<QStringList, int>> m_calls;
};

// Asks without waiting. poll reports POLLHUP whether or not it is asked for, so POLLIN in the
// request is enough. While a write end is open and nothing was written, poll returns 0 and the
// answer is false.
bool sleepInhibitorEnded(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

void sendPrepareForSleep(bool goingToSleep)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                     QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << goingToSleep;
    // Looks up a connection by name and does not open one, so connectToBus must have run under
    // this name before. The signal then comes from the connection that owns logind's service name.
    QDBusConnection(QStringLiteral("fake-sleep-logind")).send(signal);
}

const QString kUnavailable = QStringLiteral("WARN Sleep and wake notices unavailable: ");

// The bus works here, but nobody has registered org.freedesktop.login1 on it.
TEST(LogindSleepSignals, ABusWithoutLogindReportsUnavailableAndGoesOn)
{
    test::PrivateDBus bus;
    if (bus.address().isEmpty())
        CORVALLET_MISSING() << "dbus-daemon is not available";
    test::LogCapture log(QStringLiteral("lifecycle"));
    LogindSleepSignals source(bus.address());
    QStringList reasons;
    // Connected before start, so that a reason given during start would be counted too.
    QObject::connect(&source, &SystemSleepSignals::unavailable, [&](const QString& why) { reasons.append(why); });
    source.start();
    ASSERT_TRUE(test::waitUntil([&] { return source.status() == LogindSleepSignals::Status::unavailable; }));
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons.first().startsWith(QStringLiteral("logind did not answer"))) << reasons.first().toStdString();
    EXPECT_FALSE(source.holdsSleepDelay());
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_TRUE(log.lines().first().startsWith(kUnavailable)) << log.lines().first().toStdString();
    EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("; capture is not adjusted around sleep")));
}

TEST(LogindSleepSignals, NoBusAtAllReportsUnavailable)
{
    test::LogCapture log(QStringLiteral("lifecycle"));
    // The directory exists but holds no socket called absent, so connecting itself fails. The
    // reason logged is therefore another one than with a bus that lacks logind.
    LogindSleepSignals source(QStringLiteral("unix:path=") + test::makeTempDir(QStringLiteral("no-bus")) +
                              QStringLiteral("/absent"));
    source.start();
    ASSERT_TRUE(test::waitUntil([&] { return source.status() == LogindSleepSignals::Status::unavailable; }));
    ASSERT_TRUE(log.waitForCount(1));
    EXPECT_TRUE(log.lines().first().startsWith(kUnavailable + QStringLiteral("no system bus"))) << log.lines().first().toStdString();
}

TEST(LogindSleepSignals, HoldsADelayInhibitorThatTheSleepReleasesAfterItsHandlers)
{
    test::PrivateDBus bus;
    if (bus.address().isEmpty())
        CORVALLET_MISSING() << "dbus-daemon is not available";
    QThread serviceThread;
    FakeSleepLogind logind;
    serviceThread.start();
    // The fake answers on its own thread, so a call that blocks the test thread can still get its
    // reply.
    logind.moveToThread(&serviceThread);
    {
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-sleep-logind"));
        ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                           QDBusConnection::ExportAllSlots));
        // The name comes after the object, so whoever finds the name also finds something to
        // answer.
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    {
        // The inner scope destroys the source while the fake still runs, so that the end of the
        // last inhibitor can be seen afterwards.
        LogindSleepSignals source(bus.address());
        QStringList events;
        std::vector<bool> heldDuringHandler;
        QObject::connect(&source, &SystemSleepSignals::willSleep, [&] {
            events.append(QStringLiteral("willSleep"));
            const auto calls = logind.calls();
            // Looked at from within the handler: an inhibitor let go before the signal was sent
            // out would give false here.
            heldDuringHandler.push_back(!calls.empty() && !sleepInhibitorEnded(calls.back().second));
        });
        QObject::connect(&source, &SystemSleepSignals::didWake, [&] { events.append(QStringLiteral("didWake")); });
        source.start();
        ASSERT_TRUE(test::waitUntil([&] { return source.status() == LogindSleepSignals::Status::listening; }));
        ASSERT_EQ(logind.calls().size(), 1u);
        EXPECT_EQ(logind.calls()[0].first,
                  QStringList({"sleep", "Corvallet", LogindSleepSignals::inhibitorWhy(), "delay"}));
        EXPECT_TRUE(source.holdsSleepDelay());

        sendPrepareForSleep(true);
        ASSERT_TRUE(test::waitUntil([&] { return !events.isEmpty(); }));
        EXPECT_EQ(heldDuringHandler, std::vector<bool>{true}) << "logind waits for the handler";
        EXPECT_TRUE(test::waitUntil([&] { return sleepInhibitorEnded(logind.calls()[0].second); }))
            << "released once the handler returned";

        sendPrepareForSleep(false);
        // The didWake event and the second Inhibit call are waited for together, so neither has to
        // come first.
        ASSERT_TRUE(test::waitUntil([&] { return events.size() == 2 && logind.calls().size() == 2; }));
        EXPECT_EQ(events, QStringList({"willSleep", "didWake"}));
        // The fake records the call before its reply reaches the source, so a second recorded call
        // does not yet mean that the source holds the delay.
        EXPECT_TRUE(test::waitUntil([&] { return source.holdsSleepDelay(); })) << "taken again after waking";
        const int second = logind.calls()[1].second;
        EXPECT_FALSE(sleepInhibitorEnded(second));
    }
    // Gone with the source.
    EXPECT_TRUE(test::waitUntil([&] { return sleepInhibitorEnded(logind.calls()[1].second); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-sleep-logind"));
    // Destroying a QThread that still runs aborts the program, so its loop is told to end and
    // waited for before the locals go.
    serviceThread.quit();
    serviceThread.wait();
}

}  // namespace

}  // namespace LogindSleepSignalsTest_cpp

#include "LogindSleepSignalsTest.moc"
