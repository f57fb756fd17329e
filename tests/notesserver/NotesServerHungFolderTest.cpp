// The notes server while the show's still folder hangs (a share whose server
// went away): the folder is a FAT image served by fusefat in a mount
// namespace of its own, its daemon stopped. A request for a still waits for
// the folder; the state and the other pages answer meanwhile, and the still
// is served once the folder is back.
#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace NotesServerHungFolderTest_cpp {

using namespace corvallet;

namespace {

const QByteArray kStill = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'j') + QByteArray("\xFF\xD9", 2);

// curl started now, read later: its HTTP status and body.
class PendingRequest {
public:
    explicit PendingRequest(const QString& url)
    {
        m_process.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"),
                                                 QStringLiteral("90"), QStringLiteral("-w"),
                                                 QStringLiteral("\n%{http_code}"), url});
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }
    bool waitForAnswer() { return test::waitUntil([&] { return finished(); }, std::chrono::seconds(100)); }
    int status()
    {
        read();
        return m_output.mid(m_output.lastIndexOf('\n') + 1).toInt();
    }
    QByteArray body()
    {
        read();
        return m_output.left(m_output.lastIndexOf('\n'));
    }

private:
    void read() { m_output += m_process.readAllStandardOutput(); }
    QProcess m_process;
    QByteArray m_output;
};

// The application's state and cues on a main scheduler the case moves, and
// the options of a notes server on them (not advertised).
struct NotesDesk {
    explicit NotesDesk(UserDefaults& defaults) : state(defaults, scheduler), cues(scheduler)
    {
        options.defaults = &defaults;
        options.advertise = false;
        options.mainScheduler = &scheduler;
    }

    // A server on these, its stills from `folder`, listening on a port the
    // system picks (isListening() says whether it came to).
    std::unique_ptr<NotesServer> listen(std::function<std::optional<QString>()> folder)
    {
        auto server = std::make_unique<NotesServer>(options);
        server->setActiveSnapshotFolder(std::move(folder));
        server->configure(&state, &cues);
        server->setPort(0);
        server->setEnabled(true);
        test::waitUntil([&] { return server->isListening(); });
        return server;
    }

    ManualScheduler scheduler;
    AppState state;
    CueManager cues;
    NotesServer::Options options;
};

TEST(NotesServerHungFolderTest, PagesAndTheAPIAnswerWhileTheStillFolderHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        CORVALLET_MISSING() << "curl is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString stills = test::fatDriveFolder() + QStringLiteral("/Run 1_note_snapshots");
    ASSERT_TRUE(QDir().mkpath(stills));
    const QString name =
        QStringLiteral("note_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    {
        QFile still(stills + QLatin1Char('/') + name);
        ASSERT_TRUE(still.open(QIODevice::WriteOnly));
        ASSERT_EQ(still.write(kStill), kStill.size());
    }

    const QDir home(test::makeTempDir(QStringLiteral("notes-hung-folder")));
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    NotesDesk desk(defaults);
    std::unique_ptr<NotesServer> server = desk.listen([stills]() -> std::optional<QString> { return stills; });
    ASSERT_TRUE(server->isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->boundPort());

    daemon.stop();
    PendingRequest still(base + QStringLiteral("/api/note-snapshot/") + name);
    // The state (whose stills are rescanned on the folder's queue) and the
    // page answer, one after another, while the still waits for its folder.
    for (int i = 0; i < 6; ++i) {
        PendingRequest page(base + (i % 2 == 0 ? QStringLiteral("/api/state") : QStringLiteral("/")));
        ASSERT_TRUE(page.waitForAnswer()) << i;
        EXPECT_EQ(page.status(), 200) << i;
    }
    EXPECT_FALSE(still.finished());

    daemon.resume();
    ASSERT_TRUE(still.waitForAnswer());
    EXPECT_EQ(still.status(), 200);
    EXPECT_EQ(still.body(), kStill);
    server.reset();
}


// The take that began last has its stills in a folder of its own while the
// last take's still folder hangs: its note reaches the pages with its still,
// and the still is served, with the hung folder's scan still waiting.
TEST(NotesServerHungFolderTest, TheNextTakesNoteKeepsItsStillWhileTheLastTakesStillFolderHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        CORVALLET_MISSING() << "curl is needed";
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString hung = test::fatDriveFolder() + QStringLiteral("/Run 1_note_snapshots");
    ASSERT_TRUE(QDir().mkpath(hung));
    const QDir home(test::makeTempDir(QStringLiteral("notes-hung-last-take")));
    const QString next = home.filePath(QStringLiteral("Run 2_note_snapshots"));
    ASSERT_TRUE(QDir().mkpath(next));

    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    NotesDesk desk(defaults);
    auto active = std::make_shared<QString>(hung);
    std::unique_ptr<NotesServer> server = desk.listen([active]() -> std::optional<QString> { return *active; });
    ASSERT_TRUE(server->isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server->boundPort());

    // The last take's folder stops answering while its stills are listed.
    daemon.stop();
    desk.scheduler.advance(std::chrono::seconds(3));
    (void)server->currentStateDocument();

    // The next take begins in its own folder; a note of it gets its still.
    *active = next;
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Follow spot late");
    note.wallClock = QDateTime::currentDateTimeUtc();
    const QString name =
        QStringLiteral("note_") + note.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    note.snapshotFilename = name;
    {
        QFile still(QDir(next).filePath(name));
        ASSERT_TRUE(still.open(QIODevice::WriteOnly));
        ASSERT_EQ(still.write(kStill), kStill.size());
    }
    desk.cues.setNotes({note});
    QString shown;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            desk.scheduler.advance(std::chrono::seconds(3));
            const QJsonArray notes = server->currentStateDocument().value(QStringLiteral("notes")).toArray();
            shown = notes.isEmpty() ? QString() : notes.first().toObject().value(QStringLiteral("snapshot")).toString();
            return shown == name;
        },
        std::chrono::seconds(30)))
        << "the note's still on the pages: \"" << shown.toStdString() << "\"";
    PendingRequest still(base + QStringLiteral("/api/note-snapshot/") + name);
    EXPECT_TRUE(test::waitUntil([&] { return still.finished(); }, std::chrono::seconds(30)));
    if (still.finished()) {
        EXPECT_EQ(still.status(), 200);
        EXPECT_EQ(still.body(), kStill);
    }
    daemon.resume();
    ASSERT_TRUE(still.waitForAnswer());
    server.reset();
}

// A note deleted from a recording opened for review while a take records in
// another folder, with the settings' folder hung (the deleted id cannot
// reach the disk): the reviewed record's own writes wait for the id, the
// live take's recovery writes land at once.
TEST(NotesServerHungFolderTest, ADeletionWaitingOnHungSettingsHoldsOnlyTheRecordItWasDeletedFrom)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    UserDefaults defaults(test::fatDriveFolder() + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("corvallet.test.seen"), true);
    bool ready = false;
    defaults.whenWritten([&] { ready = true; });
    ASSERT_TRUE(test::waitUntil([&] { return ready; }));

    const QDir reviewedFolder(test::makeTempDir(QStringLiteral("deleted-from")));
    const QDir liveFolder(test::makeTempDir(QStringLiteral("live-take")));
    const QString reviewed = reviewedFolder.filePath(QStringLiteral("Run 1.mp4"));
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = QStringLiteral("Deleted in review");
    note.wallClock = QDateTime::currentDateTimeUtc();
    {
        SidecarData record;
        record.recordingDate = QDateTime::currentDateTimeUtc().addSecs(-3600);
        record.notes = QList<NoteEvent>{note};
        QFile file(CueManager::sidecarURL(reviewed));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*record.encodedJSON());
    }

    NotesDesk desk(defaults);
    // Long enough that a write held by it is seen waiting.
    desk.options.limits.deletedNoteKeptWithin = std::chrono::minutes(10);
    NotesServer server(desk.options);
    server.configure(&desk.state, &desk.cues);

    // Take 2 records into its own folder; Run 1 is opened meanwhile.
    SidecarData live;
    live.recordingDate = QDateTime::currentDateTimeUtc();
    desk.cues.beginTake(live, QString(), QStringLiteral("00:00:00:00"));
    desk.cues.liveTakeURL = liveFolder.filePath(QStringLiteral("Run 2.mp4"));
    const QString liveRecovery = liveFolder.filePath(QStringLiteral("Run 2.recovery.json"));
    desk.cues.startRecoveryAutosave(liveRecovery, 3600);
    desk.state.setRecording(true);
    desk.cues.stashLiveTake();
    desk.cues.loadMetadata(reviewed);
    ASSERT_EQ(desk.cues.notes().size(), 1);

    daemon.stop();
    desk.cues.removeNote(note.id);
    ASSERT_TRUE(desk.cues.notes().isEmpty());
    std::optional<bool> reviewedSaved;
    desk.cues.saveMetadata(reviewed, [&](bool saved) { reviewedSaved = saved; });
    desk.cues.writeRecoveryFile(liveRecovery);
    EXPECT_TRUE(test::waitUntil([&] { return desk.cues.pendingRecoverySaves() == 0; }, std::chrono::seconds(60)))
        << "the live take's recovery write waits on the deletion from another take";
    EXPECT_TRUE(QFile::exists(liveRecovery));
    EXPECT_FALSE(reviewedSaved.has_value()) << "the reviewed record was written before the deletion's id";

    daemon.resume();
    ASSERT_TRUE(test::waitUntil([&] { return reviewedSaved.has_value() && desk.cues.pendingRecoverySaves() == 0; },
                                std::chrono::seconds(60)));
    EXPECT_TRUE(*reviewedSaved);
}

// Deletions made while the settings' folder hangs (one a person makes, each
// a cloud sync drops): those beyond what may wait are told at once they are
// not kept, never piled up behind the hung write nor told kept; the ones
// waiting are told kept once the folder answers, and so is the next one.
TEST(NotesServerHungFolderTest, DeletionsWhileTheSettingsHangAreToldNotKeptBeyondWhatMayWait)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    UserDefaults defaults(test::fatDriveFolder() + QStringLiteral("/defaults.json"));
    defaults.set(QStringLiteral("corvallet.test.seen"), true);
    std::atomic<bool> ready = false;
    defaults.whenKept([&](bool written) { ready = written; });
    ASSERT_TRUE(test::waitUntil([&] { return ready.load(); })) << "the settings never reached the drive";
    NotesDesk desk(defaults);
    NotesServer server(desk.options);
    server.configure(&desk.state, &desk.cues);

    constexpr int kDeletions = 3 * NotesServer::kMostDeletionsWaitingKept;
    std::atomic<int> keptTold = 0;
    std::atomic<int> notKeptTold = 0;
    const auto tell = [&](bool kept) { ++(kept ? keptTold : notKeptTold); };
    std::vector<QUuid> deleted;
    daemon.stop();
    auto back = qScopeGuard([&] { daemon.resume(); });
    for (int i = 0; i < kDeletions; ++i) {
        deleted.push_back(QUuid::createUuid());
        server.rememberDeletedNote(deleted.back(), std::nullopt, tell);
    }
    // Told on the caller's thread as it asked: nothing here waits on the drive.
    EXPECT_EQ(notKeptTold.load(), kDeletions - NotesServer::kMostDeletionsWaitingKept);
    EXPECT_EQ(keptTold.load(), 0) << "a deletion was told kept while its settings' folder hangs";

    daemon.resume();
    back.dismiss();
    ASSERT_TRUE(test::waitUntil([&] { return keptTold.load() == NotesServer::kMostDeletionsWaitingKept; },
                                std::chrono::seconds(60)))
        << "the waiting deletions were not told kept once the folder answered: " << keptTold.load();
    EXPECT_EQ(notKeptTold.load(), kDeletions - NotesServer::kMostDeletionsWaitingKept);
    const QUuid next = QUuid::createUuid();
    std::optional<bool> nextKept;
    server.rememberDeletedNote(next, std::nullopt, [&](bool kept) { nextKept = kept; });
    ASSERT_TRUE(test::waitUntil([&] { return nextKept.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*nextKept);
    // Every id is in the file on the drive, the ones told not kept too (a
    // later write carried them).
    UserDefaults reread(defaults.filePath());
    const QHash<QUuid, QStringList> kept = NotesServer::keptDeletedNotes(reread);
    for (const QUuid& id : deleted)
        EXPECT_TRUE(kept.contains(id)) << id.toString().toStdString();
    EXPECT_TRUE(kept.contains(next));
}

}  // namespace

}  // namespace NotesServerHungFolderTest_cpp
