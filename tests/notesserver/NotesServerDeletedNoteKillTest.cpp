// A crew note deleted on the recording computer stays deleted over a SIGKILL
// of that computer and its relaunch: the host is a child process (this test
// program again, filtered to its child case) that records a take, takes two
// crew notes of it, and has the operator delete one; it is killed once the
// deletion is on disk. Relaunched on the same user defaults, the host is sent
// both notes again by their device: the deleted one is answered deleted and
// filed nowhere, the other is filed in its take.
#include "appstate/AppState.h"
#include "cues/CueJournal.h"
#include "cues/CueManager.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "cues/InterruptedTakeRecovery.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "recording/TakeMarks.h"
#include "support/KilledChildCase.h"
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace NotesServerDeletedNoteKillTest_cpp {

using namespace corvallet;

namespace {

// "<defaults file>".
constexpr auto kHostVariable = "CORVALLET_DELETED_NOTE_HOST";

QJsonObject crewNote(const QString& clientId, const QString& takeId)
{
    return {{QStringLiteral("text"), QStringLiteral("Note ") + clientId},
            {QStringLiteral("clientId"), clientId},
            {QStringLiteral("takeId"), takeId},
            {QStringLiteral("takeTime"), 1.0}};
}

}  // namespace

// The host: records a take, takes both notes, the operator deletes one; says
// so once its defaults are written, then waits to be killed.
TEST(NotesServerDeletedNoteKillChild, DISABLED_TakesTwoNotesAndDeletesOne)
{
    const QString file = qEnvironmentVariable(kHostVariable);
    ASSERT_FALSE(file.isEmpty()) << "runs only as the child of NotesServerDeletedNoteKill, which gives it its defaults";
    UserDefaults defaults(file);
    AppState state(defaults, mainThreadScheduler());
    CueManager cues(mainThreadScheduler());
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    NotesServer server(options);
    server.configure(&state, &cues);
    SidecarData take;
    take.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    cues.beginTake(take, QString(), QStringLiteral("00:00:00:00"));
    state.setRecording(true);
    ASSERT_TRUE(server.liveTakeId());
    const QString takeId = *server.liveTakeId();
    for (const char* id : {"kept-note", "deleted-note"}) {
        const int status = server.takeRelayedNote(crewNote(QString::fromLatin1(id), takeId), QStringLiteral("station"));
        ASSERT_TRUE(status == 200 || status == 202) << id << " answered " << status;
    }
    ASSERT_TRUE(test::waitUntil([&] { return cues.liveNotes().size() == 2; }));
    cues.removeNote(NotesServer::crewNoteId(QStringLiteral("deleted-note")));
    ASSERT_EQ(cues.liveNotes().size(), 1);
    const auto written = std::make_shared<std::atomic<bool>>(false);
    defaults.whenWritten([written] { *written = true; });
    ASSERT_TRUE(test::waitUntil([&] { return written->load(); }));
    test::reportKilledTake("deleted", takeId);
    // Killed here.
    test::waitUntil([] { return false; }, std::chrono::minutes(4));
}

namespace {

// "<defaults file>" and "record" or "journal": where the host is killed.
constexpr auto kKillVariable = "CORVALLET_DELETED_NOTE_KILL";
constexpr auto kFolderVariable = "CORVALLET_DELETED_NOTE_FOLDER";

QString takeIn(const QString& folder)
{
    return folder + QStringLiteral("/Hamlet_Show_2A.mp4");
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The host of the two kills below, on the same defaults a relaunch reads.
struct Host {
    explicit Host(const QString& file) : defaults(file), state(defaults, mainThreadScheduler()), cues(mainThreadScheduler())
    {
        options.defaults = &defaults;
        options.advertise = false;
        server = std::make_unique<NotesServer>(options);
        server->configure(&state, &cues);
    }
    UserDefaults defaults;
    AppState state;
    CueManager cues;
    NotesServer::Options options;
    std::unique_ptr<NotesServer> server;
};

}  // namespace

// The host killed at the instant of a deletion it is made to hold at:
// "record": a finished take's record without the deleted note was answered
// written (the playback's delete: the note dropped, the record saved);
// "journal": the defaults hold the deletion, and the live take's recovery
// file, written only after a change settles, does not yet drop the note its
// journal holds; "hidden": the same while the take's movie is still the
// writer's hidden temporary, the deletion kept under the take's own record.
TEST(NotesServerDeletedNoteKillChild, DISABLED_DeletesANoteAndIsKilledMidWay)
{
    const QString file = qEnvironmentVariable(kHostVariable);
    const QString where = qEnvironmentVariable(kKillVariable);
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ASSERT_FALSE(file.isEmpty() || where.isEmpty() || folder.isEmpty())
        << "runs only as the child of NotesServerDeletedNoteKill, which gives it its defaults";
    Host host(file);
    const QUuid deleted = NotesServer::crewNoteId(QStringLiteral("deleted-note"));
    const auto killHere = [] { ::kill(::getpid(), SIGKILL); };
    if (where == QStringLiteral("record") || where == QStringLiteral("defaults")) {
        const QString movie = folder + QStringLiteral("/Act1.mov");
        SidecarData record;
        record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        QList<NoteEvent> notes;
        for (const char* id : {"kept-note", "deleted-note"}) {
            NoteEvent note;
            note.id = NotesServer::crewNoteId(QString::fromLatin1(id));
            note.text = QStringLiteral("Note ") + QString::fromLatin1(id);
            note.videoTimestamp = 1.0;
            notes.append(note);
        }
        record.notes = notes;
        const QString sidecar = sidecarCandidateURLs(movie).first();
        host.cues.applyLoadedMetadata(record, sidecar, movie);
        ASSERT_EQ(host.cues.notes().size(), 2);
        if (where == QStringLiteral("defaults")) {
            // The record holds both notes on disk; its folder then takes
            // no write (a slow drive): the defaults take the deletion and
            // the host is killed before the record does.
            bool landed = false;
            ASSERT_TRUE(host.cues.saveMetadata(movie, [&landed](bool saved) { landed = saved; }));
            ASSERT_TRUE(test::waitUntil([&] { return landed; })) << "the record with both notes was never written";
            const std::function<void()> slowDrive = host.cues.holdSaves(std::chrono::minutes(4));
            host.cues.removeNote(deleted);
            host.cues.sidecarMeta->notes = host.cues.notes();
            host.defaults.whenWritten(killHere);
            ASSERT_TRUE(host.cues.saveMetadata(movie));
            test::waitUntil([] { return false; }, std::chrono::minutes(4));
            return;
        }
        host.cues.removeNote(deleted);
        host.cues.sidecarMeta->notes = host.cues.notes();
        ASSERT_TRUE(host.cues.saveMetadata(movie, [killHere](bool saved) {
            if (saved)
                killHere();
        }));
    } else {
        const QString take = takeIn(folder);
        const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
        TakeMarks::mark(host.defaults, take);
        ASSERT_TRUE(host.defaults.synchronize());
        SidecarData record;
        record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
        host.cues.beginTake(record, recovery, QStringLiteral("00:00:00:00"));
        if (where == QStringLiteral("hidden")) {
            // As the recorder has it: the take is its movie's name, while
            // the writer fills a hidden temporary beside it, renamed to
            // that name at the finish the kill never reaches.
            QFile temporary(folder + QStringLiteral("/.tmp_") + QFileInfo(take).fileName());
            ASSERT_TRUE(temporary.open(QIODevice::WriteOnly) && temporary.write("mdat movie") > 0);
            host.cues.liveTakeURL = take;
        }
        host.cues.startRecoveryAutosave(recovery, 3600);
        host.state.setRecording(true);
        ASSERT_TRUE(host.server->liveTakeId());
        const QString takeId = *host.server->liveTakeId();
        for (const char* id : {"kept-note", "deleted-note"}) {
            const int status =
                host.server->takeRelayedNote(crewNote(QString::fromLatin1(id), takeId), QStringLiteral("station"));
            ASSERT_TRUE(status == 200 || status == 202) << id << " answered " << status;
        }
        const QString journal = CueJournal::pathFor(recovery);
        ASSERT_TRUE(test::waitUntil([&] { return fileBytes(journal).contains("Note deleted-note"); }))
            << "the journal never held the note";
        host.cues.removeNote(deleted);
        host.cues.scheduleRecoveryFlush();
        host.defaults.whenWritten(killHere);
    }
    // Killed here.
    test::waitUntil([] { return false; }, std::chrono::minutes(4));
}

// A kill at either instant of a deletion leaves one outcome after the
// relaunch: the note deleted, in the record the person opens, in the take a
// recovery rebuilds, and to its device sending it again; the other note
// kept.
TEST(NotesServerDeletedNoteKill, AKillMidWayThroughADeletionLeavesTheNoteDeletedEverywhereAfterTheRelaunch)
{
    for (const char* where : {"record", "journal", "defaults", "hidden"}) {
        SCOPED_TRACE(where);
        const QDir own(test::makeTempDir(QStringLiteral("deleted-note-midway")));
        const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
        test::KilledChildCase child("NotesServerDeletedNoteKillChild.DISABLED_DeletesANoteAndIsKilledMidWay",
                                    {{kHostVariable, defaultsFile},
                                     {kKillVariable, QString::fromLatin1(where)},
                                     {kFolderVariable, own.absolutePath()}},
                                    own.filePath(QStringLiteral("host.txt")));
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(child.waitForEnd()) << "the host never ended: " << child.said().toStdString();
        ASSERT_TRUE(child.killed()) << "the host was not killed mid-way: " << child.said().toStdString();

        const QString take = takeIn(own.absolutePath());
        const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
        if (QString::fromLatin1(where) == QStringLiteral("hidden"))
            ASSERT_EQ(NotesServer::keptDeletedNotes(UserDefaults(defaultsFile)).value(NotesServer::crewNoteId(QStringLiteral("deleted-note"))),
                      QStringList{standardizedFilePath(take)})
                << "the deletion is not kept under the take's own record: this case proves nothing";
        if (QString::fromLatin1(where) == QStringLiteral("journal") || QString::fromLatin1(where) == QStringLiteral("hidden"))
            ASSERT_FALSE(fileBytes(recovery).contains("Note kept-note") && !fileBytes(recovery).contains("Note deleted-note"))
                << "the recovery file dropped the note before the kill: this case proves nothing";

        // The relaunch, on the same defaults.
        Host host(defaultsFile);
        std::vector<QString> filed;
        host.server->setTakeNoteFiler([&filed](const QString&, const NoteEvent& note, const QString&,
                                               NotesServer::TakeNoteTold told) {
            filed.push_back(note.text);
            told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take.")});
        });
        // What the person opens: the finished take's record read back, or
        // the interrupted take rebuilt as the launch does.
        QByteArray opened;
        if (QString::fromLatin1(where) == QStringLiteral("record")) {
            opened = fileBytes(sidecarCandidateURLs(own.filePath(QStringLiteral("Act1.mov"))).first());
        } else if (QString::fromLatin1(where) == QStringLiteral("defaults")) {
            const QString movie = own.filePath(QStringLiteral("Act1.mov"));
            ASSERT_TRUE(fileBytes(sidecarCandidateURLs(movie).first()).contains("Note deleted-note"))
                << "the record dropped the note before the kill: this case proves nothing";
            // The take opened in the playback, and saved again.
            host.cues.loadMetadata(movie);
            ASSERT_TRUE(host.cues.sidecarMeta) << "the take's record was not read";
            SidecarData shown = *host.cues.sidecarMeta;
            shown.notes = host.cues.notes();
            const Expected<QByteArray> encoded = shown.encodedJSON();
            ASSERT_TRUE(encoded);
            opened = *encoded;
            bool saved = false;
            ASSERT_TRUE(host.cues.saveMetadata(movie, [&saved](bool ok) { saved = ok; }));
            ASSERT_TRUE(test::waitUntil([&] { return saved; }));
            EXPECT_FALSE(fileBytes(sidecarCandidateURLs(movie).first()).contains("Note deleted-note"))
                << "the record's next save wrote the deleted note back";
        } else {
            InterruptedTakeRecovery::Environment environment;
            environment.deletedNotes = NotesServer::keptDeletedNotes(host.defaults);
            const QList<InterruptedTakeRecovery::Outcome> outcomes =
                InterruptedTakeRecovery::recoverInterruptedTakes(host.defaults, environment);
            ASSERT_EQ(outcomes.size(), 1);
            opened = fileBytes(sidecarCandidateURLs(take).first());
        }
        const Expected<SidecarData> record = SidecarData::decode(opened);
        ASSERT_TRUE(record) << record.error().message.toStdString();
        QStringList texts;
        for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
            texts.append(note.text);
        EXPECT_EQ(texts, QStringList{QStringLiteral("Note kept-note")});
        // Its device sends it again: answered deleted, filed nowhere.
        const QString takeId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_EQ(host.server->takeRelayedNote(crewNote(QStringLiteral("deleted-note"), takeId), QStringLiteral("station")), 200);
        EXPECT_TRUE(filed.empty()) << "the deleted note was filed again: " << filed.front().toStdString();
    }
}

TEST(NotesServerDeletedNoteKill, ANoteDeletedBeforeTheHostIsKilledIsAnsweredDeletedOnItsResendAfterTheRelaunch)
{
    const QDir own(test::makeTempDir(QStringLiteral("deleted-note-kill")));
    const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
    test::KilledChildCase child("NotesServerDeletedNoteKillChild.DISABLED_TakesTwoNotesAndDeletesOne",
                                {{kHostVariable, defaultsFile}}, own.filePath(QStringLiteral("host.txt")));
    ASSERT_GT(child.pid(), 0);
    child.waitFor("deleted");
    const QString take = child.report("deleted");
    child.kill();
    ASSERT_TRUE(child.ended()) << "the host outlived its SIGKILL";
    ASSERT_FALSE(take.isEmpty()) << "the host never deleted its note: " << child.said().toStdString();

    // The relaunch, on the same defaults, recording nothing.
    UserDefaults defaults(defaultsFile);
    AppState state(defaults, mainThreadScheduler());
    CueManager cues(mainThreadScheduler());
    NotesServer::Options options;
    options.defaults = &defaults;
    options.advertise = false;
    NotesServer server(options);
    server.configure(&state, &cues);
    std::vector<QString> filed;
    server.setTakeNoteFiler([&filed](const QString& inTake, const NoteEvent& note, const QString&,
                                     NotesServer::TakeNoteTold told) {
        filed.push_back(inTake + QStringLiteral(" ") + note.text);
        told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take.")});
    });
    struct Case {
        const char* clientId;
        bool filed;
    };
    for (const Case& c : {Case{"deleted-note", false}, Case{"kept-note", true}}) {
        SCOPED_TRACE(c.clientId);
        filed.clear();
        EXPECT_EQ(server.takeRelayedNote(crewNote(QString::fromLatin1(c.clientId), take), QStringLiteral("station")), 200);
        if (c.filed) {
            ASSERT_EQ(filed.size(), 1u);
            EXPECT_EQ(filed.front(), take + QStringLiteral(" Note ") + QString::fromLatin1(c.clientId));
        } else {
            EXPECT_TRUE(filed.empty()) << "the note deleted before the kill came back: " << filed.front().toStdString();
        }
    }
}

// The deleted notes read back from damaged user defaults: the server starts,
// keeps every id it can read (answered deleted, filed nowhere) and says the
// rest could not be read; a torn defaults file is kept aside by the store.
TEST(NotesServerDeletedNoteKill, DamagedDeletedNotesInTheDefaultsAreSaidAndTheReadableKept)
{
    const QString key = QString::fromLatin1(NotesServerSettingsKeys::deletedNotes);
    const QString readable = NotesServer::crewNoteId(QStringLiteral("deleted-note")).toString(QUuid::WithoutBraces);
    struct Case {
        const char* name;
        QVariant value;  // none: the file itself torn
        bool keptDeleted;
        bool said;
    };
    const Case cases[] = {
        {"not a list", QVariant(qint64(42)), false, true},
        {"a list of numbers", QVariant(QVariantList{1, 2}), false, true},
        {"garbled ids among a readable one", QVariant(QStringList{QStringLiteral("0xgarbled"), readable, QString()}), true, true},
        {"readable", QVariant(QStringList{readable}), true, false},
        {"a torn file", QVariant(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir own(test::makeTempDir(QStringLiteral("deleted-note-defaults")));
        const QString file = own.filePath(QStringLiteral("defaults.json"));
        {
            UserDefaults before(file);
            before.set(key, c.value.isValid() ? c.value : QVariant(QStringList{readable}));
            ASSERT_TRUE(before.synchronize());
        }
        if (!c.value.isValid()) {
            QFile torn(file);
            ASSERT_TRUE(torn.open(QIODevice::ReadWrite));
            ASSERT_TRUE(torn.resize(torn.size() / 2));
        }
        AppLogManager log(own.filePath(QStringLiteral("log")));
        UserDefaults defaults(file);
        AppState state(defaults, mainThreadScheduler());
        CueManager cues(mainThreadScheduler());
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        options.log = &log;
        NotesServer server(options);
        server.configure(&state, &cues);
        std::vector<QString> filed;
        server.setTakeNoteFiler([&filed](const QString&, const NoteEvent& note, const QString&, NotesServer::TakeNoteTold told) {
            filed.push_back(note.text);
            told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take.")});
        });
        const QString take = QUuid::createUuid().toString(QUuid::WithoutBraces);
        EXPECT_EQ(server.takeRelayedNote(crewNote(QStringLiteral("deleted-note"), take), QStringLiteral("station")), 200);
        EXPECT_EQ(filed.empty(), c.keptDeleted) << "filed: " << filed.size();
        const auto saidDamaged = [&] {
            return std::any_of(log.entries().begin(), log.entries().end(), [](const AppLogEntry& e) {
                return e.level == QStringLiteral("WARN") && e.message.contains(QStringLiteral("deleted here before could not"));
            });
        };
        if (c.said)
            EXPECT_TRUE(test::waitUntil(saidDamaged)) << "the damaged list was not said";
        else
            EXPECT_FALSE(saidDamaged());
        const QStringList there = own.entryList(QDir::Files | QDir::Hidden);
        if (!c.value.isValid())
            EXPECT_TRUE(std::any_of(there.begin(), there.end(), [](const QString& n) { return n.contains(QStringLiteral(".corrupt-")); }))
                << "the torn defaults file was not kept aside: " << there.join(QLatin1Char(' ')).toStdString();
    }
}

// A note deleted from one record is dropped as that record is opened again,
// never from another record holding the same note: a take keeps the note
// deleted from a clip exported from it (the clip's record holds the take's
// own notes), as it is opened and after a relaunch on the same defaults.
TEST(NotesServerDeletedNoteKill, ANoteDeletedFromAClipStaysInTheTakeTheClipWasExportedFrom)
{
    const QDir own(test::makeTempDir(QStringLiteral("deleted-note-clip")));
    const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
    const QString take = own.filePath(QStringLiteral("Act1.mov"));
    const QString clip = own.filePath(QStringLiteral("Act1 scene 2.mov"));
    const QUuid deleted = NotesServer::crewNoteId(QStringLiteral("deleted-note"));
    SidecarData record;
    record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
    QList<NoteEvent> notes;
    for (const char* id : {"kept-note", "deleted-note"}) {
        NoteEvent note;
        note.id = NotesServer::crewNoteId(QString::fromLatin1(id));
        note.text = QStringLiteral("Note ") + QString::fromLatin1(id);
        note.videoTimestamp = 1.0;
        notes.append(note);
    }
    record.notes = notes;
    const auto holdsDeleted = [&](const CueManager& cues) {
        return std::ranges::any_of(cues.notes(), [&](const NoteEvent& note) { return note.id == deleted; });
    };
    {
        Host host(defaultsFile);
        for (const QString& movie : {take, clip}) {
            host.cues.applyLoadedMetadata(record, sidecarCandidateURLs(movie).first(), movie);
            bool saved = false;
            ASSERT_TRUE(host.cues.saveMetadata(movie, [&saved](bool ok) { saved = ok; }));
            ASSERT_TRUE(test::waitUntil([&] { return saved; })) << movie.toStdString() << " was never written";
        }
        // The clip is open: its note deleted, its record saved.
        host.cues.removeNote(deleted);
        host.cues.sidecarMeta->notes = host.cues.notes();
        bool saved = false;
        ASSERT_TRUE(host.cues.saveMetadata(clip, [&saved](bool ok) { saved = ok; }));
        ASSERT_TRUE(test::waitUntil([&] { return saved; }));
        ASSERT_FALSE(fileBytes(sidecarCandidateURLs(clip).first()).contains("Note deleted-note"));
        bool written = false;
        host.defaults.whenWritten([&written] { written = true; });
        ASSERT_TRUE(test::waitUntil([&] { return written; })) << "the deletion never reached the defaults";

        host.cues.loadMetadata(take);
        ASSERT_TRUE(host.cues.sidecarMeta) << "the take's record was not read";
        EXPECT_TRUE(holdsDeleted(host.cues)) << "the take lost the note deleted from its clip";
    }
    // Relaunched: the take still shows it, and a resend of the note by its
    // device is still answered deleted (it was deleted here).
    Host host(defaultsFile);
    host.cues.loadMetadata(take);
    ASSERT_TRUE(host.cues.sidecarMeta) << "the take's record was not read after the relaunch";
    EXPECT_TRUE(holdsDeleted(host.cues)) << "after a relaunch the take lost the note deleted from its clip";
    EXPECT_TRUE(NotesServer::keptDeletedNotes(host.defaults).contains(deleted));
}

// One note deleted from several records, one after another, with no write of
// those records landing (a kill came first): after a relaunch on the same
// defaults each record it was deleted from drops it as it is opened, and a
// record it was never deleted from keeps it; one deleted with no record open
// is deleted from every record, whatever record it is deleted from later.
TEST(NotesServerDeletedNoteKill, ANoteDeletedFromSeveralRecordsStaysDeletedInEachAfterARelaunch)
{
    struct Case {
        const char* name;
        std::vector<const char*> deletedFrom;  // "" : no record open
        std::vector<const char*> dropping;     // the records that drop it
    };
    const Case cases[] = {
        {"the take, then its clip", {"take", "clip"}, {"take", "clip"}},
        {"the clip, then the take", {"clip", "take"}, {"take", "clip"}},
        {"no record open, then the clip", {"", "clip"}, {"take", "clip", "copy"}},
        {"the clip, then no record open", {"clip", ""}, {"take", "clip", "copy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDir own(test::makeTempDir(QStringLiteral("deleted-note-records")));
        const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
        const QHash<QString, QString> movies{{QStringLiteral("take"), own.filePath(QStringLiteral("Act1.mov"))},
                                             {QStringLiteral("clip"), own.filePath(QStringLiteral("Act1 scene 2.mov"))},
                                             {QStringLiteral("copy"), own.filePath(QStringLiteral("Act1 copy.mov"))}};
        const QUuid deleted = NotesServer::crewNoteId(QStringLiteral("deleted-note"));
        SidecarData record;
        record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        QList<NoteEvent> notes;
        for (const char* id : {"kept-note", "deleted-note"}) {
            NoteEvent note;
            note.id = NotesServer::crewNoteId(QString::fromLatin1(id));
            note.text = QStringLiteral("Note ") + QString::fromLatin1(id);
            note.videoTimestamp = 1.0;
            notes.append(note);
        }
        record.notes = notes;
        const auto holdsDeleted = [&](const CueManager& cues) {
            return std::ranges::any_of(cues.notes(), [&](const NoteEvent& note) { return note.id == deleted; });
        };
        {
            Host host(defaultsFile);
            for (const QString& movie : movies) {
                host.cues.applyLoadedMetadata(record, sidecarCandidateURLs(movie).first(), movie);
                bool saved = false;
                ASSERT_TRUE(host.cues.saveMetadata(movie, [&saved](bool ok) { saved = ok; }));
                ASSERT_TRUE(test::waitUntil([&] { return saved; })) << movie.toStdString() << " was never written";
            }
            bool everywhere = false;
            for (const char* where : c.deletedFrom) {
                const QString name = QString::fromLatin1(where);
                if (name.isEmpty()) {
                    everywhere = true;
                    // Another manager, no record read: the note among its
                    // notes only.
                    CueManager bare(mainThreadScheduler());
                    QObject::connect(&bare, &CueManager::noteDeleted, host.server.get(), [&](const QUuid& id) {
                        host.server->rememberDeletedNote(id, bare.deletionRecord());
                    });
                    bare.addNote(notes.last(), {.intoLiveTake = false});
                    ASSERT_FALSE(bare.deletionRecord());
                    bare.removeNote(deleted);
                    continue;
                }
                // The record opened and its note deleted; its write never
                // lands.
                host.cues.applyLoadedMetadata(record, sidecarCandidateURLs(movies[name]).first(), movies[name]);
                if (everywhere) {
                    // Deleted from every record already: opened, it does
                    // not show the note, which is deleted from it all the
                    // same (as the show bible deletes it from its take).
                    EXPECT_FALSE(holdsDeleted(host.cues)) << where << " shows the note deleted from every record";
                    host.server->rememberDeletedNote(deleted, movies[name]);
                    continue;
                }
                ASSERT_TRUE(holdsDeleted(host.cues)) << where << " lost the note before it was deleted there";
                host.cues.removeNote(deleted);
            }
            bool written = false;
            host.defaults.whenWritten([&written] { written = true; });
            ASSERT_TRUE(test::waitUntil([&] { return written; })) << "the deletions never reached the defaults";
        }
        Host host(defaultsFile);
        for (auto it = movies.cbegin(); it != movies.cend(); ++it) {
            ASSERT_TRUE(fileBytes(sidecarCandidateURLs(*it).first()).contains("Note deleted-note"))
                << it.key().toStdString() << "'s record dropped the note on disk: this case proves nothing";
            host.cues.loadMetadata(*it);
            ASSERT_TRUE(host.cues.sidecarMeta) << it.key().toStdString() << "'s record was not read";
            const bool drops = std::ranges::any_of(c.dropping, [&](const char* d) { return it.key() == QLatin1String(d); });
            EXPECT_EQ(holdsDeleted(host.cues), !drops) << it.key().toStdString();
        }
        EXPECT_TRUE(NotesServer::keptDeletedNotes(host.defaults).contains(deleted));
    }
}

// The host records a take (marked, its notes in its journal), takes three
// notes; the playback opens a clip exported from an earlier record holding
// the same notes and one is deleted from the clip; back at the take, another
// is deleted from the take itself, a third from both, and a fourth with no
// record open. Killed once the defaults hold them all.
TEST(NotesServerDeletedNoteKillChild, DISABLED_DeletesFromItsClipAndFromTheTakeAndIsKilled)
{
    const QString file = qEnvironmentVariable(kHostVariable);
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ASSERT_FALSE(file.isEmpty() || folder.isEmpty())
        << "runs only as the child of NotesServerDeletedNoteKill, which gives it its defaults";
    Host host(file);
    const QString take = takeIn(folder);
    const QString clip = folder + QStringLiteral("/Hamlet_Show_2A scene 2.mp4");
    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(take);
    TakeMarks::mark(host.defaults, take);
    ASSERT_TRUE(host.defaults.synchronize());
    SidecarData fresh;
    fresh.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    host.cues.beginTake(fresh, recovery, QStringLiteral("00:00:00:00"));
    host.cues.liveTakeURL = take;
    host.cues.startRecoveryAutosave(recovery, 3600);
    host.state.setRecording(true);
    ASSERT_TRUE(host.server->liveTakeId());
    const QString takeId = *host.server->liveTakeId();
    for (const char* id : {"kept-note", "clip-deleted", "take-deleted", "both-deleted", "bible-deleted"}) {
        const int status = host.server->takeRelayedNote(crewNote(QString::fromLatin1(id), takeId), QStringLiteral("station"));
        ASSERT_TRUE(status == 200 || status == 202) << id << " answered " << status;
    }
    const QString journal = CueJournal::pathFor(recovery);
    ASSERT_TRUE(test::waitUntil([&] { return fileBytes(journal).contains("Note bible-deleted"); }))
        << "the journal never held the notes";
    // The playback opens the clip (its record holds the take's notes).
    host.cues.stashLiveTake();
    SidecarData clipRecord = fresh;
    clipRecord.notes = host.cues.liveNotes();
    host.cues.applyLoadedMetadata(clipRecord, sidecarCandidateURLs(clip).first(), clip);
    host.cues.removeNote(NotesServer::crewNoteId(QStringLiteral("clip-deleted")));
    host.cues.removeNote(NotesServer::crewNoteId(QStringLiteral("both-deleted")));
    host.cues.restoreStashedLiveTake();
    host.cues.removeNote(NotesServer::crewNoteId(QStringLiteral("take-deleted")));
    host.cues.removeNote(NotesServer::crewNoteId(QStringLiteral("both-deleted")));
    // One deleted with no record of it open (the show bible's).
    host.server->rememberDeletedNote(NotesServer::crewNoteId(QStringLiteral("bible-deleted")), std::nullopt);
    host.defaults.whenWritten([] { ::kill(::getpid(), SIGKILL); });
    // Killed here.
    test::waitUntil([] { return false; }, std::chrono::minutes(4));
}

// Killed after a note was deleted from a clip of the take it records,
// another from the take, one from both and one with no record open: the
// take rebuilt after the relaunch keeps the note deleted only from its clip,
// and drops the others.
TEST(NotesServerDeletedNoteKill, ATakeRecoveredAfterAKillKeepsTheNoteDeletedOnlyFromItsClip)
{
    const QDir own(test::makeTempDir(QStringLiteral("deleted-note-clip-kill")));
    const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
    test::KilledChildCase child("NotesServerDeletedNoteKillChild.DISABLED_DeletesFromItsClipAndFromTheTakeAndIsKilled",
                                {{kHostVariable, defaultsFile}, {kFolderVariable, own.absolutePath()}},
                                own.filePath(QStringLiteral("host.txt")));
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.waitForEnd()) << "the host never ended: " << child.said().toStdString();
    ASSERT_TRUE(child.killed()) << "the host was not killed: " << child.said().toStdString();
    const QString take = takeIn(own.absolutePath());
    ASSERT_TRUE(fileBytes(CueJournal::pathFor(EmbeddedCueMetadataStore::recoveryURL(take))).contains("Note clip-deleted"))
        << "the take's journal never held the note: this case proves nothing";

    // The relaunch recovers the take as the launch does.
    UserDefaults defaults(defaultsFile);
    InterruptedTakeRecovery::Environment environment;
    environment.deletedNotes = NotesServer::keptDeletedNotes(defaults);
    for (const char* id : {"clip-deleted", "take-deleted", "both-deleted", "bible-deleted"})
        ASSERT_TRUE(environment.deletedNotes.contains(NotesServer::crewNoteId(QString::fromLatin1(id))))
            << id << ": its deletion never reached the defaults";
    const QList<InterruptedTakeRecovery::Outcome> outcomes =
        InterruptedTakeRecovery::recoverInterruptedTakes(defaults, environment);
    ASSERT_EQ(outcomes.size(), 1);
    const Expected<SidecarData> record = SidecarData::decode(fileBytes(sidecarCandidateURLs(take).first()));
    ASSERT_TRUE(record) << record.error().message.toStdString();
    QStringList texts;
    for (const NoteEvent& note : record->notes.value_or(QList<NoteEvent>{}))
        texts.append(note.text);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Note clip-deleted"), QStringLiteral("Note kept-note")}));
}

// During a take the person opens the playback: until a recording's record is
// read there, its notes list is the take's own, and a note deleted from it is
// the take's. It stays deleted when the live take comes back, in the take's
// record written at its Stop, and as that record is opened after a relaunch.
TEST(NotesServerDeletedNoteKill, ANoteDeletedFromTheTakeRecordingBeforeAnotherRecordIsReadStaysDeletedInItsRecord)
{
    const QDir own(test::makeTempDir(QStringLiteral("deleted-note-live")));
    const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
    const QString take = own.filePath(QStringLiteral("Act2.mov"));
    const QUuid deleted = NotesServer::crewNoteId(QStringLiteral("deleted-note"));
    const auto holdsDeleted = [&](const QList<NoteEvent>& notes) {
        return std::ranges::any_of(notes, [&](const NoteEvent& note) { return note.id == deleted; });
    };
    {
        Host host(defaultsFile);
        SidecarData fresh;
        fresh.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
        host.cues.beginTake(fresh, QString(), QStringLiteral("00:00:00:00"));
        host.cues.liveTakeURL = take;
        host.state.setRecording(true);
        for (const char* id : {"kept-note", "deleted-note"}) {
            NoteEvent note;
            note.id = NotesServer::crewNoteId(QString::fromLatin1(id));
            note.text = QStringLiteral("Note ") + QString::fromLatin1(id);
            note.videoTimestamp = 1.0;
            host.cues.addNote(note);
        }
        // The playback opens (the take put aside), and the note is deleted
        // from the list it shows before another record is read.
        host.cues.stashLiveTake();
        ASSERT_TRUE(holdsDeleted(host.cues.notes()));
        host.cues.removeNote(deleted);
        bool written = false;
        host.defaults.whenWritten([&written] { written = true; });
        ASSERT_TRUE(test::waitUntil([&] { return written; })) << "the deletion never reached the defaults";
        // Back to the take, and its Stop writes its record.
        host.cues.restoreStashedLiveTake();
        EXPECT_FALSE(holdsDeleted(host.cues.liveNotes())) << "the take got the deleted note back";
        bool saved = false;
        ASSERT_TRUE(host.cues.saveMetadata(take, [&saved](bool ok) { saved = ok; }));
        ASSERT_TRUE(test::waitUntil([&] { return saved; })) << "the take's record was never written";
        const QByteArray written2 = fileBytes(sidecarCandidateURLs(take).first());
        ASSERT_TRUE(written2.contains("Note kept-note")) << written2.constData();
        EXPECT_FALSE(written2.contains("Note deleted-note")) << "the take's record holds the deleted note";
    }
    // Relaunched: the take's record as the person opens it.
    Host host(defaultsFile);
    host.cues.loadMetadata(take);
    ASSERT_TRUE(host.cues.sidecarMeta) << "the take's record was not read after the relaunch";
    EXPECT_FALSE(holdsDeleted(host.cues.notes())) << "after a relaunch the take shows the deleted note";
    EXPECT_TRUE(NotesServer::keptDeletedNotes(host.defaults).contains(deleted));
    // Kept as deleted from the take's own record: a record of it a write
    // never reached drops it as it is opened.
    EXPECT_EQ(host.defaults.stringArrayValue(QString::fromLatin1(NotesServerSettingsKeys::deletedNoteRecords)),
              QStringList{deleted.toString(QUuid::WithoutBraces) + QLatin1Char('\t')
                          + standardizedFilePath(take)});
}

namespace {

// "1": the host below tells the notes server of its take's rename first.
constexpr auto kMoveToldVariable = "CORVALLET_DELETED_NOTE_MOVE_TOLD";

QString renamedTakeIn(const QString& folder)
{
    return folder + QStringLiteral("/Hamlet_Show_2A_Act1.mp4");
}

}  // namespace

// The host: a note is deleted from the take, which is then renamed to its
// act's name at its finish (told first or not), its record moved with it
// still holding the note; killed before the take's last save.
TEST(NotesServerDeletedNoteKillChild, DISABLED_DeletesFromATakeRenamedAtItsFinishAndIsKilled)
{
    const QString file = qEnvironmentVariable(kHostVariable);
    const QString folder = qEnvironmentVariable(kFolderVariable);
    ASSERT_FALSE(file.isEmpty() || folder.isEmpty())
        << "runs only as the child of NotesServerDeletedNoteKill, which gives it its defaults";
    Host host(file);
    const QString take = takeIn(folder);
    const QString renamed = renamedTakeIn(folder);
    std::atomic<int> kept = 0;
    host.server->rememberDeletedNote(NotesServer::crewNoteId(QStringLiteral("deleted")), take,
                                     [&kept](bool landed) { kept = landed ? 1 : -1; });
    ASSERT_TRUE(test::waitUntil([&] { return kept.load() != 0; }));
    ASSERT_EQ(kept.load(), 1) << "the deletion never reached the defaults";
    if (qEnvironmentVariable(kMoveToldVariable) == QStringLiteral("1")) {
        const auto written = host.server->recordMoving(take, renamed);
        ASSERT_TRUE(written) << "the rename named no deletion";
        ASSERT_TRUE(written(std::chrono::minutes(1))) << "the new name never reached the defaults";
    }
    SidecarData record;
    record.recordingDate = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 600, Qt::UTC);
    QList<NoteEvent> notes;
    for (const char* id : {"deleted", "kept"}) {
        NoteEvent note;
        note.id = NotesServer::crewNoteId(QString::fromLatin1(id));
        note.text = QStringLiteral("Note ") + QString::fromLatin1(id);
        note.videoTimestamp = 30;
        notes.append(note);
    }
    record.notes = notes;
    {
        QFile movie(renamed);
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.write("movie");
        QFile sidecar(sidecarCandidateURLs(renamed).first());
        ASSERT_TRUE(sidecar.open(QIODevice::WriteOnly));
        sidecar.write(*record.encodedJSON());
    }
    ::kill(::getpid(), SIGKILL);
    test::waitUntil([] { return false; }, std::chrono::minutes(4));
}

// A note deleted from a take renamed to its act's name at its finish, the
// host killed once the take moved and before its last save (its record
// still holds the note): after the relaunch the renamed take opens without
// it, and its recovery drops it too. Without the rename told first (the
// control) the renamed record shows the note again: what the case proves.
TEST(NotesServerDeletedNoteKill, ANoteDeletedBeforeItsTakeIsRenamedStaysDeletedUnderTheNewNameAfterAKill)
{
    for (const bool told : {false, true}) {
        SCOPED_TRACE(told ? "the rename told first" : "the rename not told (control)");
        const QDir own(test::makeTempDir(QStringLiteral("deleted-note-renamed-kill")));
        const QString defaultsFile = own.filePath(QStringLiteral("defaults.json"));
        test::KilledChildCase child("NotesServerDeletedNoteKillChild.DISABLED_DeletesFromATakeRenamedAtItsFinishAndIsKilled",
                                    {{kHostVariable, defaultsFile},
                                     {kFolderVariable, own.absolutePath()},
                                     {kMoveToldVariable, told ? QStringLiteral("1") : QStringLiteral("0")}},
                                    own.filePath(QStringLiteral("host.txt")));
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(child.waitForEnd()) << "the host never ended: " << child.said().toStdString();
        ASSERT_TRUE(child.killed()) << "the host was not killed: " << child.said().toStdString();
        const QString renamed = renamedTakeIn(own.absolutePath());
        ASSERT_TRUE(fileBytes(sidecarCandidateURLs(renamed).first()).contains("Note deleted"))
            << "the renamed record does not hold the note: this case proves nothing";

        Host relaunched(defaultsFile);
        relaunched.cues.loadMetadata(renamed);
        ASSERT_TRUE(relaunched.cues.sidecarMeta) << "the renamed take's record was not read";
        QStringList shown;
        for (const NoteEvent& note : relaunched.cues.notes())
            shown.append(note.text);
        shown.sort();
        const QStringList expected = told ? QStringList{QStringLiteral("Note kept")}
                                          : QStringList{QStringLiteral("Note deleted"), QStringLiteral("Note kept")};
        EXPECT_EQ(shown, expected);
        const QHash<QUuid, QStringList> deleted = NotesServer::keptDeletedNotes(relaunched.defaults);
        const auto from = deleted.constFind(NotesServer::crewNoteId(QStringLiteral("deleted")));
        ASSERT_NE(from, deleted.constEnd());
        EXPECT_EQ(from->contains(standardizedFilePath(renamed)), told);
    }
}

}  // namespace NotesServerDeletedNoteKillTest_cpp
