// The trainer window's sheets in the running application: "Voice Setup…"
// opens the voice setup, "Finish & Score" stores the run, reports it to the
// cloud service (a fake on this machine) and shows its scorecard, and the
// history button lists the take's runs.
#include "cues/AppendedCueMetadata.h"
#include "foundation/UserDefaults.h"
#include "model/SidecarData.h"
#include "playback/PlayerManager.h"
#include "shared-client/CloudService.h"
#include "support/FakeCloudNotesService.h"
#include "support/TestTakes.h"
#include "trainer/CallSessionController.h"
#include "ui/trainer/CallHistorySheet.h"
#include "ui/trainer/CallScorecardSheet.h"
#include "ui/trainer/CallingView.h"
#include "ui/trainer/VoiceSetupSheet.h"
#include "TrainerTakeCues.h"
#include "WiredApp.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>

#include <gtest/gtest.h>

namespace AppTrainerSheetsTest_cpp {

using namespace corvallet;

namespace {

// Points the cloud address setting at a fake for the test's length.
struct TrainerCloudAddress {
    // Writes to the process-wide defaults, so the object has to exist before the application is
    // built and stay until it is gone.
    explicit TrainerCloudAddress(const QUrl& base)
    {
        UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), base.toString());
    }
    // Removes the key, so a later test in this process does not find the address of a fake that
    // has ended.
    ~TrainerCloudAddress() { UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey()); }
};


}  // namespace

TEST(AppTrainerSheets, TheTrainerWindowOpensItsVoiceSetupScorecardAndHistory)
{
    // The order of these three matters: locals are destroyed in reverse, so the application goes
    // first, then the address setting, then the fake it may still be talking to.
    test::FakeCloudNotesService cloud;
    TrainerCloudAddress address(cloud.baseURL());
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    app.window->findChild<QAction*>(QStringLiteral("openShowCallingTrainer"))->trigger();
    // The cast gives null both when no window is registered under the id and when it is of another
    // type, so the check after it covers both.
    auto* trainer = qobject_cast<CallingView*>(app.registry.window(CallingView::windowID()));
    ASSERT_NE(trainer, nullptr);

    auto* voiceSetup = trainer->findChild<QPushButton*>(QStringLiteral("voiceSetup"));
    ASSERT_NE(voiceSetup, nullptr);
    EXPECT_EQ(voiceSetup->text(), QStringLiteral("Voice Setup\u2026"));
    voiceSetup->click();
    // The sheet is looked up right after the click, so it must be created within it; only its
    // showing is waited for.
    auto* voiceSheet = trainer->findChild<VoiceSetupSheet*>();
    ASSERT_NE(voiceSheet, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return voiceSheet->isVisible(); }));
    voiceSheet->findChild<QPushButton*>(QStringLiteral("done"))->click();
    // Waits until the sheet is no longer a child of the trainer, not merely hidden.
    EXPECT_TRUE(test::waitUntil([&] { return trainer->findChild<VoiceSetupSheet*>() == nullptr; }));

    const QString take = app.folder + QStringLiteral("/Gala Run.mov");
    test::TestTakeOptions options;
    options.seconds = 6;
    ASSERT_TRUE(test::makeTestTake(take, options));
    SidecarData sidecar;
    sidecar.cues = {test::trainerTakeCue(1.0, 1), test::trainerTakeCue(4.0, 2)};
    // The cues are written into the movie file before it is loaded, so the trainer has to get them
    // from the take and is never handed them.
    ASSERT_TRUE(AppendedCueMetadata().append(sidecar, take));
    app.managers->player().load(QUrl::fromLocalFile(take));
    // Loading goes on after load returns. Finishing before both cues are in the session would
    // score a run without them, and the report below needs two calls.
    ASSERT_TRUE(test::waitUntil([&] { return trainer->session().cues().size() == 2; }, std::chrono::seconds(30)));
    auto* history = trainer->findChild<QPushButton*>(QStringLiteral("history"));
    ASSERT_NE(history, nullptr);
    // Asks whether the button is hidden relative to the trainer, whatever the state of the window
    // itself. There is no run to list yet.
    EXPECT_FALSE(history->isVisibleTo(trainer));

    trainer->findChild<QPushButton*>(QStringLiteral("finishAndScore"))->click();
    auto* scorecard = trainer->findChild<CallScorecardSheet*>();
    ASSERT_NE(scorecard, nullptr);
    EXPECT_TRUE(test::waitUntil([&] { return scorecard->isVisible(); }));
    // The run went to the service in the background, without an account.
    ASSERT_TRUE(test::waitUntil([&] { return cloud.trainerAttests.size() == 1; }, std::chrono::seconds(30)));
    const QJsonObject report = cloud.trainerAttests[0].second;
    EXPECT_EQ(report.value(QStringLiteral("recording")).toString(), QStringLiteral("Gala Run"));
    // No cue was called during the run, yet the report has an entry for each of the two cues.
    EXPECT_EQ(report.value(QStringLiteral("calls")).toArray().size(), 2);
    // Just the length is checked, not the value.
    EXPECT_EQ(report.value(QStringLiteral("fileHash")).toString().size(), 64);
    scorecard->findChild<QPushButton*>(QStringLiteral("done"))->click();
    EXPECT_TRUE(test::waitUntil([&] { return trainer->findChild<CallScorecardSheet*>() == nullptr; }));

    EXPECT_TRUE(history->isVisibleTo(trainer));
    // The count comes from the single run finished above, which also made the button appear.
    EXPECT_EQ(history->text(), QStringLiteral("History (1)"));
    history->click();
    auto* list = trainer->findChild<CallHistorySheet*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->attempts().size(), 1);
    EXPECT_EQ(list->attempts()[0].recordingID, QStringLiteral("Gala Run"));
    list->findChild<QPushButton*>(QStringLiteral("done"))->click();
    // The trainer is closed through the registry while the application is still alive, without
    // waiting for the history sheet to go.
    app.registry.close(CallingView::windowID());
}

}  // namespace AppTrainerSheetsTest_cpp
