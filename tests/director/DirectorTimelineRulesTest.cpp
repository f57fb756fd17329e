/*
 * Feeds hand-picked numbers to the timeline and control rules and compares the answers with worked
 * values; no widget or movie is opened. The timeline half builds a window from duration, playhead,
 * zoom and width, then uses it to turn times into positions, clicks into times and spans into
 * ruler ticks. The control half covers the readout, cue stepping, titles, countdown and timecode
 * chip. NaN, zero and negative inputs run through both halves, because the rules must give a
 * drawable answer for them too.
 */
#include "director/DirectorControls.h"
#include "director/DirectorTimelineRules.h"
#include "model/Timecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace DirectorTimelineRulesTest_cpp {

using namespace corvallet;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Gives the cue a fresh id and sets only the time and source, which are what the stepping rules
// are tried on here.
CueEvent cueAt(double time, CueSource source)
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.videoTimestamp = time;
    c.source = source;
    return c;
}

}  // namespace

TEST(DirectorTimelineRules, TheWindowCoversTheTakeAndFollowsThePlayheadWhenZoomed)
{
    struct Case {
        double duration, playhead, zoom, width;
        double start, span;
    };
    // A zoomed window is centred on the playhead and then held inside the take. At zoom 2 the span
    // is 100 / 2 = 50, so playhead 40 starts it at 40 - 25 = 15, playhead 10 is held at 0 and
    // playhead 90 at 100 - 50 = 50. A zero or NaN duration gives a span of 0.1, which keeps later
    // divisions by the span finite. A zoom that is NaN or below 1 counts as 1.
    const Case cases[] = {
        {100, 37, 1, 600, 0, 100},
        {100, 10, 2, 600, 0, 50},
        {100, 90, 2, 600, 50, 50},
        {100, 40, 2, 600, 15, 50},
        {0, 5, 1, 600, 0, 0.1},
        {nan, 5, 3, 600, 0, 0.1},
        {100, nan, 2, 600, 0, 50},
        {100, 40, nan, 600, 0, 100},
        {100, 40, 0.5, 600, 0, 100},
    };
    for (const Case& c : cases) {
        const DirectorTimelineWindow w = DirectorTimelineWindow::of(c.duration, c.playhead, c.zoom, c.width);
        EXPECT_DOUBLE_EQ(w.start, c.start) << c.duration << " " << c.playhead << " " << c.zoom;
        EXPECT_DOUBLE_EQ(w.span, c.span) << c.duration << " " << c.playhead << " " << c.zoom;
    }
    EXPECT_EQ(DirectorTimelineWindow::of(100, 0, 1, -3).width, 0);
    EXPECT_EQ(DirectorTimelineWindow::of(100, 0, 1, nan).width, 0);
}

TEST(DirectorTimelineRules, PositionsAndSeeksStayOnTheStrip)
{
    const DirectorTimelineWindow w{100, 50, 500};
    // (125 - 100) / 50 * 500 = 250. The two times after it lie outside 100 to 150 and are held at
    // the edges.
    EXPECT_DOUBLE_EQ(w.position(125), 250);
    EXPECT_DOUBLE_EQ(w.position(90), 0);
    EXPECT_DOUBLE_EQ(w.position(160), 500);
    EXPECT_DOUBLE_EQ(w.position(nan), 0);
    // A span of zero must answer 0 without dividing by it.
    EXPECT_DOUBLE_EQ((DirectorTimelineWindow{0, 0, 500}.position(10)), 0);
    // A mark at 0.1 s or later on a take without a duration sits on the right edge.
    const DirectorTimelineWindow none = DirectorTimelineWindow::of(0, 0, 1, 400);
    EXPECT_DOUBLE_EQ(none.position(0.1), 400);
    EXPECT_DOUBLE_EQ(none.position(7), 400);

    const DirectorTimelineWindow whole = DirectorTimelineWindow::of(100, 0, 1, 500);
    EXPECT_DOUBLE_EQ(whole.timeAt(250, 100), 50);
    // Clicks beyond either edge are held to the take, 0 to 100 s here.
    EXPECT_DOUBLE_EQ(whole.timeAt(900, 100), 100);
    EXPECT_DOUBLE_EQ(whole.timeAt(-20, 100), 0);
    // A strip of no width: every position is 0 and a click seeks to the start.
    const DirectorTimelineWindow narrow = DirectorTimelineWindow::of(100, 80, 4, 0);
    EXPECT_DOUBLE_EQ(narrow.position(90), 0);
    // The start meant is the window's, not the take's: zoom 4 spans 25 s, so playhead 80 puts it
    // at 80 - 12.5 = 67.5.
    EXPECT_DOUBLE_EQ(narrow.timeAt(0, 100), narrow.start);
}

TEST(DirectorTimelineRules, RulerStepsKeysAndTheCacheThatKeepsThem)
{
    EXPECT_EQ(DirectorRulerCache::step(600, 640), 60);
    EXPECT_EQ(DirectorRulerCache::step(7200, 1000), 600);
    // At 3600 s a step this span still makes some 28 ticks on 64 points, so a long take on a
    // narrow strip gets a crowded ruler, not a longer step.
    EXPECT_EQ(DirectorRulerCache::step(100000, 64), 3600);
    EXPECT_EQ(DirectorRulerCache::step(30, 0), 30);  // one tick wanted at most
    // Start and span go into the key in tenths of a second and the width in whole points, with the
    // remainder dropped: 12.34 becomes 123 and 812.5 becomes 812.
    EXPECT_EQ((DirectorTimelineWindow{12.34, 60, 812.5}.rulerKey()), QStringLiteral("123|600|812"));

    DirectorRulerCache cache;
    int labelled = 0;
    // Counts its own calls, which shows whether the cache built labels again or gave back the ones
    // it had.
    const auto label = [&labelled](double t) {
        ++labelled;
        return directorRulerTickLabel(t, std::nullopt);
    };
    const QList<DirectorRulerTick> ticks = cache.ticks(DirectorTimelineWindow{0, 600, 640}, label);
    // Ten steps of 60 s with a tick at both ends make eleven.
    ASSERT_EQ(ticks.size(), 11);
    EXPECT_EQ(ticks.first().time, 0);
    EXPECT_EQ(ticks.last().time, 600);
    EXPECT_EQ(ticks[1].label, QStringLiteral("1:00"));
    EXPECT_EQ(labelled, 11);
    // The same window to a tenth of a second and a point: nothing labelled again.
    cache.ticks(DirectorTimelineWindow{0.04, 600.02, 640.4}, label);
    EXPECT_EQ(labelled, 11);
    EXPECT_EQ(cache.fills(), 1);
    // A window from 95 s with a 10 s step starts its ticks at 90 s.
    const QList<DirectorRulerTick> later = cache.ticks(DirectorTimelineWindow{95, 100, 640}, label);
    EXPECT_EQ(later.first().time, 90);
    EXPECT_EQ(cache.fills(), 2);
    // Never more than 200 ticks, whatever the window.
    EXPECT_EQ(cache.ticks(DirectorTimelineWindow{0, 1.0e7, 1.0e9}, {}).size(), DirectorRulerCache::maxTicks);
}

TEST(DirectorTimelineRules, TickLabelsZoomAndCuepointChips)
{
    EXPECT_EQ(directorRulerTickLabel(59, std::nullopt), QStringLiteral("0:59"));
    EXPECT_EQ(directorRulerTickLabel(60, std::nullopt), QStringLiteral("1:00"));
    EXPECT_EQ(directorRulerTickLabel(75.9, std::nullopt), QStringLiteral("1:15"));
    // Minutes run on past 59 with no hours field: 3725 = 62 * 60 + 5.
    EXPECT_EQ(directorRulerTickLabel(3725, std::nullopt), QStringLiteral("62:05"));
    EXPECT_EQ(directorRulerTickLabel(-3, std::nullopt), QStringLiteral("0:00"));
    // A full timecode replaces the take's own time and loses its frames. The shorter text on the
    // next line is not accepted as one, so the label falls back to 10 s.
    EXPECT_EQ(directorRulerTickLabel(10, QStringLiteral("19:30:05:12")), QStringLiteral("19:30:05"));
    EXPECT_EQ(directorRulerTickLabel(10, QStringLiteral("0:30:05")), QStringLiteral("0:10"));

    EXPECT_EQ(DirectorZoom::clamp(0.4), 1);
    EXPECT_EQ(DirectorZoom::clamp(80), 50);
    EXPECT_EQ(DirectorZoom::clamp(nan), 1);
    // The chip needs a zoom above 1.05, so a zoom that is 1 but for a small remainder shows none.
    EXPECT_FALSE(DirectorZoom::showsChip(1.05));
    EXPECT_TRUE(DirectorZoom::showsChip(1.06));
    EXPECT_EQ(DirectorZoom::chipText(1.06), QStringLiteral("1.1\u00d7"));
    EXPECT_EQ(DirectorZoom::chipText(2.5), QStringLiteral("2.5\u00d7"));

    struct Case {
        double playhead;
        bool live, past;
    };
    // For a cuepoint at 10 s, live begins on the point itself and has ended 1.5 s later, at 11.5.
    // Past also begins on the point but stays on.
    const Case cases[] = {{11.4, true, true}, {11.5, false, true}, {9.9, false, false}, {10, true, true}};
    for (const Case& c : cases) {
        const DirectorCuepointState state = DirectorCuepointState::at(10, c.playhead);
        EXPECT_EQ(state.live, c.live) << c.playhead;
        EXPECT_EQ(state.past, c.past) << c.playhead;
    }
}

TEST(DirectorControls, TheReadoutCountsFramesOfTheFile)
{
    // Half a second at 25 frames is 12.5, shown as frame 12: a frame counts once it has begun.
    EXPECT_EQ(fileTimecodeText(3725.5, 25), QStringLiteral("01:02:05:12"));
    EXPECT_EQ(fileTimecodeText(-0.5, 25), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(fileTimecodeText(nan, 25), QStringLiteral("--:--:--:--"));
    // The frame field counts 30 to the second here, giving 15; 0.5 * 29.97 cut down would give 14.
    EXPECT_EQ(fileTimecodeText(1.5, 29.97), QStringLiteral("00:00:01:15"));
    // The hours do not wrap at 24, since this is a position in a file and not a time of day.
    EXPECT_EQ(fileTimecodeText(90000, 25), QStringLiteral("25:00:00:00"));
}

TEST(DirectorControls, SteppersLandOnConsoleCuesAndNotesBeyondTheMargin)
{
    // Deliberately out of time order. The QLab cue is left out of the landings, while the one of
    // unknown source is kept.
    const QList<CueEvent> cues = {cueAt(30, CueSource::eos), cueAt(10, CueSource::grandMA3),
                                  cueAt(20, CueSource::qlab), cueAt(40, CueSource::unknown)};
    const QList<double> landings = DirectorControls::lightingCueLandings(cues, [](double t) { return t + 0.1; });
    EXPECT_EQ(landings, (QList<double>{10.1, 30.1, 40.1}));
    // 0.2 s before a landing time: that cue is skipped for the one after.
    EXPECT_EQ(DirectorControls::neighbour(landings, 29.9, true), 40.1);
    EXPECT_EQ(DirectorControls::neighbour(landings, 29.8, true), 30.1);
    EXPECT_EQ(DirectorControls::neighbour(landings, 40.0, true), std::nullopt);
    // The margin works backwards too: 30.3 is 0.2 s past the landing at 30.1 and steps over it to
    // 10.1, while 30.4 is far enough past to return to it.
    EXPECT_EQ(DirectorControls::neighbour(landings, 30.3, false), 10.1);
    EXPECT_EQ(DirectorControls::neighbour(landings, 30.4, false), 30.1);
    EXPECT_EQ(DirectorControls::neighbour(landings, 10.2, false), std::nullopt);

    NoteEvent a, b;
    a.videoTimestamp = 8;
    b.videoTimestamp = 3;
    EXPECT_EQ(DirectorControls::noteTimes({a, b}), (QList<double>{3, 8}));
}

TEST(DirectorControls, TitlesCallerLabelAndTheCurrentBeat)
{
    EXPECT_EQ(DirectorControls::title(QString(), std::nullopt), QStringLiteral("Recording"));
    EXPECT_EQ(DirectorControls::title(QString(), QStringLiteral("/takes/Act1.mov")), QStringLiteral("Act1"));
    // The given name wins over the file's base name, and "Recording" is the last resort when both
    // are missing.
    EXPECT_EQ(DirectorControls::title(QStringLiteral("Hamlet"), QStringLiteral("/takes/Act1.mov")), QStringLiteral("Hamlet"));
    EXPECT_EQ(DirectorControls::callNowLabel(QString()), QStringLiteral("Call now"));
    EXPECT_EQ(DirectorControls::callNowLabel(QStringLiteral("Top of show")), QStringLiteral("Call Top of show"));

    const QList<DirBeat> beats = {{QStringLiteral("1"), {}, 5, false}, {QStringLiteral("2"), {}, 9, false}};
    EXPECT_TRUE(DirectorControls::isCurrentBeat(beats, 1, QStringLiteral("2"), 9));
    EXPECT_FALSE(DirectorControls::isCurrentBeat(beats, 1, QStringLiteral("3"), 9));
    // Index 5 is past the end of the two beats, so the index has to be checked before the beat is
    // looked up.
    EXPECT_FALSE(DirectorControls::isCurrentBeat(beats, 5, QStringLiteral("2"), 9));
    EXPECT_FALSE(DirectorControls::isCurrentBeat(beats, std::nullopt, QStringLiteral("2"), 9));
}

TEST(DirectorControls, TheCountdownWarmsAsTheBeatNears)
{
    using Kind = DirectorCountdownState::Kind;
    using Tone = DirectorCountdownState::Tone;
    struct Case {
        double remaining;
        Kind kind;
        Tone tone;
        const char* text;
    };
    // The tone turns from soon to near below 3 s, and at 0.5 s or less the state becomes go. The
    // text drops the fraction, so 0.51 s already reads 0:00 while still on standby. A beat already
    // passed stays at go and never shows a negative time.
    const Case cases[] = {
        {65.9, Kind::standby, Tone::far, "1:05"}, {9.99, Kind::standby, Tone::soon, "0:09"},
        {3, Kind::standby, Tone::soon, "0:03"},   {2.99, Kind::standby, Tone::near, "0:02"},
        {0.51, Kind::standby, Tone::near, "0:00"}, {0.5, Kind::go, Tone::go, "0:00"},
        {-4, Kind::go, Tone::go, "0:00"},
    };
    for (const Case& c : cases) {
        // The limits 3 and 0.5 are exact in binary, so 100 + remaining - 100 gives them back
        // unchanged and the boundary cases really test the boundary.
        const DirectorCountdownState s = DirectorCountdownState::at(QStringLiteral("12"), 100 + c.remaining, 100);
        EXPECT_EQ(s.kind, c.kind) << c.remaining;
        EXPECT_EQ(s.tone, c.tone) << c.remaining;
        EXPECT_EQ(s.timeText, QString::fromLatin1(c.text)) << c.remaining;
    }
    EXPECT_EQ(DirectorCountdownState::at(QStringLiteral("12"), 100.5, 100).fillOpacity, 0.22);
    EXPECT_EQ(DirectorCountdownState::at(QStringLiteral("12"), std::nullopt, 100).kind, Kind::idle);
    EXPECT_EQ(DirectorCountdownState::at(std::nullopt, 104, 100).kind, Kind::idle);
    // A NaN playhead makes the time remaining NaN, which fails every ordered comparison. The
    // answer is go, not idle, so reordering the state's conditions can change this result.
    EXPECT_EQ(DirectorCountdownState::at(QStringLiteral("12"), 104, nan).kind, Kind::go);
}

TEST(DirectorControls, TheTimecodeChipNamesTheSourceOnlyWhileLocked)
{
    const auto word = [](TimecodeSource s) { return s == TimecodeSource::sacn ? QStringLiteral("sACN") : QStringLiteral("LTC"); };
    const DirectorTimecodeChipText locked = DirectorTimecodeChipText::of(LTCStatus::locked, 25.0, TimecodeSource::sacn, word);
    EXPECT_TRUE(locked.primaryReading);
    EXPECT_EQ(locked.rateText, QStringLiteral("25.00"));
    EXPECT_EQ(locked.word, QStringLiteral("sACN"));
    // A rate of zero is treated like a missing one, so the chip never reads 0.00.
    EXPECT_EQ(DirectorTimecodeChipText::of(LTCStatus::locked, 0.0, TimecodeSource::sacn, word).rateText, std::nullopt);
    EXPECT_EQ(DirectorTimecodeChipText::of(LTCStatus::locked, std::nullopt, TimecodeSource::sacn, word).rateText, std::nullopt);
    const DirectorTimecodeChipText weak = DirectorTimecodeChipText::of(LTCStatus::weakSignal, 29.97, TimecodeSource::sacn, word);
    EXPECT_FALSE(weak.primaryReading);
    EXPECT_EQ(weak.rateText, std::nullopt);
    // The source passed is sACN, yet the word speaks of LTC: without a lock the wording comes from
    // the status and not from the source.
    EXPECT_EQ(weak.word, QStringLiteral("LTC WEAK"));
    EXPECT_EQ(DirectorTimecodeChipText::of(LTCStatus::noSignal, 25.0, TimecodeSource::ltcAudio, word).word, QStringLiteral("NO LTC"));
}

}  // namespace DirectorTimelineRulesTest_cpp
