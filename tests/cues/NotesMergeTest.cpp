#include "CueTestSupport.h"

#include "cues/MergeNotesThreeWay.h"
#include "foundation/SharedFileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace NotesMergeTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

NoteEvent edited(NoteEvent note, const QString& text)
{
    note.text = text;
    return note;
}

NoteEvent completed(NoteEvent note, const QString& by, qint64 second)
{
    note.isDone = true;
    note.completedBy = by;
    note.completedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, Qt::UTC);
    return note;
}

TEST(MergeNotesThreeWay, EveryCombinationOfAncestorLocalAndRemote)
{
    const NoteEvent a = noteWith(QStringLiteral("a"));
    const NoteEvent b = noteWith(QStringLiteral("b"));
    const NoteEvent c = noteWith(QStringLiteral("c"));
    const NoteEvent d = noteWith(QStringLiteral("d"));
    const NoteEvent e = noteWith(QStringLiteral("e"));
    const NoteEvent f = noteWith(QStringLiteral("f"));
    const NoteEvent g = noteWith(QStringLiteral("g"));
    const NoteEvent h = noteWith(QStringLiteral("h"));
    const NoteEvent i = noteWith(QStringLiteral("i"));

    const QList<NoteEvent> ancestor{a, b, c, d, e, f, g};
    const QList<NoteEvent> local{a, edited(b, "b-local"), edited(c, "c-local"), d, edited(e, "e-local"), h};
    const QList<NoteEvent> remote{edited(a, "a-remote"), b, edited(c, "c-remote"), edited(f, "f-remote"), g, i};
    const NoteMergeResult result = mergeNotesThreeWay(ancestor, local, remote);
    QStringList texts;
    for (const NoteEvent& n : result.merged)
        texts.append(n.text);
    // a: remote edit taken; b: local edit kept; c: both edited, local content
    // wins; d: deleted remotely; e: edited here, kept; h: new here; f: edited
    // remotely after a local delete; g: deleted here, unchanged there; i: new
    // remotely.
    EXPECT_EQ(texts, (QStringList{"a-remote", "b-local", "c-local", "e-local", "h", "f-remote", "i"}));
    EXPECT_EQ(result.taken, 3);
    EXPECT_EQ(result.editedOnBoth, 1);
}

TEST(MergeNotesThreeWay, CompletionIsMergedApartFromContent)
{
    const NoteEvent base = noteWith(QStringLiteral("x"));
    // Remote completed, local edited the text: both survive.
    NoteMergeResult r = mergeNotesThreeWay({base}, {edited(base, "y")}, {completed(base, "Sam", 5)});
    ASSERT_EQ(r.merged.size(), 1);
    EXPECT_EQ(r.merged[0].text, QStringLiteral("y"));
    EXPECT_TRUE(r.merged[0].isDone);
    EXPECT_EQ(r.merged[0].completedBy, QStringLiteral("Sam"));
    EXPECT_EQ(r.editedOnBoth, 0);
    // Both completed: the earlier completion stays.
    r = mergeNotesThreeWay({base}, {completed(base, "Ann", 9)}, {completed(base, "Sam", 5)});
    EXPECT_EQ(r.merged[0].completedBy, QStringLiteral("Sam"));
    // Without an ancestor a completion on either side counts.
    r = mergeNotesThreeWay({}, {edited(base, "z")}, {completed(base, "Sam", 5)});
    EXPECT_TRUE(r.merged[0].isDone);
    EXPECT_EQ(r.merged[0].text, QStringLiteral("z"));
    EXPECT_EQ(r.editedOnBoth, 1);
    // Both reopened a done note while only the other station edited the text:
    // its text, and its completion fields with it.
    NoteEvent reopenedHere = completed(base, "Ann", 9);
    reopenedHere.isDone = false;
    NoteEvent reopenedThere = edited(completed(base, "Sam", 5), "w");
    reopenedThere.isDone = false;
    r = mergeNotesThreeWay({completed(base, "Kim", 1)}, {reopenedHere}, {reopenedThere});
    EXPECT_EQ(r.merged[0].text, QStringLiteral("w"));
    EXPECT_FALSE(r.merged[0].isDone);
    EXPECT_EQ(r.merged[0].completedBy, QStringLiteral("Sam"));
    EXPECT_EQ(r.editedOnBoth, 0);
    // A note read back from the file (dates to the whole second) is the same note.
    NoteEvent precise = base;
    precise.wallClock = precise.wallClock.addMSecs(250);
    r = mergeNotesThreeWay({precise}, {precise}, {base});
    EXPECT_EQ(r.taken, 0);
}

class Stations : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        mp4 = makeMovie(folder, QStringLiteral("Take 3.mp4"));
        ASSERT_FALSE(mp4.isEmpty());
        SidecarData meta = takeRecord();
        meta.cues = {cueAt(1)};
        meta.notes = QList<NoteEvent>{noteWith(QStringLiteral("one"), 1), noteWith(QStringLiteral("two"), 2)};
        ASSERT_TRUE(AppendedCueMetadata().append(meta, mp4));
        a = std::make_unique<CueManager>(scheduler);
        b = std::make_unique<CueManager>(scheduler);
        a->loadMetadata(mp4);
        b->loadMetadata(mp4);
    }
    // A station's note edit and its labelled save.
    bool save(CueManager& station, QList<NoteEvent> notes)
    {
        station.setNotes(notes);
        SidecarData record = *station.sidecarMeta;
        record.notes = notes;
        station.sidecarMeta->notes = notes;
        return persistAndWait(station, record, mp4);
    }
    QStringList diskTexts() const
    {
        QStringList texts;
        for (const NoteEvent& n : (*AppendedCueMetadata().latestVersion(mp4))->notes.value_or(QList<NoteEvent>{}))
            texts.append(n.text);
        return texts;
    }

    ManualScheduler scheduler;
    QString folder;
    QString mp4;
    std::unique_ptr<CueManager> a;
    std::unique_ptr<CueManager> b;
};

TEST_F(Stations, TheSecondSaveCarriesBothStationsChanges)
{
    ASSERT_TRUE(save(*a, a->notes() + QList<NoteEvent>{noteWith(QStringLiteral("from A"), 3)}));
    QList<NoteEvent> mine = b->notes();
    mine[1].text = QStringLiteral("two, edited on B");
    ASSERT_TRUE(save(*b, mine));
    EXPECT_EQ(diskTexts(), (QStringList{"one", "two, edited on B", "from A"}));
    EXPECT_EQ(b->notes().size(), 3);
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("into Take 3.mp4: 1 taken, 0 edited on both")).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(mp4 + QStringLiteral(".qvlock")));
}

TEST_F(Stations, PickUpWhileReviewing)
{
    ASSERT_TRUE(save(*a, {a->notes()[1]}));  // A deletes "one"
    EXPECT_EQ(pickUpAndWait(*b), 1);
    ASSERT_EQ(b->notes().size(), 1);
    EXPECT_EQ(b->notes()[0].text, QStringLiteral("two"));
    EXPECT_EQ(pickUpAndWait(*b), 0);  // nothing new on disk

    b->holdingLiveTake = true;
    ASSERT_TRUE(save(*a, a->notes() + QList<NoteEvent>{noteWith(QStringLiteral("new"), 9)}));
    EXPECT_EQ(pickUpAndWait(*b), 0);
}

TEST_F(Stations, BothEditTheSameNoteTheSecondSaverWins)
{
    QList<NoteEvent> fromA = a->notes();
    fromA[0].text = QStringLiteral("A's words");
    ASSERT_TRUE(save(*a, fromA));
    QList<NoteEvent> fromB = b->notes();
    fromB[0].text = QStringLiteral("B's words");
    ASSERT_TRUE(save(*b, fromB));
    EXPECT_EQ(diskTexts().first(), QStringLiteral("B's words"));
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("0 taken, 1 edited on both")).size(), 1);
}

// Another station appends while this one is still loading, after the movie's
// metadata was read: this station's first save must still merge that note in.
TEST(StationLoading, AnAppendDuringTheLoadIsMergedByTheNextSave)
{
    const QString folder = makeTempDir();
    const QString mp4 = makeMovie(folder, QStringLiteral("Take 4.mp4"));
    ASSERT_FALSE(mp4.isEmpty());
    SidecarData meta = takeRecord();
    meta.sessionType.clear();  // so the load asks for the movie's creation date
    meta.cues = {cueAt(1)};
    meta.notes = QList<NoteEvent>{noteWith(QStringLiteral("one"), 1)};
    ASSERT_TRUE(AppendedCueMetadata().append(meta, mp4));

    ManualScheduler scheduler;
    CueManager station(scheduler);
    bool otherStationSaved = false;
    // Called by the load after the read: the other station's save lands there.
    station.setMovieCreationDate([&](const QString&) -> std::optional<QDateTime> {
        if (!otherStationSaved) {
            SidecarData other = meta;
            other.notes = *meta.notes + QList<NoteEvent>{noteWith(QStringLiteral("from A"), 2)};
            otherStationSaved = bool(AppendedCueMetadata().append(other, mp4));
        }
        return std::nullopt;
    });
    station.loadMetadata(mp4);
    ASSERT_TRUE(otherStationSaved);
    ASSERT_EQ(station.notes().size(), 1);

    QList<NoteEvent> notes = station.notes();
    notes.append(noteWith(QStringLiteral("from B"), 3));
    station.setNotes(notes);
    station.sidecarMeta->notes = notes;
    ASSERT_TRUE(persistAndWait(station, *station.sidecarMeta, mp4));
    QStringList texts;
    for (const NoteEvent& n : (*AppendedCueMetadata().latestVersion(mp4))->notes.value_or(QList<NoteEvent>{}))
        texts.append(n.text);
    EXPECT_EQ(texts, (QStringList{"one", "from B", "from A"}));
}

TEST(SharedFileLock, DirectoryLockBesideTheFile)
{
    const QString folder = makeTempDir();
    const QString file = folder + QStringLiteral("/Show-1A.mp4");
    SharedFileLock first(file);
    SharedFileLock second(file);
    EXPECT_EQ(first.dir(), file + QStringLiteral(".qvlock"));
    ASSERT_TRUE(first.acquire(0.5, 15));
    EXPECT_FALSE(second.acquire(0.5, 15));
    second.release();  // never held: must not remove the other's lock
    EXPECT_TRUE(QFileInfo(first.dir()).isDir());
    first.release();
    EXPECT_FALSE(QFileInfo::exists(first.dir()));

    // A lock left behind 20 s ago is stale for a 15 s limit.
    ASSERT_TRUE(QDir().mkdir(first.dir()));
    const time_t old = time(nullptr) - 20;
    struct utimbuf times {old, old};
    ASSERT_EQ(::utime(QFile::encodeName(first.dir()).constData(), &times), 0);
    EXPECT_TRUE(second.acquire(0.5, 15));
    second.release();

    SharedFileLock nowhere(folder + QStringLiteral("/missing/Take.mp4"));
    EXPECT_FALSE(nowhere.acquire(0.1, 15));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/missing")));
}

// Two stations in two processes write notes into one movie on a shared
// folder at the same time; with the lock and the merge, no note is lost.
// "awaited": each station picks up, adds a note and waits for its save, as
// the playback screen does. "queued": each asks for all its pick-ups and
// saves at once, so every save after the first is queued while an earlier
// one waits for the lock or merges.
constexpr int notesPerWriter = 12;

class SharedFolderWriters : public ::testing::TestWithParam<const char*> {};

TEST_P(SharedFolderWriters, TwoProcessesLoseNoNote)
{
    const QString folder = makeTempDir();
    const QString mp4 = makeMovie(folder, QStringLiteral("Shared.mp4"));
    ASSERT_FALSE(mp4.isEmpty());
    SidecarData meta = takeRecord();
    meta.cues = {cueAt(1)};
    ASSERT_TRUE(AppendedCueMetadata().append(meta, mp4));

    QList<QProcess*> writers;
    for (const char* name : {"alpha", "beta"}) {
        auto* process = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVALLET_NOTES_WRITER"), QString::fromLatin1(name));
        env.insert(QStringLiteral("CORVALLET_NOTES_MOVIE"), mp4);
        env.insert(QStringLiteral("CORVALLET_NOTES_MODE"), QString::fromLatin1(GetParam()));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=SharedFolderWriterStation.DISABLED_WriterStation")});
        writers.append(process);
    }
    for (QProcess* process : writers) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAll().toStdString();
        delete process;
    }
    QSet<QString> texts;
    for (const NoteEvent& n : (*AppendedCueMetadata().latestVersion(mp4))->notes.value_or(QList<NoteEvent>{}))
        texts.insert(n.text);
    EXPECT_EQ(texts.size(), 2 * notesPerWriter);
    for (int i = 0; i < notesPerWriter; ++i) {
        EXPECT_TRUE(texts.contains(QStringLiteral("alpha %1").arg(i)));
        EXPECT_TRUE(texts.contains(QStringLiteral("beta %1").arg(i)));
    }
    EXPECT_FALSE(QFileInfo::exists(mp4 + QStringLiteral(".qvlock")));
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedFolderWriters, ::testing::Values("awaited", "queued"),
                         [](const auto& info) { return std::string(info.param); });

// The body of one writer station; runs only as a child of the test above,
// which asks for it by name.
TEST(SharedFolderWriterStation, DISABLED_WriterStation)
{
    const QString name = qEnvironmentVariable("CORVALLET_NOTES_WRITER");
    ASSERT_FALSE(name.isEmpty())
        << "runs only as a child process of SharedFolderWriters.TwoProcessesLoseNoNote, which names the writer";
    const QString mp4 = qEnvironmentVariable("CORVALLET_NOTES_MOVIE");
    const bool awaited = qEnvironmentVariable("CORVALLET_NOTES_MODE") == QLatin1String("awaited");
    ManualScheduler scheduler;
    CueManager station(scheduler);
    station.loadMetadata(mp4);
    int saved = 0;
    for (int i = 0; i < notesPerWriter; ++i) {
        // Pick up what the other station saved, as the playback screen does.
        if (awaited)
            pickUpAndWait(station);
        else
            station.pickUpRemoteNoteChanges();
        QList<NoteEvent> notes = station.notes();
        notes.append(noteWith(name + QStringLiteral(" ") + QString::number(i), i));
        station.setNotes(notes);
        station.sidecarMeta->notes = notes;
        if (awaited)
            ASSERT_TRUE(persistAndWait(station, *station.sidecarMeta, mp4));
        else
            ASSERT_TRUE(station.persistMetadata(*station.sidecarMeta, mp4, QStringLiteral("notes"),
                                                [&saved](bool ok) { saved += ok ? 1 : 0; }));
    }
    ASSERT_TRUE(settleSaves(station));
    if (!awaited) {
        EXPECT_EQ(saved, notesPerWriter);
    }
}

}  // namespace

}  // namespace NotesMergeTest_cpp
