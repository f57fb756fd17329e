#include "WiredApp.h"

#include "app/live/TakeCompletion.h"
#include "foundation/SerialQueue.h"
#include "library/RecordingLibraryManager.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "model/SidecarData.h"
#include "cues/CueManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <semaphore>

namespace AppTakesTest_cpp {

using namespace corvallet;

namespace {

QString writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray(4096, '\0'));
    return path;
}

CueEvent cueFrom(CueSource source, double number)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.cueNumber = number;
    cue.cueNumberText = QString::number(number);
    return cue;
}

}  // namespace

// The recorder's finished take reaches the open show: listed once, below the
// show's folder, with what its cues say, and the show is saved.
TEST(AppTakes, AFinishedTakeIsListedOnceInTheShowAndTheShowIsSaved)
{
    test::WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    const QString folder = test::makeTempDir(QStringLiteral("takes-show"));
    const QString showFile = folder + QStringLiteral("/Hamlet.qvshow");
    project.createProject(QUrl::fromLocalFile(showFile), {}, state);
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL().has_value(); }));
    const QList<ProjectRecording> before = project.recordings();

    app.managers->cueManager().setCues({cueFrom(CueSource::eos, 12), cueFrom(CueSource::eos, 3),
                                        cueFrom(CueSource::qlab, 1), cueFrom(CueSource::eos, 12)});
    const QString take = writeFile(folder + QStringLiteral("/Recordings/Hamlet_Show_1.mp4"));
    ASSERT_FALSE(take.isEmpty());
    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(recorder.finishedHandler());
    recorder.finishedHandler()(take);
    recorder.finishedHandler()(take);

    ASSERT_TRUE(test::waitUntil([&] { return project.recordings().size() > before.size(); }));
    // The second report is handed back after the first: still one entry.
    test::processEvents();
    ASSERT_EQ(project.recordings().size(), before.size() + 1);
    const ProjectRecording& listed = project.recordings().last();
    EXPECT_EQ(listed.filename, QStringLiteral("Hamlet_Show_1.mp4"));
    EXPECT_EQ(listed.relativePath, QStringLiteral("Recordings/Hamlet_Show_1.mp4"));
    EXPECT_TRUE(listed.hasCues);
    EXPECT_TRUE(listed.hasLXCues);
    EXPECT_TRUE(listed.hasQLabCues);
    EXPECT_EQ(listed.size, 4096);
    EXPECT_EQ(listed.lightingCueNumbers, std::optional<QList<double>>(QList<double>{3, 12}));
    EXPECT_FALSE(listed.bookmarkData.isEmpty());
    // Saved: nothing left unsaved, and the show file holds the take.
    EXPECT_TRUE(test::waitUntil([&] { return !project.isDirty(); }));
    QFile saved(showFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("Hamlet_Show_1.mp4"));
}

// The finished take's file is read on the file queue, not when the recorder
// reports it: a take whose file appears only after the report is still
// listed, nothing is listed while the queue is held, and two takes are
// listed in the order they finished.
TEST(AppTakes, FinishedTakesAreReadOnTheFileQueueAndListedInTheOrderTheyFinished)
{
    test::WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    AppState& state = app.managers->appState();
    const QString folder = test::makeTempDir(QStringLiteral("takes-order"));
    project.createProject(QUrl::fromLocalFile(folder + QStringLiteral("/Lear.qvshow")), {}, state);
    ASSERT_TRUE(test::waitUntil([&] { return project.projectURL().has_value(); }));
    const qsizetype before = project.recordings().size();

    const auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.test.takefiles"));
    TakeCompletion completion({&state, &app.managers->cueManager(), &project, &app.log, nullptr}, queue);
    std::binary_semaphore gate(0);
    queue->async([&gate] { gate.acquire(); });

    const QString first = writeFile(folder + QStringLiteral("/Recordings/Lear_Show_2.mp4"));
    const QString second = folder + QStringLiteral("/Recordings/Lear_Show_3.mp4");
    completion.finished(first);
    completion.finished(second);
    test::processEvents();
    const qsizetype whileHeld = project.recordings().size();
    // Written after the report: only a check made on the queue finds it.
    const QString written = writeFile(second);
    gate.release();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(whileHeld, before);

    ASSERT_TRUE(test::waitUntil([&] { return project.recordings().size() >= before + 2; }));
    ASSERT_EQ(project.recordings().size(), before + 2);
    EXPECT_EQ(project.recordings().at(before).filename, QStringLiteral("Lear_Show_2.mp4"));
    EXPECT_EQ(project.recordings().at(before + 1).filename, QStringLiteral("Lear_Show_3.mp4"));
    EXPECT_EQ(project.recordings().at(before + 1).size, 4096);
}

// A take that cannot be bookmarked (its file is gone) stays out of the show,
// and the reason is logged.
TEST(AppTakes, ATakeWhoseFileIsGoneIsLeftOutWithAnErrorLine)
{
    test::WiredApp app;
    ProjectManager& project = app.managers->projectManager();
    const int before = int(project.recordings().size());
    const QString gone = test::makeTempDir(QStringLiteral("takes-gone")) + QStringLiteral("/Lost_1.mp4");
    app.managers->recordingManager().finishedHandler()(gone);
    EXPECT_TRUE(test::waitUntil(
        [&] { return app.logHas(QStringLiteral("bookmark ") + gone + QStringLiteral(" failed: The file does not exist.")); }));
    EXPECT_EQ(int(project.recordings().size()), before);
}

// A segment sealed after a fault keeps its cues: the metadata save runs for
// the sealed file; a file that cannot hold them (not a movie) gets the
// sidecar named after the take in the recording folder.
TEST(AppTakes, ASealedSegmentSavesItsCuesBesideTheTakeWhenTheFileCannotHoldThem)
{
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CueManager& cues = app.managers->cueManager();
    const QString folder = test::makeTempDir(QStringLiteral("takes-sealed"));
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    SessionFilename info;
    info.filename = QStringLiteral("Hamlet_Show_4");
    info.baseNumber = 4;
    state.setCurrentRecordingInfo(info);
    const QString take = writeFile(folder + QStringLiteral("/Hamlet_Show_4.mp4"));
    // The take's record is the live one, as the take's start makes it.
    cues.beginTake(SidecarData{}, folder + QStringLiteral("/recovery.json"));
    cues.liveTakeURL = take;
    cues.setCues({cueFrom(CueSource::eos, 1)});

    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(recorder.segmentSealedHandler());
    recorder.segmentSealedHandler()(take);
    EXPECT_TRUE(app.logHas(QStringLiteral("Cues and notes saved into the sealed segment Hamlet_Show_4.mp4")));
    const QString sidecar = folder + QStringLiteral("/Hamlet_Show_4_cues.json");
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(sidecar); }));
    QFile file(sidecar);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().isEmpty());
    state.setCurrentRecordingInfo(std::nullopt);
}

// The recorder's requests reach the audio setup: while a take records, a
// change of the system output is held back.
TEST(AppTakes, TheAudioSetupAsksTheApplicationWhetherATakeRecords)
{
    test::WiredApp app;
    AudioSetupManager& audio = app.managers->audioSetup();
    EXPECT_FALSE(audio.isRecordingNow());
    app.managers->appState().setRecording(true);
    EXPECT_TRUE(audio.isRecordingNow());
    app.managers->appState().setRecording(false);
    EXPECT_FALSE(audio.isRecordingNow());
}

}  // namespace AppTakesTest_cpp
