// Talk on an intercom track marks the live take: where the note lands, the
// lighting cue it names, and that nothing is added while no take records.

#include "CueTestSupport.h"

#include "appstate/AppState.h"
#include "cues/TalkMarkerNotes.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

namespace TalkMarkerNotesTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC);

TEST(TalkMarkerNoteTest, PlacedWhereTheTalkBeganWithTheStandingLightingCue)
{
    CueEvent five = cueAt(40, CueSource::eos, 5);
    CueEvent labelled = cueAt(20, CueSource::grandMA3, 3);
    labelled.cueNumberText = s(" 3.5 ");
    const QList<CueEvent> cues{labelled, five, cueAt(58, CueSource::qlab, 9), cueAt(70, CueSource::eos, 6)};

    // Talk that began 2 s before take time 60: cue 5 stands (the later QLab
    // cue is passed over, cue 6 came after the talk).
    NoteEvent note = TalkMarkerNotes::makeNote(s("Stage Manager"), 2, 60, s("10:01:00:00"), cues, kNow);
    EXPECT_EQ(note.text, s("Talk on Stage Manager"));
    EXPECT_DOUBLE_EQ(note.videoTimestamp, 58);
    EXPECT_EQ(note.ltcTimecode, s("10:01:00:00"));
    EXPECT_EQ(note.lockedTime, s("10:01:00:00"));
    EXPECT_EQ(note.lastLXCueLabel, std::optional<QString>(s("5")));
    ASSERT_TRUE(note.timeSinceLastLXCue);
    EXPECT_DOUBLE_EQ(*note.timeSinceLastLXCue, 18);
    EXPECT_EQ(note.author, std::optional<QString>(s("Talk marker")));
    EXPECT_EQ(note.category, NoteCategory::general);
    EXPECT_TRUE(note.extraCategories.isEmpty());
    EXPECT_EQ(note.wallClock, kNow);
    EXPECT_FALSE(note.isDone);
    EXPECT_FALSE(note.isMarker);
    EXPECT_FALSE(note.id.isNull());

    // The number text wins when the desk sent one.
    note = TalkMarkerNotes::makeNote(s("Intercom"), 0, 30, s(""), cues, kNow);
    EXPECT_EQ(note.lastLXCueLabel, std::optional<QString>(s("3.5")));

    // Talk older than the take begins at 0, before any cue.
    note = TalkMarkerNotes::makeNote(s("Intercom"), 90, 60, s(""), cues, kNow);
    EXPECT_DOUBLE_EQ(note.videoTimestamp, 0);
    EXPECT_FALSE(note.lastLXCueLabel);
    EXPECT_FALSE(note.timeSinceLastLXCue);
}

TEST(TalkMarkerNoteTest, TrackNamesAndTheIntercomFallback)
{
    const QList<QString> names{s("Programme"), s("Comms A")};
    EXPECT_EQ(TalkMarkerNotes::trackName(names, 1), s("Comms A"));
    EXPECT_EQ(TalkMarkerNotes::trackName(names, 2), s("Intercom"));
    EXPECT_EQ(TalkMarkerNotes::trackName(names, -1), s("Intercom"));
    EXPECT_EQ(TalkMarkerNotes::trackName({}, 0), s("Intercom"));
}

TEST(TalkMarkerNoteTest, AddedToTheLiveTakeOnlyWhileRecording)
{
    ManualScheduler scheduler;
    UserDefaults defaults(makeTempDir() + s("/defaults.json"));
    AppState state(defaults, mainThreadScheduler());
    CueManager cues(scheduler);
    QList<QUuid> announced;
    QObject::connect(&cues, &CueManager::noteCreated, [&](const QUuid& id) { announced.append(id); });

    EXPECT_FALSE(TalkMarkerNotes::addToLiveTake(cues, state, s("Comms A"), 1));
    EXPECT_TRUE(cues.liveNotes().isEmpty());

    state.setRecording(true);
    state.recordingTimestamp = 12.5;
    state.timecodeClock().setCurrentLTC(s("10:00:12:12"));
    const auto id = TalkMarkerNotes::addToLiveTake(cues, state, s("Comms A"), 0.5);
    ASSERT_TRUE(id);
    ASSERT_EQ(cues.liveNotes().size(), 1);
    EXPECT_EQ(cues.liveNotes().first().id, *id);
    EXPECT_EQ(cues.liveNotes().first().text, s("Talk on Comms A"));
    EXPECT_DOUBLE_EQ(cues.liveNotes().first().videoTimestamp, 12);
    EXPECT_TRUE(cues.notesCreatedOnThisMac.contains(*id));
    EXPECT_EQ(announced, QList<QUuid>{*id});
}

}  // namespace

}  // namespace TalkMarkerNotesTest_cpp
