#include "osc/PortRegistry.h"
#include "support/TestSupport.h"

#include "OSCTestSupport.h"
#include "log/AppLog.h"
#include "shared-client/TelemetrySink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>

namespace PortRegistryTest_cpp {

using namespace corvallet;
using Owner = PortRegistry::Owner;
using Proto = PortRegistry::Proto;

namespace {

TEST(PortRegistry, CollisionsAreReportedOnlyWhenTheSetChanges)
{
    applog::setTelemetryRecorder([](const QString& kind, const QString& category, const QString& message) {
        CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    });
    test::LogCapture log(QStringLiteral("ports"));
    PortRegistry registry;
    int published = 0;
    QObject::connect(&registry, &PortRegistry::collisionsChanged, [&] { ++published; });

    // Same port, other protocol: no collision.
    registry.claim(Owner::oscCueInput, Proto::udp, 8000);
    registry.claim(Owner::notesServer, Proto::tcp, 8000);
    EXPECT_TRUE(registry.collisions().isEmpty());

    registry.claim(Owner::oscRemoteControl, Proto::udp, 8000);
    EXPECT_EQ(registry.collisions(), QSet<std::uint16_t>{8000});
    EXPECT_EQ(published, 1);
    registry.recomputeCollisions();
    EXPECT_EQ(published, 1);

    // A further pair re-reports every port of the changed set.
    registry.claim(Owner::qlabReply, Proto::udp, 8002);
    registry.claim(Owner::corvalletLive, Proto::udp, 8002);
    EXPECT_EQ(registry.collisions(), (QSet<std::uint16_t>{8000, 8002}));
    ASSERT_TRUE(log.waitForCount(3));

    // A claim again replaces the owner's earlier one (the set shrinks to
    // {8000}: reported again); a release that empties it is silent.
    registry.claim(Owner::corvalletLive, Proto::tcp, 9000);
    registry.release(Owner::oscRemoteControl);
    registry.release(Owner::oscRemoteControl);
    EXPECT_TRUE(registry.collisions().isEmpty());
    EXPECT_EQ(registry.claims().size(), 4u);
    EXPECT_EQ(registry.claims().at(Owner::corvalletLive), (PortRegistry::Claim{Proto::tcp, 9000}));

    ASSERT_TRUE(log.waitForCount(4));
    test::processEvents(10);
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("WARN port 8000 claimed by multiple owners"),
                                        QStringLiteral("WARN port 8000 claimed by multiple owners"),
                                        QStringLiteral("WARN port 8002 claimed by multiple owners"),
                                        QStringLiteral("WARN port 8000 claimed by multiple owners")}));
    const auto events = CorvalletKit::TelemetrySink::shared().pendingEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) {
        return e.kind == QStringLiteral("warning") && e.category == QStringLiteral("ports")
               && e.message == QStringLiteral("port 8002 claimed by multiple owners");
    }));
}

TEST(PortRegistry, OwnersRoundTripTheirDisplayNames)
{
    ASSERT_EQ(PortRegistry::allOwners().size(), 5);
    for (Owner owner : PortRegistry::allOwners())
        EXPECT_EQ(PortRegistry::ownerFromRawValue(PortRegistry::rawValue(owner)), owner);
    EXPECT_EQ(PortRegistry::rawValue(Owner::corvalletLive), QStringLiteral("Stage Display"));
    EXPECT_FALSE(PortRegistry::ownerFromRawValue(u"stage display"));
}

QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(CORVALLET_FIXTURES_DIR "/proc-net/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Socket tables as the kernel writes them, with lines that must not count:
// another local port, the port only in the remote address or in a queue,
// timer, user or inode field, inode 0, a bad hex digit, an address of the
// wrong length, a torn line and a last line without its end.
TEST(PortRegistry, ReadsTheSocketsBoundToAPortFromTheSocketTables)
{
    const struct {
        const char* table;
        std::uint16_t port;
        bool listening;
        QList<quint64> inodes;
    } cases[] = {
        {"udp", 8000, false, {41001}},
        {"udp", 8001, false, {41002}},
        {"udp", 50000, false, {41003}},  // connected: every state counts for UDP
        {"udp", 4000, false, {8000}},
        {"udp", 8002, false, {}},
        {"udp6", 8000, false, {42001, 42002}},
        {"tcp", 8000, true, {43001}},
        {"tcp", 8000, false, {43001, 43002}},
        {"tcp", 54321, true, {}},  // a client's end
        {"tcp6", 8000, true, {44001}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortRegistry::socketInodes(fixture(c.table), c.port, c.listening), c.inodes) << c.table << ":" << c.port;
    EXPECT_TRUE(PortRegistry::socketInodes("", 8000, false).isEmpty());
    EXPECT_TRUE(PortRegistry::socketInodes("garbage\n\n:\n", 8000, false).isEmpty());
}

// A process tree laid out as /proc: the processes holding one of the port's
// sockets, each once and in process id order; one whose descriptors cannot
// be read is left out.
TEST(PortRegistry, NamesTheProcessesHoldingThePortsSockets)
{
    const QString root = test::makeTempDir(QStringLiteral("proc"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("net")));
    for (const char* table : {"udp", "udp6", "tcp", "tcp6"}) {
        QFile copy(root + QStringLiteral("/net/") + QLatin1String(table));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(fixture(table));
    }
    const auto process = [&](const char* pid, const QByteArray& comm, const QList<QByteArray>& links) {
        const QString folder = root + QLatin1Char('/') + QLatin1String(pid);
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral(".")));
        QFile name(folder + QStringLiteral("/comm"));
        ASSERT_TRUE(name.open(QIODevice::WriteOnly));
        name.write(comm);
        if (links.isEmpty())
            return;
        ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("fd")));
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/fd/") + QString::number(i + 3));
            ASSERT_EQ(::symlink(links[i].constData(), path.constData()), 0) << path.constData();
        }
    };
    process("7", "oscdump\n", {"pipe:[41001]", "socket:[42001]"});
    process("12", "qlab-bridge\n", {"/dev/null", "socket:[41001]", "socket:[42002]"});
    process("45", "oscdump\n", {"socket:[41001]"});
    process("600", "sender\n", {"socket:[42002]"});
    process("9", "near\n", {"socket:[410011]", "socket:[4100]", "socket:[41001", "socket:[]"});
    process("30", "other\n", {"socket:[41003]"});
    process("31", "hidden\n", {});
    process("100", "web server\n", {"socket:[44001]", "socket:[43002]"});
    process("self", "self\n", {"socket:[41001]"});

    // Owners as "pid name", so that a failure shows them.
    using Names = std::optional<std::vector<std::string>>;
    const auto ask = [&](std::uint16_t port, bool tcp, std::chrono::steady_clock::time_point deadline) -> Names {
        const auto owners = PortRegistry::lookUpOwners(port, tcp, root, deadline);
        if (!owners)
            return std::nullopt;
        std::vector<std::string> names;
        for (const PortOwner& owner : *owners)
            names.push_back(std::to_string(owner.pid) + ' ' + owner.name.toStdString());
        return names;
    };
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(ask(8000, false, later), (Names{{"7 oscdump", "12 qlab-bridge", "45 oscdump", "600 sender"}}));
    EXPECT_EQ(ask(8000, true, later), (Names{{"100 web server"}}));
    EXPECT_EQ(ask(8002, false, later), (Names{std::vector<std::string>{}}));
    // A walk that may no longer run answers nothing, though the owners are there.
    EXPECT_EQ(ask(8000, false, std::chrono::steady_clock::now()), std::nullopt);
    // Without the protocol's socket tables there is no answer.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/net/udp")));
    EXPECT_EQ(ask(8000, false, later), (Names{{"7 oscdump", "12 qlab-bridge", "600 sender"}}));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/net/udp6")));
    EXPECT_EQ(ask(8000, false, later), std::nullopt);
}

// This very process holding a UDP port and listening on a TCP one, named
// from the computer's own tables.
TEST(PortRegistry, LooksUpTheProcessHoldingAPort)
{
    QUdpSocket udp;
    ASSERT_TRUE(udp.bind(QHostAddress::LocalHost, 0));
    const std::uint16_t port = udp.localPort();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(30'000));
    const QList<PortOwner> self{{std::int32_t(QCoreApplication::applicationPid()), QStringLiteral("test_osc")}};

    // Each look-up gives up past its bound, which a loaded machine can pass;
    // ask again until one answers.
    QList<PortOwner> owners;
    const auto answered = [&](std::uint16_t p, bool tcp) {
        return test::waitUntil([&] {
            owners = PortRegistry::lookUpOwners(p, tcp);
            return !owners.isEmpty();
        }, std::chrono::seconds(120));
    };
    ASSERT_TRUE(answered(port, false));
    EXPECT_EQ(owners, self);
    ASSERT_TRUE(answered(server.serverPort(), true));
    EXPECT_EQ(owners, self);
    // The client's end of the connection listens on nothing; nothing listens
    // on the UDP port's number over TCP.
    EXPECT_TRUE(PortRegistry::lookUpOwners(client.localPort(), true).isEmpty());
    EXPECT_TRUE(PortRegistry::lookUpOwners(port, true).isEmpty());
}

}  // namespace

}  // namespace PortRegistryTest_cpp
