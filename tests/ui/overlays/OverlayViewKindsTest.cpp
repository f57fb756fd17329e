// The live overlay draws the kinds the recorded frames draw with the same
// painters: the cue progress pill, the number line, the show-state widget
// (only in a show's session) and the running cues, checked by sampled pixels.
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"
#include "overlays/ShowStateWidgetView.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"

#include <QPainter>

#include <gtest/gtest.h>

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

}  // namespace OverlayViewKindsTest_cpp
}  // namespace corvallet
