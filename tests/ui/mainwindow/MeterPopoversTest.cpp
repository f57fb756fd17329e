/*
 * Covers the texts and panels that explain where a meter's audio comes from and goes to. The
 * routing texts are tested as plain functions over a matrix whose rows are sources and whose
 * columns are output buses. The popovers are then built on the fixture's audio setup, and the
 * tests change that setup and expect open panels to follow. The last tests hover the toolbar
 * meters with simulated pointer moves and time, including the case where a mixer opened from a
 * hover panel has to keep that panel alive.
 */
#include "ToolbarFixture.h"
#include "ToolbarMouse.h"

#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Popover.h"
#include "ui/mainwindow/HoverPanel.h"
#include "ui/mainwindow/LiveOutputMixerButton.h"
#include "ui/mainwindow/MeterRoutingText.h"
#include "ui/mainwindow/OutputBusInfoPopover.h"
#include "ui/mainwindow/ToolbarAudioMeters.h"
#include "ui/mainwindow/TrackInfoPopover.h"

#include <QApplication>
#include <QEnterEvent>

#include <gtest/gtest.h>

namespace MeterPopoversTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

AudioDevice routingDevice(const QString& uid, const QString& name)
{
    AudioDevice device;
    device.uid = uid;
    device.name = name;
    return device;
}

// `channel` counts from zero, and -1 stands for the first stereo pair. `right` names the second
// channel of an explicit pair.
OutputBus routingBus(const QString& name, const QString& uid, int channel, std::optional<int> right = std::nullopt)
{
    OutputBus bus;
    bus.name = name;
    bus.deviceUID = uid;
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    return bus;
}

TEST(MeterRoutingText, ChannelLabels)
{
    // Labels count from one, so index 0 is Ch 1 and the pair 2 and 3 is Ch 3+4. An index of -1
    // gives Ch 1+2 whether or not a right channel is set.
    EXPECT_EQ(MeterRoutingText::channelLabel(routingBus("A", "", 0)), "Ch 1");
    EXPECT_EQ(MeterRoutingText::channelLabel(routingBus("A", "", 5)), "Ch 6");
    EXPECT_EQ(MeterRoutingText::channelLabel(routingBus("A", "", -1)), "Ch 1+2");
    EXPECT_EQ(MeterRoutingText::channelLabel(routingBus("A", "", 2, 3)), "Ch 3+4");
    EXPECT_EQ(MeterRoutingText::channelLabel(routingBus("A", "", -1, 1)), "Ch 1+2");
}

TEST(MeterRoutingText, RoutedOutputsNameTheDeviceOrItsUid)
{
    // One bus for each way a device can resolve: a listed uid, a uid no device has, and no uid at
    // all.
    const QList<OutputBus> buses{routingBus("Main", "studio", 0), routingBus("Foldback", "gone", 1),
                                 routingBus("Booth", "", 2)};
    const QList<AudioDevice> devices{routingDevice("studio", "Studio Out")};
    // Row 0 has four sends for three buses, and row 1 is shorter than the bus list. Rows need not
    // match the number of buses in either direction.
    const QList<QList<bool>> matrix{{true, true, true, true}, {false}};
    const auto routed = MeterRoutingText::routedOutputs(0, matrix, buses, devices);
    ASSERT_EQ(routed.size(), 3);  // the fourth entry has no bus
    EXPECT_EQ(routed[0].deviceText, "Studio Out");
    // An unknown uid is shown as it is, so a missing device can still be told apart. A bus without
    // a uid gives empty text.
    EXPECT_EQ(routed[1].deviceText, "gone");
    EXPECT_EQ(routed[2].deviceText, "");
    EXPECT_TRUE(MeterRoutingText::routedOutputs(1, matrix, buses, devices).isEmpty());
    EXPECT_TRUE(MeterRoutingText::routedOutputs(2, matrix, buses, devices).isEmpty());  // no row
    // Row numbers outside the matrix, on either side, count as not routed.
    EXPECT_TRUE(MeterRoutingText::routedOutputs(-1, matrix, buses, devices).isEmpty());
}

TEST(MeterRoutingText, BusDeviceLinesAndSources)
{
    const QList<AudioDevice> devices{routingDevice("studio", "Studio Out")};
    EXPECT_EQ(MeterRoutingText::busDeviceLine(routingBus("A", "studio", 2), devices), "Studio Out ch 3");
    EXPECT_EQ(MeterRoutingText::busDeviceLine(routingBus("A", "gone", 0), devices), "gone ch 1");
    // With no uid this line says Default Output, where routedOutputs leaves the device text empty.
    EXPECT_EQ(MeterRoutingText::busDeviceLine(routingBus("A", "", 0), devices), "Default Output ch 1");
    // Sources are found by reading down a column. Row 1 has a single cell, so for bus 1 it counts
    // as not routed, which leaves rows 2 and 3.
    const QList<QList<bool>> matrix{{true, false}, {false}, {false, true}, {true, true}};
    // The callback gets the zero-based row, so the caller decides how a source is named.
    auto name = [](int row) { return QStringLiteral("Row %1").arg(row); };
    EXPECT_EQ(MeterRoutingText::routedSources(1, matrix, name), (QStringList{"Row 2", "Row 3"}));
    EXPECT_EQ(MeterRoutingText::routedSources(0, matrix, name), (QStringList{"Row 0", "Row 3"}));
    EXPECT_TRUE(MeterRoutingText::routedSources(5, matrix, name).isEmpty());
}

TEST(MeterRoutingText, MonitorAndInputTexts)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    // Only a track source with the same id counts as monitoring that track; another track, LTC and
    // no source at all do not.
    EXPECT_TRUE(MeterRoutingText::isMonitoring(MonitorSource::track(a), a));
    EXPECT_FALSE(MeterRoutingText::isMonitoring(MonitorSource::track(b), a));
    EXPECT_FALSE(MeterRoutingText::isMonitoring(MonitorSource::ltc(), a));
    EXPECT_FALSE(MeterRoutingText::isMonitoring(std::nullopt, a));
    // The track's own device comes first, then the programme device, then a dash when neither is
    // there.
    EXPECT_EQ(MeterRoutingText::inputDeviceText(routingDevice("x", "Desk"), routingDevice("p", "Pgm")), "Desk");
    EXPECT_EQ(MeterRoutingText::inputDeviceText(std::nullopt, routingDevice("p", "Pgm")), "Pgm");
    EXPECT_EQ(MeterRoutingText::inputDeviceText(std::nullopt, std::nullopt), QString::fromUtf8("\u2014"));
    EXPECT_EQ(MeterRoutingText::monitorOutputText(std::nullopt), QString::fromUtf8("\u2192 No output device"));
}

TEST(TrackInfoPopover, FollowsTheAudioSetupAndTheMonitorSwitchMovesTheMonitor)
{
    ToolbarFixture fx;
    AudioTrack stage = ToolbarFixture::track(QStringLiteral("Stage"));
    AudioTrack band = ToolbarFixture::track(QStringLiteral("Band"));
    // The uid matches no device, so the stage track falls back to the programme device. The input
    // line is a dash until one is set below.
    stage.deviceUID = QStringLiteral("not-connected");
    band.channelIndex = 0;
    fx.audioSetup->setTracks({stage, band});
    fx.audioSetup->setOutputBuses({ToolbarFixture::bus(QStringLiteral("Main"))});
    fx.audioSetup->setOutputMatrix({{true}, {false}});
    TrackInfoPopover stagePanel(*fx.audioSetup, stage, 0);
    EXPECT_EQ(stagePanel.inputLine(), QString::fromUtf8("\u2014"));  // no device, no programme device
    ASSERT_EQ(stagePanel.routingLines().size(), 1);
    // Only the two ends of the line are checked; the device text between them is left open.
    EXPECT_TRUE(stagePanel.routingLines()[0].startsWith(QStringLiteral("Main ")));
    EXPECT_TRUE(stagePanel.routingLines()[0].endsWith(QStringLiteral(" Ch 1")));
    fx.audioSetup->setPgmDevice(routingDevice(QStringLiteral("pgm"), QStringLiteral("Programme")));
    EXPECT_EQ(stagePanel.inputLine(), "Programme");

    // The band track is captured from the programme device, so it can be monitored.
    TrackInfoPopover bandPanel(*fx.audioSetup, band, 1);
    fx.audioSetup->setMonitorSource(MonitorSource::track(stage.id));
    EXPECT_TRUE(stagePanel.monitorSwitch()->isChecked());
    EXPECT_FALSE(bandPanel.monitorSwitch()->isChecked());
    // There is a single monitor source, so switching the band on takes it from the stage, and the
    // stage panel's switch must go off without being clicked.
    bandPanel.monitorSwitch()->click();
    EXPECT_EQ(fx.audioSetup->monitorSource(), MonitorSource::track(band.id));
    EXPECT_TRUE(bandPanel.isMonitoring());
    EXPECT_FALSE(stagePanel.monitorSwitch()->isChecked());
    // Switching off the track that is monitored clears the source; it does not go back to the
    // stage.
    bandPanel.monitorSwitch()->click();
    EXPECT_EQ(fx.audioSetup->monitorSource(), std::nullopt);
    fx.audioSetup->setMonitorSource(MonitorSource::ltc());
    EXPECT_FALSE(bandPanel.monitorSwitch()->isChecked());
    EXPECT_FALSE(stagePanel.monitorSwitch()->isChecked());

    // Swaps the routing under the open panel: the stage loses its only send and the line is
    // replaced by the notice.
    fx.audioSetup->setOutputMatrix({{false}, {true}});
    EXPECT_EQ(stagePanel.routingLines(), QStringList{"No output routing"});
    // Row 5 has no entry in the matrix, which reads the same as a row with no sends.
    TrackInfoPopover beyond(*fx.audioSetup, band, 5);
    EXPECT_EQ(beyond.routingLines(), QStringList{"No output routing"});
}

// The OUTPUT header's mixer button: a click opens the mixer it is given in a
// popover (460 wide inside an 8-point inset), a second click closes it, and a
// routing change made while it is open leaves it open. Without a mixer there
// is no button.
TEST(LiveOutputMixerButton, TwoClicksOpenAndCloseTheMixerWhichSurvivesARoutingChange)
{
    ToolbarFixture fx;
    AudioTrack stage = ToolbarFixture::track(QStringLiteral("Stage"));
    fx.audioSetup->setTracks({stage});
    fx.audioSetup->setOutputBuses({ToolbarFixture::bus(QStringLiteral("Main")), ToolbarFixture::bus(QStringLiteral("Booth"))});
    fx.audioSetup->setOutputMatrix({{true, false}});
    int made = 0;
    // Counts its calls, so the test can tell a new mixer from a reused one. The widget is returned
    // without a parent and is not deleted here, so its lifetime is up to the button that asked for
    // it.
    TrackInfoPopover panel(*fx.audioSetup, stage, 0, nullptr, [&made] {
        ++made;
        auto* mixer = new QWidget;
        mixer->setObjectName(QStringLiteral("fakeMixer"));
        mixer->setMinimumHeight(120);
        return mixer;
    });
    panel.show();
    LiveOutputMixerButton* button = panel.outputMixerButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisibleTo(&panel));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Output mixer, sends and levels"));
    EXPECT_FALSE(button->isShowing());

    button->click();
    EXPECT_TRUE(button->isShowing());
    ASSERT_NE(button->popover(), nullptr);
    EXPECT_TRUE(button->popover()->isOpen());
    ASSERT_NE(button->mixerView(), nullptr);
    EXPECT_EQ(button->mixerView()->width(), 460);
    // The 8-point inset, seen as the mixer's position inside the popover.
    EXPECT_EQ(button->mixerView()->geometry().topLeft(), QPoint(8, 8));
    EXPECT_EQ(made, 1);

    // The mixer routes the track to the booth too: the rows follow, the
    // mixer stays.
    fx.audioSetup->setOutputMatrix({{true, true}});
    EXPECT_EQ(panel.routingLines().size(), 2);
    // The same button object must survive the rebuilt rows. The popover hangs on it, so a new
    // button would take the open mixer down.
    EXPECT_EQ(panel.outputMixerButton(), button);
    EXPECT_TRUE(button->popover() && button->popover()->isOpen());

    button->click();
    EXPECT_FALSE(button->isShowing());
    EXPECT_EQ(button->popover(), nullptr);
    button->click();
    EXPECT_TRUE(button->isShowing());
    EXPECT_EQ(made, 2);  // a fresh mixer each time it opens
    // Closed from outside (a click elsewhere, Escape): the button follows.
    button->popover()->close();
    EXPECT_FALSE(button->isShowing());

    // No routing: no OUTPUT header, so no button to see.
    fx.audioSetup->setOutputMatrix({{false, false}});
    EXPECT_FALSE(button->isVisibleTo(&panel));
    TrackInfoPopover withoutMixer(*fx.audioSetup, stage, 0);
    // Routing is restored so that the OUTPUT header has a reason to show, and the absent mixer is
    // the only thing left to hide the button.
    fx.audioSetup->setOutputMatrix({{true, false}});
    EXPECT_FALSE(withoutMixer.outputMixerButton()->isVisibleTo(&withoutMixer));
    // The button object exists even without a mixer, and a click sent to it directly must open
    // nothing.
    withoutMixer.outputMixerButton()->click();
    EXPECT_FALSE(withoutMixer.outputMixerButton()->isShowing());
}

TEST(OutputBusInfoPopover, NamesItsDeviceAndTheRowsRoutedIntoIt)
{
    ToolbarFixture fx;
    // The second name is a single space. Blank names fall back to the track's number counted from
    // one, so row 1 is listed as Track 2.
    fx.audioSetup->setTracks({ToolbarFixture::track(QStringLiteral("Stage")), ToolbarFixture::track(QStringLiteral(" "))});
    OutputBus bus = ToolbarFixture::bus(QStringLiteral("Main"));
    fx.audioSetup->setOutputBuses({bus});
    fx.audioSetup->setOutputMatrix({{true}, {true}});
    OutputBusInfoPopover popover(*fx.audioSetup, bus, 0);
    EXPECT_EQ(popover.deviceLine(), "Default Output ch 1");
    EXPECT_EQ(popover.sourceLines(), (QStringList{"Stage", "Track 2"}));
    // Clearing both rows while the popover exists replaces the list with a single notice, not an
    // empty list.
    fx.audioSetup->setOutputMatrix({{false}, {false}});
    EXPECT_EQ(popover.sourceLines(), QStringList{"No sources routed"});
}

// The toolbar's mixer button sits in a track's hover panel. The mixer's
// popover takes the pointer, so the panel sees the pointer leave: it must
// stay up (with the button the mixer hangs on) while the mixer is open, and
// close as any hover panel once the mixer has gone.
TEST(ToolbarAudioMeters, TheMixerOpenedFromATrackPanelStaysUntilItCloses)
{
    ToolbarFixture fx;
    fx.audioSetup->setTracks({ToolbarFixture::track(QStringLiteral("Stage"))});
    fx.audioSetup->setOutputBuses({ToolbarFixture::bus(QStringLiteral("Main"))});
    fx.audioSetup->setOutputMatrix({{true}});
    ToolbarAudioMeters meters(fx.environment, *fx.audioSetup);
    // Given to the meters before any hover, so the track panel opened below is made with a mixer
    // to offer.
    meters.setOutputMixer([] {
        auto* mixer = new QWidget;
        mixer->setMinimumHeight(120);
        return mixer;
    });
    meters.resize(meters.sizeHint());
    meters.move(500, 400);
    meters.show();
    processEvents();
    // Moving onto the first bar is what opens the details panel; there is no call to open it
    // directly.
    toolbarMove(meters, meters.barRect(0).center());
    HoverPanel* panel = meters.detailsPanel();
    ASSERT_NE(panel, nullptr);
    auto* track = dynamic_cast<TrackInfoPopover*>(panel->content());
    ASSERT_NE(track, nullptr);
    LiveOutputMixerButton* button = track->outputMixerButton();
    ASSERT_TRUE(button->isVisibleTo(panel));

    // Into the panel, a click on the button: the mixer's popover opens and
    // takes the pointer, so the meters and the panel both see it leave.
    toolbarMove(meters, QPoint(1, 1));
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), panel->mapToGlobal(QPointF(3, 3)));
    QApplication::sendEvent(panel, &enter);
    button->click();
    ASSERT_TRUE(button->isShowing());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(panel, &leave);
    // Four times the closing delay, so a close that was only postponed and not held back by the
    // open mixer would show up here.
    fx.advance(1s);
    EXPECT_EQ(meters.detailsPanel(), panel);
    ASSERT_NE(button->popover(), nullptr);
    EXPECT_TRUE(button->popover()->isOpen());
    EXPECT_NE(button->mixerView(), nullptr);

    // The mixer closed from outside with the pointer elsewhere: the panel
    // follows a quarter second later.
    button->popover()->close();
    EXPECT_FALSE(button->isShowing());
    // The quarter second counts from the mixer's closing, not from the earlier leave: still up at
    // 240 ms, gone at 250 ms.
    fx.advance(240ms);
    EXPECT_EQ(meters.detailsPanel(), panel);
    fx.advance(10ms);
    EXPECT_EQ(meters.detailsPanel(), nullptr);
}

TEST(ToolbarAudioMeters, HoveringABarShowsItsTrackPanelAndInPlaybackItsBusPanel)
{
    ToolbarFixture fx;
    fx.audioSetup->setTracks({ToolbarFixture::track(QStringLiteral("Stage"))});
    fx.audioSetup->setOutputBuses({ToolbarFixture::bus(QStringLiteral("Main"))});
    ToolbarAudioMeters meters(fx.environment, *fx.audioSetup);
    meters.resize(meters.sizeHint());
    meters.move(500, 400);
    meters.show();
    processEvents();
    toolbarMove(meters, meters.barRect(0).center());
    ASSERT_NE(meters.detailsPanel(), nullptr);
    EXPECT_NE(dynamic_cast<TrackInfoPopover*>(meters.detailsPanel()->content()), nullptr);
    fx.appState.switchMode(AppMode::playback);
    EXPECT_EQ(meters.detailsPanel(), nullptr);  // a change of mode closes it
    // In playback the bars stand for output buses instead of tracks, so the widget takes its new
    // size hint before a bar's position is asked for.
    meters.resize(meters.sizeHint());
    // Steps off the bars first, so that the next move enters one afresh and opens a panel, now of
    // the bus kind.
    toolbarMove(meters, QPoint(1, 1));
    toolbarMove(meters, meters.barRect(0).center());
    ASSERT_NE(meters.detailsPanel(), nullptr);
    EXPECT_NE(dynamic_cast<OutputBusInfoPopover*>(meters.detailsPanel()->content()), nullptr);
}

}  // namespace

}  // namespace MeterPopoversTest_cpp
