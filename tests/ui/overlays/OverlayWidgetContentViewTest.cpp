// The content view as the layout editor's canvas uses it (`showBackground`
// on: every widget, sample texts, the take status hidden, the running cues'
// samples) against the live overlay (the visible widgets and live values).
#include "ui/overlays/OverlayWidgetContentView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace corvallet {
namespace OverlayWidgetContentViewTest_cpp {


namespace {

// Needs no preset, as the tests hand each widget configuration straight to the content view.
struct ContentWorld {
    QString folder = test::makeTempDir(QStringLiteral("overlay-content"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
};

}  // namespace

TEST(OverlayWidgetContentView, TheEditorShowsEveryWidgetWithSamplesAndLiveShowsValues)
{
    ContentWorld world;
    // Both views share one state and differ in `showBackground` alone, so any difference in their
    // answers below comes from that switch.
    OverlayWidgetContentView editor(world.state, &world.scheduler);
    editor.setShowBackground(true);
    OverlayWidgetContentView live(world.state, &world.scheduler);
    // Set before the texts are read: the live view needs it to say "REC", and the editor must stay
    // empty in spite of it.
    world.state.setRecording(true);
    const OverlayState values;

    OverlayWidgetConfig hidden = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::cueNumber);
    hidden.isVisible = false;
    EXPECT_TRUE(editor.isShown(hidden));
    EXPECT_FALSE(live.isShown(hidden));
    EXPECT_EQ(editor.text(hidden, values), QStringLiteral("LX 24"));
    // `text` still answers for a widget that `isShown` rejects, so the caller has to ask both.
    // Without a cue number the live text is an en dash, not an empty string.
    EXPECT_EQ(live.text(hidden, values), QStringLiteral("\u2013"));

    const OverlayWidgetConfig status = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::recordingStatus);
    EXPECT_EQ(editor.text(status, values), QString());
    EXPECT_EQ(live.text(status, values), QStringLiteral("REC"));

    const OverlayWidgetConfig running = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::qlabRunningCues);
    EXPECT_EQ(editor.text(running, values), QStringLiteral("17.5 Opening Music  3 Video Roll"));
    // No cue is running in `values`, and here the live text is empty, with no dash in its place.
    EXPECT_EQ(live.text(running, values), QString());

    // The show's name, upper-cased, or the sample title on the canvas.
    const OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    // A name made of blanks counts as no name, so the sample title is used.
    world.state.setShowName(QStringLiteral(" "));
    EXPECT_EQ(editor.text(name, values), QStringLiteral("MY SHOW"));
    world.state.setShowName(QStringLiteral("Hamlet"));
    EXPECT_EQ(editor.text(name, values), QStringLiteral("HAMLET"));

    // The editor draws the plate even where the widget draws nothing.
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    editor.paint(p, status, QRectF(0, 0, 200, 100), QSizeF(1920, 1080), values);
    p.end();
    // The status text is empty in the editor, so the centre pixel shows the plate alone: over
    // black it lifts red from 0 to about 10.
    EXPECT_NEAR(qRed(image.pixel(100, 50)), 10, 1);
}


TEST(OverlayWidgetContentView, TheFeedIsScaledOncePerNewFrame)
{
    ContentWorld world;
    OverlayWidgetContentView live(world.state, &world.scheduler);
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(QColor(0, 200, 0));
    // The key is made from the source and the device: a camera with the id "usb-1" asks for
    // "cam:usb-1", and another key gets no frame. `frame` is captured by reference, so assigning
    // to it later changes what the feed delivers.
    live.setFeedFrames([&frame](const QString& key) -> std::optional<QImage> {
        return key == QStringLiteral("cam:usb-1") ? std::optional<QImage>(frame) : std::nullopt;
    });
    OverlayWidgetConfig feed = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::videoSource);
    feed.pipSource = PiPSource::camera;
    feed.pipDeviceID = QStringLiteral("usb-1");
    feed.frame = {0.25, 0.25, 0.5, 0.5};
    feed.pipFill = false;
    const QSizeF canvas(800, 450);
    const auto paint = [&] {
        QImage image(canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        // The rectangle is `feed.frame` on the 800 × 450 canvas: 0.25 × 800 = 200 and 0.25 × 450 =
        // 112.5. Its 400 × 225 has the same 16:9 shape as the 320 × 180 frame.
        live.paint(p, feed, QRectF(200, 112.5, 400, 225), canvas, OverlayState());
        p.end();
        return image;
    };
    QImage drawn = paint();
    paint();
    paint();
    // Three paints of an unchanged frame at one size share a single scaling.
    EXPECT_EQ(live.feedScalings(), 1);
    EXPECT_EQ(QColor(drawn.pixel(400, 225)), QColor(0, 200, 0));
    // A new frame is scaled once more.
    frame = QImage(320, 180, QImage::Format_RGB32);
    frame.fill(QColor(200, 0, 0));
    drawn = paint();
    paint();
    // Two more paints raise the count from 1 to 2. The red centre pixel shows that the kept
    // picture was replaced and not merely counted.
    EXPECT_EQ(live.feedScalings(), 2);
    EXPECT_EQ(QColor(drawn.pixel(400, 225)), QColor(200, 0, 0));
}

}  // namespace OverlayWidgetContentViewTest_cpp
}  // namespace corvallet
