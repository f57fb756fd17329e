// The tracks' processing rows and their card over a real audio setup on the
// in-memory sound system: every control writes the track's filters back to
// the setup, the readouts follow the level meter or the monitor's measured
// values, and the card keeps its rows by position.
#include "ui/audio/DSPTrackRow.h"

#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "MemoryAudioSetup.h"
#include "ui/audio/ActivityBar.h"
#include "ui/audio/DSPFilterSection.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/DisclosureChevron.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSlider>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <limits>

namespace DSPTrackRowTest_cpp {

namespace {

using namespace corvallet;

struct RowFixture : test::MemoryAudioSetup {
    RowFixture(int count = 2)
    {
        QList<AudioTrack> tracks;
        for (int i = 0; i < count; ++i) {
            AudioTrack t;
            t.id = QUuid::createUuid();
            t.name = QStringLiteral("Input %1").arg(i + 1);
            t.channelIndex = i;
            t.deviceUID = QStringLiteral("memory-in");
            tracks.append(t);
        }
        audio->setTracks(tracks);
    }
    AudioDSPFilters filters(int index) const { return audio->tracks().at(index).filters; }
    // A meter fraction for a level in dB on the rows' 60 dB scale.
    void setLevelDB(int index, float db)
    {
        QList<float> levels = audio->meters().trackLevels();
        while (levels.size() <= index)
            levels.append(0);
        levels[index] = (db + 60) / 60;
        audio->meters().setTrackLevels(levels);
    }
};

TEST(DSPTrackRow, BadgesAndTheNotchPairFollowTheTracksFilters)
{
    RowFixture f;
    DSPTrackRow row(*f.audio, f.audio->meters(), 1);
    EXPECT_EQ(row.nameText(), QStringLiteral("Input 2"));
    EXPECT_TRUE(row.badgeTexts().isEmpty());
    EXPECT_FALSE(row.isExpanded());

    row.header()->click();
    EXPECT_TRUE(row.isExpanded());
    row.compressorBox()->click();
    row.notch60Box()->click();
    EXPECT_TRUE(f.filters(1).compressorEnabled);
    EXPECT_TRUE(f.filters(1).notch60HzEnabled);
    EXPECT_FALSE(f.filters(0).compressorEnabled);
    EXPECT_EQ(row.badgeTexts(), (QStringList{QStringLiteral("COMP"), QStringLiteral("60Hz")}));

    // The notches are exclusive when turned on; turning one off leaves both off.
    row.notch50Box()->click();
    EXPECT_TRUE(f.filters(1).notch50HzEnabled);
    EXPECT_FALSE(f.filters(1).notch60HzEnabled);
    EXPECT_TRUE(row.notch50Box()->isChecked());
    EXPECT_FALSE(row.notch60Box()->isChecked());
    row.notch50Box()->click();
    EXPECT_FALSE(f.filters(1).notch50HzEnabled);
    EXPECT_FALSE(f.filters(1).notch60HzEnabled);

    row.gateBox()->click();
    EXPECT_EQ(row.badgeTexts(), (QStringList{QStringLiteral("COMP"), QStringLiteral("GATE")}));

    // A filter set elsewhere shows too.
    QList<AudioTrack> tracks = f.audio->tracks();
    tracks[1].filters.notch50HzEnabled = true;
    f.audio->setTracks(tracks);
    EXPECT_EQ(row.badgeTexts(),
              (QStringList{QStringLiteral("COMP"), QStringLiteral("GATE"), QStringLiteral("50Hz")}));
    EXPECT_TRUE(row.notch50Box()->isChecked());
}

TEST(DSPTrackRow, SlidersWriteTheirSettingAndHiddenSettingsKeepTheirValues)
{
    RowFixture f;
    DSPTrackRow row(*f.audio, f.audio->meters(), 0);
    row.setExpanded(true);
    row.show();
    EXPECT_FALSE(row.compressorDetail()->isVisible());
    EXPECT_FALSE(row.gateDetail()->isVisible());
    row.compressorBox()->click();
    row.gateBox()->click();
    EXPECT_TRUE(row.compressorDetail()->isVisible());
    EXPECT_TRUE(row.gateDetail()->isVisible());

    struct Case {
        int index;
        float value;
        float AudioDSPFilters::*field;
        QString text;
        float tolerance;  // a slider step: a thousandth of the range
    };
    const Case cases[] = {
        {0, -30, &AudioDSPFilters::compressorThresholdDB, QStringLiteral("-30 dB"), 0.06f},
        {1, 8, &AudioDSPFilters::compressorRatio, QStringLiteral("8.0:1"), 0.02f},
        {2, 40.4f, &AudioDSPFilters::compressorAttackMs, QStringLiteral("40.4 ms"), 0.2f},
        {3, 250, &AudioDSPFilters::compressorReleaseMs, QStringLiteral("250 ms"), 1.0f},
        {4, -40, &AudioDSPFilters::gateThresholdDB, QStringLiteral("-40 dB"), 0.07f},
    };
    int writes = 0;
    QSignalSpy changes(f.audio.get(), &AudioSetupManager::tracksChanged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        row.moveSetting(c.index, c.value);
        ++writes;
        EXPECT_NEAR(f.filters(0).*c.field, c.value, c.tolerance);
        EXPECT_EQ(row.settingText(c.index), c.text);
    }
    // One assignment of the list per slider change.
    EXPECT_EQ(changes.count(), writes);

    row.compressorBox()->click();
    EXPECT_FALSE(row.compressorDetail()->isVisible());
    row.compressorBox()->click();
    EXPECT_TRUE(row.compressorDetail()->isVisible());
    EXPECT_NEAR(f.filters(0).compressorRatio, 8, 0.05);
    EXPECT_EQ(row.settingText(1), QStringLiteral("8.0:1"));
    EXPECT_EQ(row.settingSlider(1)->value(), 368);  // (8 - 1) / 19 of the way

    // The header closes and opens the detail.
    EXPECT_TRUE(row.detail()->isVisible());
    row.header()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !row.detail()->isVisible(); }));
    row.header()->click();
    EXPECT_TRUE(test::waitUntil([&] { return row.detail()->isVisible(); }));
}

TEST(DSPTrackRow, ReadoutsArePredictedFromTheMeterOrMeasuredByTheMonitor)
{
    RowFixture f;
    QList<AudioTrack> tracks = f.audio->tracks();
    tracks[0].filters.compressorEnabled = true;
    tracks[0].filters.gateEnabled = true;
    f.audio->setTracks(tracks);
    DSPTrackRow row(*f.audio, f.audio->meters(), 0);
    row.setExpanded(true);

    f.setLevelDB(0, -8);
    EXPECT_EQ(row.reductionText(), QStringLiteral("9.0 dB"));
    EXPECT_NEAR(row.reductionBar()->value(), 0.5f, 1e-4);
    EXPECT_EQ(row.reductionTag()->text(), QStringLiteral("predicted"));
    row.moveSetting(1, 1);
    EXPECT_EQ(row.reductionText(), QStringLiteral("0.0 dB"));
    row.moveSetting(1, 4);

    // The gate at -50 dB: a silent track closes it, one at -20 dB opens it.
    f.setLevelDB(0, -60);
    EXPECT_TRUE(row.gateIsClosed());
    EXPECT_EQ(row.gateText(), QStringLiteral("Closed"));
    EXPECT_FLOAT_EQ(row.gateBar()->value(), 1.0f);
    EXPECT_EQ(row.gateBar()->tint(), Palette::purple());
    f.setLevelDB(0, -20);
    EXPECT_EQ(row.gateText(), QStringLiteral("Open"));
    EXPECT_FLOAT_EQ(row.gateBar()->value(), 0.0f);
    EXPECT_EQ(row.gateBar()->tint(), Palette::green());

    // The monitor playing this track through its processor is read instead.
    f.audio->startMonitoring(MonitorSource::track(f.audio->tracks().at(0).id));
    ASSERT_TRUE(f.audio->monitorSource().has_value());
    EXPECT_FALSE(row.isMeasured());
    f.audio->meters().setMeasuredDSP(AudioMeters::MeasuredDSP{3.5f, true});
    EXPECT_TRUE(row.isMeasured());
    EXPECT_EQ(row.reductionText(), QStringLiteral("3.5 dB"));
    EXPECT_EQ(row.reductionTag()->text(), QStringLiteral("measured"));
    EXPECT_EQ(row.gateText(), QStringLiteral("Closed"));
    f.audio->startMonitoring(MonitorSource::track(f.audio->tracks().at(1).id));
    EXPECT_FALSE(row.isMeasured());
    EXPECT_EQ(row.reductionTag()->text(), QStringLiteral("predicted"));
    EXPECT_EQ(row.gateText(), QStringLiteral("Open"));
    f.audio->stopMonitoring();
}

TEST(DSPTrackRow, ARowBeyondTheTracksShowsDefaultsAndChangesNothing)
{
    RowFixture f;
    DSPTrackRow row(*f.audio, f.audio->meters(), 4);
    row.setExpanded(true);
    row.show();
    EXPECT_EQ(row.nameText(), QStringLiteral("Track 5"));
    EXPECT_TRUE(row.badgeTexts().isEmpty());
    const QList<AudioTrack> before = f.audio->tracks();
    row.compressorBox()->click();
    row.notch50Box()->click();
    row.moveSetting(0, -10);
    EXPECT_EQ(f.audio->tracks(), before);
    EXPECT_FALSE(row.compressorBox()->isChecked());
    EXPECT_FALSE(row.notch50Box()->isChecked());
    EXPECT_FALSE(row.compressorDetail()->isVisible());
    EXPECT_EQ(row.settingText(0), QStringLiteral("-20 dB"));
    EXPECT_EQ(row.settingText(1), QStringLiteral("4.0:1"));
    EXPECT_FLOAT_EQ(row.levelDB(), -60);
    EXPECT_FLOAT_EQ(row.gainReductionDB(), 0);
}

// The header's chevron turns a quarter towards "down" as the detail opens,
// over 0.15 s eased in and out (its animation driven here), back as it
// closes; without motion, or with reduced motion, it turns at once.
TEST(DSPTrackRow, TheChevronTurnsWithTheDetail)
{
    RowFixture f;
    DSPTrackRow row(*f.audio, f.audio->meters(), 0);
    row.show();
    auto* chevron = row.findChild<DisclosureChevron*>(QStringLiteral("chevron"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(chevron->turn(), 0);

    Motion::setEnabled(true);
    row.setExpanded(true);
    auto* turning = chevron->findChild<QVariantAnimation*>(QStringLiteral("chevronTurn"));
    ASSERT_NE(turning, nullptr);
    EXPECT_EQ(turning->duration(), 150);
    turning->setCurrentTime(0);
    EXPECT_EQ(chevron->turn(), 0);
    turning->setCurrentTime(75);
    EXPECT_NEAR(chevron->turn(), 45, 1);  // half way at half time: eased both ends
    turning->setCurrentTime(30);
    EXPECT_LT(chevron->turn(), 0.2 * 90);  // slow at the start
    turning->setCurrentTime(150);
    EXPECT_EQ(chevron->turn(), 90);

    // Closing half way through the next turn goes back from where it is.
    row.setExpanded(false);
    turning = chevron->findChild<QVariantAnimation*>(QStringLiteral("chevronTurn"));
    ASSERT_NE(turning, nullptr);
    turning->setCurrentTime(75);
    row.setExpanded(true);
    turning = chevron->findChild<QVariantAnimation*>(QStringLiteral("chevronTurn"));
    ASSERT_NE(turning, nullptr);
    EXPECT_NEAR(turning->startValue().toDouble(), 45, 1);
    turning->setCurrentTime(150);
    EXPECT_EQ(chevron->turn(), 90);

    Motion::setReduceMotion(true);
    row.setExpanded(false);
    EXPECT_EQ(chevron->turn(), 0);
    Motion::setReduceMotion(false);
    Motion::setEnabled(false);
    row.setExpanded(true);
    EXPECT_EQ(chevron->turn(), 90);
    EXPECT_EQ(chevron->findChild<QVariantAnimation*>(QStringLiteral("chevronTurn")), nullptr);
}

// A row opened and closed with its fade running, the card laid out as the
// settings page lays it out: once the fade has ended, every row's detail lies
// below its own header (the fade put it at the row's top, over the header's
// name), with motion on and off.
TEST(DSPFilterSection, AnOpenedRowsDetailLiesBelowItsHeaderOnceItsFadeEnds)
{
    for (const bool motion : {true, false}) {
        SCOPED_TRACE(motion ? "motion on" : "motion off");
        Motion::setEnabled(motion);
        const auto restored = qScopeGuard([] { Motion::setEnabled(false); });
        RowFixture f(0);
        f.audio->setTracks(AudioTrack::defaultTracks());
        DSPFilterSection section(*f.audio);
        section.resize(640, 200);
        section.show();
        test::processEvents();
        for (const int opened : {0, 1, 0}) {
            DSPTrackRow* row = section.row(opened);
            row->setExpanded(!row->isExpanded());
            auto* fade = row->findChild<AnimatedVisibility*>();
            ASSERT_NE(fade, nullptr);
            ASSERT_TRUE(test::waitUntil([&] { return !fade->isAnimating(); }));
            test::processEvents();
            for (int i = 0; i < section.rowCount(); ++i) {
                const DSPTrackRow* each = section.row(i);
                if (!each->detail()->isVisible())
                    continue;
                EXPECT_GE(each->detail()->geometry().top(), each->header()->geometry().bottom() + 1)
                    << "row " << i << ": its detail lies over its header";
            }
        }
    }
}

TEST(ActivityBar, FillIsClampedWithAVisibleMinimum)
{
    struct Case {
        float value;
        qreal width;
    };
    const Case cases[] = {{0, 0}, {-1, 0}, {0.5f, 80}, {1, 160}, {7, 160}, {0.001f, 3},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_DOUBLE_EQ(ActivityBar::fillWidth(160, c.value), c.width);
    }
}

TEST(DSPFilterSection, OneRowPerTrackKeptByPosition)
{
    RowFixture f(0);
    DSPFilterSection section(*f.audio);
    section.show();
    EXPECT_EQ(section.rowCount(), 0);
    EXPECT_TRUE(section.card()->isVisible());

    QList<AudioTrack> tracks = AudioTrack::defaultTracks();
    f.audio->setTracks(tracks);
    ASSERT_EQ(section.rowCount(), 3);
    EXPECT_EQ(section.dividerCount(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(section.row(i)->nameText(), tracks.at(i).name);

    DSPTrackRow* first = section.row(0);
    first->setExpanded(true);
    first->compressorBox()->click();
    EXPECT_EQ(section.row(0), first);
    EXPECT_TRUE(first->isExpanded());

    AudioTrack added;
    added.id = QUuid::createUuid();
    added.name = QStringLiteral("Band");
    tracks = f.audio->tracks();
    tracks.append(added);
    f.audio->setTracks(tracks);
    ASSERT_EQ(section.rowCount(), 4);
    EXPECT_EQ(section.dividerCount(), 3);
    EXPECT_EQ(section.row(0), first);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_FALSE(section.row(3)->isExpanded());
    EXPECT_EQ(section.row(3)->nameText(), QStringLiteral("Band"));

    tracks.removeLast();
    tracks.removeLast();
    f.audio->setTracks(tracks);
    EXPECT_EQ(section.rowCount(), 2);
    EXPECT_EQ(section.dividerCount(), 1);
}

}  // namespace

}  // namespace DSPTrackRowTest_cpp
