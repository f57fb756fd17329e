#include "WiredApp.h"

#include "video/CameraManager.h"

#include <gtest/gtest.h>

namespace AppCameraTest_cpp {

using namespace corvallet;

// The running application owns one camera manager, built after the state,
// which lists the always-present Test Pattern and remembers it as the camera.
TEST(AppCamera, TheRunningApplicationReachesTheCameraManager)
{
    test::WiredApp app;
    CameraManager& camera = app.managers->cameraManager();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));
    EXPECT_FALSE(camera.availableCameras().empty());
    EXPECT_EQ(camera.availableCameras().back()->localizedName(), QStringLiteral("Test Pattern"));
    EXPECT_EQ(app.defaults.stringValue(QStringLiteral("corvallet.camera.expectedUID")), camera.selectedCamera()->uniqueID());
    EXPECT_FALSE(camera.isRunning());  // nothing starts before the live screen asks
    EXPECT_EQ(camera.videoQuality(), CameraManager::VideoQuality::hd1080p);
}

}  // namespace AppCameraTest_cpp
