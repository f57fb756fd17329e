// Crew stations that find each other over Avahi in a private network
// namespace with its own system bus and daemon, then link over TLS.
#include "shared-client/QtPrinters.h"

#include "shared-client/mesh/TlsPeerChatMesh.h"
#include "support/NamespaceRerun.h"
#include "support/PrivateDBus.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace MeshDiscoveryTest_cpp {

using namespace CorvalletKit;

namespace {

constexpr const char* kMeshAvahiNamespace = "CORVALLET_MESH_AVAHI_NAMESPACE";

class MeshAvahiDaemon {
public:
    explicit MeshAvahiDaemon(const QString& conf) : m_conf(conf) {}
    ~MeshAvahiDaemon()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        QFile::remove(QStringLiteral("/run/avahi-daemon/pid"));
    }
    bool start()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("avahi-daemon"), {QStringLiteral("-f"), m_conf, QStringLiteral("--no-drop-root"),
                                                         QStringLiteral("--no-chroot"), QStringLiteral("--no-rlimits"),
                                                         QStringLiteral("--no-proc-title")});
        return m_process.waitForStarted(10000);
    }

private:
    QString m_conf;
    QProcess m_process;
};

}  // namespace

TEST(MeshDiscoveryAvahi, StationsFindEachOtherAndLinkOnce)
{
    if (!qEnvironmentVariableIsSet(kMeshAvahiNamespace)) {
        if (QStandardPaths::findExecutable(QStringLiteral("avahi-daemon"), {QStringLiteral("/usr/sbin")}).isEmpty())
            CORVALLET_MISSING() << "avahi-daemon is not installed";
        const corvallet::test::NamespaceRun run = corvallet::test::rerunCurrentTestInNamespace(
            QStringLiteral("-nm"), QStringLiteral("ip"),
            QStringLiteral("ip link set lo up && ip link add mv0 type veth peer name mv1 && ip addr add 10.79.0.1/24 dev mv0 "
                           "&& ip addr add 10.79.0.2/24 dev mv1 && ip link set mv0 up && ip link set mv1 up "
                           "&& ip link set mv0 multicast on && mkdir -p /run/avahi-daemon "
                           "&& mount -t tmpfs tmpfs /run/avahi-daemon"),
            {}, kMeshAvahiNamespace, QStringLiteral("1"));
        if (!run.ran)
            CORVALLET_MISSING() << run.skipReason.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    corvallet::test::PrivateDBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    const QDir dir(corvallet::test::makeTempDir(QStringLiteral("avahi")));
    QFile conf(dir.filePath(QStringLiteral("avahi-daemon.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=mv0\nenable-dbus=yes\nratelimit-burst=1000\n"
               "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    conf.close();
    MeshAvahiDaemon daemon(conf.fileName());
    ASSERT_TRUE(daemon.start());

    TlsPeerChatMesh::Options options;  // every address, discovery on: as the application runs it
    TlsPeerChatMesh a(options), b(options), c(options);
    QList<ChatMessage> atC;
    c.onMessage = [&](const ChatMessage& m) { atC.append(m); };
    a.start(QStringLiteral("Booth"));
    b.start(QStringLiteral("Fly Floor"));
    c.start(QStringLiteral("Prompt Corner"));
    // The bounds only catch a station that never finds the others: on a
    // loaded machine the daemon's first answers and the TLS links take their
    // time.
    constexpr auto kFound = std::chrono::seconds(120);
    ASSERT_TRUE(corvallet::test::waitUntil(
        [&] { return a.peerCount() == 2 && b.peerCount() == 2 && c.peerCount() == 2; }, kFound));

    ChatMessage message;
    message.id = QStringLiteral("found-1");
    message.authorName = QStringLiteral("Booth");
    message.body = QStringLiteral("beginners please");
    a.sendMessage(message);
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return atC.size() == 1; }, kFound));
    EXPECT_EQ(atC[0].body, "beginners please");

    // Browse results keep coming; no station makes a second link to one it has.
    corvallet::test::processEvents(20);
    EXPECT_EQ(a.peerCount(), 2);
    EXPECT_EQ(c.peerCount(), 2);
    EXPECT_EQ(atC.size(), 1);

    // A station that leaves and comes back under a new name is found again.
    b.stop();
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return a.peerCount() == 1 && c.peerCount() == 1; }, kFound));
    b.start(QStringLiteral("Fly Floor"));
    ASSERT_TRUE(corvallet::test::waitUntil([&] { return a.peerCount() == 2 && c.peerCount() == 2; }, kFound));
}

}  // namespace MeshDiscoveryTest_cpp
