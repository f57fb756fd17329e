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
// (log, banner, Show Ready), and the notes server answers every request
// throughout.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "app/wiring/AppWiringPreflight.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "log/AppLogManager.h"
#include "model/CueEvent.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "osc/OSCPacket.h"
#include "recorder/RecordingManager.h"
#include "recording/MirrorSettings.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/UdpTestSocket.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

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
    // Room for hours of takes (the image is sparse), so no low-storage prompt holds the take.
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024);
    for (const char* tool : {"curl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    if (!jack.isRunning())
        GTEST_SKIP() << jack.failure();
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
    ASSERT_NO_FATAL_FAILURE(fireCue(1));

    // The folder takes no writes for 15 s: the picture waits in memory and
    // reaches the file once the folder is back.
    const double firstStall = state.recordingTimestamp;
    daemon.stop();
    ASSERT_TRUE(test::waitUntil([&] { return state.recordingTimestamp > firstStall + 15; }, std::chrono::seconds(120)));
    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return written > firstStall + 15; }, std::chrono::seconds(120)))
        << "written " << written;
    EXPECT_FALSE(recorder.pictureLoss().any()) << recorder.pictureLoss().statusText().toStdString();
    ASSERT_NO_FATAL_FAILURE(fireCue(2));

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

    // The notes server answered every request, through both stalls.
    daemon.resume();
    phone.stopAsking();
    ASSERT_TRUE(test::waitUntil([&] { return phone.allAnswered(); }, std::chrono::seconds(30)));
    EXPECT_GE(phone.asked(), 20);
    EXPECT_EQ(phone.answered(), phone.asked()) << phone.failures().join(QStringLiteral(", ")).toStdString();
    std::printf("hung folder: 15 s stall from %.2f s: 0 pictures lost; the folder hung from %.2f s: picture lost "
                "from %.2f s (%lld pictures, %.2f s so far); warning in the log %.2f s and on the banner %.2f s after "
                "the first lost picture; the notes server answered %d of %d requests\n",
                firstStall, secondStall, holeStart, qlonglong(losing.pictures), losing.seconds, *warnedAt - holeStart,
                *bannerAt - holeStart, phone.answered(), phone.asked());
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppHungFolderTest_cpp
