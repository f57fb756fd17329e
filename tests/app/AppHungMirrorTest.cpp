// The backup mirror on a drive that stops answering, recorded by the whole
// application: the mirror folder is on a FAT image served by fusefat in a
// mount namespace of its own (support/FatDrive.h) whose daemon is stopped
// before the take (a second disk whose share hangs); the master records into
// a local folder. The Test Pattern camera and the JACK dummy server's input
// feed the takes.
//
// The master never waits for its mirror: take A records and the log says
// the mirror stopped answering while it does; take B, started at once after
// A's Stop, records the same way; both masters read back whole (every picture
// the camera handed the recorder is in its take's master, at its place), and
// the application then quits while the mirror's drive still hangs.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "log/AppLogManager.h"
#include "model/LXCue.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/MirrorSettings.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/TakeTools.h"
#include "support/TwoActShow.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace AppHungMirrorTest_cpp {

using namespace corvallet;

namespace {

// The pictures the camera hands the recorder, seen by a consumer of their
// own beside it (the second programme feed's place, unused here): each
// picture reaches it right after the recorder's intake got the same one, with
// the same capture time. A generated picture the busy computer could not make
// in time never reaches either (the Test Pattern holds its picture over the
// gap), so a take is whole when every picture handed over while it recorded
// is in its master.
class HandedPictures {
public:
    explicit HandedPictures(CameraManager& camera) : m_camera(&camera)
    {
        camera.setOnVideoFrameAux([captures = m_captures](const VideoSample& sample) {
            if (!sample.image || !sample.presentationTime.isValid())
                return;
            std::lock_guard guard(captures->lock);
            captures->times.push_back(sample.presentationTime.convertedTo(MediaTime::kNanosecondScale).value);
        });
    }
    ~HandedPictures() { stop(); }
    // No more are seen (before the camera goes); those seen are kept.
    void stop()
    {
        if (m_camera)
            std::exchange(m_camera, nullptr)->setOnVideoFrameAux({});
    }
    HandedPictures(const HandedPictures&) = delete;
    HandedPictures& operator=(const HandedPictures&) = delete;

    // The capture times (host ns) of those handed over from `from` until
    // before `to`.
    std::vector<std::int64_t> between(std::chrono::nanoseconds from, std::chrono::nanoseconds to) const
    {
        std::vector<std::int64_t> times;
        std::lock_guard guard(m_captures->lock);
        for (const std::int64_t time : m_captures->times)
            if (time >= from.count() && time < to.count())
                times.push_back(time);
        return times;
    }

private:
    struct Captures {
        std::mutex lock;
        std::vector<std::int64_t> times;
    };
    CameraManager* m_camera;
    std::shared_ptr<Captures> m_captures = std::make_shared<Captures>();
};

// A take's recording, as the test marks it on the host clock: the capture
// time of its first picture (the take's clock counts from it) and a moment
// just before its Stop (the recorder's own cut-off comes after it).
struct TakeSpan {
    std::chrono::nanoseconds firstPicture{0};
    std::chrono::nanoseconds stopped{0};
};

// While the take records: where its clock counts from.
std::chrono::nanoseconds firstPictureOf(const AppState& state)
{
    const std::chrono::nanoseconds now = monotonicNow();
    return now - std::chrono::nanoseconds(std::llround(state.recordingTimestamp.at(now) * 1e9));
}

// What a take's master holds, read back: every picture the recorder was
// handed from the take's first until its Stop is in it, none lost on the way
// nor at the end. The movie may open on the second of them (the first can
// reach the writer before the take's movie is set up there), never later.
void expectWhole(const QString& take, const HandedPictures& handed, const TakeSpan& span)
{
    const std::vector<double> pictures = test::takePictureTimes(take);
    ASSERT_GE(pictures.size(), 2u) << take.toStdString();
    const double frame = 1.0 / 25.0;
    EXPECT_LE(pictures.front(), 2 * frame) << take.toStdString();
    const std::vector<std::int64_t> captures =
        handed.between(span.firstPicture - std::chrono::milliseconds(20), span.stopped);
    ASSERT_GE(captures.size(), 2u) << take.toStdString() << ": no pictures were handed to the recorder";
    EXPECT_LT(std::llabs(captures.front() - span.firstPicture.count()), 20'000'000)
        << take.toStdString() << ": the picture its clock counts from was not handed over";
    const auto inMaster = [&](double seconds) {
        const auto next = std::lower_bound(pictures.cbegin(), pictures.cend(), seconds - frame / 2);
        return next != pictures.cend() && *next < seconds + frame / 2;
    };
    // Each picture handed over after the first is in the master before the
    // Stop's moment: as many as were handed over (a picture lost on the way
    // leaves one fewer there). Where one lies a frame off its capture's
    // place (next to where the generator fell behind) is said.
    const double stoppedAt = double(span.stopped.count() - captures.front()) / 1e9;
    const auto inTake = std::count_if(pictures.cbegin(), pictures.cend(),
                                      [&](double seconds) { return seconds < stoppedAt + frame / 2; });
    EXPECT_GE(std::size_t(inTake), captures.size() - 1)
        << take.toStdString() << ": " << captures.size() << " pictures were handed to the recorder before its Stop at "
        << stoppedAt << " s, its master holds " << inTake << " of them";
    QStringList moved;
    for (std::size_t i = 1; i < captures.size(); ++i) {
        const double seconds = double(captures[i] - captures.front()) / 1e9;
        if (!inMaster(seconds))
            moved.append(QString::number(seconds, 'f', 2));
    }
    // Where the busy computer could not make the Test Pattern in time, it
    // held its picture: no picture was handed over there.
    QStringList held;
    for (std::size_t i = 1; i < pictures.size(); ++i)
        if (pictures[i] - pictures[i - 1] > 3 * frame)
            held.append(QStringLiteral("%1 s from %2 s").arg(pictures[i] - pictures[i - 1], 0, 'f', 2).arg(pictures[i - 1], 0, 'f', 2));
    std::printf("%s: %zu pictures from %.2f s to %.2f s, %zu handed to the recorder before its Stop (not at their "
                "capture's place: %s); the Test Pattern held its picture for %s\n",
                qPrintable(QFileInfo(take).fileName()), pictures.size(), pictures.front(), pictures.back(),
                captures.size(), moved.isEmpty() ? "none" : qPrintable(moved.join(QStringLiteral(", "))),
                held.isEmpty() ? "none" : qPrintable(held.join(QStringLiteral(", "))));
}

}  // namespace

TEST(AppHungMirrorJack, AMirrorWhoseDriveHangsNeverHoldsTheMasterNorTheNextTake)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString mirrorFolder = test::fatDriveFolder() + QStringLiteral("/Mirror");
    ASSERT_TRUE(QDir().mkpath(mirrorFolder));
    const QString local = test::makeTempDir(QStringLiteral("hung-mirror-master"));

    auto app = std::make_unique<test::WiredApp>(std::function<void(UserDefaults&)>{},
                                                test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app->managers;
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    auto handed = std::make_unique<HandedPictures>(m.cameraManager());
    QStringList recordingLog;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.category == QString::fromLatin1(RecordingManager::kLogCategory))
            recordingLog.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    const auto said = [&](const QString& words) {
        return int(std::count_if(recordingLog.cbegin(), recordingLog.cend(),
                                 [&](const QString& line) { return line.contains(words); }));
    };
    ASSERT_TRUE(m.mirrorSettings().storeFolder(mirrorFolder));
    m.mirrorSettings().setEnabled(true);
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRecordingFolder(QUrl::fromLocalFile(local));

    // The mirror's drive stops answering before the take starts.
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });
    daemon.stop();
    const auto record = [&](TakeSpan& span) {
        state.setRequestRecord(true);
        // The recorder's duration is what its writer queue has handed to
        // the master's writer.
        ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && recorder.duration() > 2.0; },
                                    std::chrono::seconds(90)))
            << "the master took " << recorder.duration() << " s of picture in " << state.recordingTimestamp
            << " s while its mirror's drive hung\n"
            << recordingLog.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(recorder.outputURL().startsWith(local)) << recorder.outputURL().toStdString();
        span.firstPicture = firstPictureOf(state);
    };
    const QString stoppedAnswering = QStringLiteral("The mirror on %1 stopped answering; the master goes on")
                                         .arg(QDir::toNativeSeparators(mirrorFolder));
    const QString stillNotAnswering = QStringLiteral("The mirror on %1 still does not answer")
                                          .arg(QDir::toNativeSeparators(mirrorFolder));

    // Take A: its mirror is said lost while it records.
    TakeSpan spanA;
    ASSERT_NO_FATAL_FAILURE(record(spanA));
    const QString takeA = recorder.outputURL();
    ASSERT_TRUE(test::waitUntil([&] { return said(stoppedAnswering) == 1; }, std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(recorder.mirrorStatus(), RecordingManager::MirrorStatus::degraded);
    EXPECT_TRUE(recorder.mirrorActivePath().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 4.0; }, std::chrono::seconds(60)));

    // Take B starts at once after A's Stop: its master records too, and its
    // mirror is said lost as well.
    spanA.stopped = monotonicNow();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    TakeSpan spanB;
    ASSERT_NO_FATAL_FAILURE(record(spanB));
    const QString takeB = recorder.outputURL();
    ASSERT_NE(takeB, takeA);
    ASSERT_TRUE(test::waitUntil([&] { return said(stoppedAnswering) + said(stillNotAnswering) == 2; },
                                std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(recorder.mirrorStatus(), RecordingManager::MirrorStatus::degraded);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 3.0; }, std::chrono::seconds(60)));
    spanB.stopped = monotonicNow();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
                && !recorder.isFinalizing();
        },
        std::chrono::seconds(120)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().statusText().toStdString();
    EXPECT_EQ(said(QStringLiteral("Recording finalized successfully")), 2)
        << recordingLog.join(QLatin1Char('\n')).toStdString();

    // Both masters are whole, read back while the mirror's drive still hangs.
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeA, *handed, spanA));
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeB, *handed, spanB));
    handed->stop();

    for (const QString& line : recordingLog)
        if (line.contains(QStringLiteral("The mirror on ")))
            std::printf("%s\n", qPrintable(line));

    // The application quits while it still hangs.
    EXPECT_TRUE(daemon.returnsWhileStopped([&] { app.reset(); })) << "the quit waited for the mirror's drive";
    daemon.resume();
    QThreadPool::globalInstance()->waitForDone();
}

// The drive stops answering as the take stops, its mirror still being
// written: the take is named after its act on its own folder while the
// mirror's copy waits for its drive, and the next take records at once.
TEST(AppHungMirrorJack, ATakeNamedAfterItsActAtTheStopIsFiledWhileItsMirrorsDriveHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString mirrorFolder = test::fatDriveFolder() + QStringLiteral("/Mirror");
    ASSERT_TRUE(QDir().mkpath(mirrorFolder));
    const QString local = test::makeTempDir(QStringLiteral("hung-mirror-act"));

    auto app = std::make_unique<test::WiredApp>(std::function<void(UserDefaults&)>{},
                                                test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app->managers;
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    auto handed = std::make_unique<HandedPictures>(m.cameraManager());
    QStringList recordingLog;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.category == QString::fromLatin1(RecordingManager::kLogCategory))
            recordingLog.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    const auto log = [&] { return recordingLog.join(QLatin1Char('\n')).toStdString(); };
    ASSERT_TRUE(m.mirrorSettings().storeFolder(mirrorFolder));
    m.mirrorSettings().setEnabled(true);
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRecordingFolder(QUrl::fromLocalFile(local));
    test::setTwoActShow(m.projectManager());
    const auto driveBack = qScopeGuard([&] { daemon.resume(); });

    // Take A records with its mirror written, from cue 1 to cue 10.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil(
        [&] { return state.isRecording() && recorder.duration() > 1.0 && !recorder.mirrorActivePath().isEmpty(); },
        std::chrono::seconds(90)))
        << log();
    TakeSpan spanA;
    spanA.firstPicture = firstPictureOf(state);
    const QString takeA = recorder.outputURL();
    ASSERT_TRUE(takeA.startsWith(local)) << takeA.toStdString();
    for (const int number : {1, 10}) {
        LXCue cue;
        cue.cueNumber = number;
        cue.eosCueList = 1;
        m.cueManager().addCue({.cue = cue, .timecode = QString(), .source = CueSource::eos,
                               .videoTime = state.recordingTimestamp, .cueList = 1});
        ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 1.0 + number / 5.0; }, std::chrono::seconds(60)));
    }

    // The mirror's drive stops answering as the take stops: its mirror is
    // still the one being written.
    ASSERT_FALSE(recorder.mirrorActivePath().isEmpty()) << log();
    spanA.stopped = monotonicNow();
    daemon.stop();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));

    // Take B at once: it records while A is filed under its act's name.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && recorder.duration() > 2.0; },
                                std::chrono::seconds(90)))
        << log();
    TakeSpan spanB;
    spanB.firstPicture = firstPictureOf(state);
    const QString takeB = recorder.outputURL();
    ASSERT_NE(takeB, takeA);
    const QString namedA = QFileInfo(takeA).absolutePath() + QLatin1Char('/') + QFileInfo(takeA).completeBaseName()
                           + QStringLiteral("_Act1.") + QFileInfo(takeA).suffix();
    ASSERT_TRUE(test::waitUntil(
        [&] { return recordingLog.contains(QStringLiteral("INFO Amended recording name \u2192 ") + QFileInfo(namedA).fileName()); },
        std::chrono::seconds(60)))
        << "take A was not named after its act while its mirror's drive hung\n"
        << log();
    EXPECT_FALSE(QFileInfo::exists(takeA));
    spanB.stopped = monotonicNow();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
                && !recorder.isFinalizing();
        },
        std::chrono::seconds(120)))
        << log();
    EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().statusText().toStdString();

    // The application quits while the drive still hangs; the mirror's copy
    // is named after the act once its drive answers. Both masters are read
    // back then: a program started while the mirror's movie is open on the
    // hung drive waits in its start for that file to be closed (the
    // application's own children start from ChildSpawner, which holds no
    // file of a take).
    EXPECT_TRUE(daemon.returnsWhileStopped([&] {
        handed->stop();
        app.reset();
    })) << "the quit waited for the mirror's drive";
    daemon.resume();
    ASSERT_NO_FATAL_FAILURE(expectWhole(namedA, *handed, spanA));
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeB, *handed, spanB));
    EXPECT_TRUE(test::waitUntil(
        [&] { return QFileInfo::exists(mirrorFolder + QLatin1Char('/') + QFileInfo(namedA).fileName()); },
        std::chrono::seconds(60)))
        << QDir(mirrorFolder).entryList(QDir::Files | QDir::Hidden).join(QStringLiteral(", ")).toStdString();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace AppHungMirrorTest_cpp
