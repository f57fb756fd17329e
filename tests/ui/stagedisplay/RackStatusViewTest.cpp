// The rack panel's status view follows the show: name, recording, timecode
// and the standing lighting cue, once per change burst.
#include "ui/stagedisplay/RackStatusView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace corvallet;

TEST(RackStatusView, FollowsTheShowNameRecordingTimecodeAndCue)
{
    UserDefaults defaults(test::makeTempDir(QStringLiteral("rackstatus")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    state.setShowName(QString());
    RackStatusView view(state);
    EXPECT_EQ(view.showLabel()->text(), QStringLiteral("Corvallet"));
    EXPECT_EQ(view.recordingLabel()->text(), QString());
    EXPECT_EQ(view.timecodeLabel()->text(), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(view.cueLabel()->text(), QStringLiteral("\u2013"));

    state.setShowName(QStringLiteral("Macbeth"));
    state.setRecording(true);
    state.timecodeClock().setCurrentLTC(QStringLiteral("01:02:03:04"));
    LXCue cue;
    cue.cueNumber = 12.5;
    cue.label = QStringLiteral("Storm");
    state.setLightingCue(cue);
    test::processEvents();
    EXPECT_EQ(view.showLabel()->text(), QStringLiteral("Macbeth"));
    EXPECT_EQ(view.recordingLabel()->text(), QStringLiteral("\u25CF REC"));
    EXPECT_EQ(view.timecodeLabel()->text(), QStringLiteral("01:02:03:04"));
    EXPECT_EQ(view.cueLabel()->text(), QStringLiteral("12.5 - Storm"));
}
