// The audio settings' views over a real audio setup on a JACK server with the
// dummy driver: a JACK client plays programme, a JACK input hands what it
// captures to the setup as the capture path does, and the views show what
// the setup measures: the track table's meter, the monitor started from its
// headphone button and played by a real JACK client, the processing row's
// readout measured by the monitor's processor, the monitor section's stop,
// and the output mixer's test tone badge on a JACK output.
#include "audio/AudioMeterKeeper.h"
#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioSetupManager.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/media/AudioBuffer.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "ui/audio/AudioMonitorSection.h"
#include "ui/audio/DSPTrackRow.h"
#include "ui/audio/InputTrackTable.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/audio/OutputMixerView.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace AudioViewsJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

std::vector<float> loudSine(std::size_t frames)
{
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = 0.8f * float(std::sin(2 * std::numbers::pi * 1000.0 * double(i) / 48000.0));
    return out;
}

}  // namespace

TEST(AudioViewsJack, MetersMonitorReadoutsAndTheToneFollowTheServer)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());

    // The programme: a client of its own playing a loud sine on its first port.
    const QString source = QStringLiteral("cvprog%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    AudioOutputConfig sourceConfig;
    sourceConfig.deviceUid = QStringLiteral("JACK:system");
    sourceConfig.channelCount = 2;
    sourceConfig.clientName = source;
    sourceConfig.queueCapacityFrames = 48000 * 30;
    auto programme = system->openOutput(sourceConfig);
    ASSERT_TRUE(programme) << programme.error().message.toStdString();
    ASSERT_TRUE((*programme)->start());
    ASSERT_TRUE((*programme)->enqueue(loudSine(48000 * 25), 0));

    const QString folder = test::makeTempDir(QStringLiteral("audio-views-jack"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AppState appState(defaults, scheduler);
    AudioSetupManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.audioSystem = system;
    options.devicePollInterval = {};
    options.meterTickInterval = 50ms;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.testToneSpeech = [](const QString&) { return loudSine(4800); };
    AudioSetupManager audio(options);
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.runDue();
        return audio.hasRestoredSettings();
    }));
    ASSERT_FALSE(audio.inputDevices().isEmpty());
    const AudioDevice pgm = audio.inputDevices().first();
    audio.setPgmDevice(pgm);

    // What the programme client plays reaches the setup as captured buffer
    // sets of the programme device, on the JACK client's thread.
    AudioInputConfig feedConfig;
    feedConfig.deviceUid = QStringLiteral("JACK:") + source;
    feedConfig.clientName = QStringLiteral("cvcapture");
    auto feeder = system->openInput(feedConfig, [&audio, uid = pgm.uid](const AudioBuffer& buffer) {
        std::vector<std::vector<float>> channels(std::size_t(buffer.channelCount()));
        for (int c = 0; c < buffer.channelCount(); ++c)
            channels[std::size_t(c)] = buffer.channel(c);
        audio.handleAllChannelBuffers(channels, 48000, uid);
    });
    ASSERT_TRUE(feeder) << feeder.error().message.toStdString();
    ASSERT_TRUE((*feeder)->start());
    const auto settle = [&] {
        audio.meterKeeper().flushDelivery();
        scheduler.advance(50ms);
    };

    InputTrackTable table(audio, appState);
    table.show();
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return table.levelMeter(0)->level() > 0.5f;
    }, 30s)) << table.levelMeter(0)->level();
    EXPECT_LT(table.levelMeter(1)->level(), 0.05f);  // the second port plays silence

    // The monitor, started from the table, plays the processed track on JACK;
    // the processing row reads the monitor's own measurement.
    QList<AudioTrack> tracks = audio.tracks();
    tracks[0].filters.compressorEnabled = true;
    audio.setTracks(tracks);
    audio.setMonitorPostDSP(true);
    AudioMonitorSection section(audio);
    section.show();
    DSPTrackRow row(audio, audio.meters(), 0);
    row.setExpanded(true);
    row.show();
    EXPECT_FALSE(section.stopButton()->isVisible());
    table.monitorButton(0)->click();
    audio.monitor().engineQueue().sync([] {});
    ASSERT_TRUE(audio.monitor().isRunning());
    EXPECT_TRUE(section.stopButton()->isVisible());
    EXPECT_EQ(section.monitoringText(), QStringLiteral("Monitoring: ") + audio.tracks().at(0).name);
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return row.isMeasured();
    }, 30s));
    EXPECT_EQ(row.reductionTag()->text(), QStringLiteral("measured"));
    EXPECT_GT(row.gainReductionDB(), 0.0f);  // a loud sine is compressed

    section.stopButton()->click();
    audio.monitor().engineQueue().sync([] {});
    EXPECT_FALSE(audio.monitorSource().has_value());
    EXPECT_FALSE(audio.monitor().isRunning());
    EXPECT_FALSE(section.stopButton()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return !row.isMeasured();
    }, 30s));

    // The mixer's tone badge plays the spoken test tone on a JACK output.
    audio.setOutputBuses({});
    OutputMixerView mixer(audio, false);
    mixer.show();
    mixer.addButton()->click();
    ASSERT_TRUE(mixer.rowBadge(0));
    mixer.rowBadge(0)->click();
    ASSERT_TRUE(test::waitUntil([&] {
        settle();
        return audio.isTestToneActive(0);
    }, 60s)) << audio.testToneStatusMessage().toStdString();
    EXPECT_EQ(mixer.rowBadge(0)->text(), QStringLiteral("ON"));
    mixer.rowBadge(0)->click();
    EXPECT_FALSE(audio.isTestToneActive(0));
    EXPECT_EQ(mixer.rowBadge(0)->text(), QStringLiteral("ID"));

    (*feeder)->stop();
    (*programme)->stop();
}

}  // namespace AudioViewsJackTest_cpp
