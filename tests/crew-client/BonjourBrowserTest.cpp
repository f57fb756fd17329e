// Discovery of show hosts over Avahi in a private network namespace with its
// own system bus and daemon: avahi-publish advertises two hosts, the daemon
// is killed to reach the restart back-off and started again.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"

#include "shared-client/net/BonjourBrowser.h"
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

corvallet::test::NamespaceRun rerunInCrewAvahiNamespace()
{
    return corvallet::test::rerunCurrentTestInNamespace(
        QStringLiteral("-nm"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link add cv0 type veth peer name cv1 && ip addr add 10.78.0.1/24 dev cv0 "
                       "&& ip addr add 10.78.0.2/24 dev cv1 && ip link set cv0 up && ip link set cv1 up "
                       "&& ip link set cv0 multicast on && mkdir -p /run/avahi-daemon "
                       "&& mount -t tmpfs tmpfs /run/avahi-daemon"),
        {}, kCrewAvahiNamespace, QStringLiteral("1"));
}

class AvahiDaemon {
public:
    explicit AvahiDaemon(const QString& conf) : m_conf(conf) {}
    ~AvahiDaemon() { kill(); }
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-daemon"), {QStringLiteral("-f"), m_conf, QStringLiteral("--no-drop-root"),
                                                         QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                                                         QStringLiteral("--no-proc-title")});
        return m_process.waitForStarted(10000);
    }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
    }

private:
    QString m_conf;
    QProcess m_process;
};

}  // namespace

TEST(BonjourBrowserAvahi, FindsHostsResolvesThemAndRestartsWhenTheDaemonGoes)
{
    if (!qEnvironmentVariableIsSet(kCrewAvahiNamespace)) {
        if (QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin")}).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("avahi-publish")).isEmpty())
            GTEST_SKIP() << "avahi-daemon and avahi-publish are not installed";
        const corvallet::test::NamespaceRun run = rerunInCrewAvahiNamespace();
        if (!run.ran)
            GTEST_SKIP() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    corvallet::test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("avahi")));
    QFile conf(dir.filePath(QStringLiteral("avahi-daemon.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=cv0\nenable-dbus=yes\nratelimit-burst=1000\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    conf.close();
    AvahiDaemon daemon(conf.fileName());
    ASSERT_TRUE(daemon.start());

    corvallet::ManualScheduler scheduler;
    BonjourBrowser browser(&scheduler);
    browser.start();

    // avahi-publish gives up at once while the daemon is still starting: again until it stays.
    auto publish = [](QProcess& process, const char* name, const char* port) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            process.start(QStringLiteral("avahi-publish"), {QStringLiteral("-s"), QString::fromLatin1(name),
                                                            QStringLiteral("_corvallet._tcp"), QString::fromLatin1(port)});
            if (process.waitForStarted(5000) && !process.waitForFinished(250))
                return true;
        }
        return false;
    };
    QProcess stageLeft;
    QProcess booth;
    ASSERT_TRUE(publish(stageLeft, "Stage Left", "8888"));
    ASSERT_TRUE(publish(booth, "Booth", "9999"));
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
