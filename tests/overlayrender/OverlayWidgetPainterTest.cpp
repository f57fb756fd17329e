// What one overlay widget draws on the layout editor's canvas and over the
// live picture: text sizes and floors, the editor's sample texts, the preview
// plate, timecode colours, the cue timing pills, the second feed's band and
// the values a hand-edited layout can carry brought into range.
#include "overlays/CueTimingPill.h"
#include "overlays/OverlayDrawBounds.h"
#include "overlays/OverlayLayerOrder.h"
#include "overlays/OverlayShadow.h"
#include "overlays/QLabRunningCuesModel.h"
#include "overlays/OverlayWidgetPainter.h"
#include "overlays/RecordingOverlayWidgetSnapshotView.h"
#include "overlays/SecondaryVideoFeedView.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvallet {
namespace OverlayWidgetPainterTest_cpp {


namespace {

// Starts from the kind's default widget and overrides the font scale alone, unclamped, so a row
// can hand the painter NaN or 1e9 and see how the painter itself deals with it. Tests set other
// fields on the returned copy.
OverlayWidgetConfig widgetOf(OverlayWidgetKind kind, double fontScale = 1)
{
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
    widget.fontScale = fontScale;
    return widget;
}

// The one flag decides whether a test sees the editor's canvas or the live picture. The width
// follows from the height at 16:9, so 1080 gives 1920 × 1080; the height is a double, so the
// division keeps its fraction.
OverlayWidgetPainter::Snapshot shot(bool editor, double height = 1080)
{
    OverlayWidgetPainter::Snapshot s;
    s.canvasSize = QSizeF(height * 16 / 9, height);
    s.showBackground = editor;
    return s;
}

// Fills the ground before the painter opens, so pixels read back are the drawing blended over that
// colour. With an opaque ground the result stays opaque and its channels can be compared directly.
// The painter is ended before the return, while the image it draws on is still the local one.
QImage paintOn(const QSize& size, const QColor& ground, const std::function<void(QPainter&)>& draw)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(ground);
    QPainter p(&image);
    draw(p);
    p.end();
    return image;
}

}  // namespace

TEST(OverlayWidgetPainter, TextSizesScaleWithTheCanvasAndKeepTheirFloors)
{
    struct Case {
        OverlayWidgetKind kind;
        double fontScale;
        double canvasHeight;
        double size;
    };
    // Where there is a floor, it applies before the font scale. For showType the base is 0.024 of
    // the height: at 300 that is 7.2, raised to 12, then doubled to 24. The scale itself is held
    // to 0.4 to 4, with NaN read as 1: 25.92 × 4 = 103.68 and 25.92 × 0.4 = 10.368, which may end
    // up below 12 because the floor came first.
    const QList<Case> table = {
        {OverlayWidgetKind::showType, 2, 1080, 51.84},
        {OverlayWidgetKind::showType, 2, 300, 24},
        {OverlayWidgetKind::showName, 1, 1080, 34.56},
        {OverlayWidgetKind::showName, 1, 200, 14},
        {OverlayWidgetKind::ltc, 1, 1080, 59.4},
        // No floor: the wall clock and TheatreMix's cue.
        {OverlayWidgetKind::wallClock, 1, 200, 6.8},
        {OverlayWidgetKind::theatremixCue, 1, 400, 18},
        {OverlayWidgetKind::cueNumber, 1, 100, 10},
        {OverlayWidgetKind::customText, 1, 1080, 23.76},
        {OverlayWidgetKind::positionData, 1, 1080, 43.2},
        // A font scale only a hand-edited file can carry draws at the editor's 4.
        {OverlayWidgetKind::showType, 1e9, 1080, 103.68},
        {OverlayWidgetKind::showType, std::nan(""), 1080, 25.92},
        {OverlayWidgetKind::showType, 0.01, 1080, 10.368},
    };
    for (const Case& c : table) {
        // Not every kind need have a recipe, so the optional is asserted before it is
        // dereferenced; a missing one ends the test here and names the kind.
        const std::optional<OverlayTextRecipe> recipe = OverlayWidgetPainter::recipe(c.kind);
        ASSERT_TRUE(recipe) << overlayWidgetKindName(c.kind).toStdString();
        EXPECT_NEAR(recipe->size(c.canvasHeight, c.fontScale), c.size, 1e-9)
            << overlayWidgetKindName(c.kind).toStdString() << " at " << c.fontScale;
    }
    // The pills have their own size rule of the same shape: 0.018 × 1080 = 19.44, while at 300 the
    // 5.4 is raised to 10 and then doubled to 20.
    EXPECT_NEAR(CueTimingPill::fontSize(1080, 1), 19.44, 1e-9);
    EXPECT_NEAR(CueTimingPill::fontSize(300, 2), 20, 1e-9);
}

TEST(OverlayWidgetPainter, TheEditorShowsSamplesWhereLiveValuesAreBlank)
{
    // The setter may change the state, the widget or both, and the two expected texts come from
    // that same pair, so a row shows exactly where editor and live part ways.
    struct Case {
        OverlayWidgetKind kind;
        std::function<void(OverlayState&, OverlayWidgetConfig&)> set;
        QString live;
        QString editor;
    };
    const auto none = [](OverlayState&, OverlayWidgetConfig&) {};
    // Live text is passed on as it is, even when it is only spaces, while the editor treats such a
    // value as blank and puts its sample there. Cue and timing kinds without a value show an en
    // dash live. Cue numbers drop a zero fraction: 3.0 reads "LX 3", 47.5 keeps its half.
    const QList<Case> table = {
        {OverlayWidgetKind::showType, none, "", "Off Venue"},
        {OverlayWidgetKind::showType, [](OverlayState& v, OverlayWidgetConfig&) { v.showType = "  "; }, "  ", "Off Venue"},
        {OverlayWidgetKind::showType, [](OverlayState& v, OverlayWidgetConfig&) { v.showType = "Final Dress"; },
         "Final Dress", "Final Dress"},
        {OverlayWidgetKind::ltc, none, "", "--:--:--:--"},
        {OverlayWidgetKind::cueNumber, none, "\u2013", "LX 24"},
        {OverlayWidgetKind::cueNumber, [](OverlayState& v, OverlayWidgetConfig&) { v.lightingCueNumber = 47.5; },
         "LX 47.5", "LX 47.5"},
        {OverlayWidgetKind::cueNumber, [](OverlayState& v, OverlayWidgetConfig&) { v.lightingCueNumber = 3.0; },
         "LX 3", "LX 3"},
        {OverlayWidgetKind::cueLabel, none, "", "Lighting cue name"},
        {OverlayWidgetKind::audioScene, none, "", "Scene 12. Act 1"},
        {OverlayWidgetKind::theatremixCue, none, "\u2013", "TMX 12"},
        {OverlayWidgetKind::cueElapsed, none, "\u2013", "1.4s"},
        {OverlayWidgetKind::prevCueDuration, none, "\u2013", "3:42"},
        {OverlayWidgetKind::cueProgress, none, "0%", "60%"},
        {OverlayWidgetKind::wallClock, [](OverlayState&, OverlayWidgetConfig& w) { w.wallClockFormat.clear(); }, "",
         "13/05/2026 - 16:05:44"},
        {OverlayWidgetKind::positionData, none, "Position Data", "Position Data"},
        {OverlayWidgetKind::positionData,
         [](OverlayState& v, OverlayWidgetConfig& w) {
             // Live, the token is replaced by the value stored under the key without its "psn:"
             // prefix, with a sign and two decimals, so 1.5 becomes +1.50. The editor shows the
             // template's raw text even though a value is present.
             w.positionTemplate = "X {psn:1:x}";
             v.psnValues.insert("1:x", 1.5f);
         },
         "X +1.50", "X {psn:1:x}"},
        // Spot, two spaces, then the track's cue or the sample.
        {OverlayWidgetKind::secondaryCueLine,
         [](OverlayState& v, OverlayWidgetConfig& w) {
             // The widget's track key is what finds the display name in the state. No cue is
             // stored under that key here, so the live line ends after the two spaces and the
             // editor fills in just the cue half.
             w.lxTrackKey = "eos:2";
             v.lxTrackDisplayNames.insert("eos:2", "Spot");
         },
         "Spot  ", "Spot  LX 2 - Followspot pickup"},
        {OverlayWidgetKind::secondaryCueLine,
         [](OverlayState& v, OverlayWidgetConfig& w) {
             // With a cue stored under the same key the sample is no longer used, and editor and
             // live agree.
             w.lxTrackKey = "eos:2";
             v.lxTrackDisplayNames.insert("eos:2", "Spot");
             v.lightingCueByTrack.insert("eos:2", "2 - Pickup");
         },
         "Spot  2 - Pickup", "Spot  2 - Pickup"},
        // Companion away: the variable empties and the rest is trimmed.
        {OverlayWidgetKind::customText, [](OverlayState&, OverlayWidgetConfig& w) { w.customText = "Hello $(page)"; },
         "Hello", "Hello"},
        // Only a variable while Companion is away: nothing, in both.
        {OverlayWidgetKind::customText, [](OverlayState&, OverlayWidgetConfig& w) { w.customText = "$(page)"; }, "", ""},
        {OverlayWidgetKind::customText,
         [](OverlayState& v, OverlayWidgetConfig& w) {
             // The connection flag is the only difference from the row before: once connected, a
             // variable without a value counts as blank text and the editor shows its sample,
             // while live stays empty.
             w.customText = "$(page)";
             v.companionConnected = true;
         },
         "", "CUSTOM TEXT"},
        {OverlayWidgetKind::customText, [](OverlayState&, OverlayWidgetConfig& w) { w.customText = "   "; }, "",
         "CUSTOM TEXT"},
    };
    for (const Case& c : table) {
        // Widget and state are built anew for each row, so no setter's change reaches the next
        // one. The setter has to run before both text calls, as they compare the same values under
        // the two snapshots.
        OverlayWidgetConfig widget = widgetOf(c.kind);
        OverlayState values;
        c.set(values, widget);
        EXPECT_EQ(OverlayWidgetPainter::text(widget, values, shot(false)), c.live)
            << overlayWidgetKindName(c.kind).toStdString() << " live";
        EXPECT_EQ(OverlayWidgetPainter::text(widget, values, shot(true)), c.editor)
            << overlayWidgetKindName(c.kind).toStdString() << " editor";
    }
}

TEST(OverlayWidgetPainter, StatusWidgetsHideOnTheCanvasOrOutsideTheirMoment)
{
    const OverlayState values;
    // The state stays at its defaults throughout; the snapshot's flags alone decide what is drawn.
    // This one is checked idle first and then changed in place.
    OverlayWidgetPainter::Snapshot live = shot(false);
    const OverlayWidgetConfig status = widgetOf(OverlayWidgetKind::recordingStatus);
    const OverlayWidgetConfig showState = widgetOf(OverlayWidgetKind::showState);
    EXPECT_TRUE(OverlayWidgetPainter::drawsNothing(status, values, live));
    EXPECT_TRUE(OverlayWidgetPainter::drawsNothing(showState, values, live));
    live.isFinalizing = true;
    live.sessionIsShow = true;
    EXPECT_FALSE(OverlayWidgetPainter::drawsNothing(status, values, live));
    EXPECT_EQ(OverlayWidgetPainter::text(status, values, live), QStringLiteral("FINALISING"));
    EXPECT_FALSE(OverlayWidgetPainter::drawsNothing(showState, values, live));
    // On the canvas the recording status stays hidden even with recording on, whereas the show
    // state is drawn there.
    OverlayWidgetPainter::Snapshot editor = shot(true);
    editor.isRecording = true;
    EXPECT_TRUE(OverlayWidgetPainter::drawsNothing(status, values, editor));
    EXPECT_FALSE(OverlayWidgetPainter::drawsNothing(showState, values, editor));
}

TEST(OverlayWidgetPainter, ThePlateIsAFaintRoundedPanelOnlyOnTheCanvas)
{
    // An image widget without a picture: only the plate and the placeholder.
    OverlayWidgetConfig widget = widgetOf(OverlayWidgetKind::cueLabel);
    OverlayState values;
    values.cueLabel = QStringLiteral(" ");
    // The 20 pixel margin round the rectangle leaves room to probe outside the plate. The inside
    // probe at (200, 110) lies near the lower right corner, within the plate's 20 to 220 by 20 to
    // 120.
    const QRectF rect(20, 20, 200, 100);
    const auto draw = [&](bool editor) {
        return paintOn(QSize(240, 140), Qt::black, [&](QPainter& p) {
            // A blank live value draws nothing at all.
            OverlayWidgetPainter::paint(p, rect, widget, values, shot(editor, 1080));
        });
    };
    const QImage canvas = draw(true);
    const QImage live = draw(false);
    // White at 0.04 over black: 10 of 255, inside the plate, clear outside it
    // and at the rounded corner.
    EXPECT_NEAR(qRed(canvas.pixel(200, 110)), 10, 1);
    EXPECT_EQ(qRed(canvas.pixel(10, 10)), 0);
    // This pixel is the rectangle's own top left corner, so a plate with square corners would
    // colour it.
    EXPECT_EQ(qRed(canvas.pixel(20, 20)), 0);
    EXPECT_EQ(qRed(live.pixel(200, 110)), 0);
    // The inset belongs to the plate: with it, 200 × 100 leaves 188 × 88 for the content, and
    // without it the content gets the full rectangle.
    EXPECT_EQ(OverlayWidgetPainter::contentRect(rect, true), rect.adjusted(6, 6, -6, -6));
    EXPECT_EQ(OverlayWidgetPainter::contentRect(rect, false), rect);
}

TEST(OverlayWidgetPainter, TheTimecodeTakesItsSignalColour)
{
    // The three colours lie far apart, at least 200 when the channel differences are summed, so
    // text drawn in another status's colour cannot pass the tolerance of 30 used below.
    const QList<std::pair<LTCStatus, QColor>> table = {
        {LTCStatus::locked, QColor::fromRgbF(0.2f, 0.9f, 0.2f)},
        {LTCStatus::weakSignal, QColor::fromRgbF(1.0f, 0.8f, 0.0f)},
        {LTCStatus::noSignal, QColor::fromRgbF(0.95f, 0.15f, 0.15f)},
    };
    for (const auto& [status, colour] : table) {
        OverlayState values;
        values.ltcString = QStringLiteral("88:88:88:88");
        values.ltcStatus = status;
        const OverlayWidgetConfig widget = widgetOf(OverlayWidgetKind::ltc);
        const QImage image = paintOn(QSize(800, 120), Qt::black, [&](QPainter& p) {
            OverlayWidgetPainter::paint(p, QRectF(0, 0, 800, 120), widget, values, shot(false));
        });
        int near = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // The comparison binds looser than the additions, so each pixel adds 1 when its
                // three channel differences sum to less than 30, otherwise 0. Black ground and
                // strongly blended glyph edges are not counted.
                near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                                + std::abs(c.blue() - colour.blue()) < 30;
            }
        // The exact count depends on the font in use, so only a lower bound is asked for.
        EXPECT_GT(near, 200) << int(status);
    }
}

// A text drawn again unchanged, anywhere, takes its blurred shadow from the
// cache and draws the same pixels; a changed text, colour or position within
// a point blurs afresh.
TEST(OverlayShadow, AnUnchangedTextReusesItsBlurredLayers)
{
    // The cache outlives a single paint and other tests draw text too, so it is emptied to make
    // the first draw a miss. The miss counter is not assumed to be zero; the checks compare it
    // with readings taken along the way.
    OverlayShadow::clearCache();
    OverlayWidgetConfig widget = widgetOf(OverlayWidgetKind::customText);
    widget.customText = QStringLiteral("Act One");
    const OverlayState values;
    const auto draw = [&](QPointF at, const OverlayWidgetConfig& w) {
        return paintOn(QSize(700, 300), Qt::black, [&](QPainter& p) {
            OverlayWidgetPainter::paint(p, QRectF(at, QSizeF(400, 80)), w, values, shot(false));
        });
    };
    const quint64 before = OverlayShadow::cacheMisses();
    const QImage first = draw(QPointF(10, 10), widget);
    const quint64 afterFirst = OverlayShadow::cacheMisses();
    EXPECT_GT(afterFirst, before);
    // A shift by whole pixels, 200 across and 100 down, keeps the same position within a point, so
    // the blurred layer is reused and the counter stands still.
    const QImage moved = draw(QPointF(210, 110), widget);
    EXPECT_EQ(OverlayShadow::cacheMisses(), afterFirst);
    // The compared area is 20 pixels wider and taller than the widget's 400 × 80, so shadow
    // spilling to the right and below is compared as well.
    EXPECT_EQ(moved.copy(210, 110, 420, 100), first.copy(10, 10, 420, 100));
    EXPECT_NE(first, paintOn(QSize(700, 300), Qt::black, [](QPainter&) {}));  // something was drawn

    OverlayWidgetConfig other = widget;
    other.customText = QStringLiteral("Act Two");
    draw(QPointF(10, 10), other);
    EXPECT_GT(OverlayShadow::cacheMisses(), afterFirst);
    // Read again after the changed text has added its own misses, so the next check can be met
    // only by the half-point shift. The text there is the original one, already cached at a whole
    // position.
    const quint64 afterText = OverlayShadow::cacheMisses();
    draw(QPointF(10.5, 10), widget);  // half a point over: another layer
    EXPECT_GT(OverlayShadow::cacheMisses(), afterText);
}

TEST(CueTimingPill, ElapsedAndPreviousDurationFollowTheirRules)
{
    const QDateTime now(QDate(2026, 5, 13), QTime(20, 0, 0));
    // This cue feeds both fallbacks: it sits at 100 s in the take and 20 s before now on the wall
    // clock, so the expected number tells which source was used.
    CueEvent cue;
    cue.videoTimestamp = 100;
    cue.wallClockTime = now.addSecs(-20);
    struct Case {
        CueTimingPill::ElapsedInputs in;
        std::optional<double> seconds;
    };
    // The rows give a change time, the recording flag, the place in the take and the last cue.
    // With a change time the answer is 90 although the take would give 130 − 100 = 30. At place 90
    // the take would give −10 and is held at 0. With no inputs the result is unset, which does not
    // compare equal to 0.
    const QList<Case> table = {
        {{}, std::nullopt},
        // The change time wins, even when older than the last cue.
        {{now.addSecs(-90), true, 130, cue}, 90},
        // While recording: the place in the take, never below 0.
        {{std::nullopt, true, 130, cue}, 30},
        {{std::nullopt, true, 90, cue}, 0},
        // Not recording: the cue's wall-clock time (a future one gives a
        // negative time, which shows the placeholder).
        {{std::nullopt, false, 0, cue}, 20},
    };
    for (const Case& c : table)
        EXPECT_EQ(CueTimingPill::elapsedSeconds(c.in, now), c.seconds);

    // The text is the gap between the two fires, rounded to whole seconds: 2.5 becomes 0:03 and
    // 232 − 10 = 222 becomes 3:42. Minutes run on past 59, so 3725 s reads 62:05. Fewer than two
    // fires, or a second one earlier than the first, give an empty text.
    const QList<std::pair<QList<double>, QString>> fires = {
        {{}, ""}, {{0}, ""}, {{0, 2.5}, "0:03"}, {{0, 7}, "0:07"}, {{10, 232}, "3:42"},
        {{0, 3725}, "62:05"}, {{10, 5}, ""},
    };
    for (const auto& [offsets, text] : fires) {
        QList<QDateTime> times;
        // Going through milliseconds keeps the half second of 2.5, which the rounding row depends
        // on.
        for (double offset : offsets)
            times.append(now.addMSecs(qint64(offset * 1000)));
        EXPECT_EQ(CueTimingPill::previousDurationText(times), text);
    }
}

TEST(SecondaryVideoFeedView, AWidePictureInASquareFrameIsABandAndCropsKeepATenth)
{
    OverlayWidgetConfig widget = widgetOf(OverlayWidgetKind::videoSource);
    widget.pipSource = PiPSource::camera;
    widget.pipDeviceID = QStringLiteral("usb-1");
    // Fill is off, so the whole picture is fitted and leaves bars; the border is off too, so the
    // probes below meet only picture or ground.
    widget.pipFill = false;
    widget.pipShowBorder = false;
    QImage picture(160, 90, QImage::Format_RGB32);
    picture.fill(QColor(0, 200, 0));
    const QRectF frame(0, 0, 300, 300);
    const QImage image = paintOn(QSize(300, 300), Qt::black, [&](QPainter& p) {
        SecondaryVideoFeedView::paint(p, frame, widget, picture);
    });
    // The band: full width, 300 × 9 / 16 high, centred.
    EXPECT_EQ(QColor(image.pixel(150, 150)), QColor(0, 200, 0));
    // The band is 168.75 high and starts at (300 − 168.75) / 2 = 65.625, ending at 234.375. Rows
    // 60 and 70 therefore straddle its top edge, and row 240 lies just below it.
    EXPECT_EQ(QColor(image.pixel(150, 70)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(image.pixel(150, 60)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(150, 240)), QColor(Qt::black));

    const SecondaryVideoFeedView::Geometry band = SecondaryVideoFeedView::geometry(widget, frame, 16.0 / 9.0);
    EXPECT_NEAR(band.visible.height(), 168.75, 1e-9);
    // Without a picture's aspect the crops act on the whole frame: 300 × (1 − 0.3 − 0.3) = 120. In
    // the next case the crops add up to 1.35, more than the frame, and a tenth of the width, 30,
    // is kept.
    widget.pipCropLeft = 0.3;
    widget.pipCropRight = 0.3;
    EXPECT_NEAR(SecondaryVideoFeedView::geometry(widget, frame, std::nullopt).visible.width(), 120, 1e-9);
    widget.pipCropLeft = 0.9;
    widget.pipCropRight = 0.45;
    EXPECT_NEAR(SecondaryVideoFeedView::geometry(widget, frame, std::nullopt).visible.width(), 30, 1e-9);
    // The border width depends on the frame's size, 1 for the small frame and 6 for the large one,
    // and is reported even though this widget has its border switched off.
    EXPECT_NEAR(SecondaryVideoFeedView::geometry(widget, QRectF(0, 0, 100, 30), std::nullopt).borderWidth, 1, 1e-9);
    EXPECT_NEAR(SecondaryVideoFeedView::geometry(widget, QRectF(0, 0, 900, 500), std::nullopt).borderWidth, 6, 1e-9);

    // A chosen device without a picture reads as no signal; with the device ID cleared there is
    // nothing to wait for and the text changes to no source.
    EXPECT_EQ(SecondaryVideoFeedView::placeholderText(widget), QStringLiteral("NO SIGNAL"));
    widget.pipDeviceID.clear();
    EXPECT_EQ(SecondaryVideoFeedView::placeholderText(widget), QStringLiteral("NO SOURCE"));
}

TEST(OverlayDrawBounds, ValuesOnlyAFileCanCarryDrawWithinTheEditorsRanges)
{
    NumberLineConfiguration line;
    // The count is held to 1 to 8 marks on each side, plus one in the middle: 2 × 8 + 1 = 17
    // labels for a billion, 2 × 1 + 1 = 3 for a negative count.
    line.marksPerSide = 1000000000;
    EXPECT_EQ(line.labels().size(), 17);
    line.marksPerSide = -3;
    EXPECT_EQ(line.labels().size(), 3);
    EXPECT_EQ(drawnZoom(0.5), 1);
    EXPECT_EQ(drawnZoom(1e12), 8);
    // NaN fails every ordinary comparison, so it needs its own answer; here it draws fully opaque.
    EXPECT_EQ(drawnOpacity(std::nan("")), 1);
    // The four numbers are x, y, width and height as fractions of the canvas. For broken input
    // only limits are checked, not an exact place: at most two canvas widths wide, a finite top
    // despite the NaN, and a centre within three canvas widths of the origin.
    const QRectF huge = overlayWidgetRect({1e9, std::nan(""), 1e12, 0.5}, QSizeF(1920, 1080));
    EXPECT_LE(huge.width(), 2 * 1920);
    EXPECT_TRUE(std::isfinite(huge.top()));
    EXPECT_LE(std::abs(huge.center().x()), 3 * 1920);
    // An ordinary frame is scaled as it is.
    EXPECT_EQ(overlayWidgetRect({0.1, 0.2, 0.5, 0.25}, QSizeF(1000, 400)), QRectF(100, 80, 500, 100));
}


// Recorded frames draw the cue timing pills and the running cues through the
// live painters: the same picture, but for the live widget's rounded clip.
TEST(RecordingOverlayWidgetSnapshotView, TheCueTimingPillsAndRunningCuesDrawAsLive)
{
    OverlayState values;
    values.cueElapsed = QStringLiteral("12.4s");
    values.prevCueDuration = QStringLiteral("3:42");
    // One fixed time serves as the clock for the model and for both painters, so elapsed times
    // cannot differ between the two pictures.
    values.wallClockDate = QDateTime(QDate(2026, 5, 1), QTime(19, 30), Qt::UTC);
    // Seven cues against a cap of 5 also bring the overflow line into the comparison. The ids must
    // differ, as the model keeps only the first of equal ids. The oldest cue started 6 s ago with
    // a duration of 10, so none has run out.
    for (int i = 0; i < 7; ++i) {
        QLabRunningCue cue;
        cue.id = QString::number(i);
        cue.number = QString::number(i + 1);
        cue.name = QStringLiteral("Sound %1").arg(i);
        cue.duration = 10;
        cue.startedAt = values.wallClockDate.addSecs(-i);
        values.qlabRunningCues.append(cue);
    }
    const QRectF rect(100, 100, 600, 400);
    for (OverlayWidgetKind kind :
         {OverlayWidgetKind::cueElapsed, OverlayWidgetKind::prevCueDuration, OverlayWidgetKind::qlabRunningCues}) {
        OverlayWidgetConfig widget = widgetOf(kind);
        widget.maxCues = 5;
        OverlayWidgetPainter::Snapshot live = shot(false);
        // The live painter gets these texts through its snapshot, while the recorded one is handed
        // only the state, so they are copied across to give both the same input.
        live.cueElapsed = *values.cueElapsed;
        live.prevCueDuration = *values.prevCueDuration;
        QLabRunningCuesModel model;
        model.setMaxCues(widget.maxCues);
        // The list is set just once, so no cue has stopped and nothing lingers; the rows are the
        // first five running cues.
        model.setCues(values.qlabRunningCues, values.wallClockDate);
        QLabRunningCuesPainter::Input running;
        running.items = model.renderItems(values.wallClockDate);
        running.overflowText = model.overflowText(values.wallClockDate);
        running.now = values.wallClockDate;
        // This must match the 1080 of the snapshot and of the canvas size given to the recorded
        // painter, since text sizes follow the canvas height and not the 800 × 600 image.
        running.canvasHeight = 1080;
        live.runningCues = running;
        const QImage onScreen = paintOn(QSize(800, 600), Qt::black, [&](QPainter& p) {
            OverlayWidgetPainter::paint(p, rect, widget, values, live);
        });
        const QImage recorded = paintOn(QSize(800, 600), Qt::black, [&](QPainter& p) {
            // The recording view's render hints are set on the painter before its paint call;
            // differing edge smoothing would otherwise count as differing pixels.
            p.setRenderHints(RecordingOverlayWidgetSnapshotView::renderHints());
            RecordingOverlayWidgetSnapshotView::paint(p, widget, values, rect, QSizeF(1920, 1080));
        });
        int drawn = 0;
        int different = 0;
        for (int y = 0; y < onScreen.height(); ++y) {
            for (int x = 0; x < onScreen.width(); ++x) {
                const QRgb a = onScreen.pixel(x, y);
                const QRgb b = recorded.pixel(x, y);
                // Drawn pixels are counted from the on-screen picture alone, those with a grey
                // above 40. A pixel differs when any one channel is off by more than 24, so slight
                // blending differences are let through.
                drawn += qGray(a) > 40 ? 1 : 0;
                different += std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24
                                     || std::abs(qBlue(a) - qBlue(b)) > 24
                                 ? 1
                                 : 0;
            }
        }
        // Guards the comparison below: two black pictures would agree perfectly.
        EXPECT_GT(drawn, 200) << overlayWidgetKindName(kind).toStdString();
        // The allowance is a fiftieth of the drawn pixels but at least 20: 5000 drawn allow fewer
        // than 100 to differ, 400 drawn would give 8 and so allow fewer than 20.
        EXPECT_LT(different, std::max(drawn / 50, 20)) << overlayWidgetKindName(kind).toStdString();
    }
}

TEST(OverlayDrawBounds, AGiantFontScaleOrCueCountDrawsAsTheEditorsLargestOnScreenAndInRecordedFrames)
{
    OverlayState values;
    values.showType = QStringLiteral("Show");
    // Twelve cues are more than the largest cap of 8, so a cap that let more through would change
    // the picture.
    for (int i = 0; i < 12; ++i) {
        QLabRunningCue cue;
        cue.id = QString::number(i);
        cue.name = QStringLiteral("Cue %1").arg(i);
        values.qlabRunningCues.append(cue);
    }
    const auto live = [&](OverlayWidgetConfig widget) {
        return paintOn(QSize(1920, 1080), Qt::black, [&](QPainter& p) {
            OverlayWidgetPainter::paint(p, QRectF(100, 100, 1600, 800), widget, values, shot(false));
        });
    };
    const auto recorded = [&](OverlayWidgetConfig widget) {
        return paintOn(QSize(1920, 1080), Qt::black, [&](QPainter& p) {
            RecordingOverlayWidgetSnapshotView::paint(p, widget, values, QRectF(100, 100, 1600, 800), QSizeF(1920, 1080));
        });
    };
    // A scale of 4 is the editor's largest, so the giant one has to give the identical image,
    // pixel for pixel, through both painters.
    OverlayWidgetConfig type = widgetOf(OverlayWidgetKind::showType, 4);
    OverlayWidgetConfig giant = widgetOf(OverlayWidgetKind::showType, 1e9);
    EXPECT_EQ(live(giant), live(type));
    EXPECT_EQ(recorded(giant), recorded(type));
    OverlayWidgetConfig eight = widgetOf(OverlayWidgetKind::qlabRunningCues);
    eight.maxCues = 8;
    // Copied from the widget with 8, so the cue cap is the only difference between the two
    // pictures.
    OverlayWidgetConfig huge = eight;
    huge.maxCues = 2000000000;
    EXPECT_EQ(recorded(huge), recorded(eight));
    OverlayWidgetConfig one = eight;
    one.maxCues = 1;
    OverlayWidgetConfig negative = eight;
    // Below the range the cap rises to 1, so a negative count still draws one cue instead of none.
    negative.maxCues = -5;
    EXPECT_EQ(recorded(negative), recorded(one));
}

}  // namespace OverlayWidgetPainterTest_cpp
}  // namespace corvallet
