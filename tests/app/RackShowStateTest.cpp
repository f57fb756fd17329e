// The rack's front panel shows the show state in every session; the live
// overlay and the recorded frames only in a show's.
#include "app/links/MakeOverlayState.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace RackShowStateTest_cpp {

using namespace corvallet;

namespace {

TEST(RackShowState, TheCountdownShowsOnTheRackInAnySession)
{
    const QString folder = test::makeTempDir(QStringLiteral("rack-show-state"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    ProjectManager project{defaults, secrets};
    const QDateTime now(QDate(2026, 3, 5), QTime(19, 30, 0));
    state.setCurrentWallClockDate(now);
    state.setSessionType(SessionType::techRehearsal);
    project.setNextCurtainOverride(now.addSecs(90 * 60));

    EXPECT_TRUE(makeShowStateDisplay(&project, state).hidden);
    const ShowStateDisplay rack = computeShowStateWidgetDisplay(&project, state);
    EXPECT_FALSE(rack.hidden);
    EXPECT_EQ(rack.label, QStringLiteral("TOP OF SHOW"));
    EXPECT_EQ(rack.timerText, QStringLiteral("1:30:00"));
    // Two hours and a second away: hidden there too.
    project.setNextCurtainOverride(now.addSecs(7201));
    EXPECT_TRUE(computeShowStateWidgetDisplay(&project, state).hidden);
}

TEST(RackShowState, TheRacksWidgetLeavesAPhaseSetByRemoteControlToTheRecordedFrames)
{
    const QString folder = test::makeTempDir(QStringLiteral("rack-show-phase"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    ProjectManager project{defaults, secrets};
    const QDateTime now(QDate(2026, 3, 5), QTime(19, 30, 0));
    state.setCurrentWallClockDate(now);
    state.setSessionType(SessionType::show);
    project.setShowStateAutoAdvance(false);
    project.setNextCurtainOverride(now.addSecs(90 * 60));
    state.setOscManualShowPhase(ShowPhase::act(1, now.addSecs(-600)));

    // Recorded frames follow the phase set from outside: act 1, ten minutes in.
    const ShowStateDisplay recorded = makeShowStateDisplay(&project, state);
    EXPECT_FALSE(recorded.hidden);
    EXPECT_EQ(recorded.label, QStringLiteral("ACT 1"));
    // The widget stays before the show: the countdown to the curtain.
    const ShowStateDisplay widget = computeShowStateWidgetDisplay(&project, state);
    EXPECT_FALSE(widget.hidden);
    EXPECT_EQ(widget.label, QStringLiteral("TOP OF SHOW"));
    EXPECT_EQ(widget.timerText, QStringLiteral("1:30:00"));
}

}  // namespace

}  // namespace RackShowStateTest_cpp
