// The DMX control channel: which levels are commands, and that a command acts
// only once it has held for a second.

#include "links/DMXRecordTrigger.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

TEST(DMXRecordTriggerTest, LevelsThatAreCommands)
{
    using Command = DMXRecordTrigger::Command;
    struct Case {
        int level;
        Command command;
    };
    const Case cases[] = {{0, Command::none},    {125, Command::none}, {126, Command::stop}, {127, Command::stop},
                          {128, Command::stop},  {129, Command::none}, {254, Command::none}, {255, Command::record}};
    for (const Case& c : cases)
        EXPECT_EQ(DMXRecordTrigger::commandFor(std::uint8_t(c.level)), c.command) << c.level;
}

struct TriggerRig {
    ManualScheduler scheduler;
    DMXRecordTrigger trigger{scheduler};
    int starts = 0;
    int stops = 0;
    QStringList lines;
    TriggerRig()
    {
        trigger.onStart = [this] { ++starts; };
        trigger.onStop = [this] { ++stops; };
        trigger.log = [this](const QString&, const QString& category, const QString& message) {
            lines.append(category + QStringLiteral(": ") + message);
        };
    }
};

TEST(DMXRecordTriggerTest, ACommandActsOnceAfterHoldingForASecond)
{
    TriggerRig rig;
    rig.trigger.receiveLevel(255);
    rig.scheduler.advance(999ms);
    EXPECT_EQ(rig.starts, 0);
    rig.trigger.receiveLevel(255);  // the same command, held on
    rig.scheduler.advance(1ms);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.lines, QStringList{QStringLiteral("dmx: Control channel held at 255, starting recording")});
    // Held longer: nothing more.
    rig.trigger.receiveLevel(255);
    rig.scheduler.advance(5s);
    EXPECT_EQ(rig.starts, 1);

    rig.trigger.receiveLevel(127);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.stops, 1);
    EXPECT_EQ(rig.lines.last(), QStringLiteral("dmx: Control channel held at 127, stopping recording"));
}

TEST(DMXRecordTriggerTest, AFaderPassingThroughTheStopBandStopsNothing)
{
    TriggerRig rig;
    rig.trigger.receiveLevel(127);
    rig.scheduler.advance(500ms);
    rig.trigger.receiveLevel(200);
    rig.trigger.receiveLevel(255);
    rig.scheduler.advance(500ms);
    EXPECT_EQ(rig.stops, 0);
    EXPECT_EQ(rig.starts, 0);
    rig.scheduler.advance(500ms);
    EXPECT_EQ(rig.starts, 1);
    EXPECT_EQ(rig.stops, 0);

    // Back to zero and up again: a new command.
    rig.trigger.receiveLevel(0);
    rig.trigger.receiveLevel(255);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.starts, 2);
}

}  // namespace
