#include "recording/MirrorSettings.h"

#include "WiredApp.h"

#include <gtest/gtest.h>

namespace AppRecordingSettingsTest_cpp {

using namespace corvallet;

// The video preferences reach the one mirror settings object of the running
// application, which reads and writes the application's own settings.
TEST(AppRecordingSettings, TheEnvironmentCarriesTheApplicationsMirrorSettings)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QStringLiteral("corvallet.mirror.enabled"), true);
        defaults.set(QStringLiteral("corvallet.mirror.folderBookmark"), QStringLiteral("/srv/mirror"));
    });
    const Environment environment = app.managers->environment();
    ASSERT_EQ(environment.mirrorSettings, &app.managers->mirrorSettings());
    EXPECT_TRUE(environment.mirrorSettings->enabled());
    EXPECT_EQ(environment.mirrorSettings->folder(), QStringLiteral("/srv/mirror"));

    environment.mirrorSettings->setClean(true);
    EXPECT_EQ(app.defaults.boolValue(QStringLiteral("corvallet.mirror.clean")), true);
}

}  // namespace AppRecordingSettingsTest_cpp
