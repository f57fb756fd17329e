// The take after one whose folder hangs, recorded by the whole application:
// take A records into a folder on a FAT image served by fusefat in a mount
// namespace of its own (support/FatDrive.h), the daemon is stopped (a share
// whose server hangs), a cue comes and A is stopped, which ends it
// unfinished once its bound has passed; take B starts at once after A's
// stop, while A's finish still waits, and records into a local folder with
// three Eos cues from the OSC cue input. The Test Pattern camera and the
// JACK dummy server's input feed both takes.
//
// Take B's cues are called recorded and are in its journal while A's folder
// still hangs; B's stop finishes with its cues in its movie; and a kill
// during B (SIGKILL, the application run by a child process, this test
// program again filtered to its child case) loses none of the cues B
// logged as recorded: the next launch recovers them all.
//
// Take A's pictures lost after its Stop: its writer queue is held while A
// records (the pictures past the recorder's bound in front of it are lost)
// and a cue comes, A is stopped (its folder hanging, or answering) and B
// started at once, and only then does the queue go on, so A's loss reaches
// the main thread while B records. Once A's record is true (the folder back
// and A's late finish done), both records read back: A's names where its
// picture was lost and marks its cue past its picture, B's has none of it.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "app/wiring/AppWiringPictureLoss.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "recorder/VideoBacklog.h"
#include "platform/media/MovieReader.h"
#include "recorder/TakeCrashGuard.h"
#include "recorder/TakeFinishing.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/OpenGate.h"
#include "support/TwoActShow.h"
#include "support/UdpTestSocket.h"
#include "ui/live/LiveTakeController.h"
#include "video/CameraManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace AppHungFolderNextTakeTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kNextTakeFolderVariable = "CORVALLET_NEXT_TAKE_FOLDER";

// The wired application with the OSC cue input on a port of its own and
// the live take's capture running.
struct NextTakeApp {
    int cuePort = 0;
    std::unique_ptr<test::WiredApp> app;
    // Take A's movie, once it was stopped.
    QString takeA;
    test::UdpTestSocket console;

    NextTakeApp()
    {
        {
            const test::UdpTestSocket held("0.0.0.0");
            cuePort = held.port();
        }
        app = std::make_unique<test::WiredApp>(
            [&](UserDefaults& d) {
                d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
                d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
            },
            test::WiredApp::Windows::shownMainWindow);
    }
    AppManagers& m() { return *app->managers; }

    // Eos cue `number` of list 1, as the console sends it; waits until the
    // live take holds it.
    void fireCue(int number)
    {
        console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                                      {QStringLiteral("Scene %1").arg(number)}),
                       std::uint16_t(cuePort));
        ASSERT_TRUE(test::waitUntil([&] { return m().cueManager().liveCues().size() == number; },
                                    std::chrono::seconds(30)))
            << number;
    }

    void record(const QString& folder)
    {
        AppState& state = m().appState();
        state.setRecordingFolder(QUrl::fromLocalFile(folder));
        state.setRequestRecord(true);
        ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                    std::chrono::seconds(90)));
        ASSERT_TRUE(m().recordingManager().outputURL().startsWith(folder)) << m().recordingManager().outputURL().toStdString();
    }

    bool stopped()
    {
        const AppState& state = m().appState();
        const RecordingManager& recorder = m().recordingManager();
        return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
            && !recorder.isFinalizing();
    }

    // Take A into `hung`, its folder stopped by `hang` after its first cue,
    // a second cue waiting for the folder, then stopped: it ends unfinished.
    // Take B then starts in `local` with three cues, whose ids go to `cuesB`.
    void recordATakeAfterOneWhoseFolderHangs(const QString& hung, const QString& local,
                                             const std::function<void()>& hang, QList<QUuid>& cuesB)
    {
        ASSERT_TRUE(test::waitUntil([&] { return m().oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
        ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m()));
        AppState& state = m().appState();
        state.setShowName(QStringLiteral("Hamlet"));
        CueManager& cues = m().cueManager();

        ASSERT_NO_FATAL_FAILURE(record(hung));
        ASSERT_NO_FATAL_FAILURE(fireCue(1));
        hang();
        ASSERT_NO_FATAL_FAILURE(fireCue(2));
        ASSERT_TRUE(test::waitUntil([&] { return cues.cueJournalHealth().stalled; }, std::chrono::seconds(60)));
        const QString journalA = cues.cueJournalPath();
        RecordingManager& recorder = m().recordingManager();
        takeA = recorder.outputURL();
        state.setRequestStop(true);
        // B starts at once, while A's finish waits on its folder: B's first
        // picture reaches B's file while A is still being finished.
        ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                    std::chrono::seconds(60)));
        bool firstFragment = false;
        bool firstFragmentWhileAFinished = false;
        const QMetaObject::Connection fragments =
            QObject::connect(&recorder, &RecordingManager::fragmentWritten, &recorder, [&](double, qint64) {
                if (!std::exchange(firstFragment, true))
                    firstFragmentWhileAFinished = recorder.isFinalizing();
            });
        const auto unhook = qScopeGuard([&] { QObject::disconnect(fragments); });
        ASSERT_NO_FATAL_FAILURE(record(local));
        ASSERT_TRUE(test::waitUntil([&] { return firstFragment; }, std::chrono::seconds(90)));
        EXPECT_TRUE(firstFragmentWhileAFinished) << "take B's first picture waited for take A's finish";
        // A ends unfinished at its bound, B recording meanwhile.
        ASSERT_TRUE(test::waitUntil([&] { return TakeCrashGuard::unfinishedMovies().contains(QFileInfo(takeA).fileName()); },
                                    std::chrono::seconds(180)));
        EXPECT_TRUE(recorder.isRecording());
        // The new take's journal is its own, and healthy.
        EXPECT_NE(cues.cueJournalPath(), journalA);
        EXPECT_FALSE(cues.cueJournalHealth().troubled());
        EXPECT_FALSE(state.topBanner() && state.topBanner()->message.startsWith(QStringLiteral("Cues not reaching")));
        for (int n = 1; n <= 3; ++n) {
            ASSERT_NO_FATAL_FAILURE(fireCue(n));
            cuesB.append(cues.liveCues().last().id);
        }
    }
};

// Take B's cues called recorded so far, in `recorded`.
int countRecorded(const QList<QUuid>& cuesB, const QSet<QUuid>& recorded)
{
    int n = 0;
    for (const QUuid& id : cuesB)
        n += recorded.contains(id) ? 1 : 0;
    return n;
}

// Inside the FAT drive's re-run: its daemon and a JACK server; `hung` is
// the folder on the drive that take A records into, `local` a fresh local
// folder for take B.
struct HungFolderRig {
    test::FatDriveDaemon daemon;
    test::JackDummyServer jack;
    QString hung;
    QString local;

    void prepare()
    {
        ASSERT_TRUE(daemon.running());
        ASSERT_TRUE(jack.isRunning()) << jack.failure();
        hung = test::fatDriveFolder() + QStringLiteral("/Shows");
        ASSERT_TRUE(QDir().mkpath(hung));
        local = test::makeTempDir(QStringLiteral("next-take"));
    }
};

TEST(AppHungFolderJack, TheNextTakeKeepsItsCuesAndStopsWhileTheLastTakesFolderHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    HungFolderRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());

    NextTakeApp app;
    const auto folderBack = qScopeGuard([&] { rig.daemon.resume(); });
    CueManager& cues = app.m().cueManager();
    QSet<QUuid> recorded;
    QObject::connect(&cues, &CueManager::cueRecorded, &cues, [&](const QUuid& id) { recorded.insert(id); });
    QList<QUuid> cuesB;
    ASSERT_NO_FATAL_FAILURE(
        app.recordATakeAfterOneWhoseFolderHangs(rig.hung, rig.local, [&] { rig.daemon.stop(); }, cuesB));
    const QString takeB = app.m().recordingManager().outputURL();

    // Every cue of B is called recorded once it is in B's journal, while A's
    // folder still hangs.
    ASSERT_TRUE(test::waitUntil([&] { return countRecorded(cuesB, recorded) == 3; }, std::chrono::seconds(60)))
        << countRecorded(cuesB, recorded) << " of take B's 3 cues recorded while take A's folder hangs";
    const CueJournal::Replay journaled = CueJournal::replay(
        std::nullopt, CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(takeB)), QFileInfo(takeB).fileName());
    ASSERT_TRUE(journaled.record);
    EXPECT_EQ(journaled.record->cues.size(), 3);

    // B's stop finishes, its cues in its movie, while A's folder still hangs.
    QElapsedTimer stopping;
    stopping.start();
    app.m().appState().setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.stopped(); }, std::chrono::seconds(120)))
        << "take B's stop still finishing while take A's folder hangs";
    const double stopSeconds = double(stopping.elapsed()) / 1000.0;
    // B lost no picture to A's folder.
    EXPECT_FALSE(app.m().recordingManager().pictureLoss().any())
        << app.m().recordingManager().pictureLoss().statusText().toStdString();
    const auto latest = AppendedCueMetadata().latestVersion(takeB);
    ASSERT_TRUE(latest && *latest);
    QSet<QUuid> inMovie;
    for (const CueEvent& cue : (*latest)->cues)
        inMovie.insert(cue.id);
    EXPECT_EQ(countRecorded(cuesB, inMovie), 3);
    EXPECT_FALSE(QFileInfo::exists(EmbeddedCueMetadataStore::recoveryURL(takeB)));
    std::printf("take B while take A's folder hung: %d of 3 cues recorded, B's stop finished in %.2f s with %d of 3 "
                "cues in its movie\n",
                countRecorded(cuesB, recorded), stopSeconds, countRecorded(cuesB, inMovie));
    rig.daemon.resume();
    QThreadPool::globalInstance()->waitForDone();
}

// The record beside (or in) `movie` as read back from the disk, once it
// reads whole: fusefat answers a read beside another read of the same file
// (the application's own, of the movie it has just finished) with zeros.
// None when no record reads back within 30 s.
std::optional<SidecarData> recordOnDisk(const QString& movie)
{
    std::optional<SidecarData> record;
    (void)test::waitUntil([&] { return (record = CueManager::metadataOnDisk(movie)).has_value(); },
                          std::chrono::seconds(30));
    return record;
}

// The "Picture lost" and "Picture missing" events of the record beside (or
// in) `movie`, read from the disk, as "<title>: <detail>"; none when no
// record is there.
std::optional<QStringList> pictureLossOnDisk(const QString& movie)
{
    const std::optional<SidecarData> record = recordOnDisk(movie);
    if (!record)
        return std::nullopt;
    QStringList said;
    for (const ShowEvent& event : record->showEvents.value_or(QList<ShowEvent>{}))
        if (event.title == QStringLiteral("Picture lost") || event.title == kPictureMissingTitle)
            said.append(event.title + QStringLiteral(": ") + event.detail);
    return said;
}

// Take A stopped while its folder hangs, B started at once and stopped
// while A is still being finished: B stops at once, not once A's finish
// ends, and is renamed after its act and finished with its movie and its cue
// on the disk while A's folder still hangs (A's writes wait on A's own disk
// queue).
TEST(AppHungFolderJack, TheNextTakesStopWhileTheLastTakeIsStillBeingFinishedStopsItAtOnce)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    HungFolderRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());

    NextTakeApp app;
    const auto folderBack = qScopeGuard([&] { rig.daemon.resume(); });
    AppManagers& m = app.m();
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    LiveTakeController* controller = app.app->delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    // The takes whose finalise ended, in order, and whether A's had when B's
    // writer stopped.
    QStringList finalised;
    std::optional<bool> aEndedAtBsStop;
    QObject context;
    QObject::connect(controller, &LiveTakeController::finalizationFinished, &context,
                     [&](bool, const QString& path) { finalised.append(path); });
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setShowName(QStringLiteral("Hamlet"));
    test::setTwoActShow(m.projectManager());
    ASSERT_NO_FATAL_FAILURE(app.record(rig.hung));
    const QString takeA = recorder.outputURL();
    rig.daemon.stop();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(app.record(rig.local));
    const QString takeB = recorder.outputURL();
    // B's cues 1 and 10 cover the first act.
    ASSERT_NO_FATAL_FAILURE(app.fireCue(1));
    app.console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/10/fire"),
                                                      {QStringLiteral("Interval")}),
                       std::uint16_t(app.cuePort));
    ASSERT_TRUE(test::waitUntil([&] { return m.cueManager().liveCues().size() == 2; }, std::chrono::seconds(30)));
    QList<QUuid> cuesB;
    for (const CueEvent& cue : m.cueManager().liveCues())
        cuesB.append(cue.id);
    ASSERT_TRUE(finalised.isEmpty()) << "take A was finished before B's Stop: nothing to show";

    QObject::connect(&recorder, &RecordingManager::isRecordingChanged, &context, [&](bool recording) {
        if (!recording && !aEndedAtBsStop)
            aEndedAtBsStop = finalised.contains(takeA);
    });
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return aEndedAtBsStop.has_value(); }, std::chrono::seconds(240)))
        << "take B still recording after its Stop";
    EXPECT_FALSE(*aEndedAtBsStop) << "B's Stop waited for A's finish";
    const QString movieB = QFileInfo(takeB).absolutePath() + QLatin1Char('/') + QFileInfo(takeB).completeBaseName()
        + QStringLiteral("_Act1.") + QFileInfo(takeB).suffix();
    ASSERT_TRUE(test::waitUntil([&] { return finalised.contains(movieB); }, std::chrono::seconds(120)))
        << "B not finished while A's folder hangs: " << finalised.join(QLatin1Char(' ')).toStdString();
    const std::optional<SidecarData> recordB = recordOnDisk(movieB);
    ASSERT_TRUE(recordB) << movieB.toStdString();
    QList<QUuid> savedB;
    for (const CueEvent& cue : recordB->cues)
        savedB.append(cue.id);
    EXPECT_EQ(savedB, cuesB);
    EXPECT_GT(QFileInfo(movieB).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(takeB));
    // A ends by its own bound, still waiting on its folder, and is finished
    // apart from B once its folder is back.
    rig.daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return finalised.contains(takeA); }, std::chrono::seconds(240)))
        << finalised.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return app.stopped(); }, std::chrono::seconds(60)));
}

struct LostAfterTheStopCase {
    const char* name;
    // A's folder hangs from its Stop until B records: A ends unfinished.
    bool folderHangs = false;
};

std::ostream& operator<<(std::ostream& out, const LostAfterTheStopCase& c)
{
    return out << c.name;
}

class AppHungFolderLostAfterTheStopJack : public ::testing::TestWithParam<LostAfterTheStopCase> {};

TEST_P(AppHungFolderLostAfterTheStopJack, IsInTheStoppedTakesRecordNotInTheNextTakes)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    const LostAfterTheStopCase& c = GetParam();
    HungFolderRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());

    NextTakeApp app;
    AppManagers& m = app.m();
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    CueManager& cues = m.cueManager();
    test::OpenGate writerQueue;
    const auto released = qScopeGuard([&] {
        writerQueue.release();
        rig.daemon.resume();
    });
    QStringList logged;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        logged.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    QString takeA;
    std::optional<TakePictureLoss::Summary> endA;
    QObject::connect(&recorder, &RecordingManager::stoppedTakeLossEnded, &context,
                     [&](const TakePictureLoss::Summary& loss) {
                         if (loss.take == takeA)
                             endA = loss;
                     });
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setShowName(QStringLiteral("Hamlet"));
    ASSERT_NO_FATAL_FAILURE(app.record(rig.hung));
    takeA = recorder.outputURL();

    // A's writer queue is held until the pictures in front of it fill the
    // recorder's bound and five seconds of pictures more have come: those
    // are lost, captured before the Stop. Counted in pictures, not seconds:
    // a busy computer's camera gave the recorder two pictures a second, and
    // ten seconds of them left the bound far from full. The waiting
    // pictures are all of one size: the smallest step of their bytes is one.
    recorder.onWriterQueue([&] { writerQueue.waitOpen(); });
    CameraManager& camera = m.cameraManager();
    const double heldFrom = camera.lastVideoFrameWallTime();
    std::int64_t picture = 0;
    std::int64_t waiting = recorder.picturesWaitingBytes();
    const auto held = [&] {
        const std::int64_t now = recorder.picturesWaitingBytes();
        if (now > waiting)
            picture = picture > 0 ? std::min(picture, now - waiting) : now - waiting;
        waiting = now;
        return picture > 0 ? waiting / picture : 0;
    };
    ASSERT_TRUE(test::waitUntil([&] { return held() >= VideoBacklog::kMaxFrames; }, std::chrono::seconds(180)))
        << held() << " pictures wait in front of the held writer queue after "
        << camera.lastVideoFrameWallTime() - heldFrom << " s of pictures";
    const double full = camera.lastVideoFrameWallTime();
    ASSERT_TRUE(test::waitUntil([&] { return camera.lastVideoFrameWallTime() > full + 5.0; }, std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(app.fireCue(1));
    const CueEvent cueA = cues.liveCues().last();
    // A is stopped; B starts at once in a local folder and holds the cue
    // state before A's loss is known.
    if (c.folderHangs)
        rig.daemon.stop();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    state.setRecordingFolder(QUrl::fromLocalFile(rig.local));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return recorder.isRecording() && recorder.outputURL().startsWith(rig.local)
                && cues.liveTakeURL == recorder.outputURL();
        },
        std::chrono::seconds(60)));
    const QString takeB = recorder.outputURL();
    writerQueue.release();

    // A ends (unfinished at its bound when its folder hangs), B recording
    // meanwhile; its own loss holds the pictures lost in front of its
    // writer, and its cue lies past its picture.
    ASSERT_TRUE(test::waitUntil([&] { return endA.has_value(); }, std::chrono::seconds(180)))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(endA->unfinished, c.folderHangs);
    const QList<TakePictureLoss::Hole> lostA = endA->unfinished ? endA->droppedHoles : endA->holes;
    ASSERT_FALSE(lostA.isEmpty()) << "take A lost no picture in front of its held writer queue: "
                                  << endA->statusText().toStdString() << "\n" << logged.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(endA->pictureEnd);
    ASSERT_GT(cueA.videoTimestamp, *endA->pictureEnd + 1.0) << "take A's cue lies within its picture";

    // The folder comes back: A's late finish rewrites its record.
    if (c.folderHangs) {
        rig.daemon.resume();
        const QString nameA = QFileInfo(takeA).fileName();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return std::any_of(logged.cbegin(), logged.cend(), [&](const QString& line) {
                    return line.contains(nameA) && line.contains(QStringLiteral("has its record rewritten"));
                });
            },
            std::chrono::seconds(120)))
            << logged.join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 1.0; }, std::chrono::seconds(60)));
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.stopped(); }, std::chrono::seconds(120)));

    // A's record names each place its picture was lost, in its own time;
    // B's says nothing of A's folder.
    const std::optional<QStringList> saidA = pictureLossOnDisk(takeA);
    ASSERT_TRUE(saidA) << takeA.toStdString();
    const QString hung = QDir::toNativeSeparators(rig.hung);
    for (const TakePictureLoss::Hole& hole : lostA) {
        const QString opening =
            QStringLiteral("Picture lost: Picture is lost from %1 s").arg(QString::number(hole.start, 'f', 2));
        EXPECT_TRUE(std::any_of(saidA->cbegin(), saidA->cend(),
                                [&](const QString& said) { return said.startsWith(opening) && said.contains(hung); }))
            << opening.toStdString() << " not in take A's record: " << saidA->join(QStringLiteral(" | ")).toStdString();
    }
    const std::optional<SidecarData> recordA = recordOnDisk(takeA);
    ASSERT_TRUE(recordA);
    ASSERT_EQ(recordA->cues.size(), 1);
    EXPECT_EQ(recordA->cues.first().id, cueA.id);
    EXPECT_TRUE(recordA->cues.first().pastMovieEnd) << "take A's cue at " << cueA.videoTimestamp
                                                    << " s is not marked past its picture's end:\n"
                                                    << logged.join(QLatin1Char('\n')).toStdString();
    const std::optional<QStringList> saidB = pictureLossOnDisk(takeB);
    ASSERT_TRUE(saidB) << takeB.toStdString();
    for (const QString& said : *saidB)
        EXPECT_FALSE(said.contains(hung)) << said.toStdString();
    TakePictureLoss::Summary holesA;
    holesA.holes = lostA;
    std::printf("[ figures  ] take A lost %s after its Stop; its record: %s; take B's: %s\n",
                qPrintable(holesA.holesText()),
                qPrintable(saidA->join(QStringLiteral(" | "))), qPrintable(saidB->join(QStringLiteral(" | "))));
    QThreadPool::globalInstance()->waitForDone();
}

INSTANTIATE_TEST_SUITE_P(Folders, AppHungFolderLostAfterTheStopJack,
                         ::testing::Values(LostAfterTheStopCase{"folderHangsAtTheStop", true},
                                           LostAfterTheStopCase{"folderAnswers", false}),
                         [](const ::testing::TestParamInfo<LostAfterTheStopCase>& info) {
                             return std::string(info.param.name);
                         });

// Take A records into a folder that stops answering, and holds more at its
// Stop than the takes being finished may share: its writer waits for the
// folder with all it may hold (the recorder then refuses the pictures behind
// it, said as they go). The budget is made smaller than A's writer alone
// (the recorder's picture size keeps a take within the default one): at A's
// Stop it gives up what it held, said at once in the log with A's whole
// path, and A's record says where its picture was lost once its folder
// answers. B, started at once after A's Stop in a local folder, is whole: no
// picture lost, its movie read back to its end.
TEST(AppHungFolderJack, AStopHoldingMoreThanTheBudgetSaysThePicturesLostAndTheNextTakeIsWhole)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    HungFolderRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());
    NextTakeApp app;
    AppManagers& m = app.m();
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    const auto restored = qScopeGuard([&] {
        rig.daemon.resume();
        TakeFinishing::setHeldBudget(TakeFinishing::kHeldBudgetBytes);
    });
    QStringList logged;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        logged.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    const auto said = [&](const QString& name, const QString& text) {
        return std::any_of(logged.cbegin(), logged.cend(),
                           [&](const QString& line) { return line.contains(name) && line.contains(text); });
    };
    QString takeA;
    std::optional<TakePictureLoss::Summary> endA;
    QObject::connect(&recorder, &RecordingManager::stoppedTakeLossEnded, &context,
                     [&](const TakePictureLoss::Summary& loss) {
                         if (loss.take == takeA)
                             endA = loss;
                     });
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setShowName(QStringLiteral("Hamlet"));
    ASSERT_NO_FATAL_FAILURE(app.record(rig.hung));
    takeA = recorder.outputURL();
    const QString nameA = QFileInfo(takeA).fileName();
    ASSERT_NO_FATAL_FAILURE(app.fireCue(1));
    // The folder hangs: A's writer fills with what it may hold, then the
    // pictures behind it fill the recorder's bound and the next are lost.
    rig.daemon.stop();
    ASSERT_TRUE(test::waitUntil([&] { return said(nameA, QStringLiteral("Picture is being lost")); },
                                std::chrono::seconds(120)))
        << logged.join(QLatin1Char('\n')).toStdString();
    TakeFinishing::setHeldBudget(std::size_t(1) << 20);
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return !state.isRecording() && !recorder.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_NO_FATAL_FAILURE(app.record(rig.local));
    const QString takeB = recorder.outputURL();

    // Said at A's Stop, while A's finish still waits for its folder.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return said(QDir::toNativeSeparators(takeA), QStringLiteral("The takes being finished hold more than 1 MB"))
                && said(QDir::toNativeSeparators(takeA), QStringLiteral(" lost"));
        },
        std::chrono::seconds(60)))
        << logged.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return endA.has_value(); }, std::chrono::seconds(180)))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(endA->unfinished);
    EXPECT_TRUE(recorder.isRecording());
    const QList<TakePictureLoss::Hole> lostA = endA->droppedHoles;
    ASSERT_FALSE(lostA.isEmpty()) << endA->statusText().toStdString();

    // The folder answers: A's late end rewrites its record.
    rig.daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return said(nameA, QStringLiteral("has its record rewritten")); },
                                std::chrono::seconds(120)))
        << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !recorder.isFinalizing() || recorder.isRecording(); },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > 3.0; }, std::chrono::seconds(60)));
    const double recordedB = state.recordingTimestamp;
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil([&] { return app.stopped(); }, std::chrono::seconds(120)));

    // A's record names where its picture was lost, the Stop's too.
    const std::optional<QStringList> saidA = pictureLossOnDisk(takeA);
    ASSERT_TRUE(saidA) << takeA.toStdString();
    for (const TakePictureLoss::Hole& hole : lostA) {
        const QString opening =
            QStringLiteral("Picture lost: Picture is lost from %1 s").arg(QString::number(hole.start, 'f', 2));
        EXPECT_TRUE(std::any_of(saidA->cbegin(), saidA->cend(),
                                [&](const QString& event) { return event.startsWith(opening); }))
            << opening.toStdString() << " not in take A's record: " << saidA->join(QStringLiteral(" | ")).toStdString();
    }
    // What A's writer gave up at its Stop is missing from its file: said in
    // its record from where its file ends.
    EXPECT_TRUE(std::any_of(saidA->cbegin(), saidA->cend(), [&](const QString& event) {
        return event.startsWith(kPictureMissingTitle) && event.contains(QStringLiteral(" are missing from "));
    })) << saidA->join(QStringLiteral(" | ")).toStdString();
    // B is whole.
    const std::optional<QStringList> saidB = pictureLossOnDisk(takeB);
    ASSERT_TRUE(saidB) << takeB.toStdString();
    EXPECT_TRUE(saidB->isEmpty()) << saidB->join(QStringLiteral(" | ")).toStdString();
    const std::optional<MovieTrack> pictureB = MovieReader::pictureTrack(takeB);
    ASSERT_TRUE(pictureB) << takeB.toStdString();
    EXPECT_GE(pictureB->duration.seconds() + 0.5, recordedB) << "take B's movie ends before the take did";
    TakePictureLoss::Summary holesA;
    holesA.holes = lostA;
    std::printf("[ figures  ] take A lost %s; its record: %s; take B's movie %.2f s of %.2f s recorded\n",
                qPrintable(holesA.holesText()), qPrintable(saidA->join(QStringLiteral(" | "))),
                pictureB->duration.seconds(), recordedB);
    QThreadPool::globalInstance()->waitForDone();
}

// The child: take A, then take B until it is killed. It runs only when the
// test below asks for it by name. The parent stops A's folder when asked
// ("hang") and answers with a line on the child's input.
TEST(AppHungFolderNextTakeChild, DISABLED_RecordsTheNextTakeUntilKilled)
{
    const QString local = qEnvironmentVariable(kNextTakeFolderVariable);
    ASSERT_FALSE(local.isEmpty() || test::fatDriveFolder().isEmpty())
        << "runs only as the child of AppHungFolderJack.AKillDuringTheNextTakeLosesNoneOfItsCues, which gives it "
           "the local folder and the FAT drive";
    NextTakeApp app;
    test::reportKilledTake("defaults", app.app->folder + QStringLiteral("/defaults.json"));
    CueManager& cues = app.m().cueManager();
    QObject::connect(&cues, &CueManager::cueRecorded, &cues, [](const QUuid& id) {
        test::reportKilledTake("recorded", id.toString(QUuid::WithoutBraces));
    });
    const auto hang = [] {
        test::reportKilledTake("hang", QStringLiteral("now"));
        // The parent's answer: the folder hangs.
        ASSERT_TRUE(test::waitUntil(
            [] {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                return ::poll(&input, 1, 0) == 1;
            },
            std::chrono::seconds(60)));
    };
    QList<QUuid> cuesB;
    ASSERT_NO_FATAL_FAILURE(
        app.recordATakeAfterOneWhoseFolderHangs(test::fatDriveFolder() + QStringLiteral("/Shows"), local, hang, cuesB));
    test::reportKilledTake("take", app.m().recordingManager().outputURL());
    test::reportKilledTake("takeA", app.takeA);
    for (const QUuid& id : cuesB)
        test::reportKilledTake("sent", id.toString(QUuid::WithoutBraces));
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QStringLiteral("B"));
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

TEST(AppHungFolderJack, AKillDuringTheNextTakeLosesNoneOfItsCues)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    HungFolderRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.prepare());
    const auto folderBack = qScopeGuard([&] { rig.daemon.resume(); });

    QProcess child;
    test::startChildCase(child, kNextTakeFolderVariable, rig.local,
                         QStringLiteral("AppHungFolderNextTakeChild.DISABLED_RecordsTheNextTakeUntilKilled"));
    ASSERT_TRUE(child.waitForStarted(30000));
    QString output;
    QString defaults;
    QString take;
    QString takeA;
    qint64 watchdog = 0;
    QList<QUuid> sent;
    QSet<QUuid> recorded;
    bool ready = false;
    // Until B is ready and each of its cues called recorded (or the bound:
    // a kill comes all the same).
    QElapsedTimer waited;
    waited.start();
    while (child.state() == QProcess::Running && waited.elapsed() < 200000) {
        child.waitForReadyRead(100);
        for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output)) {
            if (line.key == QStringLiteral("hang")) {
                rig.daemon.stop();
                child.write("hung\n");
            } else if (line.key == QStringLiteral("defaults")) {
                defaults = line.value;
            } else if (line.key == QStringLiteral("take")) {
                take = line.value;
            } else if (line.key == QStringLiteral("takeA")) {
                takeA = line.value;
            } else if (line.key == QStringLiteral("watchdog")) {
                watchdog = line.value.toLongLong();
            } else if (line.key == QStringLiteral("sent")) {
                sent.append(QUuid::fromString(line.value));
            } else if (line.key == QStringLiteral("recorded")) {
                recorded.insert(QUuid::fromString(line.value));
            } else if (line.key == QStringLiteral("ready")) {
                ready = true;
                waited.restart();
            }
        }
        // B's cues are given a long while to be called recorded.
        if (ready && (countRecorded(sent, recorded) == 3 || waited.elapsed() > 60000))
            break;
    }
    if (watchdog > 0)
        ::kill(pid_t(watchdog), SIGKILL);
    child.kill();  // SIGKILL: nothing of the child runs after this
    // What waits for A's folder in the killed process' kernel lets go.
    rig.daemon.resume();
    child.waitForFinished(60000);
    for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output))
        if (line.key == QStringLiteral("recorded"))
            recorded.insert(QUuid::fromString(line.value));
    ASSERT_TRUE(ready) << output.toStdString();
    ASSERT_EQ(sent.size(), 3) << output.toStdString();
    const int loggedB = countRecorded(sent, recorded);
    EXPECT_EQ(loggedB, 3) << "take B's cues called recorded while take A's folder hung";

    // The next launch, with the marks the child left: B, and A whose movie
    // was never finished.
    const QStringList marked = TakeMarks::markedTakes(UserDefaults(defaults));
    EXPECT_TRUE(marked.contains(take)) << marked.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(marked.contains(takeA)) << marked.join(QLatin1Char(' ')).toStdString();
    test::WiredApp next([&](UserDefaults& d) {
        for (const QString& marks : marked)
            TakeMarks::mark(d, marks);
    });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& takes) { recovered = takes; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(recovered->contains(take)) << recovered->join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(recovered->contains(takeA)) << recovered->join(QLatin1Char(' ')).toStdString();
    const auto latest = AppendedCueMetadata().latestVersion(take);
    ASSERT_TRUE(latest && *latest);
    QSet<QUuid> kept;
    for (const CueEvent& cue : (*latest)->cues)
        kept.insert(cue.id);
    int keptLogged = 0;
    for (const QUuid& id : sent)
        if (recorded.contains(id)) {
            EXPECT_TRUE(kept.contains(id)) << id.toString().toStdString() << " was logged as recorded and is lost";
            keptLogged += kept.contains(id) ? 1 : 0;
        }
    std::printf("a kill during take B while take A's folder hung: %d of 3 cues logged as recorded, %d of them "
                "recovered by the next launch\n",
                loggedB, keptLogged);
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppHungFolderNextTakeTest_cpp
