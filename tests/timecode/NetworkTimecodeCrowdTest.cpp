// The Art-Net and sACN timecode inputs while 200 addresses of the venue
// network flood their port at ten thousand datagrams a second: the real
// source's label still reaches the main thread behind at most one of each
// other address's and the look under way. Real datagrams from addresses of a
// private network namespace (10.77.x.y on its loopback).

#include "foundation/UserDefaults.h"
#include "platform/net/UdpMainHandOver.h"
#include "support/ListenerCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/SACNTimecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include <array>
#include <memory>
#include <thread>

namespace NetworkTimecodeCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 16> kCid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The crowd's labels are hours 1 to 23; the source's hour 0.
NetworkTimecodeLabel crowdLabel(int host, int round)
{
    return NetworkTimecodeLabel{std::uint8_t(1 + host % 23), std::uint8_t(host % 60), std::uint8_t(round % 60),
                                std::uint8_t(round % 25)};
}
NetworkTimecodeLabel sourceLabel(int n)
{
    return NetworkTimecodeLabel{0, 0, std::uint8_t(n / 25), std::uint8_t(n % 25)};
}

struct Input {
    const char* name;
    bool artnet;
};

class NetworkTimecodeCrowd : public ::testing::TestWithParam<Input> {};

TEST_P(NetworkTimecodeCrowd, TheSourcesLabelsPassACrowdOf200Addresses)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const bool artnet = GetParam().artnet;
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    defaults.set(artnet ? QStringLiteral("corvallet.tc.artnetEnabled") : QStringLiteral("corvallet.tc.sacnEnabled"), true);
    NetworkTimecodeManager::Environment environment;
    environment.defaults = &defaults;
    environment.sacnPort = 0;
    environment.artnetPort = 0;
    environment.log = [](const QString&, const QString&, const QString&) {};
    NetworkTimecodeManager manager(environment);
    ASSERT_TRUE(artnet ? manager.artnetListening() : manager.sacnListening())
        << (artnet ? manager.artnetError() : manager.sacnError()).toStdString();
    const quint16 universe = manager.sacnUniverse();
    int fromSource = 0;
    long long fromCrowd = 0;
    // Every label the main thread applies, told apart by its hour; what the
    // input does with each on the main thread.
    const auto applied = [&](const QString& label) {
        if (label.startsWith(QStringLiteral("00:"))) {
            ++fromSource;
            return;
        }
        ++fromCrowd;
        std::this_thread::sleep_for(20us);
    };
    if (artnet)
        QObject::connect(&manager, &NetworkTimecodeManager::artnetTimecodeChanged, [&] { applied(manager.artnetTimecode()); });
    else
        QObject::connect(&manager, &NetworkTimecodeManager::sacnTimecodeChanged, [&] { applied(manager.sacnTimecode()); });
    const auto packet = [artnet, universe](const NetworkTimecodeLabel& label) {
        return artnet ? ArtNetTimeCode::build(label, 0, 1)
                      : *SACNTimecode::makePacket(label.hours, label.minutes, label.seconds, label.frames, universe,
                                                  kCid, 0);
    };
    test::ListenerCrowd crowd;
    crowd.port = artnet ? manager.artnetBoundPort() : manager.sacnBoundPort();
    crowd.crowd = [&](int host, int round) { return packet(crowdLabel(host, round)); };
    crowd.source = [&](int n) { return packet(sourceLabel(n)); };
    crowd.sourceHandled = [&] { return fromSource; };
    crowd.crowdHandled = [&] { return fromCrowd; };
    const std::vector<long long> behind = crowd.behindEach();
    ASSERT_EQ(int(behind.size()), test::ListenerCrowd::kSourceDatagrams);
    // Behind at most one label of each other address (the source's takes
    // its turn among theirs) and what the look under way took.
    const long long bound = test::ListenerCrowd::kHosts + static_cast<long long>(UdpMainHandOver<int>::kTakenAtOnce);
    std::cout << GetParam().name << ": at most " << *std::max_element(behind.begin(), behind.end())
              << " of the crowd's handled while one of the source's waited (bound " << bound << ")" << std::endl;
    for (std::size_t n = 0; n < behind.size(); ++n)
        EXPECT_LE(behind[n], bound) << "the source's label " << n + 1;
    EXPECT_EQ(fromSource, test::ListenerCrowd::kSourceDatagrams);
}

// A crowd at full rate keeps the port's reader behind: what it lets go
// unread, or the system drops, is said in the log with the sender and the
// count, never silent.
TEST_P(NetworkTimecodeCrowd, WhatTheReaderOrTheSystemDropsIsSaidWithItsSender)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const bool artnet = GetParam().artnet;
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    defaults.set(artnet ? QStringLiteral("corvallet.tc.artnetEnabled") : QStringLiteral("corvallet.tc.sacnEnabled"), true);
    NetworkTimecodeManager::Environment environment;
    environment.defaults = &defaults;
    environment.sacnPort = 0;
    environment.artnetPort = 0;
    QStringList lines;
    environment.log = [&](const QString& level, const QString&, const QString& message) {
        lines.append(level + QLatin1Char(' ') + message);
    };
    NetworkTimecodeManager manager(environment);
    ASSERT_TRUE(artnet ? manager.artnetListening() : manager.sacnListening());
    const quint16 universe = manager.sacnUniverse();
    test::ListenerCrowd crowd;
    crowd.port = artnet ? manager.artnetBoundPort() : manager.sacnBoundPort();
    crowd.crowd = [artnet, universe](int host, int round) {
        const NetworkTimecodeLabel label = crowdLabel(host, round);
        return artnet ? ArtNetTimeCode::build(label, 0, 1)
                      : *SACNTimecode::makePacket(label.hours, label.minutes, label.seconds, label.frames, universe,
                                                  kCid, 0);
    };
    EXPECT_TRUE(crowd.dropsAreSaid([&] { return lines; }))
        << "nothing of what the reader or the system dropped was said:\n"
        << lines.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Inputs, NetworkTimecodeCrowd,
                         ::testing::Values(Input{"artnet", true}, Input{"sacn", false}),
                         [](const ::testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

}  // namespace NetworkTimecodeCrowdTest_cpp
