#include "foundation/UserDefaults.h"
#include "playback/PlayStartMark.h"
#include "playback/PlaybackLoop.h"
#include "playback/PlaybackNavigation.h"
#include "playback/PlaybackPreroll.h"
#include "playback/PlayheadPublisher.h"
#include "playback/ResumePositionStore.h"
#include "support/TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace PlaybackRulesTest_cpp {

using namespace corvallet;

namespace {

struct LandingCase {
    double time;
    double fps;
    std::optional<std::vector<double>> frames;
    double expected;
};

class LandingTime : public ::testing::TestWithParam<LandingCase> {};

TEST_P(LandingTime, LandsInsideTheFrameThatShowsTheCue)
{
    const LandingCase& c = GetParam();
    EXPECT_NEAR(PlaybackNavigation::landingTime(c.time, c.fps, c.frames), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LandingTime,
    ::testing::Values(
        // No frame lookup: 2.5 frames on, at most 0.2 s.
        LandingCase{10.0, 25, std::nullopt, 10.1}, LandingCase{10.0, 10, std::nullopt, 10.2},
        LandingCase{10.0, 1, std::nullopt, 10.2},
        // 25 fps frames from 10.0: two frames on is 10.08, its middle 10.1.
        LandingCase{10.0, 25, std::vector<double>{10.0, 10.04, 10.08, 10.12, 10.16}, 10.1},
        // The cue just inside a frame: the frame at 10.04 still counts (T = t + 0.01).
        LandingCase{10.035, 25, std::vector<double>{10.0, 10.04, 10.08, 10.12, 10.16}, 10.14},
        // Only three frames known: the third plus a millisecond.
        LandingCase{10.0, 25, std::vector<double>{10.0, 10.04, 10.08}, 10.081},
        // Slow frames: never more than 0.2 s on.
        LandingCase{10.0, 2, std::vector<double>{10.0, 10.5, 11.0, 11.5}, 10.2},
        // Frames that do not reach the cue's time: the fallback.
        LandingCase{10.0, 25, std::vector<double>{}, 10.1}));

LTCSection section(double start, double end)
{
    LTCSection s;
    s.startTime = start;
    s.endTime = end;
    return s;
}

TEST(PlaybackNavigation, LTCSectionJumps)
{
    const QList<LTCSection> sections{section(10, 20), section(30, 40), section(50, 60)};
    // 0.3 s after a start goes to the previous section; 2 s after to its own start.
    EXPECT_EQ(PlaybackNavigation::previousSectionStart(sections, 30.3), 10.0);
    EXPECT_EQ(PlaybackNavigation::previousSectionStart(sections, 32.0), 30.0);
    // Before the first section: the last one. In the first section's first half second: nothing.
    EXPECT_EQ(PlaybackNavigation::previousSectionStart(sections, 5.0), 50.0);
    EXPECT_EQ(PlaybackNavigation::previousSectionStart(sections, 10.2), std::nullopt);
    EXPECT_EQ(PlaybackNavigation::previousSectionStart({}, 10.2), std::nullopt);

    EXPECT_EQ(PlaybackNavigation::nextSectionStart(sections, 29.95), 50.0);
    EXPECT_EQ(PlaybackNavigation::nextSectionStart(sections, 29.85), 30.0);
    EXPECT_EQ(PlaybackNavigation::nextSectionStart(sections, 55.0), std::nullopt);
}

TEST(PlaybackNavigation, CueAndNoteNeighbours)
{
    auto cue = [](double t) {
        CueEvent c;
        c.videoTimestamp = t;
        return c;
    };
    auto note = [](double t, const char* text) {
        NoteEvent n;
        n.videoTimestamp = t;
        n.text = QString::fromLatin1(text);
        return n;
    };
    const QList<CueEvent> cues{cue(1), cue(5), cue(9)};
    EXPECT_EQ(PlaybackNavigation::previousCue(cues, 5.2)->videoTimestamp, 1);  // within 0.25 s: not previous
    EXPECT_EQ(PlaybackNavigation::previousCue(cues, 5.3)->videoTimestamp, 5);
    EXPECT_EQ(PlaybackNavigation::nextCue(cues, 4.9)->videoTimestamp, 9);  // within 0.1 s: not next
    EXPECT_EQ(PlaybackNavigation::nextCue(cues, 4.85)->videoTimestamp, 5);
    EXPECT_FALSE(PlaybackNavigation::previousCue(cues, 1.2));
    EXPECT_FALSE(PlaybackNavigation::nextCue(cues, 9));

    // Notes in any order; the first of equal times wins.
    const QList<NoteEvent> notes{note(7, "late"), note(3, "first"), note(3, "second"), note(5, "mid")};
    EXPECT_EQ(PlaybackNavigation::previousNote(notes, 6)->text, "mid");
    EXPECT_EQ(PlaybackNavigation::previousNote(notes, 5.2)->text, "first");
    EXPECT_EQ(PlaybackNavigation::nextNote(notes, 1)->text, "first");
    EXPECT_EQ(PlaybackNavigation::nextNote(notes, 5)->text, "late");
    EXPECT_FALSE(PlaybackNavigation::nextNote(notes, 6.95));
}

TEST(PlaybackNavigation, ShuttleSpeedsClimbAndStayAtEight)
{
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(1), 2);
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(2), 4);
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(4), 8);
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(8), 8);
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(3), 1);
    EXPECT_EQ(PlaybackNavigation::nextShuttleSpeed(0), 1);
}

TEST(PlayStartMark, LabelsAStartWithoutTimecodeByItsTime)
{
    EXPECT_EQ(PlayStartMark::timeLabel(62.12, 25), "00:01:02:03");
    EXPECT_EQ(PlayStartMark::timeLabel(3725.5, 30), "01:02:05:15");
    EXPECT_EQ(PlayStartMark::timeLabel(0, 25), "00:00:00:00");
    EXPECT_EQ((PlayStartMark{1.5, "a"}), (PlayStartMark{1.5, "a"}));
    EXPECT_NE((PlayStartMark{1.5, "a"}), (PlayStartMark{1.5, "b"}));
}

TEST(PlaybackLoop, PointsStayOrderedAndOnlyAValidPairLoops)
{
    PlaybackLoop loop;
    EXPECT_FALSE(loop.setLoopIn(-3, 60));
    EXPECT_EQ(loop.loopIn(), 0.0);  // clamped into the file
    EXPECT_TRUE(loop.setLoopOut(80, 60));
    EXPECT_EQ(loop.loopOut(), 60.0);
    EXPECT_TRUE(loop.isLooping());
    EXPECT_TRUE(loop.isOutside(60));
    EXPECT_FALSE(loop.isOutside(59.9));

    // Loop in after loop out drags loop out along: equal points do not loop.
    EXPECT_FALSE(loop.setLoopIn(70, 100));
    EXPECT_EQ(loop.loopOut(), 70.0);
    EXPECT_FALSE(loop.hasValidLoop());
    EXPECT_FALSE(loop.isLooping());
    EXPECT_FALSE(loop.toggleLoop());

    EXPECT_FALSE(loop.setLoopOut(20, 100));  // loop out before loop in drags loop in back
    EXPECT_EQ(loop.loopIn(), 20.0);
    EXPECT_TRUE(loop.setLoopOut(30, 100));
    EXPECT_TRUE(loop.isLooping());
    EXPECT_TRUE(loop.toggleLoop());
    EXPECT_FALSE(loop.isLooping());
    loop.setLooping(true);
    EXPECT_TRUE(loop.isLooping());
    loop.clearLoop();
    EXPECT_FALSE(loop.isLooping());
    EXPECT_FALSE(loop.loopIn());
    loop.setLooping(true);
    EXPECT_FALSE(loop.isLooping());
}

class StoredSettings : public ::testing::Test {
protected:
    QString file = test::makeTempDir(QStringLiteral("defaults")) + QStringLiteral("/defaults.json");
};

TEST_F(StoredSettings, PrerollStepsFromTheCueAimedAtDuringTheRunUp)
{
    UserDefaults defaults(file);
    PlaybackPreroll preroll(defaults);
    EXPECT_EQ(preroll.prerollSeconds(), 0);
    EXPECT_EQ(preroll.applyPreroll(10, true), 10);
    EXPECT_FALSE(preroll.anchor());

    defaults.set(QStringLiteral("corvallet.playback.prerollSeconds"), 3.0);
    EXPECT_EQ(preroll.applyPreroll(10, false), 10);  // paused: no preroll
    EXPECT_EQ(preroll.applyPreroll(10, true), 7);
    EXPECT_EQ(preroll.anchor(), 10.0);
    EXPECT_EQ(preroll.applyPreroll(1, true), 0);
    preroll.applyPreroll(10, true);
    EXPECT_EQ(preroll.navigationReferenceTime(7.2), 10);  // inside the run-up
    EXPECT_EQ(preroll.navigationReferenceTime(6.4), 6.4);  // before it
    EXPECT_EQ(preroll.navigationReferenceTime(10.5), 10.5);  // past the target
}

TEST_F(StoredSettings, ResumePositionsPersistAndDropThoseNearTheEnds)
{
    const QUrl take = QUrl::fromLocalFile(QStringLiteral("/shows/My Take_01.mov"));
    const QUrl other = QUrl::fromLocalFile(QStringLiteral("/shows/other.mov"));
    {
        UserDefaults defaults(file);
        ResumePositionStore store(defaults);
        EXPECT_TRUE(store.loadResumePositions().isEmpty());
        store.saveResumePosition(take, 30, 60);
        store.saveResumePosition(other, 12.5, 0);
        EXPECT_EQ(store.resumeTarget(take), 30.0);
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(file);
    ResumePositionStore store(reopened);
    const QMap<QString, double> positions = store.loadResumePositions();
    EXPECT_EQ(positions.value(QStringLiteral("file:///shows/My%20Take_01.mov")), 30.0);
    EXPECT_EQ(positions.value(QStringLiteral("file:///shows/other.mov")), 12.5);

    store.saveResumePosition(take, 4, 60);  // too near the start: removed
    EXPECT_FALSE(store.loadResumePositions().contains(ResumePositionStore::keyOf(take)));
    store.saveResumePosition(take, 52.5, 60);  // inside the last 8 s: removed
    EXPECT_FALSE(store.resumeTarget(take));
    store.saveResumePosition(take, 51.9, 60);
    EXPECT_EQ(store.resumeTarget(take), 51.9);
    store.saveResumePosition(other, 4.9, 0);
    EXPECT_FALSE(store.resumeTarget(other));

    // One value that is not a number spoils the whole dictionary.
    reopened.set(QStringLiteral("corvallet.resume.positions"),
                 QVariantMap{{QStringLiteral("file:///a.mov"), 20.0}, {QStringLiteral("file:///b.mov"), QStringLiteral("x")}});
    EXPECT_TRUE(store.loadResumePositions().isEmpty());
    reopened.set(QStringLiteral("corvallet.resume.positions"), QVariantMap{{QStringLiteral("file:///a.mov"), qint64(20)}});
    EXPECT_EQ(store.loadResumePositions().value(QStringLiteral("file:///a.mov")), 20.0);
}

TEST(PlayheadPublisher, PublishesAtMostTwelveTimesASecondButEveryJumpBack)
{
    PlayheadPublisher publisher;
    const auto first = publisher.report(1.0);
    ASSERT_TRUE(first);  // nothing published yet
    EXPECT_FALSE(publisher.report(1.2));  // a step is already scheduled: it takes the latest
    EXPECT_EQ(publisher.beginPublish(*first), 1.2);
    EXPECT_FALSE(publisher.finishPublish(*first, 1.2));
    publisher.setLastPublished(1.2);

    EXPECT_FALSE(publisher.report(1.25));  // within 1/12 s
    const auto later = publisher.report(1.3);
    ASSERT_TRUE(later);
    EXPECT_EQ(publisher.beginPublish(*later), 1.3);
    // A jump back while the step publishes schedules the one next step; the
    // step ending does not add a second.
    EXPECT_EQ(publisher.report(1.0), later);
    EXPECT_FALSE(publisher.finishPublish(*later, 1.3));
    EXPECT_EQ(publisher.beginPublish(*later), 1.0);

    // A load moves the generation: steps scheduled before are dropped.
    PlayheadPublisher fresh;
    const auto step = fresh.report(3.0);
    ASSERT_TRUE(step);
    fresh.reset(true);
    EXPECT_FALSE(fresh.beginPublish(*step));
    EXPECT_EQ(fresh.lastPublished(), PlayheadPublisher::kNothingPublished);
    EXPECT_FALSE(fresh.report(std::nan("")));
    fresh.setPublishedAndQueued(2.0);
    EXPECT_EQ(fresh.queued(), 2.0);
    EXPECT_FALSE(fresh.report(2.05));
    EXPECT_TRUE(fresh.report(1.99));  // backwards: at once
}

}  // namespace

}  // namespace PlaybackRulesTest_cpp
