// The playback output mixer over a real audio setup on the in-memory sound
// system, in playback mode: what it shows, and that its edits reach the
// setup's stored settings and the output router that plays them.
#include "ui/audio/OutputMixerView.h"

#include "audio/AudioMeters.h"
#include "audio/AudioOutputRouter.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "MemoryAudioSetup.h"
#include "support/TestSupport.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/SegmentedControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace OutputMixerViewTest_cpp {

namespace {

using namespace corvallet;

// The base has already waited for the stored settings to be restored when the outputs are emptied,
// so each test starts with none and later indices count from 0.
struct MixerFixture : test::MemoryAudioSetup {
    MixerFixture() { audio->setOutputBuses({}); }

    // Whether the router plays what the setup holds.
    bool routerFollows()
    {
        return test::waitUntil([this] {
            // The router's cooldown between reconfigurations runs on this clock.
            scheduler.advance(std::chrono::milliseconds(100));
            AudioOutputRouter& router = audio->outputRouter();
            // Being idle is not enough, as the router may not have taken up the latest edit yet.
            // Both tables have to match the setup as well.
            return !router.isReconfiguring() && router.routeMatrix() == audio->outputMatrix() &&
                   router.sendMatrix() == audio->outputSends();
        });
    }
};

// Presses, moves in two steps and releases at the end point. Positive y is downwards, which lowers
// a gain: in these tests 60 pixels down ends at 0.5 and 60 pixels up at 1.5.
void drag(QWidget& widget, QPoint from, QPoint by)
{
    QTest::mousePress(&widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(&widget, from + by / 2);
    QTest::mouseMove(&widget, from + by);
    QTest::mouseRelease(&widget, Qt::LeftButton, {}, from + by);
}

TEST(OutputMixerView, ListsAddsAndSelectsOutputs)
{
    MixerFixture f;
    OutputMixerView mixer(*f.audio, false);
    mixer.show();
    EXPECT_EQ(mixer.outputRowCount(), 0);
    ASSERT_NE(mixer.emptyText(), nullptr);
    EXPECT_EQ(mixer.emptyText()->text(), QStringLiteral("No outputs configured."));
    // One label per source, five in all, each showing a dash while there is no output to route to.
    ASSERT_EQ(mixer.summaryLabels().size(), 5);
    for (QLabel* routes : mixer.summaryLabels())
        EXPECT_EQ(routes->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(mixer.sourceNames().at(3), QStringLiteral("LTC"));
    EXPECT_EQ(mixer.sourceNames().at(4), QStringLiteral("Caller"));

    ASSERT_NE(mixer.addButton(), nullptr);
    mixer.addButton()->click();
    mixer.addButton()->click();
    ASSERT_EQ(mixer.outputRowCount(), 2);
    EXPECT_EQ(f.audio->outputBuses().at(1).name, QStringLiteral("Out 2"));
    // Relies on the order of the row's child labels: the second one holds the address.
    auto* address = mixer.outputRow(1)->findChildren<QLabel*>().at(1);
    EXPECT_EQ(address->text(), QStringLiteral("Ch 1 \u00B7 System Default"));
    // The first output is shown; adding did not move the selection.
    EXPECT_EQ(mixer.effectiveSelection(), 0);
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("SENDS TO OUT 1"));

    QTest::mouseClick(mixer.outputRow(1), Qt::LeftButton, {}, QPoint(4, 4));
    // The selection is kept as the output's id, not its position. When that id is gone,
    // effectiveSelection falls back to index 0, as the removal below shows.
    EXPECT_EQ(mixer.selectedID(), f.audio->outputBuses().at(1).id);
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("SENDS TO OUT 2"));
    // Removing the shown output shows the first remaining one.
    f.audio->removeOutputBus(1);
    EXPECT_EQ(mixer.effectiveSelection(), 0);
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("SENDS TO OUT 1"));
    f.audio->removeOutputBus(0);
    ASSERT_NE(mixer.emptyText(), nullptr);
}

TEST(OutputMixerView, LabelsOfChannelsAndDevices)
{
    MixerFixture f;
    OutputBus bus;
    // Channel indices count from 0 and labels from 1. An index of -1 reads as the first channel,
    // and with no right channel set it stands for the pair 1+2.
    bus.channelIndex = -1;
    EXPECT_EQ(OutputMixerView::channelLabel(bus), QStringLiteral("Ch 1+2"));
    // Right index 3 is shown as 4, while the left side still reads as 1.
    bus.rightChannelIndex = 3;
    EXPECT_EQ(OutputMixerView::channelLabel(bus), QStringLiteral("Ch 1+4"));
    bus.channelIndex = 2;
    EXPECT_EQ(OutputMixerView::channelLabel(bus), QStringLiteral("Ch 3+4"));
    // Without a right channel an index of 0 or more is mono, so index 2 becomes "Ch 3".
    bus.rightChannelIndex.reset();
    EXPECT_EQ(OutputMixerView::channelLabel(bus), QStringLiteral("Ch 3"));
    bus.deviceUID = QStringLiteral("memory-out");
    EXPECT_EQ(OutputMixerView::deviceName(*f.audio, bus), QStringLiteral("Memory Output"));
    // A UID that matches no device still gets a readable name instead of an empty one.
    bus.deviceUID = QStringLiteral("gone");
    EXPECT_EQ(OutputMixerView::deviceName(*f.audio, bus), QStringLiteral("Missing device"));
}

TEST(OutputMixerView, CarriageSendsPanAndMasterReachTheRouter)
{
    MixerFixture f;
    f.audio->setPlaybackMode(true);
    OutputMixerView mixer(*f.audio, false);
    mixer.resize(700, 600);
    mixer.show();
    mixer.addButton()->click();
    mixer.addButton()->click();
    f.audio->setBusRightChannel(1, 1);  // output 2 is a stereo pair
    // From here on the detail pane edits output 2, so the matrix and send checks read column 1.
    // The first index is the source row, the second the output.
    QTest::mouseClick(mixer.outputRow(1), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(f.routerFollows());

    // Row 3 is LTC. It is left out while the output carries audio.
    EXPECT_EQ(mixer.shownSendRows(), (QList<int>{0, 1, 2, 4}));
    ASSERT_NE(mixer.sendPan(0), nullptr);
    EXPECT_EQ(mixer.monoHint(), nullptr);
    // Route track 1 to output 2 by its checkbox.
    mixer.sendCheckBox(0)->click();
    EXPECT_TRUE(f.audio->outputMatrix().at(0).at(1));
    ASSERT_TRUE(f.routerFollows());
    EXPECT_TRUE(f.audio->outputRouter().routeMatrix().at(0).at(1));
    EXPECT_DOUBLE_EQ(mixer.sendRowOpacity(0), 1.0);
    // Rows not routed to the shown output are dimmed, not hidden, so they can still be ticked.
    EXPECT_DOUBLE_EQ(mixer.sendRowOpacity(1), 0.45);

    // A send drag and a pan move write the send, leave the rows in place and
    // reach the router's send table.
    const int rebuilds = mixer.rebuildCount();
    // The pointer is kept to prove that the edits below reuse this very widget. A rebuild in the
    // middle of a drag would destroy the control under the mouse.
    CompactGainSlider* send = mixer.sendGain(0);
    drag(*send, send->dialRect().center(), QPoint(0, 60));
    EXPECT_NEAR(f.audio->send(0, 1).gain, 0.5f, 1e-5);
    PanSlider* pan = mixer.sendPan(0);
    // The slider works in thousandths, so -500 is stored as -0.5 and shown as L50. Marking it as
    // held down makes QAbstractSlider report the new position as a user's move.
    pan->setSliderDown(true);
    pan->setSliderPosition(-500);
    pan->setSliderDown(false);
    EXPECT_FLOAT_EQ(f.audio->send(0, 1).pan, -0.5f);
    // Gain and pan share one send, so writing the pan must keep the gain set by the drag.
    EXPECT_NEAR(f.audio->send(0, 1).gain, 0.5f, 1e-5);
    EXPECT_EQ(mixer.sendPanLabel(0)->text(), QStringLiteral("L50"));
    pan->setSliderDown(true);
    // 40 would be 0.04, but positions this near the middle snap to exactly 0, hence the exact
    // comparison.
    pan->setSliderPosition(40);
    pan->setSliderDown(false);
    EXPECT_EQ(f.audio->send(0, 1).pan, 0.0f);
    EXPECT_EQ(mixer.sendPanLabel(0)->text(), QStringLiteral("C"));
    EXPECT_EQ(mixer.rebuildCount(), rebuilds);
    EXPECT_EQ(mixer.sendGain(0), send);
    ASSERT_TRUE(f.routerFollows());
    EXPECT_NEAR(f.audio->outputRouter().sendMatrix().at(0).at(1).gain, 0.5f, 1e-5);

    // MASTER: the output's volume, stored and played.
    drag(*mixer.masterGain(), mixer.masterGain()->dialRect().center(), QPoint(0, -60));
    EXPECT_NEAR(f.audio->outputBuses().at(1).volume, 1.5f, 1e-5);
    // routerFollows compares the route and send tables but not volumes, so this change needs its
    // own wait. The clock has to be moved here too, or the router's cooldown would not run out.
    ASSERT_TRUE(test::waitUntil([&] {
        f.scheduler.advance(std::chrono::milliseconds(100));
        const auto engines = f.audio->outputRouter().busEngines();
        // Engines are matched by the output they serve, not by their place in the list.
        return std::any_of(engines.begin(), engines.end(), [](const OutputBusEngine& engine) {
            return engine.matrixIndex == 1 && std::abs(engine.volume - 1.5f) < 1e-5;
        });
    }));
    EXPECT_TRUE(f.defaults.contains(QStringLiteral("corvallet.audio.outputBuses")));

    // Timecode: LTC alone on output 2, the other columns untouched.
    f.audio->setOutputMatrix([&] {
        auto m = f.audio->outputMatrix();
        // Routes track 1 to output 1 as a control: switching output 2 to timecode must not clear
        // this cell.
        m[0][0] = true;
        return m;
    }());
    mixer.carriage()->setCurrentIndex(1);
    // Sent by hand because setCurrentIndex does not emit activated.
    emit mixer.carriage()->activated(1);
    // Column 1 ends up true in row 3 alone, so the route from track 1 ticked earlier is gone.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(f.audio->outputMatrix().at(row).at(1), row == 3) << row;
    EXPECT_TRUE(f.audio->outputMatrix().at(0).at(0));
    EXPECT_EQ(mixer.shownSendRows(), (QList<int>{3}));
    ASSERT_NE(mixer.timecodeHint(), nullptr);
    // Unticking LTC carries audio again, with nothing routed.
    mixer.sendCheckBox(3)->click();
    EXPECT_EQ(mixer.carriage()->currentIndex(), 0);
    EXPECT_EQ(mixer.shownSendRows(), (QList<int>{0, 1, 2, 4}));
    // The earlier route from track 1 is not brought back when the output returns to audio.
    EXPECT_FALSE(mixer.sendCheckBox(0)->isChecked());
    ASSERT_TRUE(f.routerFollows());
}

TEST(OutputMixerView, TheSettingsRowReaddressesTheOutput)
{
    MixerFixture f;
    OutputMixerView mixer(*f.audio, false);
    mixer.show();
    mixer.addButton()->click();
    mixer.addButton()->click();
    ASSERT_NE(mixer.nameField(), nullptr);
    mixer.nameField()->setFocus();
    mixer.nameField()->selectAll();
    QTest::keyClicks(mixer.nameField(), QStringLiteral("Booth"));
    // No row was clicked, so the edits go to the first output.
    EXPECT_EQ(f.audio->outputBuses().at(0).name, QStringLiteral("Booth"));
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("SENDS TO BOOTH"));

    // Ch 1+2, then Ch 2 mono: the output ends mono on channel index 1.
    const int pairItem = mixer.channelMenu()->findText(QStringLiteral("Ch 1+2 · stereo"));
    // findText gives -1 for a missing entry, which would then be sent on as an item index.
    ASSERT_GE(pairItem, 0);
    emit mixer.channelMenu()->activated(pairItem);
    EXPECT_EQ(f.audio->outputBuses().at(0).rightChannelIndex, 1);
    EXPECT_NE(mixer.sendPan(0), nullptr);
    // Going from a pair to mono takes two changes: the channel index moves to 1 and the right
    // channel is cleared. If the right channel stayed, the output would still count as stereo.
    emit mixer.channelMenu()->activated(mixer.channelMenu()->findText(QStringLiteral("Ch 2 · mono")));
    EXPECT_EQ(f.audio->outputBuses().at(0).channelIndex, 1);
    EXPECT_FALSE(f.audio->outputBuses().at(0).rightChannelIndex);
    EXPECT_EQ(mixer.channelMenu()->currentText(), QStringLiteral("Ch 2 · mono"));

    // A delay of zero is stored as no value but shown as "0", so the stored and shown results are
    // listed separately.
    struct Delay {
        QString text;
        std::optional<double> stored;
        QString shown;
    };
    // Typed into the focused field and ended with Return, as a person does:
    // the field then shows what was stored, not what was typed.
    const Delay delays[] = {
        {QStringLiteral("3000"), 2000.0, QLocale().toString(2000).remove(QLocale().groupSeparator())},
        {QStringLiteral("25"), 25.0, QStringLiteral("25")},
        {QStringLiteral("0"), std::nullopt, QStringLiteral("0")},
        {QStringLiteral("-4"), std::nullopt, QStringLiteral("0")},
        {QStringLiteral("40"), 40.0, QStringLiteral("40")},
        {QStringLiteral("nan"), 40.0, QStringLiteral("40")},
        {QStringLiteral("inf"), 40.0, QStringLiteral("40")},
        {QStringLiteral("-inf"), 40.0, QStringLiteral("40")},
    };
    // A widget has keyboard focus only while its window is active, and the loop below asserts that
    // focus.
    mixer.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mixer));
    // The cases run in order on the same output, each starting from what the last one stored. 3000
    // is capped at 2000, and -4 is stored as no delay. "40" comes before "nan" and the infinities
    // so that a rejected entry can be seen to leave 40 in place.
    for (const Delay& d : delays) {
        SCOPED_TRACE(d.text.toStdString());
        QLineEdit* field = mixer.delayField();
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, d.text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(f.audio->outputBuses().at(0).delayMs, d.stored);
        // The field is fetched again after Return, so the check holds even if the edit replaced
        // the widget.
        EXPECT_EQ(mixer.delayField()->text(), d.shown);
    }

    // Looked up by the UID held as item data, which does not depend on the text shown.
    emit mixer.deviceMenu()->activated(mixer.deviceMenu()->findData(QStringLiteral("memory-out")));
    EXPECT_EQ(f.audio->outputBuses().at(0).deviceUID, QStringLiteral("memory-out"));
    mixer.removeButton()->click();
    ASSERT_EQ(f.audio->outputBuses().size(), 1);
    // The remaining output moves to index 0 but keeps its name; outputs are not renumbered.
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("SENDS TO OUT 2"));
}

TEST(OutputMixerView, MetersAndTheToneBadge)
{
    MixerFixture f;
    OutputMixerView mixer(*f.audio, false);
    mixer.show();
    mixer.addButton()->click();
    mixer.addButton()->click();
    // One level for two outputs: the output without a value reads 0.
    f.audio->meters().setOutputBusLevels({0.6f});
    EXPECT_FLOAT_EQ(mixer.rowMeter(0)->level(), 0.6f);
    EXPECT_FLOAT_EQ(mixer.rowMeter(1)->level(), 0.0f);

    EXPECT_EQ(mixer.rowBadge(1)->text(), QStringLiteral("ID"));
    // The tone is on once its output has opened (the main thread does not wait for it).
    mixer.rowBadge(1)->click();
    ASSERT_TRUE(test::waitUntil([&] { return f.audio->isTestToneActive(1); }))
        << f.audio->testToneStatusMessage().toStdString();
    EXPECT_EQ(mixer.rowBadge(1)->text(), QStringLiteral("ON"));
    // Starting the tone on output 1 ends it on output 2, whose badge returns to "ID". The master
    // badge follows the shown output, which is still the first.
    mixer.rowBadge(0)->click();
    EXPECT_TRUE(test::waitUntil([&] { return f.audio->isTestToneActive(0); }));
    EXPECT_EQ(mixer.rowBadge(1)->text(), QStringLiteral("ID"));
    EXPECT_EQ(mixer.masterBadge()->text(), QStringLiteral("ON"));
    mixer.masterBadge()->click();
    // Stopping takes effect within the click, so unlike starting it needs no wait.
    EXPECT_FALSE(f.audio->isTestToneActive(0));
}

TEST(OutputMixerView, TheCompactFormRoutesButDoesNotAddOrReaddress)
{
    MixerFixture f;
    // Added through the setup, as the compact form has no add button.
    f.audio->addOutputBus();
    OutputMixerView mixer(*f.audio, true);
    mixer.show();
    EXPECT_EQ(mixer.addButton(), nullptr);
    EXPECT_TRUE(mixer.summaryLabels().isEmpty());
    EXPECT_EQ(mixer.detailTitle()->text(), QStringLiteral("Out 1"));
    EXPECT_EQ(mixer.outputRow(0)->parentWidget()->width(), 130);
    // The new output is mono, so the hint takes the place of the pan slider.
    EXPECT_NE(mixer.monoHint(), nullptr);
    EXPECT_EQ(mixer.sendPan(0), nullptr);
    EXPECT_EQ(mixer.nameField(), nullptr);
    const QList<QLabel*> labels = mixer.findChildren<QLabel*>();
    EXPECT_TRUE(std::none_of(labels.begin(), labels.end(),
                             [](QLabel* l) { return l->text().startsWith(QStringLiteral("Signal path")); }));
}

}  // namespace

}  // namespace OutputMixerViewTest_cpp
