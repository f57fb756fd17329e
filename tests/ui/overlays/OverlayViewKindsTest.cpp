// The live overlay draws the kinds the recorded frames draw with the same
// painters: the cue progress pill, the number line, the show-state widget
// (only in a show's session) and the running cues, checked by sampled pixels;
// and a recorded frame draws every widget a take shows as the live overlay.
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/OverlayRenderer.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"
#include "overlays/ShowStateWidgetView.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"
#include "ui/overlays/CueTimingWidgetViews.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

namespace corvallet {
namespace OverlayViewKindsTest_cpp {

namespace {

struct OverlayKindsWorld {
    QString folder = test::makeTempDir(QStringLiteral("overlay-kinds"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};

    void usePreset(const QList<OverlayWidgetConfig>& widgets)
    {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Kinds");
        preset.widgets = widgets;
        OverlayLayoutLibrary library;
        library.presets = {preset};
        library.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(library);
    }
};

OverlayWidgetConfig kindAt(OverlayWidgetKind kind, NormalizedRect frame)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
    widget.id = QUuid::createUuid();
    widget.frame = frame;
    return widget;
}

const QSize kCanvas(1280, 720);
const QColor kPicture(60, 60, 60);
const QDateTime kNow(QDate(2026, 5, 13), QTime(19, 42, 10), Qt::LocalTime);

QImage picture()
{
    QImage image(kCanvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(kPicture);
    return image;
}

QImage live(OverlayView& view)
{
    view.resize(kCanvas);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.show();
    test::processEvents();
    QImage image = picture();
    QPainter painter(&image);
    view.render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    painter.end();
    return image;
}

// The frame burnt on the writer's thread, as the recorder composites it.
QImage burnt(OverlayRenderer& renderer, const OverlayState& values)
{
    QImage frame = picture();
    std::thread writer([&] { renderer.drawOverlay(values, frame); });
    writer.join();
    return frame;
}

struct Difference {
    int drawn = 0;      // pixels the live overlay changed
    int different = 0;  // pixels the two pictures disagree on
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    const QRgb grey = kPicture.rgb();
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            d.drawn += p != grey ? 1 : 0;
            d.different += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                     std::abs(qBlue(p) - qBlue(q))})
                                   > 40
                               ? 1
                               : 0;
        }
    }
    return d;
}

const QColor kPillBlue = QColor::fromRgbF(0.231f, 0.431f, 0.965f);

TEST(OverlayViewKinds, TheCueProgressPillFillsFromTheLeftByItsShare)
{
    OverlayKindsWorld world;
    // 800 x 450: the pill is x 80…720, y 45…90.
    world.usePreset({kindAt(OverlayWidgetKind::cueProgress, {0.1, 0.1, 0.8, 0.1})});
    OverlayView view(world.state);
    OverlayState values;
    values.cueProgress = 0.25;
    view.setStateSource([&values] { return values; });
    QImage picture = test::grabToPng(view, QStringLiteral("overlay-progress-25"), QSize(800, 450));
    // Filled up to a quarter (x 240), the dark track after it.
    EXPECT_GT(test::pixelsNear(picture, QRect(110, 50, 100, 10), kPillBlue, 30), 500);
    EXPECT_EQ(test::pixelsNear(picture, QRect(300, 50, 380, 10), kPillBlue, 30), 0);

    values.cueProgress = 0.9;
    view.update();
    picture = test::grabToPng(view, QStringLiteral("overlay-progress-90"), QSize(800, 450));
    EXPECT_GT(test::pixelsNear(picture, QRect(500, 50, 150, 10), kPillBlue, 30), 800);
    // Without a running cue the live pill stands at 0 %: only the round end
    // at its leading edge is filled.
    values.cueProgress.reset();
    view.update();
    picture = test::grabToPng(view, QStringLiteral("overlay-progress-none"), QSize(800, 450));
    EXPECT_EQ(test::pixelsNear(picture, QRect(200, 45, 520, 45), kPillBlue, 30), 0);
    EXPECT_GT(test::pixelsNear(picture, QRect(80, 45, 45, 45), kPillBlue, 30), 50);
}

TEST(OverlayViewKinds, TheNumberLineDrawsItsMarksAcrossItsFrame)
{
    OverlayKindsWorld world;
    OverlayWidgetConfig line = kindAt(OverlayWidgetKind::numberLine, {0.0, 0.85, 1.0, 0.1});
    line.numberLine.marksPerSide = 3;
    world.usePreset({line});
    OverlayView view(world.state);
    const QImage picture = test::grabToPng(view, QStringLiteral("overlay-number-line"), QSize(800, 450));
    const QColor background = picture.pixelColor(5, 5);
    // Seven marks (three a side and the centre): white label pixels spread
    // over the whole width, in each seventh.
    int filledSevenths = 0;
    for (int i = 0; i < 7; ++i)
        filledSevenths += test::pixelsNear(picture, QRect(i * 800 / 7, 380, 800 / 7, 45), Qt::white, 60) > 3;
    EXPECT_EQ(filledSevenths, 7);
    // The dark capsules behind the labels.
    EXPECT_GT(test::pixelsNear(picture, QRect(0, 380, 800, 45), test::composited(QColor(0, 0, 0, 122), background), 20),
              200);
    EXPECT_EQ(test::pixelsNear(picture, QRect(0, 0, 800, 300), Qt::white, 60), 0);
}

TEST(OverlayViewKinds, TheShowStateWidgetShowsOnlyInAShowsSession)
{
    OverlayKindsWorld world;
    world.usePreset({kindAt(OverlayWidgetKind::showState, {0.6, 0.05, 0.35, 0.2})});
    OverlayView view(world.state);
    OverlayState values;
    values.showStateDisplay.label = QStringLiteral("ACT 1");
    values.showStateDisplay.timerText = QStringLiteral("12:34");
    values.showStateDisplay.accent = ShowStateDisplay::Accent::green;
    view.setStateSource([&values] { return values; });
    const QRect box(480, 22, 280, 90);

    const QColor green = ShowStateWidgetView::accentColor(ShowStateDisplay::Accent::green);
    world.state.setSessionType(SessionType::techRehearsal);
    QImage picture = test::grabToPng(view, QStringLiteral("overlay-show-state-tech"), QSize(800, 450));
    EXPECT_EQ(test::pixelsNear(picture, box, green, 40), 0);

    world.state.setSessionType(SessionType::show);
    test::processEvents();
    picture = test::grabToPng(view, QStringLiteral("overlay-show-state"), QSize(800, 450));
    // The timer in the accent green.
    EXPECT_GT(test::pixelsNear(picture, box, green, 40), 40);
    // A hidden display draws nothing.
    values.showStateDisplay.hidden = true;
    view.update();
    picture = test::grabToPng(view, QStringLiteral("overlay-show-state-hidden"), QSize(800, 450));
    EXPECT_EQ(test::pixelsNear(picture, box, green, 40), 0);
}

TEST(OverlayViewKinds, TheLiveViewAndTheRecordedPainterDrawTheSamePixels)
{
    OverlayKindsWorld world;
    OverlayWidgetConfig progress = kindAt(OverlayWidgetKind::cueProgress, {0.1, 0.4, 0.5, 0.08});
    world.usePreset({progress});
    OverlayView view(world.state);
    OverlayState values;
    values.cueProgress = 0.6;
    view.setStateSource([&values] { return values; });
    const QImage live = test::grabToPng(view, QStringLiteral("overlay-same-live"), QSize(640, 360));

    // The recorded path: the same painter over a picture of the same size.
    QImage recorded(640, 360, QImage::Format_ARGB32_Premultiplied);
    recorded.fill(live.pixelColor(2, 2));
    {
        QPainter painter(&recorded);
        RecordingOverlayWidgetSnapshotView::paint(painter, progress, values, QRectF(64, 144, 320, 28.8), QSizeF(640, 360));
    }
    int differing = 0;
    for (int y = 140; y < 180; y += 2)
        for (int x = 60; x < 390; x += 3) {
            const QColor a = live.pixelColor(x, y);
            const QColor b = recorded.pixelColor(x, y);
            differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
        }
    EXPECT_LT(differing, 20);
}

}  // namespace

// Every kind a take shows, drawn by the live overlay over a grey picture and
// burnt by the recorder's renderer into a grey frame of the same size from
// the same overlay state, by each of the renderer's three ways (the whole
// canvas, the per-widget images, and the widget drawn straight into the
// frame on the writer's thread), differs in few pixels. The take status
// alone stays out of recorded frames: every one of them is of a take.
TEST(OverlayViewKinds, ARecordedFrameDrawsEveryWidgetAsTheLiveOverlayDoes)
{
    OverlayKindsWorld world;
    world.state.setShowName(QStringLiteral("Hamlet"));
    world.state.setSessionType(SessionType::show);
    world.state.setRecording(true);
    const auto values = [&](bool cueStanding) {
        OverlayState v;
        v.showName = world.state.showName();
        v.showType = QStringLiteral("Show");
        v.showNumber = QStringLiteral("12");
        v.ltcString = world.state.timecodeClock().currentLTC();
        v.ltcStatus = world.state.ltcStatus();
        v.timecodeSource = world.state.timecodeSource();
        v.wallClockDate = kNow;
        v.wallClock = kNow.toString(QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
        v.isRecording = true;
        v.showStateDisplay.label = QStringLiteral("ACT 1");
        v.showStateDisplay.timerText = QStringLiteral("12:00");
        v.lightingCueByTrack.insert(QStringLiteral("fs"), QStringLiteral("LX 2 - Pickup"));
        v.lxTrackDisplayNames.insert(QStringLiteral("fs"), QStringLiteral("Followspot"));
        if (cueStanding) {
            v.lightingCueNumber = 12;
            v.cueNumber = QStringLiteral("LX 12");
            v.cueLabel = QStringLiteral("Sunrise");
            v.cueString = QStringLiteral("LX 12 - Sunrise");
            v.audioScene = QStringLiteral("Scene 3");
            v.cueProgress = 0.4;
            v.theatremixCue = QStringLiteral("TMX 3");
            v.cueElapsedInputs.lightingCueUpdatedAt = kNow.addMSecs(-4200);
            v.cueElapsedInputs.isRecording = true;
            const QString elapsed = CueElapsedWidgetView::text(v.cueElapsedInputs, kNow);
            v.cueElapsed = elapsed;
            v.prevCueDuration = PrevCueDurationWidgetView::text(world.state);
        }
        return v;
    };

    // kind, whether the writer's thread draws it straight into a frame (the
    // others wait for their image), whether a recorded frame shows it.
    const struct {
        OverlayWidgetKind kind;
        bool direct;
        bool burnt = true;
    } kinds[] = {
        {OverlayWidgetKind::showName, true},         {OverlayWidgetKind::showType, true},
        {OverlayWidgetKind::showNumber, true},       {OverlayWidgetKind::ltc, true},
        {OverlayWidgetKind::timecodeSource, false},  {OverlayWidgetKind::recordingStatus, false, false},
        {OverlayWidgetKind::cueNumber, true},        {OverlayWidgetKind::cueLabel, true},
        {OverlayWidgetKind::audioScene, true},       {OverlayWidgetKind::cueElapsed, true},
        {OverlayWidgetKind::prevCueDuration, true},  {OverlayWidgetKind::cueLine, true},
        {OverlayWidgetKind::secondaryCueLine, true}, {OverlayWidgetKind::customText, true},
        {OverlayWidgetKind::wallClock, true},        {OverlayWidgetKind::numberLine, true},
        {OverlayWidgetKind::showState, false},       {OverlayWidgetKind::theatremixCue, true},
        {OverlayWidgetKind::cueProgress, false},
    };
    for (const bool cueStanding : {false, true}) {
        if (cueStanding) {
            world.state.recordLightingCueFire(11, kNow.addSecs(-200));
            world.state.recordLightingCueFire(12, kNow.addMSecs(-4200));
        }
        const OverlayState state = values(cueStanding);
        for (const auto& c : kinds) {
            OverlayWidgetConfig widget = kindAt(c.kind, {0.05, 0.1, 0.5, 0.1});
            widget.lxTrackKey = QStringLiteral("fs");
            widget.showTrackName = true;
            widget.customText = QStringLiteral("Stage left");
            world.usePreset({widget});
            OverlayState shown = state;
            shown.layoutPreset = world.state.activeOverlayPreset();

            OverlayView view(world.state, &world.scheduler, [] { return kNow; });
            view.setStateSource([&shown] { return shown; });
            view.setIsRecording(true);
            const QImage onScreen = live(view);

            OverlayRenderer byCanvas;
            byCanvas.setCanvasSnapshot(byCanvas.renderCanvasSnapshot(shown, kCanvas));
            OverlayRenderer byImages;
            byImages.prewarmWidgetSnapshots(shown, kCanvas);
            OverlayRenderer direct;
            const struct {
                const char* way;
                OverlayRenderer* renderer;
            } ways[] = {{"canvas", &byCanvas}, {"widget image", &byImages}, {"direct", &direct}};
            for (const auto& way : ways) {
                if (way.renderer == &direct && !c.direct)
                    continue;
                const QImage frame = burnt(*way.renderer, shown);
                if (!c.burnt) {
                    EXPECT_EQ(frame, picture()) << overlayWidgetKindName(c.kind).toStdString() << " by " << way.way;
                    continue;
                }
                const Difference d = compare(onScreen, frame);
                EXPECT_LT(d.different, std::max(d.drawn / 50, 20))
                    << overlayWidgetKindName(c.kind).toStdString() << " by " << way.way
                    << (cueStanding ? " with a standing cue" : " before the first cue") << ": " << d.drawn
                    << " pixels drawn live";
            }
            // What a take shows is drawn at all (the cue timing pills show a
            // dash before the first cue).
            if (cueStanding) {
                EXPECT_NE(onScreen, picture()) << overlayWidgetKindName(c.kind).toStdString();
            }
        }
    }
}

}  // namespace OverlayViewKindsTest_cpp
}  // namespace corvallet
