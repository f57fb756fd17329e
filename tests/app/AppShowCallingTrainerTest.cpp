// The show-calling trainer in the running application: the View menu's
// "Show Calling Trainer" opens (and raises) its one window, which follows the
// take open in the main player, reads its cues, plays it in its own player,
// takes a go call from the keyboard and stores the scored run in the project.
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "cues/CueMetadataReader.h"
#include "model/CallAttempt.h"
#include "model/SidecarData.h"
#include "platform/media/MoviePlayer.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "foundation/UserDefaults.h"
#include "shared-client/CloudService.h"
#include "support/TestTakes.h"
#include "trainer/CallSessionController.h"
#include "trainer/TrainerPlayer.h"
#include "trainer/VoiceCallRecognizer.h"
#include "ui/trainer/CallLaneCard.h"
#include "ui/trainer/CallingToolbar.h"
#include "ui/trainer/CallingVideoArea.h"
#include "ui/trainer/CallingView.h"
#include "ui/trainer/TrainerFullScreen.h"
#include "appstate/AppState.h"
#include "app/delegate/AppDelegate.h"
#include "app/menus/AppMenuBar.h"
#include "app/menus/AppCommands.h"
#include "TrainerTakeCues.h"
#include "WiredApp.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace AppShowCallingTrainerTest_cpp {

using namespace corvallet;

TEST(AppShowCallingTrainer, MenuOpensOneWindowThatScoresTheMainPlayersTake)
{
    // The scored run is reported to the cloud service: a closed port here.
    UserDefaults::standard().set(CorvalletKit::CloudService::settingsKey(), QStringLiteral("http://127.0.0.1:9"));
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    QAction* item = app.window->findChild<QAction*>(QStringLiteral("openShowCallingTrainer"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QStringLiteral("Show Calling Trainer"));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_4));
    // In the View menu, right after the stage visualiser's command.
    QMenu* view = qobject_cast<QMenu*>(item->parent());
    ASSERT_NE(view, nullptr);
    const QList<QAction*> actions = view->actions();
    const qsizetype at = actions.indexOf(item);
    ASSERT_GT(at, 0);
    EXPECT_EQ(actions[at - 1]->text(), QStringLiteral("Stage Visualizer"));

    item->trigger();
    ASSERT_TRUE(app.registry.isOpen(CallingView::windowID()));
    auto* trainer = qobject_cast<CallingView*>(app.registry.window(CallingView::windowID()));
    ASSERT_NE(trainer, nullptr);
    item->trigger();
    EXPECT_EQ(app.registry.window(CallingView::windowID()), trainer);

    // A take with two lighting cues, its cues in the sidecar beside it.
    const QString take = app.folder + QStringLiteral("/Act 1 Run.mov");
    test::TestTakeOptions options;
    options.seconds = 20;
    ASSERT_TRUE(test::makeTestTake(take, options));
    SidecarData sidecar;
    sidecar.cues = {test::trainerTakeCue(2.0, 1), test::trainerTakeCue(15.0, 2)};
    QFile file(app.folder + QStringLiteral("/Act 1 Run_cues.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sidecar.encodedJSON().valueOr(QByteArray()));
    file.close();
    // The copy inside the movie, which readers take first.
    ASSERT_TRUE(AppendedCueMetadata().append(sidecar, take));

    ASSERT_EQ(CueMetadataReader::storedCues(take).size(), 2);
    app.managers->player().load(QUrl::fromLocalFile(take));
    ASSERT_TRUE(test::waitUntil([&] { return trainer->session().cues().size() == 2; }, std::chrono::seconds(30)))
        << "main player: " << app.managers->player().loadedURL().value_or(QUrl()).toString().toStdString()
        << ", cues read: " << trainer->trainerCues().size() << ", now: " << CueMetadataReader::storedCues(take).size()
        << ", files: " << QDir(app.folder).entryList(QDir::Files).join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(trainer->trainerPlayer().loadedURL(), std::optional<QUrl>(QUrl::fromLocalFile(take)));
    const QList<CallLaneCard*> lanes = trainer->findChildren<CallLaneCard*>();
    ASSERT_EQ(lanes.size(), 1);
    EXPECT_EQ(lanes[0]->type(), CallType::lx);

    QTest::keyClick(trainer, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return trainer->isCallingLive(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::waitUntil([&] { return trainer->trainerPlayer().currentTime() > 0.5; }, std::chrono::seconds(30)));
    // The run plays with the trainer window over its screen.
    EXPECT_TRUE(TrainerFullScreen::isOn());
    EXPECT_EQ(TrainerFullScreen::trainerWindow(), trainer);
    QTest::keyClick(trainer, Qt::Key_J);
    ASSERT_EQ(trainer->session().presses().size(), 1);
    EXPECT_FALSE(trainer->session().presses()[0].isStandby);
    // The cue manager loading cues again rebuilds the run from the cues held:
    // the run starts over, with the same cues.
    app.managers->cueManager().setCueLoadRevision(QUuid::createUuid());
    EXPECT_TRUE(trainer->session().presses().isEmpty());
    ASSERT_EQ(trainer->session().cues().size(), 2);
    QTest::keyClick(trainer, Qt::Key_J);
    ASSERT_EQ(trainer->session().presses().size(), 1);

    // Voice mode: the recogniser listens while the take plays; a spoken call
    // shows in the listening strip and never enters the run.
    trainer->toolbar().button(QStringLiteral("voiceMode"))->click();
    ASSERT_NE(trainer->voice(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return trainer->voice()->listening(); }, std::chrono::seconds(30)))
        << trainer->voice()->error().toStdString();
    trainer->voice()->handleTranscript(QStringLiteral("standby lights two"), true);
    EXPECT_EQ(trainer->session().presses().size(), 1);
    EXPECT_TRUE(trainer->videoArea().text(QStringLiteral("voiceStrip")).contains(QStringLiteral("LX 2 standby")));
    EXPECT_DOUBLE_EQ(trainer->session().config().difficultyMultiplier, 1.0);

    trainer->toolbar().button(QStringLiteral("finishAndScore"))->click();
    EXPECT_FALSE(trainer->trainerPlayer().player().rate() != 0);
    EXPECT_FALSE(TrainerFullScreen::isOn());
    ASSERT_TRUE(test::waitUntil([&] { return !trainer->voice()->listening(); }));
    ProjectManager& project = app.managers->projectManager();
    const QList<CallAttempt> attempts = readCallAttempts(project.callAttempts());
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0].recordingID, QStringLiteral("Act 1 Run"));
    ASSERT_EQ(attempts[0].scorecard.calls.size(), 2);
    EXPECT_TRUE(attempts[0].scorecard.calls[0].goTime.has_value());
    EXPECT_EQ(attempts[0].scorecard.calls[1].grade, CallGrade::miss);
    EXPECT_TRUE(project.isDirty());
    // The stored run counts in the score bar and the history button.
    EXPECT_EQ(trainer->toolbar().button(QStringLiteral("history"))->text(), QStringLiteral("History (1)"));
    EXPECT_EQ(trainer->toolbar().statValue(QStringLiteral("BEST")), QString::number(attempts[0].scorecard.totalScore));

    // Saved with the show and read back when the show is opened again.
    AppState& state = app.managers->appState();
    const QUrl url = QUrl::fromLocalFile(app.folder + QStringLiteral("/Trainer.qvshow"));
    ASSERT_TRUE(project.saveProjectAs(state, url));
    app.registry.close(CallingView::windowID());
    project.setCallAttempts({});
    project.openProject(url, state, false);
    ASSERT_TRUE(test::waitUntil([&] { return !project.callAttempts().isEmpty(); }));
    const QList<CallAttempt> reread = readCallAttempts(project.callAttempts());
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread[0].id, attempts[0].id);
    EXPECT_EQ(reread[0].scorecard.totalScore, attempts[0].scorecard.totalScore);
    EXPECT_EQ(reread[0].caller, attempts[0].caller);
    UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey());
}

// Both windows of the View menu, through the menu bar of the wired
// application: each opens once and a second choice raises the same window.
TEST(AppShowCallingTrainer, ViewMenuOpensTheTrainerAndTheChat)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    QMenu* view = app.delegate->commands()->menuBar()->menu(QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    QAction* trainerItem = nullptr;
    QAction* chatItem = nullptr;
    for (QAction* action : view->actions()) {
        if (action->text() == QStringLiteral("Show Calling Trainer"))
            trainerItem = action;
        if (action->text() == QStringLiteral("Show Chat"))
            chatItem = action;
    }
    ASSERT_NE(trainerItem, nullptr);
    ASSERT_NE(chatItem, nullptr);
    trainerItem->trigger();
    chatItem->trigger();
    QWidget* trainer = app.registry.window(CallingView::windowID());
    QWidget* chat = app.registry.window(QStringLiteral("show-chat"));
    ASSERT_NE(trainer, nullptr);
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(trainer->isVisible());
    EXPECT_TRUE(chat->isVisible());
    EXPECT_EQ(trainer->windowTitle(), QStringLiteral("Show Calling Trainer"));
    EXPECT_EQ(chat->windowTitle(), QStringLiteral("Show Chat"));
    trainerItem->trigger();
    chatItem->trigger();
    EXPECT_EQ(app.registry.window(CallingView::windowID()), trainer);
    EXPECT_EQ(app.registry.window(QStringLiteral("show-chat")), chat);
    app.registry.close(CallingView::windowID());
    app.registry.close(QStringLiteral("show-chat"));
}

}  // namespace AppShowCallingTrainerTest_cpp
