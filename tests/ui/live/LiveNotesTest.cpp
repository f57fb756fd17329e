// Notes and flag markers of the live screen: what a note is locked to, what a
// committed note and a marker record, and that both reach the running take's
// recovery file and sidecar.
#include "LiveTestSupport.h"

#include "cues/CueJournal.h"
#include "model/SidecarData.h"
#include "recorder/RecordingManager.h"
#include "support/UnreadPipe.h"
#include "ui/live/LiveNotes.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace LiveNotesTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// A stand-in for the take writer: records whether it records, its file and
// the armed snapshot callback, which a test delivers from another thread.
struct FakeRecorder {
    // A take counts as running from the start, so the snapshot tests switch this off to reach the
    // answer given without a take.
    bool recording = true;
    QString output;
    // Holds one callback at a time: a second request overwrites the first, which is then never
    // called. It stays empty until the notes ask for a frame, so an empty value also proves that
    // no request was passed on.
    std::function<void(const QByteArray&)> armed;

    // The three functions capture this object by pointer and read its fields at each call, so a
    // test can change recording or output after the notes are built. The fake must therefore stay
    // in place and outlive the notes that hold the peer.
    LiveNotes::Recorder peer()
    {
        LiveNotes::Recorder r;
        r.isRecording = [this] { return recording; };
        r.outputURL = [this] { return output; };
        r.captureNextNoteFrame = [this](std::function<void(const QByteArray&)> callback) { armed = std::move(callback); };
        return r;
    }
};

// The recorder and the sections are declared ahead of the notes, which reach both through captured
// pointers. Members are destroyed in reverse order, so the notes go first; keep that order when
// adding a member they use.
struct NotesRig : LiveControllerRig {
    FakeRecorder recorder;
    QList<TimecodeSection> sections;
    std::unique_ptr<LiveNotes> notes;
    QDateTime fixedNow = QDateTime(QDate(2026, 3, 14), QTime(19, 30, 2));

    // Sets the two sources of the time of day to the same moment: the clock function, which gives
    // a date, and the wall clock text, which a test may empty to reach the fallback.
    NotesRig()
    {
        notes = std::make_unique<LiveNotes>(*state, *cues, defaults, recorder.peer(), [this] { return sections; });
        // The function returns the fixed moment at each call, so the dates and locked times
        // expected below are the same on every run.
        notes->setWallClock([this] { return fixedNow; });
        state->setCurrentWallClock(QStringLiteral("19:30:02"));
    }
    // Puts the state where a take would have it, without a writer. Calling it again moves the
    // running take on to another time and timecode, as the marker test does at each step.
    void record(double takeTime, const QString& ltc = QStringLiteral("01:00:10:05"))
    {
        state->setRecording(true);
        state->recordingTimestamp = takeTime;
        state->timecodeClock().setCurrentLTC(ltc);
    }
    // Sets the flag and then calls the handler directly, since the notes act on the call. The flag
    // goes first so that the handler runs with the state already changed.
    void openSheet()
    {
        state->setShowNoteCapture(true);
        notes->noteCaptureShownChanged(true);
    }
    void closeSheet()
    {
        state->setShowNoteCapture(false);
        notes->noteCaptureShownChanged(false);
    }
};

// Encodes a 32 by 18 picture in memory. JPEG does not keep pixels exactly, so a test should
// compare the decoded size rather than the colour.
QByteArray jpegOf(const QColor& colour)
{
    QImage image(32, 18, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

}  // namespace

// Rounding has to carry into the minutes: 59.996 rounds to 60.00 and must read 1:00.00, not
// 0:60.00. Hours are not split off, so 3725 seconds, 62 times 60 plus 5, reads 62:05.00. A
// negative time reads as zero, and seconds below ten are padded to two digits.
TEST(LiveNotesTime, ElapsedTakeTimeKeepsMinutesAndRoundsToHundredths)
{
    const struct {
        double seconds;
        const char* text;
    } rows[] = {{75.456, "1:15.46"}, {3725, "62:05.00"}, {-4, "0:00.00"}, {0, "0:00.00"},
                {59.996, "1:00.00"}, {9.5, "0:09.50"},  {600.004, "10:00.00"}};
    for (const auto& row : rows)
        EXPECT_EQ(LiveNotes::formatElapsed(row.seconds), QString::fromLatin1(row.text)) << row.seconds;
}

TEST(LiveNotesTime, LockedTimeUsesTheWallClockTextElseTodaysDate)
{
    NotesRig rig;
    rig.record(75.456);
    EXPECT_EQ(rig.notes->noteLockedTime(), QStringLiteral("1:15.46 \u00B7 19:30:02"));
    // With the text empty, the second half of the locked time comes from the clock function
    // instead, and then carries the date as day, month and year before the time.
    rig.state->setCurrentWallClock(QString());
    EXPECT_EQ(rig.notes->noteLockedTime(), QStringLiteral("1:15.46 \u00B7 14/03/2026 - 19:30:02"));
}

TEST(LiveNotesDraft, OpensOnlyDuringATakeWithThePresetDepartmentAndTheLastLightingCue)
{
    NotesRig rig;
    rig.openSheet();
    EXPECT_FALSE(rig.notes->pendingNoteDraft());  // no take: no draft

    rig.record(75.456);
    // At 75.456 all three cues have passed. The last one, at 30, is from QLab and is skipped; of
    // the two from lighting consoles the one at 20 is later, so 14.5 is named and not 12.
    rig.cues->setLiveCues({cueAt(10, CueSource::eos, 12, QStringLiteral("  Sunrise ")),
                           cueAt(20, CueSource::grandMA3, 14.5), cueAt(30, CueSource::qlab, 3)});
    rig.state->setPendingNoteCategory(NoteCategory::sound);
    // Text from an earlier note must not show up in a new one: opening the sheet has to empty it.
    rig.notes->setNoteText(QStringLiteral("left over"));
    rig.openSheet();
    ASSERT_TRUE(rig.notes->pendingNoteDraft());
    const PendingNoteDraft draft = *rig.notes->pendingNoteDraft();
    EXPECT_EQ(draft.ltc, QStringLiteral("01:00:10:05"));
    EXPECT_EQ(draft.lockedTime, QStringLiteral("1:15.46 \u00B7 19:30:02"));
    EXPECT_DOUBLE_EQ(draft.videoTimestamp, 75.456);
    EXPECT_EQ(draft.wallClock, rig.fixedNow);
    // The QLab cue after the console cue is no lighting cue; an empty label
    // still leaves the space.
    EXPECT_EQ(draft.lastCueLabel, QStringLiteral("LX 14.5 "));
    EXPECT_EQ(rig.notes->noteCategory(), NoteCategory::sound);
    EXPECT_TRUE(rig.notes->noteText().isEmpty());

    // Closing clears the preset department; empty text drops the draft.
    rig.closeSheet();
    EXPECT_FALSE(rig.state->pendingNoteCategory());
    EXPECT_FALSE(rig.notes->pendingNoteDraft());

    // The take still runs, so a draft opens again. The department falls back to general because
    // closing the sheet cleared the preset, which otherwise would carry sound into this note.
    rig.openSheet();
    EXPECT_EQ(rig.notes->noteCategory(), NoteCategory::general);
    rig.notes->setNoteText(QStringLiteral("typed, not added"));
    rig.closeSheet();
    EXPECT_TRUE(rig.notes->pendingNoteDraft());  // typed text keeps its moment
}

// The note takes its moment from the draft made when the sheet opened, and its cue from the
// lighting cues that stood at that moment. With the note at 50 and the last lighting cue at 12.5,
// the time since it is 37.5; the disguise cue at 40 is nearer but is not a lighting cue.
TEST(LiveNotesCommit, BuildsTheNoteFromTheDraftTheSettingsAndTheStandingCue)
{
    NotesRig rig;
    rig.record(50, QStringLiteral("01:00:00:00"));
    rig.cues->setLiveCues({cueAt(12.5, CueSource::eos, 7), cueAt(40, CueSource::disguise, 2)});
    // The name is stored with its outer spaces removed. The role below is nothing but spaces, so
    // the note carries no role at all rather than an empty one.
    rig.defaults.set(QStringLiteral("notes.authorName"), QStringLiteral("  Sam Doe "));
    rig.defaults.set(QStringLiteral("notes.authorRole"), QStringLiteral("   "));
    QList<QUuid> announced;
    QObject::connect(rig.cues.get(), &CueManager::noteCreated, [&](const QUuid& id) { announced.append(id); });
    rig.openSheet();
    // A lighting cue recorded while the operator types comes after the note.
    QList<CueEvent> later = rig.cues->liveCues();
    // This cue is the newest lighting cue at the time of the commit. Taking simply the last one in
    // the list would name cue 8 with a time of minus 5; the expected label 7 shows that cues after
    // the note's moment are left out.
    later.append(cueAt(55, CueSource::grandMA3, 8));
    rig.cues->setLiveCues(later);

    rig.notes->commitNote(QStringLiteral(" \n\t "), NoteCategory::lighting);
    EXPECT_TRUE(rig.cues->liveNotes().isEmpty());  // white space only: ignored

    const AnnotationShape shape = AnnotationShape::line({0.1, 0.1}, {0.5, 0.5});
    rig.notes->commitNote(QStringLiteral("  Spot late"), NoteCategory::lighting, QList<AnnotationShape>{shape});
    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    const NoteEvent note = rig.cues->liveNotes().first();
    // White space decides only whether a note is blank. The text of a note that is kept is stored
    // as typed, with its leading spaces.
    EXPECT_EQ(note.text, QStringLiteral("  Spot late"));
    EXPECT_EQ(note.category, NoteCategory::lighting);
    EXPECT_DOUBLE_EQ(note.videoTimestamp, 50);
    EXPECT_EQ(note.ltcTimecode, QStringLiteral("01:00:00:00"));
    EXPECT_EQ(note.lockedTime, QStringLiteral("0:50.00 \u00B7 19:30:02"));
    EXPECT_EQ(note.wallClock, rig.fixedNow);
    EXPECT_EQ(note.timeSinceLastLXCue, 37.5);
    EXPECT_EQ(note.lastLXCueLabel, QStringLiteral("7"));
    EXPECT_EQ(note.author, QStringLiteral("Sam Doe"));
    EXPECT_FALSE(note.authorRole);
    EXPECT_FALSE(note.isMarker);
    // An ordinary note leaves both marker fields unset, which is how it differs from the flag
    // markers tested below.
    EXPECT_FALSE(note.anchorMode);
    EXPECT_FALSE(note.markerKind);
    EXPECT_TRUE(note.extraCategories.isEmpty());
    ASSERT_TRUE(note.annotation);
    EXPECT_EQ(note.annotation->size(), 1);
    EXPECT_TRUE(rig.cues->notesCreatedOnThisMac.contains(note.id));
    // Comparing the whole list shows that the commit announced the note once and that the blank
    // one before it announced nothing.
    EXPECT_EQ(announced, QList<QUuid>{note.id});
}

// Neither cue qualifies for a note at 5: the Eos cue at 9 comes after it, and the QLab cue at 2
// comes before it but is no lighting cue. The label and the time are then both unset, not empty or
// zero.
TEST(LiveNotesCommit, WithoutALightingCueBeforeTheNoteItNamesNone)
{
    NotesRig rig;
    rig.record(5, QStringLiteral("10:00:00:00"));
    rig.cues->setLiveCues({cueAt(9, CueSource::eos, 1), cueAt(2, CueSource::qlab, 4)});
    rig.openSheet();
    rig.notes->commitNote(QStringLiteral("x"), NoteCategory::general);
    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    EXPECT_FALSE(rig.cues->liveNotes().first().timeSinceLastLXCue);
    EXPECT_FALSE(rig.cues->liveNotes().first().lastLXCueLabel);
    EXPECT_FALSE(rig.cues->liveNotes().first().annotation);
}

// A marker is anchored by timecode only when its timecode can be read and falls inside a section.
// The section runs from 3600 to 7200 seconds: 01:00:10:00 is 3610 and lies inside, 03:00:00:00 is
// 10800 and lies outside, and the dashes give no time, so the last two fall back to the video
// time.
TEST(LiveNotesMarker, FlagMarkersAreNumberedWithinTheTakeAndAnchoredByTheTimecode)
{
    NotesRig rig;
    rig.sections = {TimecodeSection{QUuid::createUuid(), QStringLiteral("Act 1"), 3600, 7200, {}}};

    // The request has to be taken back even when nothing is recorded; left set, it could still be
    // standing when a take begins.
    rig.state->setRequestFlag(true);
    rig.notes->addFlagMarker();
    EXPECT_FALSE(rig.state->requestFlag());  // consumed without a take
    EXPECT_TRUE(rig.cues->liveNotes().isEmpty());

    const struct {
        double time;
        const char* ltc;
        MarkerAnchor anchor;
    } steps[] = {{10, "01:00:10:00", MarkerAnchor::ltc},
                 {20, "--:--:--:--", MarkerAnchor::video},
                 {30, "03:00:00:00", MarkerAnchor::video}};
    for (const auto& step : steps) {
        rig.record(step.time, QString::fromLatin1(step.ltc));
        rig.state->setRequestFlag(true);
        rig.notes->addFlagMarker();
        EXPECT_FALSE(rig.state->requestFlag());
        const NoteEvent marker = rig.cues->liveNotes().last();
        EXPECT_EQ(marker.anchorMode, step.anchor) << step.ltc;
        EXPECT_EQ(marker.ltcTimecode, QString::fromLatin1(step.ltc));
        // A marker's locked time is the timecode alone, even when that is only dashes, whereas a
        // note from the sheet joins the elapsed time and the wall clock.
        EXPECT_EQ(marker.lockedTime, QString::fromLatin1(step.ltc));
        EXPECT_DOUBLE_EQ(marker.videoTimestamp, step.time);
        EXPECT_TRUE(marker.isMarker);
        EXPECT_EQ(marker.markerKind, MarkerKind::marker);
        EXPECT_EQ(marker.category, NoteCategory::general);
        EXPECT_FALSE(marker.author);
        EXPECT_FALSE(marker.timeSinceLastLXCue);
    }
    QStringList texts;
    for (const NoteEvent& note : rig.cues->liveNotes())
        texts << note.text;
    EXPECT_EQ(texts, (QStringList{"Marker 1", "Marker 2", "Marker 3"}));

    // Deleting one lets the next reuse its number.
    rig.cues->removeNote(rig.cues->liveNotes().at(1).id);
    // Called without the request flag, the method still adds a marker: the flag is cleared by it
    // but is not a condition for it.
    rig.notes->addFlagMarker();
    EXPECT_EQ(rig.cues->liveNotes().last().text, QStringLiteral("Marker 3"));
}

// While a recording is reviewed, the notes on show and the live take's notes are separate lists.
// The new marker has to be numbered from the live one and added there.
TEST(LiveNotesMarker, MarkersWhileARecordingIsReviewedCountTheLiveTake)
{
    NotesRig rig;
    rig.cues->beginTake(SidecarData{}, rig.folder + QStringLiteral("/.recovery.json"));
    rig.record(4);
    rig.notes->addFlagMarker();
    // A library recording with markers of its own is opened for review.
    rig.cues->stashLiveTake();
    NoteEvent reviewed;
    reviewed.id = QUuid::createUuid();
    reviewed.isMarker = true;
    // Three reviewed markers against one live marker make the two counts differ: numbering from
    // the list on show would give Marker 4 instead of Marker 2.
    rig.cues->setNotes({reviewed, reviewed, reviewed});
    rig.notes->addFlagMarker();
    ASSERT_EQ(rig.cues->liveNotes().size(), 2);
    EXPECT_EQ(rig.cues->liveNotes().last().text, QStringLiteral("Marker 2"));
    EXPECT_EQ(rig.cues->notes().size(), 3);  // the reviewed recording gains nothing
}

TEST(LiveNotesTake, NotesAndMarkersReachTheRecoveryFileAndTheTakesSidecar)
{
    NotesRig rig;
    const QString take = rig.folder + QStringLiteral("/Hamlet_Show_1.mov");
    // The take's file has to be there under its own name, but its contents do not matter here, so
    // it is left empty.
    QFile movie(take);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.close();
    rig.recorder.output = take;
    SidecarData fresh;
    fresh.showName = QStringLiteral("Hamlet");
    fresh.sessionType = QStringLiteral("Show");
    fresh.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // The recovery path is derived from the take's path, and the end of the test derives it again
    // in the same way to find the file.
    rig.cues->beginTake(fresh, CueManager::recoveryURLForTake(take));
    rig.cues->liveTakeURL = take;
    rig.record(61.25, QStringLiteral("01:02:03:04"));
    // The cue at 60 comes just before the note at 61.25, so the saved note must carry its label,
    // 21.
    rig.cues->setLiveCues({cueAt(60, CueSource::eos, 21)});

    rig.openSheet();
    rig.notes->commitNote(QStringLiteral("Follow spot late"), NoteCategory::lighting);
    rig.closeSheet();
    rig.record(70);
    rig.notes->addFlagMarker();  // saves the take's cue metadata itself
    // The save finishes outside this call. Reading the sidecar before the count of pending saves
    // is back at zero could find an earlier state or none.
    ASSERT_TRUE(waitUntil([&] { return rig.cues->pendingMetadataSaves() == 0; }, 60s));

    const std::optional<SidecarData> saved = CueManager::metadataOnDisk(take);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(saved->notes);
    // The notes are saved in the order they were added, the sheet's note first and the marker
    // second, and the checks by index rely on that.
    ASSERT_EQ(saved->notes->size(), 2);
    EXPECT_EQ(saved->notes->at(0).text, QStringLiteral("Follow spot late"));
    EXPECT_EQ(saved->notes->at(0).lastLXCueLabel, QStringLiteral("21"));
    EXPECT_EQ(saved->notes->at(1).text, QStringLiteral("Marker 1"));
    EXPECT_TRUE(saved->notes->at(1).isMarker);

    // The recovery file carries both as well once its flush falls due.
    rig.scheduler.advance(60s);
    QFile recovery(CueManager::recoveryURLForTake(take));
    ASSERT_TRUE(waitUntil([&] { return recovery.exists(); }, 60s));
    ASSERT_TRUE(recovery.open(QIODevice::ReadOnly));
    const QByteArray json = recovery.readAll();
    EXPECT_TRUE(json.contains("Follow spot late"));
    EXPECT_TRUE(json.contains("Marker 1"));
}

// A note from the sheet is said saved once the take's journal holds it; one
// the journal does not take (a pipe nobody reads yet, as a folder that
// hangs) is said held in memory, not yet saved, at the bound, and saved once
// the journal takes it after all.
TEST(LiveNotesTake, ANoteFromTheSheetIsSaidSavedOnlyOnceTheTakesJournalHoldsIt)
{
    NotesRig rig;
    QStringList toasts;
    QList<bool> confirming;  // a confirmation, not a warning
    // Declared after the lists the handler writes to, so it is destroyed before them and takes the
    // connection with it. A toast raised during teardown then cannot touch a list that is gone.
    QObject context;
    QObject::connect(rig.state.get(), &AppState::safetyToastChanged, &context, [&] {
        // The signal also comes when a toast is taken down. Only a toast that is present is
        // recorded, so the two lists stay in step, one entry each per toast shown.
        if (rig.state->safetyToast()) {
            toasts.append(*rig.state->safetyToast());
            confirming.append(rig.state->safetyToastConfirms());
        }
    });
    rig.cues->beginTake(SidecarData{}, QString());
    rig.cues->startRecoveryAutosave(rig.folder + QStringLiteral("/A_recovery.json"), 3600);
    rig.record(12);
    rig.openSheet();
    rig.notes->commitNote(QStringLiteral("Saved from the sheet"), NoteCategory::general);
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 60s));
    EXPECT_EQ(toasts, QStringList{LiveNotes::savedNoteText()});
    EXPECT_EQ(confirming, QList<bool>{true});
    // The journal lies at a path derived from the recovery file's path. Finding the text in it
    // ties the toast to what is really on disk.
    QFile journalA(CueJournal::pathFor(rig.folder + QStringLiteral("/A_recovery.json")));
    ASSERT_TRUE(journalA.open(QIODevice::ReadOnly));
    EXPECT_TRUE(journalA.readAll().contains("Saved from the sheet"));
    rig.cues->stopRecoveryAutosave();

    const QString recovery = rig.folder + QStringLiteral("/B_recovery.json");
    // The pipe has to stand at the journal's path before autosave starts for that path, so that
    // the journal meets the pipe instead of creating a plain file.
    UnreadPipe journal(CueJournal::pathFor(recovery));
    ASSERT_TRUE(journal.made());
    // However the test ends, the journal is let go before the cue manager.
    const auto released = qScopeGuard([&] {
        waitUntil([&] {
            journal.release();
            return !rig.cues->cueJournalHealth().waiting;
        });
        rig.cues.reset();
    });
    rig.cues->beginTake(SidecarData{}, QString());
    rig.cues->startRecoveryAutosave(recovery, 3600);
    toasts.clear();
    confirming.clear();
    rig.notes->commitNote(QStringLiteral("Held from the sheet"), NoteCategory::general);
    // Exactly one toast must be there as soon as the bound is reached, with no waiting: the bound
    // is kept by the rig's scheduler and not by the stuck write.
    rig.scheduler.advance(CueManager::noteSaveBound);
    ASSERT_EQ(toasts.size(), 1);
    // The held text made with no detail, less its last character, gives the opening both share.
    // The toast shown goes on from there and names the journal's path.
    EXPECT_TRUE(toasts.first().startsWith(LiveNotes::heldNoteText(QString()).chopped(1)));
    EXPECT_TRUE(toasts.first().contains(CueJournal::pathFor(recovery))) << toasts.first().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        // Released again at each poll, since the journal may not have been at the pipe on an
        // earlier one. The test passes when the second toast arrives.
        journal.release();
        return toasts.size() == 2;
    }, 60s));
    EXPECT_EQ(toasts.last(), LiveNotes::savedNoteText());
    // The first toast of this part is a warning and the second a confirmation, so the held note is
    // reported twice, in that order.
    EXPECT_EQ(confirming, (QList<bool>{false, true}));
    EXPECT_TRUE(journal.reached().contains("Held from the sheet"));
}

TEST(LiveNotesTake, AMarkerNeverWritesIntoAnMP4MovieTheWriterIsStillWriting)
{
    NotesRig rig;
    const QString take = rig.folder + QStringLiteral("/Hamlet_Show_2.mp4");
    // The length is given because the bytes contain zeros, at which a plain string constructor
    // would stop. The literal is split after the first hex escape because the next letter, f, is
    // itself a hex digit and would be read as part of it.
    const QByteArray written("\0\0\0\x18" "ftypisom" "\0\0\x02\0" "isomiso2", 24);
    QFile movie(take);
    ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
    movie.write(written);
    movie.close();
    rig.recorder.output = take;
    SidecarData fresh;
    fresh.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    rig.cues->beginTake(fresh, CueManager::recoveryURLForTake(take));
    rig.cues->liveTakeURL = take;
    rig.record(12);
    rig.notes->addFlagMarker();
    // For this movie the marker does not even queue a save, unlike the .mov take above, where the
    // marker saves the metadata while the take runs.
    EXPECT_EQ(rig.cues->pendingMetadataSaves(), 0);
    // Gives work that was only posted a chance to run, so that a late write would show in the
    // comparison below.
    processEvents(10);
    ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
    EXPECT_EQ(movie.readAll(), written);
    movie.close();
    // The marker is kept for the recovery file and the final save.
    ASSERT_EQ(rig.cues->liveNotes().size(), 1);
    rig.scheduler.advance(60s);
    QFile recovery(CueManager::recoveryURLForTake(take));
    ASSERT_TRUE(waitUntil([&] { return recovery.exists(); }, 60s));
    ASSERT_TRUE(recovery.open(QIODevice::ReadOnly));
    EXPECT_TRUE(recovery.readAll().contains("Marker 1"));
}

TEST(LiveNotesSnapshot, AnsweredAtOnceWithoutAFrameElseWithTheNextFrameOnTheMainThread)
{
    NotesRig rig;
    // The outer optional tells whether an answer came, the inner one whether it held a picture.
    // Answered without a picture and not yet answered must stay apart, so each request clears the
    // outer one first.
    std::optional<std::optional<QImage>> answer;
    const auto ask = [&] {
        answer.reset();
        rig.notes->requestNoteFrame([&](std::optional<QImage> image) { answer = std::move(image); });
    };

    rig.state->setNoteSnapshotsEnabled(false);
    ask();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    // With snapshots off the recorder is not asked at all; the answer comes from the notes
    // themselves, before the call returns.
    EXPECT_FALSE(rig.recorder.armed);

    rig.state->setNoteSnapshotsEnabled(true);
    rig.recorder.recording = false;
    ask();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);

    rig.recorder.recording = true;
    std::optional<std::optional<QImage>> replaced;
    rig.notes->requestNoteFrame([&](std::optional<QImage> image) { replaced = std::move(image); });
    ask();  // replaces the first request
    EXPECT_FALSE(answer);
    const QByteArray jpeg = jpegOf(Qt::red);
    // Calls back from another thread, as a writer would, with copies of the callback and the bytes
    // so that the thread shares nothing with the test. After the join the answer may still be on
    // its way to the main thread, so it is awaited, not read at once.
    std::thread writer([callback = rig.recorder.armed, jpeg] { callback(jpeg); });
    writer.join();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);
    EXPECT_EQ((*answer)->size(), QSize(32, 18));
    EXPECT_FALSE(replaced);

    // Bytes that are no picture reach the sheet as no image.
    ask();
    std::thread broken([callback = rig.recorder.armed] { callback(QByteArray("not a picture")); });
    broken.join();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

// The sheet's frame asked of the take writer's note capture, which a crowd of
// phones' notes (one key each, 64 addresses) fills before the next frame:
// the sheet is answered with no picture at once, and the note committed from
// it reads its still from the take's movie at its own moment, not the next
// frame's. A frame that comes is the note's locked still, and no moment read.
TEST(LiveNotesSnapshot, ASheetWhoseCaptureACrowdPutsOutIsAnsweredAndItsNoteReadsItsMoment)
{
    for (const bool crowd : {true, false}) {
        SCOPED_TRACE(crowd ? "put out by a crowd" : "given its frame");
        NotesRig rig;
        RecordingManager writer(rig.defaults, rig.scheduler.clock());
        // The capture is the real writer's slot, but this writer records nothing, so the running
        // state is replaced to let the request through.
        LiveNotes::Recorder peer = LiveNotes::Recorder::of(writer);
        peer.isRecording = [] { return true; };
        // These notes stand beside the rig's own, on the same state and cues. The sheet is
        // therefore opened by calling their handler below; the rig's helper would open the draft
        // in the other object.
        LiveNotes notes(*rig.state, *rig.cues, rig.defaults, peer, [] { return QList<TimecodeSection>{}; });
        std::vector<std::pair<QUuid, double>> moments;
        std::vector<QUuid> locked;
        notes.setMomentStillAsker([&](const QUuid& id, double seconds) { moments.emplace_back(id, seconds); });
        notes.setLockedFrameKeeper([&](const QUuid& id, const QByteArray&) { locked.push_back(id); });
        rig.state->setNoteSnapshotsEnabled(true);
        rig.record(42.5);
        rig.state->setShowNoteCapture(true);
        notes.noteCaptureShownChanged(true);
        ASSERT_TRUE(notes.pendingNoteDraft());
        std::optional<std::optional<QImage>> answer;
        notes.requestNoteFrame([&](std::optional<QImage> image) { answer = std::move(image); });
        // The sheet's request is held under the key QUuid(). That it is armed first shows that the
        // crowd really pushes something out.
        ASSERT_TRUE(writer.captureNextNoteFrame.isArmed(QUuid()));
        if (crowd) {
            // Each request has a key and an address of its own, so none replaces another. Together
            // with the sheet's they are one more than the slot holds, and the sheet's is the one
            // to go.
            for (int i = 0; i < FrameCaptureSlot::kMostArmed; ++i)
                writer.captureNextNoteFrame.store(QUuid::createUuid(), [](const QByteArray&) {},
                                                  QStringLiteral("10.0.1.%1").arg(i + 1));
            ASSERT_FALSE(writer.captureNextNoteFrame.isArmed(QUuid())) << "the crowd left the sheet's capture armed";
        } else {
            VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 32, 18);
            // Filled row by row, because a row may take more bytes than its 32 pixels of 4 bytes,
            // 128 in all.
            for (int y = 0; y < 18; ++y)
                std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 90, 32 * 4);
            writer.captureNextNoteFrame.deliver(frame);
        }
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); })) << "the sheet was never answered";
        EXPECT_EQ(answer->has_value(), !crowd);
        // Typed on while the take goes on.
        rig.state->recordingTimestamp = 61.0;
        notes.commitNote(QStringLiteral("Follow spot late"), NoteCategory::lighting);
        ASSERT_EQ(rig.cues->liveNotes().size(), 1);
        const NoteEvent note = rig.cues->liveNotes().first();
        if (crowd) {
            ASSERT_EQ(moments.size(), 1u);
            EXPECT_EQ(moments.front().first, note.id);
            EXPECT_DOUBLE_EQ(moments.front().second, 42.5);
            EXPECT_TRUE(locked.empty());
        } else {
            // The two ways exclude each other: a note that has its frame hands it over once under
            // its own id and asks for no moment from the movie.
            EXPECT_TRUE(moments.empty());
            EXPECT_EQ(locked, std::vector<QUuid>{note.id});
        }
    }
}

}  // namespace LiveNotesTest_cpp
