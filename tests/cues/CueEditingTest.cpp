/*
 * Edits to notes, marks and record details are driven through a CueManager whose clock, movie
 * date, user name and scheduler the test controls. An edit changes the published notes and the
 * record in memory at once, while the sidecar is written by a queued save, so the fixture settles
 * the saves before it reads the file back. Most tests follow that pattern and compare the three
 * copies after a step. The others cover undo, failing writes, duplicate ids, incoming notes and
 * notes that arrive while another recording is under review.
 */
#include "CueTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace CueEditingTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

const QDateTime kHeaderDate = QDateTime::fromSecsSinceEpoch(1'690'000'000, Qt::UTC);
// Differs from kHeaderDate, so an expectation tells whether a date came from the movie's header or
// from the manager's clock.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'500, Qt::UTC);

// An undo stack with the window undo manager's rule that matters here: what
// an undo action registers goes on the redo stack, and the reverse.
struct UndoStack {
    struct Entry {
        QString name;
        std::function<void()> action;
    };
    std::vector<Entry> undos;
    std::vector<Entry> redos;
    bool undoing = false;
    bool redoing = false;

    // The returned function holds a pointer to this stack, so the stack must stay in place for as
    // long as the manager or a stored action may call it.
    CueManager::UndoRegistrar registrar()
    {
        return [this](const QString& name, std::function<void()> action) {
            if (undoing)
                redos.push_back({name, std::move(action)});
            else {
                // A fresh edit makes the redo entries stale, so they are dropped. A redo registers
                // here too, but the entries still waiting behind it must survive.
                if (!redoing)
                    redos.clear();
                undos.push_back({name, std::move(action)});
            }
        };
    }
    void undo()
    {
        // The stack must not be empty. The entry is copied out before the pop, which destroys the
        // stored one. While the action runs, the flag sends what it registers to the redo stack:
        // one move leaves 1 undo and 0 redos, and undoing it leaves 0 and 1.
        Entry entry = undos.back();
        undos.pop_back();
        undoing = true;
        entry.action();
        undoing = false;
    }
    void redo()
    {
        Entry entry = redos.back();
        redos.pop_back();
        redoing = true;
        entry.action();
        redoing = false;
    }
};

QString labelAt(double seconds)
{
    // Works at 25 frames a second and rounds to the nearest frame, halves upwards: 2.5 seconds is
    // 62.5 frames, so 63, which gives 10:00:02:13. Minutes stay at 00, so seconds below 60 give a
    // valid label.
    const int frames = int(std::lround(seconds * 25));
    return QStringLiteral("10:00:%1:%2")
        .arg(frames / 25, 2, 10, QLatin1Char('0'))
        .arg(frames % 25, 2, 10, QLatin1Char('0'));
}

class CueEditing : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        manager = std::make_unique<CueManager>(scheduler);
        // The store's root is a temporary folder, which keeps the backups made by these saves out
        // of the user's own.
        manager->setCueBackupStore(CueBackupStore(makeTempDir()));
        manager->setClock([] { return kNow; });
        manager->setMovieCreationDate([](const QString&) { return std::optional<QDateTime>(kHeaderDate); });
        manager->setSystemFullUserName([] { return QStringLiteral("Stage Left PC"); });
        mov = makeMovie(folder, QStringLiteral("Act1.mov"));
        sidecar = folder + QStringLiteral("/Act1_cues.json");
    }

    // The sidecar once every save asked for has landed.
    SidecarData onDisk() const
    {
        // Saves are queued, so reading without this wait could find the file as it was before the
        // last edit. A failed decode is reported and an empty record returned, so the caller's
        // comparison still runs.
        EXPECT_TRUE(settleSaves(*manager));
        const Expected<SidecarData> meta = SidecarData::decode(readAll(sidecar));
        EXPECT_TRUE(meta) << sidecar.toStdString();
        return meta ? *meta : SidecarData{};
    }

    // The recording, the record in memory and the published list agree.
    void expectSavedEverywhere(const char* step)
    {
        SCOPED_TRACE(step);
        const QList<NoteEvent> published = manager->notes();
        // Has to stop here when there is no record, because the next line dereferences it. In both
        // comparisons a missing notes list counts as an empty one.
        ASSERT_TRUE(manager->sidecarMeta);
        EXPECT_EQ(manager->sidecarMeta->notes.value_or(QList<NoteEvent>{}), published);
        EXPECT_EQ(onDisk().notes.value_or(QList<NoteEvent>{}), published);
    }

    const NoteEvent* note(const QUuid& id) const
    {
        // Gives the first match, or null for an unknown id, which is how the delete step sees that
        // the note is gone. The tests look the note up again for each check and do not hold the
        // pointer across an edit.
        for (const NoteEvent& n : manager->notes()) {
            if (n.id == id)
                return &n;
        }
        return nullptr;
    }

    // Declared ahead of the manager, which refers to it, so that the manager is destroyed first.
    ManualScheduler scheduler;
    QString folder;
    QString mov;
    QString sidecar;
    std::unique_ptr<CueManager> manager;
};

TEST_F(CueEditing, EveryEditReachesTheRecordingsSidecar)
{
    manager->setCues({cueAt(1.0, CueSource::eos, 5), cueAt(3.0, CueSource::qlab, 9)});

    // The first save starts a record for a movie that had none.
    const NoteEvent cuepoint = manager->addMarker(QString(), NoteCategory::sound, labelAt(2), MarkerKind::cuepoint, 1.5,
                                                  2.0, 0.5, QStringLiteral("  cue five  "), {}, mov, false);
    EXPECT_EQ(manager->metadataURL(), sidecar);
    ASSERT_TRUE(manager->sidecarMeta);
    EXPECT_EQ(manager->sidecarMeta->showName, QStringLiteral("Act1"));
    EXPECT_EQ(manager->sidecarMeta->frameRate, 25);
    EXPECT_EQ(manager->sidecarMeta->recordingDate, kHeaderDate);
    EXPECT_FALSE(manager->sidecarMeta->recordingDateUnknown);
    // setCues was given no movie to save to; the two cues reach the disk with the save that
    // addMarker queues.
    EXPECT_EQ(onDisk().cues.size(), 2);
    expectSavedEverywhere("add cuepoint");
    // An empty text becomes a numbered name. The category passed was sound, but a new cuepoint is
    // filed under general, and its pronunciation is trimmed.
    EXPECT_EQ(cuepoint.text, QStringLiteral("Cuepoint 1"));
    EXPECT_EQ(cuepoint.category, NoteCategory::general);
    EXPECT_EQ(cuepoint.pronunciation, QStringLiteral("cue five"));
    EXPECT_EQ(cuepoint.fadeSeconds, 1.5);

    const NoteEvent marker = manager->addMarker(QStringLiteral(" Fight "), NoteCategory::props, labelAt(4),
                                                MarkerKind::marker, 3.0, 4.0, 1.0, QStringLiteral("x"), {}, mov, false);
    expectSavedEverywhere("add marker");
    // A plain marker keeps its category but drops the fade of 3.0, the lead of 1.0 and the
    // pronunciation it was given, since those belong to cuepoints.
    EXPECT_EQ(marker.text, QStringLiteral("Fight"));
    EXPECT_EQ(marker.category, NoteCategory::props);
    EXPECT_FALSE(marker.fadeSeconds);
    EXPECT_FALSE(marker.callerLeadSeconds);
    EXPECT_FALSE(marker.pronunciation);

    const QUuid remote = manager->addRemoteNote(QStringLiteral(" Late \n"), labelAt(2.5), QStringLiteral("  "),
                                                NoteCategory::lighting, {NoteCategory::lighting, NoteCategory::sound},
                                                2.5, kNow, QStringLiteral("   "), QStringLiteral(" LX "), false, true);
    ASSERT_TRUE(note(remote));
    // addRemoteNote takes no movie, so the note is saved by this separate call.
    EXPECT_TRUE(manager->saveMetadata(mov));
    expectSavedEverywhere("remote note");
    EXPECT_EQ(note(remote)->text, QStringLiteral(" Late \n"));  // kept as sent
    // The locked time was sent blank, so the note's own timecode is used. The extra categories
    // lose lighting, which is already the main one, and the blank author is stored as none.
    EXPECT_EQ(note(remote)->lockedTime, labelAt(2.5));
    EXPECT_EQ(note(remote)->extraCategories, QList<NoteCategory>{NoteCategory::sound});
    EXPECT_FALSE(note(remote)->author);
    EXPECT_EQ(note(remote)->authorRole, QStringLiteral("LX"));
    EXPECT_EQ(note(remote)->lastLXCueLabel, QStringLiteral("5"));
    // The note is at 2.5 and the Eos cue at 1.0; the cue at 3.0 comes later and does not count.
    EXPECT_DOUBLE_EQ(*note(remote)->timeSinceLastLXCue, 1.5);
    EXPECT_TRUE(manager->notesCreatedOnThisMac.contains(remote));

    struct Edit {
        const char* name;
        std::function<void()> run;
        std::function<void()> check;
    };
    // The steps share the same notes and depend on their order: the move expects the marker still
    // at 4.0, the reopen needs the note completed, and the marker is deleted last.
    const std::vector<Edit> edits = {
        {"edit cuepoint with a blank text",
         [&] { manager->editNote(cuepoint.id, QStringLiteral("  "), NoteCategory::sound, 2.0, std::nullopt,
                                 QStringLiteral("   "), mov); },
         [&] {
             // A blank text keeps the old one, while a blank pronunciation or an absent lead
             // clears what was stored. Unlike the add, an edit does change a cuepoint's category.
             EXPECT_EQ(note(cuepoint.id)->text, QStringLiteral("Cuepoint 1"));
             EXPECT_EQ(note(cuepoint.id)->category, NoteCategory::sound);
             EXPECT_EQ(note(cuepoint.id)->fadeSeconds, 2.0);
             EXPECT_FALSE(note(cuepoint.id)->callerLeadSeconds);
             EXPECT_FALSE(note(cuepoint.id)->pronunciation);
         }},
        {"edit marker with a fade",
         [&] { manager->editNote(marker.id, QStringLiteral("Big fight"), NoteCategory::cast, 9.0, 9.0,
                                 QStringLiteral("p"), mov); },
         [&] {
             EXPECT_EQ(note(marker.id)->text, QStringLiteral("Big fight"));
             EXPECT_FALSE(note(marker.id)->fadeSeconds);
             EXPECT_FALSE(note(marker.id)->pronunciation);
         }},
        {"move marker",
         [&] { EXPECT_EQ(manager->moveNote(marker.id, labelAt(6), mov, 6.0), 4.0); },
         [&] {
             // moveNote returned the old position, 4.0. The locked time moves along with the video
             // time.
             EXPECT_EQ(note(marker.id)->videoTimestamp, 6.0);
             EXPECT_EQ(note(marker.id)->lockedTime, labelAt(6));
         }},
        {"complete note",
         [&] { manager->setNoteDone(remote, true, QStringLiteral("jo@example.com")); },
         [&] {
             EXPECT_TRUE(note(remote)->isDone);
             EXPECT_EQ(note(remote)->completedBy, QStringLiteral("Stage Left PC"));  // an address is no name
             EXPECT_EQ(note(remote)->completedAt, kNow);
         }},
        {"annotate and snapshot",
         [&] {
             manager->setNoteSnapshotFilename(QStringLiteral("snap.jpg"), remote);
             manager->setNoteAnnotation(QList<AnnotationShape>{}, remote);
         },
         [&] {
             EXPECT_EQ(note(remote)->snapshotFilename, QStringLiteral("snap.jpg"));
             EXPECT_FALSE(note(remote)->annotation);  // an empty list is stored as none
         }},
        {"reopen note",
         [&] { manager->setNoteDone(remote, false); },
         [&] {
             EXPECT_FALSE(note(remote)->isDone);
             EXPECT_FALSE(note(remote)->completedBy);
             EXPECT_FALSE(note(remote)->completedAt);
         }},
        {"delete marker",
         [&] { EXPECT_TRUE(manager->deleteNote(marker.id, mov)); },
         [&] { EXPECT_FALSE(note(marker.id)); }},
    };
    for (const Edit& edit : edits) {
        edit.run();
        // The names are char pointers, so they are made into strings to compare the text and not
        // the addresses.
        if (std::string(edit.name) == "complete note" || std::string(edit.name) == "annotate and snapshot"
            || std::string(edit.name) == "reopen note") {
            EXPECT_TRUE(manager->saveMetadata(mov));  // these leave the save to their callers
        }
        SCOPED_TRACE(edit.name);
        edit.check();
        expectSavedEverywhere(edit.name);
    }

    // Numbers are not reused after a delete: two marks were made, one is gone.
    EXPECT_EQ(manager->nextMarkerNumber(), 2);
    const NoteEvent third = manager->addMarker({}, NoteCategory::general, labelAt(7), MarkerKind::marker,
                                               std::nullopt, 7.0, std::nullopt, std::nullopt, {}, mov, false);
    EXPECT_EQ(third.text, QStringLiteral("Marker 2"));

    // An unknown id changes nothing.
    const QList<NoteEvent> before = manager->notes();
    manager->editNote(QUuid::createUuid(), QStringLiteral("x"), NoteCategory::cast, 1, 1, {}, mov);
    EXPECT_FALSE(manager->moveNote(QUuid::createUuid(), labelAt(1), mov, 1.0));
    manager->setNoteDone(QUuid::createUuid(), true);
    EXPECT_EQ(manager->notes(), before);
}

TEST_F(CueEditing, MovingACuepointUndoesAndRedoesExactly)
{
    const NoteEvent original = manager->addMarker(QStringLiteral("Go"), NoteCategory::general, labelAt(2),
                                                  MarkerKind::cuepoint, std::nullopt, 2.0, std::nullopt, {}, {}, mov,
                                                  false);
    const QList<NoteEvent> start = manager->notes();
    UndoStack stack;
    int refreshes = 0;
    // The manager gets labelAt to work out the timecode of the new position, so a move to 5.0 also
    // sets 10:00:05:00.
    manager->moveCuepoint(original.id, stack.registrar(), labelAt, [&] { ++refreshes; }, mov, 5.0);
    EXPECT_EQ(note(original.id)->videoTimestamp, 5.0);
    EXPECT_EQ(note(original.id)->ltcTimecode, labelAt(5));
    expectSavedEverywhere("moved");
    const QList<NoteEvent> moved = manager->notes();
    ASSERT_EQ(stack.undos.size(), 1u);
    EXPECT_EQ(stack.undos[0].name, QStringLiteral("Move Cuepoint"));

    stack.undo();
    // The whole list is compared, so a field that the undo failed to put back would show.
    EXPECT_EQ(manager->notes(), start);
    expectSavedEverywhere("undone");
    ASSERT_EQ(stack.redos.size(), 1u);
    EXPECT_EQ(stack.redos[0].name, QStringLiteral("Move Cuepoint"));

    stack.redo();
    EXPECT_EQ(manager->notes(), moved);
    expectSavedEverywhere("redone");
    // One refresh each for the move, the undo and the redo: a view has to follow all three.
    EXPECT_EQ(refreshes, 3);

    // No note, no undo entry.
    manager->moveCuepoint(QUuid::createUuid(), stack.registrar(), labelAt, {}, mov, 1.0);
    EXPECT_EQ(stack.undos.size(), 1u);

    // An undo left on the stack after the manager is gone does nothing.
    manager.reset();
    stack.undo();
}

TEST_F(CueEditing, AFailingWriteKeepsTheEditInMemoryAndInTheRecoveryFile)
{
    manager->addMarker(QStringLiteral("One"), NoteCategory::general, labelAt(1), MarkerKind::marker, {}, 1.0, {}, {},
                       {}, mov, false);
    const QUuid id = manager->notes().first().id;
    expectSavedEverywhere("first save");
    const QString recovery = CueManager::recoveryURLForTake(mov);
    EXPECT_EQ(recovery, folder + QStringLiteral("/.Act1.tindamar-cues-recovery.json"));
    manager->setRecoveryURL(recovery);

    // A folder where the sidecar should be: the atomic replace cannot land.
    ASSERT_TRUE(QFile::remove(sidecar));
    // A file cannot be renamed over a folder, so each save fails at its last step whatever rights
    // the test runs with.
    ASSERT_TRUE(QDir().mkdir(sidecar));
    manager->editNote(id, QStringLiteral("Two"), NoteCategory::cast, {}, {}, {}, mov);
    EXPECT_EQ(manager->notes().first().text, QStringLiteral("Two"));
    // The record in memory takes the edit before the write is tried and is not rolled back when it
    // fails, which is what lets a later save carry it.
    EXPECT_EQ(manager->sidecarMeta->notes->first().text, QStringLiteral("Two"));
    EXPECT_FALSE(saveAndWait(*manager, mov));
    const NoteEvent added = manager->addMarker(QStringLiteral("Three"), NoteCategory::general, labelAt(3),
                                               MarkerKind::marker, {}, 3.0, {}, {}, {}, mov, false);
    // The id is unknown and nothing is removed, yet the result is true and a save is still queued.
    // The result tells that a save was asked for, not that it landed.
    EXPECT_TRUE(manager->deleteNote(QUuid::createUuid(), mov));  // queued
    EXPECT_EQ(manager->notes().size(), 2);
    ASSERT_TRUE(settleSaves(*manager));
    // The edit, the save, the marker and the delete: each save failed.
    EXPECT_EQ(loggedLines(QStringLiteral("metadata"), QStringLiteral("Sidecar notes write failed")).size(), 4);

    // The scheduler is manual, so work held back for later runs when the test moves its time on.
    // Without this step the recovery file might not be written yet.
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(settleRecoverySaves(*manager));
    const Expected<SidecarData> rescued = SidecarData::decode(readAll(recovery));
    ASSERT_TRUE(rescued);
    EXPECT_EQ(rescued->notes.value_or(QList<NoteEvent>{}), manager->notes());

    // Once the place is writable again the next save carries every edit.
    ASSERT_TRUE(QDir().rmdir(sidecar));
    EXPECT_TRUE(saveAndWait(*manager, mov));
    expectSavedEverywhere("after the failure");
    EXPECT_TRUE(note(added.id));
}

TEST_F(CueEditing, DuplicateIdsAreReportedAndRemoved)
{
    NoteEvent a = noteWith(QStringLiteral("a"));
    NoteEvent b = noteWith(QStringLiteral("b \"quoted\""), 1);
    b.id = a.id;
    NoteEvent c = noteWith(QStringLiteral("c"), 2);
    c.id = a.id;
    const NoteEvent other = noteWith(QStringLiteral("other"), 3);
    manager->setNotes({a, other, b, c});
    // The first note with an id stays and the later ones go, with the order of the rest kept: a,
    // other, b, c becomes a, other. The result is the number removed.
    EXPECT_EQ(manager->dropDuplicateNotes(), 2);
    EXPECT_EQ(manager->notes(), (QList<NoteEvent>{a, other}));
    EXPECT_EQ(manager->dropDuplicateNotes(), 0);
    EXPECT_EQ(loggedLines(QStringLiteral("notes"),
                          QStringLiteral("Dropped 2 note(s) sharing an id with another: [\"b \\\"quoted\\\"\", \"c\"]"))
                  .size(),
              1);

    manager->setNotes({a, b, other});
    EXPECT_TRUE(manager->saveMetadata(mov));
    // setNotes lets the shared id in, and the delete removes both a and b. Removing one match
    // would leave a note the user had just deleted.
    EXPECT_TRUE(manager->deleteNote(a.id, mov));
    EXPECT_EQ(manager->notes(), QList<NoteEvent>{other});
    expectSavedEverywhere("delete of a duplicate id");
    EXPECT_EQ(loggedLines(QStringLiteral("notes"), QStringLiteral("Delete of ") + a.id.toString(QUuid::WithoutBraces).toUpper()
                                                       + QStringLiteral(" matched 2 notes, duplicate ids: "))
                  .size(),
              1);
}

TEST_F(CueEditing, IncomingNotesKeepLocalMarks)
{
    const NoteEvent plain = noteWith(QStringLiteral("local note"));
    const NoteEvent mark = manager->addMarker(QStringLiteral("Mark"), NoteCategory::general, labelAt(1),
                                              MarkerKind::marker, {}, 1.0, {}, {}, {}, std::nullopt, true);
    manager->setNotes({plain, mark});
    NoteEvent copyOfMark = mark;
    copyOfMark.text = QStringLiteral("changed elsewhere");
    const NoteEvent incoming = noteWith(QStringLiteral("from the cloud"), 5);
    manager->replaceNotesKeepingMarkers({copyOfMark, incoming});
    // The incoming list replaces the ordinary local note but not the mark: the local mark beats
    // the incoming copy with its id and is put after the incoming notes.
    EXPECT_EQ(manager->notes(), (QList<NoteEvent>{incoming, mark}));
    // An empty incoming list changes nothing, so the notes already held are not wiped by it.
    manager->replaceNotesKeepingMarkers({});
    EXPECT_EQ(manager->notes(), (QList<NoteEvent>{incoming, mark}));

    // No completion time is passed, so the manager's clock supplies it.
    manager->applyRemoteNoteDone(incoming.id, true, QStringLiteral("Sam"), std::nullopt);
    EXPECT_EQ(manager->notes().first().completedBy, QStringLiteral("Sam"));
    EXPECT_EQ(manager->notes().first().completedAt, kNow);
}

TEST_F(CueEditing, MarksAreAnchoredToNamedSections)
{
    TimecodeSection act;
    act.id = QUuid::createUuid();
    act.startSeconds = 36000;  // 10:00:00
    // The end is exclusive. 10:01:00:00 is 36060 seconds and falls outside, while the start,
    // 36000, falls inside.
    act.endSeconds = 36060;
    const QList<TimecodeSection> sections{act};
    struct Case {
        const char* timecode;
        bool withSections;
        MarkerAnchor expected;
    };
    // A dot before the frames is read like a colon. A label with 60 seconds, unreadable text, or
    // an empty list of sections falls back to the video position.
    const Case cases[] = {
        {"10:00:30:12", true, MarkerAnchor::ltc},   {"10:00:00.00", true, MarkerAnchor::ltc},
        {"10:01:00:00", true, MarkerAnchor::video}, {"10:00:60:00", true, MarkerAnchor::video},
        {"garbage", true, MarkerAnchor::video},     {"10:00:30:12", false, MarkerAnchor::video},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timecode);
        EXPECT_EQ(CueManager::markerAnchor(QString::fromLatin1(c.timecode), c.withSections ? sections : QList<TimecodeSection>{}),
                  c.expected);
    }
}

TEST_F(CueEditing, NotesDuringAReviewInCaptureBelongToTheLiveTake)
{
    manager->beginTake(takeRecord(), folder + QStringLiteral("/.live.json"));
    manager->setLiveCues({cueAt(1.0, CueSource::grandMA3, 7)});
    // A library recording is opened for review while the take runs.
    manager->stashLiveTake();
    // Cue 99 at 0.5 also comes before the note at 2.0, so a lookup in the reviewed recording's
    // cues would give 99 where 7 is expected.
    manager->setCues({cueAt(0.5, CueSource::eos, 99)});
    manager->setNotes({});
    manager->addRemoteNote(QStringLiteral("from grandMA3"), labelAt(2), {}, NoteCategory::general, {}, 2.0, kNow,
                           QStringLiteral("grandMA3"), {}, false, true);
    EXPECT_TRUE(manager->notes().isEmpty());
    ASSERT_EQ(manager->liveNotes().size(), 1);
    EXPECT_EQ(manager->liveNotes().first().lastLXCueLabel, QStringLiteral("7"));
    // The last value is 500 seconds before kNow, so the stamp is not the reading of the manager's
    // clock.
    EXPECT_EQ(manager->liveLightingCueStamps(),
              (QList<CueManager::LightingCueStamp>{{QStringLiteral("LX 7"), 1.0, 1'700'000'000.0}}));
    // Its still, written meanwhile, is named on the live take's note.
    const QUuid id = manager->liveNotes().first().id;
    manager->setNoteSnapshotFilename(QStringLiteral("note_A.jpg"), id);
    EXPECT_EQ(manager->liveNotes().first().snapshotFilename, std::optional<QString>(QStringLiteral("note_A.jpg")));
    // The note and its still were both added while the take was stashed, and the restore must
    // bring them back as part of the take.
    manager->restoreStashedLiveTake();
    ASSERT_EQ(manager->notes().size(), 1);
    EXPECT_EQ(manager->notes().first().snapshotFilename, std::optional<QString>(QStringLiteral("note_A.jpg")));
}

TEST_F(CueEditing, RecordDateSessionNoteAndChannelMap)
{
    EXPECT_FALSE(manager->recordingDate());
    // With no movie there is nowhere to save, so the call fails and no sidecar appears.
    EXPECT_FALSE(manager->saveAudioChannelMap({{1, 0, 3}}, std::nullopt));
    EXPECT_FALSE(QFile::exists(sidecar));

    // A movie without a header date: now, marked unknown.
    manager->setMovieCreationDate([](const QString&) { return std::optional<QDateTime>(); });
    EXPECT_TRUE(manager->saveAudioChannelMap({{1, 0, 3}}, mov));
    EXPECT_TRUE(manager->sidecarMeta->recordingDateUnknown);
    EXPECT_EQ(manager->sidecarMeta->recordingDate, kNow);
    EXPECT_FALSE(manager->recordingDate());
    EXPECT_EQ(onDisk().audioChannelMap, (QList<AudioChannelRoute>{{1, 0, 3}}));
    EXPECT_TRUE(manager->saveAudioChannelMap({}, mov));
    // An empty map is stored as no map at all.
    EXPECT_FALSE(onDisk().audioChannelMap);

    // Timecode found by a scan of the audio is stored with the recording; an
    // empty mapping leaves the stored one alone.
    const TimecodeSegment found{QUuid::createUuid(), 2.0, 10.0, QStringLiteral("10:00:00:00"),
                                QStringLiteral("10:00:10:00"), TimecodeSource::ltcAudio, std::nullopt};
    EXPECT_TRUE(manager->saveAudioChannelMap({{0, 1, 3}}, mov));
    EXPECT_TRUE(manager->saveScannedTimecode({found}, {}, mov));
    EXPECT_EQ(onDisk().timecodeSegments, (QList<TimecodeSegment>{found}));
    EXPECT_EQ(onDisk().audioChannelMap, (QList<AudioChannelRoute>{{0, 1, 3}}));
    EXPECT_TRUE(manager->saveAudioChannelMap({}, mov));

    int announced = 0;
    // Connected after the earlier saves, so the count covers the one date change below. Setting a
    // date also clears the unknown flag.
    QObject::connect(manager.get(), &CueManager::recordingDateChanged, [&] { ++announced; });
    EXPECT_TRUE(manager->setRecordingDate(kHeaderDate, mov));
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(manager->recordingDate(), kHeaderDate);
    EXPECT_FALSE(onDisk().recordingDateUnknown);

    manager->setSessionNote(QStringLiteral(" tired cast "));
    // Session notes are stored as typed, spaces included, unlike a marker's text. An empty one is
    // stored as none.
    EXPECT_EQ(manager->sidecarMeta->sessionNote, QStringLiteral(" tired cast "));
    manager->setSessionNote({});
    EXPECT_FALSE(manager->sidecarMeta->sessionNote);

    QStringList usage;
    manager->setTrackUsageOnce([&](const QString& key, const QString& event, const QVariantMap& properties) {
        usage << key + QLatin1Char('/') + event + QLatin1Char('/') + properties.value(QStringLiteral("kind")).toString();
    });
    manager->recordMarkAuthoring(true);
    manager->recordMarkAuthoring(false);
    // The flag picks the kind, true for a cuepoint and false for a marker. The kind is also the
    // key, so the two are told apart by a callback that reports a key once.
    EXPECT_EQ(usage, (QStringList{QStringLiteral("cuepoint/authoring_used/cuepoint"),
                                  QStringLiteral("marker/authoring_used/marker")}));
}

}  // namespace

}  // namespace CueEditingTest_cpp
