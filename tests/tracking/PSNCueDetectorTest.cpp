/*
 * Feeds the cue detector hand-made tracker maps at chosen times and checks the cues it signals.
 * DetectorRig connects to the signal before any frame goes in, frame() packs its trackers into a
 * map by id and ingests it, and each cue that results lands in the rig's list. Time is passed in
 * as a plain number, so nothing here waits, and each test hands its frames over in rising time
 * order. A cue comes only from a later quiet frame, so a test has to keep sending frames after the
 * movement ends.
 */
#include "tracking/PSNCueDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace PSNCueDetectorTest_cpp {

using namespace corvallet;

namespace {

struct Cue {
    double number;
    QString label;
    double start;
    double duration;
};

// Speed lies along x and is set even when it is 0, so the tracker reports rest instead of
// reporting no speed.
PSNTracker moving(int id, const QString& name, PSNVec3 pos, float speed, std::optional<PSNVec3> ori = std::nullopt)
{
    PSNTracker tracker;
    tracker.id = id;
    tracker.name = name;
    tracker.pos = pos;
    tracker.speed = PSNVec3{speed, 0, 0};
    tracker.ori = ori;
    return tracker;
}

// The connected lambda holds this, so a rig has to stay where it was built.
struct DetectorRig {
    PSNCueDetector detector;
    QList<Cue> cues;
    DetectorRig()
    {
        QObject::connect(&detector, &PSNCueDetector::cueDetected,
                         [this](double n, const QString& label, double start, double duration) {
                             cues.append({n, label, start, duration});
                         });
    }
    void frame(double t, std::initializer_list<PSNTracker> trackers)
    {
        PSNTrackerMap map;
        for (const PSNTracker& tracker : trackers)
            map.insert(tracker.id, tracker);
        detector.ingest(map, t);
    }
};

}  // namespace

TEST(PSNCueDetector, AMovementThatSettlesIsOneCue)
{
    DetectorRig rig;
    // Frames every 1/30 s; DS Bar travels 3 m from 10.0 s to 13.0 s.
    double t = 9.0;
    int frame = 0;
    // The time is worked out anew from the frame count, so rounding errors do not add up: frame 30
    // falls on 10.0 s and frame 120 on 13.0 s.
    for (; t < 15.0; t = 9.0 + (++frame) / 30.0) {
        const bool inMotion = t >= 10.0 - 1e-9 && t < 13.0 - 1e-9;
        const float x = float(std::clamp(t - 10.0, 0.0, 3.0));
        rig.frame(t, {moving(2, "DS Bar", {x, 0, 0}, inMotion ? 1.0f : 0.0f)});
    }
    ASSERT_EQ(rig.cues.size(), 1);
    EXPECT_EQ(rig.cues[0].number, 1.0);
    EXPECT_EQ(rig.cues[0].label, "DS Bar moved 3.0 m");
    EXPECT_NEAR(rig.cues[0].start, 10.0, 1e-6);
    // The tolerance is a little more than one frame (1/30 s, about 0.033 s).
    EXPECT_NEAR(rig.cues[0].duration, 3.0, 0.04);
}

TEST(PSNCueDetector, ThresholdsPausesAndShortMoves)
{
    DetectorRig rig;
    // A speed of 0.2 leaves the detector at rest and 0.21 opens a movement.
    rig.frame(0.0, {moving(1, "A", {0, 0, 0}, 0.2f)});
    EXPECT_FALSE(rig.detector.isMoving());
    rig.frame(0.1, {moving(1, "A", {0, 0, 0}, 0.21f)});
    EXPECT_TRUE(rig.detector.isMoving());
    rig.frame(0.2, {moving(1, "A", {0, 0, 0}, 0)});   // first quiet frame
    rig.frame(0.5, {moving(1, "A", {0, 0, 0}, 1)});   // moves again within the settle time
    // Quiet since 0.6 s: 0.3 s later no cue has come, 0.4 s later it has. The duration runs from
    // 0.1 to 0.6 s, so the settling wait is not part of it.
    rig.frame(0.6, {moving(1, "A", {0, 0, 0}, 0)});
    rig.frame(0.9, {moving(1, "A", {0, 0, 0}, 0)});
    EXPECT_TRUE(rig.cues.isEmpty());
    rig.frame(1.0, {moving(1, "A", {0, 0, 0}, 0)});
    ASSERT_EQ(rig.cues.size(), 1);
    EXPECT_NEAR(rig.cues[0].start, 0.1, 1e-9);
    EXPECT_NEAR(rig.cues[0].duration, 0.5, 1e-9);

    // One moving frame, then quiet: at least 0.1 s.
    rig.frame(2.0, {moving(1, "A", {0, 0, 0}, 1)});
    // The movement spans only 0.02 s, from 2.0 to 2.02, and is reported as 0.1 s.
    rig.frame(2.02, {moving(1, "A", {0, 0, 0}, 0)});
    rig.frame(2.5, {moving(1, "A", {0, 0, 0}, 0)});
    ASSERT_EQ(rig.cues.size(), 2);
    EXPECT_EQ(rig.cues[1].number, 2.0);
    EXPECT_NEAR(rig.cues[1].duration, 0.1, 1e-9);
}

TEST(PSNCueDetector, TurningCountsWhenTheFramesAreCloseEnough)
{
    // Speed stays unset here, so only the change of orientation can open a movement.
    const auto turned = [](double t, float angle) {
        PSNTracker tracker;
        tracker.id = 1;
        tracker.name = QStringLiteral("US Truss");
        tracker.ori = PSNVec3{angle, 0, 0};
        (void)t;
        return tracker;
    };
    DetectorRig rig;
    rig.frame(0.0, {turned(0, 3.10f)});
    rig.frame(0.1, {turned(0.1, -3.10f)});  // 0.083 rad in 0.1 s, across the wrap
    EXPECT_TRUE(rig.detector.isMoving());

    DetectorRig slow;
    slow.frame(0.0, {turned(0, 0)});
    // 2 rad in 1 s and then 1 rad in half a millisecond would both be fast turns, yet neither gap
    // between frames may be used to measure one.
    slow.frame(1.0, {turned(1, 2.0f)});  // a second apart: no rotation test
    slow.frame(1.0005, {turned(1, 3.0f)});  // under a millisecond apart
    EXPECT_FALSE(slow.detector.isMoving());

    // A turn on the spot of 30 degrees, opened by the turntable's own speed
    // report so that the opening frame holds the orientation at rest.
    DetectorRig spot;
    // The angle reaches 0.5236 rad (30 degrees) at frame 15 and then holds, which leaves half a
    // second to settle. The position drifts by 15 mm in all, and the label still speaks of a
    // rotation.
    for (int i = 0; i <= 30; ++i) {
        PSNTracker tracker = turned(0, 0.5236f * float(std::min(i, 15)) / 15.0f);
        tracker.speed = PSNVec3{i < 15 ? 0.3f : 0.0f, 0, 0};
        tracker.pos = PSNVec3{0.001f * float(std::min(i, 15)), 0, 0};
        spot.frame(i / 30.0, {tracker});
    }
    ASSERT_EQ(spot.cues.size(), 1);
    EXPECT_EQ(spot.cues[0].label, "US Truss rotated 30°");
}

TEST(PSNCueDetector, LabelsNameTheTrackersThatMoved)
{
    const auto run = [](int count, bool dropSecond) {
        DetectorRig rig;
        const QStringList names{"A", "B", "C", "D", "E"};
        QList<PSNTracker> start;
        PSNTrackerMap map;
        for (int id = 1; id <= count; ++id)
            map.insert(id, moving(id, names[id - 1], {0, 0, 0}, 1));
        rig.detector.ingest(map, 0);
        // Everything stops at 0.1 s, and the frame at 0.6 s closes the cue.
        for (PSNTracker& tracker : map)
            tracker.speed = PSNVec3{};
        if (dropSecond)
            map.remove(2);
        rig.detector.ingest(map, 0.1);
        rig.detector.ingest(map, 0.6);
        return rig.cues.isEmpty() ? QString() : rig.cues[0].label;
    };
    EXPECT_EQ(run(5, false), "5 objects moved (A, B, C…)");
    EXPECT_EQ(run(4, false), "4 objects moved (A, B, C…)");
    EXPECT_EQ(run(2, false), "2 objects moved (A, B)");
    // The dropped tracker still counts towards the number, but its name is not listed.
    EXPECT_EQ(run(2, true), "2 objects moved (A)");

    DetectorRig missing;
    missing.frame(0, {moving(8, "Gone", {0, 0, 0}, 1)});
    missing.frame(0.1, {});
    missing.frame(0.6, {});
    ASSERT_EQ(missing.cues.size(), 1);
    EXPECT_EQ(missing.cues[0].label, "Tracker 8 moved 0.0 m");
}

TEST(PSNCueDetector, CountsWithoutAHandlerAndResetStartsAgain)
{
    PSNCueDetector detector;
    // One complete movement: moving at t0, quiet 0.1 s later, settled by t0 + 0.6.
    const auto once = [&](double t0) {
        detector.ingest(PSNTrackerMap{{1, moving(1, "A", {0, 0, 0}, 1)}}, t0);
        detector.ingest(PSNTrackerMap{{1, moving(1, "A", {0, 0, 0}, 0)}}, t0 + 0.1);
        detector.ingest(PSNTrackerMap{{1, moving(1, "A", {0, 0, 0}, 0)}}, t0 + 0.6);
    };
    once(0);
    EXPECT_EQ(detector.count(), 1);
    QList<double> numbers;
    QObject::connect(&detector, &PSNCueDetector::cueDetected,
                     [&](double n, const QString&, double, double) { numbers.append(n); });
    once(1);
    // The first movement took number 1 with nobody connected, so the first cue heard is number 2.
    EXPECT_EQ(numbers, QList<double>{2.0});
    detector.reset();
    once(2);
    EXPECT_EQ(numbers.last(), 1.0);
}

}  // namespace PSNCueDetectorTest_cpp
