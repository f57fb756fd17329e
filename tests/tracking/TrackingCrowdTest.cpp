// The tracking receivers (PosiStageNet, RTTrP) while 200 addresses of the
// venue network flood their port at ten thousand datagrams a second: the real
// tracking system's frame still reaches the main thread behind at most one of
// each other address's and the look under way. Real datagrams from addresses
// of a private network namespace (10.77.x.y on its loopback, which carries
// multicast there so PosiStageNet joins its group).

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/net/UdpMainHandOver.h"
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
#include <iostream>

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
    std::unique_ptr<PSNManager> psnManager;
    std::unique_ptr<RTTrPManager> rttrpManager;
    if (psn) {
        defaults.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(kPort));
        PSNManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        psnManager = std::make_unique<PSNManager>(environment);
        QObject::connect(psnManager.get(), &PSNManager::frameApplied, [&](const PSNFrame& frame) {
            if (frame.trackers.contains(kSourceTracker))
                ++fromSource;
            else
                crowdFrame();
        });
        psnManager->setEnabled(true);
        ASSERT_TRUE(psnManager->isListening()) << psnManager->error().toStdString();
    } else {
        defaults.set(QLatin1String(TrackingSettingsKeys::rttrpPort), qint64(kPort));
        RTTrPManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        rttrpManager = std::make_unique<RTTrPManager>(environment);
        QObject::connect(rttrpManager.get(), &RTTrPManager::frameReceived, [&](const PSNFrame& frame) {
            const bool source = std::any_of(frame.trackers.begin(), frame.trackers.end(),
                                            [](const PSNTracker& tracker) { return tracker.name == "Source"; });
            if (source)
                ++fromSource;
            else
                crowdFrame();
        });
        rttrpManager->setEnabled(true);
        ASSERT_TRUE(rttrpManager->isListening()) << rttrpManager->error().toStdString();
    }
    const auto packet = [psn](std::uint16_t tracker, const QString& name, int n) {
        return psn ? test::psnDataPacket(std::uint64_t(n), std::uint8_t(n), 1,
                                         test::psnPositionTracker(tracker, float(n), 0, 0))
                   : rttrpPacket(name, double(n));
    };
    test::ListenerCrowd crowd;
    crowd.port = kPort;
    crowd.crowd = [&](int host, int round) {
        return packet(std::uint16_t(1 + host), QStringLiteral("Crowd%1").arg(host), round);
    };
    crowd.source = [&](int n) { return packet(kSourceTracker, QStringLiteral("Source"), n); };
    crowd.sourceHandled = [&] { return fromSource; };
    crowd.crowdHandled = [&] { return fromCrowd; };
    const std::vector<long long> behind = crowd.behindEach();
    ASSERT_EQ(int(behind.size()), test::ListenerCrowd::kSourceDatagrams);
    // Behind at most one frame of each other address (the source's takes
    // its turn among theirs) and what the look under way took.
    const long long bound = test::ListenerCrowd::kHosts + static_cast<long long>(UdpMainHandOver<int>::kTakenAtOnce);
    std::cout << GetParam().name << ": at most " << *std::max_element(behind.begin(), behind.end())
              << " of the crowd's handled while one of the source's waited (bound " << bound << ")" << std::endl;
    for (std::size_t n = 0; n < behind.size(); ++n)
        EXPECT_LE(behind[n], bound) << "the source's frame " << n + 1;
    EXPECT_EQ(fromSource, test::ListenerCrowd::kSourceDatagrams);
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
    std::unique_ptr<TrackingListener> receiver;
    if (psn) {
        defaults.set(QLatin1String(TrackingSettingsKeys::psnPort), qint64(kPort));
        PSNManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        receiver = std::make_unique<PSNManager>(environment);
    } else {
        defaults.set(QLatin1String(TrackingSettingsKeys::rttrpPort), qint64(kPort));
        RTTrPManager::Environment environment;
        environment.defaults = &defaults;
        environment.linkStatus = &link;
        receiver = std::make_unique<RTTrPManager>(environment);
    }
    receiver->setEnabled(true);
    ASSERT_TRUE(receiver->isListening()) << receiver->error().toStdString();
    test::ListenerCrowd crowd;
    crowd.port = kPort;
    crowd.crowd = [psn](int host, int round) {
        return psn ? test::psnDataPacket(std::uint64_t(round), std::uint8_t(round), 1,
                                         test::psnPositionTracker(std::uint16_t(1 + host), float(round), 0, 0))
                   : rttrpPacket(QStringLiteral("Crowd%1").arg(host), double(round));
    };
    EXPECT_TRUE(crowd.dropsAreSaid([&] {
        log.settle();
        return log.lines();
    })) << "nothing of what the reader or the system dropped was said:\n"
        << log.lines().join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Receivers, TrackingCrowd, ::testing::Values(Receiver{"psn", true}, Receiver{"rttrp", false}),
                         [](const ::testing::TestParamInfo<Receiver>& info) { return std::string(info.param.name); });

}  // namespace TrackingCrowdTest_cpp
