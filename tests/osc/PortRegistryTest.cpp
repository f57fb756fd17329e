#include "osc/PortRegistry.h"
#include "support/TestSupport.h"

#include "OSCTestSupport.h"
#include "log/AppLog.h"
#include "shared-client/TelemetrySink.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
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

TEST(PortRegistry, ParsesTheOpenFilesToolFieldOutput)
{
    const QList<PortOwner> expected{{123, QStringLiteral("foo")}, {456, QStringLiteral("bar baz")}};
    EXPECT_EQ(PortRegistry::parseOwners(QStringLiteral("p123\ncfoo\nf4\np456\ncbar baz\n")), expected);
    EXPECT_EQ(PortRegistry::parseOwners(QStringLiteral("p123\r\ncfoo\r\nf4\r\np456\r\ncbar baz\r\n")), expected);
    EXPECT_EQ(PortRegistry::parseOwners(QStringLiteral("p123\ncfoo\np123\ncfoo\n")),
              (QList<PortOwner>{{123, QStringLiteral("foo")}}));
    EXPECT_TRUE(PortRegistry::parseOwners(QStringLiteral("cfoo\npabc\ncbar\np\ncbaz")).isEmpty());
}

// The real tool finds this very process holding a UDP port.
TEST(PortRegistry, LooksUpTheProcessHoldingAPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    if (!QFile::exists(PortRegistry::openFilesToolPath())) {
        ::close(fd);
        CORVALLET_MISSING() << "lsof is not installed";
    }
    // Each look-up has the tool's own time limit, which a loaded machine can
    // pass while lsof reads every process; ask again until one answers.
    QList<PortOwner> owners;
    const bool answered = test::waitUntil([&] {
        owners = PortRegistry::lookUpOwners(port, false);
        return !owners.isEmpty();
    }, std::chrono::seconds(120));
    ::close(fd);
    ASSERT_TRUE(answered);
    ASSERT_EQ(owners.size(), 1);
    EXPECT_EQ(owners[0].pid, std::int32_t(QCoreApplication::applicationPid()));
    EXPECT_EQ(owners[0].name, QStringLiteral("test_osc"));
    // Nothing listens on that TCP port.
    EXPECT_TRUE(PortRegistry::lookUpOwners(port, true).isEmpty());
}

TEST(PortRegistry, ToolFailuresGiveNothing)
{
    const QString dir = test::makeTempDir();
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = dir + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    EXPECT_FALSE(PortRegistry::runToolWithTimeout(dir + QStringLiteral("/missing"), {}, 3.0));
    EXPECT_FALSE(PortRegistry::runToolWithTimeout(script(QStringLiteral("slow"), "exec sleep 30\n"), {}, 0.3));
    EXPECT_FALSE(PortRegistry::runToolWithTimeout(script(QStringLiteral("bytes"), "printf 'p1\\ncf\\377\\n'\n"), {}, 3.0));
    // The exit status is not consulted; standard error is not read.
    const auto text = PortRegistry::runToolWithTimeout(script(QStringLiteral("fails"), "echo p7; echo cx; echo oops >&2; exit 1\n"), {}, 3.0);
    ASSERT_TRUE(text);
    EXPECT_EQ(PortRegistry::parseOwners(*text), (QList<PortOwner>{{7, QStringLiteral("x")}}));
    EXPECT_TRUE(PortRegistry::lookUpOwners(8000, false, dir + QStringLiteral("/missing")).isEmpty());
}

}  // namespace

}  // namespace PortRegistryTest_cpp
