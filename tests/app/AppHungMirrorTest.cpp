// The backup mirror on a drive that stops answering, recorded by the whole
// application: the mirror folder is on a FAT image served by fusefat in a
// mount namespace of its own (support/FatDrive.h) whose daemon is stopped
// before the take (a second disk whose share hangs); the master records into
// a local folder. The Test Pattern camera and the JACK dummy server's input
// feed the takes.
//
// The master never waits for its mirror: take A records and the log says
// the mirror stopped answering while it does; take B, started at once after
// A's Stop, records the same way; both masters read back whole, and the
// application then quits while the mirror's drive still hangs.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "log/AppLogManager.h"
#include "model/LXCue.h"
#include "project/ProjectManager.h"
#include "recorder/RecordingManager.h"
#include "recording/MirrorSettings.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/TakeTools.h"
#include "support/TwoActShow.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace AppHungMirrorTest_cpp {

using namespace corvallet;

namespace {

// What a take's master holds, read back: every picture from its start to
// its Stop, none missing on the way.
void expectWhole(const QString& take, double stoppedAt)
{
    const std::vector<double> pictures = test::takePictureTimes(take);
    ASSERT_GE(pictures.size(), 2u) << take.toStdString();
    double widest = 0;
    for (std::size_t i = 1; i < pictures.size(); ++i)
        widest = std::max(widest, pictures[i] - pictures[i - 1]);
    const double frame = 1.0 / 25.0;
    EXPECT_LE(pictures.front(), 2 * frame) << take.toStdString();
    EXPECT_LE(widest, 3 * frame) << take.toStdString() << ": a gap in its picture";
    EXPECT_GE(pictures.back() - pictures.front(), stoppedAt - 0.5) << take.toStdString();
    std::printf("%s: %zu pictures from %.2f s to %.2f s, stopped at %.2f s\n",
                qPrintable(QFileInfo(take).fileName()), pictures.size(), pictures.front(), pictures.back(), stoppedAt);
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
    const auto record = [&] {
        state.setRequestRecord(true);
        // The recorder's duration is what its writer queue has handed to
        // the master's writer.
        ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && recorder.duration() > 2.0; },
                                    std::chrono::seconds(90)))
            << "the master took " << recorder.duration() << " s of picture in " << state.recordingTimestamp
            << " s while its mirror's drive hung\n"
            << recordingLog.join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(recorder.outputURL().startsWith(local)) << recorder.outputURL().toStdString();
    };
    const QString stoppedAnswering = QStringLiteral("The mirror on %1 stopped answering; the master goes on")
                                         .arg(QDir::toNativeSeparators(mirrorFolder));
    const QString stillNotAnswering = QStringLiteral("The mirror on %1 still does not answer")
                                          .arg(QDir::toNativeSeparators(mirrorFolder));

    // Take A: its mirror is said lost while it records.
    ASSERT_NO_FATAL_FAILURE(record());
    const QString takeA = recorder.outputURL();
    ASSERT_TRUE(test::waitUntil([&] { return said(stoppedAnswering) == 1; }, std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(recorder.mirrorStatus(), RecordingManager::MirrorStatus::degraded);
    EXPECT_TRUE(recorder.mirrorActivePath().isEmpty());
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 4.0; }, std::chrono::seconds(60)));

    // Take B starts at once after A's Stop: its master records too, and its
    // mirror is said lost as well.
    const double stoppedA = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(record());
    const QString takeB = recorder.outputURL();
    ASSERT_NE(takeB, takeA);
    ASSERT_TRUE(test::waitUntil([&] { return said(stoppedAnswering) + said(stillNotAnswering) == 2; },
                                std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(state.isRecording());
    EXPECT_EQ(recorder.mirrorStatus(), RecordingManager::MirrorStatus::degraded);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 3.0; }, std::chrono::seconds(60)));
    const double stoppedB = state.recordingTimestamp;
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
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeA, stoppedA));
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeB, stoppedB));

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
    const double stoppedA = state.recordingTimestamp;
    daemon.stop();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));

    // Take B at once: it records while A is filed under its act's name.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && recorder.duration() > 2.0; },
                                std::chrono::seconds(90)))
        << log();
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
    const double stoppedB = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
                && !recorder.isFinalizing();
        },
        std::chrono::seconds(120)))
        << log();

    // The application quits while the drive still hangs; the mirror's copy
    // is named after the act once its drive answers. Both masters are read
    // back then: a program started while the mirror's movie is open on the
    // hung drive waits in its start for that file to be closed (the
    // application's own children start from ChildSpawner, which holds no
    // file of a take).
    EXPECT_TRUE(daemon.returnsWhileStopped([&] { app.reset(); })) << "the quit waited for the mirror's drive";
    daemon.resume();
    ASSERT_NO_FATAL_FAILURE(expectWhole(namedA, stoppedA));
    ASSERT_NO_FATAL_FAILURE(expectWhole(takeB, stoppedB));
    EXPECT_TRUE(test::waitUntil(
        [&] { return QFileInfo::exists(mirrorFolder + QLatin1Char('/') + QFileInfo(namedA).fileName()); },
        std::chrono::seconds(60)))
        << QDir(mirrorFolder).entryList(QDir::Files | QDir::Hidden).join(QStringLiteral(", ")).toStdString();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace AppHungMirrorTest_cpp
