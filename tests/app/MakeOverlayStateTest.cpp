// The overlay state burnt into a recording, built from a small world of the
// application state, the cue manager, the project and the links.
#include "app/links/MakeOverlayState.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/CueEvent.h"
#include "model/LXCue.h"
#include "model/SessionFilename.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace MakeOverlayStateTest_cpp {

using namespace corvallet;

namespace {

// Members are built in the order they are declared, and later ones take references to earlier
// ones: the defaults need the folder, the state needs the defaults and the scheduler. Keep that
// order when adding a member.
struct OverlayStateWorld {
    QString folder = test::makeTempDir(QStringLiteral("overlay-state"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    CueManager cues{scheduler};
    ProjectManager project{defaults, secrets};
    // A fixed time makes every elapsed time and clock text below exact; tests pass it to
    // makeOverlayState and place events relative to it.
    const QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(19, 30, 0));

    OverlayStateWorld() { state.setCurrentWallClockDate(now); }

    // Builds a recorded lighting cue whose start and end are seconds on the take's timeline.
    // Without an end the cue has no known length, so no progress can be worked out from it.
    static CueEvent lightingEvent(double time, double number, const QString& label,
                                  std::optional<double> end = std::nullopt)
    {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.source = CueSource::eos;
        cue.cueNumber = number;
        cue.cueLabel = label;
        cue.videoTimestamp = time;
        cue.endVideoTimestamp = end;
        return cue;
    }
};

TEST(MakeOverlayState, TakesEachFieldFromItsManager)
{
    OverlayStateWorld w;
    w.state.setShowName(QStringLiteral("Hamlet"));
    w.state.setSessionType(SessionType::show);
    SessionFilename take;
    // Number 3 with letter index 1 is shown as "3B".
    take.baseNumber = 3;
    take.letterIndex = 1;
    w.state.setCurrentRecordingInfo(take);
    w.state.setLightingCue(LXCue{1, 12, QStringLiteral("Blackout"), {}, {}, {}, {}});
    // Two edge cases of the per-track text: cue number 0 comes out as a lone en dash, and the
    // label " Go\n" is trimmed, giving "LX 12.5 - Go".
    w.state.setLightingCueByTrack({{QStringLiteral("eos:1"), LXCue{1, 0, QString(), {}, {}, {}, {}}},
                                   {QStringLiteral("eos:2"), LXCue{1, 12.5, QStringLiteral(" Go\n"), {}, {}, {}, {}}}});
    w.state.setLxTrackDisplayNames({{QStringLiteral("eos:2"), QStringLiteral("Main")}});
    w.state.setLightingCueUpdatedAt(w.now.addSecs(-75));
    // The previous cue's duration is the gap between the last two fires: 3800 - 75 = 3725 s, shown
    // as 62:05, with minutes running past 60 instead of turning into hours.
    w.state.setSessionLightingCueFires({{11, w.now.addSecs(-3800)}, {12, w.now.addSecs(-75)}});
    w.state.timecodeClock().setCurrentLTC(QStringLiteral("01:02:03:04"));
    w.state.setTimecodeSource(TimecodeSource::mtc);
    w.state.setCurrentAudioScene(QStringLiteral("Scene 7"));
    w.state.recordingTimestamp = 130;
    // The event supplies only the cue's length, 200 - 100 = 100 s. The elapsed part comes from the
    // lighting cue's update time, 75 s ago; measured from the take's time it would be 130 - 100 =
    // 30 s and the progress 0.3.
    w.cues.setCues({OverlayStateWorld::lightingEvent(100, 11, QStringLiteral("Warm"), 200.0)});
    // 90 minutes after 19:30 gives both the countdown 1:30:00 and the subtitle 21:00.
    w.project.setNextCurtainOverride(w.now.addSecs(90 * 60));
    // With this set, the QLab cue whose number is only spaces is dropped, while the unnumbered
    // Millumin cue stays. Three cues go in and two come out, QLab's first.
    w.defaults.set(QStringLiteral("corvallet.qlab.numberedOnly"), true);

    OverlayLinks links;
    links.qlabRunningCues = [&w] {
        QLabRunningCue blank;
        blank.number = QStringLiteral("  ");
        QLabRunningCue five;
        five.number = QStringLiteral("5");
        // The elapsed time is worked out from the start time, here 10 s, and the progress of 1.5
        // below is limited to 1.
        five.startedAt = w.now.addSecs(-10);
        five.percentElapsed = 1.5;
        return QList<QLabRunningCue>{blank, five};
    };
    links.milluminRunningCues = [] {
        QLabRunningCue unnumbered;
        unnumbered.source = CueSource::millumin;
        unnumbered.elapsed = 3;
        return QList<QLabRunningCue>{unnumbered};
    };
    links.qlabShowRemainingTime = [] { return true; };
    links.theatremixCue = [] { return QStringLiteral("23"); };
    links.companionValues = [] {
        return std::optional<QHash<QString, QString>>(QHash<QString, QString>{{QStringLiteral("scene"), QStringLiteral("4")}});
    };
    links.psnCachedTrackers = [] {
        // Tracker 3 is also in the live list with other values, so 9 would show up in the result
        // if the cached position won. Tracker 4 is only cached and must still appear.
        return QList<OverlayLinks::Tracker>{{3, QVector3D(9, 9, 9), std::nullopt}, {4, QVector3D(1, 2, 3), std::nullopt}};
    };
    links.psnLiveTrackers = [] {
        return QList<OverlayLinks::Tracker>{{3, QVector3D(1.5f, 0, -2), QVector3D(0, 0, 1.2f)}};
    };

    const OverlayState s = makeOverlayState(w.state, w.cues, &w.project, links, w.defaults, w.now);
    EXPECT_EQ(s.showName, QStringLiteral("Hamlet"));
    EXPECT_EQ(s.showType, QStringLiteral("Show"));
    EXPECT_EQ(s.showNumber, QStringLiteral("3B"));
    EXPECT_EQ(s.ltcString, QStringLiteral("01:02:03:04"));
    EXPECT_EQ(s.timecodeSource, TimecodeSource::mtc);
    EXPECT_EQ(s.audioScene, QStringLiteral("Scene 7"));
    EXPECT_EQ(s.cueString, QStringLiteral("12 - Blackout"));
    EXPECT_EQ(s.cueNumber, QStringLiteral("12"));
    EXPECT_EQ(s.cueLabel, QStringLiteral("Blackout"));
    EXPECT_EQ(s.lightingCueByTrack.value(QStringLiteral("eos:1")), QStringLiteral("\u2013"));
    EXPECT_EQ(s.lightingCueByTrack.value(QStringLiteral("eos:2")), QStringLiteral("LX 12.5 - Go"));
    EXPECT_EQ(s.lxTrackDisplayNames.value(QStringLiteral("eos:2")), QStringLiteral("Main"));
    EXPECT_EQ(s.cueElapsed, QStringLiteral("1m15s"));
    // 75 s since the cue changed, of a 100 s cue.
    ASSERT_TRUE(s.cueProgress.has_value());
    EXPECT_DOUBLE_EQ(*s.cueProgress, 0.75);
    EXPECT_EQ(s.prevCueDuration, QStringLiteral("62:05"));
    EXPECT_EQ(s.cueScrollTime, 130);
    EXPECT_EQ(s.wallClock, QStringLiteral("05/03/2026 - 19:30:00"));
    EXPECT_EQ(s.wallClockDate, w.now);
    EXPECT_TRUE(s.isRecording);
    EXPECT_EQ(s.layoutPreset, w.state.activeOverlayPreset());

    // Stops the test here if the count is wrong, because at() below must not be given an index
    // outside the list.
    ASSERT_EQ(s.qlabRunningCues.size(), 2);
    EXPECT_EQ(s.qlabRunningCues.at(0).number, QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(s.qlabRunningCues.at(0).elapsed, 10);
    EXPECT_DOUBLE_EQ(s.qlabRunningCues.at(0).percentElapsed, 1);
    EXPECT_EQ(s.qlabRunningCues.at(1).source, CueSource::millumin);
    EXPECT_TRUE(s.qlabShowRemainingTime);
    EXPECT_EQ(s.theatremixCue, QStringLiteral("23"));
    EXPECT_EQ(s.companionValues.value(QStringLiteral("scene")), QStringLiteral("4"));

    EXPECT_EQ(s.showStateDisplay.label, QStringLiteral("TOP OF SHOW"));
    EXPECT_EQ(s.showStateDisplay.timerText, QStringLiteral("1:30:00"));
    EXPECT_EQ(s.showStateDisplay.subtitle, QStringLiteral("21:00"));
    EXPECT_FALSE(s.showStateDisplay.hidden);

    // The live tracker replaced the remembered one of the same id.
    EXPECT_FLOAT_EQ(s.psnValues.value(QStringLiteral("3:x")), 1.5f);
    EXPECT_FLOAT_EQ(s.psnValues.value(QStringLiteral("4:z")), 3.0f);
    // Tracker 4 has no rotation, and its rz value is then 0 instead of being left out.
    EXPECT_FLOAT_EQ(s.psnValues.value(QStringLiteral("4:rz")), 0.0f);
    // Positions are written with a sign and two decimals, rotations as whole degrees: 1.2 rad is
    // 68.75, so 69. The id is matched as text, so "03" does not find tracker 3 and gives a dash.
    EXPECT_EQ(s.expandPositionTokens(QStringLiteral("X {psn:3:x} m, {psn:3:rz}\u00b0 {psn:03:x}"), false),
              QStringLiteral("X +1.50 m, 69\u00b0 \u2014"));
    // The flag selects feet: 1.5 m x 3.28084 = 4.92. The axis letter may be a capital.
    EXPECT_EQ(s.expandPositionTokens(QStringLiteral("{psn:3:X} ft"), true), QStringLiteral("+4.92 ft"));
    // A variable without a value, such as gone, expands to nothing.
    EXPECT_EQ(s.expandCompanionVariables(QStringLiteral("Scene $(scene)$(gone)!")), QStringLiteral("Scene 4!"));
}

TEST(MakeOverlayState, AnEmptyWorldGivesEmptyValues)
{
    OverlayStateWorld w;
    w.state.setSessionType(SessionType::techRehearsal);
    // The curtain time is set on the project, but the first call passes a null project, so it
    // cannot reach the overlay.
    w.project.setNextCurtainOverride(w.now.addSecs(90 * 60));
    const OverlayState s = makeOverlayState(w.state, w.cues, nullptr, OverlayLinks{}, w.defaults, w.now);
    EXPECT_TRUE(s.cueString.isEmpty());
    EXPECT_TRUE(s.cueNumber.isEmpty());
    EXPECT_TRUE(s.cueLabel.isEmpty());
    // These three are optionals, so "nothing to show" is the absence of a value and not an empty
    // text or zero.
    EXPECT_FALSE(s.cueElapsed.has_value());
    EXPECT_FALSE(s.cueProgress.has_value());
    EXPECT_FALSE(s.prevCueDuration.has_value());
    EXPECT_TRUE(s.qlabRunningCues.isEmpty());
    EXPECT_TRUE(s.companionValues.isEmpty());
    EXPECT_TRUE(s.psnValues.isEmpty());
    EXPECT_TRUE(s.theatremixCue.isEmpty());
    EXPECT_EQ(s.showType, QStringLiteral("Tech"));
    EXPECT_TRUE(s.showStateDisplay.hidden);

    // Between takes the next take's number only when the layout shows it:
    // the built-in Default does.
    EXPECT_EQ(s.showNumber, QStringLiteral("1"));
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.widgets = {OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName)};
    OverlayLayoutLibrary library;
    library.presets = {preset};
    // The selected id decides which layout is asked about the number; this one has only the show
    // name widget, so showNumber stays empty.
    library.selectedPresetID = preset.id;
    w.state.setOverlayLayoutLibrary(library);
    EXPECT_TRUE(makeOverlayState(w.state, w.cues, nullptr, OverlayLinks{}, w.defaults, w.now).showNumber.isEmpty());
    preset.widgets.append(OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showNumber));
    // The library holds a copy of the preset, so the widget appended above reaches the state only
    // after the list is filled and set again.
    library.presets = {preset};
    w.state.setOverlayLayoutLibrary(library);
    EXPECT_EQ(makeOverlayState(w.state, w.cues, nullptr, OverlayLinks{}, w.defaults, w.now).showNumber,
              QStringLiteral("1"));

    // With a project a Tech session still hides the show state.
    const OverlayState withProject = makeOverlayState(w.state, w.cues, &w.project, OverlayLinks{}, w.defaults, w.now);
    EXPECT_TRUE(withProject.showStateDisplay.hidden);
}

TEST(MakeOverlayState, CueLinesAndProgressWithoutALightingCue)
{
    // Expected results for a cue event that starts at 100 s, seen at recordingTime. An absent
    // progress means that the bar has no usable length.
    struct Case {
        const char* name;
        QString label;
        std::optional<double> end;
        double recordingTime;
        QString cueString;
        QString cueNumber;
        std::optional<double> progress;
        QString elapsed;
    };
    // Progress is the time since the start over the cue's length. The first row gives 30 / 20 =
    // 1.5, limited to 1; the second gives 10 / 20 = 0.5. An end of 90 lies before the start, so
    // there is no progress, yet the elapsed time is still shown.
    const QList<Case> cases{
        {"with a label, 30 s into a 20 s cue", QStringLiteral("Warm"), 120.0, 130, QStringLiteral("LX 7 - Warm"),
         QStringLiteral("LX 7"), 1.0, QStringLiteral("30.0s")},
        {"halfway", QStringLiteral("Warm"), 120.0, 110, QStringLiteral("LX 7 - Warm"), QStringLiteral("LX 7"), 0.5, QStringLiteral("10.0s")},
        {"no end", QString(), std::nullopt, 130, QStringLiteral("LX 7"), QStringLiteral("LX 7"), std::nullopt,
         QStringLiteral("30.0s")},
        {"end before start", QString(), 90.0, 130, QStringLiteral("LX 7"), QStringLiteral("LX 7"), std::nullopt,
         QStringLiteral("30.0s")},
    };
    for (const Case& c : cases) {
        // A new world for each row keeps the cues and recording state of one row out of the next.
        OverlayStateWorld w;
        // Burned into a take: the elapsed time is the take's since the cue.
        w.state.setRecording(true);
        w.state.recordingTimestamp = c.recordingTime;
        // No lighting cue is set on the state, so the text comes from this event and carries the
        // "LX" prefix, unlike "12 - Blackout" in the first test.
        w.cues.setCues({OverlayStateWorld::lightingEvent(100, 7, c.label, c.end)});
        const OverlayState s = makeOverlayState(w.state, w.cues, nullptr, OverlayLinks{}, w.defaults, w.now);
        EXPECT_EQ(s.cueString, c.cueString) << c.name;
        EXPECT_EQ(s.cueNumber, c.cueNumber) << c.name;
        EXPECT_EQ(s.cueLabel, c.label) << c.name;
        // Compares optionals: an absent progress equals only another absent one, so a result of 0
        // would fail the last two rows.
        EXPECT_EQ(s.cueProgress, c.progress) << c.name;
        EXPECT_EQ(s.cueElapsed, c.elapsed) << c.name;
    }
}

}  // namespace

}  // namespace MakeOverlayStateTest_cpp
