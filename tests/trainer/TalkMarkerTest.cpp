/*
 * Tests how talk starts are found in a stream of audio levels, first in TalkMarkerFeed alone and
 * then through TalkMarkerTrigger. The feed smooths the levels of one watched track into an
 * envelope and returns a start time once the envelope has stayed loud long enough. The trigger
 * loads and stores the settings, arms the feed while it is enabled and recording, and passes
 * starts from a capture thread to the main thread. Times are plain numbers supplied by the tests,
 * so no test depends on real audio.
 */
#include "trainer/TalkMarkerFeed.h"
#include "trainer/TalkMarkerTrigger.h"

#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace TalkMarkerTest_cpp {

using namespace corvallet;

namespace {

// A run of readings every 10 ms: `level` from `from` up to (not including) `to`.
struct Readings {
    double from;
    double to;
    float level;
};

// The talk starts the feed reports for the readings, on track 2.
std::vector<double> startsOf(TalkMarkerFeed& feed, const std::vector<Readings>& runs)
{
    std::vector<double> starts;
    for (const Readings& run : runs) {
        // Times are multiplied out from the index so that rounding errors don't add up. The small
        // margin keeps a reading that falls on the end out of the run.
        for (int i = 0; run.from + i * 0.01 < run.to - 1e-9; ++i) {
            if (const auto start = feed.ingest(2, run.level, run.from + i * 0.01))
                starts.push_back(*start);
        }
    }
    return starts;
}

void arm(TalkMarkerFeed& feed)
{
    feed.configure({true, 2, 0.05f});
}

}  // namespace

// The hysteresis on the envelope with the default level (on 0.05, off 0.03),
// readings every 10 ms.
TEST(TalkMarkerFeed, HysteresisTable)
{
    struct Case {
        const char* what;
        std::vector<Readings> runs;
        std::vector<double> starts;
    };
    // A start needs 0.4 s of loud envelope and is stamped with the time the rise began, not the
    // time it was confirmed. In the last row the loud level returns at 0.5 and lasts to 0.94, so
    // the start is 0.5. In the row before, 0.3 s and 0.25 s of loud readings would be enough
    // together but not apart.
    const Case cases[] = {
        {"0.05 for 0.39 s then silence: no start", {{0, 0.395, 0.05f}, {0.40, 3, 0}}, {}},
        {"still 0.05 at 0.40 s: a start stamped 0 s", {{0, 0.405, 0.05f}, {0.41, 3, 0}}, {0}},
        {"between off and on keeps a talk alive", {{0, 0.5, 0.2f}, {0.5, 4, 0.04f}}, {0}},
        {"back above off within the hang: the same talk",
         {{0, 0.5, 0.2f}, {0.5, 1.9, 0}, {1.9, 2.5, 0.2f}, {2.5, 3, 0}},
         {0}},
        {"a new rise after the hang: a second talk",
         {{0, 0.5, 0.2f}, {0.5, 2.3, 0}, {2.3, 2.8, 0.2f}},
         {0, 2.3}},
        {"a level between off and on clears a rise",
         {{0, 0.3, 0.2f}, {0.3, 0.5, 0.04f}, {0.5, 0.75, 0.2f}, {0.75, 1.5, 0}},
         {}},
        {"the minimum counts again from the next loud level",
         {{0, 0.3, 0.2f}, {0.3, 0.5, 0.04f}, {0.5, 0.95, 0.2f}},
         {0.5}},
    };
    for (const Case& c : cases) {
        TalkMarkerFeed feed;
        arm(feed);
        const std::vector<double> starts = startsOf(feed, c.runs);
        // The sizes must agree before the loop indexes both lists. A mismatch ends the whole test,
        // not just this row.
        ASSERT_EQ(starts.size(), c.starts.size()) << c.what;
        for (std::size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << c.what;
    }
}

TEST(TalkMarkerFeed, EnvelopeHoldsPeaksOnTheWatchedTrackOnly)
{
    TalkMarkerFeed feed;
    arm(feed);
    feed.ingest(2, 0.1f, 0);
    feed.ingest(2, 0, 0.03);
    // The envelope decays with a time constant of 0.06 s, so 0.03 s of silence leaves 0.1 *
    // exp(-0.5), about 0.061.
    EXPECT_NEAR(feed.envelope(), 0.1 * std::exp(-0.5), 1e-4);
    feed.ingest(2, 0, 0.06);
    EXPECT_NEAR(feed.envelope(), 0.1 * std::exp(-1.0), 1e-4);
    // Other tracks and a disarmed feed change nothing.
    feed.ingest(1, 0.9f, 0.07);
    EXPECT_NEAR(feed.envelope(), 0.1 * std::exp(-1.0), 1e-4);
    feed.configure({false, 2, 0.05f});
    EXPECT_FALSE(feed.ingest(2, 0.9f, 1.0));
    // Disarming also clears the envelope, which still stood at about 0.037.
    EXPECT_FLOAT_EQ(feed.envelope(), 0);
}

TEST(TalkMarkerTrigger, SettingsLoadClampAndArmOnlyWhileRecording)
{
    const QString file = test::makeTempDir() + QStringLiteral("/defaults.json");
    {
        UserDefaults defaults(file);
        // Loading limits the level to 0.5 and cuts the track 2.5 down to 2.
        defaults.set(TalkMarkerTrigger::kLevelKey, 0.8);
        defaults.set(TalkMarkerTrigger::kTrackIndexKey, 2.5);
        defaults.set(TalkMarkerTrigger::kEnabledKey, true);
        TalkMarkerTrigger trigger(&defaults);
        EXPECT_FLOAT_EQ(trigger.threshold(), 0.5f);
        EXPECT_EQ(trigger.trackIndex(), 2);
        EXPECT_TRUE(trigger.enabled());
        EXPECT_FALSE(trigger.feed().armed());
        trigger.setRecording(true);
        EXPECT_TRUE(trigger.feed().armed());
        trigger.setEnabled(false);
        EXPECT_FALSE(trigger.feed().armed());
        trigger.setThreshold(0.001f);
        EXPECT_FLOAT_EQ(trigger.threshold(), 0.01f);
        // The level is a float stored as a double, hence the tolerance.
        EXPECT_NEAR(*defaults.doubleValue(TalkMarkerTrigger::kLevelKey), 0.01, 1e-6);
        trigger.setTrackIndex(4);
    }
    // The first UserDefaults is gone by now, so the track 4 read below must have come through the
    // file.
    UserDefaults defaults(file);
    // A stored 0 gives the default 0.05 and isn't raised to the minimum of 0.01.
    defaults.set(TalkMarkerTrigger::kLevelKey, 0.0);
    TalkMarkerTrigger trigger(&defaults);
    EXPECT_EQ(trigger.trackIndex(), 4);
    EXPECT_FLOAT_EQ(trigger.threshold(), 0.05f);
}

// A start found on a capture thread reaches the main thread with the age of
// the talk measured at delivery; a settings change forgets a talk.
TEST(TalkMarkerTrigger, StartsReachTheMainThreadWithTheirAge)
{
    TalkMarkerTrigger trigger(nullptr);
    trigger.setEnabled(true);
    trigger.setRecording(true);
    double clock = 10.0;
    trigger.setClock([&] { return clock; });
    QList<double> ages;
    // Without a context object the lambda runs in whichever thread emits the signal. The list has
    // no lock, so the trigger must emit on the main thread.
    QObject::connect(&trigger, &TalkMarkerTrigger::talkStarted, [&](double age) { ages.append(age); });
    const auto handler = trigger.levelHandler();
    std::thread capture([&] {
        for (int i = 0; i <= 50; ++i)
            handler(2, 0.2f, 9.0 + i * 0.01);
    });
    capture.join();
    // The clock moves after the start was found but before events run. An age of 1.5 (10.5 less
    // 9.0) therefore proves that it is measured at delivery; 1.0 would mean at detection.
    clock = 10.5;
    ASSERT_TRUE(test::waitUntil([&] { return !ages.isEmpty(); }));
    EXPECT_EQ(ages.size(), 1);
    EXPECT_NEAR(ages[0], 1.5, 1e-9);

    // Track 2 was already being watched, so setting the same value is enough to reset. The next
    // readings begin 0.1 s after the last ones and would otherwise continue the first talk without
    // a second start.
    trigger.setTrackIndex(2);  // the talk in progress is forgotten
    for (int i = 0; i <= 50; ++i)
        handler(2, 0.2f, 9.6 + i * 0.01);
    ASSERT_TRUE(test::waitUntil([&] { return ages.size() == 2; }));
}

}  // namespace TalkMarkerTest_cpp
