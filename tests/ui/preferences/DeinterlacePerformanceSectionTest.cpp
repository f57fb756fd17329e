/*
 * Works the deinterlace, TimeWarp and low power controls of a shown section and checks what each
 * one changes. A click or slider move must reach the deinterlacer or the app state, the stored
 * defaults and the section's own labels. Other tests go the opposite way: they change the state
 * directly, run events and expect the widgets to follow. Every test builds its own rig and then
 * the section from the rig's env, so nothing carries over between tests. Widgets are found by
 * object name, so renaming one in the section breaks its lookup here.
 */
#include "platform/diagnostics/MachineCapability.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/DeinterlacePerformanceSection.h"

#include "RecordingSectionsRig.h"

#include <QDir>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace DeinterlacePerformanceSectionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Finds the segment by its title and clicks the middle of its rectangle, so the control's own hit
// testing is exercised too. Events run before it returns, so callers can check results at once. An
// unknown title is recorded as a failure but does not stop the calling test.
void clickSegment(SegmentedControl* control, const QString& title)
{
    for (int i = 0; i < control->count(); ++i) {
        if (control->segments().at(i).title == title) {
            QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(i).center().toPoint());
            processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no segment " << title.toStdString();
}

// A negative index means that no segment is selected. It gives an empty string, so a comparison
// with a title fails cleanly and at() is not called out of range.
QString selectedTitle(const SegmentedControl* control)
{
    return control->currentIndex() < 0 ? QString() : control->segments().at(control->currentIndex()).title;
}

// Describes a made-up computer, so the tests do not depend on the one they run on. Memory is
// multiplied as a double and only then cut to whole bytes, so a fraction of a GiB works. An empty
// encoder means none was found.
MachineCapability machine(int cores, double gib, const QString& encoder)
{
    MachineCapability capability;
    capability.logicalCores = cores;
    capability.memoryBytes = std::int64_t(gib * double(MachineCapability::kGiB));
    capability.hardwareEncoder = encoder;
    return capability;
}

}  // namespace

TEST(DeinterlacePerformanceSection, NothingStoredShowsAutoTimeWarpOfFourHoursAndAutomaticPower)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);

    EXPECT_EQ(selectedTitle(named<SegmentedControl>(section, QStringLiteral("deinterlaceMode"))), QStringLiteral("Auto"));
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("deinterlaceStatus"))->text(),
              QStringLiteral("Filters only when the source is interlaced. None seen right now."));
    EXPECT_TRUE(named<ToggleSwitch>(section, QStringLiteral("timeWarpEnabled"))->isChecked());
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("timeWarpRingLabel"))->text(), QStringLiteral("4 hours buffer"));
    // The slider counts minutes: 240 is the four hours the label names.
    EXPECT_EQ(named<QSlider>(section, QStringLiteral("timeWarpRing"))->value(), 240);
    EXPECT_TRUE(named<QLabel>(section, QStringLiteral("timeWarpHelp"))->text().contains(QStringLiteral("≈ 4 GB on disk")));
    EXPECT_EQ(selectedTitle(named<SegmentedControl>(section, QStringLiteral("lowPowerSetting"))), QStringLiteral("Automatic"));
    EXPECT_TRUE(shown(named<QLabel>(section, QStringLiteral("lowPowerAutomatic"))));
}

TEST(DeinterlacePerformanceSection, TheDeinterlaceModeReachesTheDeinterlacerAndIsStored)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    auto* mode = named<SegmentedControl>(section, QStringLiteral("deinterlaceMode"));
    auto* status = named<QLabel>(section, QStringLiteral("deinterlaceStatus"));

    clickSegment(mode, QStringLiteral("Off"));
    EXPECT_EQ(rig.deinterlacer.lockedMode(), DeinterlaceMode::off);
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.deinterlaceMode")), QStringLiteral("off"));
    EXPECT_EQ(status->text(), QStringLiteral("Video is used as it arrives. Interlaced sources show combing on movement."));

    // "Always" says so even while no interlaced source is seen.
    clickSegment(mode, QStringLiteral("Always"));
    EXPECT_EQ(rig.deinterlacer.lockedMode(), DeinterlaceMode::on);
    // The store holds the mode's own word, "on", and not the segment's title "Always", so the
    // title can be reworded without losing saved settings.
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.deinterlaceMode")), QStringLiteral("on"));
    EXPECT_EQ(status->text(), QStringLiteral("Every live source is blended line by line. Use it if Auto misses an interlaced source."));

    // Changed elsewhere (another window): the picker follows.
    rig.deinterlacer.setMode(DeinterlaceMode::autoDetect);
    processEvents();
    // No click led to this change, so the picker can only have learned of it from the
    // deinterlacer.
    EXPECT_EQ(selectedTitle(mode), QStringLiteral("Auto"));
}

// The status follows what the frame path finds while the tab is open.
TEST(DeinterlacePerformanceSection, AutoSaysSoWhenAnInterlacedSourceArrives)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    auto* status = named<QLabel>(section, QStringLiteral("deinterlaceStatus"));

    // Nothing is stored, so the section is in Auto, the mode in which the status depends on what
    // the frames say.
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 32);
    frame.setFieldCount(2);  // the source says it is interlaced
    VideoSample sample;
    // The frame is moved into the sample, so its field count has to be set before this line.
    sample.image = std::move(frame);
    sample.presentationTime = MediaTime{1, 25};
    sample.duration = MediaTime{1, 25};
    rig.deinterlacer.processFrame(sample);
    // The text is waited for and not read straight away, because the finding travels from the
    // frame path to the label while events run.
    ASSERT_TRUE(waitUntil([&] { return status->text() == QStringLiteral("Interlaced source detected, de-interlacing."); }))
        << status->text().toStdString();
}

TEST(DeinterlacePerformanceSection, TimeWarpOffDisablesTheLengthAndKeepsIt)
{
    // The length is stored before the section is built: 90 minutes, which is not the default and
    // so shows whether it survives the switch.
    RecordingSectionsRig rig({{QStringLiteral("corvallet.timeWarpRingMinutes"), 90}});
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    auto* toggle = named<ToggleSwitch>(section, QStringLiteral("timeWarpEnabled"));
    auto* ringRow = named<QWidget>(section, QStringLiteral("timeWarpRingRow"));
    auto* help = named<QLabel>(section, QStringLiteral("timeWarpHelp"));
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("timeWarpRingLabel"))->text(), QStringLiteral("1 hr 30 min buffer"));
    EXPECT_TRUE(help->text().contains(QStringLiteral("≈ 1.5 GB")));

    QTest::mouseClick(toggle, Qt::LeftButton);
    processEvents();
    // An empty optional does not equal false, so this passes only if false was really written.
    EXPECT_EQ(rig.defaults->boolValue(QStringLiteral("corvallet.timeWarpEnabled")), false);
    EXPECT_FALSE(ringRow->isEnabled());
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("TimeWarp is off")));
    // Switching off greys out the row but leaves the 90 minutes in place, so switching on again
    // brings the user's length back and not the default of 240.
    EXPECT_EQ(rig.appState->timeWarpRingMinutes(), 90);

    QTest::mouseClick(toggle, Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(ringRow->isEnabled());
    EXPECT_EQ(named<QSlider>(section, QStringLiteral("timeWarpRing"))->value(), 90);
}

TEST(DeinterlacePerformanceSection, TheLengthSliderStoresWholeQuarterHours)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    auto* slider = named<QSlider>(section, QStringLiteral("timeWarpRing"));

    // Values go to the nearest quarter of an hour: 97 is 7 above 90 and 8 below 105, so it becomes
    // 90, while 100 is nearer to 105. 15 and 60 are kept and cover the labels for minutes alone
    // and for a single hour. Each value differs from the slider's last position, so setValue does
    // emit a change.
    const struct {
        int value, stored;
        const char* label;
    } cases[] = {{97, 90, "1 hr 30 min buffer"}, {100, 105, "1 hr 45 min buffer"}, {15, 15, "15 minutes buffer"},
                 {60, 60, "1 hour buffer"}};
    for (const auto& c : cases) {
        slider->setValue(c.value);
        processEvents();
        EXPECT_EQ(rig.appState->timeWarpRingMinutes(), c.stored) << c.value;
        EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.timeWarpRingMinutes")), c.stored);
        EXPECT_EQ(named<QLabel>(section, QStringLiteral("timeWarpRingLabel"))->text(), QString::fromUtf8(c.label));
    }
}

TEST(DeinterlacePerformanceSection, DuringATakeTimeWarpCannotBeChanged)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    // The take is only announced through the app state; the section has to lock its TimeWarp rows
    // from that signal alone.
    rig.appState->setRecording(true);
    processEvents();
    EXPECT_FALSE(named<ToggleSwitch>(section, QStringLiteral("timeWarpEnabled"))->isEnabled());
    EXPECT_FALSE(named<QWidget>(section, QStringLiteral("timeWarpRingRow"))->isEnabled());
    // The other rows stay live.
    EXPECT_TRUE(named<SegmentedControl>(section, QStringLiteral("deinterlaceMode"))->isEnabled());
    EXPECT_TRUE(named<SegmentedControl>(section, QStringLiteral("lowPowerSetting"))->isEnabled());
    rig.appState->setRecording(false);
    processEvents();
    // The lock must end with the take, without the tab being opened again.
    EXPECT_TRUE(named<QWidget>(section, QStringLiteral("timeWarpRingRow"))->isEnabled());
}

// "Automatic" follows what this computer was found to be, which the start-up
// probe works out off the main thread and hands to the state.
TEST(DeinterlacePerformanceSection, LowPowerFollowsTheChoiceOrThisComputer)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    auto* picker = named<SegmentedControl>(section, QStringLiteral("lowPowerSetting"));
    auto* help = named<QLabel>(section, QStringLiteral("lowPowerHelp"));
    auto* automatic = named<QLabel>(section, QStringLiteral("lowPowerAutomatic"));

    // Two cores, 4 GiB and no hardware encoder count as a weak computer, so Automatic turns low
    // power on.
    rig.appState->setMachineCapability(machine(2, 4, QString()));
    processEvents();
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("On.")));
    EXPECT_TRUE(automatic->text().startsWith(QStringLiteral("Automatic: ")));
    EXPECT_TRUE(automatic->text().endsWith(QStringLiteral("— on.")));

    // Only the encoder differs from the computer above, so it alone tips Automatic to off.
    rig.appState->setMachineCapability(machine(2, 4, QStringLiteral("VA-API (iHD) on renderD128")));
    processEvents();
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("Off.")));
    EXPECT_TRUE(automatic->text().endsWith(QStringLiteral("— off.")));

    // Automatic would say off for this computer, so a help text starting with "On." proves that
    // the user's choice wins.
    clickSegment(picker, QStringLiteral("On"));
    EXPECT_EQ(rig.appState->lowPowerSetting(), LowPowerSetting::on);
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.lowPowerSetting")), QStringLiteral("on"));
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("On.")));
    // The line about what Automatic would decide has no bearing on a fixed choice, so it is
    // hidden.
    EXPECT_FALSE(shown(automatic));

    clickSegment(picker, QStringLiteral("Off"));
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.lowPowerSetting")), QStringLiteral("off"));
    EXPECT_TRUE(help->text().startsWith(QStringLiteral("Off.")));
    EXPECT_FALSE(shown(automatic));
}

TEST(DeinterlacePerformanceSection, ShowMetadataOpensTheProjectSettings)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    showRecordingSection(section);
    QTest::mouseClick(named<QPushButton>(section, QStringLiteral("openProjectSettings")), Qt::LeftButton);
    // The button only raises a flag on the project; the test looks at that flag and needs no
    // settings window.
    EXPECT_TRUE(rig.project->showProjectSettings());
}

TEST(DeinterlacePerformanceSection, WarnsWhenTheTemporaryDiskCannotHoldTheRing)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    // Two billion bytes kept free, then room for 150 minutes of picture.
    section.diskWatch().setCheck([](const RecordingDiskCheck::Folders&) {
        RecordingDiskCheck::Report report;
        // The LL suffix matters: 150 * 60 * 266'000 is 2,394,000,000, more than a 32-bit int can
        // hold. At the same rate the default ring of 240 minutes needs 3,830,400,000 bytes, which
        // does not fit, while 120 minutes needs 1,915,200,000, which does.
        report.temporaryFreeBytes = 2'000'000'000 + 150LL * 60 * 266'000;
        return report;
    });
    // Showing the section starts the disk watch, so the made-up check has to be in place before
    // this line or the first report could come from the real disk.
    showRecordingSection(section);
    auto* warning = named<QLabel>(section, QStringLiteral("timeWarpSpaceWarning"));
    ASSERT_TRUE(waitUntil([&] { return shown(warning); }));
    // The warning names the length that would fit, here the 150 minutes, and not the length that
    // was asked for.
    EXPECT_TRUE(warning->text().contains(QStringLiteral("2 hr 30 min")));

    // A ring that fits, or no ring at all: nothing to warn about.
    rig.appState->setTimeWarpRingMinutes(120);
    processEvents();
    EXPECT_FALSE(shown(warning));
    // Going back to 240 minutes would bring the warning back by itself, so its absence below is
    // due to TimeWarp being off.
    rig.appState->setTimeWarpRingMinutes(240);
    rig.appState->setTimeWarpEnabled(false);
    processEvents();
    EXPECT_FALSE(shown(warning));
}

TEST(DeinterlacePerformanceSection, LooksAtTheTemporaryDiskOnlyWhileShown)
{
    RecordingSectionsRig rig;
    DeinterlacePerformanceSection section(rig.env);
    // Building the section must not start the watch: a tab that was created but not opened should
    // leave the disk alone.
    EXPECT_FALSE(section.diskWatch().isRunning());
    showRecordingSection(section);
    EXPECT_TRUE(section.diskWatch().isRunning());
    // No check is put in here, so this is the real look at the temporary disk, and its report
    // arrives some time after the section is shown.
    ASSERT_TRUE(waitUntil([&] { return section.diskWatch().report().has_value(); }));
    // A report can exist without a figure for the temporary disk, so the figure is checked
    // separately from the report.
    EXPECT_TRUE(section.diskWatch().report()->temporaryFreeBytes.has_value());
    section.hide();
    // No events are run after hide(), so the watch has to stop within that call.
    EXPECT_FALSE(section.diskWatch().isRunning());
}

}  // namespace DeinterlacePerformanceSectionTest_cpp
