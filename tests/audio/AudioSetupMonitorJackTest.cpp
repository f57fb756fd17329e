// The monitor as the audio setup starts it, on a real JACK server: the
// captured buffer sets that reach the setup play the monitored track's
// channel at its gain on the system default output, and stopping takes the
// monitor's client off the server.

#include "audio/AudioMeterKeeper.h"
#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioSetupManager.h"

#include "AudioSetupRig.h"
#include "AudioSignals.h"
#include "JackPortRecorder.h"
#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <set>
#include <span>
#include <thread>

namespace AudioSetupMonitorJackTest_cpp {

using namespace corvallet;

namespace {

TEST(AudioSetupMonitorJack, TheMonitoredTrackPlaysOnTheDefaultOutput)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    UserDefaults defaults(test::makeTempDir(QStringLiteral("monitorjack")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AudioSetupManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.audioSystem = system;
    options.devicePollInterval = {};
    options.meterTickInterval = {};
    options.log = [](const QString&, const QString&, const QString&) {};
    AudioSetupManager manager(options);
    ASSERT_TRUE(test::waitUntil([&] {
        scheduler.runDue();
        return manager.hasRestoredSettings();
    }));
    const QString device = QStringLiteral("JACK:system");
    ASSERT_FALSE(manager.inputDevices().isEmpty());
    ASSERT_EQ(manager.inputDevices().first().uid, device);
    manager.setPgmDevice(manager.inputDevices().first());
    QList<AudioTrack> tracks = manager.tracks();
    tracks[1].gain = 0.5f;
    manager.setTracks(tracks);

    manager.startMonitoring(MonitorSource::track(tracks[1].id));
    manager.monitor().engineQueue().sync([] {});
    ASSERT_TRUE(manager.monitor().isRunning());
    EXPECT_EQ(manager.monitor().outputDeviceUID(), device);

    test::ChannelListener listener(*system, QStringLiteral("Corvallet Monitor"), QStringLiteral("cvlisten"));
    ASSERT_TRUE(listener.failure().isEmpty()) << listener.failure().toStdString();
    ASSERT_TRUE(listener.start());
    const auto heardCount = [&] { return listener.sampleCount(); };

    // Two seconds of capture in 10 ms buffer sets, from a capture thread,
    // each handed over once the output has played most of what went before.
    const std::size_t chunk = 480;
    const std::vector<float> signal = test::sine(1000, 0.4, 48000 * 2);
    const std::size_t start = heardCount();
    std::thread capture([&] {
        for (std::size_t done = 0; done < signal.size(); done += chunk) {
            const std::vector<std::vector<float>> channels{
                std::vector<float>(chunk, 0.0f), std::vector<float>(signal.begin() + done, signal.begin() + done + chunk)};
            manager.handleAllChannelBuffers(channels, 48000, device);
            test::waitUntil([&] { return heardCount() + 1200 >= start + done; });
        }
    });
    capture.join();
    const std::vector<float> heard = listener.samples();
    const std::vector<float> tail(heard.end() - 24000, heard.end());
    // Channel 1 at the track's gain; channel 0 (silence) is not heard. The
    // tone's level is read in 10 ms blocks (ten whole periods each) of the
    // last half second that carry sound: a block the output had nothing for
    // (the feeding thread late on a busy machine) is silent and left out,
    // one cut by such a gap is outweighed by the whole ones.
    std::vector<double> levels;
    for (std::size_t at = 0; at + chunk <= tail.size(); at += chunk) {
        const std::span<const float> block(tail.data() + at, chunk);
        if (std::any_of(block.begin(), block.end(), [](float sample) { return std::abs(sample) > 0.01f; }))
            levels.push_back(test::amplitudeAt(block, 1000));
    }
    ASSERT_GE(levels.size(), 10u);
    std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
    EXPECT_NEAR(levels[levels.size() / 2], 0.2, 0.02);
    manager.meterKeeper().flushDelivery();
    test::processEvents(5);
    // 0.4 peak is -10.97 dBFS rms; -16.99 dB after the gain: (24 - 16.99) / 12 * 0.2 + 0.5.
    ASSERT_EQ(manager.meters().trackLevels().size(), 3);
    EXPECT_NEAR(manager.meters().trackLevels().at(1), 0.6168, 5e-3);

    manager.toggleMonitoring(MonitorSource::track(tracks[1].id));
    manager.monitor().engineQueue().sync([] {});
    EXPECT_FALSE(manager.monitor().isRunning());
    EXPECT_FALSE(manager.monitorSource());
    listener.stop();
}

// The audio setup ends at once on the main thread while the monitor waits
// on a stalled server (stopped, as one that hangs) to open its output: for a
// start on its engine queue, and for a rebuild at a captured rate on its
// rebuild queue. Once the server goes on, the monitor ends on its own
// queues and both of them end by themselves.
TEST(AudioSetupMonitorJack, EndsAtOnceWhileTheMonitorWaitsOnAStalledServer)
{
    enum class Waits { toStart, toRebuild };
    const struct {
        const char* name;
        Waits waits;
    } cases[] = {{"a start", Waits::toStart}, {"a rebuild at the captured rate", Waits::toRebuild}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::JackDummyServer server;
        if (!server.isRunning())
            CORVALLET_MISSING() << server.failure();
        const std::set<pid_t> earlier = test::threadIds();
        test::AudioSetupRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.useJack());
        rig.start();
        std::unique_ptr<AudioSetupManager>& manager = rig.manager;
        ASSERT_FALSE(manager->inputDevices().isEmpty());
        const AudioDevice device = manager->inputDevices().first();
        manager->setPgmDevice(device);
        const MonitorSource source = MonitorSource::track(manager->tracks().at(1).id);
        // The queues' threads (named once they run), before libjack's
        // threads named after them.
        QByteArray engineThread;
        QByteArray rebuildThread;
        ASSERT_TRUE(test::waitUntil([&] {
            engineThread = test::firstThreadNamed(test::threadName(QStringLiteral("com.corvallet.audio.monitor-engine")),
                                                  earlier);
            rebuildThread =
                test::firstThreadNamed(test::threadName(QStringLiteral("corvallet.audiomonitor.rebuild")), earlier);
            return !engineThread.isEmpty() && !rebuildThread.isEmpty();
        })) << "the monitor's queues have no threads";

        QByteArray waitingThread = engineThread;
        if (c.waits == Waits::toStart) {
            server.pauseServer();
            manager->startMonitoring(source);
        } else {
            manager->startMonitoring(source);
            manager->monitor().engineQueue().sync([] {});
            ASSERT_TRUE(manager->monitor().isRunning());
            server.pauseServer();
            const std::vector<std::vector<float>> channels{std::vector<float>(441, 0.0f),
                                                           std::vector<float>(441, 0.1f)};
            manager->handleAllChannelBuffers(channels, 44100, device.uid);
            waitingThread = rebuildThread;
        }
        const bool waiting =
            test::waitUntil([&] { return test::threadReadsASocket(waitingThread); }, std::chrono::seconds(60));
        if (!waiting)
            server.resumeServer();
        ASSERT_TRUE(waiting) << "the monitor came not to wait on the stalled server";

        EXPECT_TRUE(server.returnsHereWhilePaused([&] { manager.reset(); }))
            << "the audio setup's end waited for the stalled server";
        EXPECT_TRUE(test::waitUntil([&] { return !test::threadRuns(engineThread) && !test::threadRuns(rebuildThread); },
                                    std::chrono::seconds(60)))
            << "the monitor's queues did not end";
    }
}

}  // namespace

}  // namespace AudioSetupMonitorJackTest_cpp
