/*
 * Drives a stage box canvas through the callbacks its host supplies. planCanvas builds each canvas
 * over a Host, which holds the boxes and the selection. One test sends mouse events and then reads
 * the Host; the other fills the Host first and checks the colours of grabbed pixels.
 */
#include "stage/StageObject.h"
#include "ui/stage/StageBoxCanvas.h"

#include <QTest>

#include <gtest/gtest.h>

namespace StageBoxCanvasTest_cpp {

using namespace corvallet;

namespace {

struct Host {
    QList<StageObject> objects;
    std::optional<QUuid> selected;
    int writes = 0;
};

// The callbacks hold the Host by reference, so it must outlive the canvas; both tests declare it
// first. The caller owns the returned pointer.
StageBoxCanvas* planCanvas(Host& host)
{
    StageBoxEditor<StageObject>::Config config;
    config.hRange = {-5, 5};
    config.vRange = {-5, 5};
    config.makeNew = [] { return StageObject{}; };
    auto* canvas = StageBoxCanvas::create<StageObject>(
        config, [&host] { return host.objects; },
        [&host](QList<StageObject> objects) {
            host.objects = std::move(objects);
            ++host.writes;
        },
        [&host] { return host.selected; }, [&host](std::optional<QUuid> id) { host.selected = id; });
    canvas->setLook({QStringLiteral("Plan (x across, y up)"), QColor(Qt::yellow), {}, {}, true});
    canvas->resize(100, 100);
    return canvas;
}

}  // namespace

TEST(StageBoxCanvas, APointerGestureDrawsABoxIntoTheHostsList)
{
    Host host;
    std::unique_ptr<StageBoxCanvas> canvas(planCanvas(host));
    // From (1, 1) m to (3, -1) m: 10 points a metre, zero at the centre.
    QTest::mousePress(canvas.get(), Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseMove(canvas.get(), QPoint(80, 60));
    QTest::mouseRelease(canvas.get(), Qt::LeftButton, {}, QPoint(80, 60));
    ASSERT_EQ(host.objects.size(), 1);
    EXPECT_EQ(host.selected, host.objects[0].id);
    EXPECT_NEAR(host.objects[0].cx, 1.95f, 1e-4f);
    // 1.95 ± 1.05 runs from 0.9 to 3.0 m: the right edge lies at the release point, the left one
    // 0.1 m outside the press.
    EXPECT_NEAR(host.objects[0].hx, 1.05f, 1e-4f);
    // A single write at the release would not pass: one gesture must hand the list back at least
    // twice.
    EXPECT_GE(host.writes, 2);
    EXPECT_EQ(canvas->titleText(), "Plan (x across, y up)  (drag to draw / move / resize)");
}

TEST(StageBoxCanvas, DrawsActiveBoxesRedAndTheSelectedOnesHandles)
{
    Host host;
    StageObject box;
    box.cx = box.cy = 0;
    box.hx = box.hy = 2;
    host.objects = {box};
    std::unique_ptr<StageBoxCanvas> canvas(planCanvas(host));
    StageBoxCanvas::Look look = canvas->look();
    look.activeIDs = {box.id};
    look.title.clear();
    canvas->setLook(look);

    QImage image = canvas->grab().toImage();
    const QColor inside = image.pixelColor(50, 60);
    EXPECT_GT(inside.red(), inside.green() + 20);  // red at 15 % over the dark ground
    const QColor handleBefore = image.pixelColor(30, 30);

    // The selection changes in the host alone, with no call to the canvas; the next grab paints
    // again and must pick it up. The box's corner (-2, 2) m falls on pixel (30, 30).
    host.selected = box.id;
    image = canvas->grab().toImage();
    const QColor handle = image.pixelColor(30, 30);
    EXPECT_GT(handle.lightness(), 200);  // the white dot on the top-left corner
    EXPECT_LT(handleBefore.lightness(), 200);
}

}  // namespace StageBoxCanvasTest_cpp
