/*
 * Runs AppDelegate against a full set of managers and checks what wiring leaves behind: one
 * prepare handler on the mode coordinator, one report handler on the process-wide LTC decoder, and
 * a views-present flag that follows the main window. The tests that need those handlers call
 * wireManagers() first, then fire the handlers directly instead of going through the user
 * interface. The manual scheduler's pending count shows whether a decoder report arrived.
 */
#include "app/delegate/AppDelegate.h"

#include "app/managers/AppManagers.h"
#include "app/windows/MainWindow.h"
#include "app/windows/MainWindowKeeper.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "appstate/AppState.h"
#include "appstate/ModeTransitionCoordinator.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "timecode/LTCDecoder.h"
#include "support/TestSupport.h"

#include <vector>
#include <gtest/gtest.h>

#include <QPointer>

namespace AppDelegateTest_cpp {

using namespace corvallet;

namespace {

// Members are built in declaration order and destroyed in reverse, so the managers come last: they
// hold on to everything above them and must go first.
struct AppFixture {
    QString folder = test::makeTempDir(QStringLiteral("delegate"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    SecretStore secrets;
    ManualScheduler scheduler;
    AppLogManager log{folder + QStringLiteral("/Logs")};
    AlertCenter alerts{&log};
    // Nothing is advertised on the machine's network.
    bool offTheNetwork = [this] {
        // This runs as a member initialiser between defaults and managers, so the setting is
        // already stored when the AppManagers constructor runs. Moved below managers, it would
        // come too late for that.
        defaults.set(QStringLiteral("crew.discovery"), false);
        return true;
    }();
    AppManagers managers{defaults, secrets, scheduler, log, alerts};
};

bool logHas(AppLogManager& log, const QString& text)
{
    log.flush();
    return test::waitUntil([&] { return log.recentEntriesText(50, 100000).contains(text); });
}

}  // namespace

TEST(AppDelegate, LtcStopIsSkippedAndReportedWhileRecording)
{
    AppFixture app;
    AppDelegate delegate(app.managers);
    delegate.wireManagers();
    ASSERT_NE(delegate.modeCoordinator(), nullptr);
    ASSERT_EQ(delegate.modeCoordinator()->prepareHandlers.size(), 1);
    EXPECT_EQ(delegate.modeCoordinator()->prepareHandlers.first().name, "ltc.stop");

    app.managers.appState().setRecording(true);
    delegate.modeCoordinator()->modeWillChange(AppMode::playback);
    EXPECT_TRUE(logHas(app.log, "ltc.stop skipped: playback requested while recording"));
}

TEST(AppDelegate, RewiringReplacesTheCoordinator)
{
    AppFixture app;
    AppDelegate delegate(app.managers);
    delegate.wireManagers();
    QPointer<ModeTransitionCoordinator> first = delegate.modeCoordinator();
    delegate.wireManagers();
    // QPointer turns null when its object is destroyed, so this proves the second wiring deleted
    // the old coordinator before returning. The count of one below shows the handler was not added
    // twice.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(delegate.modeCoordinator()->prepareHandlers.size(), 1);
}

// The LTC decoder is process-wide: a report after the delegate and its
// managers are gone must not reach their scheduler.
TEST(AppDelegate, LtcReportsGoToTheLiveDelegatesSchedulerOnly)
{
    {
        AppFixture app;
        {
            AppDelegate delegate(app.managers);
            delegate.wireManagers();
            const std::size_t before = app.scheduler.pendingCount();
            ASSERT_TRUE(LTCDecoder::shared()->timecodeReport());
            LTCDecoder::shared()->timecodeReport()(QStringLiteral("01:00:00:00"), LTCStatus::locked, 25.0);
            EXPECT_EQ(app.scheduler.pendingCount(), before + 1);
        }
        // The departing delegate took its handler off the process-wide decoder.
        EXPECT_FALSE(LTCDecoder::shared()->timecodeReport()) << "the delegate is gone";
        const std::size_t before = app.scheduler.pendingCount();
        // 4800 samples at 48000 Hz are a tenth of a second of silence, enough to run the decoder
        // with no handler set.
        const std::vector<float> silence(4800, 0.0f);
        LTCDecoder::shared()->process(silence, 48000.0);
        EXPECT_EQ(app.scheduler.pendingCount(), before);
    }
}

TEST(AppDelegate, ViewsPresentFollowsTheMainWindow)
{
    AppFixture app;
    AppDelegate delegate(app.managers);
    ASSERT_TRUE(app.managers.appState().hasViewsPresent());
    MainWindow window(app.managers.environment());
    EXPECT_FALSE(app.managers.appState().viewsPresent());
    window.show();
    EXPECT_TRUE(app.managers.appState().viewsPresent());
    window.close();
    EXPECT_FALSE(app.managers.appState().viewsPresent());
}

}  // namespace AppDelegateTest_cpp
