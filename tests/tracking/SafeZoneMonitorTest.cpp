/*
 * Tests how tracker positions are judged against safety zones. classify rates one point, scan
 * walks a recorded take in time steps and joins its samples into episodes, and breachedZones looks
 * at one set of current positions. The takes are made by writing frames with PSNTrackWriter and
 * reading them back. Cue rules decide which zones a scan watches, so a scan test needs a zone, a
 * rule that names its id and a take.
 */
#include "tracking/PSNTrackWriter.h"
#include "tracking/SafeZoneMonitor.h"

#include <gtest/gtest.h>

#include <functional>

namespace SafeZoneMonitorTest_cpp {

using namespace corvallet;

namespace {

using Kind = SafeZoneMonitor::Classification::Kind;

SafeZone boxZone(float margin, const QString& name = QStringLiteral("Box"))
{
    SafeZone zone;
    zone.name = name;
    zone.margin = margin;
    return zone;  // half-extents 1, 1, 1 at the origin
}

// Stands upright around the origin: radius 1 in x and y, and z from -2 to 2.
SafeZone cylinderZone(float margin)
{
    SafeZone zone;
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    zone.shape.radius = 1;
    zone.shape.halfHeight = 2;
    zone.margin = margin;
    return zone;
}

// A one-tracker take at `rate` frames per second whose position is `at(t)`.
std::shared_ptr<const PSNTrackReader> takeOf(double seconds, double rate, const std::function<PSNVec3(double)>& at,
                                             const QString& name = QStringLiteral("Ana"))
{
    PSNTracker tracker;
    tracker.id = 7;
    tracker.name = name;
    PSNTrackWriter writer(PSNTrackerMap{{7, tracker}}, rate);
    // Both ends are included: 2 s at 20 frames per second makes 41 frames, and 0 s makes one. The
    // 0.5 rounds to the nearest whole number, so a product just below it loses no frame.
    for (int i = 0; i <= int(seconds * rate + 0.5); ++i) {
        const double t = i / rate;
        tracker.pos = at(t);
        writer.append(PSNTrackerMap{{7, tracker}}, t);
    }
    return PSNTrackReader::read(writer.fileData());
}

// Copies the zone's id, so a zone must have its final id before a rule is made for it.
SafeZoneCueRule activateAt(double cue, const SafeZone& zone, bool on = true)
{
    SafeZoneCueRule rule;
    rule.cueNumber = cue;
    rule.zoneID = zone.id;
    rule.action = on ? SafeZoneCueRule::Action::activate : SafeZoneCueRule::Action::deactivate;
    return rule;
}

CueEvent cueAt(double seconds, double number)
{
    CueEvent cue;
    cue.videoTimestamp = seconds;
    cue.cueNumber = number;
    return cue;
}

}  // namespace

TEST(SafeZoneClassify, BoxesAndCylinders)
{
    // Penetration is the distance to the nearest surface. In the cylinder, 0.3 and 0.4 lie 0.5
    // from the axis and so 0.5 from the side, but z = 1.9 is only 0.1 below the top, so 0.1
    // counts. Off the box's corner, 0.3 on two axes is 0.42 in a straight line, still within the
    // 0.5 margin. A negative margin acts like none, and a NaN position is outside even with a
    // margin of 10.
    struct Case {
        SafeZone zone;
        PSNVec3 at;
        Kind kind;
        float penetration;
    } cases[] = {
        {boxZone(0.5f), {0.5f, 0, 0}, Kind::inside, 0.5f},
        {boxZone(0.5f), {1, 0, 0}, Kind::inside, 0},  // on a face
        {boxZone(0.5f), {1.3f, 0, 0}, Kind::near, 0},
        {boxZone(0.5f), {1.3f, 1.3f, 0}, Kind::near, 0},
        {boxZone(0.5f), {1.6f, 0, 0}, Kind::outside, 0},
        {boxZone(0), {1.01f, 0, 0}, Kind::outside, 0},
        {boxZone(-1), {1.01f, 0, 0}, Kind::outside, 0},
        {boxZone(10), {std::nanf(""), 0, 0}, Kind::outside, 0},
        {cylinderZone(0.5f), {0.3f, 0.4f, 1.9f}, Kind::inside, 0.1f},
        {cylinderZone(0.5f), {0, 0, -2.2f}, Kind::near, 0},
        {cylinderZone(0.5f), {2, 0, 0}, Kind::outside, 0},
    };
    for (const Case& c : cases) {
        const auto found = SafeZoneMonitor::classify(c.zone, c.at);
        EXPECT_EQ(found.kind, c.kind) << c.at.x << "," << c.at.y << "," << c.at.z;
        EXPECT_NEAR(found.penetration, c.penetration, 1e-5);
    }
}

TEST(SafeZoneScan, NothingWithoutZonesRulesOrTrack)
{
    const SafeZone zone = boxZone(0.5f);
    const auto take = takeOf(2, 20, [](double) { return PSNVec3{0, 0, 0}; });
    // The tracker sits in the middle of the zone throughout, so only the missing rule, and then
    // the missing zone, can make the result empty.
    EXPECT_TRUE(SafeZoneMonitor::scan(*take, {zone}, {}, {}, 0.05).isEmpty());
    EXPECT_TRUE(SafeZoneMonitor::scan(*take, {}, {activateAt(0, zone)}, {}, 0.05).isEmpty());
    // A single frame has no duration, and the scan reports nothing although that frame is inside.
    const auto instant = takeOf(0, 20, [](double) { return PSNVec3{0, 0, 0}; });
    EXPECT_TRUE(SafeZoneMonitor::scan(*instant, {zone}, {activateAt(0, zone)}, {}, 0.05).isEmpty());
}

TEST(SafeZoneScan, AWarningThatGoesInsideIsOneViolation)
{
    const SafeZone zone = boxZone(0.5f, QStringLiteral("Trap"));
    // Near from 10.0, inside from 10.5, out of both from 12.0.
    const auto take = takeOf(20, 20, [](double t) {
        // The small allowance puts a frame on its intended side of a limit even if i / rate is off
        // by a rounding error.
        if (t >= 10.0 - 1e-9 && t < 10.5 - 1e-9)
            return PSNVec3{1.3f, 0, 0};
        if (t >= 10.5 - 1e-9 && t < 12.0 - 1e-9)
            return PSNVec3{0.2f, 0, 0};
        return PSNVec3{5, 0, 0};
    });
    const auto found = SafeZoneMonitor::scan(*take, {zone}, {activateAt(0, zone)}, {}, 0.05);
    // Going from near to inside raises the severity of the open episode instead of starting
    // another, so the entry stays at 10.0, when the warning began.
    ASSERT_EQ(found.size(), 1);
    const SafeZoneViolation& v = found.front();
    EXPECT_NEAR(v.enterTimestamp, 10.0, 1e-6);
    ASSERT_TRUE(v.exitTimestamp);
    EXPECT_NEAR(*v.exitTimestamp, 12.0, 1e-6);
    EXPECT_EQ(v.severity, SafeZoneViolation::Severity::violation);
    // The deepest point is x = 0.2, which is 0.8 from the face at 1.
    EXPECT_NEAR(v.maxPenetration, 0.8f, 1e-5);
    EXPECT_EQ(v.zoneName, "Trap");
    EXPECT_EQ(v.zoneID, zone.id);
    EXPECT_EQ(v.psnTrackerID, 7);
    EXPECT_EQ(v.trackerName, "Ana");
    EXPECT_EQ(v.peakSpeed, 0.0f);
}

TEST(SafeZoneScan, OneSampleOutSplitsAnEpisode)
{
    const SafeZone zone = boxZone(0);
    const auto take = takeOf(4, 20, [](double t) {
        // Only the frame at 2.0 falls in this window; its neighbours at 1.95 and 2.05 stay inside.
        // The first episode ends at the sample found outside, and the second begins one step
        // later.
        return std::abs(t - 2.0) < 0.01 ? PSNVec3{9, 0, 0} : PSNVec3{0, 0, 0};
    });
    const auto found = SafeZoneMonitor::scan(*take, {zone}, {activateAt(0, zone)}, {}, 0.05);
    ASSERT_EQ(found.size(), 2);
    EXPECT_NE(found[0].id, found[1].id);
    EXPECT_NEAR(*found[0].exitTimestamp, 2.0, 1e-6);
    EXPECT_NEAR(found[1].enterTimestamp, 2.05, 1e-6);
    // Open at the end: exits at the last frame time.
    EXPECT_NEAR(*found[1].exitTimestamp, 4.0, 1e-5);
}

TEST(SafeZoneScan, CueRulesSwitchZonesDuringTheTake)
{
    const SafeZone a = boxZone(0, QStringLiteral("A"));
    SafeZone b = boxZone(0, QStringLiteral("B"));
    // The rules tell the zones apart by id, so B needs its own before activateAt copies it below.
    b.id = QUuid::createUuid();
    const auto take = takeOf(60, 20, [](double) { return PSNVec3{0, 0, 0}; });
    // A from cue 0 to cue 12 (recorded at 30 s); B only from cue 12.
    const QList<SafeZoneCueRule> rules{activateAt(0, a), activateAt(12, a, false), activateAt(12, b)};
    // Cue 5 has no rule, so A stays active past it. The rules for cue 0 hold from the start of the
    // take, though no cue 0 was recorded.
    const QList<CueEvent> cues{cueAt(10, 5), cueAt(30, 12)};
    const auto found = SafeZoneMonitor::scan(*take, {a, b}, rules, cues, 0.05);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].zoneName, "A");
    EXPECT_EQ(found[0].cueNumber, 0.0);
    // The change is noticed at the first sample at or after 30 s, so the exit can be up to one
    // step of 0.05 s late.
    EXPECT_GE(*found[0].exitTimestamp, 30.0);
    EXPECT_LT(*found[0].exitTimestamp, 30.05 + 1e-6);
    EXPECT_EQ(found[1].zoneName, "B");
    EXPECT_EQ(found[1].cueNumber, 12.0);
    // One sample closes A and opens B, without a gap or an overlap.
    EXPECT_NEAR(found[1].enterTimestamp, *found[0].exitTimestamp, 1e-9);
}

TEST(SafeZoneScan, AnEpisodeOpenAtTheEndExitsAtTheLastFrame)
{
    const SafeZone zone = boxZone(0);
    PSNTracker tracker;
    tracker.id = 1;
    PSNTrackWriter writer(PSNTrackerMap{{1, tracker}}, 30);
    writer.append(PSNTrackerMap{{1, tracker}}, 0);
    // 95.02 is no multiple of the 0.05 step. The last whole step is 95.00, so an exit there would
    // show that the true last frame time was not used.
    writer.append(PSNTrackerMap{{1, tracker}}, 95.02);
    const auto reader = PSNTrackReader::read(writer.fileData());
    const auto found = SafeZoneMonitor::scan(*reader, {zone}, {activateAt(0, zone)}, {}, 0.05);
    ASSERT_EQ(found.size(), 1);
    EXPECT_NEAR(*found[0].exitTimestamp, 95.02, 1e-4);
    EXPECT_TRUE(found[0].trackerName.isEmpty());
}

TEST(SafeZoneBreach, ActiveZonesHoldingATrackerWithoutMargins)
{
    SafeZone a = boxZone(5, QStringLiteral("A"));
    SafeZone b = cylinderZone(5);
    b.name = QStringLiteral("B");
    SafeZone c = boxZone(0, QStringLiteral("C"));
    // Moves C to x from 9 to 11. The tracker at 11.5 is half a metre past its face.
    c.cx = 10;
    PSNTracker inA;
    inA.id = 1;
    inA.pos = PSNVec3{0.5f, 0, 0};
    PSNTracker nearC;
    nearC.id = 2;
    nearC.pos = PSNVec3{11.5f, 0, 0};
    const PSNTrackerMap trackers{{1, inA}, {2, nearC}};
    QStringList names;
    // Takes the zones, the ids of the active ones and the trackers, and returns the breached zones
    // themselves.
    for (const SafeZone& zone : SafeZoneMonitor::breachedZones({a, b, c}, {a.id, c.id}, trackers))
        names.append(zone.name);
    // B also holds tracker 1 but is not active; C only has one near it.
    EXPECT_EQ(names, QStringList{"A"});
}

}  // namespace SafeZoneMonitorTest_cpp
