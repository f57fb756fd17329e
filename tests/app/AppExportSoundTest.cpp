// The sound of an exported clip, through the running application: a take is
// recorded from the Test Pattern on a computer with no sound device (its
// programme track holds no sound, its LTC track the generated timecode), and
// one with the sound of a JACK device; the take is opened on the playback
// screen, and the export sheet the File menu's request opens writes a clip of
// it with each Audio choice, copied and re-encoded (the take zoomed to a
// quarter of the picture, 960 x 540: the sound is what is checked). Every
// clip holds the picture and each track asked for, as long as the clip
// (silence where the take has no sound); the finished card and the log say
// what was written. The other exports a person starts (a take's section and
// Export all from the recordings list, the notes reel with each Audio choice)
// hold their sound the same way. The notes reels, each a re-encode of the
// seconds around its note, are a case of their own beside the other paths,
// each case with a take of its own, so the two run side by side.

#include "LiveTakeCapture.h"
#include "WiredApp.h"
#include "app/live/AppLiveScreen.h"
#include "app/live/AppPlaybackLanes.h"
#include "appstate/AppState.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "library/LibraryPickerModel.h"
#include "library/TimecodeIndex.h"
#include "platform/desktop/Workspace.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/RecordingWorkspace.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportAudioRoutingPicker.h"
#include "ui/notes/NotesReelSheet.h"
#include "ui/playback/PlaybackLaneLinks.h"
#include "ui/recordings/LibraryPickerView.h"
#include "ui/recordings/LibraryTimecodeView.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/live/LiveTakeController.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "video/CameraManager.h"

#include <functional>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

namespace AppExportSoundTest_cpp {

using namespace corvallet;

namespace {

// How long an export's end is waited for: a hang guard, not a budget. A 2 s
// clip takes a second or two here on a quiet machine, and minutes on one
// loaded twice over (its encoder's threads then share every processor); only
// an export that never ends reaches it, within the test's own time limit.
constexpr std::chrono::minutes kExportHangGuard{15};

QJsonObject exportProbe(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

struct Stream {
    QString type;
    int channels = 0;
    double seconds = 0;
};

QList<Stream> exportStreams(const QString& path)
{
    QList<Stream> streams;
    for (const QJsonValue& value : exportProbe(path).value("streams").toArray()) {
        const QJsonObject stream = value.toObject();
        streams.append({stream.value("codec_type").toString(), stream.value("channels").toInt(),
                        stream.value("duration").toString().toDouble()});
    }
    return streams;
}

// A take of about three seconds from the Test Pattern with no sound device.
QString recordSilentTake(test::WiredApp& app)
{
    CameraManager& camera = app.managers->cameraManager();
    RecordingManager& recorder = app.managers->recordingManager();
    if (!test::waitUntil([&] { return camera.selectedCamera() != nullptr; }))
        return {};
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    if (!test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)))
        return {};
    std::atomic<int> stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    // A quarter of the picture, which every export re-encodes: still a take
    // of a real size, which is all Export all takes.
    recorder.setZoom(2.0, QPointF(0.5, 0.5));
    RecordingTrack programme;
    programme.name = QStringLiteral("Programme");
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/Tech 1.mp4");
    take.tracks = {programme};
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;
    app.managers->appState().setVideoSourceMode(VideoSourceMode::camera);
    recorder.start(take);
    if (!test::waitUntil([&] { return recorder.duration() >= 3.0 && stamped >= 60; }, std::chrono::seconds(90)))
        return {};
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    if (!test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(60)))
        return {};
    camera.stopSession();
    return finished->value_or(QString());
}


// A take of about three seconds from the Test Pattern and the JACK dummy
// server's first capture device, through the live screen's take controller.
QString recordJackTake(test::WiredApp& app)
{
    AppManagers& m = *app.managers;
    [&] { ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m)); }();
    if (::testing::Test::HasFatalFailure())
        return {};
    // A quarter of the picture, which every export re-encodes: still a take
    // of a real size, which is all Export all takes.
    m.recordingManager().setZoom(2.0, QPointF(0.5, 0.5));
    AppState& state = m.appState();
    const QString folder = app.folder + QStringLiteral("/Takes");
    QDir().mkpath(folder);
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    if (!controller)
        return {};
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    controller->onAppear();
    state.setRequestRecord(true);
    if (!test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(60)) || !started.first().first().toBool())
        return {};
    if (!test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(90)))
        return {};
    state.setRequestStop(true);
    if (!test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(90)))
        return {};
    m.cameraManager().stopSession();
    return ended.first().at(0).toBool() ? ended.first().at(1).toString() : QString();
}

// The take on the playback screen of the shown main window.
PlaybackView* openOnPlaybackScreen(test::WiredApp& app, const QString& take)
{
    app.managers->projectManager().setShowSplash(false);
    AppState& state = app.managers->appState();
    state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
    if (!app.window->isVisible()) {
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
        app.window->show();
    }
    state.switchMode(AppMode::playback);
    if (!test::waitUntil([&] { return app.managers->player().loadedURL() == QUrl::fromLocalFile(take); },
                         std::chrono::seconds(60)))
        return nullptr;
    return qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
}

// Every audio stream of the file runs as long as its picture, and their
// channels are `channels`.
void expectPictureAndSound(const QString& path, const QList<int>& channels)
{
    SCOPED_TRACE(path.toStdString());
    const QList<Stream> streams = exportStreams(path);
    ASSERT_FALSE(streams.isEmpty());
    EXPECT_EQ(streams.first().type, QStringLiteral("video"));
    QList<int> found;
    for (const Stream& stream : streams.mid(1)) {
        EXPECT_EQ(stream.type, QStringLiteral("audio"));
        found.append(stream.channels);
        EXPECT_NEAR(stream.seconds, streams.first().seconds, 0.15) << "every asked track runs the clip's length";
    }
    EXPECT_EQ(found, channels);
}

// A file another part of the application writes, once ffprobe reads it
// whole (its index is written last).
bool waitForMovie(const QString& path)
{
    return test::waitUntil([&] { return QFileInfo::exists(path) && !exportStreams(path).isEmpty(); },
                           kExportHangGuard);
}

// The export sheet the File menu's request opens writes a clip of 0.5 s to
// 2.5 s with each Audio choice, copied and re-encoded (under the sheet's 720p,
// the smaller of its picture sizes); `recorded` is what the take holds (the
// picture first).
void exportEveryChoice(test::WiredApp& app, PlaybackView* screen, ScriptedFilePanels& panels, test::LogCapture& log,
                       const QString& take, const QList<Stream>& recorded)
{
    AppState& state = app.managers->appState();
    QList<int> everyTrack;
    for (const Stream& stream : recorded.mid(1))
        everyTrack.append(stream.channels);
    ASSERT_GE(everyTrack.size(), 2);  // the programme track and LTC
    struct Case {
        ExportAudioRouting::Choice routing;
        double mbps;  // 0: copied, else re-encoded
        QList<int> channels;
    };
    const Case cases[] = {
        {ExportAudioRouting::Choice::programDualMono, 0, {2}},
        {ExportAudioRouting::Choice::programDualMono, 1, {2}},
        {ExportAudioRouting::Choice::programAndTimecode, 0, {2}},
        {ExportAudioRouting::Choice::programAndTimecode, 1, {2}},
        {ExportAudioRouting::Choice::program, 0, {everyTrack.first()}},
        {ExportAudioRouting::Choice::program, 1, {everyTrack.first()}},
        {ExportAudioRouting::Choice::allTracks, 0, everyTrack},
        {ExportAudioRouting::Choice::allTracks, 1, everyTrack},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        state.setRequestOnlineExport(QUrl::fromLocalFile(take));
        ExportSheet* sheet = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            for (ExportSheet* candidate : screen->findChildren<ExportSheet*>())
                if (candidate->isVisible() && !candidate->model().finished())
                    sheet = candidate;
            return sheet != nullptr && sheet->isLoaded();
        }, std::chrono::seconds(30)));
        sheet->model().setMbps(c.mbps);
        sheet->model().setMaxHeight(720);
        sheet->model().setAudioRouting(c.routing);
        sheet->model().setRange(0.5, 2.5);
        const QString clip = app.folder + QStringLiteral("/clip%1.mp4").arg(n++);
        panels.answerSave(clip);
        sheet->startExport();
        ASSERT_TRUE(test::waitUntil([&] { return !sheet->model().exporting(); }, kExportHangGuard));
        ASSERT_TRUE(sheet->model().finished().has_value()) << sheet->model().error().value_or(QString()).toStdString();

        const QList<Stream> streams = exportStreams(clip);
        ASSERT_FALSE(streams.isEmpty());
        EXPECT_EQ(streams.first().type, QStringLiteral("video"));
        QList<int> channels;
        for (const Stream& stream : streams.mid(1)) {
            EXPECT_EQ(stream.type, QStringLiteral("audio"));
            channels.append(stream.channels);
            EXPECT_NEAR(stream.seconds, 2.0, 0.1) << "every asked track runs the clip's length";
        }
        EXPECT_EQ(channels, c.channels) << int(c.routing) << " at " << c.mbps << " Mb/s";
        // The card and the log say which tracks were written.
        const QString said = ExportSheetModel::writtenSoundText(clip);
        EXPECT_TRUE(said.startsWith(QStringLiteral("sound: "))) << said.toStdString();
        EXPECT_TRUE(sheet->finishedDetail()->text().contains(said)) << sheet->finishedDetail()->text().toStdString();
        EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Exported clip%1.mp4: %2").arg(n - 1).arg(said)));
        sheet->closeButton()->click();
        test::processEvents();
        ASSERT_TRUE(test::waitUntil([&] { return !state.requestOnlineExport() && !state.requestExport(); }));
    }
}

// The exports a person starts from the recordings list's timecode sections:
// a take's section and Export all (the programme and LTC as one stereo
// track). Each file holds the picture and every asked track as long as it.
void exportSections(test::WiredApp& app, PlaybackView* screen, ScriptedFilePanels& panels, test::LogCapture& log,
                    const QString& take)
{
    LibraryPickerView* list = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        list = screen->findChild<LibraryPickerView*>();
        return list != nullptr;
    }, std::chrono::seconds(30)));
    TimecodeTake covered;
    covered.url = QUrl::fromLocalFile(take);
    covered.videoStart = 0.5;
    covered.videoEnd = 2.5;
    covered.startLTC = QStringLiteral("01:00:00");
    covered.endLTC = QStringLiteral("01:00:02");
    covered.coverage = 1;

    {
        SCOPED_TRACE("a take's section");
        const QString clip = app.folder + QStringLiteral("/section.mp4");
        panels.answerSave(clip);
        emit list->timecodeView()->exportRequested(covered);
        ASSERT_TRUE(waitForMovie(clip)) << "the section was not written";
        expectPictureAndSound(clip, {2});
        EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Exported section.mp4: sound: 1 track (stereo)")));
    }
    {
        SCOPED_TRACE("Export all");
        // Smaller takes are left out as broken, and said so.
        ASSERT_GT(QFileInfo(take).size(), LibraryPickerModel::kSmallestRecording);
        const QString folder = app.folder + QStringLiteral("/Act 1 clips");
        QDir().mkpath(folder);
        TimecodeGroup section;
        section.id = QStringLiteral("name:act1");
        section.name = QStringLiteral("Act 1");
        section.takes = {covered};
        panels.answerOpen(QStringList{folder});
        emit list->timecodeView()->exportAllRequested(section);
        const QString clip =
            QDir(folder).filePath(LibraryPickerModel::exportAllClipName(QFileInfo(take).fileName(), section.name));
        ASSERT_TRUE(waitForMovie(clip)) << "Export all wrote nothing";
        expectPictureAndSound(clip, {2});
        EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Exported %1: sound: 1 track (stereo)").arg(QFileInfo(clip).fileName())));
    }
}

// The notes reel of the playback screen with each Audio choice, over the
// sheet's own seconds around the note (the whole short take; a reel of a
// second, made on a loaded two-processor run, held 0.76 s of picture against
// its second of sound, not yet traced): each reel holds the picture and
// every asked track as long as it.
void exportNotesReels(test::WiredApp& app, ScriptedFilePanels& panels, const QString& take,
                      const QList<Stream>& recorded)
{
    test::LogCapture reelLog(QStringLiteral("reel"));
    QList<int> everyTrack;
    for (const Stream& stream : recorded.mid(1))
        everyTrack.append(stream.channels);
    PlaybackLaneLinks links;
    fillPlaybackLaneLinks(links, *app.managers);
    ASSERT_TRUE(links.openNotesReel);
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Late on the blackout");
    note.videoTimestamp = 1.5;
    struct Case {
        ExportAudioRouting::Choice routing;
        QList<int> channels;
    };
    // The reel lays out the chosen tracks as a clip does: the programme on
    // both channels of one track for dual mono, the programme and LTC as the
    // left and right of one stereo track.
    const Case cases[] = {
        {ExportAudioRouting::Choice::programDualMono, {2}},
        {ExportAudioRouting::Choice::programAndTimecode, {2}},
        {ExportAudioRouting::Choice::program, {everyTrack.first()}},
        {ExportAudioRouting::Choice::allTracks, everyTrack},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("notes reel %1").arg(n).toStdString());
        links.openNotesReel({note}, QUrl::fromLocalFile(take), QStringLiteral("Hamlet"));
        NotesReelSheet* sheet = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<NotesReelSheet*>(widget); found && found->isVisible())
                sheet = found;
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return !sheet->loadingAudio(); }, std::chrono::seconds(30)));
        EXPECT_EQ(sheet->audioTrackCount(), everyTrack.size());
        sheet->setAudioRouting(c.routing);
        const QString reel = app.folder + QStringLiteral("/reel%1.mp4").arg(n++);
        panels.answerSave(reel);
        const QPointer<NotesReelSheet> open(sheet);
        sheet->exportButton()->click();
        ASSERT_TRUE(waitForMovie(reel)) << "the notes reel was not written";
        expectPictureAndSound(reel, c.channels);
        EXPECT_TRUE(test::waitUntil([&] {
            return reelLog.lines().join(QLatin1Char('\n')).contains(QFileInfo(reel).fileName() + QStringLiteral(", ")
                                                                     + ExportSheetModel::writtenSoundText(reel));
        })) << reelLog.lines().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return !open || !open->isVisible(); }));
    }
}

// Which of a take's exports a case makes: the export sheet's clips and the
// recordings list's section and Export all, or the notes reels.
enum class ExportPaths { sheetAndSections, notesReels };

std::string exportPathsName(const ::testing::TestParamInfo<ExportPaths>& info)
{
    return info.param == ExportPaths::sheetAndSections ? "theSheetAndTheSections" : "theNotesReels";
}

// Records a take with `record`, then exports it through `paths` with each
// Audio choice and checks each file's streams.
void exportEveryPathOfATake(test::WiredApp::Windows windows, const std::function<QString(test::WiredApp&)>& record,
                            ExportPaths paths)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        CORVALLET_MISSING() << "ffprobe is needed";
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    Workspace::setShared(std::make_shared<test::RecordingWorkspace>());
    test::LogCapture log(QStringLiteral("export"));
    {
        test::WiredApp app({}, windows);
        const QString take = record(app);
        ASSERT_FALSE(take.isEmpty());
        const QList<Stream> recorded = exportStreams(take);
        ASSERT_EQ(recorded.size(), 3);  // the picture, the programme track, LTC
        std::printf("[ figures  ] the take: picture %.3f s, programme %.3f s, LTC %.3f s\n", recorded[0].seconds,
                    recorded[1].seconds, recorded[2].seconds);
        QPointer<PlaybackView> screen = openOnPlaybackScreen(app, take);
        ASSERT_TRUE(screen);
        if (paths == ExportPaths::sheetAndSections) {
            ASSERT_NO_FATAL_FAILURE(exportEveryChoice(app, screen, *panels, log, take, recorded));
            ASSERT_NO_FATAL_FAILURE(exportSections(app, screen, *panels, log, take));
        } else {
            ASSERT_NO_FATAL_FAILURE(exportNotesReels(app, *panels, take, recorded));
        }
        app.managers->player().unload();
    }
    Workspace::setShared(nullptr);
    FilePanels::setShared(nullptr);
}

}  // namespace

class AppExportSound : public ::testing::TestWithParam<ExportPaths> {};

TEST_P(AppExportSound, AClipOfATakeWithoutASoundDeviceHoldsEveryTrackAskedForAsLongAsTheClip)
{
    exportEveryPathOfATake(test::WiredApp::Windows::mainWindow, recordSilentTake, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Paths, AppExportSound,
                         ::testing::Values(ExportPaths::sheetAndSections, ExportPaths::notesReels), exportPathsName);

// The same with a take whose programme track is the sound of a JACK device.
class AppExportSoundJack : public test::JackServerSuite, public ::testing::WithParamInterface<ExportPaths> {};

TEST_P(AppExportSoundJack, AClipOfATakeWithJackSoundHoldsEveryTrackAskedForOnEveryExportPath)
{
    exportEveryPathOfATake(test::WiredApp::Windows::shownMainWindow, recordJackTake, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Paths, AppExportSoundJack,
                         ::testing::Values(ExportPaths::sheetAndSections, ExportPaths::notesReels), exportPathsName);

}  // namespace AppExportSoundTest_cpp
