// The tracking receivers (PosiStageNet, RTTrP) while 200 addresses of the
// venue network flood their port at ten thousand datagrams a second: the real
// tracking system's frame still reaches the main thread behind at most one of
// each other address's and the look under way. Real datagrams from addresses
// of a private network namespace (10.77.x.y on its loopback, which carries
// multicast there so PosiStageNet joins its group).

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/ListenerCrowd.h"
#include "support/LogCapture.h"
#include "support/LoopbackAliases.h"
#include "PSNBytes.h"
#include "support/TestSupport.h"
#include "tracking/PSNManager.h"
#include "tracking/RTTrPManager.h"
#include "tracking/TrackingLinkStatus.h"
#include "tracking/TrackingSettingsKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace TrackingCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

test::NamespaceRun runWithAliasesAndMulticast()
{
    return test::rerunCurrentTestInNamespace(
        QStringLiteral("-n"), QStringLiteral("ip"),
        QStringLiteral("ip link set lo up && ip link set lo multicast on && ip route add 224.0.0.0/4 dev lo && "
                       "ip route add local 10.77.0.0/16 dev lo"),
        {}, test::kLoopbackAliasesVariable, QStringLiteral("1"));
}

// A big-endian RTTrPM packet with one trackable and its centroid at x.
QByteArray rttrpPacket(const QString& name, double x)
{
    const auto be = [](std::uint64_t value, int width) {
        QByteArray out(width, '\0');
        for (int i = 0; i < width; ++i)
            out[i] = char((value >> (8 * (width - 1 - i))) & 0xFF);
        return out;
    };
    std::uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const QByteArray centroid = be(0x02, 1) + be(3 + 2 + 24, 2) + be(0, 2) + be(bits, 8) + be(0, 8) + be(0, 8);
    const QByteArray body = be(name.toUtf8().size(), 1) + name.toUtf8() + be(1, 1) + centroid;
    const QByteArray modules = be(0x01, 1) + be(3 + body.size(), 2) + body;
    return QByteArray("\x41\x54\x43\x34", 4) + be(2, 2) + be(1, 4) + be(0, 1) + be(18 + modules.size(), 2) + be(0, 4)
           + be(1, 1) + modules;
}

constexpr std::uint16_t kSourceTracker = 500;
constexpr quint16 kPort = 24100;

// Tracker `tracker` named `name` at x = n in the receiver's own protocol,
// the `n`th frame of its sender.
QByteArray trackingPacket(bool psn, std::uint16_t tracker, const QString& name, int n)
{
    return psn ? test::psnDataPacket(std::uint64_t(n), std::uint8_t(n), 1, test::psnPositionTracker(tracker, float(n), 0, 0))
               : rttrpPacket(name, double(n));
}

// What crowd address `host` sends its `round`th time: a tracker of its own.
QByteArray crowdPacket(bool psn, int host, int round)
{
    return trackingPacket(psn, std::uint16_t(1 + host), QStringLiteral("Crowd%1").arg(host), round);
}

// A PosiStageNet or RTTrP receiver on kPort, not yet enabled.
std::unique_ptr<TrackingListener> makeReceiver(bool psn, UserDefaults& defaults, TrackingLinkStatus& link)
{
    if (psn) {
        defaults.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(kPort));
        PSNManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        return std::make_unique<PSNManager>(environment);
    }
    defaults.set(QLatin1String(TrackingSettingsKeys::rttrpPort), qint64(kPort));
    RTTrPManager::Environment environment;
    environment.defaults = &defaults;
    environment.linkStatus = &link;
    return std::make_unique<RTTrPManager>(environment);
}

struct Receiver {
    const char* name;
    bool psn;
};

class TrackingCrowd : public ::testing::TestWithParam<Receiver> {};

TEST_P(TrackingCrowd, TheTrackingSystemsFramesPassACrowdOf200Addresses)
{
    CORVALLET_RERUN_UNLESS(test::inLoopbackAliasNetwork(), runWithAliasesAndMulticast());
    const bool psn = GetParam().psn;
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    ManualClock clock;
    TrackingLinkStatus link{clock};
    int fromSource = 0;
    long long fromCrowd = 0;
    // What the receiver does with each of the crowd's frames on the main thread.
    const auto crowdFrame = [&] {
        ++fromCrowd;
        std::this_thread::sleep_for(20us);
    };
    const std::unique_ptr<TrackingListener> receiver = makeReceiver(psn, defaults, link);
    if (psn) {
        QObject::connect(static_cast<PSNManager*>(receiver.get()), &PSNManager::frameApplied, [&](const PSNFrame& frame) {
            if (frame.trackers.contains(kSourceTracker))
                ++fromSource;
            else
                crowdFrame();
        });
    } else {
        QObject::connect(static_cast<RTTrPManager*>(receiver.get()), &RTTrPManager::frameReceived, [&](const PSNFrame& frame) {
            const bool source = std::any_of(frame.trackers.begin(), frame.trackers.end(),
                                            [](const PSNTracker& tracker) { return tracker.name == "Source"; });
            if (source)
                ++fromSource;
            else
                crowdFrame();
        });
    }
    receiver->setEnabled(true);
    ASSERT_TRUE(receiver->isListening()) << receiver->error().toStdString();
    test::ListenerCrowd crowd;
    crowd.port = kPort;
    crowd.crowd = [psn](int host, int round) { return crowdPacket(psn, host, round); };
    crowd.source = [psn](int n) { return trackingPacket(psn, kSourceTracker, QStringLiteral("Source"), n); };
    crowd.sourceHandled = [&] { return fromSource; };
    crowd.crowdHandled = [&] { return fromCrowd; };
    crowd.expectTheSourceBehindAtMostOneOfEach(GetParam().name, "frame");
}

// A crowd at full rate keeps the port's reader behind: what it lets go
// unread, or the system drops, is said in the log with the sender and the
// count, never silent.
TEST_P(TrackingCrowd, WhatTheReaderOrTheSystemDropsIsSaidWithItsSender)
{
    CORVALLET_RERUN_UNLESS(test::inLoopbackAliasNetwork(), runWithAliasesAndMulticast());
    const bool psn = GetParam().psn;
    test::LogCapture log(QStringLiteral("psn"));
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    ManualClock clock;
    TrackingLinkStatus link{clock};
    const std::unique_ptr<TrackingListener> receiver = makeReceiver(psn, defaults, link);
    receiver->setEnabled(true);
    ASSERT_TRUE(receiver->isListening()) << receiver->error().toStdString();
    test::ListenerCrowd crowd;
    crowd.port = kPort;
    crowd.crowd = [psn](int host, int round) { return crowdPacket(psn, host, round); };
    EXPECT_TRUE(crowd.dropsAreSaid([&] {
        log.settle();
        return log.lines();
    })) << "nothing of what the reader or the system dropped was said:\n"
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Receivers, TrackingCrowd, ::testing::Values(Receiver{"psn", true}, Receiver{"rttrp", false}),
                         [](const ::testing::TestParamInfo<Receiver>& info) { return std::string(info.param.name); });

}  // namespace TrackingCrowdTest_cpp
