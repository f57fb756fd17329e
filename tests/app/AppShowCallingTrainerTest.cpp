// The show-calling trainer in the running application: the View menu's
// "Show Calling Trainer" opens (and raises) its one window, which follows the
// take open in the main player, reads its cues, plays it in its own player,
// takes a go call from the keyboard and stores the scored run in the project.
#include "cues/AppendedCueMetadata.h"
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
#include "ui/trainer/CallingView.h"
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

namespace {

CueEvent trainerTakeCue(double time, double number)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.cueNumber = number;
    event.source = CueSource::eos;
    event.ltcTimecode = QStringLiteral("01:00:00:00");
    event.wallClockTime = QDateTime::currentDateTimeUtc();
    return event;
}

}  // namespace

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
    sidecar.cues = {trainerTakeCue(2.0, 1), trainerTakeCue(15.0, 2)};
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
    QTest::keyClick(trainer, Qt::Key_J);
    ASSERT_EQ(trainer->session().presses().size(), 1);
    EXPECT_FALSE(trainer->session().presses()[0].isStandby);

    // Voice mode: the recogniser listens while the take plays, and a spoken
    // standby for the next cue becomes a standby of the run.
    trainer->findChild<QPushButton*>(QStringLiteral("voiceMode"))->click();
    ASSERT_NE(trainer->voice(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return trainer->voice()->listening(); }, std::chrono::seconds(30)))
        << trainer->voice()->error().toStdString();
    trainer->voice()->handleTranscript(QStringLiteral("standby lights two"), true);
    ASSERT_EQ(trainer->session().presses().size(), 2);
    EXPECT_TRUE(trainer->session().presses()[1].isStandby);

    trainer->findChild<QPushButton*>(QStringLiteral("finishAndScore"))->click();
    EXPECT_FALSE(trainer->trainerPlayer().player().rate() != 0);
    ASSERT_TRUE(test::waitUntil([&] { return !trainer->voice()->listening(); }));
    ProjectManager& project = app.managers->projectManager();
    const QList<CallAttempt> attempts = readCallAttempts(project.callAttempts());
    ASSERT_EQ(attempts.size(), 1);
    EXPECT_EQ(attempts[0].recordingID, QStringLiteral("Act 1 Run"));
    ASSERT_EQ(attempts[0].scorecard.calls.size(), 2);
    EXPECT_TRUE(attempts[0].scorecard.calls[0].goTime.has_value());
    EXPECT_EQ(attempts[0].scorecard.calls[1].grade, CallGrade::miss);
    EXPECT_TRUE(project.isDirty());
    app.registry.close(CallingView::windowID());
    UserDefaults::standard().removeObject(CorvalletKit::CloudService::settingsKey());
}

}  // namespace AppShowCallingTrainerTest_cpp
