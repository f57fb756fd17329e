// The DMX record trigger while 200 addresses of the venue network flood its
// Art-Net port at ten thousand datagrams a second: the desk's Record level
// still reaches the main thread behind at most one reading of each other
// address's and the look under way, and its Record and Stop pass a reader
// the flood keeps behind. Real
// datagrams from addresses of a private network namespace (10.77.x.y on its
// loopback).

#include "links/DMXRecordTrigger.h"

#include "foundation/UserDefaults.h"
#include "links/DMXPacket.h"
#include "platform/net/UdpMainHandOver.h"
#include "platform/net/UdpPortHub.h"
#include "support/ListenerCrowd.h"
#include "support/LoopbackAliases.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <thread>

namespace DMXRecordTriggerCrowdTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

constexpr int kChannel = 1;

// The crowd holds the control channel at levels that are no command; the
// desk's Record is 255.
QByteArray crowdReading(int host, int round, int universe = 0)
{
    return DMXPacket::artDmx(std::uint8_t(round), universe, kChannel, std::uint8_t(host % 100));
}

struct Trigger {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    std::unique_ptr<DMXRecordTrigger> trigger;
    // What the trigger said of drops ("WARN ...").
    QStringList lines;

    // 0: a port of the system's choice.
    explicit Trigger(quint16 port = 0)
    {
        DMXRecordTrigger::Environment environment;
        environment.defaults = &defaults;
        environment.artnetPort = port;
        environment.sacnPort = 0;
        environment.log = [this](const QString& level, const QString&, const QString& message) {
            if (level == QStringLiteral("WARN"))
                lines.append(level + QLatin1Char(' ') + message);
        };
        trigger = std::make_unique<DMXRecordTrigger>(environment);
        trigger->setSource(DMXRecordTrigger::Source::artnet);
        trigger->setUniverse(0);
        trigger->setChannel(kChannel);
        trigger->setEnabled(true);
    }
};

TEST(DMXRecordTriggerCrowd, TheDesksRecordLevelPassesACrowdOf200Addresses)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    Trigger rig;
    ASSERT_TRUE(rig.trigger->listening()) << rig.trigger->error().toStdString();
    int fromDesk = 0;
    long long fromCrowd = 0;
    QObject::connect(rig.trigger.get(), &DMXRecordTrigger::levelChanged, [&] {
        if (rig.trigger->lastLevel() == 255) {
            ++fromDesk;
            return;
        }
        ++fromCrowd;
        // What the trigger does with each reading on the main thread.
        std::this_thread::sleep_for(20us);
    });
    test::ListenerCrowd crowd;
    crowd.port = rig.trigger->boundPort();
    crowd.crowd = [](int host, int round) { return crowdReading(host, round); };
    crowd.source = [](int n) { return DMXPacket::artDmx(std::uint8_t(n), 0, kChannel, 255); };
    crowd.sourceHandled = [&] { return fromDesk; };
    crowd.crowdHandled = [&] { return fromCrowd; };
    const std::vector<long long> behind = crowd.behindEach();
    ASSERT_EQ(int(behind.size()), test::ListenerCrowd::kSourceDatagrams) << rig.lines.join(u'\n').toStdString();
    const long long bound = test::ListenerCrowd::kHosts + static_cast<long long>(UdpMainHandOver<int>::kTakenAtOnce);
    std::cout << "at most " << *std::max_element(behind.begin(), behind.end())
              << " of the crowd's readings handled while one of the desk's waited (bound " << bound << ")" << std::endl;
    for (std::size_t n = 0; n < behind.size(); ++n)
        EXPECT_LE(behind[n], bound) << "the desk's reading " << n + 1;
    EXPECT_EQ(fromDesk, test::ListenerCrowd::kSourceDatagrams);
}

// The crowd at full rate from four senders keeps the port's reader behind,
// dropping what it cannot read in time (said in the log), and the desk,
// first heard then, shares the place of the addresses heard after the
// reader's own were taken. The crowd holds the control channel of universes
// 0 to 4 in turn. Each row is what the desk sends once, each after the one
// before was taken on the main thread: its Record and its Stop; and, after
// the trigger was restarted on another universe amid the flood (its reader's
// shares begun again, every sender first heard behind), an ordinary level on
// the new universe, which no later datagram repeats.
TEST(DMXRecordTriggerCrowd, TheDesksLevelsPassAReaderKeptBehindAtFullRate)
{
    CORVALLET_RUN_WITH_LOOPBACK_ALIASES();
    // Art-Net's own port (this test's network namespace is its own), kept
    // across the restarts.
    Trigger rig(6454);
    ASSERT_TRUE(rig.trigger->listening()) << rig.trigger->error().toStdString();
    std::array<int, 256> heard{};
    QObject::connect(rig.trigger.get(), &DMXRecordTrigger::levelChanged, [&] { ++heard[rig.trigger->lastLevel()]; });
    constexpr int kUniverses = 5;
    std::vector<std::unique_ptr<test::DatagramCrowd>> floods;
    for (int block = 1; block <= 4; ++block) {
        floods.push_back(std::make_unique<test::DatagramCrowd>(
            block, 50, 1'000'000'000, rig.trigger->boundPort(),
            [](int host, int round) { return crowdReading(host, round, (host + round) % kUniverses); }));
        ASSERT_TRUE(floods.back()->allBound());
    }
    static const QRegularExpression unread(QStringLiteral("dropped [1-9]\\d* datagrams unread from 10\\.77\\."));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return std::any_of(rig.lines.begin(), rig.lines.end(), [](const QString& line) { return unread.match(line).hasMatch(); });
        },
        120s))
        << "the reader never fell behind: " << rig.lines.join(u'\n').toStdString();
    const test::UdpTestSocket desk(test::ListenerCrowd::kSource);
    ASSERT_TRUE(desk.isBound());
    struct Row {
        const char* what;
        int universe;  // restarted on it first; -1: as it is
        std::uint8_t level;
    };
    const Row rows[] = {
        {"Record", -1, 255},
        {"Stop", -1, 127},
        {"a level on universe 1 after a restart", 1, 201},
        {"a level on universe 2 after a restart", 2, 202},
        {"a level on universe 3 after a restart", 3, 203},
        {"a level on universe 4 after a restart", 4, 204},
    };
    int universe = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.universe >= 0) {
            universe = row.universe;
            rig.trigger->setUniverse(universe);
            ASSERT_TRUE(rig.trigger->listening()) << rig.trigger->error().toStdString();
            ASSERT_EQ(rig.trigger->boundPort(), 6454);
        }
        const int before = heard[row.level];
        desk.sendTo(DMXPacket::artDmx(1, universe, kChannel, row.level), rig.trigger->boundPort());
        EXPECT_TRUE(test::waitUntil([&] { return heard[row.level] > before; }, 60s))
            << "the desk's level " << int(row.level) << " was never taken";
    }
    for (auto& flood : floods)
        flood->stop();
}

}  // namespace DMXRecordTriggerCrowdTest_cpp
