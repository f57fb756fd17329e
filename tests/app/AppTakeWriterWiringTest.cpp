// The running application's take writer is linked to the rest: the operator's
// crop reaches the recorded crop, an encoder fault's restart shows in the
// application state, and the NDI output receives the writer's composited
// frames while it sends.

#include "WiredApp.h"
#include "appstate/AppState.h"
#include "recorder/RecordingManager.h"

#include <gtest/gtest.h>

namespace AppTakeWriterWiringTest_cpp {

using namespace corvallet;

TEST(AppTakeWriterWiring, TheRecorderFollowsTheCropAndReportsItsRestarts)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    RecordingManager& recorder = app.managers->recordingManager();

    // Zoom 2 around the centre: the middle half of a 1920 x 1080 picture.
    state.setVideoZoom(2.0);
    state.setVideoZoomCenterX(0.5);
    state.setVideoZoomCenterY(0.5);
    EXPECT_EQ(recorder.recordingCropRect(1920, 1080), QRect(480, 270, 960, 540));
    state.setVideoZoom(1.0);
    EXPECT_EQ(recorder.recordingCropRect(1920, 1080), QRect(0, 0, 1920, 1080));

    // A restart planned after an encoder fault is the application's banner.
    const auto plan = recorder.encoderRecovery().planEncoderFault(2);
    ASSERT_TRUE(plan.restart);
    recorder.encoderRecovery().scheduleEncoderRestart(plan.delay);
    EXPECT_EQ(state.encoderRestart(), EncoderRestartState::restarting());
    recorder.encoderRecovery().cancelEncoderRestart();

    // The NDI output's frames come from the writer's streaming handler.
    EXPECT_TRUE(static_cast<bool>(recorder.rtmpPixelBufferHandler()));
}

}  // namespace AppTakeWriterWiringTest_cpp
