#include "foundation/SerialQueue.h"
#include "overlays/OverlayFont.h"
#include "overlays/OverlayRenderer.h"
#include "overlays/OverlayShadow.h"
#include "overlays/QLabRunningCuePillView.h"
#include "overlays/QLabRunningCuesModel.h"
#include "overlays/RecordingOverlayCanvasView.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace OverlayRendererTest_cpp {

namespace {

QImage blackFrame(int width = 1920, int height = 1080)
{
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(0, 0, 0));
    return frame;
}

OverlayWidgetConfig widgetAt(OverlayWidgetKind kind, NormalizedRect frame)
{
    OverlayWidgetConfig w = OverlayWidgetConfig::defaultWidget(kind);
    w.frame = frame;
    return w;
}

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Any pixel of the rectangle differs from black.
bool anyDrawn(const QImage& frame, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2)
            if (frame.pixel(x, y) != qRgb(0, 0, 0))
                return true;
    return false;
}

TEST(OverlayRenderer, EmptyLayoutWithoutCanvasLeavesTheFrameUnchanged)
{
    OverlayRenderer renderer;
    QImage frame = blackFrame();
    const QImage before = frame.copy();
    renderer.drawOverlay(OverlayState{}, frame);
    EXPECT_EQ(frame, before);
}

TEST(OverlayRenderer, CanvasThenPictureInPictureOnTopAndInvisibleOnesLeftOut)
{
    OverlayRenderer renderer;
    renderer.setPiPFrameSource([](const QString& key) -> std::optional<QImage> {
        if (key == "ndi:DESK")
            return solid(QSize(480, 270), QColor(0, 255, 0));
        return std::nullopt;
    });
    // A canvas that is red everywhere: the pip must still show over it.
    renderer.setCanvasSnapshot(solid(QSize(1920, 1080), QColor(255, 0, 0)));

    OverlayState state;
    OverlayWidgetConfig pip = widgetAt(OverlayWidgetKind::videoSource, {0.5, 0.5, 0.25, 0.25});
    pip.pipNDIName = "DESK";
    pip.pipShowBorder = false;
    OverlayWidgetConfig hidden = widgetAt(OverlayWidgetKind::videoSource, {0.0, 0.0, 0.25, 0.25});
    hidden.pipNDIName = "DESK";
    hidden.isVisible = false;
    OverlayWidgetConfig noFeed = widgetAt(OverlayWidgetKind::videoSource, {0.0, 0.6, 0.2, 0.2});
    noFeed.pipNDIName = "GONE";
    noFeed.pipShowBorder = false;
    state.layoutPreset.widgets = {pip, hidden, noFeed};

    QImage frame = blackFrame();
    renderer.drawOverlay(state, frame);
    EXPECT_EQ(frame.pixel(1200, 675), qRgb(0, 255, 0));  // the feed, centre of the pip
    EXPECT_EQ(frame.pixel(100, 100), qRgb(255, 0, 0));   // invisible: canvas only
    // The placeholder of a feed without pictures: dark grey at 85 % over red.
    const QColor placeholder(frame.pixel(192, 756));
    EXPECT_NEAR(placeholder.red(), int(0.15 * 255 + 0.85 * 0.05 * 255), 3);
    EXPECT_NEAR(placeholder.green(), int(0.85 * 0.05 * 255), 3);
    EXPECT_EQ(frame.pixel(1919, 1079), qRgb(255, 0, 0));

    // Mirrored feed: a picture with a blue left half shows blue on the right.
    QImage halves = solid(QSize(480, 270), QColor(255, 255, 0));
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 240; ++x)
            halves.setPixel(x, y, qRgb(0, 0, 255));
    renderer.setPiPFrameSource([halves](const QString&) -> std::optional<QImage> { return halves; });
    state.layoutPreset.widgets = {pip};
    state.layoutPreset.widgets[0].pipFlipH = true;
    QImage mirrored = blackFrame();
    renderer.drawOverlay(state, mirrored);
    EXPECT_EQ(mirrored.pixel(960 + 60, 675), qRgb(255, 255, 0)) << std::hex << mirrored.pixel(960 + 60, 675);
    EXPECT_EQ(mirrored.pixel(1440 - 60, 675), qRgb(0, 0, 255));
}

TEST(OverlayRenderer, WidgetImagesEvictOldestFirstAndRestoringDoesNotRejuvenate)
{
    OverlayRenderer renderer;
    const QImage image = solid(QSize(4, 4), Qt::white);
    for (int i = 0; i < 96; ++i)
        renderer.storeWidgetSnapshot(image, QString::number(i));
    EXPECT_EQ(renderer.widgetSnapshotCount(), 96);
    renderer.storeWidgetSnapshot(image, "0");  // stored again: stays oldest
    renderer.storeWidgetSnapshot(image, "96");  // the 97th key
    EXPECT_EQ(renderer.widgetSnapshotCount(), 96);
    EXPECT_FALSE(renderer.hasWidgetSnapshot("0"));
    EXPECT_TRUE(renderer.hasWidgetSnapshot("1"));
    EXPECT_TRUE(renderer.hasWidgetSnapshot("96"));
}

TEST(OverlayRenderer, CachedWidgetImageIsDrawnInItsGrownRectangleAndHiddenShowStateIsNot)
{
    OverlayRenderer renderer;
    OverlayState state;
    state.showName = "Hamlet";
    const OverlayWidgetConfig name = widgetAt(OverlayWidgetKind::showName, {0.1, 0.1, 0.2, 0.05});
    const OverlayWidgetConfig showState = widgetAt(OverlayWidgetKind::showState, {0.5, 0.5, 0.2, 0.1});
    state.layoutPreset.widgets = {name, showState};
    state.showStateDisplay.hidden = true;

    // showName's grown rectangle: u = max(0.006 × 1080, 4) = 6.48 on each side.
    const QRectF rect(192, 108, 384, 54);
    const QSize grown = (rect + QMarginsF(6.48, 6.48, 6.48, 6.48)).size().toSize();
    renderer.storeWidgetSnapshot(solid(grown, QColor(0, 0, 255)), OverlayRenderer::widgetSnapshotKey(name, state, 1920, 1080));
    renderer.storeWidgetSnapshot(solid(QSize(384, 108), QColor(255, 0, 255)),
                                 OverlayRenderer::widgetSnapshotKey(showState, state, 1920, 1080));
    QImage frame = blackFrame();
    renderer.drawOverlay(state, frame);
    EXPECT_EQ(frame.pixel(190, 106), qRgb(0, 0, 255));  // inside the inset band
    EXPECT_EQ(frame.pixel(180, 95), qRgb(0, 0, 0));
    EXPECT_FALSE(anyDrawn(frame, QRect(960, 540, 384, 108)));  // hidden show state

    // The name changes: no image for the new key, so the last one stands in.
    state.showName = "Macbeth";
    QImage next = blackFrame();
    renderer.drawOverlay(state, next);
    EXPECT_EQ(next.pixel(300, 130), qRgb(0, 0, 255));
}

TEST(OverlayRenderer, DirectDrawingAndTheCanvasDrawTheWidgetsWhereTheyAre)
{
    OverlayRenderer renderer;
    OverlayState state;
    state.showName = "Hamlet";
    state.cueString = "LX 12 - Blackout";
    state.cueNumber = "12";
    state.ltcString = "01:02:03:04";
    state.ltcStatus = LTCStatus::locked;
    state.layoutPreset.widgets = {widgetAt(OverlayWidgetKind::showName, {0.02, 0.02, 0.3, 0.06}),
                                  widgetAt(OverlayWidgetKind::cueLine, {0.02, 0.9, 0.6, 0.06}),
                                  widgetAt(OverlayWidgetKind::ltc, {0.7, 0.02, 0.28, 0.06})};
    QImage direct = blackFrame();
    renderer.drawOverlay(state, direct);
    EXPECT_TRUE(anyDrawn(direct, QRect(38, 21, 576, 65)));
    EXPECT_TRUE(anyDrawn(direct, QRect(38, 972, 1152, 65)));
    EXPECT_FALSE(anyDrawn(direct, QRect(700, 400, 500, 200)));  // nothing in between
    // The locked timecode is green, right-aligned in its rectangle.
    bool green = false;
    for (int x = 1700; x < 1880 && !green; ++x)
        for (int y = 25; y < 80 && !green; ++y) {
            const QColor c(direct.pixel(x, y));
            green = c.green() > 180 && c.red() < 120;
        }
    EXPECT_TRUE(green);

    const auto canvas = renderer.renderCanvasSnapshot(state, QSize(1920, 1080));
    ASSERT_TRUE(canvas);
    EXPECT_EQ(qAlpha(canvas->pixel(960, 540)), 0);  // transparent between widgets
    renderer.setCanvasSnapshot(canvas);
    QImage viaCanvas = blackFrame();
    renderer.drawOverlay(state, viaCanvas);
    EXPECT_TRUE(anyDrawn(viaCanvas, QRect(38, 21, 576, 65)));
    EXPECT_FALSE(anyDrawn(viaCanvas, QRect(700, 400, 500, 200)));
}

// The crop changes during a take (a zoom): until the canvas of the new size
// is rendered, the canvas of the old one is not stretched over the frame;
// the frame is drawn widget by widget, where the widgets are at its size.
TEST(OverlayRenderer, ACanvasOfAnotherSizeIsNotStretchedOverTheFrame)
{
    OverlayRenderer renderer;
    OverlayState state;
    state.showName = "Hamlet";
    state.layoutPreset.widgets = {widgetAt(OverlayWidgetKind::showName, {0.02, 0.02, 0.3, 0.06})};
    // Red everywhere at the old size.
    renderer.setCanvasSnapshot(solid(QSize(1280, 720), QColor(255, 0, 0)));
    QImage frame = blackFrame();
    renderer.drawOverlay(state, frame);
    EXPECT_EQ(frame.pixel(960, 540), qRgb(0, 0, 0));
    EXPECT_TRUE(anyDrawn(frame, QRect(38, 21, 576, 65)));  // the name, drawn directly
    // At its own size the canvas is drawn.
    QImage old = blackFrame(1280, 720);
    renderer.drawOverlay(state, old);
    EXPECT_EQ(old.pixel(640, 360), qRgb(255, 0, 0));
}

TEST(OverlayRenderer, PrewarmFillsMissingImagesAndForgetsWidgetsNoLongerInTheLayout)
{
    OverlayRenderer renderer;
    OverlayState state;
    state.showName = "Hamlet";
    state.layoutPreset.widgets = {widgetAt(OverlayWidgetKind::showName, {0.02, 0.02, 0.3, 0.06}),
                                  widgetAt(OverlayWidgetKind::recordingStatus, {0.4, 0.02, 0.1, 0.05}),
                                  widgetAt(OverlayWidgetKind::cueLabel, {0.02, 0.9, 0.3, 0.06})};
    renderer.prewarmWidgetSnapshots(state, QSize(1920, 1080));
    EXPECT_EQ(renderer.widgetSnapshotCount(), 2);  // no image for the REC indicator
    QImage frame = blackFrame();
    renderer.drawOverlay(state, frame);
    EXPECT_EQ(renderer.lastWidgetSnapshotCount(), 2);

    // A layout read again gives widgets without ids new ones: the last images
    // of the old ids go.
    for (OverlayWidgetConfig& w : state.layoutPreset.widgets)
        w.id = QUuid::createUuid();
    renderer.prewarmWidgetSnapshots(state, QSize(1920, 1080));
    EXPECT_EQ(renderer.lastWidgetSnapshotCount(), 0);
}

TEST(OverlayRenderer, ImageWidgetReadsItsFileFromTheShowFolder)
{
    QTemporaryDir show;
    ASSERT_TRUE(show.isValid());
    QDir(show.path()).mkpath("Layout Assets");
    ASSERT_TRUE(solid(QSize(100, 100), QColor(255, 128, 0)).save(show.filePath("Layout Assets/logo.png")));
    OverlayRenderer renderer;
    renderer.setShowFolder(show.path());
    OverlayState state;
    OverlayWidgetConfig logo = widgetAt(OverlayWidgetKind::pngImage, {0.5, 0.5, 0.1, 0.1});
    logo.pngRelativePath = "Layout Assets/logo.png";
    state.layoutPreset.widgets = {logo};
    // The frame writer's queue reads the file itself.
    QImage frame = blackFrame();
    std::thread writer([&] { renderer.drawOverlay(state, frame); });
    writer.join();
    // Aspect-fit: the square sits centred in the 192 × 108 rectangle.
    EXPECT_EQ(frame.pixel(1056, 594), qRgb(255, 128, 0));
    EXPECT_EQ(frame.pixel(965, 594), qRgb(0, 0, 0));

    state.layoutPreset.widgets[0].pngRelativePath = "../logo.png";
    QImage refused = blackFrame();
    std::thread refusing([&] { renderer.drawOverlay(state, refused); });
    refusing.join();
    EXPECT_FALSE(anyDrawn(refused, QRect(960, 540, 192, 108)));
}

// On the main thread the renderer never reads a picture: it draws what the
// pictures' queue has decoded, makes no canvas while a picture is read, and
// hears when one is ready. A replaced file (new time or size) is read anew.
TEST(OverlayRenderer, TheMainThreadDrawsPicturesTheQueueHasRead)
{
    QTemporaryDir show;
    ASSERT_TRUE(show.isValid());
    QDir(show.path()).mkpath("Layout Assets");
    const QString file = show.filePath("Layout Assets/logo.png");
    ASSERT_TRUE(solid(QSize(100, 100), QColor(255, 128, 0)).save(file));
    // The pictures' queue is held until the first frames are drawn.
    const auto loader = std::make_shared<SerialQueue>(QStringLiteral("test.overlay.pictures"));
    std::promise<void> release;
    loader->async([held = release.get_future().share()] { held.wait(); });
    OverlayRenderer renderer(loader);
    renderer.setShowFolder(show.path());
    int loaded = 0;
    QObject::connect(&renderer.pictures(), &OverlayPictureCache::pictureLoaded, [&] { ++loaded; });
    OverlayState state;
    OverlayWidgetConfig logo = widgetAt(OverlayWidgetKind::pngImage, {0.5, 0.5, 0.1, 0.1});
    logo.pngRelativePath = "Layout Assets/logo.png";
    state.layoutPreset.widgets = {logo};

    // Not read yet: no canvas and no widget image, so frames go widget by widget.
    EXPECT_FALSE(renderer.pictures().cachedPicture(logo).has_value());
    EXPECT_FALSE(renderer.renderCanvasSnapshot(state, QSize(1920, 1080)).has_value());
    EXPECT_FALSE(renderer.renderWidgetSnapshot(logo, state, QSize(1920, 1080)).has_value());
    EXPECT_EQ(renderer.pictures().decodedCount(), 0);
    release.set_value();
    ASSERT_TRUE(test::waitUntil([&] { return loaded >= 1; }));
    const std::optional<QImage> canvas = renderer.renderCanvasSnapshot(state, QSize(1920, 1080));
    ASSERT_TRUE(canvas.has_value());
    EXPECT_EQ(canvas->pixel(1056, 594), qRgb(255, 128, 0));
    QImage frame = blackFrame();
    renderer.drawOverlay(state, frame);
    EXPECT_EQ(frame.pixel(1056, 594), qRgb(255, 128, 0));

    // Replaced by a larger blue picture: read again once the queue looks.
    ASSERT_TRUE(solid(QSize(120, 120), QColor(0, 0, 255)).save(file));
    ASSERT_TRUE(test::waitUntil([&] {
        const std::optional<QImage> now = renderer.pictures().cachedPicture(logo);
        return now && now->pixel(10, 10) == qRgb(0, 0, 255);
    }));
    EXPECT_TRUE(test::waitUntil([&] { return loaded >= 2; }));
    EXPECT_EQ(renderer.pictures().decodedCount(), 2);
}

// A recorded frame of the running-cues widget: the renderer remembers the
// cues of the states it made images of, so a cue that stops lingers 3 s
// (dimmed) as on the live overlay. Frames are compared with a fresh
// renderer's, which knows only the cues running at that date.
TEST(OverlayRenderer, AStoppedCueLingersThreeSecondsInTheRecordedPicture)
{
    const QDateTime t0(QDate(2026, 5, 13), QTime(20, 0, 0), Qt::UTC);
    const auto cue = [&](const QString& id) {
        QLabRunningCue c;
        c.id = id;
        c.number = id;
        c.name = QStringLiteral("Cue ") + id;
        c.type = QStringLiteral("Audio");
        c.duration = 60;
        c.elapsed = 10;
        c.percentElapsed = 10.0 / 60.0;
        c.startedAt = t0;
        c.hasReceivedTimeData = true;
        return c;
    };
    OverlayWidgetConfig list = widgetAt(OverlayWidgetKind::qlabRunningCues, {0.05, 0.3, 0.4, 0.6});
    const auto stateAt = [&](double seconds, const QStringList& ids) {
        OverlayState state;
        state.layoutPreset.widgets = {list};
        state.wallClockDate = t0.addMSecs(qint64(seconds * 1000));
        for (const QString& id : ids)
            state.qlabRunningCues.append(cue(id));
        return state;
    };
    enum class Path { canvas, widgetImages };
    const auto frameOf = [](OverlayRenderer& renderer, const OverlayState& state, Path path) {
        QImage frame = blackFrame();
        if (path == Path::canvas) {
            renderer.setCanvasSnapshot(renderer.renderCanvasSnapshot(state, frame.size()));
        } else {
            renderer.prewarmWidgetSnapshots(state, frame.size());
        }
        renderer.drawOverlay(state, frame);
        return frame;
    };
    struct Step {
        double seconds;
        QStringList running;
        QString rows;  // what the live widget's model lists: "~A" lingers
    };
    // The list a renderer first sees is not a change (as live): the cues
    // start after it.
    const QList<Step> steps{
        {0, {}, ""},
        {0.5, {"A", "B"}, "A B"},
        {1, {"B"}, "B ~A"},         // A stopped: it lingers
        {2.9, {"B"}, "B ~A"},       // a later frame, nothing changed but the time
        {4.0, {"B"}, "B"},          // 3 s after the stop it is gone
        {4.5, {"A", "B"}, "A B"},
        {5, {"B"}, "B ~A"},         // A stops again
        {5.5, {"A", "B"}, "A B"},   // and runs again within 3 s: one row, running
        {6, {}, "~A ~B"},           // everything stops; A lingers from its first stop
        {7.9, {}, "~A ~B"},
        {8.0, {}, "~B"},
        {9.0, {}, ""},
    };
    for (Path path : {Path::canvas, Path::widgetImages}) {
        OverlayRenderer renderer;
        QLabRunningCuesModel live;  // fed as the live widget feeds its own
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << (path == Path::canvas ? "canvas" : "widget images") << " at "
                                            << step.seconds << " s");
            const OverlayState state = stateAt(step.seconds, step.running);
            live.setCues(state.qlabRunningCues, state.wallClockDate);
            QStringList rows;
            for (const QLabRunningCuesModel::RenderItem& item : live.renderItems(state.wallClockDate))
                rows << (item.finishing ? QStringLiteral("~") : QString()) + item.cue.id;
            EXPECT_EQ(rows.join(QLatin1Char(' ')), step.rows);

            const QImage recorded = frameOf(renderer, state, path);
            QImage expected = blackFrame();
            {
                QPainter painter(&expected);
                painter.drawImage(QPointF(0, 0), *RecordingOverlayCanvasView::renderImage(
                                                      state, expected.size(), {}, &live));
            }
            EXPECT_TRUE(recorded == expected);
            OverlayRenderer fresh;
            const bool lingers = step.rows.contains(QLatin1Char('~'));
            EXPECT_EQ(recorded != frameOf(fresh, state, path), lingers);
        }
    }
}

// The running cues' image is made again when its "+n more" changes, though
// the rows shown stay the same.
TEST(OverlayRenderer, TheRunningCuesImageFollowsHowManyTheCapHides)
{
    OverlayWidgetConfig list = widgetAt(OverlayWidgetKind::qlabRunningCues, {0.05, 0.3, 0.4, 0.6});
    list.maxCues = 2;
    OverlayState state;
    state.layoutPreset.widgets = {list};
    for (const char* id : {"A", "B", "C"}) {
        QLabRunningCue cue;
        cue.id = QString::fromLatin1(id);
        cue.number = cue.id;
        state.qlabRunningCues.append(cue);
    }
    const QString threeRunning = OverlayRenderer::widgetSnapshotKey(list, state, 1920, 1080);
    state.qlabRunningCues.append(state.qlabRunningCues.last());
    state.qlabRunningCues.last().id = QStringLiteral("D");
    EXPECT_NE(OverlayRenderer::widgetSnapshotKey(list, state, 1920, 1080), threeRunning);  // "+1 more" → "+2 more"
}

// A media server's elapsed time is any double: NaN counts as none, and a
// time past a century either way stops there, in the running cue's row and
// in its image's key alike, rather than converting out of range.
TEST(OverlayRenderer, ARunningCuesTimePastAnyShowStopsAtACentury)
{
    constexpr double century = 100.0 * 365.25 * 86400.0;
    constexpr double infinity = std::numeric_limits<double>::infinity();
    OverlayWidgetConfig list = widgetAt(OverlayWidgetKind::qlabRunningCues, {0.05, 0.3, 0.4, 0.6});
    OverlayState state;
    state.layoutPreset.widgets = {list};
    QLabRunningCue cue;
    cue.id = QStringLiteral("M1");
    cue.number = cue.id;
    cue.source = CueSource::millumin;
    const auto keyAt = [&](double elapsed) {
        cue.elapsed = elapsed;
        state.qlabRunningCues = {cue};
        return OverlayRenderer::widgetSnapshotKey(list, state, 1920, 1080);
    };
    const auto textAt = [&](double elapsed) {
        cue.elapsed = elapsed;
        return QLabRunningCuePillView::timeText(cue, QDateTime::currentDateTime(), false);
    };
    struct Case {
        double elapsed;
        double countsAs;
    };
    const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0}, {1e308, century}, {1.8e19, century},
                          {infinity, century},  {-1e308, -century}, {-infinity, -century}};
    for (const Case& c : cases) {
        EXPECT_EQ(keyAt(c.elapsed), keyAt(c.countsAs)) << c.elapsed;
        EXPECT_EQ(textAt(c.elapsed), textAt(c.countsAs)) << c.elapsed;
    }
    EXPECT_NE(keyAt(1e308), keyAt(-1e308));
    EXPECT_EQ(textAt(1e308), QStringLiteral("52596000:00"));
    EXPECT_EQ(textAt(-1e308), QStringLiteral("0:00"));
}

// The recorded picture's own texts (show name and number, cue number) and
// the timecode's two-pass glow keep their blurred layers: a widget image made
// again from an unchanged state blurs nothing and comes out the same as one
// blurred afresh.
TEST(OverlayRenderer, RecordedTextsAndTheTimecodeGlowReuseTheirBlurredLayers)
{
    OverlayState state;
    state.showName = QStringLiteral("Hamlet");
    state.showType = QStringLiteral("Show");
    state.showNumber = QStringLiteral("12B");
    state.cueNumber = QStringLiteral("LX 12");
    state.ltcString = QStringLiteral("01:02:03:04");
    state.ltcStatus = LTCStatus::locked;
    for (const OverlayWidgetKind kind : {OverlayWidgetKind::ltc, OverlayWidgetKind::showName,
                                         OverlayWidgetKind::showNumber, OverlayWidgetKind::cueNumber}) {
        SCOPED_TRACE(overlayWidgetKindName(kind).toStdString());
        const OverlayWidgetConfig widget = widgetAt(kind, {0.1, 0.1, 0.4, 0.1});
        const auto image = [&] {
            return RecordingOverlayWidgetSnapshotView::renderImage(widget, state, QSize(1920, 1080), {});
        };
        OverlayShadow::clearCache();
        const quint64 before = OverlayShadow::cacheMisses();
        const std::optional<QImage> first = image();
        ASSERT_TRUE(first);
        const quint64 afterFirst = OverlayShadow::cacheMisses();
        EXPECT_GT(afterFirst, before);
        EXPECT_EQ(image(), first);
        EXPECT_EQ(OverlayShadow::cacheMisses(), afterFirst);
        OverlayShadow::clearCache();
        EXPECT_EQ(image(), first);
    }
}

// A take's overlay renders as the live screen asks for them: each state's
// canvas (or none, when it cannot be made yet) and widget images, with a
// programme frame drawn after each.
void renderTake(OverlayRenderer& renderer, const QList<OverlayState>& states, bool canvas)
{
    for (const OverlayState& state : states) {
        renderer.setCanvasSnapshot(canvas ? renderer.renderCanvasSnapshot(state, QSize(1920, 1080)) : std::nullopt);
        renderer.prewarmWidgetSnapshots(state, QSize(1920, 1080));
        QImage frame = blackFrame();
        renderer.drawOverlay(state, frame);
    }
}

// Once a take has ended the renderer keeps only what the programme picture
// needs: the canvas, or without one the latest state's widget images (a twin
// renderer that kept everything draws the same picture); where nothing is
// drawn until the next render, nothing at all. The next take's renders fill
// the caches again.
TEST(OverlayRenderer, AfterATakeOnlyWhatTheProgrammePictureNeedsIsKept)
{
    OverlayState last;
    last.showName = QStringLiteral("Hamlet");
    last.cueLabel = QStringLiteral("Blackout");
    last.isRecording = false;
    OverlayWidgetConfig pip = widgetAt(OverlayWidgetKind::videoSource, {0.6, 0.6, 0.3, 0.3});
    pip.pipNDIName = QStringLiteral("DESK");
    last.layoutPreset.widgets = {widgetAt(OverlayWidgetKind::showName, {0.02, 0.02, 0.4, 0.08}),
                                 widgetAt(OverlayWidgetKind::cueLabel, {0.02, 0.86, 0.5, 0.08}),
                                 widgetAt(OverlayWidgetKind::recordingStatus, {0.8, 0.02, 0.1, 0.05}), pip};
    QList<OverlayState> take;
    for (int cue = 1; cue <= 5; ++cue) {
        OverlayState state = last;
        state.isRecording = true;
        state.cueLabel = QStringLiteral("Cue %1").arg(cue);
        take.append(state);
    }
    const auto feed = [](const QString&) -> std::optional<QImage> { return solid(QSize(320, 180), Qt::green); };

    using Release = OverlayRenderer::CacheRelease;
    struct Case {
        const char* name;
        bool canvas;
        Release release;
        int widgetImagesKept;
        int lastImagesKept;
        bool canvasKept;
    };
    for (const Case& c : {Case{"with a canvas", true, Release::keepWhatFramesDraw, 0, 0, true},
                          Case{"widget by widget", false, Release::keepWhatFramesDraw, 2, 2, false},
                          Case{"nothing drawn until the next render", true, Release::everything, 0, 0, false}}) {
        SCOPED_TRACE(c.name);
        OverlayShadow::clearCache();
        OverlayRenderer released;
        OverlayRenderer kept;
        for (OverlayRenderer* renderer : {&released, &kept}) {
            renderer->setPiPFrameSource(feed);
            renderTake(*renderer, take, c.canvas);
            // The take's last refresh, after its last frame.
            renderer->setCanvasSnapshot(c.canvas ? renderer->renderCanvasSnapshot(last, QSize(1920, 1080))
                                                 : std::nullopt);
            renderer->prewarmWidgetSnapshots(last, QSize(1920, 1080));
        }
        ASSERT_GT(released.widgetSnapshotCount(), 2);
        ASSERT_GT(OverlayShadow::cacheBytes(), 0);

        released.releaseRenderCaches(c.release);
        EXPECT_EQ(OverlayShadow::cacheBytes(), 0);
        EXPECT_EQ(released.widgetSnapshotCount(), c.widgetImagesKept);
        EXPECT_EQ(released.lastWidgetSnapshotCount(), c.lastImagesKept);
        EXPECT_EQ(released.hasCanvasSnapshot(), c.canvasKept);

        if (c.release == Release::keepWhatFramesDraw) {
            QImage expected = blackFrame();
            kept.drawOverlay(last, expected);
            for (int frame = 0; frame < 2; ++frame) {
                QImage drawn = blackFrame();
                released.drawOverlay(last, drawn);
                EXPECT_TRUE(drawn == expected) << frame;
            }
        }

        const quint64 misses = OverlayShadow::cacheMisses();
        renderTake(released, take.mid(0, 2), c.canvas);
        EXPECT_GT(OverlayShadow::cacheMisses(), misses);
        EXPECT_GT(OverlayShadow::cacheBytes(), 0);
        EXPECT_GE(released.widgetSnapshotCount(), c.widgetImagesKept + 2);
    }
    OverlayShadow::clearCache();
}

TEST(OverlayFont, FitsTheSizeToTheWidthDownToTheLeastFactor)
{
    const double size = 40;
    EXPECT_EQ(fitOverlayFontSize("12", std::nullopt, size, QFont::Bold, 1000, 0.6), size);
    EXPECT_EQ(fitOverlayFontSize(QString(200, 'W'), std::nullopt, size, QFont::Bold, 100, 0.6), size * 0.6);
    const double fitted = fitOverlayFontSize("WWWWWWWW", std::nullopt, size, QFont::Bold, 150, 0.2);
    EXPECT_LT(fitted, size);
    EXPECT_LE(overlayTextWidth("WWWWWWWW", overlayWidgetFont(std::nullopt, fitted, QFont::Bold)), 150);
    // Letter spacing counts: the spaced text fits at a smaller size.
    const double spaced = fitOverlayFontSize("WWWWWWWW", std::nullopt, size, QFont::Bold, 150, 0.2, 1);
    QFont spacedFont = overlayWidgetFont(std::nullopt, spaced, QFont::Bold);
    spacedFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    EXPECT_LE(overlayTextWidth("WWWWWWWW", spacedFont), 150);
    EXPECT_LT(spaced, fitted);
}

TEST(OverlayFont, CatalogueListsFixedPitchFamiliesFirst)
{
    const QStringList& families = overlayFontFamilies();
    const QSet<QString>& fixed = monospacedFontFamilies();
    bool seenProportional = false;
    for (const QString& family : families) {
        if (fixed.contains(family))
            EXPECT_FALSE(seenProportional) << family.toStdString();
        else
            seenProportional = true;
    }
    EXPECT_EQ(&families, &overlayFontFamilies());  // built once
}

}  // namespace

}  // namespace OverlayRendererTest_cpp
}  // namespace corvallet
