/*
 * Registers a service with a real Avahi daemon and looks for it with avahi-browse, as another
 * program on the network would. The test runs twice: the outer run checks for the tools and starts
 * the same test again inside private namespaces, and the inner run does the work. Inside, the
 * daemon, the advertiser and the browser meet on a private D-Bus that takes the place of the
 * system bus, so its address has to be in the environment before any of them starts.
 */
#include "platform/dnssd/DnsServiceAdvertiser.h"

#include "support/NamespaceRerun.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace DnsServiceAdvertiserTest_cpp {

using namespace corvallet;

namespace {

// Unset in the outer run and set to 1 for the inner one, this decides which half of the test runs.
constexpr const char* kAvahiNamespace = "CORVALLET_AVAHI_NAMESPACE";

// A veth pair (Avahi leaves loopback alone) in a network namespace of its
// own, and a mount namespace so the daemon's pid folder is private too.
test::NamespaceRun rerunInAvahiNamespace()
{
    // The steps are joined with &&, so a failing one stops those after it. Both ends of the pair
    // are brought up because a veth end has no carrier while its peer is down, and cv0 needs
    // multicast for mDNS.
    return test::rerunCurrentTestInNamespace(
        QStringLiteral("-nm"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link add cv0 type veth peer name cv1 && ip addr add 10.77.0.1/24 dev cv0 "
                       "&& ip addr add 10.77.0.2/24 dev cv1 && ip link set cv0 up && ip link set cv1 up "
                       "&& ip link set cv0 multicast on && mkdir -p /run/avahi-daemon "
                       "&& mount -t tmpfs tmpfs /run/avahi-daemon"),
        {}, kAvahiNamespace, QStringLiteral("1"));
}

TEST(DnsServiceAdvertiserTest, ABrowserFindsTheServiceWithItsPortAndText)
{
    if (!qEnvironmentVariableIsSet(kAvahiNamespace)) {
        if (QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin")}).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("avahi-browse")).isEmpty())
            CORVALLET_MISSING() << "avahi-daemon and avahi-browse are not installed";
        const test::NamespaceRun run = rerunInAvahiNamespace();
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        // The outer run ends here, so no daemon is started in the machine's own network.
        return;
    }
    // Inside: a private bus stands for the system bus, with a daemon of our own.
    test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    // Set before the environment is copied for the daemon below and before the advertiser is made.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    const QDir dir(test::makeTempDir(QStringLiteral("avahi")));
    QFile conf(dir.filePath(QStringLiteral("avahi-daemon.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Only cv0 and IPv4 are allowed, which fixes the interface and protocol fields expected in the
    // browser's output. D-Bus must be on, as clients reach the daemon through it.
    conf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=cv0\nenable-dbus=yes\nratelimit-burst=1000\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    conf.close();
    QProcess daemon;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    daemon.setProcessEnvironment(env);
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("avahi-daemon"), {QStringLiteral("-f"), conf.fileName(), QStringLiteral("--no-drop-root"),
                                                 QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                                                 QStringLiteral("--no-proc-title")});
    // This tells only that the process runs, not that the daemon is on the bus yet; the 20 s wait
    // for the status covers the rest.
    ASSERT_TRUE(daemon.waitForStarted(10000));

    // The mutex and the status are declared before the advertiser, so they outlive it and the
    // callback that refers to them.
    std::mutex mutex;
    // An empty status means registered, so the start value must not be empty.
    QString status = QStringLiteral("none yet");
    DnsServiceAdvertiser advertiser;
    advertiser.setOnStatus([&](const QString& s) {
        std::lock_guard lock(mutex);
        status = s;
    });
    advertiser.advertise({QStringLiteral("Corvallet Test"), QStringLiteral("_corvallet._tcp"), 8888,
                          {{QStringLiteral("path"), QStringLiteral("/")}}});
    const bool registered = test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return status.isEmpty();
    }, std::chrono::seconds(20));
    EXPECT_TRUE(registered) << status.toStdString() << "\n" << daemon.readAll().toStdString();
    EXPECT_EQ(advertiser.registeredName(), QStringLiteral("Corvallet Test"));

    QString found;
    // Each try runs a new browser, which ends by itself after listing what it knows (-t). An early
    // one may miss the service. The port shows only in resolved lines, so finding it means that
    // resolving worked too.
    test::waitUntil([&] {
        QProcess browse;
        browse.start(QStringLiteral("avahi-browse"), {QStringLiteral("-rpt"), QStringLiteral("_corvallet._tcp")});
        browse.waitForFinished(15000);
        found = QString::fromUtf8(browse.readAllStandardOutput());
        return found.contains(QStringLiteral(";8888;"));
    }, std::chrono::seconds(20));
    // In the parsable output "=" marks a resolved entry and the space in the name is written as
    // \032, a decimal escape.
    EXPECT_TRUE(found.contains(QStringLiteral("=;cv0;IPv4;Corvallet\\032Test;_corvallet._tcp;local;"))) << found.toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral(";8888;\"path=/\""))) << found.toStdString();

    // Withdrawn while the daemon still runs; the name must be gone as soon as the call returns.
    advertiser.withdraw();
    EXPECT_TRUE(advertiser.registeredName().isEmpty());
    daemon.terminate();
    daemon.waitForFinished(10000);
}

}  // namespace

}  // namespace DnsServiceAdvertiserTest_cpp
