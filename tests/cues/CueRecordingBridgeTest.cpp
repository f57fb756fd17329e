/*
 * Feeds events from QLab, Millumin, disguise and Pixera into CueRecordingBridge and checks the
 * cues and show events that reach CueManager. The bridge reads the recording flag, the video time
 * and the current LTC from AppState, so each test sets the time first and then sends the event.
 * Spans are followed through unique ids: a new Millumin or Pixera cue ends the open one, and a
 * stop or duration has to find its cue by id.
 */
#include "CueTestSupport.h"

#include "appstate/AppState.h"
#include "cues/CueRecordingBridge.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

namespace CueRecordingBridgeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<UserDefaults>(makeTempDir() + QStringLiteral("/defaults.json"));
        state = std::make_unique<AppState>(*defaults, mainThreadScheduler());
        manager = std::make_unique<CueManager>(scheduler);
        bridge = std::make_unique<CueRecordingBridge>(state.get(), manager.get());
        // Events outside a recording are dropped, so the fixture starts inside a take. The LTC set
        // next is the one stamped on the cues.
        state->setRecording(true);
        state->timecodeClock().setCurrentLTC(QStringLiteral("10:00:00:00"));
    }
    void at(double t) { state->recordingTimestamp = t; }
    // Needs at least one recorded cue, as QList::last() must not be called on an empty list.
    const CueEvent& last() const { return manager->cues().last(); }

    // The order matters on teardown: the bridge holds plain pointers to state and manager and is
    // destroyed first, and state goes before the defaults it was built on.
    ManualScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CueManager> manager;
    std::unique_ptr<CueRecordingBridge> bridge;
};

struct QLabNumberCase {
    const char* text;
    double number;
    std::optional<QString> numberText;
};

TEST_F(BridgeTest, QLabNumbersFollowTheNumberRule)
{
    // Text that isn't a number is kept in numberText with number 0, as with "12A" or "1,5", whose
    // comma is no decimal point. Large values are limited to 1e9 either way. Empty text and "-inf"
    // give 0 and keep no text.
    const QLabNumberCase cases[] = {
        {"12.5", 12.5, std::nullopt},      {"12A", 0, QStringLiteral("12A")}, {" 7 ", 7, std::nullopt},
        {"1e12", 1e9, std::nullopt},       {"-inf", 0, std::nullopt},         {"", 0, std::nullopt},
        {"-1e12", -1e9, std::nullopt},     {"1,5", 0, QStringLiteral("1,5")},
    };
    at(3);
    for (const auto& c : cases) {
        // The id differs per case, so each call adds a cue of its own although all share video
        // time 3. The line break in the name becomes a space.
        bridge->qlabCueStarted(QStringLiteral("id-") + QString::fromLatin1(c.text), QString::fromLatin1(c.text),
                               QStringLiteral("Thunder\nRoll"), QStringLiteral("W1"), QStringLiteral("Main"));
        EXPECT_EQ(last().cueNumber, c.number) << c.text;
        EXPECT_EQ(last().cueNumberText, c.numberText) << c.text;
        EXPECT_EQ(last().cueLabel, QStringLiteral("Thunder Roll"));
        EXPECT_EQ(last().source, CueSource::qlab);
        EXPECT_EQ(last().qlabInstanceLabel, QStringLiteral("Main"));
        EXPECT_EQ(last().ltcTimecode, QStringLiteral("10:00:00:00"));
        EXPECT_EQ(last().videoTimestamp, 3);
    }
    EXPECT_EQ(manager->cues().size(), int(std::size(cases)));
}

// Column 3 is launched twice and both cues share the id millumin-col-3. Later events for that id
// must reach the second cue and leave the first, ended at 20, alone.
TEST_F(BridgeTest, MilluminColumnsOpenAndCloseTheirCues)
{
    at(10);
    bridge->milluminColumnLaunched(3, {});
    EXPECT_EQ(last().cueLabel, QStringLiteral("Column 3"));
    EXPECT_EQ(last().cueNumber, 3);
    EXPECT_EQ(last().uniqueID, QStringLiteral("millumin-col-3"));
    at(20);
    bridge->milluminColumnLaunched(4, QStringLiteral("42"));
    EXPECT_EQ(manager->cues()[0].endVideoTimestamp, 20);
    EXPECT_EQ(last().cueNumber, 42);
    EXPECT_EQ(last().cueLabel, QStringLiteral("42"));

    at(25);
    bridge->milluminColumnLaunched(3, QStringLiteral("Again"));
    // Column 5 isn't the open one, so its stop changes nothing.
    bridge->milluminColumnStopped(5);
    EXPECT_EQ(bridge->openMilluminUID(), QStringLiteral("millumin-col-3"));
    // A duration of 0 sets no end. The 4 s that follow count from the cue's start at 25 and give
    // 29.
    bridge->milluminColumnDuration(3, 0);
    EXPECT_FALSE(last().endVideoTimestamp);
    bridge->milluminColumnDuration(3, 4);
    EXPECT_EQ(last().endVideoTimestamp, 29);
    EXPECT_EQ(manager->cues()[0].endVideoTimestamp, 20);
    bridge->milluminColumnStopped(3);
    EXPECT_FALSE(bridge->openMilluminUID());
}

TEST_F(BridgeTest, DisguiseAndPixeraCuesAndTransport)
{
    at(1);
    // A blank name falls back to "Section" for both label and id. The duration call below does no
    // such replacement, so it finds no cue to end.
    bridge->disguiseSectionStarted(QStringLiteral("   "));
    EXPECT_EQ(last().cueLabel, QStringLiteral("Section"));
    EXPECT_EQ(last().uniqueID, QStringLiteral("disguise-section-Section"));
    bridge->disguiseSectionDuration(QStringLiteral(" "), 10);
    EXPECT_EQ(last().endVideoTimestamp, std::nullopt);  // no "Section" replacement for durations
    bridge->disguiseTransportChanged(QStringLiteral("Play"));
    ASSERT_EQ(manager->showEvents().size(), 1);
    EXPECT_EQ(manager->showEvents().first().title, QStringLiteral("Transport"));
    EXPECT_EQ(manager->showEvents().first().detail, QStringLiteral("Play"));

    at(2);
    bridge->pixeraCueFired(2.5, {});
    EXPECT_EQ(last().cueLabel, QStringLiteral("Cue 2.5"));
    EXPECT_EQ(last().uniqueID, QStringLiteral("pixera-cue-2.5"));
    at(3);
    // Without number or name the label is plain "Cue" and the id ends in it. This launch also ends
    // the 2.5 cue, second in the list after the disguise section, at 3.
    bridge->pixeraCueFired(std::nullopt, {});
    EXPECT_EQ(last().cueLabel, QStringLiteral("Cue"));
    EXPECT_EQ(last().uniqueID, QStringLiteral("pixera-cue-Cue"));
    EXPECT_EQ(last().cueNumber, 0);
    EXPECT_EQ(manager->cues()[1].endVideoTimestamp, 3);
    bridge->pixeraStopped();
    EXPECT_FALSE(bridge->openPixeraUID());
    EXPECT_EQ(last().endVideoTimestamp, 3);
}

// Once recording stops, new cues, columns and transport changes are ignored, but a name that
// resolves late still updates a cue already recorded. A number of "5" leaves numberText unset;
// "5b" is kept as text.
TEST_F(BridgeTest, NothingIsRecordedOutsideATakeButLateNamesArrive)
{
    at(1);
    bridge->qlabCueStarted(QStringLiteral("Q"), {}, {}, std::nullopt, std::nullopt);
    state->setRecording(false);
    bridge->qlabCueStarted(QStringLiteral("R"), QStringLiteral("2"), {}, std::nullopt, std::nullopt);
    bridge->milluminColumnLaunched(1, {});
    bridge->disguiseTransportChanged(QStringLiteral("Stop"));
    EXPECT_EQ(manager->cues().size(), 1);
    EXPECT_TRUE(manager->showEvents().isEmpty());
    EXPECT_FALSE(bridge->openMilluminUID());
    bridge->qlabCueNameResolved(QStringLiteral("Q"), QStringLiteral("Late name"), QStringLiteral("5"));
    EXPECT_EQ(last().cueLabel, QStringLiteral("Late name"));
    EXPECT_FALSE(last().cueNumberText);
    bridge->qlabCueNameResolved(QStringLiteral("Q"), QStringLiteral("x"), QStringLiteral("5b"));
    EXPECT_EQ(last().cueNumberText, QStringLiteral("5b"));
}

TEST_F(BridgeTest, AGoneCueManagerStillKeepsTheOpenId)
{
    // The bridge outlives the manager here, so it has to notice that the manager is gone; the open
    // id is its own state and is still updated.
    manager.reset();
    bridge->milluminColumnLaunched(7, {});
    EXPECT_EQ(bridge->openMilluminUID(), QStringLiteral("millumin-col-7"));
}

}  // namespace

}  // namespace CueRecordingBridgeTest_cpp
