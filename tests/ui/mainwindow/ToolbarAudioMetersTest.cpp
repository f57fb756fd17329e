/*
 * Checks the toolbar's level strip: the bars it picks for inputs or playback buses, how often
 * levels repaint it, its recording chip, the hover panel and the badge for a long silence. Each
 * test builds a rig, publishes levels through the shared audio setup, moves the manual clock and
 * reads back bars, peaks, paint counts or pixels. Mode, recording flag and stored settings reach
 * the strip through the fixture's shared state. The badge's fit is checked by one function that
 * runs both on the current display and, in a second process, on a private X11 display.
 */
#include "ToolbarFixture.h"
#include "ToolbarMouse.h"

#include "support/PrivateXServer.h"
#include "support/TestProgramRerun.h"
#include "support/WidgetGrab.h"
#include "ui/mainwindow/HoverPanel.h"
#include "ui/mainwindow/SilentInputBadge.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ToolbarAudioMetersTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Five tracks, of which index 1 is disabled and index 2 muted. The enabled ones are 0, 2, 3 and 4,
// so the three bars stand for tracks 0, 2 and 3, and a bar's position differs from its track index
// after the first.
struct MetersRig : ToolbarFixture {
    // Held by pointer so that it can be built after the tracks exist, and so that a test can
    // destroy it while the scheduler is still there to inspect.
    std::unique_ptr<ToolbarAudioMeters> meters;

    MetersRig()
    {
        audioSetup->setTracks({track(QStringLiteral("Stage")), track(QStringLiteral("Off"), false),
                               track(QStringLiteral("Band"), true, true), track(QStringLiteral("Room")),
                               track(QStringLiteral("Spare"))});
        audioSetup->setOutputBuses({bus(QStringLiteral("Main")), bus(QStringLiteral("Foldback"))});
        meters = std::make_unique<ToolbarAudioMeters>(environment, *audioSetup);
        meters->resize(meters->sizeHint());
        meters->move(500, 400);
        meters->show();
        processEvents();
    }

    // The values go by track index, not by bar position, and the list may be shorter than the five
    // tracks.
    void levels(const QList<float>& values) { audioSetup->meters().setTrackLevels(values); }
};

TEST(ToolbarAudioMeters, ShowsTheFirstThreeEnabledTracksAndTheirLevels)
{
    MetersRig rig;
    // The 0.9 belongs to the disabled track and appears in no bar. The third bar reads index 3,
    // which is 0.95, and its peak is looked up by that same track index.
    rig.levels({0.5f, 0.9f, 0.2f, 0.95f});
    const auto bars = rig.meters->shownBars();
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[0].index, 0);
    EXPECT_EQ(bars[1].index, 2);
    EXPECT_TRUE(bars[1].isMuted);
    EXPECT_EQ(bars[2].index, 3);
    EXPECT_FLOAT_EQ(bars[2].level, 0.95f);
    EXPECT_FLOAT_EQ(rig.meters->peakState().peak(3), 0.95f);

    // Pixels: the fourth segment of the first bar (level 0.5 lights three) is
    // dim, the third lit green; the room bar's top segment lit red.
    const QImage picture = grabToPng(*rig.meters, QStringLiteral("toolbar-meters-live"));
    const QRect first = rig.meters->barRect(0);
    const QRect lowGreen(first.left() + 1, first.bottom() - 12, first.width() - 2, 2);
    EXPECT_GT(pixelsNear(picture, lowGreen, QColor::fromRgbF(0.12f, 0.88f, 0.25f), 30), 0);
    // Rectangles are asked for by position on the strip, so the track with index 3 is found at bar
    // 2.
    const QRect room = rig.meters->barRect(2);
    const QRect top(room.left() + 1, room.top() + 1, room.width() - 2, 2);
    EXPECT_GT(pixelsNear(picture, top, QColor::fromRgbF(0.96f, 0.18f, 0.12f), 30), 0);
}

TEST(ToolbarAudioMeters, LevelsRefreshThePeaksAtMostEveryFiftyMilliseconds)
{
    MetersRig rig;
    rig.levels({0.3f});
    // Showing the strip may already have painted it, so only the difference from this count is
    // judged.
    const int paintsBefore = rig.meters->paintCount();
    // The meters publish at 30 Hz for two seconds: 60 values.
    for (int i = 0; i < 60; ++i) {
        // The level climbs from 0.0 to 0.9 and starts over, so no two neighbouring updates are
        // equal and each one gives a reason to repaint.
        rig.levels({float(i % 10) / 10.0f, 0, 0, 0});
        rig.advance(33ms);
    }
    processEvents();
    const int paints = rig.meters->paintCount() - paintsBefore;
    EXPECT_GT(paints, 0);
    // Sixty updates 33 ms apart take 1980 ms, which holds 39 full intervals of 50 ms. A strip that
    // repainted for each update would reach 60 and fail.
    EXPECT_LE(paints, 42);  // 20 a second, and one for the first value
}

TEST(ToolbarAudioMeters, AHiddenStripIgnoresLevelsAndPaintsNothing)
{
    MetersRig rig;
    rig.meters->hide();
    // The hide is fully handled before the count is taken, so a paint still waiting from before is
    // not blamed on the levels.
    processEvents();
    const int paints = rig.meters->paintCount();
    rig.levels({0.9f, 0, 0, 0.9f});
    rig.advance(1s);
    processEvents();
    EXPECT_EQ(rig.meters->paintCount(), paints);
    EXPECT_FLOAT_EQ(rig.meters->peakState().peak(0), 0.0f);
    // A hidden strip must not keep a timer running either. The levels stay in the audio setup
    // meanwhile, which is where the strip finds 0.9 when it is shown again.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
    // Shown again, it catches up with the current levels at once.
    rig.meters->show();
    processEvents();
    EXPECT_FLOAT_EQ(rig.meters->peakState().peak(0), 0.9f);
}

TEST(ToolbarAudioMeters, RecChipFollowsTheRecordingFlagAndTheLtcLock)
{
    MetersRig rig;
    EXPECT_FALSE(rig.meters->showsRecChip());
    const int narrow = rig.meters->sizeHint().width();
    rig.appState.setRecording(true);
    EXPECT_TRUE(rig.meters->showsRecChip());
    EXPECT_GT(rig.meters->sizeHint().width(), narrow);

    struct Case {
        LTCStatus status;
        QColor colour;
        const char* name;
    };
    // The chip stays up for each signal state and changes colour only: green when locked, yellow
    // when weak, red when there is none.
    for (const Case& c : {Case{LTCStatus::locked, QColor::fromRgbF(0.2f, 0.9f, 0.2f), "toolbar-meters-rec-locked"},
                          Case{LTCStatus::weakSignal, QColor::fromRgbF(1.0f, 0.8f, 0.0f), "toolbar-meters-rec-weak"},
                          Case{LTCStatus::noSignal, QColor::fromRgbF(0.95f, 0.15f, 0.15f), "toolbar-meters-rec-none"}}) {
        rig.appState.setLtcStatus(c.status);
        // The chip widens the size hint, and with no layout the strip would otherwise stay too
        // narrow to draw it.
        rig.meters->resize(rig.meters->sizeHint());
        const QImage picture = grabToPng(*rig.meters, QString::fromLatin1(c.name), rig.meters->sizeHint());
        EXPECT_GT(pixelsNear(picture, rig.meters->recChipRect(), c.colour, 40), 6) << c.name;
    }
    rig.appState.setRecording(false);
    EXPECT_FALSE(rig.meters->showsRecChip());
}

TEST(ToolbarAudioMeters, PlaybackShowsTheBusesAndARefusedSwitchKeepsTheInputs)
{
    MetersRig rig;
    rig.appState.setRecording(true);
    rig.appState.switchMode(AppMode::playback);  // refused while recording
    EXPECT_EQ(rig.meters->shownBars().size(), 3);
    // The refused switch is not remembered: once the recording has ended, the mode has to be
    // switched again.
    rig.appState.setRecording(false);
    rig.appState.switchMode(AppMode::playback);
    rig.audioSetup->meters().setOutputBusLevels({0.6f, 0.1f});
    processEvents();
    const auto bars = rig.meters->shownBars();
    // The bars now stand for the two buses, and their levels come from a separate list, so track
    // levels no longer matter here.
    ASSERT_EQ(bars.size(), 2);
    EXPECT_FLOAT_EQ(bars[0].level, 0.6f);
    EXPECT_FALSE(rig.meters->showsRecChip());
    // Paused player: no hold, the bus peak falls at the next update.
    rig.advance(100ms);
    rig.audioSetup->meters().setOutputBusLevels({0.0f, 0.0f});
    processEvents();
    // A held peak would still read 0.6 at this point, 100 ms after it was reached.
    EXPECT_LT(rig.meters->peakState().peak(0), 0.6f);
}

TEST(ToolbarAudioMeters, HoveringABarOpensAPanelThatNeverGrabsThePointer)
{
    MetersRig rig;
    const QRect bar = rig.meters->barRect(1);  // track index 2
    toolbarMove(*rig.meters, bar.center());
    processEvents();
    ASSERT_EQ(rig.meters->hover().shown(), 2);
    HoverPanel* panel = rig.meters->detailsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // Qt's tooltip window type contains the bits of the popup type, so testing for a popup alone
    // would also reject a tooltip. Only a real popup, which grabs mouse and keyboard, is ruled
    // out.
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::Popup) && !panel->windowFlags().testFlag(Qt::ToolTip));
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);

    // Onto the next bar: switches at once.
    toolbarMove(*rig.meters, rig.meters->barRect(2).center());
    EXPECT_EQ(rig.meters->hover().shown(), 3);
    // Away: closes a quarter second later, and the panel goes with it.
    toolbarMove(*rig.meters, QPoint(1, 1));
    rig.advance(240ms);
    EXPECT_EQ(rig.meters->hover().shown(), 3);
    rig.advance(10ms);
    EXPECT_EQ(rig.meters->hover().shown(), std::nullopt);
    EXPECT_EQ(rig.meters->detailsPanel(), nullptr);
}

TEST(ToolbarAudioMeters, DestroyedWithWorkPendingLeavesNothingScheduled)
{
    MetersRig rig;
    rig.levels({0.2f});
    // The first value was taken at once and opened a 50 ms interval; this one falls inside it and
    // has to wait.
    rig.levels({0.4f});  // waits for the end of the interval
    toolbarMove(*rig.meters, rig.meters->barRect(0).center());
    toolbarMove(*rig.meters, QPoint(1, 1));  // a close waits too
    EXPECT_GT(rig.scheduler.pendingCount(), 0u);
    rig.meters.reset();
    // Both the delayed refresh and the delayed close must be cancelled by the destructor. A
    // leftover would run on the destroyed strip during the advance below.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
    rig.advance(1s);
}

}  // namespace

namespace {

TEST(ToolbarAudioMeters, TheSilentBadgeShowsOverTheInputsOnceTheSilencePassesTheThreshold)
{
    MetersRig rig;
    // No levels are published in this test, so the silence is counted from this moment.
    rig.audioSetup->setLiveSince(rig.audioSetup->monotonicNow());
    SilentInputBadge* badge = rig.meters->silentBadge();
    ASSERT_NE(badge, nullptr);
    // The badge lies over the bars, so without this attribute it would swallow the mouse moves
    // that open their panels.
    EXPECT_TRUE(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
    rig.advance(59s);
    EXPECT_TRUE(badge->text().isEmpty());
    // The threshold is reached at exactly 60 seconds, and the text then counts on by the second.
    rig.advance(1s);
    EXPECT_EQ(badge->text(), "SILENT 1:00");
    rig.advance(5s);
    EXPECT_EQ(badge->text(), "SILENT 1:05");
    const QImage picture = grabToPng(*rig.meters, QStringLiteral("toolbar-meters-silent"));
    EXPECT_GT(pixelsNear(picture, badge->geometry(), QColor(255, 69, 58), 60), 4);
    rig.defaults.set(QStringLiteral("corvallet.audio.silentAlertEnabled"), false);
    // The changed setting is noticed at the next one-second tick, not when it is stored.
    rig.advance(1s);
    EXPECT_TRUE(badge->text().isEmpty());
    rig.appState.switchMode(AppMode::playback);
    EXPECT_FALSE(badge->isVisible());
}

}  // namespace

namespace {

// The badge whole inside the INPUT chip, for a short and an hours-long
// silence, idle and during a take (beside the REC pill, never on it), with
// the fonts of whatever display it runs on.
void expectTheSilentBadgeWhole()
{
    MetersRig rig;
    rig.audioSetup->setLiveSince(rig.audioSetup->monotonicNow());
    SilentInputBadge* badge = rig.meters->silentBadge();
    ASSERT_NE(badge, nullptr);
    for (const bool recording : {false, true}) {
        rig.appState.setRecording(recording);
        // The waits add up within one rig: after the first 65 s the second wait brings the silence
        // to 36065 s, a little over ten hours, which needs a much longer text.
        for (const auto silence : {std::chrono::seconds(65), std::chrono::seconds(36000)}) {
            rig.advance(silence);
            ASSERT_FALSE(badge->text().isEmpty());
            rig.meters->resize(rig.meters->sizeHint());
            processEvents();
            const std::string shown = badge->text().toStdString() + (recording ? ", recording" : ", idle");
            EXPECT_TRUE(rig.meters->rect().contains(badge->geometry()))
                << shown << ": badge " << badge->geometry().x() << "," << badge->geometry().y() << " "
                << badge->width() << "x" << badge->height() << " in a chip " << rig.meters->width() << "x"
                << rig.meters->height();
            // Lying inside the badge is not enough, as a squeezed rectangle would too. It must
            // also be at least as wide and high as the font needs for the whole text, so that
            // nothing is cut off.
            const QRect text = badge->textRect();
            EXPECT_TRUE(badge->rect().contains(text)) << shown;
            EXPECT_GE(text.width(), QFontMetrics(badge->textFont()).horizontalAdvance(badge->text())) << shown;
            EXPECT_GE(text.height(), QFontMetrics(badge->textFont()).height()) << shown;
            EXPECT_EQ(rig.meters->showsRecChip(), recording) << shown;
            // The capsule has fractional edges in the badge's own coordinates. It is rounded
            // outwards to whole pixels and moved by the badge's position, so that it can be
            // compared with the chip's rectangle in the strip's coordinates.
            const QRect drawn = badge->capsuleRect().toAlignedRect().translated(badge->pos());
            EXPECT_FALSE(drawn.intersects(rig.meters->recChipRect()))
                << shown << ": badge " << drawn.x() << ".." << drawn.right() << " on the REC pill at "
                << rig.meters->recChipRect().x() << ".." << rig.meters->recChipRect().right();
            // The meters' bars stay where the caption is, under the badge.
            for (int bar = 0; bar < int(rig.meters->shownBars().size()); ++bar)
                EXPECT_FALSE(rig.meters->barRect(bar).intersects(rig.meters->recChipRect())) << shown;
        }
    }
    rig.appState.setRecording(false);
}

TEST(ToolbarAudioMeters, TheSilentBadgeLiesWholeInsideTheInputChip)
{
    expectTheSilentBadgeWhole();
}

constexpr const char* kOnDisplay = "CORVALLET_METERS_ON_X11";

TEST(ToolbarAudioMetersX11, TheSilentBadgeLiesWholeInsideTheInputChipOnARealDisplay)
{
    // The test runs in two roles. Without the variable it starts itself again on a private
    // display; the second process finds the variable set, makes the real check and returns, which
    // stops it from starting a third.
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        // Guards against a pass on another platform plugin, whose fonts would say nothing about
        // X11.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectTheSilentBadgeWhole();
        return;
    }
    test::expectPassOnPrivateXDisplay(QStringLiteral("ToolbarAudioMetersX11.*"), QString::fromLatin1(kOnDisplay));
}

}  // namespace

namespace {

TEST(ToolbarAudioMeters, MovingFromABarIntoItsPanelKeepsThePanelOpen)
{
    MetersRig rig;
    toolbarMove(*rig.meters, rig.meters->barRect(0).center());
    HoverPanel* panel = rig.meters->detailsPanel();
    ASSERT_NE(panel, nullptr);
    toolbarMove(*rig.meters, QPoint(1, 1));
    rig.advance(200ms);
    // The enter event is made by hand and sent straight to the panel, 200 ms into the 250 ms wait.
    // It has to cancel the waiting close, or the next second would end the panel.
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), panel->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(panel, &enter);
    rig.advance(1s);
    EXPECT_EQ(rig.meters->hover().shown(), 0);
    // The same pointer shows that the panel stayed open and was not closed and built anew.
    EXPECT_EQ(rig.meters->detailsPanel(), panel);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    // Leaving the panel starts a fresh wait of the full 250 ms; the 200 ms spent earlier do not
    // count.
    rig.advance(250ms);
    EXPECT_EQ(rig.meters->detailsPanel(), nullptr);
}

}  // namespace

}  // namespace ToolbarAudioMetersTest_cpp
