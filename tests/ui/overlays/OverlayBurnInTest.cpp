// A recorded frame shows the overlay as the live picture does: every widget
// kind a take shows, drawn by the live overlay over a grey picture and burnt
// by the recorder's renderer into a grey frame of the same size from the same
// overlay state, by each of the renderer's three ways (the whole canvas, the
// per-widget images, and the widget drawn straight into the frame on the
// writer's thread), differs in few pixels. The take status alone stays out
// of recorded frames: every one of them is of a take.
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "cues/CueText.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/OverlayRenderer.h"
#include "support/TestSupport.h"
#include "ui/overlays/CueTimingWidgetViews.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

namespace corvallet {
namespace OverlayBurnInTest_cpp {

namespace {

const QSize kCanvas(1280, 720);
const QColor kPicture(60, 60, 60);
const QDateTime kNow(QDate(2026, 5, 13), QTime(19, 42, 10), Qt::LocalTime);

struct BurnInWorld {
    QString folder = test::makeTempDir(QStringLiteral("overlay-burn-in"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};

    void usePreset(const QList<OverlayWidgetConfig>& widgets)
    {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Take");
        preset.widgets = widgets;
        OverlayLayoutLibrary library;
        library.presets = {preset};
        library.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(library);
    }
};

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

OverlayWidgetConfig kindAt(OverlayWidgetKind kind, NormalizedRect frame)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
    widget.id = QUuid::createUuid();
    widget.frame = frame;
    return widget;
}

}  // namespace

TEST(OverlayBurnIn, ARecordedFrameDrawsEveryWidgetAsTheLiveOverlayDoes)
{
    BurnInWorld world;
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
            if (cueStanding)
                EXPECT_NE(onScreen, picture()) << overlayWidgetKindName(c.kind).toStdString();
        }
    }
}

}  // namespace OverlayBurnInTest_cpp
}  // namespace corvallet
