// Notes put into the live take from outside the notes views: which cue
// stands, and what the note carries.

#include "CueTestSupport.h"

#include "cues/LiveTakeNotes.h"
#include "cues/StandingLightingCue.h"

#include <gtest/gtest.h>

namespace LiveTakeNotesTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Only a lighting desk's cue can stand; every other source is passed over.
TEST(LiveTakeNotesTest, OnlyLightingDeskCuesStand)
{
    for (const CueSource source : allCueSources()) {
        // The eos cue numbered 1 is the fallback: when the later cue's source is passed over, the
        // search has to go back to it, so a cue stands at 30 whichever source is tried.
        const QList<CueEvent> cues{cueAt(10, CueSource::eos, 1), cueAt(20, source, 2)};
        const CueEvent* standing = standingLightingCue(cues, 30);
        ASSERT_NE(standing, nullptr);
        // A cue of unknown source counts as a desk's too, so it stands like the three named ones.
        const bool desk = source == CueSource::grandMA3 || source == CueSource::grandMA2 || source == CueSource::eos
                          || source == CueSource::unknown;
        EXPECT_DOUBLE_EQ(standing->cueNumber, desk ? 2 : 1) << rawValue(source).toStdString();
    }
}

TEST(LiveTakeNotesTest, TheStandingCueIsTheLastOneAtOrBeforeTheNote)
{
    const QList<CueEvent> cues{cueAt(10, CueSource::eos, 1), cueAt(20, CueSource::grandMA3, 2),
                               cueAt(40, CueSource::eos, 3)};
    // Before the first cue, at 10, nothing stands and the result is null.
    EXPECT_EQ(standingLightingCue(cues, 5), nullptr);
    // The bound is inclusive: a cue at exactly 20 already stands at 20.
    EXPECT_DOUBLE_EQ(standingLightingCue(cues, 20)->cueNumber, 2);
    EXPECT_DOUBLE_EQ(standingLightingCue(cues, 39.9)->cueNumber, 2);

    LiveTakeNotes::Stamp stamp;
    // Falls between the cues at 20 and 40, so cue 2 stands and the note's distance from it is 32.5
    // - 20 = 12.5.
    stamp.takeTime = 32.5;
    stamp.timecode = QStringLiteral("01:00:32:12");
    stamp.lockedTime = QStringLiteral("01:00:32:12");
    stamp.now = QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC);
    const NoteEvent note =
        LiveTakeNotes::makeNote(QStringLiteral("Late"), NoteCategory::sound, QStringLiteral("grandMA2"), stamp, cues);
    EXPECT_FALSE(note.id.isNull());
    EXPECT_EQ(note.text, QStringLiteral("Late"));
    EXPECT_EQ(note.category, NoteCategory::sound);
    EXPECT_TRUE(note.extraCategories.isEmpty());
    EXPECT_EQ(note.author, std::optional<QString>(QStringLiteral("grandMA2")));
    // A missing time becomes -1, which fails the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(note.timeSinceLastLXCue.value_or(-1), 12.5);
    EXPECT_EQ(note.lastLXCueLabel, std::optional<QString>(QStringLiteral("2")));
    EXPECT_EQ(note.wallClock, stamp.now);
    EXPECT_FALSE(note.isDone);
    EXPECT_FALSE(note.isMarker);
    EXPECT_FALSE(note.authorRole);
}

}  // namespace

}  // namespace LiveTakeNotesTest_cpp
