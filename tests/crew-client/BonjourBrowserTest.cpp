// Discovery of show hosts over Avahi in a private network namespace with its
// own system bus and daemon: avahi-publish advertises two hosts, the daemon
// is killed to reach the restart back-off and started again.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"

#include "shared-client/net/BonjourBrowser.h"
#include "support/AvahiNamespace.h"
#include "support/NamespaceRerun.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace BonjourBrowserTest_cpp {

using namespace CorvalletKit;

namespace {

constexpr const char* kCrewAvahiNamespace = "CORVALLET_CREW_AVAHI_NAMESPACE";

}  // namespace

TEST(BonjourBrowserAvahi, FindsHostsResolvesThemAndRestartsWhenTheDaemonGoes)
{
    if (!qEnvironmentVariableIsSet(kCrewAvahiNamespace)) {
        if (!corvallet::test::haveAvahiTools())
            CORVALLET_MISSING() << "avahi-daemon and avahi-publish are not installed";
        const corvallet::test::NamespaceRun run = corvallet::test::rerunInAvahiNamespace(kCrewAvahiNamespace);
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    corvallet::test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    corvallet::test::AvahiDaemon daemon;
    ASSERT_TRUE(daemon.start());

    corvallet::ManualScheduler scheduler;
    BonjourBrowser browser(&scheduler);
    browser.start();

    const auto publish = [](QProcess& process, const char* name, quint16 port) {
        return corvallet::test::avahiPublish(process, QString::fromLatin1(name), QStringLiteral("_corvallet._tcp"), port);
    };
    QProcess stageLeft;
    QProcess booth;
    ASSERT_TRUE(publish(stageLeft, "Stage Left", 8888));
    ASSERT_TRUE(publish(booth, "Booth", 9999));
    // The daemon may come up after the browse starts: the browse waits for it.
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return browser.servers().size() == 2 && !browser.isBlocked(); },
                                           std::chrono::seconds(20)));
    EXPECT_EQ(browser.restartAttempt(), 0);
    EXPECT_EQ(browser.servers()[0].name, QStringLiteral("Booth"));
    EXPECT_EQ(browser.servers()[1].name, QStringLiteral("Stage Left"));

    const auto resolved = corvallet::test::awaitTask(BonjourBrowser::resolve(browser.servers()[0].endpoint));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->host, QStringLiteral("10.78.0.1"));
    EXPECT_EQ(resolved->port, 9999);

    // The daemon goes: blocked, the list empties and a restart waits 1 s, then 2 s.
    stageLeft.kill();
    booth.kill();
    daemon.kill();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return browser.isBlocked() && browser.servers().isEmpty(); },
                                           std::chrono::seconds(20)));
    EXPECT_TRUE(browser.lastBrowseError().has_value());
    EXPECT_EQ(browser.restartAttempt(), 1);
    EXPECT_TRUE(browser.isRestartPending());
    scheduler.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(browser.restartAttempt(), 1);
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return browser.restartAttempt() == 2; }, std::chrono::seconds(10)));

    // Back: the next restart finds it ready and the count starts again.
    ASSERT_TRUE(daemon.start());
    scheduler.advance(std::chrono::seconds(2));
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return !browser.isBlocked(); }, std::chrono::seconds(20)));
    EXPECT_EQ(browser.restartAttempt(), 0);
    browser.stop();
    daemon.kill();
}

}  // namespace BonjourBrowserTest_cpp
