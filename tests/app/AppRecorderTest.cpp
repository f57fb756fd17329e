// The take writer in the running application: the camera's programme frames
// (the Test Pattern) reach it only while the programme source is the camera,
// its session sound (a tone played by FFmpeg's lavfi as the programme input)
// reaches the take's track, and the take's movie has both, with samples in
// them; the finalising state reaches the application state. The NDI
// receiver's frames (the tests' FAKE runtime, not NDI) reach the take while
// the programme source is NDI.

#include "WiredApp.h"
#include "appstate/AppState.h"
#include "platform/ndi/NDIRecords.h"
#include "platform/ndi/NDIRuntime.h"
#include "recorder/RecordingManager.h"
#include "support/TestSupport.h"
#include "support/fakendi/FakeNDIControl.h"
#include "video/NDIManager.h"
#include "support/LTCTakeSupport.h"
#include "video/CameraManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <numbers>

namespace AppRecorderTest_cpp {

using namespace corvallet;

namespace {

QJsonArray appTakeStreams(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("streams").toArray();
}

// The first audio track of the take as 16-bit samples.
std::vector<qint16> appTakeSound(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    const QByteArray data = process.readAllStandardOutput();
    std::vector<qint16> samples(std::size_t(data.size()) / 2);
    std::memcpy(samples.data(), data.constData(), samples.size() * 2);
    return samples;
}

TEST(AppRecorder, TheRunningApplicationRecordsTheProgrammePictureAndSound)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    test::WiredApp app;
    AppState& state = app.managers->appState();
    CameraManager& camera = app.managers->cameraManager();
    RecordingManager& recorder = app.managers->recordingManager();
    ASSERT_TRUE(test::waitUntil([&] { return camera.selectedCamera() != nullptr; }));

    // A 1 kHz tone at half scale, longer than the take, as the programme input.
    std::vector<float> tone(48000 * 20);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = float(0.5 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / 48000.0));
    const QString wav = app.folder + QStringLiteral("/tone.wav");
    test::writePcm16Wav(wav, tone, 48000);
    const QString uid = QStringLiteral("lavfi:amovie=") + wav + QStringLiteral(":loop=0");
    const CaptureDeviceRef input = camera.audioCaptureDevice(uid);
    ASSERT_TRUE(input);
    camera.setPgmAudio(CameraManager::PGMAudio{input, uid});
    camera.requestRebuild(QStringLiteral("live view setup"));
    camera.startSession();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > 0; }, std::chrono::seconds(20)));

    std::atomic<int> stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    std::vector<bool> finalizing;
    QObject::connect(&state, &AppState::isFinalizingRecordingChanged, &recorder,
                     [&] { finalizing.push_back(state.isFinalizingRecording()); });
    // A small crop of the 1080p picture keeps the encoder light.
    recorder.setZoom(4.0, QPointF(0.5, 0.5));
    RecordingTrack programme;
    programme.name = QStringLiteral("Programme");
    RecordingManager::TakeSettings take;
    take.outputPath = app.folder + QStringLiteral("/take.mp4");
    take.tracks = {programme};
    take.primaryDeviceUID = uid;
    take.codec = VideoCodec::h264;
    take.quality = VideoQuality::low;

    // While the programme source is NDI, the camera's frames stay out of the take.
    state.setVideoSourceMode(VideoSourceMode::ndi);
    recorder.start(take);
    const double armedAt = camera.lastVideoFrameWallTime();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > armedAt + 0.2; }));
    std::atomic<bool> drained = false;
    recorder.onWriterQueue([&] { drained = true; });
    ASSERT_TRUE(test::waitUntil([&] { return drained.load(); }));
    test::processEvents();
    EXPECT_EQ(stamped, 0);

    state.setVideoSourceMode(VideoSourceMode::camera);
    // Two seconds of take and forty pictures in it, however slowly a busy
    // machine makes them.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() >= 2.0 && stamped >= 40; }, std::chrono::seconds(60)));
    std::optional<std::optional<QString>> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
    camera.stopSession();
    ASSERT_EQ(*finished, take.outputPath);
    EXPECT_EQ(finalizing, (std::vector<bool>{true, false}));

    const QJsonArray streams = appTakeStreams(take.outputPath);
    ASSERT_EQ(streams.size(), 3);  // video, the programme track, LTC
    EXPECT_EQ(streams.at(0).toObject().value("codec_type").toString(), "video");
    EXPECT_GE(streams.at(0).toObject().value("nb_read_frames").toString().toInt(), 40);
    const QJsonObject sound = streams.at(1).toObject();
    EXPECT_EQ(sound.value("codec_type").toString(), "audio");
    EXPECT_EQ(sound.value("tags").toObject().value("handler_name").toString(), "Programme");
    // About the take's length of sound at the tone's level: the RMS of a sine
    // at half scale is 0.354 (11,585), away from the encoder's start and end.
    const std::vector<qint16> samples = appTakeSound(take.outputPath);
    ASSERT_GE(samples.size(), std::size_t(48000 * 3 / 2));
    EXPECT_LE(samples.size(), std::size_t((recorder.duration() + 1.0) * 48000));
    double energy = 0;
    const std::size_t from = 9600, to = samples.size() - 9600;
    for (std::size_t n = from; n < to; ++n)
        energy += double(samples[n]) * samples[n];
    const double rms = std::sqrt(energy / double(to - from));
    EXPECT_GT(rms, 10400);
    EXPECT_LT(rms, 12800);
}

TEST(AppRecorder, TheNDIReceiversFramesReachTheTakeWhileTheProgrammeIsNDI)
{
    const QByteArray library = CORVALLET_FAKE_NDI_DIR "/complete/libndi.so.6";
    void* fake = dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    reinterpret_cast<FakeNDIResetFn>(dlsym(fake, "fake_ndi_reset"))();
    const char* names[] = {"Stage (CAM 1)"};
    reinterpret_cast<FakeNDISetSourcesFn>(dlsym(fake, "fake_ndi_set_sources"))(names, 1, false);
    qputenv(NDIRuntime::kLibraryPathVariable, library);
    {
        test::WiredApp app;
        NDIManager& ndi = app.managers->ndiManager();
        RecordingManager& recorder = app.managers->recordingManager();
        ASSERT_TRUE(test::waitUntil([&] { return ndi.isAvailable(); }));
        ndi.connect(QStringLiteral("Stage (CAM 1)"));
        std::atomic<int> stamped = 0;
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
        RecordingManager::TakeSettings take;
        take.outputPath = app.folder + QStringLiteral("/ndi.mp4");
        take.codec = VideoCodec::h264;
        take.quality = VideoQuality::low;
        app.managers->appState().setVideoSourceMode(VideoSourceMode::ndi);
        recorder.start(take);
        const auto pushVideo = reinterpret_cast<FakeNDIPushVideoFn>(dlsym(fake, "fake_ndi_push_video"));
        for (int i = 0; i < 12; ++i) {
            FakeNDIVideo video;
            video.xres = 64;
            video.yres = 48;
            video.fourCC = ndi::kFourCCBGRA;
            video.marker = std::uint8_t(i + 1);
            pushVideo("Stage (CAM 1)", &video);
            ASSERT_TRUE(test::waitUntil([&] { return stamped == i + 1; }, std::chrono::seconds(30))) << i;
        }
        std::optional<std::optional<QString>> finished;
        recorder.stop([&](std::optional<QString> path) { finished = path; });
        ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(30)));
        EXPECT_EQ(*finished, take.outputPath);
        const QJsonArray streams = appTakeStreams(take.outputPath);
        ASSERT_FALSE(streams.isEmpty());
        EXPECT_GE(streams.at(0).toObject().value("nb_read_frames").toString().toInt(), 1);
    }
    qunsetenv(NDIRuntime::kLibraryPathVariable);
}

}  // namespace

}  // namespace AppRecorderTest_cpp
