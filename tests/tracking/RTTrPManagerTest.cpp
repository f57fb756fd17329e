/*
 * Tests the RTTrPManager on its stored settings, on the ids it gives to names, and on a real UDP
 * socket. An RTTrPRig supplies defaults, a clock and a link status for the manager; frames are
 * collected through the frameReceived signal. Trackables come in either directly through
 * applyTrackables, which needs no socket, or as datagrams built by rttrpPacket. In both cases a
 * name gets an id from 10000 upwards.
 */
#include "support/PrivateNetwork.h"
#include "support/TestSupport.h"
#include "tracking/RTTrPManager.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstring>

namespace RTTrPManagerTest_cpp {

using namespace corvallet;

namespace {

// Member order matters. The defaults need the folder, the link needs the clock, and the manager is
// given pointers to the defaults and the link. Being declared last, it is destroyed first, while
// they still exist.
struct RTTrPRig {
    QString folder = test::makeTempDir(QStringLiteral("rttrp"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualClock clock;
    TrackingLinkStatus link{clock};
    std::unique_ptr<RTTrPManager> manager;

    explicit RTTrPRig(const std::function<void(UserDefaults&)>& settings = {})
    {
        // Runs before the manager is made, so stored values are in place from its construction on.
        // An empty function tests as false, and calling it would throw.
        if (settings)
            settings(defaults);
        RTTrPManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        manager = std::make_unique<RTTrPManager>(environment);
    }
};

// A big-endian RTTrPM packet with one trackable per name and a centroid.
QByteArray rttrpPacket(const QStringList& names, double x)
{
    // Highest byte first: be(24002, 2) gives 5D C2.
    const auto be = [](std::uint64_t value, int width) {
        QByteArray out(width, '\0');
        for (int i = 0; i < width; ++i)
            out[i] = char((value >> (8 * (width - 1 - i))) & 0xFF);
        return out;
    };
    QByteArray modules;
    for (const QString& name : names) {
        // The double is sent as its raw bits, so be() can order its bytes like those of an
        // integer.
        std::uint64_t bits;
        std::memcpy(&bits, &x, 8);
        // A module's size counts its own type and size bytes: 3, then 2 and three doubles of 8,
        // makes 29.
        const QByteArray centroid = be(0x02, 1) + be(3 + 2 + 24, 2) + be(0, 2) + be(bits, 8) + be(0, 8) + be(0, 8);
        const QByteArray body = be(name.toUtf8().size(), 1) + name.toUtf8() + be(1, 1) + centroid;
        modules += be(0x01, 1) + be(3 + body.size(), 2) + body;
    }
    // The fields before the modules add up to 18 bytes (4 + 2 + 4 + 1 + 2 + 4 + 1), and the packet
    // size includes them.
    return QByteArray("\x41\x54\x43\x34", 4) + be(2, 2) + be(1, 4) + be(0, 1) + be(18 + modules.size(), 2) +
           be(0, 4) + be(names.size(), 1) + modules;
}

}  // namespace

TEST(RTTrPManagerSettings, StoredValuesAreReadWithTheirDefaults)
{
    // Zero and negative ports fall back to 24002 like an unset one, but 70000 is clamped to the
    // highest port, 65535.
    struct Case {
        std::optional<qint64> port;
        quint16 expected;
    } cases[] = {{std::nullopt, 24002}, {0, 24002}, {-5, 24002}, {70000, 65535}};
    for (const Case& c : cases) {
        RTTrPRig rig([&](UserDefaults& d) {
            if (c.port)
                d.set(QLatin1String(TrackingSettingsKeys::rttrpPort), *c.port);
        });
        EXPECT_EQ(rig.manager->port(), c.expected);
        EXPECT_EQ(rig.manager->group(), "");
    }
}

TEST(RTTrPManagerFrames, NamesKeepTheirIdsAcrossPacketsAndRestarts)
{
    RTTrPRig rig;
    QList<PSNFrame> frames;
    QObject::connect(rig.manager.get(), &RTTrPManager::frameReceived,
                     [&](const PSNFrame& frame) { frames.append(frame); });
    rig.manager->applyTrackables({{QStringLiteral("A"), PSNVec3{1, 0, 0}, std::nullopt},
                                  {QStringLiteral("B"), std::nullopt, PSNVec3{0.1f, 0.2f, 0.3f}}});
    rig.manager->stop();
    // B comes alone after a stop and must still be 10001, not the first free id. It is also listed
    // twice, and the two entries make one tracker, with the position from the second.
    rig.manager->applyTrackables({{QStringLiteral("B"), std::nullopt, std::nullopt},
                                  {QStringLiteral("B"), PSNVec3{2, 0, 0}, std::nullopt}});
    ASSERT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[0].trackers.keys(), (QList<int>{10000, 10001}));
    // B was sent without a position, so the frame carries zeros for it.
    EXPECT_EQ(frames[0].trackers.value(10001).pos, (PSNVec3{0, 0, 0}));
    EXPECT_EQ(frames[0].trackers.value(10001).ori, (PSNVec3{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(frames[1].trackers.keys(), QList<int>{10001});
    EXPECT_EQ(frames[1].trackers.value(10001).pos, (PSNVec3{2, 0, 0}));
    // Trackables applied directly count as received on the link too, though the manager was never
    // enabled.
    EXPECT_TRUE(rig.link.hasReceived());
}

TEST(RTTrPManagerNetwork, ReceivesPacketsWithAndWithoutAGroup)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    RTTrPRig rig([](UserDefaults& d) {
        d.set(QLatin1String(TrackingSettingsKeys::rttrpPort), qint64(24002));
        d.set(QLatin1String(TrackingSettingsKeys::rttrpGroup), QStringLiteral("not a group"));
    });
    RTTrPManager& rttrp = *rig.manager;
    QList<PSNFrame> frames;
    QObject::connect(&rttrp, &RTTrPManager::frameReceived, [&](const PSNFrame& frame) { frames.append(frame); });
    // A group that cannot be joined leaves it listening on its port.
    rttrp.setEnabled(true);
    ASSERT_TRUE(rttrp.isListening());
    EXPECT_TRUE(rttrp.error().isEmpty());
    EXPECT_TRUE(rig.link.rttrpListening());

    QUdpSocket sender;
    sender.writeDatagram(rttrpPacket({"Ana"}, 1.5), QHostAddress::LocalHost, 24002);
    // The datagram is delivered asynchronously, so the test has to wait before it looks at the
    // frame.
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 1; }));
    EXPECT_TRUE(rttrp.receiving());
    EXPECT_EQ(frames[0].trackers.value(10000).name, "Ana");
    EXPECT_EQ(frames[0].trackers.value(10000).pos, (PSNVec3{1.5f, 0, 0}));

    rttrp.setGroup(QStringLiteral("239.1.2.3"));
    ASSERT_TRUE(rttrp.isListening());
    // Changing the group while enabled keeps the manager listening but clears its receiving state
    // until new data arrives.
    EXPECT_FALSE(rttrp.receiving());
    sender.writeDatagram(rttrpPacket({"Ben", "Ana"}, 2), QHostAddress(QStringLiteral("239.1.2.3")), 24002);
    sender.writeDatagram(QByteArray(5000, 'x'), QHostAddress::LocalHost, 24002);
    // Waits for both outcomes: the group's packet makes the second frame, while the 5000 bytes of
    // x only raise the malformed count.
    ASSERT_TRUE(test::waitUntil([&] { return frames.size() == 2 && rttrp.counters().malformed == 1; }));
    EXPECT_EQ(frames[1].trackers.keys(), (QList<int>{10000, 10001}));
    // Ben comes first in the packet but gets the next free id, because Ana already holds 10000.
    EXPECT_EQ(frames[1].trackers.value(10001).name, "Ben");

    rttrp.setEnabled(false);
    EXPECT_FALSE(rttrp.isListening());
    EXPECT_FALSE(rig.link.rttrpListening());
}

}  // namespace RTTrPManagerTest_cpp
