// The interface watcher against the kernel, in a network namespace of its own.
#include "platform/net/NetworkInterfaceWatcher.h"

#include "platform/net/NetworkInterfaces.h"
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace NetworkInterfaceWatcherTest_cpp {

using namespace corvallet;

namespace {

bool runIp(const QStringList& arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(30000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

}  // namespace

// An address given, then taken away, is announced each time; a change
// announced is one the address list shows.
TEST(NetworkInterfaceWatcherNetns, AnnouncesAddressesGivenAndTaken)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();

    NetworkInterfaceWatcher watcher;
    ASSERT_TRUE(watcher.isWatching());
    QSignalSpy changes(&watcher, &NetworkInterfaceWatcher::changed);
    ASSERT_TRUE(runIp({QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("10.79.0.5/24"),
                       QStringLiteral("dev"), QStringLiteral("lo")}));
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() >= 1; }));
    bool listed = false;
    for (const InterfaceAddress& entry : interfaceAddresses().value_or(QList<InterfaceAddress>{}))
        listed = listed || entry.address == QStringLiteral("10.79.0.5");
    EXPECT_TRUE(listed);

    const qsizetype before = changes.count();
    ASSERT_TRUE(runIp({QStringLiteral("addr"), QStringLiteral("del"), QStringLiteral("10.79.0.5/24"),
                       QStringLiteral("dev"), QStringLiteral("lo")}));
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() > before; }));
}

}  // namespace NetworkInterfaceWatcherTest_cpp
