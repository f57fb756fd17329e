// The running application's playback screen makes the stage panel over the
// shared managers: without stage objects or recorded tracking it offers the
// way back to the video and shows no 3-D view.
#include "app/live/AppPlaybackScreen.h"
#include "ui/playback/PlaybackView.h"
#include "ui/stage/StageReviewPanel.h"
#include "WiredApp.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace AppStagePanelTest_cpp {

using namespace corvallet;

TEST(AppStagePanel, ThePlaybackScreenMakesTheStagePanelOverTheProject)
{
    test::WiredApp app;
    const PlaybackScreenLinks links = appPlaybackScreenLinks(*app.managers, nullptr);
    ASSERT_TRUE(static_cast<bool>(links.lanes.makeStagePanel));
    PlaybackView view(links);
    view.setStageExpanded(true);

    std::unique_ptr<QWidget> made(links.lanes.makeStagePanel(view, false, nullptr));
    auto* panel = qobject_cast<StageReviewPanel*>(made.get());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->compact());
    EXPECT_FALSE(panel->hasStageData());
    EXPECT_EQ(panel->sceneHost(), nullptr);
    panel->findChild<QPushButton*>(QStringLiteral("showVideo"))->click();
    EXPECT_FALSE(view.stageExpanded());

    std::unique_ptr<QWidget> compact(links.lanes.makeStagePanel(view, true, nullptr));
    ASSERT_NE(qobject_cast<StageReviewPanel*>(compact.get()), nullptr);
    EXPECT_TRUE(qobject_cast<StageReviewPanel*>(compact.get())->compact());
}

}  // namespace AppStagePanelTest_cpp
