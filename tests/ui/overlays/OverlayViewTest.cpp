/*
 * Checks which widgets of the selected layout preset the overlay draws, and with what rectangles,
 * texts and colours. A test builds an `OverlayWorld`, puts widget configurations in its state
 * through `usePreset`, then makes an `OverlayView` on that state. Results are read in two ways:
 * `drawnElements()` gives ids, texts and rectangles, and `test::grabToPng` gives a picture whose
 * pixels are counted near an expected colour. Cue values and the wall clock come from the function
 * given to `setStateSource`, while the show name, timecode source and recording flags are set on
 * the application state.
 */
#include "ui/overlays/OverlayView.h"

#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/OverlayLayoutLibrary.h"
#include "overlays/RecordingStatusIndicator.h"
#include "overlays/TimecodeSourcePill.h"
#include "support/TestSupport.h"
#include "support/WidgetGrab.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace corvallet {
namespace OverlayViewTest_cpp {

namespace {

// `frame` is in fractions of the view, not in pixels: {0.5, 0.5, 0.5, 0.5} is the lower right
// quarter at whatever size. Settings other than the frame and the visibility stay the kind's
// defaults.
OverlayWidgetConfig widgetAt(OverlayWidgetKind kind, NormalizedRect frame, bool visible = true)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
    widget.frame = frame;
    widget.isVisible = visible;
    return widget;
}

// The application state holding one selected preset made of `widgets`.
struct OverlayWorld {
    // The order of these members matters, as they are initialised from top to bottom: the defaults
    // need the folder, and the state needs the defaults and the scheduler. They are destroyed in
    // reverse.
    QString folder = test::makeTempDir(QStringLiteral("overlay-view"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};

    // Replaces the whole library, so a second call switches the layout. The preset gets a new id
    // on each call while the widgets keep theirs, which lets a test match a drawn element to its
    // configuration.
    void usePreset(const QList<OverlayWidgetConfig>& widgets)
    {
        OverlayLayoutPreset preset;
        preset.id = QUuid::createUuid();
        preset.name = QStringLiteral("Test");
        preset.widgets = widgets;
        OverlayLayoutLibrary library;
        library.presets = {preset};
        library.selectedPresetID = preset.id;
        state.setOverlayLayoutLibrary(library);
    }
};

TEST(OverlayView, DrawsVisibleWidgetsInLayerOrderAtTheirScaledFrames)
{
    OverlayWorld world;
    const OverlayWidgetConfig position = widgetAt(OverlayWidgetKind::positionData, {0.5, 0.5, 0.5, 0.5});
    const OverlayWidgetConfig showName = widgetAt(OverlayWidgetKind::showName, {0.0, 0.0, 0.5, 0.1});
    const OverlayWidgetConfig cueLine = widgetAt(OverlayWidgetKind::cueLine, {0.0, 0.8, 0.6, 0.1});
    const OverlayWidgetConfig secondLine = widgetAt(OverlayWidgetKind::secondaryCueLine, {0.0, 0.7, 0.6, 0.1});
    const OverlayWidgetConfig hidden = widgetAt(OverlayWidgetKind::wallClock, {0.1, 0.1, 0.2, 0.1}, false);
    // Listed out of layer order and with the hidden widget among the visible ones, so keeping the
    // preset's order would not pass.
    world.usePreset({position, showName, cueLine, hidden, secondLine});
    world.state.setShowName(QStringLiteral("Hamlet"));

    OverlayView view(world.state);
    view.resize(1920, 1080);
    const QList<OverlayView::DrawnElement> drawn = view.drawnElements();
    ASSERT_EQ(drawn.size(), 4);
    // showName (rank 0) beneath the lines (10, preset order kept) beneath positionData (21).
    EXPECT_EQ(drawn.at(0).id, showName.id);
    EXPECT_EQ(drawn.at(0).text, QStringLiteral("HAMLET"));
    EXPECT_EQ(drawn.at(1).id, cueLine.id);
    EXPECT_EQ(drawn.at(2).id, secondLine.id);
    EXPECT_EQ(drawn.at(3).id, position.id);
    // Half of 1920 × 1080: x and width are 960, y and height 540.
    EXPECT_EQ(drawn.at(3).rect, QRectF(960, 540, 960, 540));
    EXPECT_EQ(drawn.at(3).rect.center(), QPointF(1440, 810));

    // A zero size puts every widget at the top-left corner with no size.
    view.resize(0, 0);
    for (const OverlayView::DrawnElement& element : view.drawnElements())
        EXPECT_EQ(element.rect, QRectF(0, 0, 0, 0));
}

TEST(OverlayView, TakesItsTextsFromTheOverlayStateAndTheSharedState)
{
    OverlayWorld world;
    OverlayWidgetConfig custom = widgetAt(OverlayWidgetKind::customText, {0.1, 0.1, 0.3, 0.1});
    // `$(scene)` takes the companion value set below. `$(missing)` has no value and leaves nothing
    // behind, nor does the space before it, so the text is "Scene 4".
    custom.customText = QStringLiteral("Scene $(scene) $(missing)");
    OverlayWidgetConfig clock = widgetAt(OverlayWidgetKind::wallClock, {0.1, 0.3, 0.3, 0.1});
    clock.wallClockFormat = QStringLiteral("HH:mm yyyy");
    world.usePreset({widgetAt(OverlayWidgetKind::cueNumber, {0, 0, 0.2, 0.1}), custom, clock,
                     widgetAt(OverlayWidgetKind::timecodeSource, {0.8, 0, 0.2, 0.1})});
    world.state.setTimecodeSource(TimecodeSource::disguise);

    OverlayView view(world.state);
    view.resize(1280, 720);
    OverlayState values;
    values.lightingCueNumber = 12;
    values.companionValues.insert(QStringLiteral("scene"), QStringLiteral("4"));
    values.wallClockDate = QDateTime(QDate(2026, 3, 5), QTime(19, 30, 0));
    // Captured by reference: the view reads `values` as it is at the time of the call, so it must
    // still exist then.
    view.setStateSource([&values] { return values; });

    QStringList texts;
    for (const OverlayView::DrawnElement& element : view.drawnElements())
        texts << element.text;
    // The timecode source comes first though the preset lists it last, because layers decide
    // before preset order. The other three stay in preset order.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("d3 TC"), QStringLiteral("LX 12"), QStringLiteral("Scene 4"),
                                  QStringLiteral("19:30 2026")}));
}

TEST(OverlayView, ShowsTheTakeStatusOnlyWhileRecordingOrFinalising)
{
    OverlayWorld world;
    world.usePreset({widgetAt(OverlayWidgetKind::recordingStatus, {0.05, 0.05, 0.3, 0.1})});
    OverlayView view(world.state);
    view.resize(640, 360);
    // The widget is visible in the preset, yet with neither flag set it gives no element at all,
    // rather than one with an empty text.
    EXPECT_TRUE(view.drawnElements().isEmpty());

    world.state.setRecording(true);
    ASSERT_EQ(view.drawnElements().size(), 1);
    EXPECT_EQ(view.drawnElements().first().text, QStringLiteral("REC"));
    QImage picture = test::grabToPng(view, QStringLiteral("overlay-rec"), QSize(640, 360));
    // The dot sits at the leading edge of the widget, vertically centred.
    const QRect dot(32 + 2, 36 - 2, 5, 5);
    // The square starts 2 pixels right of the widget's left edge (0.05 × 640 = 32) and is centred
    // on its middle row (18 + 36 / 2 = 36). More than 10 of its 25 pixels must match.
    EXPECT_GT(test::pixelsNear(picture, dot, RecordingStatusIndicator::colour(false), 40), 10);

    // Cleared first, so that what follows comes from finalising alone.
    world.state.setRecording(false);
    world.state.setIsFinalizingRecording(true);
    ASSERT_EQ(view.drawnElements().size(), 1);
    EXPECT_EQ(view.drawnElements().first().text, QStringLiteral("FINALISING"));
    picture = test::grabToPng(view, QStringLiteral("overlay-finalising"), QSize(640, 360));
    const QRect wide(32, 18, 192, 36);
    EXPECT_GT(test::pixelsNear(picture, wide, RecordingStatusIndicator::colour(true), 40), 20);
    // The finalising colour must replace the recording colour, not join it.
    EXPECT_EQ(test::pixelsNear(picture, wide, RecordingStatusIndicator::colour(false), 40), 0);
}

TEST(OverlayView, PaintsTheTimecodeSourcePillInTheSourceColour)
{
    OverlayWorld world;
    world.usePreset({widgetAt(OverlayWidgetKind::timecodeSource, {0.25, 0.25, 0.5, 0.5})});
    world.state.setTimecodeSource(TimecodeSource::artnet);
    OverlayView view(world.state);
    const QImage picture = test::grabToPng(view, QStringLiteral("overlay-pill"), QSize(400, 200));
    // The widget's rectangle in pixels: 0.25 × 400 = 100, 0.25 × 200 = 50, and half of each side
    // for its size. The pill is looked for where `pillRect` places it inside that.
    const QRectF pill = TimecodeSourcePill::pillRect(QRectF(100, 50, 200, 100), TimecodeSource::artnet, 1.0,
                                                     std::nullopt);
    EXPECT_GT(test::pixelsNear(picture, pill.toAlignedRect(), TimecodeSourcePill::colour(TimecodeSource::artnet), 40),
              10);
    // Nothing outside the widget.
    EXPECT_EQ(test::pixelsNear(picture, QRect(0, 0, 90, 40), TimecodeSourcePill::colour(TimecodeSource::artnet), 40),
              0);
}

TEST(OverlayView, DrawsTheCueLineInTheWidgetsColourWithinItsFrame)
{
    OverlayWorld world;
    OverlayWidgetConfig line = widgetAt(OverlayWidgetKind::cueLine, {0.05, 0.8, 0.9, 0.15});
    line.color = QStringLiteral("#00FF00");
    world.usePreset({line});
    OverlayView view(world.state);
    OverlayState values;
    values.cueString = QStringLiteral("LX 24 - Lighting cue name");
    view.setStateSource([&values] { return values; });
    const QImage picture = test::grabToPng(view, QStringLiteral("overlay-cue-line"), QSize(800, 450));
    // 0.05 × 800 = 40, 0.8 × 450 = 360 and 0.9 × 800 = 720. The height, 0.15 × 450 = 67.5, is cut
    // to 67, which stays inside the frame.
    const QRect frame(40, 360, 720, 67);
    EXPECT_GT(test::pixelsNear(picture, frame, QColor(0, 255, 0), 60), 40);
    // Its shadow: black at 85 %, one point down and right.
    const QColor background = picture.pixelColor(5, 5);
    // The shadow is translucent, so its expected colour depends on what lies under it: the
    // background is sampled at (5, 5), outside the frame, and 217 of 255 is the 85 %.
    EXPECT_GT(test::pixelsNear(picture, frame, test::composited(QColor(0, 0, 0, 217), background), 40), 20);
    EXPECT_EQ(test::pixelsNear(picture, QRect(0, 0, 800, 350), QColor(0, 255, 0), 60), 0);
    EXPECT_EQ(view.drawnElements().first().text, QStringLiteral("LX 24 - Lighting cue name"));
}

TEST(OverlayView, HidingAWidgetInTheLibraryRemovesItOnTheNextRedraw)
{
    OverlayWorld world;
    OverlayWidgetConfig name = widgetAt(OverlayWidgetKind::showName, {0, 0, 0.5, 0.2});
    const OverlayWidgetConfig number = widgetAt(OverlayWidgetKind::showNumber, {0.5, 0, 0.5, 0.2});
    world.usePreset({name, number});
    OverlayView view(world.state);
    view.resize(800, 450);
    ASSERT_EQ(view.drawnElements().size(), 2);
    // The preset holds a copy of the widget, so this has no effect on the view until `usePreset`
    // stores the list again.
    name.isVisible = false;
    world.usePreset({name, number});
    ASSERT_EQ(view.drawnElements().size(), 1);
    EXPECT_EQ(view.drawnElements().first().id, number.id);
    EXPECT_EQ(view.drawnElements().first().rect, QRectF(400, 0, 400, 90));
}

}  // namespace

}  // namespace OverlayViewTest_cpp
}  // namespace corvallet
