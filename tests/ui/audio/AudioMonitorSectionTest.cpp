// The monitor output section over a real audio setup on the in-memory sound
// system: it shows what is monitored, writes the monitor settings, reports
// each change the user makes (but not while a show's settings are applied)
// and moves a running monitor to a newly chosen output device.
#include "ui/audio/AudioMonitorSection.h"

#include "audio/AudioMonitor.h"
#include "audio/AudioSetupManager.h"
#include "MemoryAudioSetup.h"
#include "ui/audio/CompactGainSlider.h"
#include "ui/kit/SegmentedControl.h"

#include <QComboBox>
#include <QPushButton>

#include "support/EmojiText.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace AudioMonitorSectionTest_cpp {

namespace {

using namespace corvallet;

// Adds to the shared setup one track named Stage, a second output device and a log of the setting
// changes the setup reports. The signal handler captures this object, so a fixture has to stay
// where it was built.
struct MonitorFixture : test::MemoryAudioSetup {
    QList<MonitorSettingField> reported;

    explicit MonitorFixture(QList<AudioDeviceInfo> devices = deskDevices())
    {
        system->setDevices(devices);
        bool listed = false;
        // The device list arrives through a callback, so the constructor keeps running the
        // scheduler until the callback has set the flag. Without the wait a section could be built
        // before the outputs are known.
        audio->refreshDevices([&listed] { listed = true; });
        EXPECT_TRUE(test::waitUntil([&] {
            scheduler.runDue();
            return listed;
        }));
        AudioTrack stage;
        stage.id = QUuid::createUuid();
        stage.name = QStringLiteral("Stage");
        stage.deviceUID = QStringLiteral("memory-in");
        // One filter differs from the defaults, so a monitor that carries this track's processing
        // can be told from one with plain default filters.
        stage.filters.compressorEnabled = true;
        audio->setTracks({stage});
        QObject::connect(audio.get(), &AudioSetupManager::monitorSettingChanged,
                         [this](MonitorSettingField field) { reported.append(field); });
    }

    static QList<AudioDeviceInfo> deskDevices()
    {
        // The desk is appended after the default devices, which puts it at index 2 of the output
        // menu: 0 is the system default, 1 is Memory Output. The tests choose outputs by these
        // indexes.
        QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
        AudioDeviceInfo desk;
        desk.uid = QStringLiteral("desk-out");
        desk.name = QStringLiteral("Desk Out");
        desk.outputChannels = 8;
        desk.preferredSampleRate = 48000;
        desk.sampleRates = {48000};
        devices.append(desk);
        return devices;
    }

    // The output the monitor engine last opened.
    QString openedOutput()
    {
        // Before any output has been opened there is no last output, and the placeholder text then
        // matches no device uid the tests compare with.
        const auto output = system->lastOutput();
        return output ? output->config().deviceUid : QStringLiteral("(none)");
    }
};

// Reads the menu's texts in order, so one comparison checks the entries, their order and their
// number.
QStringList items(const QComboBox* menu)
{
    QStringList texts;
    for (int i = 0; i < menu->count(); ++i)
        texts.append(menu->itemText(i));
    return texts;
}

TEST(AudioMonitorSection, ShowsWhatIsMonitoredAndStopsIt)
{
    MonitorFixture f;
    AudioMonitorSection section(*f.audio);
    // A child widget counts as visible only when its window is shown, so without this call the
    // visibility checks further down would fail whatever the section did.
    section.show();
    EXPECT_FALSE(section.stopButton()->isVisible());
    EXPECT_FALSE(section.monitoringLine()->isVisible());

    f.audio->startMonitoring(MonitorSource::track(f.audio->tracks().at(0).id));
    ASSERT_TRUE(f.audio->monitorSource().has_value());
    EXPECT_TRUE(section.stopButton()->isVisible());
    EXPECT_TRUE(section.monitoringLine()->isVisible());
    EXPECT_EQ(section.monitoringText(), QStringLiteral("Monitoring: Stage"));
    // A monitored track that is removed is "Track".
    f.audio->setTracks({});
    // The monitor source outlives its track: clearing the list does not stop monitoring, and only
    // the name falls back to a general one.
    EXPECT_EQ(section.monitoringText(), QStringLiteral("Monitoring: Track"));

    f.audio->startMonitoring(MonitorSource::ltc());
    EXPECT_EQ(section.monitoringText(), QStringLiteral("Monitoring: LTC Timecode"));
    section.stopButton()->click();
    EXPECT_FALSE(f.audio->monitorSource().has_value());
    EXPECT_FALSE(section.stopButton()->isVisible());
    EXPECT_FALSE(section.monitoringLine()->isVisible());
    // Starting, switching and stopping the monitor are not setting changes, so nothing may have
    // been reported.
    EXPECT_TRUE(f.reported.isEmpty());
}

// The hint names the tracks' headphones button with its icon, not an emoji
// (a box where no emoji font is installed).
TEST(AudioMonitorSection, TheHintShowsTheHeadphonesAsAnIcon)
{
    MonitorFixture f;
    AudioMonitorSection section(*f.audio);
    EXPECT_EQ(test::emojiTexts(section), QStringList());
    auto* symbol = section.findChild<QLabel*>(QStringLiteral("monitorHintSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_FALSE(symbol->pixmap().isNull());
}

TEST(AudioMonitorSection, EachSettingIsWrittenAndReportedUnlessAShowIsApplied)
{
    MonitorFixture f;
    AudioMonitorSection section(*f.audio);
    f.audio->startMonitoring(MonitorSource::track(f.audio->tracks().at(0).id));
    ASSERT_TRUE(f.audio->monitorSource().has_value());

    // The section starts on the raw input, so choosing the processed signal below is a real change
    // and has to be reported.
    EXPECT_EQ(section.listenExplanation(), QStringLiteral("Hearing the raw input, before filters."));
    section.chooseListen(true);
    EXPECT_TRUE(f.audio->monitorPostDSP());
    EXPECT_EQ(section.listenPicker()->currentTag(), QVariant(true));
    EXPECT_EQ(section.listenExplanation(), QStringLiteral("Hearing the processed signal, the same as what gets recorded."));
    // The monitor now carries the track's processing.
    const AudioDSPFilters processing = f.audio->tracks().at(0).filters;
    // The filters are polled for, because the monitor may take them over a moment after the
    // setting itself has changed.
    EXPECT_TRUE(test::waitUntil([&] { return f.audio->monitor().monitorFilters() == processing; }));

    ASSERT_EQ(items(section.outputMenu()),
              (QStringList{QStringLiteral("System Default (Memory Output)"), QStringLiteral("Memory Output"),
                           QStringLiteral("Desk Out")}));
    // Index 2 is Desk Out. Its eight channels refill the channel menu, which is why channel index
    // 5 can be chosen next.
    section.chooseOutput(2);
    EXPECT_EQ(f.audio->monitorOutputDevice()->uid, QStringLiteral("desk-out"));
    EXPECT_EQ(section.outputMenu()->currentIndex(), 2);
    EXPECT_EQ(section.channelMenu()->count(), 8);
    section.chooseChannel(5);
    EXPECT_EQ(f.audio->monitorOutputChannelIndex(), 5);
    // One step down takes 0.05 off the full volume: 1.0 becomes 0.95.
    section.volumeControl()->adjust(false);
    EXPECT_FLOAT_EQ(f.audio->monitorVolume(), 0.95f);
    // The list is compared in order, so it proves exactly one report for each of the four choices,
    // and none from the menus being refilled when the output changed.
    EXPECT_EQ(f.reported, (QList<MonitorSettingField>{MonitorSettingField::listen, MonitorSettingField::output,
                                                      MonitorSettingField::outputChannel, MonitorSettingField::volume}));

    // Emptying the log first makes the final check cover only the changes made while the flag is
    // set.
    f.reported.clear();
    f.audio->setApplyingProjectMonitor(true);
    section.chooseListen(false);
    // The first entry stands for the system default, which is stored as no device at all, not as
    // the uid of the current default output.
    section.chooseOutput(0);
    section.chooseChannel(1);
    section.volumeControl()->adjust(true);
    f.audio->setApplyingProjectMonitor(false);
    // All four values have changed even though nothing was reported: the flag silences the reports
    // and does not block the writes.
    EXPECT_FALSE(f.audio->monitorPostDSP());
    EXPECT_FALSE(f.audio->monitorOutputDevice().has_value());
    EXPECT_EQ(f.audio->monitorOutputChannelIndex(), 1);
    EXPECT_FLOAT_EQ(f.audio->monitorVolume(), 1.0f);
    EXPECT_TRUE(f.reported.isEmpty());
    f.audio->stopMonitoring();
}

TEST(AudioMonitorSection, ChannelMenuKeepsAStoredChannelAndMissingDevicesStayChosen)
{
    {
        MonitorFixture f;
        AudioMonitorSection section(*f.audio);
        // Channel indexes count from 0 while the labels count from 1, so a stored 5 is "Ch 6". The
        // menu has to reach that far, or the stored choice could not be shown as selected.
        f.audio->setMonitorOutputChannelIndex(5);
        EXPECT_EQ(items(section.channelMenu()),
                  (QStringList{QStringLiteral("Ch 1"), QStringLiteral("Ch 2"), QStringLiteral("Ch 3"),
                               QStringLiteral("Ch 4"), QStringLiteral("Ch 5"), QStringLiteral("Ch 6")}));
        EXPECT_EQ(section.channelMenu()->currentIndex(), 5);

        AudioDevice gone;
        gone.uid = QStringLiteral("gone-out");
        gone.name = QStringLiteral("Old Interface");
        gone.outputChannels = 4;
        // This device is not in the list. It gets an entry of its own right after the system
        // default and stays selected, and the stored device is left as it was, so an unplugged
        // interface does not lose the user's choice.
        f.audio->setMonitorOutputDevice(gone);
        EXPECT_EQ(section.outputMenu()->itemText(1), QStringLiteral("Missing: Old Interface"));
        EXPECT_EQ(section.outputMenu()->currentIndex(), 1);
        EXPECT_EQ(f.audio->monitorOutputDevice(), gone);
    }
    {
        // With no devices the default entry has no device name to show in brackets, and the
        // channel menu still offers two channels.
        MonitorFixture f(QList<AudioDeviceInfo>{});
        AudioMonitorSection section(*f.audio);
        EXPECT_EQ(items(section.outputMenu()), QStringList{QStringLiteral("System Default")});
        EXPECT_EQ(items(section.channelMenu()), (QStringList{QStringLiteral("Ch 1"), QStringLiteral("Ch 2")}));
    }
}

TEST(AudioMonitorSection, AnotherOutputRestartsARunningMonitorOnly)
{
    MonitorFixture f;
    AudioMonitorSection section(*f.audio);
    // Nothing monitored: choosing a device starts nothing.
    const int opened = f.system->outputsOpened();
    // The choice is stored even though nothing plays. The monitor started below has to open Desk
    // Out because of it.
    section.chooseOutput(2);
    f.scheduler.runDue();
    EXPECT_FALSE(f.audio->monitorSource().has_value());

    f.audio->startMonitoring(MonitorSource::ltc());
    ASSERT_TRUE(f.audio->monitorSource().has_value());
    // The scheduler is run inside the wait, so work queued on it for opening the output gets done
    // between the checks.
    ASSERT_TRUE(test::waitUntil([&] {
        f.scheduler.runDue();
        return f.openedOutput() == QStringLiteral("desk-out");
    }));
    EXPECT_GT(f.system->outputsOpened(), opened);
    // Now the monitor is running, so this choice has to move it to Memory Output without a second
    // call to start it.
    section.chooseOutput(1);
    EXPECT_TRUE(test::waitUntil([&] {
        f.scheduler.runDue();
        return f.openedOutput() == QStringLiteral("memory-out");
    }));
    // The move changes the output only: the source being monitored is still the timecode.
    EXPECT_EQ(f.audio->monitorSource(), MonitorSource::ltc());
    f.audio->stopMonitoring();
}

}  // namespace

}  // namespace AudioMonitorSectionTest_cpp
