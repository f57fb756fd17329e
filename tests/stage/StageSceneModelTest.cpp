/*
 * Checks the scene model behind the stage view without drawing anything: objects give the bounds,
 * camera and rest poses, and each applyTrackers call turns tracker positions and bindings into
 * poses, labels, trails and highlights. Time is passed in as a number, so the tests set the clock
 * themselves. The model keeps state between calls, so the order of the calls is part of what is
 * tested. Poses are in stage coordinates with z up, while the camera and the floor ray use world
 * coordinates with y up, where stage (x, y, z) becomes (x, z, -y).
 */
#include "stage/StageSceneModel.h"
#include "stage/StageVizSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace StageSceneModelTest_cpp {

using namespace corvallet;

namespace {

// The uuid also serves as the name. Without `dims` the object has no size of its own.
MVRSceneObject objectAt(const QString& uuid, StageVector origin, std::optional<StageVector> dims = std::nullopt)
{
    MVRSceneObject object;
    object.uuid = uuid;
    object.name = uuid;
    object.transform.origin = origin;
    object.dimensions = dims;
    return object;
}

PSNTracker trackerAt(int id, PSNVec3 pos, const QString& name = QStringLiteral("Alice"))
{
    PSNTracker tracker;
    tracker.id = id;
    tracker.name = name;
    tracker.pos = pos;
    return tracker;
}

// For results that went through a rotation or a square root, where the last digits differ; exact
// sums are compared with EXPECT_EQ instead.
bool near(const QVector3D& a, const QVector3D& b)
{
    return (a - b).length() < 1e-4f;
}

}  // namespace

TEST(StageSceneModel, BoundsAndCameraFollowTheObjectOrigins)
{
    StageSceneModel model;
    model.setObjects({});
    // With no objects the radius falls back to 10, so the camera still has a distance to stand at.
    EXPECT_EQ(model.sceneRadius(), 10.0f);

    model.setObjects({objectAt("A", {1, 2, 3})});
    // Stage (1, 2, 3) becomes world (1, 3, -2). A single origin has no extent, so the radius is
    // held at 2 instead of 0.
    EXPECT_EQ(model.sceneCenter(), QVector3D(1, 3, -2));
    EXPECT_EQ(model.sceneRadius(), 2.0f);
    const auto camera = model.camera(StageCameraPreset::threeQuarter, false);
    EXPECT_NEAR((camera.position - camera.target).length(), 6.8f, 1e-4f);
    EXPECT_TRUE(near((camera.position - camera.target).normalized(), QVector3D(0.8f, 0.5f, 0.8f).normalized()));
    EXPECT_FALSE(camera.orthographicScale.has_value());

    model.setObjects({objectAt("A", {0, 0, 0}), objectAt("B", {10, 0, 0})});
    // Two origins 10 apart give a radius of 5. Both tested distances fit 2.4 times the radius plus
    // 2: 6.8 for 2 and 14 for 5. The orthographic scale is 1.25 times the radius, and it is
    // present only when asked for.
    EXPECT_EQ(model.sceneRadius(), 5.0f);
    const auto plan = model.camera(StageCameraPreset::plan, true);
    EXPECT_NEAR((plan.position - plan.target).length(), 14.0f, 1e-4f);
    EXPECT_EQ(plan.orthographicScale, 6.25f);

    EXPECT_EQ(stageCameraPresetFromRaw("threeQuarter"), StageCameraPreset::threeQuarter);
    EXPECT_FALSE(stageCameraPresetFromRaw("Plan").has_value());
    EXPECT_STREQ(StageVizSettings::attachPoints.key, "corvallet.viz.attachPoints");
    EXPECT_FALSE(StageVizSettings::attachPoints.defaultValue);
}

TEST(StageSceneModel, OnlyANewUuidListRebuilds)
{
    StageSceneModel model;
    EXPECT_TRUE(model.setObjects({objectAt("A", {0, 0, 0}), objectAt("B", {1, 0, 0})}));
    // Moved, same list: kept, and the rest pose follows.
    EXPECT_FALSE(model.setObjects({objectAt("A", {5, 0, 0}), objectAt("B", {1, 0, 0})}));
    EXPECT_EQ(model.restPose("A")->position, QVector3D(5, 0, 0));
    // The same two uuids in another order count as a new list, so the order is part of the
    // comparison.
    EXPECT_TRUE(model.setObjects({objectAt("B", {1, 0, 0}), objectAt("A", {5, 0, 0})}));
}

TEST(StageSceneModel, TheRestTurnAndTheTrackerTurnGoInTheirOrder)
{
    // A quarter turn about z in the file: the object's x axis along stage y.
    MVRSceneObject turned = objectAt("T", {0, 0, 0});
    turned.transform.basisX = {0, 1, 0};
    turned.transform.basisY = {-1, 0, 0};
    StageSceneModel model;
    model.setObjects({turned});
    EXPECT_TRUE(near(model.restPose("T")->orientation.rotatedVector({1, 0, 0}), {0, 1, 0}));
    EXPECT_TRUE(near(StageSceneModel::nodeTransform(turned.transform).map(QVector3D(1, 0, 0)), {0, 1, 0}));

    // Tracker turns: x first, then y, then z (q = qZ qY qX).
    model.setObjects({objectAt("O", {0, 0, 0})});
    PSNTracker tracker = trackerAt(1, {0, 0, 0});
    // This pair of turns tells the orders apart. With x first, the x axis stays and z then takes
    // it to y. With z first it would go to y and x would lift it on to z, giving (0, 0, 1).
    tracker.ori = PSNVec3{float(M_PI / 2), 0, float(M_PI / 2)};
    model.applyTrackers({{1, tracker}}, {{1, {"O"}}}, {}, 1.0, true, true);
    EXPECT_TRUE(near(model.pose("O")->orientation.rotatedVector({1, 0, 0}), {0, 1, 0}));
    EXPECT_TRUE(near(model.pose("O")->orientation.rotatedVector({0, 1, 0}), {0, 0, 1}));
}

TEST(StageSceneModel, PlacesBoundObjectsAbsoluteRelativeAndByCorner)
{
    StageSceneModel model;
    model.setObjects({objectAt("R", {2, 0, 0}), objectAt("Box", {0, 0, 0}, StageVector{2, 1, 1}),
                      objectAt("Bad", {7, 7, 7}), objectAt("Free", {4, 4, 0})});
    const PSNTrackerMap trackers{{1, trackerAt(1, {0.5f, 1, 0})}, {2, trackerAt(2, {0, 0, 3})},
                                 {3, trackerAt(3, {1, 1, 1})}};
    const QMap<qint64, QStringList> bindings{{1, {"R"}}, {2, {"Box#c7"}}, {3, {"Bad#c", "missing"}}};
    // Tracker 1 is in the relative set, so its position is added to the rest position: (2, 0, 0) +
    // (0.5, 1, 0). Corner 7 of the 2 by 1 by 1 box lies at (1, 0.5, 0.5) from its centre, so the
    // box goes to (0, 0, 3) minus that. The unknown uuid "missing" is passed over.
    model.applyTrackers(trackers, bindings, {1}, 1.0, true, true);
    EXPECT_EQ(model.pose("R")->position, QVector3D(2.5f, 1, 0));
    EXPECT_EQ(model.pose("Box")->position, QVector3D(-1, -0.5f, 2.5f));
    EXPECT_EQ(model.pose("Bad")->position, QVector3D(1, 1, 1));  // "#c" with no number: the whole object
    EXPECT_EQ(model.pose("Free")->position, QVector3D(4, 4, 0));

    // Unbound again: back to rest.
    model.applyTrackers(trackers, {{2, {"Box#c7"}}}, {}, 2.0, true, true);
    EXPECT_EQ(model.pose("R")->position, QVector3D(2, 0, 0));
}

TEST(StageSceneModel, LabelsTrailsSpeedsAndTheMovingHighlight)
{
    StageSceneModel model;
    model.setObjects({objectAt("O", {0, 0, 0})});
    PSNTracker tracker = trackerAt(4, {0, 0, 1.2f}, "Alice");
    tracker.speed = PSNVec3{3, 4, 0};
    const QMap<qint64, QStringList> bindings{{4, {"O"}}};

    StageSceneModel::Highlights first = model.applyTrackers({{4, tracker}}, bindings, {}, 1.0, true, true);
    EXPECT_EQ(first.start, QSet<QString>{"O"});
    EXPECT_TRUE(model.labels().value(4).text.isEmpty());  // texts are set every fifth refresh
    // Four more calls make five in all, the first on which the label text is written. The speed
    // shown is the length of (3, 4, 0), and the height is the tracker's z.
    for (int tick = 2; tick <= 5; ++tick)
        model.applyTrackers({{4, tracker}}, bindings, {}, 1.0 + tick * 0.1, true, true);
    const StageSceneModel::Label label = model.labels().value(4);
    EXPECT_EQ(label.text, "Alice   h 1.2 m   5.0 m/s");
    EXPECT_EQ(label.hostUUID, "O");
    EXPECT_EQ(label.color, QColor::fromRgbF(1.0f, 0.3f, 0.25f));
    EXPECT_EQ(StageSceneModel::speedColor(0), QColor::fromRgbF(0.3f, 0.85f, 0.25f));

    // At rest for half a second: the highlight ends.
    tracker.speed = PSNVec3{0, 0, 0};
    const auto still = model.applyTrackers({{4, tracker}}, bindings, {}, 3.0, true, true);
    EXPECT_EQ(still.end, QSet<QString>{"O"});

    // Trails gain a point only from one centimetre on, and keep eighty.
    StageSceneModel trails;
    trails.setObjects({objectAt("O", {0, 0, 0})});
    PSNTracker walker = trackerAt(5, {0, 0, 0});
    const QMap<qint64, QStringList> walk{{5, {"O"}}};
    // The distance is measured from the last point kept, not from the last position seen: 0.005 is
    // dropped, and 0.01 is then a full centimetre from 0. Comparing with the previous position
    // would lose a slow walk entirely.
    for (int step = 0; step < 3; ++step) {
        walker.pos.x = 0.005f * float(step);
        trails.applyTrackers({{5, walker}}, walk, {}, step, true, true);
    }
    EXPECT_EQ(trails.trails().value(5).points.size(), 2);  // 0 and 0.01
    for (int step = 0; step < 100; ++step) {
        walker.pos.x = 1.0f + float(step);
        trails.applyTrackers({{5, walker}}, walk, {}, 10.0 + step, true, true);
    }
    // 102 points were offered for keeping, so the oldest 22 are gone and the newest is last.
    EXPECT_EQ(trails.trails().value(5).points.size(), 80);
    EXPECT_EQ(trails.trails().value(5).points.last(), QVector3D(100, 0, 0));

    // Gone from the source: its label and trail go.
    trails.applyTrackers({}, walk, {}, 200.0, true, true);
    EXPECT_TRUE(trails.trails().isEmpty());
    EXPECT_TRUE(trails.labels().isEmpty());
}

TEST(StageSceneModel, ZonesPickingDropsAndTheFloor)
{
    SafeZone zone;
    zone.shape.hx = zone.shape.hy = zone.shape.hz = 1;
    zone.cz = 1;
    zone.margin = 2;
    const QSet<QUuid> active{zone.id};
    // The box reaches from -1 to 1 in x and from 0 to 2 in z, and a tracker right on its border
    // counts as inside. The margin of 2 does not widen it here: x = 1.01 is already outside. Zones
    // not in the active set are ignored.
    EXPECT_EQ(StageSceneModel::breachedZoneIDs({zone}, active, {{1, trackerAt(1, {1, 0, 2})}}), active);
    EXPECT_TRUE(StageSceneModel::breachedZoneIDs({zone}, active, {{1, trackerAt(1, {1.01f, 0, 1})}}).isEmpty());
    EXPECT_TRUE(StageSceneModel::breachedZoneIDs({zone}, {}, {{1, trackerAt(1, {0, 0, 1})}}).isEmpty());

    StageSceneModel model;
    model.setObjects({objectAt("A", {0, 0, 0}, StageVector{1, 1, 1}), objectAt("", {1, 1, 1})});
    // The first name that stands for a known object wins, and a corner is returned with its
    // suffix. The empty name is skipped even though an object with an empty uuid exists.
    EXPECT_EQ(model.hitTestTarget({"", "A#c5", "A"}), QString("A#c5"));
    EXPECT_EQ(model.hitTestTarget({"floor", "", "label", "A"}), QString("A"));
    EXPECT_FALSE(model.hitTestTarget({"trail-4", "zone-X", "B#c1"}).has_value());

    struct Drag {
        const char* text;
        std::optional<qint64> id;
    };
    for (const Drag& drag : {Drag{"psn-tracker:7", 7}, Drag{"psn-tracker:-3", -3}, Drag{"psn-tracker:", std::nullopt},
                             Drag{"psn-tracker:7a", std::nullopt}, Drag{"psn-tracker:99999999999999999999", std::nullopt},
                             Drag{"tracker:7", std::nullopt}}) {
        // The whole rest of the text has to be a number: trailing letters, nothing at all or a
        // value beyond 64 bits give none.
        EXPECT_EQ(StageSceneModel::parseTrackerDrag(QString::fromLatin1(drag.text)), drag.id) << drag.text;
    }
    EXPECT_EQ(StageSceneModel::trackerDragText(12), "psn-tracker:12");

    // Straight down at the centre; a ray towards world -z is stage +y.
    EXPECT_EQ(model.floorPoint({0, 10, 0}, {0, -10, 0}), QPointF(0, 0));
    // The second argument is another point on the ray, not a direction: the line from (0, 10, 0)
    // to (0, 0, -2) meets the floor at that point, which is stage (0, 2).
    EXPECT_EQ(model.floorPoint({0, 10, 0}, {0, 0, -2}), QPointF(0, 2));
    EXPECT_FALSE(model.floorPoint({0, 1, 0}, {5, 1, 0}).has_value());   // parallel
    EXPECT_FALSE(model.floorPoint({0, 1, 0}, {0, 2, -1}).has_value());  // behind the eye
    // This ray drops 0.001 over 1000, so it would meet the floor a million units away.
    EXPECT_FALSE(model.floorPoint({0, 1, 0}, {0, 0.999f, -1000}).has_value());  // far off the stage

    // The corner number is read as bits, 1 for x, 2 for y and 4 for z: 5 means plus x, minus y,
    // plus z, each by half the size.
    EXPECT_EQ(StageSceneModel::cornerOffset({2, 1, 1}, 5), QVector3D(1, -0.5f, 0.5f));
    // The three results fit 0.12 times the smallest side, held between 0.04 and 0.12: 0.024 is
    // raised to 0.04, 0.5 gives 0.06, and 0.6 is cut to 0.12.
    EXPECT_FLOAT_EQ(StageSceneModel::attachPointRadius({2, 1, 0.2f}), 0.04f);
    EXPECT_FLOAT_EQ(StageSceneModel::attachPointRadius({2, 1, 0.5f}), 0.06f);
    EXPECT_FLOAT_EQ(StageSceneModel::attachPointRadius({5, 5, 5}), 0.12f);
    EXPECT_EQ(StageSceneModel::lookOf(MVRObjectType::truss).size, QVector3D(3, 0.18f, 0.18f));
    // The expected alpha goes through QColor too, since it stores channels as integers and 0.28
    // would not come back exactly.
    EXPECT_EQ(StageSceneModel::zoneColor(true).alphaF(), QColor::fromRgbF(0, 0, 0, 0.28f).alphaF());
}

}  // namespace StageSceneModelTest_cpp
