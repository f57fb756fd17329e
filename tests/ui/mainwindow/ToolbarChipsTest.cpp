/*
 * Checks the toolbar's status chips and the rules behind them: a pulse value computed from elapsed
 * time, the chips' texts and looks, the choice of the one chip to show, and a check that turns the
 * length of a silence into an optional number once a second. The choice takes its silence in that
 * same optional form, where no value means no alert. The pure rules are tested with tables of
 * values. The silence check and the pulsing chips run on a manual scheduler, so each tick happens
 * when a test moves the clock.
 */
#include "ToolbarFixture.h"

#include "support/WidgetGrab.h"
#include "ui/kit/Palette.h"
#include "ui/mainwindow/LiveStatusChipChoice.h"
#include "ui/mainwindow/PulsePhase.h"
#include "ui/mainwindow/ToolbarNotRecordingChip.h"
#include "ui/mainwindow/ToolbarSilenceCheck.h"
#include "ui/mainwindow/ToolbarSilentAudioChip.h"

#include <gtest/gtest.h>

#include <limits>

namespace ToolbarChipsTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

TEST(PulsePhase, StartsOffSwingsOnEachHalfPeriodAndBack)
{
    EXPECT_DOUBLE_EQ(PulsePhase::value(0ms, 700ms), 0.0);
    // The second argument is half a full swing: with 700 ms the value is 0.5 at 350 ms, 1 at 700
    // ms and back to 0 at 1400 ms.
    EXPECT_NEAR(PulsePhase::value(350ms, 700ms), 0.5, 1e-9);
    EXPECT_NEAR(PulsePhase::value(700ms, 700ms), 1.0, 1e-9);
    EXPECT_NEAR(PulsePhase::value(1400ms, 700ms), 0.0, 1e-9);
    // An odd number of half periods ends fully on, and after 101 of them the value must not have
    // drifted. A negative time counts as not yet started and gives 0.
    EXPECT_NEAR(PulsePhase::value(700ms * 101, 700ms), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(PulsePhase::value(-5s, 700ms), 0.0);
}

TEST(ToolbarSilentAudioChip, DurationAndTooltipTexts)
{
    struct Case {
        double seconds;
        const char* text;
    };
    ManualScheduler scheduler;
    // Whole hours add a third group: 3725 s is 3600 + 2 * 60 + 5, hence 1:02:05. Negative and
    // not-a-number durations fall back to 0:00. The null text marks the endless silence, for which
    // only some non-empty text is required.
    for (const Case& c : {Case{59, "0:59"}, Case{61, "1:01"}, Case{3725, "1:02:05"}, Case{-4, "0:00"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "0:00"},
                          Case{std::numeric_limits<double>::infinity(), nullptr}}) {
        ToolbarSilentAudioChip chip(c.seconds, scheduler);
        if (c.text) {
            EXPECT_EQ(chip.durationText(), QString::fromLatin1(c.text)) << c.seconds;
            EXPECT_EQ(chip.toolTip(), QStringLiteral("No sound on the program audio for ") + QLatin1String(c.text));
        } else {
            EXPECT_FALSE(chip.durationText().isEmpty());  // no crash and no garbage for an endless silence
        }
    }
    // The argument is the pulse, so the fill swings between these two opacities.
    EXPECT_DOUBLE_EQ(ToolbarSilentAudioChip::fillOpacity(0), 0.7);
    EXPECT_DOUBLE_EQ(ToolbarSilentAudioChip::fillOpacity(1), 0.9);
}

TEST(ToolbarNotRecordingChip, LooksAndTooltipsByLabel)
{
    ManualScheduler scheduler;
    ToolbarNotRecordingChip restarting(QStringLiteral("RESTARTING"), Palette::orange(), scheduler);
    EXPECT_EQ(restarting.toolTip(), "The recording is starting again after an encoder fault");
    ToolbarNotRecordingChip idle(QStringLiteral("NOT RECORDING"), Palette::red(), scheduler);
    EXPECT_EQ(idle.toolTip(), "No recording in progress");
    // The two ends of the pulse: off is the faint look, on the strong one, and fill, outline and
    // overall opacity all rise together.
    const auto off = ToolbarNotRecordingChip::lookAt(0);
    const auto on = ToolbarNotRecordingChip::lookAt(1);
    EXPECT_DOUBLE_EQ(off.fill, 0.16);
    EXPECT_DOUBLE_EQ(on.fill, 0.3);
    EXPECT_DOUBLE_EQ(off.stroke, 0.45);
    EXPECT_DOUBLE_EQ(on.stroke, 0.9);
    EXPECT_DOUBLE_EQ(off.opacity, 0.85);
    EXPECT_DOUBLE_EQ(on.opacity, 1.0);
}

TEST(LiveStatusChipChoice, DecidesTheSlotInOrder)
{
    using Kind = LiveStatusChipChoice::Kind;
    using In = LiveStatusChipChoice::Inputs;
    struct Case {
        In in;
        Kind kind;
        const char* label;
    };
    // After the mode and the silence, the third input asks for the not-recording chip and the
    // fourth turns it into RESTARTING, also when both are set. One of the last three being true is
    // enough to suppress NOT RECORDING. Silence goes first but only counts in live mode: 75 s in
    // playback leaves the slot empty.
    const Case cases[] = {
        {In{AppMode::live, 75.0, false, false, true, false, false}, Kind::silentAudio, ""},  // also while recording
        {In{AppMode::playback, 75.0, true, false, false, false, false}, Kind::none, ""},
        {In{AppMode::live, std::nullopt, true, false, false, false, false}, Kind::notRecording, "NOT RECORDING"},
        {In{AppMode::live, std::nullopt, false, true, false, false, false}, Kind::notRecording, "RESTARTING"},
        {In{AppMode::live, std::nullopt, true, true, false, false, false}, Kind::notRecording, "RESTARTING"},
        {In{AppMode::live, std::nullopt, false, false, false, false, false}, Kind::none, ""},
        {In{AppMode::live, std::nullopt, true, false, true, false, false}, Kind::none, ""},
        {In{AppMode::live, std::nullopt, true, false, false, true, false}, Kind::none, ""},
        {In{AppMode::live, std::nullopt, true, false, false, false, true}, Kind::none, ""},
        {In{AppMode::director, std::nullopt, true, false, false, false, false}, Kind::none, ""},
    };
    for (const Case& c : cases) {
        const auto choice = LiveStatusChipChoice::choose(c.in);
        EXPECT_EQ(choice.kind, c.kind) << c.label;
        EXPECT_EQ(choice.label, QString::fromLatin1(c.label));
    }
    // The inputs left out here take their defaults, which suppress nothing.
    EXPECT_EQ(LiveStatusChipChoice::choose({AppMode::live, std::nullopt, false, true}).tint, Palette::orange());
    EXPECT_EQ(LiveStatusChipChoice::choose({AppMode::live, std::nullopt, true, false}).tint, Palette::red());
    EXPECT_DOUBLE_EQ(LiveStatusChipChoice::choose({AppMode::live, 61.5}).silentSeconds, 61.5);
}

TEST(ToolbarSilenceCheck, NextValueNeedsTheAlertOnAndTheThresholdReached)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The threshold itself already counts: 60.0 against 60.0 reports, 59.9 does not.
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(true, 60.0, 60.0), 60.0);
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(true, 59.9, 60.0), std::nullopt);
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(false, 600.0, 60.0), std::nullopt);
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(true, std::nullopt, 60.0), std::nullopt);
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(true, nan, 60.0), std::nullopt);
    // Infinity is above the threshold and still gives no value, so a chip fed from this check gets
    // finite seconds only.
    EXPECT_EQ(ToolbarSilenceCheck::nextValue(true, std::numeric_limits<double>::infinity(), 60.0), std::nullopt);
}

// The silence starts when the rig is built and is never broken by a level, so the time advanced
// equals the length of the silence.
struct SilenceRig : ToolbarFixture {
    std::unique_ptr<ToolbarSilenceCheck> check;
    int changes = 0;

    SilenceRig()
    {
        audioSetup->setTracks({track(QStringLiteral("Stage"))});
        // Set before the check is built, so that it finds a start time for the silence from its
        // first tick.
        audioSetup->setLiveSince(audioSetup->monotonicNow());
        check = std::make_unique<ToolbarSilenceCheck>(*audioSetup, scheduler);
        QObject::connect(check.get(), &ToolbarSilenceCheck::idleSilentSecondsChanged, [this] { ++changes; });
    }
};

TEST(ToolbarSilenceCheck, ReportsTheSilenceOnceASecondFromTheThresholdOn)
{
    SilenceRig rig;
    rig.advance(59s);
    EXPECT_EQ(rig.check->idleSilentSeconds(), std::nullopt);
    EXPECT_EQ(rig.changes, 0);  // none to none changes nothing
    rig.advance(1s);
    ASSERT_TRUE(rig.check->idleSilentSeconds().has_value());
    EXPECT_NEAR(*rig.check->idleSilentSeconds(), 60.0, 1e-6);
    rig.advance(5s);
    EXPECT_NEAR(*rig.check->idleSilentSeconds(), 65.0, 1e-6);
    // One change when the value appears at 60 s and one for each of the five seconds up to 65.
    EXPECT_EQ(rig.changes, 6);
    // Switched off: back to none on the next tick.
    rig.defaults.set(QStringLiteral("corvallet.audio.silentAlertEnabled"), false);
    rig.advance(1s);
    EXPECT_EQ(rig.check->idleSilentSeconds(), std::nullopt);
}

TEST(ToolbarSilenceCheck, TheAlertStaysOnWhenItsSettingIsOfTheWrongKind)
{
    struct Case {
        QVariant stored;
        bool on;
    };
    // Only a stored boolean false switches the alert off. QVariant::toBool() would turn the text
    // "false" into false and silence the alert, so the stored type has to be looked at before the
    // value.
    const Case cases[] = {{QVariant(), true},
                          {QVariant(QStringLiteral("no")), true},
                          {QVariant(QStringLiteral("false")), true},
                          {QVariant(qint64(2)), true},
                          {QVariant(QVariantList{false}), true},
                          {QVariant(false), false},
                          {QVariant(true), true}};
    for (const Case& c : cases) {
        // A new rig for each case, so that the silence starts from zero again.
        SilenceRig rig;
        rig.defaults.set(QStringLiteral("corvallet.audio.silentAlertEnabled"), c.stored);
        // One second past the default threshold of 60 s, so an alert that is on has a value by
        // now.
        rig.advance(61s);
        EXPECT_EQ(rig.check->idleSilentSeconds().has_value(), c.on) << c.stored.toString().toStdString();
    }
}

TEST(ToolbarSilenceCheck, TheThresholdIsHeldWithinTenToSixHundredSeconds)
{
    struct Case {
        QVariant stored;
        std::chrono::seconds firstAt;
    };
    // A number below the range is raised to its lower end, so 5 reports at 10 s, while 20 is used
    // as it is. A number stored as text and a not-a-number are not used, and the default of 60 s
    // applies.
    const Case cases[] = {{QVariant(5.0), 10s},
                          {QVariant(20.0), 20s},
                          {QVariant(QStringLiteral("20")), 60s},
                          {QVariant(std::numeric_limits<double>::quiet_NaN()), 60s}};
    for (const Case& c : cases) {
        SilenceRig rig;
        rig.defaults.set(QStringLiteral("corvallet.audio.silentAlertSeconds"), c.stored);
        // Each threshold is pinned from both sides: nothing one second before it, a value once it
        // is reached.
        rig.advance(c.firstAt - 1s);
        EXPECT_FALSE(rig.check->idleSilentSeconds().has_value()) << c.stored.toString().toStdString();
        rig.advance(1s);
        EXPECT_TRUE(rig.check->idleSilentSeconds().has_value()) << c.stored.toString().toStdString();
    }
}

TEST(ToolbarSilenceCheck, StopsWithItsOwner)
{
    SilenceRig rig;
    rig.check.reset();
    // The repeating tick must end with the check, or it would later run on a destroyed object.
    EXPECT_EQ(rig.scheduler.pendingCount(), 0u);
}

TEST(ToolbarPulsingChips, PulseFromOffWhileShownRepaintAtMostThirtyTimesASecondAndStopWhenHidden)
{
    ToolbarFixture fx;
    ToolbarNotRecordingChip chip(QStringLiteral("NOT RECORDING"), Palette::red(), fx.scheduler);
    chip.resize(chip.sizeHint());
    EXPECT_FALSE(chip.isPulsing());
    chip.show();
    processEvents();
    EXPECT_TRUE(chip.isPulsing());
    EXPECT_DOUBLE_EQ(chip.pulse(), 0.0);
    const QImage offLook = grabToPng(chip, QStringLiteral("chip-not-recording-off"));
    // Read after the picture is taken, so that a paint made for the grab is not counted as a
    // pulse.
    const int before = chip.paintCount();
    // Qt merges repaint requests made before events are handled, so the second is walked in small
    // steps instead of one jump.
    for (int i = 0; i < 100; ++i)
        fx.advance(10ms);  // one second
    processEvents();
    const int paints = chip.paintCount() - before;
    EXPECT_GE(paints, 20);
    // Thirty repaints in the second and one spare for the edge; the lower limit of 20 shows that
    // the pulse really runs.
    EXPECT_LE(paints, 31);
    fx.scheduler.advance(1100ms);  // 2.1 s after it appeared: three half periods, pulse on
    EXPECT_NEAR(chip.pulse(), 1.0, 1e-6);
    const QImage onLook = grabToPng(chip, QStringLiteral("chip-not-recording-on"));
    // Pulse on: a stronger red fill in the middle of the capsule.
    const QRect middle(chip.width() / 2, 2, 6, 2);
    EXPECT_GT(onLook.pixelColor(middle.center()).red(), offLook.pixelColor(middle.center()).red());

    chip.hide();
    processEvents();
    EXPECT_FALSE(chip.isPulsing());
    // The count is taken after the hide has been handled, so it must stay the same through the
    // next two seconds.
    const int hidden = chip.paintCount();
    fx.advance(2s);
    EXPECT_EQ(chip.paintCount(), hidden);
    // Shown again it starts from off.
    chip.show();
    processEvents();
    // The pulse counts from the moment of showing. Had it gone on from the earlier start, it would
    // be somewhere in mid-swing.
    EXPECT_DOUBLE_EQ(chip.pulse(), 0.0);
}

TEST(ToolbarPulsingChips, TheSilentChipPicture)
{
    ToolbarFixture fx;
    ToolbarSilentAudioChip chip(65, fx.scheduler);
    chip.show();
    const QImage picture = grabToPng(chip, QStringLiteral("chip-audio-silent"), chip.sizeHint());
    // The chip has just appeared, so its pulse is off and its fill is red at 0.7, here laid over
    // black to get the colour to look for. The patch sits at half height close to the left end.
    EXPECT_GT(pixelsNear(picture, QRect(2, chip.height() / 2 - 1, 4, 2),
                         composited(Palette::withOpacity(Palette::red(), 0.7), QColor(0, 0, 0)), 40),
              0);
    EXPECT_GT(chip.sizeHint().width(), 120);
}

}  // namespace

}  // namespace ToolbarChipsTest_cpp
