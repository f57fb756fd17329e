/*
 * Tests the scrubbing surface from its pure helpers up to the whole widget. The first tests call
 * static functions for texts, widths, symbols and marker stepping, which need no widget. The next
 * ones draw TimeWarpEffect into small images and run TimeWarpTransition on a bare widget, where
 * Motion's global switch decides between flying and jumping. The last test joins a ScrubRig's
 * state, buffer and coordinator to a real surface, so button clicks travel through the buffer and
 * come back as a new picture. Its steps build on one another and cannot be reordered.
 */
#include "ui/timeshift/ScrubMarkerStrip.h"
#include "ui/timeshift/ScrubSurfaceView.h"
#include "ui/timeshift/TimeWarpEffect.h"
#include "ui/timeshift/TimeWarpTransition.h"

#include "timeshift/TimeshiftTestSupport.h"
#include "ui/kit/Motion.h"

#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvallet {
namespace ScrubSurfaceViewTest_cpp {

namespace {

using test::ScrubRig;

TEST(ScrubSurfaceViewTest, ReadoutShowsHowFarBehindLive)
{
    struct Row {
        double behind;
        QString text;
    };
    // Anything below half a second counts as live, including negative values. Seconds are cut, not
    // rounded: 61.9 reads 01:01. Minutes run on without hours, so 3725 = 62 * 60 + 5 reads 62:05.
    // The sign is the typographic minus U+2212, not a hyphen.
    const Row rows[] = {{0.49, QStringLiteral("● LIVE EDGE")},
                        {-3, QStringLiteral("● LIVE EDGE")},
                        {0.5, QStringLiteral("\u221200:00 from live")},
                        {61.9, QStringLiteral("\u221201:01 from live")},
                        {3725, QStringLiteral("\u221262:05 from live")},
                        {6000, QStringLiteral("\u2212100:00 from live")}};
    for (const Row& row : rows)
        EXPECT_EQ(ScrubSurfaceView::readoutText(row.behind), row.text) << row.behind;
}

TEST(ScrubSurfaceViewTest, PanelWidthsAndResizeDrags)
{
    // Side: minimum 560, fractions 0.35...0.8; corner: minimum 360, 0.25...0.6.
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::panelWidth(1000, 0.5, 560), 560);
    // The fraction gives 300, so the minimum of 360 wins.
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::panelWidth(1000, 0.3, 360), 360);
    // The minimum itself gives way when the whole surface is narrower than that.
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::panelWidth(300, 0.3, 360), 300);
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::panelWidth(0, 0.3, 360), 0);
    // A fraction that is not a number must not reach the layout; the minimum width is used in its
    // place.
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::panelWidth(2000, std::numeric_limits<double>::quiet_NaN(), 360), 360);
    // The drag starts from the width on show, not from the stored fraction: 1000 * 0.5 is shown as
    // 560, and 100 to the left makes 660, so 0.66. Starting from 500 would give 0.6 and the edge
    // would jump away from the pointer.
    EXPECT_NEAR(ScrubSurfaceView::resizedFraction(0.5, 1000, -100, 0.35, 0.8, 0.5, 560), 0.66, 1e-12);
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::resizedFraction(0.5, 1000, 300, 0.35, 0.8, 0.5, 560), 0.35);
    // With no width there is nothing to divide by, so 0.5 comes back and the drag has no effect.
    EXPECT_DOUBLE_EQ(ScrubSurfaceView::resizedFraction(0.5, 0, 300, 0.35, 0.8, 0.5, 560), 0.5);
}

TEST(ScrubSurfaceViewTest, MuteSwitchSaysWhatItWillDo)
{
    // The first argument is muted, the second unavailable. Unavailable overrides the other in both
    // symbol and tooltip.
    EXPECT_EQ(ScrubSurfaceView::muteSymbol(true, false), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(ScrubSurfaceView::muteSymbol(false, false), QStringLiteral("speaker.wave.2.fill"));
    EXPECT_EQ(ScrubSurfaceView::muteSymbol(false, true), QStringLiteral("speaker.slash.fill"));
    EXPECT_EQ(ScrubSurfaceView::muteToolTip(true, false), QStringLiteral("Click to un-mute scrub audio"));
    EXPECT_EQ(ScrubSurfaceView::muteToolTip(false, false), QStringLiteral("Mute scrub audio"));
    EXPECT_EQ(ScrubSurfaceView::muteToolTip(true, true),
              QStringLiteral("Scrub audio unavailable (output device in use by live capture)"));
}

TEST(ScrubSurfaceViewTest, MarkerSteppingTakesTheChosenKindAndSkipsMarkersWithinAThirdOfASecond)
{
    const auto cue = [](double time, CueSource source) {
        CueEvent event;
        event.videoTimestamp = time;
        event.source = source;
        return event;
    };
    const auto note = [](double time) {
        NoteEvent event;
        event.videoTimestamp = time;
        return event;
    };
    // The times are out of order on purpose: stepTimes has to merge cues and notes and sort them.
    // The four sources fall into two kinds, with eos and automation under lighting, and qlab and
    // mediaServer under media.
    const QList<CueEvent> cues = {cue(12, CueSource::eos), cue(3, CueSource::qlab), cue(7, CueSource::automation),
                                  cue(9, CueSource::mediaServer)};
    const QList<NoteEvent> notes = {note(5), note(1)};
    using Kind = ScrubSurfaceView::StepKind;
    EXPECT_EQ(ScrubSurfaceView::stepTimes(Kind::all, cues, notes), (QList<double>{1, 3, 5, 7, 9, 12}));
    EXPECT_EQ(ScrubSurfaceView::stepTimes(Kind::lighting, cues, notes), (QList<double>{7, 12}));
    EXPECT_EQ(ScrubSurfaceView::stepTimes(Kind::media, cues, notes), (QList<double>{3, 9}));
    EXPECT_EQ(ScrubSurfaceView::stepTimes(Kind::notes, cues, notes), (QList<double>{1, 5}));
    const QList<double> times = {1, 3, 5};
    // Forward from 3.2 the marker at 3 is already behind, so 5 is next.
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 3.2, +1), 5.0);
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 3.2, -1), 1.0);  // 3 lies within 0.3 s
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 2.6, -1), 1.0);
    // Here 3 is 0.4 s ahead, outside the margin, so it is a valid target.
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 2.6, +1), 3.0);
    // 5 is just 0.2 s ahead and is skipped, and nothing follows it, so there is no target at all.
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 4.8, +1), std::nullopt);
    EXPECT_EQ(ScrubSurfaceView::markerTarget(times, 1.2, -1), std::nullopt);
    EXPECT_EQ(ScrubSurfaceView::stepKindWord(Kind::all), QStringLiteral("cue or note"));
    EXPECT_EQ(ScrubSurfaceView::stepKindWord(Kind::notes), QStringLiteral("note"));
}

TEST(ScrubSurfaceViewTest, TimelineMarkersAndSpan)
{
    CueEvent qlab;
    qlab.id = QUuid::createUuid();
    qlab.videoTimestamp = 3;
    qlab.source = CueSource::qlab;
    // The copy brings the id along, so it has to be replaced on the next line for the two cues to
    // stay distinct.
    CueEvent eos = qlab;
    eos.id = QUuid::createUuid();
    eos.videoTimestamp = 4;
    eos.source = CueSource::eos;
    NoteEvent cuepoint;
    cuepoint.id = QUuid::createUuid();
    cuepoint.videoTimestamp = 5;
    cuepoint.markerKind = MarkerKind::cuepoint;
    const QList<ScrubSurfaceView::TimelineMarker> markers = ScrubSurfaceView::timelineMarkers({qlab, eos}, {cuepoint});
    ASSERT_EQ(markers.size(), 3);
    // The first letter of an id tells cues (c) from notes (n), so the two sorts can share one list
    // without clashing.
    EXPECT_EQ(markers[0].id, QStringLiteral("c") + qlab.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(markers[0].kind, ScrubSurfaceView::StepKind::media);
    EXPECT_EQ(markers[1].kind, ScrubSurfaceView::StepKind::lighting);
    EXPECT_EQ(markers[2].kind, ScrubSurfaceView::StepKind::notes);
    // No text was set on this note, so the marker falls back to a general label.
    EXPECT_EQ(markers[2].label, QStringLiteral("Note"));
    EXPECT_EQ(markers[2].id.left(1), QStringLiteral("n"));
    // Ticks: 8 points in from either end of the strip.
    EXPECT_DOUBLE_EQ(ScrubMarkerStrip::tickX(216, 100, 100, 200), 8);
    // The usable width is 216 - 2 * 8 = 200, and 150 is halfway between 100 and 200: 8 + 100 =
    // 108.
    EXPECT_DOUBLE_EQ(ScrubMarkerStrip::tickX(216, 150, 100, 200), 108);
    EXPECT_DOUBLE_EQ(ScrubMarkerStrip::tickX(216, 200, 100, 200), 208);
    // Cut to whole seconds like the readout, but written with an ordinary hyphen, and negative
    // spans are held to zero.
    EXPECT_EQ(ScrubSurfaceView::spanText(61.9), QStringLiteral("-01:01"));
    EXPECT_EQ(ScrubSurfaceView::spanText(-4), QStringLiteral("-00:00"));
    EXPECT_EQ(ScrubSurfaceView::spanText(6000), QStringLiteral("-100:00"));
}

TEST(ScrubSurfaceViewTest, MarkerTooltipsShowConsoleAndCloudTextsAsWritten)
{
    ScrubMarkerStrip strip;
    strip.resize(216, 14);
    struct Case {
        QString label;
        QString tip;
    };
    // A label that Qt would take for rich text is escaped and wrapped in qt tags, so its markup is
    // shown and not obeyed. A plain label is passed on untouched: escaping "Blackout & fade" would
    // put a literal "&amp;" on screen, because a plain tooltip does not decode entities.
    const Case cases[] = {
        {QStringLiteral("<b>Haze</b>"), QStringLiteral("<qt>&lt;b&gt;Haze&lt;/b&gt;</qt>")},
        {QStringLiteral("<font color=red>Go</font>"), QStringLiteral("<qt>&lt;font color=red&gt;Go&lt;/font&gt;</qt>")},
        {QStringLiteral("Blackout & fade"), QStringLiteral("Blackout & fade")},
    };
    for (const Case& c : cases) {
        ScrubSurfaceView::TimelineMarker marker;
        marker.id = QStringLiteral("c1");
        marker.label = c.label;
        // With this strip and range the tick stands at x = 108, which is where the tooltip is
        // asked for below.
        strip.setMarkers({marker}, {150}, 100, 200);
        EXPECT_EQ(strip.toolTipAt(QPointF(108, 7)), c.tip) << c.label.toStdString();
        // The tooltip's own reading: the text as written, no formatting.
        QTextDocument shown;
        shown.setHtml(c.tip);
        // QToolTip reads a text as HTML just when this test says so; for the others the document
        // above does not stand for what is shown.
        if (Qt::mightBeRichText(c.tip)) {
            EXPECT_EQ(shown.toPlainText(), c.label);
        }
    }
    // 20 is 88 points away from the only tick, so there is no tooltip.
    EXPECT_EQ(strip.toolTipAt(QPointF(20, 7)), QString());
}

// ---- The effect ------------------------------------------------------------------------

QImage effectTestImage()
{
    // Blue on the left half and red on the right, so a shifted or mirrored drawing would not
    // compare equal. The pixel tests below pick x = 10 for blue and x = 50 for red.
    QImage image(64, 36, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    QPainter p(&image);
    p.fillRect(QRect(0, 0, 32, 36), QColor(40, 40, 200));
    return image;
}

QImage drawnWith(const TimeWarpEffect& effect)
{
    QImage target(64, 36, QImage::Format_ARGB32);
    // Wherever an effect draws nothing, this black stays visible, and the tests look for exactly
    // that.
    target.fill(Qt::black);
    QPainter p(&target);
    // The target rectangle has the image's own size, so the identity effect involves no scaling
    // and can be compared pixel by pixel.
    effect.draw(p, effectTestImage(), QRectF(0, 0, 64, 36));
    return target;
}

TEST(TimeWarpEffectTest, IdentityDrawsTheContentUnchangedAndTheEndsDrawNothing)
{
    EXPECT_EQ(drawnWith(TimeWarpEffect::identity()), effectTestImage());
    const QImage none = drawnWith(TimeWarpEffect::insertionStart());
    EXPECT_EQ(none.pixelColor(10, 18), QColor(Qt::black));
    EXPECT_EQ(drawnWith(TimeWarpEffect::removalEnd()).pixelColor(50, 18), QColor(Qt::black));
}

TEST(TimeWarpEffectTest, ColourStepsAndInterpolation)
{
    TimeWarpEffect grey;
    grey.saturation = 0;
    // This pixel is 200, 40, 40 in the source. Without saturation its three channels must meet in
    // one value.
    const QColor c = QColor::fromRgb(grey.filtered(effectTestImage()).pixel(50, 18));
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
    TimeWarpEffect bright;
    bright.brightness = 0.5;
    // Green starts at 40; half of the full range added to it gives about 167, so 160 leaves room
    // for rounding.
    EXPECT_GT(QColor::fromRgb(bright.filtered(effectTestImage()).pixel(50, 18)).green(), 160);
    const TimeWarpEffect half =
        TimeWarpEffect::interpolated(TimeWarpEffect::insertionStart(), TimeWarpEffect::identity(), 0.5);
    // Each value lies halfway between the start and rest. A rotation of -11 therefore means the
    // surface comes in from -22, and an opacity of 0.5 that it starts invisible.
    EXPECT_DOUBLE_EQ(half.scale, 1.175);
    EXPECT_DOUBLE_EQ(half.rotation, -11);
    EXPECT_DOUBLE_EQ(half.blur, 17);
    EXPECT_DOUBLE_EQ(half.brightness, 0.225);
    EXPECT_DOUBLE_EQ(half.saturation, 1.4);
    EXPECT_DOUBLE_EQ(half.opacity, 0.5);
}

TEST(TimeWarpTransitionTest, InsertionAndRemovalRunTheirEffectsAndEndAtRest)
{
    QWidget host;
    host.resize(200, 120);
    auto* surface = new QWidget(&host);
    surface->resize(200, 120);
    // A child widget reports itself visible only when its parents are shown, so the checks on
    // surface need the host on show first.
    host.show();
    TimeWarpTransition transition(surface);
    // The transition takes the surface over in the hidden state, although showing the host had
    // shown it.
    EXPECT_FALSE(surface->isVisible());

    Motion::setEnabled(true);
    transition.setPresented(true);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_TRUE(transition.isAnimating());
    // No event has been processed since setPresented, so the effect has to be at its first frame
    // already; otherwise the surface could flash up at rest.
    EXPECT_EQ(transition.currentEffect(), TimeWarpEffect::insertionStart());
    ASSERT_TRUE(test::waitUntil([&] { return !transition.isAnimating(); }));
    EXPECT_TRUE(surface->isVisible());
    // At rest the graphics effect is taken off again, so the surface is painted directly.
    EXPECT_EQ(surface->graphicsEffect(), nullptr);

    transition.setPresented(false);
    // Still on show while it flies out.
    EXPECT_TRUE(surface->isVisible());
    EXPECT_TRUE(transition.isAnimating());
    // Waits until the removal is clearly under way, because at its very start the rotation would
    // still be 0. It then turns to positive angles, the opposite side from the insertion.
    ASSERT_TRUE(test::waitUntil([&] { return transition.currentEffect().opacity < 0.9; }));
    EXPECT_GT(transition.currentEffect().rotation, 0);
    ASSERT_TRUE(test::waitUntil([&] { return !transition.isAnimating(); }));
    EXPECT_FALSE(surface->isVisible());
    // The switch is global, so it is put back here; the jumps below rely on it being off as well.
    Motion::setEnabled(false);

    // Without animations both jump to their end.
    transition.setPresented(true);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_FALSE(transition.isAnimating());
    transition.setPresented(false);
    EXPECT_FALSE(surface->isVisible());
}

// ---- The surface over a real ring ----------------------------------------------------------

TEST(ScrubSurfaceViewTest, ShowsTheScrubbedPictureStepsWithItsButtonsAndReturnsToLive)
{
    ScrubRig rig;
    rig.startTake();
    rig.feedSeconds(14);
    ScrubSurfaceView surface(rig.state, rig.buffer(), rig.coordinator);
    surface.resize(1000, 640);
    surface.show();
    // beginScrub reports a failure through its optional result, so an empty one means the scrub
    // has started.
    ASSERT_EQ(rig.coordinator.beginScrub(), std::nullopt);
    // Live is 14 s in: the picture is 4 s into the take, frame 100.
    const auto shows = [&](int frame) {
        // The picture arrives some time after the request, so it is polled for and not compared at
        // once.
        return test::waitUntil([&] {
            // The test pattern repeats after kPatternBlocks frames, so the frame number is
            // compared modulo that count.
            return test::timeshiftPatternIndex(surface.currentPicture()) == frame % test::kPatternBlocks;
        });
    };
    ASSERT_TRUE(shows(100));
    EXPECT_EQ(surface.readout(), QStringLiteral("\u221200:10 from live"));
    EXPECT_EQ(surface.spanLabel(), QStringLiteral("-00:14"));
    surface.button(QStringLiteral("backFrame"))->click();
    ASSERT_TRUE(shows(99));
    surface.button(QStringLiteral("forwardFrame"))->click();
    // The second click comes without waiting for the first picture. Ending on 101 shows that steps
    // add up from the requested place and not from the picture on show.
    surface.button(QStringLiteral("forwardFrame"))->click();
    ASSERT_TRUE(shows(101));
    EXPECT_EQ(surface.button(QStringLiteral("previousMarker"))->toolTip(), QStringLiteral("Previous cue or note"));
    surface.setStepKind(ScrubSurfaceView::StepKind::notes);
    EXPECT_EQ(surface.button(QStringLiteral("nextMarker"))->toolTip(), QStringLiteral("Next note"));
    EXPECT_EQ(surface.button(QStringLiteral("stepKind"))->toolTip(),
              QStringLiteral("Previous and next step between: Notes"));
    // The picture sits in the card, 16:9 inside the 28-point margin.
    EXPECT_EQ(surface.pictureRect().width() * 9, surface.pictureRect().height() * 16);
    const QWidget* picture = surface.findChild<QWidget*>(QStringLiteral("ScrubPlayerView"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), surface.pictureRect());

    // The mute switch starts muted, one click un-mutes.
    QToolButton* mute = surface.button(QStringLiteral("mute"));
    EXPECT_EQ(mute->toolTip(), QStringLiteral("Click to un-mute scrub audio"));
    mute->click();
    // The click reaches the buffer itself; the button's symbol then follows that state.
    EXPECT_FALSE(rig.buffer().userMuted());
    EXPECT_EQ(mute->property("symbol").toString(), QStringLiteral("speaker.wave.2.fill"));

    // Side by side: the panel takes its minimum width and says so.
    rig.state.setTimeWarpLayout(TimeWarpLayout::side);
    // Half of 1000 would be 500, which is below the side layout's minimum of 560. The inset
    // published to the state has to match this real width.
    EXPECT_EQ(surface.panelRect().width(), 560);
    EXPECT_DOUBLE_EQ(rig.state.timeWarpSideInset(), 560);
    // Moving left is negative and widens the panel: 560 + 100 = 660.
    surface.resizeDragChanged(-100);
    EXPECT_EQ(surface.panelRect().width(), 660);
    EXPECT_DOUBLE_EQ(rig.state.timeWarpSideFraction(), 0.5);  // stored only when the drag ends
    surface.resizeDragEnded();
    EXPECT_NEAR(rig.state.timeWarpSideFraction(), 0.66, 1e-12);
    rig.state.setTimeWarpLayout(TimeWarpLayout::corner);
    // The corner layout reserves no room at the side, so the inset must return to 0 when the
    // layout changes.
    EXPECT_DOUBLE_EQ(rig.state.timeWarpSideInset(), 0);
    EXPECT_EQ(surface.panelRect().width(), 360);
    EXPECT_FALSE(mute->isVisible());

    surface.returnToLiveButton()->click();
    // One click has to end the scrub in both places, the shared state and the buffer.
    EXPECT_FALSE(rig.state.timeshiftScrubbing());
    EXPECT_FALSE(rig.buffer().isScrubbing());
}

}  // namespace

}  // namespace ScrubSurfaceViewTest_cpp
}  // namespace corvallet
