// The running application recording its programme sound from a JACK device on
// the dummy server, whose stops are the sound's gaps.
//
// The server stands still four times for 60 ms during the take (cycles
// lost, each loss shorter than a device gone for a while), and the take's
// record says its sound track holds silence it did not hear ("Sound
// missing") for at least that long, over the stretch of the take where the
// server stopped.
//
// The server stands still from a moment before the Stop until after it: the
// silence the stopped take's finish lays where its sound never came is said
// in that take's record, and not in the record of the take started at once
// after the Stop, while the first one's finish still waits.
//
// The same with the first take's folder (on a FAT drive served by fusefat)
// hung at the Stop as well: its finish ends unfinished at its bound, the
// next take records meanwhile, and once the folder comes back the late
// finish rewrites the first take's record, which still says its sound
// missing; the next take's record does not.
//
// A late finish that lands before its take's end was told (no JACK server
// here: the recorder's reports as it gives them): the stretch still owed to
// the take is in the record the late finish rewrites.

#include "app/delegate/AppDelegate.h"
#include "app/live/AppLiveScreen.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "log/AppLogManager.h"
#include "model/SidecarData.h"
#include "recorder/FinishedTakeCheck.h"
#include "recorder/RecordingManager.h"
#include "recorder/TakePictureLoss.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/JackSignalPlayer.h"
#include "support/ListedAudioInput.h"
#include "support/OpenGate.h"
#include "support/TestSupport.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace AppSoundGapsJackTest_cpp {

using namespace corvallet;

namespace {

// A "Sound missing" stretch of a take's record, as its text gives it.
struct SaidStretch {
    QString track;
    double unheard = 0;
    double start = 0;
    double end = 0;
    QString detail;
};

// The "Sound missing" events of the record beside (or in) `movie`, read
// from the disk; none when no record is there.
std::optional<QList<SaidStretch>> soundMissingOnDisk(const QString& movie)
{
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
    if (!record)
        return std::nullopt;
    static const QRegularExpression figures(QStringLiteral(
        "^(.+) holds ([0-9.]+) s of silence it did not hear (?:from|in [0-9]+ gaps between) ([0-9.]+) s "
        "(?:to|and) ([0-9.]+) s of the take"));
    QList<SaidStretch> said;
    for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{})) {
        if (event.title != QStringLiteral("Sound missing"))
            continue;
        SaidStretch stretch;
        stretch.detail = event.detail;
        if (const QRegularExpressionMatch match = figures.match(event.detail); match.hasMatch()) {
            stretch.track = match.captured(1);
            stretch.unheard = match.captured(2).toDouble();
            stretch.start = match.captured(3).toDouble();
            stretch.end = match.captured(4).toDouble();
        }
        said.append(stretch);
    }
    return said;
}

// The next take's record holds none of what the first take's says: every
// stretch it says lies within the next take.
void expectNoneOfTheFirstTakes(const QList<SaidStretch>& saidNext, double nextLength,
                               const QList<SaidStretch>& saidFirst)
{
    for (const SaidStretch& stretch : saidNext) {
        EXPECT_LE(stretch.start, nextLength + 1.0) << stretch.detail.toStdString();
        for (const SaidStretch& firsts : saidFirst)
            EXPECT_NE(stretch.detail, firsts.detail);
    }
}

// The words of the "Picture missing" events of the record beside (or in)
// `movie`, read from the disk; none when no record is there.
std::optional<QStringList> pictureMissingOnDisk(const QString& movie)
{
    const std::optional<SidecarData> record = CueManager::metadataOnDisk(movie);
    if (!record)
        return std::nullopt;
    QStringList details;
    for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{}))
        if (event.title == kPictureMissingTitle)
            details.append(event.detail);
    return details;
}

QString texts(const QList<SaidStretch>& said)
{
    QStringList details;
    for (const SaidStretch& stretch : said)
        details << stretch.detail;
    return details.join(QStringLiteral(" | "));
}

class AppSoundGapsJack : public test::JackServerSuite {
protected:
    // The application with its programme sound a sine from a JACK client of
    // the dummy server, its live view running, set up for dress rehearsals.
    void startProgramme()
    {
        app = std::make_unique<test::WiredApp>(std::function<void(UserDefaults&)>{}, test::WiredApp::Windows::shownMainWindow);
        AppManagers& m = *app->managers;
        AudioSetupManager& audio = m.audioSetup();
        CameraManager& camera = m.cameraManager();
        ASSERT_TRUE(test::waitUntil([&] { return audio.hasRestoredSettings() && camera.selectedCamera() != nullptr; }));
        played = std::make_unique<test::JackSignalPlayer>(
            *m.audioSystem(), QStringLiteral("gap-desk-") + QUuid::createUuid().toString(QUuid::Id128).left(8),
            std::vector<std::vector<float>>{test::JackSignalPlayer::sine(1000, 0.5f)});
        ASSERT_TRUE(played->failure().empty()) << played->failure();
        const QString uid = played->uid();
        ASSERT_TRUE(test::useAsProgrammeInput(audio, camera, uid));
        // A small crop of the picture keeps the encoder light: the sound is
        // what is checked.
        m.recordingManager().setZoom(4.0, QPointF(0.5, 0.5));
        test::setUpDressRehearsalTakes(*app);
        controller = app->delegate->liveScreen()->takeController();
        ASSERT_NE(controller, nullptr);
    }

    std::unique_ptr<test::WiredApp> app;
    std::unique_ptr<test::JackSignalPlayer> played;
    LiveTakeController* controller = nullptr;
};

}  // namespace

TEST_F(AppSoundGapsJack, TheTakesRecordSaysWhereItsTrackHoldsSilenceItDidNotHear)
{
    ASSERT_NO_FATAL_FAILURE(startProgramme());
    AppManagers& m = *app->managers;
    CameraManager& camera = m.cameraManager();
    AppState& state = m.appState();
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 2.0; }, std::chrono::seconds(30)));

    // Four stops of 60 ms, half a second apart.
    const double pausedAt = state.recordingTimestamp;
    double resumedAt = pausedAt;
    for (int stop = 0; stop < 4; ++stop) {
        const double due = pausedAt + 0.5 * stop;
        ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp >= due; }, std::chrono::seconds(30)));
        s_server->pauseServer();
        test::runEventsFor(std::chrono::milliseconds(60));
        s_server->resumeServer();
        resumedAt = state.recordingTimestamp;
    }
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > resumedAt + 2.0; }, std::chrono::seconds(30)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    camera.stopSession();
    ASSERT_TRUE(ended.first().at(0).toBool());
    const QString movie = ended.first().at(1).toString();

    // The record beside the movie: the track's silence, how long it is and
    // where it lies, in the take's time (other cycles the server lost near
    // the stops may lie in the same stretch).
    QList<SaidStretch> said;
    const auto covered = [&] {
        said = soundMissingOnDisk(movie).value_or(QList<SaidStretch>{});
        return std::any_of(said.begin(), said.end(), [&](const SaidStretch& stretch) {
            return stretch.track == QStringLiteral("Audio track 1") && stretch.unheard >= 0.2
                && stretch.start <= pausedAt + 0.3 && stretch.end >= resumedAt - 0.3;
        });
    };
    EXPECT_TRUE(test::waitUntil(covered, std::chrono::seconds(60)))
        << "stopped four times from " << pausedAt << " s to " << resumedAt << " s; the record says: "
        << texts(said).toStdString();
    std::printf("[ figures  ] server stopped four times for 60 ms from %.2f s to %.2f s of the take; the record "
                "says: %s\n",
                pausedAt, resumedAt, qPrintable(texts(said)));
}

TEST_F(AppSoundGapsJack, TheSilenceAStoppedTakesLateSoundNeededIsSaidInItsRecordNotInTheNextTakes)
{
    ASSERT_NO_FATAL_FAILURE(startProgramme());
    AppManagers& m = *app->managers;
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    // The first take's finish waits at its flush until the next take runs:
    // what it tells at its end comes while the cue state is the next take's.
    test::OpenGate flush;
    recorder.setFileSyncer([&flush](const QString& path) {
        flush.waitOpen();
        return FinishedTakeCheck::syncToDisk(path);
    });
    const auto opened = qScopeGuard([&] {
        flush.release();
        s_server->resumeServer();
    });
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(started.first().first().toBool());
    const QString first = recorder.outputURL();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(30)));

    // The server stands still from `pausedAt` to past the Stop: the stop's
    // wait for the take's sound runs out, and its finish lays silence to the
    // last picture's end.
    const double pausedAt = state.recordingTimestamp;
    s_server->pauseServer();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp >= pausedAt + 0.6; }, std::chrono::seconds(30)));
    const double stoppedAt = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    s_server->resumeServer();
    // The next take at once, while the first one is finished.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(started.at(1).first().toBool());
    const QString next = recorder.outputURL();
    ASSERT_NE(first, next);
    const bool finishWaited = ended.isEmpty();
    flush.release();
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.first().at(0).toBool());
    ASSERT_EQ(ended.first().at(1).toString(), first);
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(30)));
    const double nextLength = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    ASSERT_EQ(ended.at(1).at(1).toString(), next);

    // The first take's record, read back: its track's silence from the
    // server's stop on, to the take's end or to where the sound the server
    // gave once it went on is stamped (its first cycles' stamps may lie a
    // little before the Stop, in the take).
    const std::optional<QList<SaidStretch>> saidFirst = soundMissingOnDisk(first);
    ASSERT_TRUE(saidFirst) << first.toStdString();
    const bool said = std::any_of(saidFirst->begin(), saidFirst->end(), [&](const SaidStretch& stretch) {
        return stretch.track == QStringLiteral("Audio track 1") && stretch.start <= pausedAt + 0.3
            && stretch.end >= pausedAt + 0.3 && stretch.unheard >= 0.3;
    });
    EXPECT_TRUE(said) << "the server stood still from " << pausedAt << " s; stopped at " << stoppedAt
                      << " s; the first take's record says: " << texts(*saidFirst).toStdString();
    // The next take's record holds none of it: what it says lies within the
    // next take.
    const std::optional<QList<SaidStretch>> saidNext = soundMissingOnDisk(next);
    ASSERT_TRUE(saidNext) << next.toStdString();
    expectNoneOfTheFirstTakes(*saidNext, nextLength, *saidFirst);
    std::printf("[ figures  ] server stood still from %.2f s, first take stopped at %.2f s (its finish %s the next "
                "take's start); first take's record: %s; next take's (%.2f s long): %s\n",
                pausedAt, stoppedAt, finishWaited ? "ended after" : "ended before", qPrintable(texts(*saidFirst)),
                nextLength, qPrintable(texts(*saidNext)));
}

TEST_F(AppSoundGapsJack, ATakeFinishedLateAfterItsFolderHungKeepsItsSoundMissingInItsOwnRecord)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running()) << "the re-run's fusefat daemon is not running";
    const QString hung = test::fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(hung));
    const auto answered = qScopeGuard([&] {
        daemon.resume();
        s_server->resumeServer();
    });
    ASSERT_NO_FATAL_FAILURE(startProgramme());
    AppManagers& m = *app->managers;
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    const QString local = state.recordingFolder().toLocalFile();
    QStringList logged;
    QStringList everything;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.category == QStringLiteral("recording"))
            logged.append(entry.level + QLatin1Char(' ') + entry.message);
        everything.append(entry.displayLine());
    });
    const auto loggedFor = [&](const QString& take, const QString& words) {
        const QString name = QFileInfo(take).fileName();
        return std::any_of(logged.cbegin(), logged.cend(),
                           [&](const QString& line) { return line.contains(name) && line.contains(words); });
    };
    // The silence the first take's tracks laid (the only take in `hung`), as
    // the recorder tells it.
    QList<SaidStretch> laid;
    QObject::connect(&recorder, &RecordingManager::soundUnheard, &context,
                     [&](const QString& take, const QString& track, double start, double seconds) {
                         if (take.startsWith(hung))
                             laid.append(SaidStretch{track, seconds, start, start + seconds, QString()});
                     });
    QSignalSpy started(controller, &LiveTakeController::startFinished);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    state.setRecordingFolder(QUrl::fromLocalFile(hung));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 1; }, std::chrono::seconds(120)));
    ASSERT_TRUE(started.first().first().toBool());
    const QString first = recorder.outputURL();
    ASSERT_TRUE(first.startsWith(hung)) << first.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(30)));

    // The server stands still from `pausedAt` to past the Stop, and the
    // folder takes no writes from a moment before the Stop.
    const double pausedAt = state.recordingTimestamp;
    s_server->pauseServer();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp >= pausedAt + 0.6; }, std::chrono::seconds(30)));
    daemon.stop();
    const double stoppedAt = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    s_server->resumeServer();
    // The next take at once, into a folder that answers.
    state.setRecordingFolder(QUrl::fromLocalFile(local));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return started.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(started.at(1).first().toBool());
    const QString next = recorder.outputURL();
    ASSERT_TRUE(next.startsWith(local)) << next.toStdString();
    // The first take ends unfinished at its bound while the next records.
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 1; }, std::chrono::seconds(180)))
        << logged.join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(ended.first().at(0).toBool());
    ASSERT_EQ(ended.first().at(1).toString(), first);
    EXPECT_TRUE(recorder.isRecording());

    // The folder comes back: the first take's finish lands and its record
    // is rewritten to what its file holds.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil(
        [&] { return loggedFor(first, QStringLiteral("has its record rewritten to what its file holds")); },
        std::chrono::seconds(120)))
        << logged.join(QLatin1Char('\n')).toStdString();
    const double nextLength = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return ended.count() == 2; }, std::chrono::seconds(60)));
    ASSERT_TRUE(ended.at(1).at(0).toBool());
    ASSERT_EQ(ended.at(1).at(1).toString(), next);

    // Its track laid silence over the server's stop, and its record says so.
    const auto overTheStop = [&](const SaidStretch& stretch) {
        return stretch.track == QStringLiteral("Audio track 1") && stretch.start <= pausedAt + 0.3
            && stretch.end >= pausedAt + 0.3;
    };
    ASSERT_TRUE(std::any_of(laid.cbegin(), laid.cend(), overTheStop))
        << "the first take's track laid no silence over the server's stop from " << pausedAt << " s; the log:\n"
        << everything.join(QLatin1Char('\n')).toStdString();
    const std::optional<QList<SaidStretch>> saidFirst = soundMissingOnDisk(first);
    ASSERT_TRUE(saidFirst) << first.toStdString();
    const bool said = std::any_of(saidFirst->begin(), saidFirst->end(), [&](const SaidStretch& stretch) {
        return overTheStop(stretch) && stretch.unheard >= 0.3;
    });
    EXPECT_TRUE(said) << "the server stood still from " << pausedAt << " s; stopped at " << stoppedAt
                      << " s; the first take's record says: " << texts(*saidFirst).toStdString();
    const std::optional<QList<SaidStretch>> saidNext = soundMissingOnDisk(next);
    ASSERT_TRUE(saidNext) << next.toStdString();
    expectNoneOfTheFirstTakes(*saidNext, nextLength, *saidFirst);
    // The first take's end, what picture its file lacks, is said in its own
    // record once, and not in the next take's (whose own end may say what
    // the encoder of a busy computer could not take, in its own folder).
    const std::optional<QStringList> endFirst = pictureMissingOnDisk(first);
    ASSERT_TRUE(endFirst) << first.toStdString();
    ASSERT_EQ(endFirst->size(), 1) << endFirst->join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(endFirst->first().contains(QDir::toNativeSeparators(hung))) << endFirst->first().toStdString();
    const std::optional<QStringList> endNext = pictureMissingOnDisk(next);
    ASSERT_TRUE(endNext) << next.toStdString();
    for (const QString& detail : *endNext)
        EXPECT_FALSE(detail.contains(QDir::toNativeSeparators(hung))) << detail.toStdString();
    std::printf("[ figures  ] server stood still from %.2f s, first take stopped at %.2f s with its folder hung and "
                "finished late; first take's record: %s; its end: %s; next take's (%.2f s long): %s; its end: %s\n",
                pausedAt, stoppedAt, qPrintable(texts(*saidFirst)), qPrintable(endFirst->join(QStringLiteral(" | "))),
                nextLength, qPrintable(texts(*saidNext)), qPrintable(endNext->join(QStringLiteral(" | "))));
    m.cameraManager().stopSession();
}

TEST(AppSoundGapsLateFinish, AStretchNotToldWhenTheLateFinishLandsIsInTheRecordItRewrites)
{
    test::WiredApp app;
    AppManagers& m = *app.managers;
    RecordingManager& recorder = m.recordingManager();
    const QString folder = app.folder + QStringLiteral("/Takes");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A take left unfinished: still marked, its cue state in its recovery
    // file, its movie waiting on its folder.
    const QString take = folder + QStringLiteral("/HAMLET_DressRehearsal_1.mp4");
    SidecarData journaled;
    journaled.showName = QStringLiteral("Hamlet");
    ASSERT_TRUE(writeSidecarFile(journaled, EmbeddedCueMetadataStore::recoveryURL(take)));
    TakeMarks::mark(m.defaults(), take);
    QStringList logged;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.message.contains(QStringLiteral("has its record rewritten")))
            logged.append(entry.message);
    });

    // Its sound's last gap, then its finish landing, its end not told yet.
    emit recorder.soundUnheard(take, QStringLiteral("Audio track 1"), 2.0, 0.5);
    TakePictureLoss::Summary loss;
    loss.take = take;
    loss.folder = folder;
    emit recorder.unfinishedTakeEnded(take, loss);
    ASSERT_TRUE(test::waitUntil([&] { return !logged.isEmpty(); }, std::chrono::seconds(60)));

    const std::optional<QList<SaidStretch>> said = soundMissingOnDisk(take);
    ASSERT_TRUE(said) << logged.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(said->size(), 1) << texts(*said).toStdString();
    EXPECT_EQ(said->first().track, QStringLiteral("Audio track 1"));
    EXPECT_DOUBLE_EQ(said->first().unheard, 0.5);
    EXPECT_DOUBLE_EQ(said->first().start, 2.0);
    EXPECT_DOUBLE_EQ(said->first().end, 2.5);
    EXPECT_FALSE(TakeMarks::isMarked(m.defaults(), take));
}

}  // namespace AppSoundGapsJackTest_cpp
