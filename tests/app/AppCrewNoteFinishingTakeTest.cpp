// A crew note of a take still being finished, and a kill: the recording
// folder is a FAT image served by fusefat in a mount namespace of its own
// (support/FatDrive.h). A child process (this test program again, filtered
// to its child case) runs the whole application recording a take into that
// folder with the notes server on; the parent stops the fusefat daemon and
// stops the take from the notes page, so the take's movie end cannot be
// written and the take stays being finished. A phone's note of that take is
// then answered as held on this computer's disk; the child is killed with
// SIGKILL, the folder comes back, and the next launch recovers the take and
// files the note in it, at the moment it was begun.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "cues/AppendedCueMetadata.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "recorder/RecordingManager.h"
#include "recording/TakeMarks.h"
#include "support/FatDrive.h"
#include "support/JackDummyServer.h"
#include "support/KilledTakeReports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <optional>

namespace AppCrewNoteFinishingTakeTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kFolderVariable = "CORVALLET_FINISHING_NOTE_FOLDER";

// The child: records with the notes server on (and remote Stop allowed)
// until it is killed. It runs only when the test below asks for it by name.
TEST(AppCrewNoteFinishingTakeChild, DISABLED_RecordsWithTheNotesServerOnUntilKilled)
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "runs only as the child of AppCrewNoteFinishingTakeJack, which gives it the folder";
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    test::reportKilledTake("defaults", app.folder + QStringLiteral("/defaults.json"));
    test::reportKilledTake("data", qEnvironmentVariable("XDG_DATA_HOME"));
    AppManagers& m = *app.managers;
    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setAllowRecord(true);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    ASSERT_TRUE(notes.liveTakeId());
    test::reportKilledTake("take", m.recordingManager().outputURL());
    test::reportKilledTake("takeId", *notes.liveTakeId());
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QString::number(notes.boundPort()));
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

struct Answer {
    int status = 0;
    QJsonObject body;
};

TEST(AppCrewNoteFinishingTakeJack, ANoteOfATakeBeingFinishedIsHeldOnDiskAndFiledInItsTakeAfterAKill)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64 * 1024, std::chrono::seconds(280));
    for (const char* tool : {"curl", "ffprobe"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    test::JackDummyServer jack;
    ASSERT_TRUE(jack.isRunning()) << jack.failure();
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Shows");
    ASSERT_TRUE(QDir().mkpath(folder));

    test::KilledTakeChild child;
    child.start(kFolderVariable, folder,
                QStringLiteral("AppCrewNoteFinishingTakeChild.DISABLED_RecordsWithTheNotesServerOnUntilKilled"));
    ASSERT_TRUE(child.process.waitForStarted(30000));
    const QString& output = child.output;
    ASSERT_TRUE(child.waitForReport("ready")) << output.toStdString();
    const int port = child.report("ready").toInt();
    const QString defaults = child.report("defaults"), data = child.report("data"), take = child.report("take"),
                  takeId = child.report("takeId");
    ASSERT_FALSE(takeId.isEmpty());

    const auto ask = [&](const QString& method, const QString& path, const QByteArray& body) {
        QProcess curl;
        QStringList args{QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("-w"),
                         QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), method};
        if (!body.isEmpty())
            args << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
        curl.start(QStringLiteral("curl"), args);
        while (!curl.waitForFinished(50))
            child.read();
        child.read();
        const QByteArray out = curl.readAllStandardOutput();
        return Answer{out.mid(out.lastIndexOf('\n') + 1).toInt(),
                      QJsonDocument::fromJson(out.left(out.lastIndexOf('\n'))).object()};
    };

    // The folder hangs and the take is stopped: its movie end waits for the
    // folder, so the take is being finished.
    daemon.stop();
    ASSERT_EQ(ask(QStringLiteral("POST"), QStringLiteral("/api/record/stop"), {}).status, 200) << output.toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const Answer state = ask(QStringLiteral("GET"), QStringLiteral("/api/state"), {});
            return state.status == 200 && state.body.value(QStringLiteral("isRecording")) == QJsonValue(false);
        },
        std::chrono::seconds(60)));

    // A phone's note of that take, begun 0.4 s into it.
    const double takeTime = 0.4;
    const double clientEpoch = std::floor(double(QDateTime::currentSecsSinceEpoch()) - 5);
    const QByteArray note = QJsonDocument(QJsonObject{{QStringLiteral("text"), QStringLiteral("Written as it stopped")},
                                                      {QStringLiteral("clientId"), QUuid::createUuid().toString()},
                                                      {QStringLiteral("takeId"), takeId},
                                                      {QStringLiteral("takeTime"), takeTime},
                                                      {QStringLiteral("clientEpoch"), clientEpoch}})
                                .toJson(QJsonDocument::Compact);
    const Answer held = ask(QStringLiteral("POST"), QStringLiteral("/api/note"), note);
    EXPECT_EQ(held.status, 202) << QJsonDocument(held.body).toJson().toStdString();
    EXPECT_EQ(held.body.value(QStringLiteral("held")), QJsonValue(true));
    EXPECT_EQ(held.body.value(QStringLiteral("heldOnDisk")), QJsonValue(true))
        << QJsonDocument(held.body).toJson().toStdString();

    // The kill, while the folder still hangs; then the folder comes back.
    child.kill();
    daemon.resume();
    ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(120)));
    ASSERT_TRUE(QFileInfo(take).isFile()) << output.toStdString();

    // The next launch, with the mark the child left and its data folder (a
    // test program's is its own), as a relaunch by the same person has: the
    // take is recovered and the note filed in it, read back from the take's
    // own record.
    ASSERT_EQ(TakeMarks::markedTakes(UserDefaults(defaults)), QStringList{take});
    ASSERT_FALSE(data.isEmpty());
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    test::WiredApp next([&](UserDefaults& d) { TakeMarks::mark(d, take); });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& found) { recovered = found; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(*recovered, QStringList{take});
    std::optional<NoteEvent> filed;
    const auto noteIn = [&filed](const SidecarData& record) {
        for (const NoteEvent& n : record.notes.value_or(QList<NoteEvent>{}))
            if (n.text == QStringLiteral("Written as it stopped"))
                filed = n;
        return filed.has_value();
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            if (const auto latest = AppendedCueMetadata().latestVersion(take); latest && *latest && noteIn(**latest))
                return true;
            QFile beside(sidecarCandidateURLs(take).first());
            if (!beside.open(QIODevice::ReadOnly))
                return false;
            const Expected<SidecarData> record = SidecarData::decode(beside.readAll(), QFileInfo(take).fileName());
            return record && noteIn(*record);
        },
        std::chrono::seconds(60)))
        << "the note is not in its take's record";
    if (filed) {
        EXPECT_DOUBLE_EQ(filed->videoTimestamp, takeTime);
        EXPECT_EQ(filed->wallClock.toSecsSinceEpoch(), qint64(clientEpoch));
    }
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppCrewNoteFinishingTakeTest_cpp
