// The show bible's state against the real cloud notes client and a fake of
// the cloud notes service on 127.0.0.1, with the real project manager and
// real recording files in a temporary folder.
#include "showbible/ShowBibleModel.h"

#include "cloudnotes/NotesCloudTestRig.h"

#include "cues/CueManager.h"
#include "foundation/Bookmark.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "support/FatDrive.h"
#include "support/KilledChildCase.h"
#include "support/KilledTakeReports.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

#include <signal.h>
#include <unistd.h>

namespace corvallet {
namespace ShowBibleModelTest_cpp {

namespace {

const QDateTime kModelStart = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);

struct BibleModelRig : CloudRig {
    QString code = QStringLiteral("HAMLET");
    ProjectManager project{defaults, secrets};
    QString projectFolder = test::makeTempDir(QStringLiteral("bibleproject"));
    std::optional<QString> accountName;
    std::function<void(const QUuid&, const std::optional<QString>&, std::function<void(bool)>)> noteDeletedHere;
    std::unique_ptr<ShowBibleModel> model;

    explicit BibleModelRig(int resourceTimeoutMs = NotesCloudRequestFrame::kSessionResourceTimeoutMs)
        : CloudRig(resourceTimeoutMs)
    {
        cloud.issueToken(code);
        project.setProjectURL(QUrl::fromLocalFile(projectFolder + QStringLiteral("/Hamlet.qvshow")));
        project.setLiveNotesCloudCode(code);
        project.setLiveNotesCloudEnabled(true);
        makeModel();
    }

    // The model over the rig's client (after a test replaced the client).
    void makeModel()
    {
        client->setAccountToken([this] { return std::optional<QString>(cloud.accountToken); });
        model.reset();
        ShowBibleModel::Environment env;
        env.project = &project;
        env.cloud = client.get();
        env.appState = &state;
        env.defaults = &defaults;
        env.accountUserName = [this] { return accountName; };
        env.fullUserName = [] { return std::optional<QString>(QStringLiteral("Robin Hale")); };
        env.noteDeletedHere = noteDeletedHere;
        model = std::make_unique<ShowBibleModel>(env);
    }

    // A recording of the project, its movie file beside the project.
    ProjectRecording addRecording(const QString& name, const QDateTime& date)
    {
        QFile file(projectFolder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie");
        ProjectRecording r;
        r.filename = name;
        r.relativePath = name;
        r.recordingDate = date;
        r.date = date;
        QList<ProjectRecording> all = project.recordings();
        all.append(r);
        project.setRecordings(all);
        return r;
    }

    QJsonObject cloudNote(const QUuid& id, const QString& text, std::optional<double> startedAt, double wallClock)
    {
        QJsonObject o{{"id", id.toString(QUuid::WithoutBraces).toUpper()}, {"text", text}, {"department", "lighting"},
                      {"wallClockEpoch", wallClock}, {"sessionName", "Preview 3"}};
        if (startedAt)
            o.insert("recordingStartedAt", *startedAt);
        return o;
    }

    int outstandingRequests()
    {
        int n = 0;
        for (const auto& r : cloud.server().requests())
            n += r.path().endsWith(QLatin1String("/outstanding")) ? 1 : 0;
        return n;
    }

    void load()
    {
        model->loadOutstanding();
        QCoro::waitFor(model->loadFinished());
    }
};

TEST(ShowBibleModel, WithoutCloudNotesNothingIsAsked)
{
    BibleModelRig rig;
    rig.project.setLiveNotesCloudEnabled(false);
    rig.load();
    EXPECT_EQ(rig.outstandingRequests(), 0);
    EXPECT_TRUE(rig.model->outstanding().isEmpty());
    EXPECT_FALSE(rig.model->loadingOutstanding());

    rig.project.setLiveNotesCloudEnabled(true);
    rig.project.setLiveNotesCloudCode(QString());
    ShowBibleModel::Environment env;
    env.project = &rig.project;
    env.cloud = rig.client.get();
    ShowBibleModel second(env);
    second.loadOutstanding();
    QCoro::waitFor(second.loadFinished());
    EXPECT_EQ(rig.outstandingRequests(), 0);
}

TEST(ShowBibleModel, AFailedFetchEndsLoadingWithNothingListed)
{
    for (int status : {500, 403}) {
        BibleModelRig rig;
        rig.cloud.server().enqueue(status, {}, status == 403 ? QByteArray(R"({"reason":"members only"})") : QByteArray());
        bool sawLoading = false;
        QObject::connect(rig.model.get(), &ShowBibleModel::loadingOutstandingChanged, [&] {
            sawLoading = sawLoading || rig.model->loadingOutstanding();
        });
        rig.load();
        EXPECT_EQ(rig.outstandingRequests(), 1);
        EXPECT_TRUE(sawLoading);
        EXPECT_FALSE(rig.model->loadingOutstanding());
        EXPECT_TRUE(rig.model->outstandingGroups().isEmpty());
        EXPECT_FALSE(rig.model->showsLoadingRow());
    }
}

// A missing show, a dropped connection, a service that never answers and
// one that refuses the connection all end the loading row with nothing.
TEST(ShowBibleModel, AnUnreachableOrSilentCloudEndsLoadingWithNothingListed)
{
    enum class Fault { notFound, dropped, stalled, refused };
    for (Fault fault : {Fault::notFound, Fault::dropped, Fault::stalled, Fault::refused}) {
        SCOPED_TRACE(int(fault));
        BibleModelRig rig(fault == Fault::stalled ? 1500 : NotesCloudRequestFrame::kSessionResourceTimeoutMs);
        const QString path = QStringLiteral("/api/livenotes/HAMLET/outstanding");
        if (fault == Fault::notFound)
            rig.cloud.fail(QStringLiteral("GET"), path, {404, {}, QByteArrayLiteral(R"({"reason":"no such show"})")});
        // Qt sends a request again once when its connection was dropped
        // before any answer, so a drop is scripted twice.
        for (int i = 0; fault == Fault::dropped && i < 2; ++i)
            rig.cloud.fail(QStringLiteral("GET"), path, {200, {}, {}, false, true});
        if (fault == Fault::stalled)
            rig.cloud.fail(QStringLiteral("GET"), path, {200, {}, {}, true, false});
        if (fault == Fault::refused) {
            // A port that was just free: nothing listens there.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            const QUrl closed(QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort()));
            probe.close();
            NotesCloudClient::Options options;
            options.defaults = &rig.defaults;
            options.secrets = &rig.secrets;
            options.scheduler = &rig.scheduler;
            options.gate = &rig.gate;
            options.baseURL = [closed] { return closed; };
            rig.model.reset();
            rig.client = std::make_unique<NotesCloudClient>(options);
            rig.client->configure(&rig.state, &rig.cues);
            rig.makeModel();
        }
        rig.load();
        EXPECT_FALSE(rig.model->loadingOutstanding());
        EXPECT_TRUE(rig.model->outstanding().isEmpty());
        EXPECT_TRUE(rig.model->outstandingGroups().isEmpty());
        EXPECT_FALSE(rig.model->showsLoadingRow());
        if (fault != Fault::refused) {
            EXPECT_GE(rig.outstandingRequests(), 1);
        }
    }
}

TEST(ShowBibleModel, LoadsGroupsAndMatchesLocalRecordingsOffTheMainThread)
{
    BibleModelRig rig;
    const double started = double(kModelStart.toSecsSinceEpoch());
    rig.addRecording(QStringLiteral("Preview_3.mov"), kModelStart.addMSecs(1500));
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    rig.cloud.show(rig.code).outstanding = QJsonArray{rig.cloudNote(a, "Spot late", started, started + 300),
                                                      rig.cloudNote(b, "Haze", started, started + 100),
                                                      rig.cloudNote(c, "Old", started - 90'000, started - 89'000)};
    rig.load();
    ASSERT_EQ(rig.model->outstanding().size(), 3);
    const QList<OutstandingGroup> groups = rig.model->outstandingGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].notes.first().note.id, b);  // earliest wall clock first
    EXPECT_EQ(rig.model->fileFor(a), rig.projectFolder + QStringLiteral("/Preview_3.mov"));
    EXPECT_FALSE(rig.model->fileFor(c).has_value());  // a day earlier: no local recording
    EXPECT_FALSE(rig.model->loadingOutstanding());
    // The request carried the account's token for the show.
    const auto request = rig.cloud.server().requests().last();
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + rig.cloud.accountToken.toUtf8());
}

TEST(ShowBibleModel, MarkDoneSendsCompletedInTheOperatorsNameAndDropsTheNote)
{
    BibleModelRig rig;
    const double started = double(kModelStart.toSecsSinceEpoch());
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    rig.cloud.show(rig.code).outstanding =
        QJsonArray{rig.cloudNote(a, "Spot late", started, started + 300), rig.cloudNote(b, "Haze", std::nullopt, started)};
    rig.load();
    rig.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("sam@theatre.org"));
    rig.accountName = QStringLiteral("  ");
    rig.model->setSelection(a);
    rig.model->markDone(rig.model->outstanding().first());
    EXPECT_EQ(rig.model->outstanding().size(), 1);
    EXPECT_EQ(rig.model->outstandingGroups().size(), 1);  // the only note of its group: the group goes
    EXPECT_EQ(rig.model->detailKind(), ShowBibleModel::DetailKind::placeholder);
    ASSERT_TRUE(test::waitUntil([&] { return !rig.cloud.show(rig.code).completions.isEmpty(); }));
    const auto sent = rig.cloud.show(rig.code).completions.first();
    EXPECT_EQ(sent.first, a.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(sent.second, (QJsonObject{{"completed", true}, {"by", "Robin Hale"}}));
}

namespace {

// "1": the child case below runs.
constexpr auto kKilledBibleVariable = "CORVALLET_BIBLE_DELETE_KILLED";

// The take and the clip exported from it, each with its record on disk
// holding both notes, and the note deleted from the bible.
struct BibleDeletion {
    QString take;
    QString clip;
    QUuid deleted;
    QUuid kept;
};

// The bible of `rig` with a notes server on its defaults deletes one of the
// take's two notes: the cloud's delete, then the detail pane's end.
// `answered` runs as the list drops the note (the person told it is
// deleted). With `keptBy`, the server keeps its deletions in those defaults,
// `fault` runs just before the pane's end, and the list is not waited for.
void deleteFromTheBible(BibleModelRig& rig, BibleDeletion& made, const std::function<void()>& answered,
                        UserDefaults* keptBy = nullptr, const std::function<void()>& fault = {})
{
    NotesServer::Options options;
    options.defaults = keptBy ? keptBy : &rig.defaults;
    options.advertise = false;
    auto server = std::make_shared<NotesServer>(options);
    server->configure(&rig.state, &rig.cues);
    rig.noteDeletedHere = [server](const QUuid& note, const std::optional<QString>& record,
                                   std::function<void(bool)> kept) {
        server->rememberDeletedNote(note, record, std::move(kept));
    };
    rig.makeModel();
    const double started = double(kModelStart.toSecsSinceEpoch());
    rig.addRecording(QStringLiteral("Preview_3.mov"), kModelStart.addMSecs(1500));
    made.take = rig.projectFolder + QStringLiteral("/Preview_3.mov");
    made.clip = rig.projectFolder + QStringLiteral("/Preview_3 scene 2.mov");
    made.deleted = QUuid::createUuid();
    made.kept = QUuid::createUuid();
    SidecarData record;
    record.recordingDate = kModelStart.addMSecs(1500);
    QList<NoteEvent> notes;
    for (const auto& [id, text] : {std::pair{made.deleted, "Spot late"}, std::pair{made.kept, "Haze"}}) {
        NoteEvent note;
        note.id = id;
        note.text = QString::fromLatin1(text);
        note.videoTimestamp = 300;
        notes.append(note);
    }
    record.notes = notes;
    {
        QFile clipMovie(made.clip);
        ASSERT_TRUE(clipMovie.open(QIODevice::WriteOnly));
        clipMovie.write("movie");
    }
    for (const QString& movie : {made.take, made.clip})
        ASSERT_TRUE(writeSidecarFile(record, sidecarCandidateURLs(movie).first())) << movie.toStdString();
    rig.cloud.show(rig.code).outstanding = QJsonArray{rig.cloudNote(made.deleted, "Spot late", started, started + 300),
                                                      rig.cloudNote(made.kept, "Haze", started, started + 100)};
    rig.load();
    ASSERT_EQ(rig.model->fileFor(made.deleted), made.take);
    ASSERT_TRUE(rig.defaults.synchronize());
    QObject::connect(rig.model.get(), &ShowBibleModel::outstandingChanged, [&rig, answered] {
        if (rig.model->outstanding().size() == 1)
            answered();
    });
    rig.model->setSelection(made.deleted);
    ASSERT_EQ(QCoro::waitFor(rig.client->deleteCloudNote(made.deleted)), std::nullopt);
    if (fault)
        fault();
    rig.model->detailDeleted(made.deleted);
    if (keptBy)
        return;
    ASSERT_TRUE(test::waitUntil([&] { return rig.model->outstanding().size() == 1; }))
        << "the deleted note never left the list";
}

}  // namespace

// The host of the kill below: killed the instant its list drops the note.
TEST(ShowBibleModelKilledChild, DISABLED_DeletesFromTheBibleAndIsKilledAsItSaysSo)
{
    ASSERT_EQ(qEnvironmentVariable(kKilledBibleVariable), QStringLiteral("1"))
        << "runs only as the child of ShowBibleModel.ANoteDeletedInTheBibleIsNotShownByItsTakeOpenedOfflineAfterARelaunch";
    BibleModelRig rig;
    BibleDeletion made;
    deleteFromTheBible(rig, made, [&rig, &made] {
        test::reportKilledTake("folder", rig.folder);
        test::reportKilledTake("take", made.take);
        test::reportKilledTake("clip", made.clip);
        test::reportKilledTake("deleted", made.deleted.toString(QUuid::WithoutBraces));
        test::reportKilledTake("kept", made.kept.toString(QUuid::WithoutBraces));
        ::kill(::getpid(), SIGKILL);
    });
    test::waitUntil([] { return false; }, std::chrono::minutes(4));
}

// A note deleted from the bible is deleted in the cloud and kept as deleted
// on this computer, as the notes server keeps the notes deleted here: its
// take, opened after a relaunch with no cloud at all, does not show it though
// the take's record on disk still holds it; the take's other note stays, and
// so does the note in a record it was not deleted from. The same when the
// application is killed the instant the bible says it deleted.
TEST(ShowBibleModel, ANoteDeletedInTheBibleIsNotShownByItsTakeOpenedOfflineAfterARelaunch)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed as the bible says deleted" : "quit once the defaults were written");
        BibleDeletion made;
        QString defaultsFile;
        std::optional<BibleModelRig> rig;
        std::optional<test::KilledChildCase> child;
        QString folder;
        if (!killed) {
            rig.emplace();
            deleteFromTheBible(*rig, made, [] {});
            bool written = false;
            rig->defaults.whenWritten([&written] { written = true; });
            ASSERT_TRUE(test::waitUntil([&] { return written; })) << "the deletion never reached the defaults";
            defaultsFile = rig->folder + QStringLiteral("/defaults.json");
        } else {
            const QDir own(test::makeTempDir(QStringLiteral("bible-delete-killed")));
            child.emplace("ShowBibleModelKilledChild.DISABLED_DeletesFromTheBibleAndIsKilledAsItSaysSo",
                          test::KilledChildCase::Variables{{kKilledBibleVariable, QStringLiteral("1")}},
                          own.filePath(QStringLiteral("host.txt")));
            ASSERT_GT(child->pid(), 0);
            ASSERT_TRUE(child->waitForEnd()) << "the host never ended: " << child->said().toStdString();
            ASSERT_TRUE(child->killed()) << "the host was not killed as it said deleted: " << child->said().toStdString();
            folder = child->report("folder");
            made = {child->report("take"), child->report("clip"), QUuid(child->report("deleted")),
                    QUuid(child->report("kept"))};
            ASSERT_FALSE(folder.isEmpty() || made.deleted.isNull() || made.kept.isNull()) << child->said().toStdString();
            defaultsFile = folder + QStringLiteral("/defaults.json");
        }

        // Relaunched on the same defaults, no cloud client at all.
        ManualScheduler scheduler;
        UserDefaults defaults(defaultsFile);
        AppState state(defaults, scheduler);
        CueManager cues(scheduler);
        NotesServer::Options options;
        options.defaults = &defaults;
        options.advertise = false;
        NotesServer relaunched(options);
        relaunched.configure(&state, &cues);
        struct Opened {
            QString movie;
            QList<QUuid> shown;
        };
        for (const Opened& o : {Opened{made.take, {made.kept}}, Opened{made.clip, {made.deleted, made.kept}}}) {
            SCOPED_TRACE(o.movie.toStdString());
            QFile onDisk(sidecarCandidateURLs(o.movie).first());
            ASSERT_TRUE(onDisk.open(QIODevice::ReadOnly));
            ASSERT_TRUE(onDisk.readAll().contains("Spot late")) << "the record dropped the note on disk: this case proves nothing";
            cues.loadMetadata(o.movie);
            ASSERT_TRUE(cues.sidecarMeta) << "the record was not read";
            QList<QUuid> shown;
            for (const NoteEvent& note : cues.notes())
                shown.append(note.id);
            QList<QUuid> expected = o.shown;
            std::ranges::sort(shown);
            std::ranges::sort(expected);
            EXPECT_EQ(shown, expected);
        }
    }
}

TEST(ShowBibleModel, OpeningANoteAsksPlaybackToSeekUnlessRecording)
{
    BibleModelRig rig;
    OutstandingBibleNote item;
    item.note.id = QUuid::createUuid();
    item.recordingDate = kModelStart;
    item.note.wallClock = kModelStart.addSecs(95);
    int dismissed = 0;
    QObject::connect(rig.model.get(), &ShowBibleModel::dismissRequested, [&] { ++dismissed; });
    rig.model->openNote(item, QStringLiteral("/shows/Preview_3.mov"));
    EXPECT_EQ(rig.state.modeState(), AppMode::playback);
    EXPECT_EQ(rig.state.requestPlaybackSeek, 95.0);
    EXPECT_EQ(rig.state.requestPlaybackFileURL(), QUrl::fromLocalFile(QStringLiteral("/shows/Preview_3.mov")));
    EXPECT_EQ(dismissed, 1);
}

TEST(ShowBibleModel, AddEntrySelectsItEvenWhenTheSearchHidesIt)
{
    BibleModelRig rig;
    rig.model->setSearch(QStringLiteral("gobo"));
    rig.model->addEntry();
    ASSERT_EQ(rig.project.showBible().size(), 1);
    EXPECT_EQ(rig.project.showBible().first().title, "New entry");
    EXPECT_TRUE(rig.project.isDirty());
    EXPECT_TRUE(rig.model->filteredEntries().isEmpty());
    EXPECT_EQ(rig.model->detailKind(), ShowBibleModel::DetailKind::entry);
    rig.project.removeShowBibleEntry(*rig.model->selection());
    EXPECT_EQ(rig.model->detailKind(), ShowBibleModel::DetailKind::placeholder);
}

TEST(ShowBibleModel, ALoadCancelledByClosingAppliesNothing)
{
    BibleModelRig rig;
    const double started = double(kModelStart.toSecsSinceEpoch());
    rig.cloud.show(rig.code).outstanding = QJsonArray{rig.cloudNote(QUuid::createUuid(), "x", started, started)};
    CancelToken token;
    token.cancel();
    // The request goes out and is answered, but the sheet is closed by then.
    QCoro::waitFor(rig.model->loadOutstandingTask(token));
    EXPECT_EQ(rig.outstandingRequests(), 1);
    EXPECT_TRUE(rig.model->outstanding().isEmpty());
}

TEST(ShowBibleModel, CandidatesAreTheFilesTheProjectAndTheLibraryFound)
{
    ShowBibleModel::CandidateSources sources;
    ProjectRecording found, gone, undated;
    found.recordingDate = kModelStart;
    gone.recordingDate = kModelStart;
    sources.projectRecordings = {found, gone, undated};
    sources.projectResolved = {{found.id, QUrl::fromLocalFile(QStringLiteral("/moved/found.mov"))},
                               {undated.id, QUrl::fromLocalFile(QStringLiteral("/moved/undated.mov"))}};
    const QUuid lib = QUuid::createUuid();
    sources.libraryRecordings = {{lib, kModelStart.addSecs(5)}, {QUuid::createUuid(), kModelStart}};
    sources.libraryResolved = {{lib, QStringLiteral("/library/x.mov")}};
    const auto candidates = ShowBibleModel::resolveCandidates(sources);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(candidates[0].url, QStringLiteral("/moved/found.mov"));
    EXPECT_EQ(candidates[1].url, QStringLiteral("/library/x.mov"));
}

// An earlier take recorded on a drive that stops answering: the notes of the
// take beside the project still find their file.
TEST(ShowBibleModel, ATakeOnAHungDriveLeavesTheOtherTakesMatched)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    BibleModelRig rig;
    const double started = double(kModelStart.toSecsSinceEpoch());
    const QString away = test::fatDriveFolder() + QStringLiteral("/away.mov");
    {
        QFile file(away);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("movie");
    }
    ProjectRecording onDrive;
    onDrive.filename = QStringLiteral("away.mov");
    onDrive.relativePath = QStringLiteral("away.mov");
    onDrive.recordingDate = kModelStart.addDays(-1);
    onDrive.bookmarkData = Bookmark::create(away).value_or(QByteArray());
    ASSERT_FALSE(onDrive.bookmarkData.isEmpty());
    rig.project.setRecordings({onDrive});
    rig.addRecording(QStringLiteral("Preview_3.mov"), kModelStart.addMSecs(1500));
    const QUuid note = QUuid::createUuid();
    rig.cloud.show(rig.code).outstanding = QJsonArray{rig.cloudNote(note, "Spot late", started, started + 300)};

    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    rig.load();
    EXPECT_EQ(rig.model->fileFor(note), rig.projectFolder + QStringLiteral("/Preview_3.mov"));
    daemon.resume();
}

// The bible deletes a note while the settings' drive is full, then while it
// hangs: the note stays listed and selected, never said deleted, and the
// person is told at once (full) or within kDeletionKeptWithin (hung) that
// this computer does not keep it deleted, in the sheet's own words. Once
// the drive answers (or the person deletes again with room made) it leaves
// the list, the notice goes, and the settings read back from the drive hold
// it deleted.
TEST(ShowBibleModel, ADeletionTheSettingsCannotKeepStaysListedAndIsSaidAtOnce)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    enum class Fault { full, hung };
    for (const Fault fault : {Fault::full, Fault::hung}) {
        SCOPED_TRACE(fault == Fault::full ? "the settings' drive is full" : "the settings' drive hangs");
        const QString file = test::fatDriveFolder()
                             + (fault == Fault::full ? QStringLiteral("/full.json") : QStringLiteral("/hung.json"));
        UserDefaults onDrive(file);
        onDrive.set(QStringLiteral("corvallet.test.seen"), true);
        std::atomic<bool> ready = false;
        onDrive.whenKept([&](bool written) { ready = written; });
        ASSERT_TRUE(test::waitUntil([&] { return ready.load(); })) << "the settings never reached the drive";
        const QString filler = test::fatDriveFolder() + QStringLiteral("/filler.bin");
        const auto fill = [&] {
            QFile out(filler);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            const QByteArray block(64 * 1024, 'x');
            while (out.write(block) == block.size() && out.flush()) {
            }
            out.close();
        };
        BibleModelRig rig;
        BibleDeletion made;
        bool answered = false;
        auto back = qScopeGuard([&] { daemon.resume(); });
        deleteFromTheBible(rig, made, [&] { answered = true; }, &onDrive, [&] {
            if (fault == Fault::full)
                fill();
            else
                daemon.stop();
        });
        ASSERT_TRUE(test::waitUntil([&] { return !rig.model->deletionNotice().isEmpty(); }))
            << "the person was never told the deletion is not kept";
        EXPECT_TRUE(rig.model->deletionNotice().contains(
            fault == Fault::full ? QStringLiteral("could not be kept") : QStringLiteral("does not answer")))
            << rig.model->deletionNotice().toStdString();
        EXPECT_EQ(rig.model->outstanding().size(), 2) << "the note left the list though it is not kept";
        EXPECT_EQ(rig.model->selection(), std::optional<QUuid>(made.deleted));
        EXPECT_FALSE(answered);

        if (fault == Fault::full) {
            ASSERT_TRUE(QFile::remove(filler));
            rig.model->detailDeleted(made.deleted);
        } else {
            daemon.resume();
        }
        back.dismiss();
        ASSERT_TRUE(test::waitUntil([&] { return rig.model->outstanding().size() == 1; }, std::chrono::seconds(60)))
            << "the deletion never left the list once kept";
        EXPECT_TRUE(answered);
        EXPECT_TRUE(rig.model->deletionNotice().isEmpty()) << rig.model->deletionNotice().toStdString();
        UserDefaults reread(file);
        EXPECT_TRUE(NotesServer::keptDeletedNotes(reread).contains(made.deleted)) << "not on the drive";
    }
}

}  // namespace

}  // namespace ShowBibleModelTest_cpp
}  // namespace corvallet
