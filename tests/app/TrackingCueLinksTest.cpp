// A movement cue of the tracking cue detector becomes a tracking cue of the
// take, its number and label made safe to keep.

#include "WiredApp.h"

#include "app/links/TrackingCueLinks.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvallet {
namespace TrackingCueLinksTest_cpp {

namespace {

TEST(TrackingCueLinks, MovementCuesBecomeTrackingCuesOfTheTake)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:00:04:00"));
    state.recordingTimestamp = 50.0;  // the detector's own time is used

    struct Case {
        double number;
        const char* label;
        double time;
        std::optional<double> duration;
        double storedNumber;
        const char* storedLabel;
    };
    const Case cases[] = {
        {3, "Enter DSL", 4.0, 2.5, 3, "Enter DSL"},
        {5e12, "Far", 5.0, std::nullopt, 1e9, "Far"},
        {-5e12, "Back", 6.0, std::nullopt, -1e9, "Back"},
        {std::numeric_limits<double>::quiet_NaN(), "Odd", 7.0, std::nullopt, 0, "Odd"},
        // 0 again more than 2 s later: a new fire, not the console's echo.
        {std::numeric_limits<double>::infinity(), "Line\none", 12.0, std::nullopt, 0, "Line one"},
    };
    for (const Case& c : cases) {
        const qsizetype before = cues.liveCues().size();
        TrackingCueLinks::applyMovementCue(state, cues, c.number, QString::fromUtf8(c.label), c.time, c.duration);
        ASSERT_EQ(cues.liveCues().size(), before + 1) << c.label;
        const CueEvent& stored = cues.liveCues().last();
        EXPECT_EQ(stored.source, CueSource::psn);
        EXPECT_EQ(stored.pageNumber, 1);
        EXPECT_DOUBLE_EQ(stored.cueNumber, c.storedNumber) << c.label;
        EXPECT_EQ(stored.cueLabel, QString::fromUtf8(c.storedLabel)) << c.label;
        EXPECT_DOUBLE_EQ(stored.videoTimestamp, c.time) << c.label;
        EXPECT_EQ(stored.ltcTimecode, QStringLiteral("01:00:04:00"));
    }
}

}  // namespace

}  // namespace TrackingCueLinksTest_cpp
}  // namespace corvallet
