#include "recording/DBusPowerAssertions.h"
#include "recording/SleepBlocker.h"

#include "log/AppLogManager.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace DBusPowerAssertionsTest_cpp {

using namespace corvallet;

namespace {

// One recorded request. readEnd is a plain descriptor owned by FakeLogind, so copies of this
// struct share it and must not close it.
struct InhibitCall {
    QString what, who, why, mode;
    int readEnd = -1;
};

// A stand-in for systemd-logind's manager: each Inhibit hands out the write
// end of a pipe and keeps the read end, which reports a hang-up once every
// copy of the write end is closed, which is how logind sees an inhibitor end.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Closes the read ends kept for the test; a copy of readEnd is not usable after this.
    ~FakeLogind() override
    {
        for (const auto& call : calls())
            ::close(call.readEnd);
    }
    std::vector<InhibitCall> calls() const
    {
        // Inhibit appends on the service thread while the test reads, so a copy is returned under
        // the lock instead of a reference.
        std::lock_guard guard(m_lock);
        return m_calls;
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        // The local write end is closed straight after the copy is taken. If it stayed open here,
        // the read end would never report a hang-up, however many holders let go.
        QDBusUnixFileDescriptor reply(ends[1]);  // keeps its own copy
        ::close(ends[1]);
        std::lock_guard guard(m_lock);
        m_calls.push_back({what, who, why, mode, ends[0]});
        return reply;
    }

private:
    mutable std::mutex m_lock;
    std::vector<InhibitCall> m_calls;
};

// Records holds and releases separately, so a test can match a released cookie to the hold it came
// from.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    std::vector<std::pair<QString, QString>> inhibits() const
    {
        std::lock_guard guard(m_lock);
        return m_inhibits;
    }
    std::vector<uint> uninhibits() const
    {
        std::lock_guard guard(m_lock);
        return m_uninhibits;
    }

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        std::lock_guard guard(m_lock);
        m_inhibits.emplace_back(application, reason);
        // The size is read after the append, so the first cookie is 4001 and the second 4002.
        return 4000 + uint(m_inhibits.size());
    }
    void UnInhibit(uint cookie)
    {
        std::lock_guard guard(m_lock);
        m_uninhibits.push_back(cookie);
    }

private:
    mutable std::mutex m_lock;
    std::vector<std::pair<QString, QString>> m_inhibits;
    std::vector<uint> m_uninhibits;
};

// Looks without waiting, as the timeout is 0. POLLHUP is reported whether requested or not, and
// nothing is written to the pipe, so an open write end leaves poll at 0.
bool writeEndClosed(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

// Both services answer on a thread of their own, so the test thread may wait
// for the power queue while the services reply.
class PowerBusesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means that the private bus did not come up, so there is nothing to
        // register the fakes on.
        if (systemBus.address().isEmpty() || sessionBus.address().isEmpty())
            CORVALLET_MISSING() << "dbus-daemon is not available";
        serviceThread.start();
        // Calls to an exported object are delivered in the thread the object lives in, so both
        // fakes move before they are registered.
        logind.moveToThread(&serviceThread);
        screenSaver.moveToThread(&serviceThread);
        QDBusConnection system = QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("fake-logind"));
        QDBusConnection session = QDBusConnection::connectToBus(sessionBus.address(), QStringLiteral("fake-screensaver"));
        // The object is exported before the name is claimed; a caller that finds the name then
        // finds the object too.
        ASSERT_TRUE(system.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(system.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(session.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver,
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(session.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }
    // Also runs when SetUp stopped early; quitting and waiting for a thread that never started
    // returns at once. The wait is needed because a QThread must not be destroyed while it runs.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
        serviceThread.quit();
        serviceThread.wait();
    }

    // Members are destroyed in reverse order, so the buses declared first outlive the fakes and
    // the thread.
    test::PrivateDBus systemBus;
    test::PrivateDBus sessionBus;
    QThread serviceThread;
    FakeLogind logind;
    FakeScreenSaver screenSaver;
};

}  // namespace

TEST_F(PowerBusesFixture, ActiveBlockerHoldsALogindIdleInhibitorAndAScreenSaverInhibition)
{
    DBusPowerAssertions assertions({systemBus.address(), sessionBus.address()});
    SleepBlocker blocker(true, QStringLiteral("Corvallet recording or playback active"), &assertions);
    blocker.setActive(true);
    // setActive only hands the work to the queue; without drain the records could still be empty.
    assertions.drain();

    const auto inhibitors = logind.calls();
    ASSERT_EQ(inhibitors.size(), 1u);
    EXPECT_EQ(inhibitors[0].what, QStringLiteral("idle"));
    EXPECT_EQ(inhibitors[0].who, QStringLiteral("Corvallet"));
    EXPECT_EQ(inhibitors[0].why, QStringLiteral("Corvallet recording or playback active"));
    EXPECT_EQ(inhibitors[0].mode, QStringLiteral("block"));
    EXPECT_FALSE(writeEndClosed(inhibitors[0].readEnd));  // held

    using Inhibit = std::pair<QString, QString>;
    EXPECT_EQ(screenSaver.inhibits(),
              (std::vector<Inhibit>{{QStringLiteral("Corvallet"), QStringLiteral("Corvallet recording or playback active")}}));
    EXPECT_TRUE(screenSaver.uninhibits().empty());

    blocker.setActive(false);
    assertions.drain();
    // The hang-up is waited for, while the matching cookie 4001 is checked directly after it.
    EXPECT_TRUE(test::waitUntil([&] { return writeEndClosed(inhibitors[0].readEnd); }));
    EXPECT_EQ(screenSaver.uninhibits(), (std::vector<uint>{4001}));

    // A second take holds a fresh pair.
    blocker.setActive(true);
    assertions.drain();
    // The fake keeps ended requests in its list, so the new hold is at index 1 and the old one
    // still at 0.
    ASSERT_EQ(logind.calls().size(), 2u);
    EXPECT_FALSE(writeEndClosed(logind.calls()[1].readEnd));
    EXPECT_EQ(screenSaver.inhibits().size(), 2u);
}

TEST_F(PowerBusesFixture, DestroyingTheServiceEndsEveryHoldItHas)
{
    auto assertions = std::make_unique<DBusPowerAssertions>(
        DBusPowerAssertions::Buses{systemBus.address(), sessionBus.address()});
    // The system sleep kind ends up at logind and the display sleep kind at the screen saver, one
    // request each. A nonzero id means that a hold was given.
    EXPECT_NE(assertions->create(PowerAssertions::Kind::preventUserIdleSystemSleep, QStringLiteral("r")), 0u);
    EXPECT_NE(assertions->create(PowerAssertions::Kind::preventUserIdleDisplaySleep, QStringLiteral("r")), 0u);
    assertions->drain();
    ASSERT_EQ(logind.calls().size(), 1u);
    ASSERT_EQ(screenSaver.inhibits().size(), 1u);
    // Neither id was released beforehand, so the destructor itself has to close the descriptor and
    // send the cookie back.
    assertions.reset();
    EXPECT_TRUE(test::waitUntil([&] { return writeEndClosed(logind.calls()[0].readEnd); }));
    EXPECT_EQ(screenSaver.uninhibits(), (std::vector<uint>{4001}));
}

TEST(DBusPowerAssertionsTest, WithoutABusHoldsHaveNoEffectAndTheFailureIsLoggedOncePerBus)
{
    const QString folder = test::makeTempDir(QStringLiteral("nobus"));
    // A socket path inside a fresh temporary folder where nothing listens, so connecting fails on
    // both buses.
    const QString absent = QStringLiteral("unix:path=") + folder + QStringLiteral("/absent");
    DBusPowerAssertions assertions({absent, absent});
    SleepBlocker blocker(true, QStringLiteral("r"), &assertions);
    for (int take = 0; take < 3; ++take) {
        blocker.setActive(true);
        // The hold still gets an id although no bus took it, so the caller's bookkeeping works as
        // usual.
        EXPECT_NE(blocker.systemSleepAssertion(), 0u);
        blocker.setActive(false);
    }
    assertions.drain();

    const auto unavailableLines = [] {
        int count = 0;
        for (const auto& entry : AppLogManager::shared().entries())
            count += entry.message.startsWith(QStringLiteral("Sleep prevention unavailable")) ? 1 : 0;
        return count;
    };
    // Waits for two lines and then lets pending events run, so that a surplus line from the second
    // or third take would be counted too.
    EXPECT_TRUE(test::waitUntil([&] { return unavailableLines() >= 2; }));
    test::processEvents();
    EXPECT_EQ(unavailableLines(), 2);  // one for the system bus, one for the session bus
}

}  // namespace DBusPowerAssertionsTest_cpp

#include "DBusPowerAssertionsTest.moc"
