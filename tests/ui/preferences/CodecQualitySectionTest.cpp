/*
 * Drives the codec and quality controls with mouse clicks, slider moves and direct state changes,
 * then checks that the widgets, rig.appState and the values stored in rig.defaults agree. Tests
 * build a fresh RecordingSectionsRig, some seeded with stored settings, make the section from
 * rig.env and show it before clicking or reading visibility. Widgets are looked up by object name
 * and segments by their visible title, so changing either in the section breaks the lookups here.
 * The rig is declared before the widgets, so it is destroyed after them.
 */
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/CodecQualitySection.h"
#include "ui/preferences/DeinterlacePerformanceSection.h"

#include "RecordingSectionsRig.h"

#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace CodecQualitySectionTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Clicks the centre of the segment's rectangle, so the control's own mouse handling does the
// selecting; the control needs its layout before this is called. Events are processed before
// returning, so callers can check the result at once. An unknown title records a failure but does
// not stop the calling test.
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

// A negative index means nothing is selected and gives an empty string; passing it to at() would
// be out of range.
QString selectedTitle(const SegmentedControl* control)
{
    return control->currentIndex() < 0 ? QString() : control->segments().at(control->currentIndex()).title;
}

// Gives the texts of the checked chips in ascending order of bitrate. Comparing the whole list
// with a single entry proves both that the right chip is checked and that the other listed ones
// are not.
QStringList checkedChips(const QWidget& section)
{
    QStringList checked;
    // A chip missing from the section is skipped without a failure, and a chip for a bitrate not
    // listed here goes unnoticed.
    for (const int megabits : {8, 12, 25, 45, 60}) {
        auto* chip = section.findChild<QPushButton*>(QStringLiteral("chip%1").arg(megabits));
        if (chip && chip->isChecked())
            checked.append(chip->text());
    }
    return checked;
}

}  // namespace

TEST(CodecQualitySection, NothingStoredShowsH264AtMedium)
{
    RecordingSectionsRig rig;
    CodecQualitySection section(rig.env);
    showRecordingSection(section);

    auto* codec = named<SegmentedControl>(section, QStringLiteral("videoCodec"));
    ASSERT_EQ(codec->count(), 2);  // HEVC is not offered
    EXPECT_EQ(selectedTitle(codec), QStringLiteral("H.264"));
    EXPECT_TRUE(named<QLabel>(section, QStringLiteral("codecHelp"))->text().startsWith(QStringLiteral("H.264 and HEVC record as .mp4")));
    EXPECT_EQ(selectedTitle(named<SegmentedControl>(section, QStringLiteral("quality"))), QStringLiteral("Medium"));
    EXPECT_TRUE(shown(named<QWidget>(section, QStringLiteral("presetLine"))));
    EXPECT_FALSE(shown(named<QWidget>(section, QStringLiteral("customPanel"))));
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("presetBitrate"))->text(), QStringLiteral("12 Mbps"));
    // The custom bitrate is 25 although the preset shown is 12 Mbps: displaying Medium by default
    // does not copy its bitrate, while clicking a preset does.
    EXPECT_EQ(rig.appState->customBitrateMbps(), 25);
}

TEST(CodecQualitySection, ProResHidesTheQualityRowAndH264BringsItBackUnchanged)
{
    RecordingSectionsRig rig;
    CodecQualitySection section(rig.env);
    showRecordingSection(section);
    auto* codec = named<SegmentedControl>(section, QStringLiteral("videoCodec"));
    // Medium is the default, so moving to High first lets the later checks tell a kept choice from
    // a reset one.
    clickSegment(named<SegmentedControl>(section, QStringLiteral("quality")), QStringLiteral("High"));

    clickSegment(codec, QStringLiteral("ProRes LT"));
    EXPECT_EQ(rig.appState->videoCodec(), VideoCodec::proResLT);
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.videoCodec")), QStringLiteral("ProRes LT"));
    EXPECT_FALSE(shown(section.qualityRow()));
    EXPECT_TRUE(named<QLabel>(section, QStringLiteral("codecHelp"))->text().startsWith(QStringLiteral("ProRes records as .mov")));

    clickSegment(codec, QStringLiteral("H.264"));
    EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.videoCodec")), QStringLiteral("H.264"));
    EXPECT_TRUE(shown(section.qualityRow()));
    EXPECT_EQ(rig.appState->videoQuality(), VideoQuality::high);
    EXPECT_EQ(rig.appState->customBitrateMbps(), 25);
}

// A preset also sets the custom bitrate, so "Custom" starts from it.
TEST(CodecQualitySection, CustomStartsFromTheLastPresetChosen)
{
    // With nothing stored the custom bitrate is already 25, the same as High, so the 45 and 8
    // cases are the ones that tell a copied preset from the default.
    const struct {
        const char* preset;
        const char* stored;
        int mbps;
    } cases[] = {{"High", "High", 25}, {"Very High", "Very High", 45}, {"Low", "Low", 8}};
    for (const auto& c : cases) {
        // A new rig for each case keeps the bitrate stored by the previous preset out of the next
        // one.
        RecordingSectionsRig rig;
        CodecQualitySection section(rig.env);
        showRecordingSection(section);
        auto* quality = named<SegmentedControl>(section, QStringLiteral("quality"));

        clickSegment(quality, QString::fromUtf8(c.preset));
        EXPECT_EQ(rig.defaults->stringValue(QStringLiteral("corvallet.videoQuality")), QString::fromUtf8(c.stored));
        EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.customBitrateMbps")), c.mbps) << c.preset;

        clickSegment(quality, QStringLiteral("Custom"));
        EXPECT_EQ(rig.appState->videoQuality(), VideoQuality::custom);
        EXPECT_TRUE(shown(named<QWidget>(section, QStringLiteral("customPanel"))));
        EXPECT_FALSE(shown(named<QWidget>(section, QStringLiteral("presetLine"))));
        EXPECT_EQ(named<QLabel>(section, QStringLiteral("customBitrate"))->text(), QStringLiteral("%1 Mbps").arg(c.mbps));
        EXPECT_EQ(rig.appState->customBitrateMbps(), c.mbps);
        // 25, 45 and 8 each have a chip, so exactly one must be checked.
        EXPECT_EQ(checkedChips(section), QStringList{QString::number(c.mbps)}) << c.preset;
    }
}

TEST(CodecQualitySection, ChipsAndTheSliderWriteWholeMegabits)
{
    // Starting from a stored Custom puts the section in custom mode without a click on the quality
    // control.
    RecordingSectionsRig rig({{QStringLiteral("corvallet.videoQuality"), QStringLiteral("Custom")}});
    CodecQualitySection section(rig.env);
    showRecordingSection(section);
    auto* slider = named<QSlider>(section, QStringLiteral("customSlider"));

    QTest::mouseClick(named<QPushButton>(section, QStringLiteral("chip60")), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.customBitrateMbps")), 60);
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("customBitrate"))->text(), QStringLiteral("60 Mbps"));
    EXPECT_EQ(slider->value(), 60);
    EXPECT_EQ(checkedChips(section), QStringList{QStringLiteral("60")});

    // 33 lies between the 25 and 45 chips and matches none, so the chip checked for 60 has to
    // clear. The value must differ from the current one, since setValue() signals only a change.
    slider->setValue(33);
    processEvents();
    EXPECT_EQ(rig.appState->customBitrateMbps(), 33);
    EXPECT_TRUE(checkedChips(section).isEmpty());
}

TEST(CodecQualitySection, AStoredBitrateOutsideTheSliderStaysUntilTheUserMovesIt)
{
    // 120 is beyond the slider, which stops at 80. The label keeps the real value, and the last
    // two checks catch a section that writes the clamped 80 back while setting up its slider.
    RecordingSectionsRig rig({{QStringLiteral("corvallet.videoQuality"), QStringLiteral("Custom")},
                              {QStringLiteral("corvallet.customBitrateMbps"), 120}});
    CodecQualitySection section(rig.env);
    showRecordingSection(section);

    EXPECT_EQ(named<QLabel>(section, QStringLiteral("customBitrate"))->text(), QStringLiteral("120 Mbps"));
    EXPECT_EQ(named<QSlider>(section, QStringLiteral("customSlider"))->value(), 80);
    EXPECT_EQ(rig.appState->customBitrateMbps(), 120);
    EXPECT_EQ(rig.defaults->integerValue(QStringLiteral("corvallet.customBitrateMbps")), 120);
}

// The video tab shows the quality row between the de-interlace and TimeWarp
// rows; it still comes and goes with the codec there.
TEST(CodecQualitySection, TheQualityRowHostedAmongTheDeinterlaceRowsFollowsTheCodec)
{
    RecordingSectionsRig rig;
    QWidget tab;
    auto* column = new QVBoxLayout(&tab);
    auto* codec = new CodecQualitySection(rig.env, &tab);
    auto* rest = new DeinterlacePerformanceSection(rig.env, &tab);
    column->addWidget(codec);
    column->addWidget(rest);
    // The row moves into the other section's layout, while the codec section still controls
    // whether it is shown.
    rest->insertAfterDeinterlace(codec->qualityRow());
    showRecordingSection(tab);

    // Index 1 is directly after the first item of the column. The cast is unchecked, so the
    // section's layout has to stay a QVBoxLayout.
    auto* restColumn = static_cast<QVBoxLayout*>(rest->layout());
    ASSERT_EQ(restColumn->indexOf(codec->qualityRow()), 1);
    EXPECT_TRUE(shown(codec->qualityRow()));
    clickSegment(named<SegmentedControl>(*codec, QStringLiteral("videoCodec")), QStringLiteral("ProRes LT"));
    EXPECT_FALSE(shown(codec->qualityRow()));
    clickSegment(named<SegmentedControl>(*codec, QStringLiteral("videoCodec")), QStringLiteral("H.264"));
    EXPECT_TRUE(shown(codec->qualityRow()));

    delete rest;  // the row goes with its host; the codec row must not touch it
    // The codec change makes the section update its row after the row is gone; qualityRow() must
    // then be null, not a stale pointer.
    rig.appState->setVideoCodec(VideoCodec::proResLT);
    processEvents();
    EXPECT_EQ(codec->qualityRow(), nullptr);
}

TEST(CodecQualitySection, FollowsSettingsChangedElsewhere)
{
    RecordingSectionsRig rig;
    CodecQualitySection section(rig.env);
    showRecordingSection(section);

    // No control is clicked here, so the section can only learn of these changes from the app
    // state.
    rig.appState->setVideoCodec(VideoCodec::proResLT);
    processEvents();
    EXPECT_FALSE(shown(section.qualityRow()));
    // Both changes are made before events are processed once, so the section has to end up showing
    // the result of the two together.
    rig.appState->setVideoCodec(VideoCodec::h264);
    rig.appState->setVideoQuality(VideoQuality::veryHigh);
    processEvents();
    EXPECT_EQ(selectedTitle(named<SegmentedControl>(section, QStringLiteral("quality"))), QStringLiteral("Very High"));
    EXPECT_EQ(named<QLabel>(section, QStringLiteral("presetBitrate"))->text(), QStringLiteral("45 Mbps"));
}

}  // namespace CodecQualitySectionTest_cpp
