// Crew notes answered while the recording folder hangs, and a kill: the
// folder is a FAT image served by fusefat in a mount namespace of its own
// (support/FatDrive.h). A child process (this test program again, filtered
// to its child case) runs the whole application recording a take into that
// folder with the notes server on; the parent posts notes with curl as a
// crew phone does. While the folder takes writes a note is answered once the
// take's journal holds it; once the fusefat daemon is stopped a note is
// answered within the bound as held on the computer, not yet saved. The
// child is then killed with SIGKILL, the folder comes back and the next
// launch recovers the take: every note answered as saved is in it.
#include "LiveTakeCapture.h"
#include "WiredApp.h"

#include "appstate/AppState.h"
#include "appstate/CrashRecoveryManager.h"
#include "log/AppNotice.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/CueManager.h"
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
#include "support/TakeTools.h"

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

#include <cstdio>

namespace AppHungFolderNotesTest_cpp {

using namespace corvallet;

namespace {

constexpr auto kNotesChildFolderVariable = "CORVALLET_HUNG_NOTES_FOLDER";

// The child: records with the notes server on until it is killed. It runs
// only when the test below asks for it by name.
TEST(AppHungFolderNotesChild, DISABLED_RecordsWithTheNotesServerOnUntilKilled)
{
    const QString folder = qEnvironmentVariable(kNotesChildFolderVariable);
    ASSERT_FALSE(folder.isEmpty()) << "runs only as the child of AppHungFolderNotesJack, which gives it the folder";
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    test::reportKilledTake("defaults", app.folder + QStringLiteral("/defaults.json"));
    AppManagers& m = *app.managers;
    NotesServer& notes = m.notesServer();
    notes.setPort(0);
    notes.setEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return notes.isListening(); }, std::chrono::seconds(30)));
    ASSERT_NO_FATAL_FAILURE(test::recordLiveTake(m, folder));
    ASSERT_TRUE(test::waitUntil([&] { return !m.cueManager().cueJournalPath().isEmpty(); }, std::chrono::seconds(30)));
    test::reportKilledTake("take", m.recordingManager().outputURL());
    test::reportKilledTake("journal", m.cueManager().cueJournalPath());
    // The crash guard's relaunch watchdog would start this program again
    // after the kill: the parent ends it first.
    CrashRecoveryManager& guard = CrashRecoveryManager::shared();
    test::waitUntil([&] { return guard.watchdogPid() > 0; }, std::chrono::seconds(30));
    test::reportKilledTake("watchdog", QString::number(guard.watchdogPid()));
    test::reportKilledTake("ready", QString::number(notes.boundPort()));
    test::waitUntil([] { return false; }, std::chrono::minutes(5));
    ADD_FAILURE() << "the child was not killed";
}

struct PostedNote {
    QString text;
    int status = 0;
    QJsonObject answer;
};

TEST(AppHungFolderNotesJack, ANoteIsAnsweredAsSavedOnlyOnceItsJournalHoldsItAndEverySavedOneOutlivesAKill)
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
    child.start(kNotesChildFolderVariable, folder, QStringLiteral("AppHungFolderNotesChild.DISABLED_RecordsWithTheNotesServerOnUntilKilled"));
    ASSERT_TRUE(child.process.waitForStarted(30000));
    const QString& output = child.output;
    ASSERT_TRUE(child.waitForReport("ready")) << output.toStdString();
    const int port = child.report("ready").toInt();
    const QString defaults = child.report("defaults"), take = child.report("take"), journal = child.report("journal");

    QList<PostedNote> posted;
    const auto post = [&](const QString& text) {
        QProcess curl;
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("text"), text},
                                                          {QStringLiteral("clientId"), QUuid::createUuid().toString()}})
                                    .toJson(QJsonDocument::Compact);
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("60"), QStringLiteral("-w"),
                    QStringLiteral("\n%{http_code}"), QStringLiteral("-X"), QStringLiteral("POST"),
                    QStringLiteral("--data-binary"), QString::fromUtf8(body),
                    QStringLiteral("http://127.0.0.1:%1/api/note").arg(port)});
        while (!curl.waitForFinished(50))
            child.read();
        child.read();
        const QByteArray out = curl.readAllStandardOutput();
        PostedNote note{text, out.mid(out.lastIndexOf('\n') + 1).toInt(),
                        QJsonDocument::fromJson(out.left(out.lastIndexOf('\n'))).object()};
        posted.append(note);
        return note;
    };

    // The folder takes writes: each note is answered once the journal holds it.
    for (const QString& text : {QStringLiteral("Healthy 1"), QStringLiteral("Healthy 2")}) {
        const PostedNote note = post(text);
        ASSERT_EQ(note.status, 200) << output.toStdString();
        EXPECT_EQ(note.answer.value(QStringLiteral("ok")), QJsonValue(true));
        QFile lines(journal);
        ASSERT_TRUE(lines.open(QIODevice::ReadOnly)) << journal.toStdString();
        EXPECT_TRUE(lines.readAll().contains(text.toUtf8())) << text.toStdString();
    }

    // The folder hangs: a note is answered as held, not yet saved.
    daemon.stop();
    for (const QString& text : {QStringLiteral("Hung 1"), QStringLiteral("Hung 2"), QStringLiteral("Hung 3")}) {
        const PostedNote note = post(text);
        EXPECT_EQ(note.status, 202) << text.toStdString() << " " << QJsonDocument(note.answer).toJson().toStdString();
        EXPECT_EQ(note.answer.value(QStringLiteral("held")), QJsonValue(true));
        EXPECT_EQ(note.answer.value(QStringLiteral("reason")).toString(), QStringLiteral("held, not yet saved"));
    }

    // The kill, while the folder still hangs; then the folder comes back.
    child.kill();
    daemon.resume();
    ASSERT_TRUE(child.waitForEnd(std::chrono::seconds(120)));
    ASSERT_TRUE(QFileInfo(take).isFile()) << output.toStdString();

    // The next launch, with the mark the child left.
    ASSERT_EQ(TakeMarks::markedTakes(UserDefaults(defaults)), QStringList{take});
    test::WiredApp next([&](UserDefaults& d) { TakeMarks::mark(d, take); });
    std::optional<QStringList> recovered;
    next.delegate->recoverInterruptedTakes([&](const QStringList& found) { recovered = found; });
    ASSERT_TRUE(test::waitUntil([&] { return recovered.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(*recovered, QStringList{take});
    // The record the recovery puts beside the take, which it writes before
    // it touches the movie.
    std::optional<AppNotice> told;
    for (const AppNotice& notice : next.alerts.openNotices())
        if (notice.title == QStringLiteral("Take Recovered"))
            told = notice;
    ASSERT_TRUE(told) << output.toStdString();
    QFile beside(sidecarCandidateURLs(take).first());
    ASSERT_TRUE(beside.open(QIODevice::ReadOnly)) << told->message.toStdString();
    const Expected<SidecarData> record = SidecarData::decode(beside.readAll(), QFileInfo(take).fileName());
    ASSERT_TRUE(record) << record.error().message.toStdString();
    QStringList kept;
    for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
        kept.append(note.text);

    // The movie's own cue metadata, where the recovery says it saved them
    // there too (a write the drive refuses after the kill is said instead).
    // On this FAT drive a read made a moment after that save was closed can
    // still meet the file as it was before it (the same bytes read a few
    // milliseconds later hold it), so the read is repeated until it is there.
    if (told->message.contains(QStringLiteral(" and in the movie."))) {
        std::optional<SidecarData> latest;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                const auto read = AppendedCueMetadata().latestVersion(take);
                if (read && *read)
                    latest = **read;
                return latest.has_value();
            },
            std::chrono::seconds(60)))
            << told->message.toStdString();
        QStringList inMovie;
        for (const NoteEvent& note : latest->notes.value_or(QList<NoteEvent>{}))
            inMovie.append(note.text);
        EXPECT_EQ(inMovie, kept);
    } else {
        std::printf("the recovered take's movie was not written: %s\n", qPrintable(told->message));
        EXPECT_TRUE(told->message.contains(QStringLiteral("not in the movie"))) << told->message.toStdString();
    }

    // Every note answered as saved came back; none came twice.
    int saved = 0, savedKept = 0, held = 0, heldKept = 0;
    for (const PostedNote& note : posted) {
        EXPECT_LE(kept.count(note.text), 1) << note.text.toStdString();
        const bool back = kept.contains(note.text);
        if (note.status == 200) {
            ++saved;
            savedKept += back ? 1 : 0;
            EXPECT_TRUE(back) << note.text.toStdString() << " was answered as saved and is lost";
        } else {
            ++held;
            heldKept += back ? 1 : 0;
        }
    }
    EXPECT_EQ(saved, 2);
    std::printf("notes after a kill while the folder hung: %d answered as saved, %d of them recovered; %d answered as "
                "held, not yet saved, %d of them recovered\n",
                saved, savedKept, held, heldKept);
    QThreadPool::globalInstance()->waitForDone();
}

}  // namespace

}  // namespace AppHungFolderNotesTest_cpp
