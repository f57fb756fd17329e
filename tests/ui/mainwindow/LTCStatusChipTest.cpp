/*
 * Exercises the toolbar's timecode chip with events sent by hand and time moved by the test, so
 * neither the real pointer nor the clock on the wall matters. The first tests call the caption and
 * explanation functions directly with tables of inputs. The others build a ChipRig, change the
 * shared AppState or the record trigger, and read back the chip's caption, colour, picture and
 * hover panel. The trigger has to be in the environment before the chip is constructed from it,
 * and the rig's constructor keeps that order.
 */
#include "ToolbarFixture.h"

#include "support/WidgetGrab.h"
#include "timecode/TimecodeRecordTrigger.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/mainwindow/HoverPanel.h"
#include "ui/mainwindow/LTCChipText.h"
#include "ui/mainwindow/LTCStatusChip.h"
#include "ui/mainwindow/TimecodeArmPanel.h"

#include <QApplication>
#include <QEnterEvent>

#include <gtest/gtest.h>

#include <limits>

namespace LTCStatusChipTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

TEST(LTCChipText, CaptionsByStatusWithTheArmedSuffix)
{
    // Source, rate and speed, in that order. A speed of 1.0 is within the 2 % band, so the caption
    // ends after the rate. The weak and missing signal captions below are asked for without a
    // lock.
    const LTCChipText::Lock proven{TimecodeSource::ltcAudio, 25.0, 1.0};
    EXPECT_EQ(LTCChipText::caption(LTCStatus::locked, false, proven), "LTC 25 fps");
    EXPECT_EQ(LTCChipText::caption(LTCStatus::weakSignal, false), "LTC WEAK");
    EXPECT_EQ(LTCChipText::caption(LTCStatus::noSignal, false), "NO LTC");
    EXPECT_EQ(LTCChipText::caption(LTCStatus::weakSignal, true), QString::fromUtf8("LTC WEAK \u00B7 ARMED"));
}

// LTC from audio says its rate only once proven, and its speed when it plays
// more than 2 % off; another source followed keeps its lock caption.
TEST(LTCChipText, TheRateOnlyOnceProvenAndTheSpeedWhenOff)
{
    struct Case {
        LTCChipText::Lock lock;
        bool armed;
        const char* caption;
    };
    // The band is tested on the exact speed and the text is rounded afterwards: 1.019 is 1.9 % off
    // and stays silent, while 0.979 is 2.1 % off and prints as 0.98x. The mtc row carries a rate
    // of 25 and still reads LTC LOCK, because the rate is shown for ltcAudio alone. The armed
    // suffix comes last, after any speed.
    const Case cases[] = {
        {{TimecodeSource::ltcAudio, std::nullopt, std::nullopt}, false, "LTC locking"},
        {{TimecodeSource::ltcAudio, std::nullopt, std::nullopt}, true, "LTC locking \u00B7 ARMED"},
        {{TimecodeSource::ltcAudio, 25.0, 0.9}, false, "LTC 25 fps \u00B7 0.90x"},
        {{TimecodeSource::ltcAudio, 29.97, 1.1}, true, "LTC 29.97 fps \u00B7 1.10x \u00B7 ARMED"},
        {{TimecodeSource::ltcAudio, 24.0, 1.019}, false, "LTC 24 fps"},
        {{TimecodeSource::ltcAudio, 24.0, 0.979}, false, "LTC 24 fps \u00B7 0.98x"},
        {{TimecodeSource::ltcAudio, 30.0, std::nullopt}, false, "LTC 30 fps"},
        {{TimecodeSource::mtc, 25.0, std::nullopt}, false, "LTC LOCK"},
        {{TimecodeSource::artnet, std::nullopt, std::nullopt}, false, "LTC LOCK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LTCChipText::caption(LTCStatus::locked, c.armed, c.lock), QString::fromUtf8(c.caption)) << c.caption;
}

TEST(LTCChipText, ArmExplanationNamesTheStopDelayInWholeSeconds)
{
    struct Case {
        double delay;
        const char* seconds;
    };
    // Fractions are cut off, not rounded, so 12.9 gives 12 and 0.4 gives 0. Negative delays and
    // NaN count as 0. Infinity and 1e300 are held at 4.6e18, which still fits a signed 64-bit
    // integer (about 9.2e18), where converting the raw double would be undefined.
    const Case cases[] = {{30, "30"},
                          {12.9, "12"},
                          {0.4, "0"},
                          {-3, "0"},
                          {std::numeric_limits<double>::quiet_NaN(), "0"},
                          {std::numeric_limits<double>::infinity(), "4600000000000000000"},
                          {1e300, "4600000000000000000"}};
    for (const Case& c : cases) {
        EXPECT_EQ(LTCChipText::armExplanation(true, c.delay),
                  QStringLiteral("Armed. A take starts when timecode has run for a full second, and stops ")
                      + QLatin1String(c.seconds)
                      + QStringLiteral(" seconds after it goes quiet. It only stops a take it started."))
            << c.delay;
    }
    EXPECT_EQ(LTCChipText::armExplanation(false, 30),
              "Off. Arm it and a take starts by itself when timecode runs. Arming does not start a take.");
}

// A live or recorded chip on top of the toolbar fixture. Members are destroyed in reverse order,
// so the chip goes before the trigger, and both go before the fixture's defaults and scheduler
// that the trigger was given pointers to.
struct ChipRig : ToolbarFixture {
    std::unique_ptr<TimecodeRecordTrigger> trigger;
    std::unique_ptr<LTCStatusChip> chip;

    // Without an argument the chip follows the live state; with a timecode it starts as the
    // recorded variant.
    explicit ChipRig(std::optional<QString> recorded = std::nullopt)
    {
        TimecodeRecordTrigger::Options options;
        // The trigger writes to the fixture's own defaults, which is how a test can read back what
        // arming stored.
        options.defaults = &defaults;
        options.scheduler = &scheduler;
        options.log = [](const QString&, const QString&, const QString&) {};
        options.telemetry = [](const QString&, const QString&, const QString&) {};
        trigger = std::make_unique<TimecodeRecordTrigger>(options);
        // Set before the chip is built, so the environment handed to its constructor already
        // carries the trigger.
        environment.timecodeRecordTrigger = trigger.get();
        chip = std::make_unique<LTCStatusChip>(environment, recorded);
        chip->resize(chip->sizeHint());
        // Away from the pointer, so only the events the test sends hover it.
        chip->move(500, 400);
        chip->show();
        processEvents();
    }

    void hoverChip(bool inside)
    {
        if (inside) {
            // sendEvent delivers synchronously, so the effect of the hover can be checked as soon
            // as this helper returns.
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), chip->mapToGlobal(QPointF(2, 2)));
            QApplication::sendEvent(chip.get(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(chip.get(), &leave);
        }
    }

    void hoverPanel(bool inside)
    {
        // A failed ASSERT leaves this helper only, not the test that called it; it keeps the sends
        // below from getting a null receiver.
        ASSERT_NE(chip->armPanel(), nullptr);
        if (inside) {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(chip->armPanel(), &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(chip->armPanel(), &leave);
        }
    }
};

TEST(LTCStatusChip, FollowsTheLockStatusTheClockAndTheTrigger)
{
    ChipRig rig;
    rig.appState.timecodeClock().setCurrentLTC(QStringLiteral("10:00:01:12"));
    EXPECT_EQ(rig.chip->timecodeText(), "10:00:01:12");
    struct Case {
        LTCStatus status;
        QColor colour;
        const char* caption;
    };
    // The rate is set ahead of the loop because a locked status without one would read "LTC
    // locking".
    rig.appState.setDetectedFps(25.0);
    for (const Case& c : {Case{LTCStatus::locked, QColor::fromRgbF(0.2f, 0.9f, 0.2f), "LTC 25 fps"},
                          Case{LTCStatus::weakSignal, QColor::fromRgbF(1.0f, 0.8f, 0.0f), "LTC WEAK"},
                          Case{LTCStatus::noSignal, QColor::fromRgbF(0.95f, 0.15f, 0.15f), "NO LTC"}}) {
        rig.appState.setLtcStatus(c.status);
        EXPECT_EQ(rig.chip->captionText(), QLatin1String(c.caption));
        EXPECT_EQ(rig.chip->colour(), c.colour);
        // The picture's name is made from the caption: "LTC 25 fps" becomes ltc-chip-ltc-25-fps.
        const QImage picture = grabToPng(*rig.chip, QStringLiteral("ltc-chip-") + QLatin1String(c.caption).toString().toLower().replace(' ', '-'),
                                         rig.chip->sizeHint());
        // The dot in the status colour.
        EXPECT_GT(pixelsNear(picture, QRect(9, rig.chip->height() / 2 - 2, 7, 4), c.colour, 30), 4) << c.caption;
    }
    // The loop ended on noSignal, so the suffix is added to that caption and taken away again.
    rig.trigger->setEnabled(true);
    EXPECT_EQ(rig.chip->captionText(), QString::fromUtf8("NO LTC \u00B7 ARMED"));
    rig.trigger->setEnabled(false);
    EXPECT_EQ(rig.chip->captionText(), "NO LTC");
}

TEST(LTCStatusChip, ThePanelStaysOpenFromChipToPanelAndClosesAQuarterSecondAfterTheLastLeave)
{
    ChipRig rig;
    rig.hoverChip(true);
    ASSERT_NE(rig.chip->armPanel(), nullptr);
    EXPECT_TRUE(rig.chip->armPanel()->isVisible());
    // The panel opens without grabbing the mouse, so ordinary enter and leave events still reach
    // the chip.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    rig.hoverChip(false);
    // 200 ms is inside the 250 ms closing delay. Entering the panel must cancel the pending close,
    // which the full second that follows would otherwise run out.
    rig.advance(200ms);
    rig.hoverPanel(true);
    rig.advance(1s);
    ASSERT_NE(rig.chip->armPanel(), nullptr);
    rig.hoverPanel(false);
    // The delay counts anew from this last leave: still open at 249 ms, gone at 250 ms.
    rig.advance(249ms);
    EXPECT_NE(rig.chip->armPanel(), nullptr);
    rig.advance(1ms);
    EXPECT_EQ(rig.chip->armPanel(), nullptr);
}

TEST(LTCStatusChip, TheArmSwitchArmsTheTriggerAndTheTextsFollow)
{
    ChipRig rig;
    // A fractional delay, so the explanation below also shows the cut to 12 whole seconds on its
    // way from the trigger to the panel.
    rig.trigger->setStopDelay(12.9);
    rig.hoverChip(true);
    auto* panel = dynamic_cast<TimecodeArmPanel*>(rig.chip->armPanel()->content());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 290);
    EXPECT_TRUE(panel->explanation().startsWith(QStringLiteral("Off.")));
    EXPECT_TRUE(panel->statusLine().isEmpty());
    panel->armSwitch()->click();
    EXPECT_TRUE(rig.trigger->enabled());
    EXPECT_FALSE(rig.appState.isRecording());  // arming starts no take
    EXPECT_TRUE(panel->explanation().contains(QStringLiteral("stops 12 seconds after")));
    EXPECT_EQ(panel->statusLine(), "Waiting for timecode");
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.tcTrigger.enabled")), true);
    // Disarmed elsewhere: the switch follows.
    rig.trigger->setEnabled(false);
    EXPECT_FALSE(panel->armSwitch()->isChecked());
    EXPECT_TRUE(panel->statusLine().isEmpty());
}

TEST(LTCStatusChip, TheRecordedVariantIgnoresTheLiveStateAndNeverOpensThePanel)
{
    ChipRig rig(QStringLiteral("01:02:03:04"));
    // Lock and arming are both set so that any live state leaking into the recorded chip would
    // show in its caption or colour.
    rig.appState.setLtcStatus(LTCStatus::locked);
    rig.trigger->setEnabled(true);
    EXPECT_EQ(rig.chip->timecodeText(), "01:02:03:04");
    EXPECT_EQ(rig.chip->captionText(), "RECORDED LTC");
    EXPECT_EQ(rig.chip->colour(), Palette::accent());
    rig.hoverChip(true);
    rig.advance(1s);
    EXPECT_EQ(rig.chip->armPanel(), nullptr);
    const QImage picture = grabToPng(*rig.chip, QStringLiteral("ltc-chip-recorded"), rig.chip->sizeHint());
    EXPECT_GT(pixelsNear(picture, QRect(0, 0, picture.width(), picture.height()), Palette::accent(), 30), 10);
    // Back to live.
    rig.chip->setPlaybackTimecode(std::nullopt);
    EXPECT_EQ(rig.chip->captionText(), QString::fromUtf8("LTC locking \u00B7 ARMED"));
}

TEST(LTCStatusChip, AnOpenPanelAndAPendingCloseDieWithTheChip)
{
    ChipRig rig;
    rig.hoverChip(true);
    // The leave starts the closing delay and no time is advanced, so the panel is still open with
    // its close pending when the chip is destroyed.
    rig.hoverChip(false);
    QPointer<HoverPanel> panel = rig.chip->armPanel();
    ASSERT_TRUE(panel);
    rig.chip.reset();
    processEvents();
    EXPECT_FALSE(panel);
    // Runs past the 250 ms at which the pending close was due. A callback that outlived the chip
    // would use freed memory here.
    rig.advance(1s);
}

}  // namespace

}  // namespace LTCStatusChipTest_cpp
