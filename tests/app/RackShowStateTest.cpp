// The rack's front panel shows the show state in every session; the live
// overlay and the recorded frames only in a show's.
#include "app/MakeOverlayState.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
    const ShowStateDisplay rack = makeShowStateDisplay(&project, state, true);
    EXPECT_FALSE(rack.hidden);
    EXPECT_EQ(rack.label, QStringLiteral("TOP OF SHOW"));
    EXPECT_EQ(rack.timerText, QStringLiteral("1:30:00"));
    // Two hours and a second away: hidden there too.
    project.setNextCurtainOverride(now.addSecs(7201));
    EXPECT_TRUE(makeShowStateDisplay(&project, state, true).hidden);
}

}  // namespace
