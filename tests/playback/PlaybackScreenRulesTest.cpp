// The playback screen's decisions without widgets: the LX lane's cues, the
// lanes a take offers, the stored audio lane rows, cuepoint jumps, the
// elapsed-time text and the note drawing laid over the picture.
#include "playback/PlaybackAnnotationOverlay.h"
#include "playback/PlaybackScreenRules.h"

#include <gtest/gtest.h>

namespace PlaybackScreenRulesTest_cpp {

using namespace corvallet;

namespace {

// Each cue gets a fresh id, so tests can tell cues apart by identity even when the other fields
// match. The number defaults to 1, which makes a cue count as numbered unless a test overrides it.
CueEvent rulesCue(CueSource source, double time, double number = 1, std::optional<QString> text = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = source;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    cue.cueNumberText = text;
    return cue;
}

// Without a kind the result is a plain note, not a cuepoint. With drawing set it carries a single
// line shape, which is enough to make it an annotated note for the overlay.
NoteEvent rulesNote(double time, std::optional<MarkerKind> kind = std::nullopt, bool drawing = false)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.videoTimestamp = time;
    note.markerKind = kind;
    if (drawing) {
        note.annotation = QList<AnnotationShape>{AnnotationShape::line({0.1, 0.1}, {0.9, 0.9})};
    }
    return note;
}

}  // namespace

TEST(PlaybackScreenRules, TabsAndLanesReadAndWriteTheirLabels)
{
    EXPECT_EQ(PlaybackScreenRules::label(PlaybackRightTab::timecodes), QStringLiteral("Timecode"));
    EXPECT_EQ(PlaybackScreenRules::rightTabFromLabel(QStringLiteral("Events")), PlaybackRightTab::events);
    // Labels match by exact case, so the lower-case spelling yields no tab instead of a near
    // match.
    EXPECT_FALSE(PlaybackScreenRules::rightTabFromLabel(QStringLiteral("events")));
    EXPECT_EQ(PlaybackScreenRules::cueLaneFromLabel(QStringLiteral("Cuepoints")), PlaybackCueLane::cuepoints);
    EXPECT_EQ(PlaybackScreenRules::label(PlaybackCueLane::lx), QStringLiteral("LX"));
}

TEST(PlaybackScreenRules, OnlyLightingCuesAreFirableInStoredOrder)
{
    // The lighting cues sit at 5, 2 and 0 seconds, so sorting by time would reverse them.
    // Comparing ids below therefore proves that the stored order is kept, and that a cue of
    // unknown source counts as lighting.
    const QList<CueEvent> cues{rulesCue(CueSource::eos, 5), rulesCue(CueSource::qlab, 1),
                               rulesCue(CueSource::grandMA2, 2), rulesCue(CueSource::automation, 3),
                               rulesCue(CueSource::unknown, 0), rulesCue(CueSource::theatreMix, 4)};
    const QList<CueEvent> firable = PlaybackScreenRules::firableCues(cues);
    ASSERT_EQ(firable.size(), 3);
    EXPECT_EQ(firable[0].id, cues[0].id);
    EXPECT_EQ(firable[1].id, cues[2].id);
    EXPECT_EQ(firable[2].id, cues[4].id);
}

TEST(PlaybackScreenRules, ACueClickPicksTheLaneOfItsSource)
{
    const struct {
        CueSource source;
        PlaybackCueLane lane;
    } table[] = {{CueSource::grandMA3, PlaybackCueLane::lx},       {CueSource::unknown, PlaybackCueLane::lx},
                 {CueSource::millumin, PlaybackCueLane::media},    {CueSource::mediaServer, PlaybackCueLane::media},
                 {CueSource::audioConsole, PlaybackCueLane::audio}, {CueSource::theatreMix, PlaybackCueLane::audio},
                 {CueSource::automation, PlaybackCueLane::fly},    {CueSource::psn, PlaybackCueLane::fly}};
    // The source is streamed as a number so that a failure names the row of the table it came
    // from.
    for (const auto& row : table)
        EXPECT_EQ(PlaybackScreenRules::laneForSource(row.source), row.lane) << int(row.source);
}

TEST(PlaybackScreenRules, TheLaneStaysWhenOfferedElseTheFirstOfferedWins)
{
    const QList<CueEvent> lighting{rulesCue(CueSource::eos, 1)};
    // Number 0 with a text of blanks is what makes this cue unnumbered: whitespace does not count
    // as a cue number.
    const QList<CueEvent> all = lighting + QList<CueEvent>{rulesCue(CueSource::qlab, 2, 0, QStringLiteral("  "))};
    // The unnumbered QLab cue offers the media lane only without the switch.
    EXPECT_EQ(PlaybackScreenRules::availableCueLanes(lighting, all, {}, false),
              (QList<PlaybackCueLane>{PlaybackCueLane::lx, PlaybackCueLane::media}));
    EXPECT_EQ(PlaybackScreenRules::availableCueLanes(lighting, all, {}, true), (QList<PlaybackCueLane>{PlaybackCueLane::lx}));
    const auto offered = PlaybackScreenRules::availableCueLanes(lighting, all, {}, true);
    // Fly is not offered, so the first offered lane replaces it.
    EXPECT_EQ(PlaybackScreenRules::ensureCueLaneAvailable(PlaybackCueLane::fly, offered), PlaybackCueLane::lx);
    // With nothing offered there is no lane to fall back to, and the current one is kept.
    EXPECT_EQ(PlaybackScreenRules::ensureCueLaneAvailable(PlaybackCueLane::fly, {}), PlaybackCueLane::fly);
    // A cuepoint note is enough to offer its lane, even for a take without a single cue.
    const QList<NoteEvent> notes{rulesNote(3, MarkerKind::cuepoint)};
    EXPECT_EQ(PlaybackScreenRules::availableCueLanes({}, {}, notes, false),
              (QList<PlaybackCueLane>{PlaybackCueLane::cuepoints}));
}

TEST(PlaybackScreenRules, LaneRowsSkipUnreadablePiecesAndAreWrittenInOrder)
{
    EXPECT_TRUE(PlaybackScreenRules::parseLaneRows(QString()).isEmpty());
    // The letter and the empty piece are dropped one by one; they do not spoil the rows around
    // them.
    EXPECT_EQ(PlaybackScreenRules::parseLaneRows(QStringLiteral("0,2,x,,5")), (QSet<int>{0, 2, 5}));
    // The parsed rows are a set, which has no order of its own, so writing has to sort them to
    // give the same text each time.
    EXPECT_EQ(PlaybackScreenRules::formatLaneRows(PlaybackScreenRules::parseLaneRows(QStringLiteral("2,0"))),
              QStringLiteral("0,2"));
}

TEST(PlaybackScreenRules, CuepointJumpsSkipTheOneUnderThePlayhead)
{
    // This cuepoint is anchored to the video, so its own timestamp of 10 is its place.
    NoteEvent video = rulesNote(10, MarkerKind::cuepoint);
    video.anchorMode = MarkerAnchor::video;
    NoteEvent byTimecode = rulesNote(0, MarkerKind::cuepoint);
    // This timecode is 3620 seconds, which the conversion below turns into video time 20. The
    // stored timestamp of 0 must not be used.
    byTimecode.ltcTimecode = QStringLiteral("01:00:20:00");
    // Placed at 15, between the two good cuepoints, so a fallback to its timestamp would show up
    // as a wrong jump target.
    NoteEvent unreadable = rulesNote(15, MarkerKind::cuepoint);
    unreadable.ltcTimecode = QStringLiteral("garbage");
    // A plain note at 12 would be the nearest target ahead of 10.05 if the kind were not checked.
    NoteEvent plainNote = rulesNote(12);
    const QList<NoteEvent> notes{byTimecode, plainNote, video, unreadable};
    // Timecode 01:00:00:00 is video time 0.
    const auto videoTime = [](double seconds) -> std::optional<double> { return seconds - 3600; };
    EXPECT_EQ(PlaybackScreenRules::cuepointJumpTarget(notes, 10.05, true, videoTime), 20);
    // The cuepoint at 10 lies 0.05 s behind the playhead and counts as the current one. Were it a
    // target, jumping back repeatedly during playback could keep landing on the same point.
    EXPECT_FALSE(PlaybackScreenRules::cuepointJumpTarget(notes, 10.05, false, videoTime));
    // The same tolerance holds ahead: at 19.95 the cuepoint at 20 is the current one, so back
    // leads to 10 and forward finds nothing.
    EXPECT_EQ(PlaybackScreenRules::cuepointJumpTarget(notes, 19.95, false, videoTime), 10);
    EXPECT_FALSE(PlaybackScreenRules::cuepointJumpTarget(notes, 19.95, true, videoTime));
}

TEST(PlaybackScreenRules, ElapsedTimeTruncatesHundredthsAndShowsHoursFromOneHour)
{
    // Negative times are clamped to zero.
    EXPECT_EQ(PlaybackScreenRules::formatElapsedTime(-3), QStringLiteral("0:00.00"));
    EXPECT_EQ(PlaybackScreenRules::formatElapsedTime(65.129), QStringLiteral("1:05.12"));
    // In binary floating point 1.15 * 100 comes out just under 115, so plain truncation would show
    // 14 hundredths. The formatter has to allow for that while still cutting 65.129 down to 12.
    EXPECT_EQ(PlaybackScreenRules::formatElapsedTime(1.15), QStringLiteral("0:01.15"));
    // 3725.5 s is 1 h, 2 min and 5.5 s; once hours are shown the minutes are padded to two digits.
    EXPECT_EQ(PlaybackScreenRules::formatElapsedTime(3725.5), QStringLiteral("1:02:05.50"));
}

TEST(PlaybackAnnotationOverlay, TwoNotesShareTheirMidpointAndTheLaterWinsIt)
{
    const NoteEvent first = rulesNote(10, std::nullopt, true);
    const NoteEvent second = rulesNote(12, std::nullopt, true);
    // The notes go in unsorted together with one that has no drawing, so the result shows both the
    // sorting by time and the filtering.
    const QList<NoteEvent> sorted = PlaybackAnnotationOverlay::annotatedNotes({second, first, rulesNote(11)});
    ASSERT_EQ(sorted.size(), 2);
    // The neighbours meet at (10 + 12) / 2 = 11. On the free sides a window opens 1 s before its
    // note and closes 3 s after it, giving 9 and 15.
    EXPECT_EQ(PlaybackAnnotationOverlay::annotationWindow(first, sorted), (PlaybackAnnotationOverlay::Window{9, 11}));
    EXPECT_EQ(PlaybackAnnotationOverlay::annotationWindow(second, sorted), (PlaybackAnnotationOverlay::Window{11, 15}));
    EXPECT_EQ(PlaybackAnnotationOverlay::currentAnnotatedNote(sorted, 11)->id, second.id);
    EXPECT_EQ(PlaybackAnnotationOverlay::currentAnnotatedNote(sorted, 10.9)->id, first.id);
}

TEST(PlaybackAnnotationOverlay, ALoneNoteFadesInAndOutOverHalfASecond)
{
    const NoteEvent note = rulesNote(10, std::nullopt, true);
    const struct {
        double time;
        // The window runs from 9 to 13. At 9.25 the fade in is 0.25 / 0.5 = 0.5, at 12.75 the fade
        // out is the same, and beyond either edge the opacity stays 0.
        double opacity;
    } table[] = {{8.9, 0}, {9.0, 0}, {9.25, 0.5}, {9.5, 1}, {12.5, 1}, {12.75, 0.5}, {13.0, 0}, {13.1, 0}};
    for (const auto& row : table) {
        const auto overlay = PlaybackAnnotationOverlay::overlayAt({note}, row.time, true);
        EXPECT_NEAR(overlay.opacity, row.opacity, 1e-9) << row.time;
    }
    // Another tab: nothing, even at full strength.
    EXPECT_EQ(PlaybackAnnotationOverlay::overlayAt({note}, 11, false).opacity, 0);
    EXPECT_TRUE(PlaybackAnnotationOverlay::overlayAt({note}, 11, false).shapes.isEmpty());
}

TEST(PlaybackAnnotationOverlay, ShortWindowsPeakOnlyAtTheirMiddle)
{
    const NoteEvent a = rulesNote(10, std::nullopt, true);
    const NoteEvent b = rulesNote(10.4, std::nullopt, true);
    const NoteEvent c = rulesNote(10.8, std::nullopt, true);
    const QList<NoteEvent> sorted = PlaybackAnnotationOverlay::annotatedNotes({a, b, c});
    // The midpoints are 10.2 and 10.6, so the window is 0.4 s long and has no room for two fades
    // of half a second. Each fade shrinks to 0.2 s, which gives 0.1 / 0.2 = 0.5 at 10.3.
    const auto window = PlaybackAnnotationOverlay::annotationWindow(b, sorted);
    EXPECT_NEAR(window.start, 10.2, 1e-9);
    EXPECT_NEAR(window.end, 10.6, 1e-9);
    EXPECT_NEAR(PlaybackAnnotationOverlay::annotationOpacity(window, 10.4), 1, 1e-9);
    EXPECT_NEAR(PlaybackAnnotationOverlay::annotationOpacity(window, 10.3), 0.5, 1e-9);
    // A window of no length is fully opaque at its instant; dividing by its length would give no
    // usable number.
    EXPECT_EQ(PlaybackAnnotationOverlay::annotationOpacity({5, 5}, 5), 1);
    // A note with only a still claims its window but draws nothing.
    NoteEvent still = rulesNote(20);
    still.snapshotFilename = QStringLiteral("still.jpg");
    const auto overlay = PlaybackAnnotationOverlay::overlayAt({still}, 20, true);
    EXPECT_TRUE(overlay.shapes.isEmpty());
    EXPECT_EQ(overlay.opacity, 1);
}

}  // namespace PlaybackScreenRulesTest_cpp
