// The sound of an exported clip, through the running application: a take is
// recorded from the Test Pattern on a computer with no sound device (its
// programme track holds no sound, its LTC track the generated timecode), the
// take is opened on the playback screen, and the export sheet the File menu's
// request opens writes a clip of it with each Audio choice, copied and
// re-encoded. Every clip holds the picture and each track asked for, as long
// as the clip (silence where the take has no sound); the finished card and
// the log say what was written.

#include "WiredApp.h"
#include "appstate/AppState.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "support/LogCapture.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/ScreenHost.h"
#include "ui/playback/PlaybackView.h"
#include "video/CameraManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

namespace AppExportSoundTest_cpp {

using namespace corvallet;

namespace {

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
    recorder.setZoom(4.0, QPointF(0.5, 0.5));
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

}  // namespace

TEST(AppExportSound, AClipOfATakeWithoutASoundDeviceHoldsEveryTrackAskedForAsLongAsTheClip)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        GTEST_SKIP() << "ffprobe is needed";
    auto panels = std::make_shared<ScriptedFilePanels>();
    FilePanels::setShared(panels);
    test::LogCapture log(QStringLiteral("export"));
    {
        test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
        const QString take = recordSilentTake(app);
        ASSERT_FALSE(take.isEmpty());
        const QList<Stream> recorded = exportStreams(take);
        ASSERT_EQ(recorded.size(), 3);  // the picture, the programme track, LTC

        app.managers->projectManager().setShowSplash(false);
        AppState& state = app.managers->appState();
        PlayerManager& player = app.managers->player();
        state.setRequestPlaybackFileURL(QUrl::fromLocalFile(take));
        app.window->setAttribute(Qt::WA_DontShowOnScreen, true);
        app.window->show();
        state.switchMode(AppMode::playback);
        ASSERT_TRUE(test::waitUntil([&] { return player.loadedURL() == QUrl::fromLocalFile(take); },
                                    std::chrono::seconds(60)));
        QPointer<PlaybackView> screen =
            qobject_cast<PlaybackView*>(app.window->contentView()->screenHost()->modeScreen());
        ASSERT_TRUE(screen);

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
            {ExportAudioRouting::Choice::program, 0, {1}},
            {ExportAudioRouting::Choice::program, 1, {1}},
            {ExportAudioRouting::Choice::allTracks, 0, {1, 1}},
            {ExportAudioRouting::Choice::allTracks, 1, {1, 1}},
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
            sheet->model().setAudioRouting(c.routing);
            sheet->model().setRange(0.5, 2.5);
            const QString clip = app.folder + QStringLiteral("/clip%1.mp4").arg(n++);
            panels->answerSave(clip);
            sheet->startExport();
            ASSERT_TRUE(test::waitUntil([&] { return !sheet->model().exporting(); }, std::chrono::seconds(120)));
            ASSERT_TRUE(sheet->model().finished().has_value())
                << sheet->model().error().value_or(QString()).toStdString();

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
        player.unload();
    }
    FilePanels::setShared(nullptr);
}

}  // namespace AppExportSoundTest_cpp
