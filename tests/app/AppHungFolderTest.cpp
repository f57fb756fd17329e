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

#include "app/wiring/AppWiringPreflight.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "log/AppLogManager.h"
#include "model/CueEvent.h"
#include "model/SidecarData.h"
#include "model/TakeCompanionFiles.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "recording/MirrorSettings.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"
#include "support/UdpTestSocket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace AppHungFolderTest_cpp {

using namespace corvallet;

namespace {

// A crew phone: asks the notes server for its state twice a second with
// curl (each answer awaited at most 10 s) and counts the answers.
class NotesServerPoller {
public:
    explicit NotesServerPoller(quint16 port) : m_url(QStringLiteral("http://127.0.0.1:%1/api/state").arg(port))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { ask(); });
        m_timer.start(500);
    }

    void stopAsking() { m_timer.stop(); }
    bool allAnswered() const { return m_done == m_asked; }
    int asked() const { return m_asked; }
    int answered() const { return m_answered; }
    const QStringList& failures() const { return m_failures; }

private:
    void ask()
    {
        auto* process = new QProcess(&m_context);
        ++m_asked;
        QObject::connect(process, &QProcess::finished, &m_context, [this, process](int, QProcess::ExitStatus) {
            const QByteArray code = process->readAllStandardOutput();
            if (code == "200")
                ++m_answered;
            else
                m_failures.append(QStringLiteral("HTTP '%1'").arg(QString::fromLatin1(code)));
            ++m_done;
            process->deleteLater();
        });
        process->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                                                QStringLiteral("--max-time"), QStringLiteral("10"), m_url});
    }

    QString m_url;
    QObject m_context;
    QTimer m_timer;
    int m_asked = 0;
    int m_done = 0;
    int m_answered = 0;
    QStringList m_failures;
};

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
        console.sendTo(OSCPacket::encodeStringMessage(QStringLiteral("/eos/out/event/cue/1/%1/fire").arg(number),
                                                      {QStringLiteral("Scene %1").arg(number)}),
                       std::uint16_t(cuePort));
        ASSERT_TRUE(test::waitUntil([&] { return cues.liveCues().size() == number; }, std::chrono::seconds(30)))
            << number;
        cueStamps.append(cues.liveCues().last().videoTimestamp);
    };

    state.setRequestRecord(true);
    ASSERT_TRUE(test::waitUntil([&] { return state.isRecording() && state.recordingTimestamp > 1.0; },
                                std::chrono::seconds(90)));
    const QString take = recorder.outputURL();
    ASSERT_TRUE(take.startsWith(folder)) << take.toStdString();
    NotesServerPoller phone(notes.boundPort());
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
    EXPECT_TRUE(logged(QStringLiteral("Recording not finished: the recording folder ") + folder))
        << recordingLog.join(QLatin1Char('\n')).toStdString();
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
    ASSERT_FALSE(pictures.empty());
    EXPECT_GT(pictures.back(), secondStall);
    const std::vector<double> mirrored = test::takePictureTimes(mirrorTake);
    ASSERT_FALSE(mirrored.empty());
    EXPECT_GE(mirrored.back(), ended.at(3).videoTimestamp);
    const QString recordFile = TakeCompanionFiles::sidecarPath(take);
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(recordFile); }, std::chrono::seconds(60)));
    QFile saved(recordFile);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const Expected<SidecarData> record = SidecarData::decode(saved.readAll());
    ASSERT_TRUE(record) << record.error().message.toStdString();
    ASSERT_EQ(record->cues.size(), 4);
    EXPECT_TRUE(record->cues.at(3).pastMovieEnd);
    const QList<ShowEvent> events = record->showEvents.value_or(QList<ShowEvent>{});
    EXPECT_TRUE(std::any_of(events.cbegin(), events.cend(), [&](const ShowEvent& event) {
        return event.title == QStringLiteral("Picture missing")
            && event.detail.contains(TakePictureLoss::Summary::holeText(lost.holes.last()));
    })) << lost.holesText().toStdString();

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

}  // namespace

}  // namespace AppHungFolderTest_cpp
