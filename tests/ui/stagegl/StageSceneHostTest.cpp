// The 3-D stage drawn by Qt Quick 3D (under Xvfb with Mesa's software
// renderer): pixels sampled where the camera must see things, picking and
// drops through the real scene.
#include "ui/stage/StageSceneHost.h"

#include <QApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace StageSceneHostTest_cpp {

using namespace corvallet;

namespace {

// 400 x 300 view; in the plan preset the camera looks straight down with
// stage +x to the right and stage +y up the view, fov 60 degrees (vertical).
constexpr int kWidth = 400;
constexpr int kHeight = 300;

MVRSceneObject cube(const QString& uuid, MVRObjectType type, float x, float y, float size)
{
    MVRSceneObject object;
    object.uuid = uuid;
    object.name = uuid;
    object.type = type;
    object.transform.origin = {x, y, 0};
    object.dimensions = StageVector{size, size, size};
    return object;
}

class StageSceneHostGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        host = std::make_unique<StageSceneHost>();
        host->setAnimationSeconds(0, 0);
        host->resize(kWidth, kHeight);
        host->show();
        ASSERT_TRUE(host->sceneReady()) << "the QML scene did not load";
    }

    // Renders the scene as it stands (picking reads the last synced scene).
    QImage frame() { return host->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<StageSceneHost> host;
};

bool brownish(QRgb p)
{
    return qRed(p) > qBlue(p) + 25 && qGreen(p) > qBlue(p);
}

bool bluish(QRgb p)
{
    return qBlue(p) > qRed(p) + 50;
}

}  // namespace

TEST_F(StageSceneHostGL, BoxesShowWhereTheCameraSeesThem)
{
    // A brown scene object at stage (-2, 0) and a blue fixture at (0, 2),
    // both 1 m cubes standing about their origins. Bounds: centre (-1, 1),
    // radius 2; the plan camera stands 6.8 m above, so at the boxes' tops
    // (6.3 m away) a metre spans 300 / (2 * 6.3 * tan 30) = 41 points.
    host->setObjects({cube("A", MVRObjectType::sceneObject, -2, 0, 1), cube("B", MVRObjectType::fixture, 0, 2, 1)});
    host->applyCameraPreset(StageCameraPreset::plan, false);
    const QImage image = frame();
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));

    const QRgb a = image.pixel(200 - 41, 150 + 41);  // stage (-2, 0): left and down
    const QRgb b = image.pixel(200 + 41, 150 - 41);  // stage (0, 2): right and up
    const QRgb floorA = image.pixel(200 - 41, 150 - 41);
    const QRgb floorB = image.pixel(200 + 41, 150 + 41);
    EXPECT_TRUE(brownish(a)) << std::hex << a;
    EXPECT_TRUE(bluish(b)) << std::hex << b;
    for (QRgb floor : {floorA, floorB})
        EXPECT_FALSE(brownish(floor) || bluish(floor)) << std::hex << floor;

    // Moved in place (same uuids), the brown box now stands where the
    // floor was.
    host->setObjects({cube("A", MVRObjectType::sceneObject, 0, 0, 1), cube("B", MVRObjectType::fixture, 0, 2, 1)});
    const QImage moved = frame();
    EXPECT_TRUE(brownish(moved.pixel(200 + 41, 150 + 41))) << std::hex << moved.pixel(241, 191);
    EXPECT_FALSE(brownish(moved.pixel(200 - 41, 150 + 41)));
}

TEST_F(StageSceneHostGL, AZoneIsAmberThenRedOnABreachAndHiddenWhenInactive)
{
    // A 2 m box zone standing on the floor at the stage origin, seen from
    // above (no objects: the camera stands 26 m up).
    SafeZone zone;
    zone.shape.kind = SafeZone::Shape::Kind::box;
    zone.shape.hx = zone.shape.hy = zone.shape.hz = 1;
    zone.cx = 0;
    zone.cy = 0;
    zone.cz = 1;
    StageSceneHost::Inputs inputs;
    inputs.zones = {zone};
    host->setInputs(inputs);
    host->applyCameraPreset(StageCameraPreset::plan, false);
    PSNTrackerMap trackers;
    PSNTracker outside;
    outside.id = 1;
    outside.pos = {5, 5, 1};
    trackers.insert(1, outside);

    EXPECT_TRUE(host->refresh(trackers, 1.0).isEmpty());
    const QRgb hidden = frame().pixel(200, 150);

    inputs.activeZoneIDs = {zone.id};
    host->setInputs(inputs);
    EXPECT_TRUE(host->refresh(trackers, 2.0).isEmpty());
    const QRgb amber = frame().pixel(200, 150);

    trackers[1].pos = {0.5f, -0.5f, 1.5f};
    EXPECT_EQ(host->refresh(trackers, 3.0), QSet<QUuid>{zone.id});
    const QRgb red = frame().pixel(200, 150);

    EXPECT_GT(qGreen(amber), qGreen(hidden) + 8) << std::hex << amber << " over " << hidden;
    EXPECT_GT(qRed(amber), qRed(hidden) + 8);
    EXPECT_GT(qGreen(amber), qBlue(amber));
    EXPECT_GT(qRed(red), qGreen(red) + 30) << std::hex << red;
    EXPECT_LT(qGreen(red), qGreen(amber));

    // The breach ends: amber again.
    trackers[1].pos = {5, 5, 1};
    EXPECT_TRUE(host->refresh(trackers, 4.0).isEmpty());
    EXPECT_EQ(frame().pixel(200, 150), amber);
}

TEST_F(StageSceneHostGL, PicksBoxesAndShownCornerDotsDropsBindAndAuthoredObjectsFollowThePointer)
{
    // One 2 m cube at the origin, seen from 6.8 m above; its top (5.8 m from
    // the camera) spans 300 / (2 * 5.8 * tan 30) = 44.8 points a metre, so
    // corner 7 (+x, +y, +z) shows at (245, 105).
    host->setObjects({cube("A", MVRObjectType::sceneObject, 0, 0, 2)});
    host->applyCameraPreset(StageCameraPreset::plan, false);
    frame();
    const QPointF centre(200, 150);
    const QPointF corner7(245, 105);

    EXPECT_EQ(host->targetAt(centre), std::optional<QString>(QStringLiteral("A")));
    EXPECT_EQ(host->targetAt(QPointF(20, 20)), std::nullopt);  // the floor picks nothing
    EXPECT_NE(host->targetAt(corner7), std::optional<QString>(QStringLiteral("A#c7")));  // dots hidden

    StageSceneHost::Inputs inputs;
    inputs.showAttachPoints = true;
    host->setInputs(inputs);
    host->refresh({}, 1.0);
    frame();
    EXPECT_EQ(host->targetAt(corner7), std::optional<QString>(QStringLiteral("A#c7")));
    EXPECT_EQ(host->targetAt(centre), std::optional<QString>(QStringLiteral("A")));

    // The floor point at the view's centre is the stage centre; up the
    // view is stage +y.
    const auto floor = host->floorPointAt(centre);
    ASSERT_TRUE(floor.has_value());
    EXPECT_NEAR(floor->x(), 0.0, 0.05);
    EXPECT_NEAR(floor->y(), 0.0, 0.05);
    const auto upper = host->floorPointAt(QPointF(200, 50));
    ASSERT_TRUE(upper.has_value());
    EXPECT_GT(upper->y(), 2.0);

    // Tracker drops: on the dot, on the box, on the floor, and a refused text.
    std::vector<std::pair<qint64, QString>> bound;
    host->setOnBind([&](qint64 id, const QString& target) { bound.emplace_back(id, target); });
    const auto drop = [&](const QString& text, const QPointF& at) {
        QMimeData mime;
        mime.setText(text);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &enter);
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &event);
        return event.isAccepted();
    };
    // A drag hovering over the box lights it; leaving the view clears it.
    {
        QMimeData mime;
        mime.setText(QStringLiteral("psn-tracker:7"));
        QDragEnterEvent enter(centre.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &enter);
        EXPECT_EQ(host->highlightedTarget(), std::optional<QString>(QStringLiteral("A")));
        QDragMoveEvent over(corner7.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &over);
        EXPECT_EQ(host->highlightedTarget(), std::optional<QString>(QStringLiteral("A#c7")));
        QDragLeaveEvent leave;
        QApplication::sendEvent(host.get(), &leave);
        EXPECT_EQ(host->highlightedTarget(), std::nullopt);
    }
    EXPECT_TRUE(drop(QStringLiteral("psn-tracker:7"), corner7));
    EXPECT_TRUE(drop(QStringLiteral("psn-tracker:8"), centre));
    EXPECT_TRUE(drop(QStringLiteral("psn-tracker:9"), QPointF(20, 20)));
    EXPECT_FALSE(drop(QStringLiteral("psn-tracker:"), centre));
    EXPECT_FALSE(drop(QStringLiteral("psn-tracker:99999999999999999999"), centre));
    const std::vector<std::pair<qint64, QString>> expected{{7, QStringLiteral("A#c7")}, {8, QStringLiteral("A")}};
    EXPECT_EQ(bound, expected);
    EXPECT_EQ(host->highlightedTarget(), std::nullopt);

    // An authored object follows the pointer across the floor; an imported
    // one does not start a drag.
    std::vector<QPointF> moves;
    host->setOnMoveObject([&](const QString& uuid, float x, float y) {
        EXPECT_EQ(uuid, QStringLiteral("A"));
        moves.emplace_back(x, y);
    });
    const auto press = [&](const QPointF& at) {
        QMouseEvent down(QEvent::MouseButtonPress, at, host->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(host.get(), &down);
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 50), host->mapToGlobal(QPointF(200, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &move);
        QMouseEvent up(QEvent::MouseButtonRelease, QPointF(200, 50), host->mapToGlobal(QPointF(200, 50)),
                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(host.get(), &up);
    };
    press(centre);  // orbits the camera instead
    EXPECT_TRUE(moves.empty());
    host->applyCameraPreset(StageCameraPreset::plan, false);
    frame();
    host->setAuthoredUUIDs({QStringLiteral("A")});
    press(centre);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(moves[0].x(), upper->x(), 1e-3);
    EXPECT_NEAR(moves[0].y(), upper->y(), 1e-3);
    EXPECT_EQ(host->movingUUID(), std::nullopt);
}

TEST_F(StageSceneHostGL, ALoadedBodyReplacesThePlaceholderButAStaleLoadDoesNot)
{
    // A red 3 m square at 0.5 m height (model frame, z up), over the brown
    // placeholder of a scene object at the origin.
    auto mesh = std::make_shared<StageMesh>();
    mesh->positions = {{-1.5f, -1.5f, 0.5f}, {1.5f, -1.5f, 0.5f}, {1.5f, 1.5f, 0.5f}, {-1.5f, 1.5f, 0.5f}};
    mesh->normals = std::vector<QVector3D>(4, QVector3D(0, 0, 1));
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->color = QColor(230, 20, 20);
    StageModel body;
    body.parts.push_back({mesh, QMatrix4x4()});

    MVRSceneObject object;
    object.uuid = QStringLiteral("A");
    object.type = MVRObjectType::sceneObject;
    host->setObjects({object});
    host->applyCameraPreset(StageCameraPreset::plan, false);
    const std::size_t built = host->scene().signature();
    EXPECT_TRUE(brownish(frame().pixel(200, 150)));
    const QRgb besidePlaceholder = frame().pixel(200 + 50, 150);  // 1.1 m off the centre: floor

    // A load for an earlier build, or for an unknown object, changes nothing.
    EXPECT_FALSE(host->attachLoadedModel(built + 1, QStringLiteral("A"), body, false));
    EXPECT_FALSE(host->attachLoadedModel(built, QStringLiteral("B"), body, false));
    EXPECT_TRUE(brownish(frame().pixel(200, 150)));

    ASSERT_TRUE(host->attachLoadedModel(built, QStringLiteral("A"), body, false));
    const QImage image = frame();
    for (const QPoint& at : {QPoint(200, 150), QPoint(250, 150)}) {
        const QRgb p = image.pixel(at);
        EXPECT_GT(qRed(p), qGreen(p) + 60) << std::hex << p;
        EXPECT_GT(qRed(p), qBlue(p) + 60) << std::hex << p;
    }
    EXPECT_NE(image.pixel(250, 150), besidePlaceholder);
    // The loaded body is the object: it is picked as the object.
    EXPECT_EQ(host->targetAt(QPointF(250, 150)), std::optional<QString>(QStringLiteral("A")));
}

TEST_F(StageSceneHostGL, AUserModelLoadedOnAWorkerReplacesThePlaceholder)
{
    // The reader stands in for Assimp: a red 3 m square in glTF's frame
    // (y up) at 0.5 m height.
    std::atomic<int> reads = 0;
    // Given as the application gives its loaders (the view's own would run
    // the Assimp reader process).
    const ModelBytesReader reader = [&reads](const QByteArray& bytes, const QString& extension) -> std::optional<StageModel> {
        ++reads;
        if (bytes != "model bytes" || extension != QStringLiteral("glb"))
            return std::nullopt;
        auto mesh = std::make_shared<StageMesh>();
        mesh->positions = {{-1.5f, 0.5f, -1.5f}, {1.5f, 0.5f, -1.5f}, {1.5f, 0.5f, 1.5f}, {-1.5f, 0.5f, 1.5f}};
        mesh->normals = std::vector<QVector3D>(4, QVector3D(0, 1, 0));
        mesh->indices = {0, 2, 1, 0, 3, 2};  // counter-clockwise seen from +y
        mesh->color = QColor(230, 20, 20);
        StageModel model;
        model.parts.push_back({mesh, QMatrix4x4()});
        return model;
    };
    host->setLoaders(std::make_shared<StageModelLoaderSet>(reader));
    MVRSceneObject object;
    object.uuid = QStringLiteral("A");
    object.type = MVRObjectType::sceneObject;
    object.customModelData = QByteArray("model bytes");
    object.customModelExt = QStringLiteral("glb");
    host->setObjects({object});
    host->applyCameraPreset(StageCameraPreset::plan, false);

    QRgb seen = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        seen = frame().pixel(250, 150);
        return qRed(seen) > qGreen(seen) + 60 && qRed(seen) > qBlue(seen) + 60;
    })) << std::hex << seen;
    EXPECT_EQ(reads.load(), 1);
    EXPECT_EQ(host->targetAt(QPointF(250, 150)), std::optional<QString>(QStringLiteral("A")));
}

namespace {

// Pixels of `a` and `b` inside `area` that differ clearly.
int differingPixels(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60)
                ++count;
        }
    }
    return count;
}

}  // namespace

TEST_F(StageSceneHostGL, ALabelShowsAboveItsTrackerAndATrailBehindIt)
{
    // A 1 m box bound (absolutely) to tracker 3, seen from above.
    host->setObjects({cube("A", MVRObjectType::sceneObject, 0, 0, 1)});
    host->applyCameraPreset(StageCameraPreset::plan, false);
    StageSceneHost::Inputs inputs;
    inputs.bindings = {{3, {QStringLiteral("A")}}};
    inputs.showLabels = true;
    inputs.showTrails = false;
    host->setInputs(inputs);
    PSNTracker tracker;
    tracker.id = 3;
    tracker.name = QStringLiteral("Runner");
    tracker.pos = {0, 0, 0.5f};
    PSNTrackerMap trackers{{3, tracker}};
    double now = 1;
    for (int i = 0; i < 5; ++i)
        host->refresh(trackers, now++);
    const QImage labelled = frame();
    inputs.showLabels = false;
    host->setInputs(inputs);
    host->refresh(trackers, now++);
    const QImage plain = frame();
    // The text stands above the tracker's point (the view's centre), and
    // nowhere below it.
    EXPECT_GT(differingPixels(labelled, plain, QRect(100, 100, 200, 50)), 15);
    EXPECT_EQ(differingPixels(labelled, plain, QRect(0, 200, kWidth, 100)), 0);

    // The tracker runs from stage x -3 to 3; with trails the path behind it
    // shows along the view's middle row, without them it does not.
    const auto run = [&](bool trails) {
        inputs.showTrails = trails;
        host->setInputs(inputs);
        for (int i = 0; i <= 12; ++i) {
            trackers[3].pos = {-3.0f + 0.5f * float(i), 0, 0.5f};
            host->refresh(trackers, now++);
        }
        return frame();
    };
    const QImage withTrail = run(true);
    const QImage withoutTrail = run(false);
    // Left of the centre: only the trail differs (the box ends on the right).
    EXPECT_GT(differingPixels(withTrail, withoutTrail, QRect(20, kHeight / 2 - 8, 160, 16)), 10);
    EXPECT_EQ(differingPixels(withTrail, withoutTrail, QRect(20, 10, 160, 60)), 0);
}

TEST_F(StageSceneHostGL, EachBuildNotesItsSceneAndTheFirstFixturesTypeFile)
{
    QStringList notes;
    host->setLog([&notes](QString message) { notes << message; });
    host->setGeometry(true, [](const QString& name) -> std::optional<QByteArray> {
        if (name != QStringLiteral("Spot.gdtf"))
            return std::nullopt;
        return QByteArray(1234, 'g');  // no archive: the body build gives nothing, the placeholder stays
    });
    MVRSceneObject spot = cube("S", MVRObjectType::fixture, 2, 0, 1);
    spot.name = QStringLiteral("Spot 1");
    spot.gdtfSpec = QStringLiteral("Spot.gdtf");
    MVRSceneObject wash = cube("W", MVRObjectType::fixture, -2, 0, 1);
    wash.gdtfSpec = QStringLiteral("Wash.gdtf");
    host->setObjects({cube("A", MVRObjectType::sceneObject, 0, 0, 1), spot, wash});
    ASSERT_TRUE(test::waitUntil([&] { return notes.size() == 2; }));
    EXPECT_EQ(notes[0], StageSceneHost::sceneLogText(host->scene().objects(), true, host->scene().sceneRadius()));
    EXPECT_EQ(notes[0], QStringLiteral("scene: 3 objs, 2 fixtures, geometry=true, bounds r=%1m")
                            .arg(double(host->scene().sceneRadius()), 0, 'f', 1));
    EXPECT_EQ(notes[1], QStringLiteral("first fixture 'Spot 1' gdtf='Spot.gdtf' bytes=1234"));

    // Moved in place: no build, no note. Without geometry only the scene note.
    host->setObjects({cube("A", MVRObjectType::sceneObject, 1, 0, 1), spot, wash});
    host->setGeometry(false, {});
    host->setObjects({cube("A2", MVRObjectType::sceneObject, 0, 0, 1)});
    test::processEvents(20);
    ASSERT_EQ(notes.size(), 3);
    EXPECT_TRUE(notes[2].startsWith(QStringLiteral("scene: 1 objs, 0 fixtures, geometry=false, bounds r=")));
}

}  // namespace StageSceneHostTest_cpp
