#include "stage/StageBoxEditor.h"
#include "stage/StageObject.h"

#include <gtest/gtest.h>

namespace StageBoxEditorTest_cpp {

using namespace corvallet;

namespace {

// A 100 x 100 point plan over -5..5 metres on both axes: 10 points a metre,
// world (0, 0) at the centre.
const QSizeF kSize(100, 100);

StageBoxEditor<StageObject>::Config planConfig()
{
    StageBoxEditor<StageObject>::Config config;
    config.hAxis = SafeZone::Axis::x;
    config.vAxis = SafeZone::Axis::y;
    config.hRange = {-5, 5};
    config.vRange = {-5, 5};
    config.makeNew = [] { return StageObject{}; };
    return config;
}

QPointF at(float x, float y)
{
    return QPointF(50 + 10 * x, 50 - 10 * y);
}

StageObject box(float cx, float cy, float h)
{
    StageObject object;
    object.cx = cx;
    object.cy = cy;
    object.hx = object.hy = h;
    return object;
}

}  // namespace

TEST(StageBoxEditor, DrawsANewBoxFromItsFixedCornerInAnyDirection)
{
    StageBoxEditor<StageObject> editor(planConfig());
    QList<StageObject> items;
    std::optional<QUuid> selected;

    // A press without movement: a 0.1 m box whose upper corner is the point.
    ASSERT_TRUE(editor.dragChanged(items, selected, at(1, 1), at(1, 1), kSize));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(selected, items[0].id);
    EXPECT_FLOAT_EQ(items[0].hx, 0.05f);
    EXPECT_FLOAT_EQ(items[0].cx, 0.95f);

    // Drawn leftwards and downwards, the box spans from the fixed corner to
    // the pointer on every event (not only the last step).
    editor.dragChanged(items, selected, at(1, 1), at(0, 0), kSize);
    editor.dragChanged(items, selected, at(1, 1), at(-2, -1), kSize);
    EXPECT_NEAR(items[0].cx, -0.55f, 1e-5f);
    EXPECT_NEAR(items[0].hx, 1.45f, 1e-5f);
    EXPECT_NEAR(items[0].cy, -0.05f, 1e-5f);
    EXPECT_NEAR(items[0].hy, 0.95f, 1e-5f);
    editor.dragEnded();
    EXPECT_FALSE(editor.isDragging());
}

TEST(StageBoxEditor, SelectsThenMovesAndResizesTheSelectedBoxFirst)
{
    StageBoxEditor<StageObject> editor(planConfig());
    QList<StageObject> items{box(0, 0, 2), box(0.5f, 0.5f, 1)};
    std::optional<QUuid> selected;

    // Overlapping boxes, none selected: the topmost (last) is selected and
    // the same gesture's next event moves it from the press point.
    EXPECT_TRUE(editor.dragChanged(items, selected, at(0.5f, 0.5f), at(0.5f, 0.5f), kSize));
    EXPECT_EQ(selected, items[1].id);
    EXPECT_FALSE(editor.isDragging());
    editor.dragChanged(items, selected, at(0.5f, 0.5f), at(1.5f, 0.5f), kSize);
    EXPECT_FLOAT_EQ(items[1].cx, 1.5f);
    EXPECT_FLOAT_EQ(items[1].hx, 1.0f);
    editor.dragEnded();

    // The selected box under another one still takes the press.
    selected = items[0].id;
    editor.dragChanged(items, selected, at(1.5f, 0.5f), at(1.5f, -0.5f), kSize);
    EXPECT_FLOAT_EQ(items[0].cy, -1.0f);
    EXPECT_FLOAT_EQ(items[1].cy, 0.5f);
    editor.dragEnded();

    // A handle in reach resizes against the opposite corner; dragged onto
    // the fixed edge, the box keeps the item's minimum centred on that edge.
    const QPointF topRight = at(items[0].cx + 2, items[0].cy + 2);
    editor.dragChanged(items, selected, topRight, topRight + QPointF(-40, 40), kSize);
    EXPECT_FLOAT_EQ(items[0].hx, 0.05f);
    EXPECT_NEAR(items[0].cx, -2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(items[0].hy, 0.05f);
    EXPECT_NEAR(items[0].cy, -3.0f, 1e-5f);
}

TEST(StageBoxEditor, TheSectionEditsHeightOnlyAndDrawsNothing)
{
    auto config = planConfig();
    config.vAxis = SafeZone::Axis::z;
    config.lockHorizontal = true;
    config.makeNew = nullptr;
    // Small handles: a press at the box's middle (10 points from either
    // handle) is out of their reach and moves the box.
    config.handle = 3.0;
    StageBoxEditor<StageObject> editor(config);
    StageObject object = box(0, 0, 1);
    object.cz = 0;
    object.hz = 1;
    QList<StageObject> items{object};
    std::optional<QUuid> selected = items[0].id;

    editor.dragChanged(items, selected, at(0, 0), at(2, 1), kSize);
    EXPECT_FLOAT_EQ(items[0].cx, 0.0f);  // the horizontal coordinate is kept
    EXPECT_FLOAT_EQ(items[0].cz, 1.0f);
    editor.dragEnded();

    // Top-middle handle: the top edge follows, the bottom stays.
    editor.dragChanged(items, selected, at(0, 2), at(0, 4), kSize);
    EXPECT_FLOAT_EQ(items[0].cz, 2.0f);
    EXPECT_FLOAT_EQ(items[0].hz, 2.0f);
    editor.dragEnded();

    // Empty space: nothing is drawn and the selection stays.
    EXPECT_FALSE(editor.dragChanged(items, selected, at(4, -4), at(4, -4), kSize));
    EXPECT_EQ(items.size(), 1);
    EXPECT_EQ(selected, items[0].id);
}

TEST(StageBoxEditor, ZonesResizedThroughTheBoxOperationsKeepTheirShape)
{
    StageBoxEditor<SafeZone>::Config config;
    config.hRange = {-5, 5};
    config.vRange = {-5, 5};
    StageBoxEditor<SafeZone> editor(config);
    SafeZone zone;
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    QList<SafeZone> zones{zone};
    std::optional<QUuid> selected = zone.id;
    // The cylinder of radius 1 by its top-left handle, dragged 1 m left:
    // the circle from the fixed lower-right corner (1, -1) spans 3 m.
    editor.dragChanged(zones, selected, at(-1, 1), at(-2, 1), kSize);
    EXPECT_EQ(zones[0].shape.kind, SafeZone::Shape::Kind::cylinder);
    EXPECT_FLOAT_EQ(zones[0].shape.radius, 1.5f);
    EXPECT_FLOAT_EQ(zones[0].cx, -0.5f);
    EXPECT_FLOAT_EQ(zones[0].cy, 0.5f);
}

TEST(StageBoxEditor, ACornerDragKeepsACylinderRoundOnThePlanAndTheSectionSizesItsHeight)
{
    SafeZone zone;
    zone.shape.kind = SafeZone::Shape::Kind::cylinder;
    zone.shape.radius = 1;
    zone.shape.halfHeight = 1;
    zone.cz = 1;
    QList<SafeZone> items{zone};
    std::optional<QUuid> selected = zone.id;
    const QSizeF size(240, 240);  // 10 points a metre over -12 ... 12
    const auto view = [](float h, float v) { return QPointF((h + 12) * 10, 240 - (v + 12) * 10); };

    StageBoxEditor<SafeZone> plan({SafeZone::Axis::x, SafeZone::Axis::y, {-12, 12}, {-12, 12}, false, 7.0, {}});
    // The top-right handle (1, 1) dragged to (2, 4): the fixed corner is
    // (-1, -1), the farther coordinate spans 5 m, so the circle has radius
    // 2.5 and sits in the square from the fixed corner.
    ASSERT_TRUE(plan.dragChanged(items, selected, view(1, 1), view(2, 4), size));
    EXPECT_EQ(items[0].shape.kind, SafeZone::Shape::Kind::cylinder);
    EXPECT_FLOAT_EQ(items[0].shape.radius, 2.5f);
    EXPECT_FLOAT_EQ(items[0].cx, 1.5f);
    EXPECT_FLOAT_EQ(items[0].cy, 1.5f);
    EXPECT_EQ(items[0].shape.halfHeight, 1.0f);
    EXPECT_TRUE(plan.drawsRound(items[0]));
    // Across the fixed corner to the lower left: it grows from that corner.
    ASSERT_TRUE(plan.dragChanged(items, selected, view(1, 1), view(-3, -2), size));
    EXPECT_FLOAT_EQ(items[0].shape.radius, 1.0f);
    EXPECT_FLOAT_EQ(items[0].cx, -2.0f);
    EXPECT_FLOAT_EQ(items[0].cy, -2.0f);
    plan.dragEnded();

    // From the side the cylinder is a rectangle: the top handle sizes its height.
    StageBoxEditor<SafeZone> section({SafeZone::Axis::y, SafeZone::Axis::z, {-12, 12}, {0, 14}, true, 7.0, {}});
    EXPECT_FALSE(section.drawsRound(items[0]));
    const auto side = [](float h, float v) { return QPointF((h + 12) * 10, 140 - v * 10); };
    const QSizeF sideSize(240, 140);
    ASSERT_TRUE(section.dragChanged(items, selected, side(-2, 2), side(-2, 3), sideSize));
    EXPECT_EQ(items[0].shape.kind, SafeZone::Shape::Kind::cylinder);
    EXPECT_FLOAT_EQ(items[0].shape.halfHeight, 1.5f);
    EXPECT_FLOAT_EQ(items[0].cz, 1.5f);
    EXPECT_FLOAT_EQ(items[0].shape.radius, 1.0f);
}

}  // namespace StageBoxEditorTest_cpp
