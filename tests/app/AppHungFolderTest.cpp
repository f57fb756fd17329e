// A take recorded by the whole application into a folder that stops taking
// writes, as a share does whose server hangs: the folder is a FAT image
// served by fusefat in a mount namespace of its own (support/FatDrive.h),
// and the daemon is stopped (SIGSTOP) for 15 s and, later, for the rest of
// the take. The Test Pattern camera and the JACK dummy server's input feed
// the take, Eos cues arrive on the OSC cue input, a backup mirror records
// into a folder that never hangs, and a crew phone asks the notes server for
// its state twice a second throughout.
//
// The short stall loses no picture (it waits in memory); in the long one,
// once memory holds all it may, the picture is lost and said to be at once
// (log, banner, Show Ready). A stop pressed while the folder still hangs
// ends the take all the same, unfinished and said to be, with the cues past
// its file's picture marked; once the folder comes back what waited in
// memory reaches the file, the record beside it names the hole and the
// mirror holds the whole take. The notes server answers every request
// throughout.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/live/AppLiveScreen.h"
#include "app/quit/QuitController.h"
#include "app/windows/AppWindows.h"
#include "app/wiring/AppWiringPreflight.h"
#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
#include "log/AppLogManager.h"
#include "log/AppNotice.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "recording/MirrorSettings.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"
#include "ui/live/LiveTakeController.h"

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace AppHungFolderTest_cpp {

using namespace corvallet;

namespace {

// A crew phone: asks the notes server for its state twice a second with
// curl (each answer awaited at most 10 s) and counts the answers. Like a
// phone it is a process apart from the application's: one shell, started
// while the folder still answers, runs every curl. (A child this process
// started while the folder hangs would wait in its exec until the folder
// came back, as the files the application holds open there are flushed
// when the child lets its copies of them go: the request would not even be
// sent.)
class NotesServerPoller {
public:
    explicit NotesServerPoller(quint16 port)
    {
        m_shell.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_shell, &QProcess::readyReadStandardOutput, &m_context, [this] { read(); });
        m_shell.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("while read -r n; do ( echo \"$n $(curl -s -o /dev/null -w '%{http_code}' "
                                      "--max-time 10 \"$0\")\" ) & done; wait"),
                       QStringLiteral("http://127.0.0.1:%1/api/state").arg(port)});
        m_started = m_shell.waitForStarted(30000);
        QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { ask(); });
        m_timer.start(500);
    }
    ~NotesServerPoller()
    {
        m_shell.closeWriteChannel();
        if (!m_shell.waitForFinished(30000))
            m_shell.kill();
    }

    void stopAsking() { m_timer.stop(); }
    bool started() const { return m_started; }
    bool allAnswered() const { return m_done == m_asked; }
    int asked() const { return m_asked; }
    int answered() const { return m_answered; }
    const QStringList& failures() const { return m_failures; }

private:
    void ask()
    {
        m_shell.write(QByteArray::number(++m_asked) + '\n');
    }
    void read()
    {
        while (m_shell.canReadLine()) {
            const QList<QByteArray> words = m_shell.readLine().trimmed().split(' ');
            const QByteArray code = words.value(1);
            if (code == "200")
                ++m_answered;
            else
                m_failures.append(QStringLiteral("request %1: HTTP '%2'")
                                      .arg(QString::fromLatin1(words.value(0)), QString::fromLatin1(code)));
            ++m_done;
        }
    }

    QProcess m_shell;
    bool m_started = false;
    QObject m_context;
    QTimer m_timer;
    int m_asked = 0;
    int m_done = 0;
    int m_answered = 0;
    QStringList m_failures;
};

// Eos fires cue `number` of list 1 ("Scene <number>") at the cue input on
// `cuePort`; answers once the live take holds that many cues.
void fireEosCue(const test::UdpTestSocket& console, int cuePort, const CueManager& cues, int number)
{
    console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                                  {QStringLiteral("Scene %1").arg(number)}),
                   std::uint16_t(cuePort));
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == number; }, std::chrono::seconds(30))) << number;
}

TEST(AppHungFolderJack, AShortStallLosesNoPictureAndTheLossOfALongOneIsSaidAtOnce)
{
    // Room for hours of takes (the image is sparse), so no low-storage prompt
    // holds the take; the re-run (about 80 s) is ended past 280 s, within
    // the test's own limit.
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    for (const char* tool : {"curl", "ffprobe"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            CORVALLET_MISSING() << tool << " is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString mirrorFolder = test::makeTempDir(QStringLiteral("hung-folder-mirror"));

    int cuePort = 0;
    {
        const test::UdpTestSocket held("0.0.0.0");
        cuePort = held.port();
    }
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    RecordingManager& recorder = m.recordingManager();
    CueManager& cues = m.cueManager();

    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(m.mirrorSettings().storeFolder(mirrorFolder));
    m.mirrorSettings().setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));

    // What the file holds, what the log says and when (in take time) the
    // warning and the banner reach this thread.
    double written = 0;
    QObject::connect(&recorder, &RecordingManager::fragmentWritten, &recorder,
                     [&](double seconds, qint64) { written = std::max(written, seconds); });
    QStringList recordingLog;
    std::optional<double> warnedAt;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &recorder, [&](const AppLogEntry& entry) {
        if (entry.category != QString::fromLatin1(RecordingManager::kLogCategory))
            return;
        recordingLog.append(entry.level + QLatin1Char(' ') + entry.message);
        if (!warnedAt && entry.message.startsWith(QStringLiteral("Picture is being lost from")))
            warnedAt = state.recordingTimestamp;
    });
    std::optional<double> bannerAt;
    QObject::connect(&state, &AppState::topBannerChanged, &recorder, [&] {
        if (!bannerAt && state.topBanner() && state.topBanner()->message.contains(QStringLiteral("lost so far")))
            bannerAt = state.recordingTimestamp;
    });

    const test::UdpTestSocket console;
    QList<double> cueStamps;
    const auto fireCue = [&](int number) {
        ASSERT_NO_FATAL_FAILURE(fireEosCue(console, cuePort, cues, number));
        cueStamps.append(cues.liveCues().last().videoTimestamp);
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                std::chrono::seconds(90)));
    const QString take = recorder.outputURL();
    ASSERT_TRUE(take.startsWith(folder)) << take.toStdString();
    NotesServerPoller phone(notes.boundPort());
    ASSERT_TRUE(phone.started());
    // However the test ends, the folder answers again before the phone's
    // requests still waiting on it are let go.
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    ASSERT_NO_FATAL_FAILURE(fireCue(1));

    // The folder takes no writes for 15 s: the picture waits in memory and
    // reaches the file once the folder is back.
    // A cue that comes meanwhile waits for the take's journal, which takes
    // no write either: said on the failure banner and in Show Ready until
    // the folder takes it.
    const double firstStall = state.recordingTimestamp;
    daemon.stop();
    ASSERT_NO_FATAL_FAILURE(fireCue(2));
    ASSERT_TRUE(test::waitUntil([&] { return cues.cueJournalHealth().stalled; }, std::chrono::seconds(60)));
    const QString journal = QDir::toNativeSeparators(cues.cueJournalPath());
    ASSERT_TRUE(state.topBanner());
    EXPECT_TRUE(state.topBanner()->isFailure);
    EXPECT_TRUE(state.topBanner()->message.startsWith(QStringLiteral("Cues not reaching the disk: ")));
    EXPECT_TRUE(state.topBanner()->message.contains(journal)) << state.topBanner()->message.toStdString();
    EXPECT_TRUE(gatherPreflightInputs(m).cueJournalTroubleText.contains(journal));
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > firstStall + 15; }, std::chrono::seconds(120)));
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return written > firstStall + 15; }, std::chrono::seconds(120)))
        << "written " << written;
    EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().statusText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return !cues.cueJournalHealth().troubled(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(state.topBanner() && state.topBanner()->message.startsWith(QStringLiteral("Cues not reaching")));
    EXPECT_TRUE(gatherPreflightInputs(m).cueJournalTroubleText.isEmpty());

    // Then it takes none for the rest of the take: once memory holds all it
    // may, the picture is lost, and said to be.
    const double secondStall = state.recordingTimestamp;
    daemon.stop();
    ASSERT_TRUE(test::waitUntil([&] { return recorder.pictureLoss().seconds >= 2.0; }, std::chrono::seconds(120)));
    const TakePictureLoss::Summary losing = recorder.pictureLoss();
    ASSERT_EQ(losing.holes.size(), 1);
    const double holeStart = losing.holes.first().start;
    EXPECT_TRUE(losing.losing);
    EXPECT_TRUE(losing.folderStalled);
    EXPECT_GT(holeStart, secondStall);
    ASSERT_TRUE(state.topBanner());
    EXPECT_TRUE(state.topBanner()->isFailure);
    EXPECT_TRUE(state.topBanner()->message.contains(folder)) << state.topBanner()->message.toStdString();
    EXPECT_TRUE(state.topBanner()->message.contains(QStringLiteral(" s of picture lost so far")));
    const preflight::PreflightInputs ready = gatherPreflightInputs(m);
    EXPECT_GE(ready.pictureLostSeconds, 2.0);
    EXPECT_TRUE(ready.pictureLossOngoing);
    EXPECT_TRUE(ready.pictureLossText.contains(folder)) << ready.pictureLossText.toStdString();
    ASSERT_TRUE(warnedAt && bannerAt);
    ASSERT_NO_FATAL_FAILURE(fireCue(3));
    ASSERT_NO_FATAL_FAILURE(fireCue(4));
    EXPECT_LE(*warnedAt - holeStart, 2.0);
    EXPECT_LE(*bannerAt - holeStart, 2.0);

    // Stop pressed while the folder still hangs: the take ends for the
    // person all the same, ready for the next, and says what is lost.
    const QString mirrorTake = recorder.mirrorActivePath();
    ASSERT_FALSE(mirrorTake.isEmpty());
    const double stoppedAt = state.recordingTimestamp;
    phone.stopAsking();
    state.setRequestStop(true);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !state.isRecording() && !state.isFinalizingRecording() && !recorder.isRecording()
                && !recorder.isFinalizing();
        },
        std::chrono::seconds(180)))
        << "recording " << state.isRecording() << recorder.isRecording() << ", finalising "
        << state.isFinalizingRecording() << recorder.isFinalizing() << "\n"
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    const TakePictureLoss::Summary lost = recorder.pictureLoss();
    EXPECT_TRUE(lost.unfinished);
    ASSERT_TRUE(lost.pictureEnd);
    ASSERT_FALSE(lost.holes.isEmpty());
    // The hole runs from where the file's picture ends to the take's end.
    EXPECT_LE(*lost.pictureEnd, holeStart);
    EXPECT_DOUBLE_EQ(lost.holes.last().start, *lost.pictureEnd);
    EXPECT_GE(lost.holes.last().end, *warnedAt);
    EXPECT_LE(lost.holes.last().end, stoppedAt + 1.0);
    const auto logged = [&](const QString& words) {
        return std::any_of(recordingLog.cbegin(), recordingLog.cend(),
                           [&](const QString& line) { return line.contains(words); });
    };
    // The log's lines reach this thread after its file has them, behind the
    // take's end on a busy machine: waited for.
    EXPECT_TRUE(test::waitUntil(
        [&] { return logged(QStringLiteral("Recording not finished: the recording folder ") + folder); },
        std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    // What was dropped while the folder hung is told apart from what the
    // writer still holds in memory.
    EXPECT_GT(lost.heldPictures, 0);
    EXPECT_LT(lost.heldPictures, lost.pictures);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return logged(QStringLiteral(" pictures) were dropped while the folder took no writes and are lost, and "));
        },
        std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lost.statusText().contains(QStringLiteral(" held in memory, written if the folder takes writes again")))
        << lost.statusText().toStdString();
    EXPECT_FALSE(logged(QStringLiteral("Recording finalized successfully")));
    ASSERT_TRUE(state.topBanner());
    EXPECT_TRUE(state.topBanner()->isFailure);
    EXPECT_TRUE(state.topBanner()->message.contains(QStringLiteral("could not be finished")))
        << state.topBanner()->message.toStdString();
    // The cues after the file's picture are marked as past the movie's end.
    const QList<CueEvent> ended = cues.liveCues();
    ASSERT_EQ(ended.size(), 4);
    for (const CueEvent& cue : ended)
        EXPECT_EQ(cue.pastMovieEnd, cue.videoTimestamp > *lost.pictureEnd) << cue.cueNumber;
    EXPECT_TRUE(ended.at(3).pastMovieEnd);

    // The folder comes back: what waited in memory reaches the file, which
    // plays; the take's record beside it names the hole; the mirror plays
    // the whole take.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return logged(QStringLiteral("was finished after the stop")); },
                                std::chrono::seconds(120)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    for (const QString& movie : {take, mirrorTake}) {
        const QJsonArray streams = test::probeTakeFile(movie).value(QStringLiteral("streams")).toArray();
        EXPECT_GE(streams.size(), 2) << movie.toStdString();
    }
    const std::vector<double> pictures = test::takePictureTimes(take);
    ASSERT_GE(pictures.size(), 2u);
    EXPECT_GT(pictures.back(), secondStall);
    // The take's loss is told again as the file holds it: the picture it
    // held reached the file, the dropped pictures stay missing.
    ASSERT_TRUE(test::waitUntil([&] { return logged(QStringLiteral(" now holds its picture up to ")); },
                                std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    const TakePictureLoss::Summary finishedLate = recorder.pictureLoss();
    EXPECT_FALSE(finishedLate.unfinished);
    ASSERT_TRUE(finishedLate.pictureEnd);
    const double frame = (pictures.back() - pictures.front()) / double(pictures.size() - 1);
    EXPECT_NEAR(*finishedLate.pictureEnd, pictures.back() - pictures.front() + frame, 2 * frame);
    // Counted from the file's picture track, to a picture.
    EXPECT_LE(std::abs(finishedLate.pictures - (lost.pictures - lost.heldPictures)), 1)
        << finishedLate.pictures << " of " << lost.pictures << ", " << lost.heldPictures << " held";
    for (const TakePictureLoss::Hole& hole : finishedLate.holes)
        EXPECT_GE(hole.start, holeStart - frame) << TakePictureLoss::Summary::holeText(hole).toStdString();
    // The mirror holds the take to its end, but for pictures its own encoder
    // had no room for on a busy computer, which it says.
    const std::vector<double> mirrored = test::takePictureTimes(mirrorTake);
    ASSERT_FALSE(mirrored.empty());
    if (!logged(QStringLiteral(" left out a picture at ")))
        EXPECT_GE(mirrored.back(), ended.at(3).videoTimestamp) << recordingLog.join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_TRUE(logged(QStringLiteral("Mirror finalized (2nd disk) without ")))
            << recordingLog.join(QLatin1Char('\n')).toStdString();
    // The take's record beside it, its cue marks and the movie's own cues are
    // rewritten to what the file holds.
    ASSERT_TRUE(test::waitUntil([&] { return logged(QStringLiteral(" has its record rewritten to what its file holds")); },
                                std::chrono::seconds(60)))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
    const QString recordFile = TakeCompanionFiles::sidecarPath(take);
    QFile saved(recordFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const Expected<SidecarData> record = SidecarData::decode(saved.readAll());
    ASSERT_TRUE(record) << record.error().message.toStdString();
    ASSERT_EQ(record->cues.size(), 4);
    const double fileEnd = pictures.back() - pictures.front() + frame;
    for (const CueEvent& cue : record->cues)
        EXPECT_EQ(cue.pastMovieEnd, cue.videoTimestamp > fileEnd + frame) << cue.cueNumber << " at " << cue.videoTimestamp;
    EXPECT_TRUE(record->cues.at(3).pastMovieEnd);
    // Read once it reads whole: fusefat answers a read beside another read
    // of the same file (the application's own, of the movie it has just
    // rewritten) with zeros.
    auto inMovie = AppendedCueMetadata().latestVersion(take);
    (void)test::waitUntil([&] { return (inMovie = AppendedCueMetadata().latestVersion(take)) && *inMovie; },
                          std::chrono::seconds(30));
    ASSERT_TRUE(inMovie && *inMovie) << (inMovie ? "no cues appended" : inMovie.error().message.toStdString()) << "\n"
                                     << recordingLog.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ((*inMovie)->cues.size(), 4);
    const QList<ShowEvent> events = record->showEvents.value_or(QList<ShowEvent>{});
    EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [&](const ShowEvent& event) {
        return event.title == QStringLiteral("Picture missing") && event.detail.contains(finishedLate.holesText())
            && !event.detail.contains(TakePictureLoss::Summary::holeText(lost.holes.last()));
    })) << finishedLate.holesText().toStdString();

    // The notes server answered every request, through both stalls.
    ASSERT_TRUE(test::waitUntil([&] { return phone.allAnswered(); }, std::chrono::seconds(30)));
    EXPECT_GE(phone.asked(), 20);
    EXPECT_EQ(phone.answered(), phone.asked()) << phone.failures().join(QStringLiteral(", ")).toStdString();
    std::printf("hung folder: 15 s stall from %.2f s: 0 pictures lost; the folder hung from %.2f s: picture lost "
                "from %.2f s (%lld pictures, %.2f s so far); warning in the log %.2f s and on the banner %.2f s after "
                "the first lost picture; stopped at %.2f s with the folder hung: the take ended unfinished, its file "
                "holding picture to %.2f s (%.2f s lost, %s); once the folder came back its file held picture to "
                "%.2f s; the notes server answered %d of %d requests\n",
                firstStall, secondStall, holeStart, qlonglong(losing.pictures), losing.seconds, *warnedAt - holeStart,
                *bannerAt - holeStart, stoppedAt, *lost.pictureEnd, lost.seconds, qPrintable(lost.holesText()),
                pictures.back(), phone.answered(), phone.asked());
    QThreadPool::globalInstance()->waitForDone();
}


// The quit while the folder hangs: a child process (this test program again,
// filtered to its child case) runs the whole application with the quit flow
// the application's main installs, records into the FAT drive's folder, logs
// two cues as recorded, and once the parent has stopped the drive's daemon
// takes a third cue and is sent SIGTERM. The parent watches the child's log,
// lets the folder answer again only once the quit's last resort has spoken,
// and then launches as the next process does: the take comes back with all
// three cues beside it and in its movie, and the person is told what was
// recovered, what was lost and where every cue is.
constexpr auto kHungQuitFolderVariable = "CORVALLET_HUNG_QUIT_FOLDER";
constexpr auto kHungQuitGoVariable = "CORVALLET_HUNG_QUIT_GO";

// The child: runs only when the test below asks for it by name.
TEST(AppHungFolderQuitChild, DISABLED_RecordsUntilQuitWhileTheFolderHangs)
{
    const QString folder = qEnvironmentVariable(kHungQuitFolderVariable);
    const QString go = qEnvironmentVariable(kHungQuitGoVariable);
    ASSERT_FALSE(folder.isEmpty() || go.isEmpty())
        << "runs only as the child of AppHungFolderJack.AQuitWhileTheFolderHangsLeavesTheTakeToTheNextLaunch, which "
           "gives it the hung folder and its go-ahead";
    int cuePort = 0;
    {
        const test::UdpTestSocket held("0.0.0.0");
        cuePort = held.port();
    }
    auto app = std::make_unique<test::WiredApp>(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.cue.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.cue.port"), cuePort);
        },
        test::WiredApp::Windows::shownMainWindow);
    // The quit flow as the application's main installs it.
    QuitController quit;
    quit.installSignalHandlers();
    app->delegate->installQuitFlow(quit);
    app->delegate->finishLaunching();
    AppManagers& m = *app->managers;
    test::reportKilledTake("defaults", app->folder + QStringLiteral("/defaults.json"));
    test::reportKilledTake("log", m.log().fileURL());
    test::reportKilledTake("data", qEnvironmentVariable("XDG_DATA_HOME"));
    test::reportKilledTake("home", qEnvironmentVariable("HOME"));
    CueManager& cues = m.cueManager();
    int recorded = 0;
    QObject::connect(&cues, &CueManager::cueRecorded, [&recorded](const QUuid&) { ++recorded; });
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isCueInputListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    AppState& state = m.appState();
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                std::chrono::seconds(90)));
    test::reportKilledTake("take", m.recordingManager().outputURL());
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    ASSERT_TRUE(test::waitUntil([&] { return guard.isArmed() && guard.watchdogPid() > 0; }, std::chrono::seconds(30)));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("sentinel", guard.sentinelPath());

    const test::UdpTestSocket console;
    const auto fireCue = [&](int number) { fireEosCue(console, cuePort, cues, number); };
    ASSERT_NO_FATAL_FAILURE(fireCue(1));
    ASSERT_NO_FATAL_FAILURE(fireCue(2));
    ASSERT_TRUE(test::waitUntil([&] { return recorded == 2; }, std::chrono::seconds(30)));
    // fusefat takes no write into a file that still lies within its first
    // cluster (fails it with EPERM): the movie the next launch gets back
    // holds more than the largest FAT cluster (64 KiB) before the folder
    // hangs, so the recovery's save is appended to it as on any drive.
    constexpr qint64 kLargestFatCluster = 64 * 1024;
    const QString movie = m.recordingManager().outputURL();
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo(movie).size() > 2 * kLargestFatCluster; },
                                std::chrono::seconds(90)))
        << QFileInfo(movie).size() << " bytes in " << movie.toStdString();
    test::reportKilledTake("ready", QString::number(state.recordingTimestamp, 'f', 2));
    // The parent stops the folder's daemon, then makes this file.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(go); }, std::chrono::seconds(60)));
    const double hungFrom = state.recordingTimestamp;
    ASSERT_NO_FATAL_FAILURE(fireCue(3));
    // Some picture waits in memory for the folder.
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > hungFrom + 3; }, std::chrono::seconds(60)));
    test::reportKilledTake("quit", QString::number(state.recordingTimestamp, 'f', 2));
    ::kill(::getpid(), SIGTERM);
    // The signal's quit: the take's stop, its bound, then the teardown.
    ASSERT_TRUE(test::waitUntil([&] { return quit.isQuitting(); }, std::chrono::minutes(3)));
    test::reportKilledTake("quitting", QString());
    // What the application's main does once its event loop has ended; the
    // process then ends as it does.
    app->delegate->willTerminateWork();
    closeAppWindows(app->registry);
    m.log().info(QStringLiteral("app"), QStringLiteral("Quit"));
    app->defaults.synchronize();
    m.log().flush();
    app->window.reset();
    app->delegate.reset();
    app->managers.reset();
    test::reportKilledTake("ended", QString());
    std::fflush(stdout);
    ::_exit(0);
}

TEST(AppHungFolderJack, AQuitWhileTheFolderHangsLeavesTheTakeToTheNextLaunch)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    for (const char* tool : {"ffprobe"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            CORVALLET_MISSING() << tool << " is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    test::JackDummyServer jack;
    if (!jack.isRunning())
        CORVALLET_MISSING() << jack.failure();
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString go = test::makeTempDir(QStringLiteral("hung-quit")) + QStringLiteral("/go");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kHungQuitFolderVariable), folder);
    environment.insert(QString::fromLatin1(kHungQuitGoVariable), go);
    // The child's folders stay for the next launch, which reads them.
    environment.insert(QStringLiteral("CORVALLET_KEEP_TEST_FILES"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AppHungFolderQuitChild.DISABLED_RecordsUntilQuitWhileTheFolderHangs")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QString output;
    QHash<QString, QString> said;
    const auto read = [&] {
        for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output))
            said.insert(line.key, line.value);
    };
    const auto childSaid = [&](const char* key, std::chrono::seconds limit) {
        return test::waitUntil(
            [&] {
                child.waitForReadyRead(10);
                read();
                return said.contains(QString::fromLatin1(key)) || child.state() != QProcess::Running;
            },
            limit)
            && said.contains(QString::fromLatin1(key));
    };
    ASSERT_TRUE(childSaid("ready", std::chrono::seconds(180))) << output.toStdString();
    daemon.stop();
    {
        QFile made(go);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(childSaid("quit", std::chrono::seconds(60))) << output.toStdString();
    QElapsedTimer quitting;
    quitting.start();
    const QString logPath = said.value(QStringLiteral("log"));
    const QString take = said.value(QStringLiteral("take"));
    ASSERT_TRUE(take.startsWith(folder)) << take.toStdString();
    // The quit's last resort speaks while the folder still hangs.
    QString lastResort;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            child.waitForReadyRead(10);
            read();
            QFile log(logPath);
            if (!log.open(QIODevice::ReadOnly))
                return false;
            for (const QString& line : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n')))
                if (line.contains(QStringLiteral("Quit still not finished")))
                    lastResort = line;
            return !lastResort.isEmpty() || child.state() != QProcess::Running;
        },
        std::chrono::minutes(3)))
        << output.toStdString();
    ASSERT_FALSE(lastResort.isEmpty()) << output.toStdString();
    const double lastResortAt = double(quitting.elapsed()) / 1000;
    // While the folder does not answer, the process is held in the kernel:
    // the log says so and names what waits, never that it is ending it.
    EXPECT_FALSE(lastResort.contains(QStringLiteral("ending the process"))) << lastResort.toStdString();
    EXPECT_TRUE(lastResort.contains(folder)) << lastResort.toStdString();
    EXPECT_TRUE(lastResort.contains(QFileInfo(take).fileName())) << lastResort.toStdString();
    EXPECT_TRUE(lastResort.contains(QStringLiteral("until the folder answers"))) << lastResort.toStdString();
    daemon.resume();
    ASSERT_TRUE(child.waitForFinished(120000)) << output.toStdString();
    const double quitSeconds = double(quitting.elapsed()) / 1000;
    read();
    output += QString::fromUtf8(child.readAll());
    // The relaunch watchdog is the next launch's business here.
    if (const qint64 watchdog = said.value(QStringLiteral("watchdog")).toLongLong(); watchdog > 0) {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(watchdog));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains("sh"))
            ::kill(pid_t(watchdog), SIGKILL);
    }

    // The take did not finish: its guard and its mark are left for the
    // next launch.
    const QString sentinel = said.value(QStringLiteral("sentinel"));
    EXPECT_TRUE(QFileInfo::exists(sentinel)) << sentinel.toStdString() << "\n" << output.toStdString();
    UserDefaults left(said.value(QStringLiteral("defaults")));
    ASSERT_EQ(TakeMarks::markedTakes(left), QStringList{take}) << output.toStdString();

    // The next launch, in the child's folders, with the mark it left.
    qputenv("XDG_DATA_HOME", said.value(QStringLiteral("data")).toLocal8Bit());
    qputenv("HOME", said.value(QStringLiteral("home")).toLocal8Bit());
    test::WiredApp next([&](UserDefaults& defaults) { TakeMarks::mark(defaults, take); },
                        test::WiredApp::Windows::shownMainWindow);
    next.delegate->finishLaunching();
    AppState& state = next.managers->appState();
    ASSERT_TRUE(test::waitUntil([&] { return state.crashRecoveryNotice().has_value(); }, std::chrono::seconds(60)));
    const QString banner = *state.crashRecoveryNotice();
    EXPECT_FALSE(state.crashRecoveryAutoArm()) << banner.toStdString();
    std::optional<AppNotice> told;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const AppNotice& notice : next.alerts.openNotices())
                if (notice.title == QStringLiteral("Take Recovered"))
                    told = notice;
            return told.has_value();
        },
        std::chrono::seconds(60)));
    const QString sidecar = TakeCompanionFiles::sidecarPath(take);
    // What was recovered, what was lost and where every cue is.
    EXPECT_TRUE(told->message.contains(QFileInfo(take).fileName())) << told->message.toStdString();
    EXPECT_TRUE(told->message.contains(QStringLiteral("3 cues"))) << told->message.toStdString();
    EXPECT_TRUE(told->message.contains(sidecar)) << told->message.toStdString();
    EXPECT_TRUE(told->message.contains(QStringLiteral(" lost"))) << told->message.toStdString();

    // Every cue is beside the take and in its movie.
    QFile saved(sidecar);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << told->message.toStdString();
    const Expected<SidecarData> record = SidecarData::decode(saved.readAll());
    ASSERT_TRUE(record) << record.error().message.toStdString();
    QList<double> numbers;
    for (const CueEvent& cue : record->cues)
        numbers.append(cue.cueNumber);
    EXPECT_EQ(numbers, (QList<double>{1, 2, 3}));
    // The recovery says whether its save reached the movie, and why not when
    // it did not: nothing is waited for that was not saved.
    ASSERT_TRUE(told->message.contains(QStringLiteral(" and in the movie."))) << told->message.toStdString();
    // The movie's own cue metadata, read from a copy of the movie that
    // fusefat's reads that seek back cannot garble (see copyOffFatDrive). On
    // this FAT drive a read made a moment after the recovery's save was
    // closed can still meet the file as it was before the save, so the read
    // is repeated until the save is there.
    const QString copies = test::makeTempDir(QStringLiteral("hung-quit-movie"));
    QString copy;
    std::optional<std::optional<SidecarData>> latest;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            copy = test::copyOffFatDrive(take, copies);
            const auto read = AppendedCueMetadata().latestVersion(copy);
            if (read && *read)
                latest = *read;
            return latest.has_value() && latest->has_value() && (*latest)->cues.size() == 3;
        },
        std::chrono::seconds(60)))
        << told->message.toStdString() << "\n" << [&] {
               // When the movie lacks them: what it holds, and what the
               // next launch and the cue saves logged.
               QString what = QStringLiteral("the movie: %1 bytes, %2 read off the drive;")
                                  .arg(QFileInfo(take).size())
                                  .arg(QFileInfo(copy).size());
               if (const auto versions = AppendedCueMetadata().readVersions(copy))
                   for (const AppendedCueMetadata::Version& version : *versions)
                       what += QStringLiteral(" a save at %1 of %2 bytes, %3 cues;")
                                   .arg(version.offset).arg(version.length).arg(version.cueCount);
               else
                   what += QStringLiteral(" unreadable: ") + versions.error().message;
               next.managers->log().flush();
               QFile log(next.managers->log().fileURL());
               if (log.open(QIODevice::ReadOnly))
                   what += QStringLiteral("\nthe next launch's log:\n") + QString::fromUtf8(log.readAll());
               // The movie's cue saves log in the shared log.
               for (const AppLogEntry& entry : AppLogManager::shared().entries())
                   if (entry.category == QLatin1String("metadata"))
                       what += QStringLiteral("\n") + entry.level + QLatin1Char(' ') + entry.message;
               return what.toStdString();
           }();
    const std::vector<double> pictures = test::takePictureTimes(copy);
    ASSERT_FALSE(pictures.empty());
    std::printf("quit while the folder hung: SIGTERM at take time %s s; the last resort spoke after %.1f s: \"%s\"; "
                "the process ended %.1f s after the SIGTERM, once the folder answered again; the next launch: "
                "\"%s\" / \"%s\"; the movie holds picture to %.2f s\n",
                qPrintable(said.value(QStringLiteral("quit"))), lastResortAt, qPrintable(lastResort), quitSeconds,
                qPrintable(banner), qPrintable(told->message), pictures.back());
    QThreadPool::globalInstance()->waitForDone();
}

// A Record while the recording folder hangs: it says at once that it waits
// for the folder (the log and the toast), then the take starts once the
// folder answers within the bound, and is refused, said on a notice, when it
// does not; a Record while that folder still has not answered is refused at
// once, and one after it answers again records.
TEST(AppHungFolderJack, ARecordWhileTheFolderHangsSaysItWaitsThenStartsOrIsRefusedWithinTheBound)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));
    int controlPort = 0;
    {
        const test::UdpTestSocket held("0.0.0.0");
        controlPort = held.port();
    }
    test::WiredApp app(
        [&](UserDefaults& d) {
            d.set(QStringLiteral("corvallet.osc.control.enabled"), true);
            d.set(QStringLiteral("corvallet.osc.control.port"), controlPort);
        },
        test::WiredApp::Windows::shownMainWindow);
    AppManagers& m = *app.managers;
    AppState& state = m.appState();
    ASSERT_TRUE(test::waitUntil([&] { return m.oscManager().isRemoteControlListening(); }, std::chrono::seconds(30)));
    const test::UdpTestSocket desk;
    const auto fromDesk = [&](const char* address) {
        desk.sendTo(OSCPacket::encodeStringMessage(QString::fromLatin1(address)), std::uint16_t(controlPort));
    };
    ASSERT_NO_FATAL_FAILURE(test::startLiveTakeCapture(m));
    state.setRecordingFolder(QUrl::fromLocalFile(folder));
    state.setShowName(QStringLiteral("Hamlet"));
    LiveTakeController* controller = app.delegate->liveScreen()->takeController();
    ASSERT_NE(controller, nullptr);
    QSignalSpy refused(controller, &LiveTakeController::errorRaised);
    QSignalSpy ended(controller, &LiveTakeController::finalizationFinished);
    QStringList said;
    QObject context;
    QObject::connect(&AppLogManager::shared(), &AppLogManager::entryAdded, &context, [&](const AppLogEntry& entry) {
        if (entry.category == QLatin1String("recording") || entry.category == QLatin1String("osc"))
            said.append(entry.level + QLatin1Char(' ') + entry.message);
    });
    QObject::connect(&state, &AppState::safetyToastChanged, &context, [&] {
        if (state.safetyToast())
            said.append(QStringLiteral("TOAST ") + *state.safetyToast());
    });
    const auto saidHas = [&](const QString& words) {
        return std::any_of(said.cbegin(), said.cend(), [&](const QString& line) { return line.contains(words); });
    };
    const QString waits = QStringLiteral("Record waits for the recording folder ") + folder;
    const QString refusal = QStringLiteral("Record refused: the recording folder ") + folder;
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    const auto stopTake = [&] {
        const qsizetype before = ended.count();
        state.setRequestStop(true);
        ASSERT_TRUE(test::waitUntil([&] { return ended.count() > before && !state.isFinalizingRecording(); },
                                    std::chrono::seconds(90)))
            << said.join(QLatin1Char('\n')).toStdString();
    };

    // The folder answers within the bound: the Record said it waited, then
    // the take starts.
    daemon.stop();
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return saidHas(waits); }, std::chrono::seconds(60)))
        << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(saidHas(QStringLiteral("TOAST ") + LiveTakeController::folderWaitText()));
    EXPECT_FALSE(state.isRecording());
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                                std::chrono::seconds(90)))
        << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(saidHas(QStringLiteral("answered after")));
    EXPECT_FALSE(saidHas(refusal));
    ASSERT_NO_FATAL_FAILURE(stopTake());

    // Record, Stop, Record from the desk while the start waits for the
    // folder: the last request wins, so the take starts once it answers.
    said.clear();
    daemon.stop();
    fromDesk("/corvallet/record");
    ASSERT_TRUE(test::waitUntil([&] { return saidHas(waits); }, std::chrono::seconds(60)))
        << said.join(QLatin1Char('\n')).toStdString();
    fromDesk("/corvallet/stop");
    fromDesk("/corvallet/record");
    // The second Record is taken up (it comes in the datagram after the stop's).
    ASSERT_TRUE(test::waitUntil(
        [&] { return saidHas(QStringLiteral("Record after a Stop: the take being prepared starts after all")); },
        std::chrono::seconds(60)))
        << said.join(QLatin1Char('\n')).toStdString();
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                                std::chrono::seconds(90)))
        << said.join(QLatin1Char('\n')).toStdString();
    ASSERT_NO_FATAL_FAILURE(stopTake());

    // It does not: the Record is refused at its bound, with the reason.
    said.clear();
    daemon.stop();
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return saidHas(refusal); }, std::chrono::seconds(90)))
        << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(saidHas(waits));
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.first().first().toString(), LiveTakeController::folderNotAnsweringText(folder));
    EXPECT_FALSE(state.isRecording());
    EXPECT_FALSE(state.recordPreparing);
    // Another while it still hangs is refused at once, and said so: it did
    // not wait for the folder, the reading before it still does.
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return refused.count() == 2; }, std::chrono::seconds(30)));
    EXPECT_FALSE(state.recordPreparing);
    EXPECT_TRUE(refused.last().first().toString().startsWith(
        QStringLiteral("The recording folder has not answered for ")))
        << refused.last().first().toString().toStdString();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return saidHas(QStringLiteral("Record refused at once: the recording folder ") + folder
                           + QStringLiteral(" has not answered a reading for "));
        },
        std::chrono::seconds(30)))
        << said.join(QLatin1Char('\n')).toStdString();

    // The folder answers again: the next Record records.
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return saidHas(QStringLiteral("answered again")); }, std::chrono::seconds(90)))
        << said.join(QLatin1Char('\n')).toStdString();
    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 0.5; },
                                std::chrono::seconds(90)))
        << said.join(QLatin1Char('\n')).toStdString();
    ASSERT_NO_FATAL_FAILURE(stopTake());
    m.cameraManager().stopSession();
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppHungFolderTest_cpp
