// The Art-Net and sACN timecode inputs while 200 addresses of the venue
// network flood their port at ten thousand datagrams a second: the real
// source's label still reaches the main thread behind at most one of each
// other address's and the look under way. Real datagrams from addresses of a
// private network namespace (10.77.x.y on its loopback).

#include "foundation/UserDefaults.h"
#include "support/ListenerCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "timecode/ArtNetTimeCode.h"
#include "timecode/NetworkTimecodeManager.h"
#include "timecode/SACNTimecode.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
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

// One input (Art-Net or sACN) enabled on a manager of its own, on a port the
// system picks, its log lines to `log`.
struct TimecodeInput {
    TimecodeInput(bool artnet, std::function<void(const QString&, const QString&, const QString&)> log)
        : artnet(artnet), manager(environment(artnet, defaults, std::move(log)))
    {
    }
    static NetworkTimecodeManager::Environment environment(
        bool artnet, UserDefaults& defaults, std::function<void(const QString&, const QString&, const QString&)> log)
    {
        defaults.set(artnet ? QStringLiteral("corvallet.tc.artnetEnabled") : QStringLiteral("corvallet.tc.sacnEnabled"), true);
        NetworkTimecodeManager::Environment environment;
        environment.defaults = &defaults;
        environment.sacnPort = 0;
        environment.artnetPort = 0;
        environment.log = std::move(log);
        return environment;
    }
    bool listening() const { return artnet ? manager.artnetListening() : manager.sacnListening(); }
    std::uint16_t port() const { return artnet ? manager.artnetBoundPort() : manager.sacnBoundPort(); }
    // `label` as this input's datagram.
    QByteArray packet(const NetworkTimecodeLabel& label) const
    {
        return artnet ? ArtNetTimeCode::build(label, 0, 1)
                      : *SACNTimecode::makePacket(label.hours, label.minutes, label.seconds, label.frames,
                                                  universe, kCid, 0);
    }

    const bool artnet;
    UserDefaults defaults{test::makeTempDir() + QStringLiteral("/defaults.json")};
    NetworkTimecodeManager manager;
    const quint16 universe = manager.sacnUniverse();
};

class NetworkTimecodeCrowd : public ::testing::TestWithParam<Input> {};

TEST_P(NetworkTimecodeCrowd, TheSourcesLabelsPassACrowdOf200Addresses)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    const bool artnet = GetParam().artnet;
    TimecodeInput input(artnet, [](const QString&, const QString&, const QString&) {});
    NetworkTimecodeManager& manager = input.manager;
    ASSERT_TRUE(input.listening()) << (artnet ? manager.artnetError() : manager.sacnError()).toStdString();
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
    test::ListenerCrowd crowd;
    crowd.port = input.port();
    crowd.crowd = [&input](int host, int round) { return input.packet(crowdLabel(host, round)); };
    crowd.source = [&input](int n) { return input.packet(sourceLabel(n)); };
    crowd.sourceHandled = [&] { return fromSource; };
    crowd.crowdHandled = [&] { return fromCrowd; };
    crowd.expectTheSourceBehindAtMostOneOfEach(GetParam().name, "label");
}

// A crowd at full rate keeps the port's reader behind: what it lets go
// unread, or the system drops, is said in the log with the sender and the
// count, never silent.
TEST_P(NetworkTimecodeCrowd, WhatTheReaderOrTheSystemDropsIsSaidWithItsSender)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    QStringList lines;
    TimecodeInput input(GetParam().artnet, [&](const QString& level, const QString&, const QString& message) {
        lines.append(level + QLatin1Char(' ') + message);
    });
    ASSERT_TRUE(input.listening());
    test::ListenerCrowd crowd;
    crowd.port = input.port();
    crowd.crowd = [&input](int host, int round) { return input.packet(crowdLabel(host, round)); };
    EXPECT_TRUE(crowd.dropsAreSaid([&] { return lines; }))
        << "nothing of what the reader or the system dropped was said:\n"
        << lines.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Inputs, NetworkTimecodeCrowd,
                         ::testing::Values(Input{"artnet", true}, Input{"sacn", false}),
                         [](const ::testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

}  // namespace NetworkTimecodeCrowdTest_cpp
