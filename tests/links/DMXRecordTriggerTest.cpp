// The DMX record trigger: which levels are commands, that a command acts only
// once it has held for a second, its settings, and, over the UDP port hub on
// 127.0.0.1, which datagrams count: the highest live sACN priority only, no
// preview data, no terminated stream, never our own tally.

#include "links/DMXRecordTrigger.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "links/DMXPacket.h"
#include "platform/net/UdpPortHub.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QStringList>

namespace DMXRecordTriggerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Command = DMXRecordTrigger::Command;

TEST(DMXRecordTriggerTest, LevelsThatAreCommands)
{
    struct Case {
        int level;
        Command command;
    };
    const Case cases[] = {{0, Command::none},    {125, Command::none}, {126, Command::stop}, {127, Command::stop},
                          {128, Command::stop},  {129, Command::none}, {254, Command::none}, {255, Command::record}};
    for (const Case& c : cases)
        EXPECT_EQ(DMXRecordTrigger::commandFor(std::uint8_t(c.level)), c.command) << c.level;
}

int openFileDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

struct TriggerRig {
    QString folder = test::makeTempDir();
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    UdpPortHub hub;
    std::unique_ptr<DMXRecordTrigger> trigger;
    int starts = 0;
    int stops = 0;
    QStringList lines;

    void make()
    {
        DMXRecordTrigger::Environment environment;
        environment.defaults = &defaults;
        environment.hub = &hub;
        environment.scheduler = &scheduler;
        environment.sacnPort = 0;  // a port of its own on 127.0.0.1 tests
        environment.artnetPort = 0;
        environment.log = [this](const QString&, const QString& category, const QString& message) {
            lines.append(category + QStringLiteral(": ") + message);
        };
        trigger = std::make_unique<DMXRecordTrigger>(environment);
        QObject::connect(trigger.get(), &DMXRecordTrigger::startRequested, [this] { ++starts; });
        QObject::connect(trigger.get(), &DMXRecordTrigger::stopRequested, [this] { ++stops; });
    }
    TriggerRig() { make(); }
};

TEST(DMXRecordTriggerTest, ACommandActsOnceAfterHoldingForASecond)
{
    TriggerRig rig;
    rig.trigger->handleLevel(255);
    rig.scheduler.advance(999ms);
    EXPECT_EQ(rig.starts, 0);
    EXPECT_EQ(rig.trigger->currentCommand(), Command::record);
    rig.trigger->handleLevel(255);  // the same command, held on
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Control channel held at 255, starting recording"));
    rig.trigger->handleLevel(255);
    rig.scheduler.advance(5s);
    EXPECT_EQ(rig.starts, 1);

    // 126, 128, 127 a few hundred milliseconds apart: one stop, a second after the 126.
    rig.trigger->handleLevel(126);
    rig.scheduler.advance(300ms);
    rig.trigger->handleLevel(128);
    rig.scheduler.advance(300ms);
    rig.trigger->handleLevel(127);
    rig.scheduler.advance(399ms);
    EXPECT_EQ(rig.stops, 0);
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Control channel held at 127, stopping recording"));
}

TEST(DMXRecordTriggerTest, AFaderPassingThroughTheStopBandStopsNothing)
{
    TriggerRig rig;
    rig.trigger->handleLevel(127);
    rig.scheduler.advance(500ms);
    rig.trigger->handleLevel(200);
    EXPECT_EQ(rig.trigger->currentCommand(), Command::none);
    rig.trigger->handleLevel(255);
    rig.scheduler.advance(500ms);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_EQ(rig.starts, 0);
    rig.scheduler.advance(500ms);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.stops, 0);

    // 255 for 0.9 s then 0: nothing; back up: a new command.
    rig.trigger->handleLevel(0);
    rig.trigger->handleLevel(255);
    rig.scheduler.advance(900ms);
    rig.trigger->handleLevel(0);
    rig.scheduler.advance(2s);
    EXPECT_EQ(rig.starts, 1);
    rig.trigger->handleLevel(255);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.starts, 2);
}

TEST(DMXRecordTriggerTest, SettingsAreOffByDefaultClampedAndKept)
{
    TriggerRig rig;
    EXPECT_FALSE(rig.trigger->enabled());
    EXPECT_FALSE(rig.trigger->listening());
    EXPECT_EQ(rig.trigger->source(), DMXRecordTrigger::Source::sacn);
    EXPECT_EQ(rig.trigger->universe(), 1);
    EXPECT_EQ(rig.trigger->channel(), 1);
    EXPECT_EQ(rig.hub.socketCount(), 0);

    rig.trigger->setUniverse(70000);
    EXPECT_EQ(rig.trigger->universe(), 63999);
    rig.trigger->setUniverse(0);
    rig.trigger->setChannel(0);
    EXPECT_EQ(rig.trigger->channel(), 1);
    rig.trigger->setChannel(600);
    EXPECT_EQ(rig.trigger->channel(), 512);
    rig.trigger->setSource(DMXRecordTrigger::Source::artnet);
    rig.trigger.reset();
    rig.make();
    EXPECT_EQ(rig.trigger->universe(), 1);  // a stored 0 reads back as 1
    EXPECT_EQ(rig.trigger->channel(), 512);
    EXPECT_EQ(rig.trigger->source(), DMXRecordTrigger::Source::artnet);

    // A stored universe past the range never names a foreign group.
    rig.trigger.reset();
    rig.defaults.set(QStringLiteral("corvallet.dmxTrigger.universe"), 90000);
    rig.make();
    EXPECT_EQ(rig.trigger->universe(), 63999);
}

TEST(DMXRecordTriggerTest, SacnFollowsTheHighestPrioritySourceAndNeverItsOwnTally)
{
    TriggerRig rig;
    test::UdpTestSocket desk;
    const int fdsBefore = openFileDescriptors();
    rig.trigger->setEnabled(true);
    ASSERT_TRUE(rig.trigger->listening()) << rig.trigger->error().toStdString();
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Record trigger listening, sACN universe 1 control channel 1"));
    const quint16 port = rig.trigger->boundPort();
    const QByteArray mainDesk(16, 'M');
    const QByteArray backupDesk(16, 'B');
    const QByteArray tally(16, 'T');
    rig.trigger->setOwnOutput(tally, 0);
    std::uint8_t sequence = 0;
    const auto send = [&](const QByteArray& cid, int priority, int level, std::uint8_t options = 0) {
        QByteArray packet = DMXPacket::sacnData(cid, ++sequence, 1, priority, 1, std::uint8_t(level));
        packet[112] = char(options);
        desk.sendTo(packet, port);
    };
    const auto settle = [&](quint64 handled) {
        return test::waitUntil([&] {
            const auto c = rig.trigger->counters();
            return c.accepted + c.lowerPriority + c.preview + c.terminated + c.ownOutput + c.malformed + c.otherUniverse
                == handled;
        });
    };

    send(mainDesk, 100, 0);
    ASSERT_TRUE(settle(1));
    // The backup desk at a lower priority holds 255: nothing.
    send(backupDesk, 50, 255);
    ASSERT_TRUE(settle(2));
    rig.scheduler.advance(2s);
    EXPECT_EQ(rig.starts, 0);
    EXPECT_EQ(rig.trigger->counters().lowerPriority, 1u);
    // Preview data and our own tally at 255: nothing either.
    send(mainDesk, 100, 255, DMXPacket::sacnOptionPreview);
    send(tally, 200, 255);
    desk.sendTo(QByteArray("ASC-E1.17 but nothing more"), port);
    ASSERT_TRUE(settle(5));
    rig.scheduler.advance(2s);
    EXPECT_EQ(rig.starts, 0);
    EXPECT_EQ(rig.trigger->lastLevel(), 0);
    const auto counters = rig.trigger->counters();
    EXPECT_EQ(counters.preview, 1u);
    EXPECT_EQ(counters.ownOutput, 1u);
    EXPECT_EQ(counters.malformed, 1u);

    // The main desk says it leaves: the backup is then the highest source.
    send(mainDesk, 100, 255, DMXPacket::sacnOptionTerminated);
    send(backupDesk, 50, 255);
    ASSERT_TRUE(settle(7));
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.trigger->counters().terminated, 1u);

    // A main desk silent for longer than the loss time loses its hold too.
    send(mainDesk, 100, 0);
    ASSERT_TRUE(settle(8));
    rig.scheduler.advance(3s);
    send(backupDesk, 50, 127);
    ASSERT_TRUE(settle(9));
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.stops, 1);

    // Off: the socket goes, no descriptor stays behind.
    rig.trigger->setEnabled(false);
    EXPECT_FALSE(rig.trigger->listening());
    EXPECT_TRUE(test::waitUntil([&] { return rig.hub.socketCount() == 0; }));
    EXPECT_EQ(openFileDescriptors(), fdsBefore);
}

TEST(DMXRecordTriggerTest, ArtNetChannelChangesWithoutRestartAndOwnBroadcastIsIgnored)
{
    TriggerRig rig;
    rig.trigger->setSource(DMXRecordTrigger::Source::artnet);
    rig.trigger->setUniverse(0);
    rig.trigger->setEnabled(true);
    ASSERT_TRUE(rig.trigger->listening());
    const int startLines = int(rig.lines.size());
    const quint16 port = rig.trigger->boundPort();
    test::UdpTestSocket desk;
    test::UdpTestSocket ownTally;
    rig.trigger->setOwnOutput(QByteArray(), ownTally.port());

    rig.trigger->setChannel(2);
    EXPECT_EQ(rig.lines.size(), startLines);  // no restart
    // Settings written again unchanged (Return in an untouched field)
    // restart nothing either.
    QSignalSpy settings(rig.trigger.get(), &DMXRecordTrigger::settingsChanged);
    for (int i = 0; i < 3; ++i) {
        rig.trigger->setUniverse(0);
        rig.trigger->setSource(DMXRecordTrigger::Source::artnet);
        rig.trigger->setNetworkInterfaceIP(rig.trigger->networkInterfaceIP());
        rig.trigger->setChannel(2);
    }
    EXPECT_EQ(rig.lines.size(), startLines);
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(rig.trigger->boundPort(), port);
    desk.sendTo(DMXPacket::artDmx(1, 0, 2, 255), port);
    ASSERT_TRUE(test::waitUntil([&] { return rig.trigger->lastLevel() == 255; }));
    // Our own tally's 0 on the same universe must not cancel the desk's hold.
    ownTally.sendTo(DMXPacket::artDmx(1, 0, 2, 0), port);
    ASSERT_TRUE(test::waitUntil([&] { return rig.trigger->counters().ownOutput == 1; }));
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.trigger->lastLevel(), 255);
}

}  // namespace

}  // namespace DMXRecordTriggerTest_cpp
