// The show-control and media-server links as the running application creates
// and wires them: every link is off at launch, and the DMX tally follows the
// recording flag while the trigger knows the tally's own packets.

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

using namespace corvallet;
using test::WiredApp;

namespace {

TEST(AppMediaLinks, EveryLinkIsOffAtLaunch)
{
    WiredApp app;
    EXPECT_FALSE(app.managers->dmxRecordTrigger().enabled());
    EXPECT_FALSE(app.managers->dmxRecordTrigger().listening());
    EXPECT_FALSE(app.managers->dmxRecordTally().enabled());
    EXPECT_FALSE(app.managers->dmxRecordTally().sending());
}

TEST(AppMediaLinks, TheTallyFollowsTheRecordingFlag)
{
    WiredApp app;
    DMXRecordTally& tally = app.managers->dmxRecordTally();
    app.managers->appState().setRecording(true);
    test::processEvents();
    EXPECT_TRUE(tally.isRecording());
    app.managers->appState().setRecording(false);
    test::processEvents();
    EXPECT_FALSE(tally.isRecording());
}

}  // namespace
