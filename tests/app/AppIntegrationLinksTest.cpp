#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "platform/ndi/NDIRuntime.h"
#include "video/NDIManager.h"
#include "video/NDITestSupport.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace AppIntegrationLinksTest_cpp {

namespace {

bool hasEventTitled(const CueManager& cues, const QString& title)
{
    for (const ShowEvent& event : cues.liveShowEvents())
        if (event.title == title)
            return true;
    return false;
}

// The NDI receiver (fed by the tests' FAKE NDI runtime, not NDI) connecting
// and losing its source during a take: both are stamped into the take, the
// loss in red.
TEST(AppIntegrationLinks, TheNDISourceConnectingAndDroppingDuringATakeIsStamped)
{
    test::FakeNDI fake;
    ASSERT_TRUE(fake.loaded());
    fake.setSources({"Stage (CAM 1)"});
    fake.pushVideo("Stage (CAM 1)", test::FakeNDI::picture(1));
    qputenv(NDIRuntime::kLibraryPathVariable, fake.path().toUtf8());
    {
        test::WiredApp app;
        NDIManager& ndi = app.managers->ndiManager();
        CueManager& cues = app.managers->cueManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        app.managers->appState().setRecording(true);

        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        ASSERT_TRUE(test::waitUntil([&] { return hasEventTitled(cues, QStringLiteral("NDI reconnected")); }));
        // No more pictures: the receiver's watchdog calls the source lost.
        ASSERT_TRUE(test::waitUntil([&] { return hasEventTitled(cues, QStringLiteral("NDI connection lost")); }));
        for (const ShowEvent& event : cues.liveShowEvents())
            if (event.title == QStringLiteral("NDI connection lost")) {
                EXPECT_EQ(event.colour, std::optional<QString>(QStringLiteral("red")));
            }
        app.managers->appState().setRecording(false);
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

}  // namespace

}  // namespace AppIntegrationLinksTest_cpp
}  // namespace corvallet
