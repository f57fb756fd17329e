#include "audio/AudioMonitor.h"

#include "AudioSignals.h"
#include "JackPortRecorder.h"
#include "foundation/SerialQueue.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace AudioMonitorTest_cpp {

using namespace corvallet;

namespace {

const QString kInput = QStringLiteral("memory-in");

std::vector<std::vector<float>> channelsOf(std::vector<float> first, std::vector<float> second)
{
    return {std::move(first), std::move(second)};
}

class AudioMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        system = std::make_shared<MemoryAudioSystem>();
        monitor = std::make_unique<AudioMonitor>(system);
    }

    void start(int channel, float gain, double rate = 48000)
    {
        monitor->setActiveSource(kInput, channel, gain);
        ASSERT_TRUE(monitor->startEngine(QStringLiteral("memory-out"), rate));
        output = system->lastOutput();
        ASSERT_TRUE(output);
        // The first buffer after a start carries the fade-in; play it out.
        monitor->feed(channelsOf(std::vector<float>(480, 0.0f), std::vector<float>(480, 0.0f)), kInput, rate);
        output->pull(480);
    }

    std::shared_ptr<MemoryAudioSystem> system;
    std::unique_ptr<AudioMonitor> monitor;
    std::shared_ptr<MemoryAudioSystem::Output> output;
};

// A capture thread may hold the last share of the setup's monitor for a
// moment (its look at the measurement through the meter keeper). Letting go
// there never waits for the monitor's end, which joins its engine queue, busy
// as an output's opening on a stalled server keeps it: the monitor ends on
// that queue once it is free, and its output stops.
TEST(AudioMonitorShared, TheLastShareLetGoOnACaptureThreadEndsItOnItsEngineQueue)
{
    auto system = std::make_shared<MemoryAudioSystem>();
    std::shared_ptr<AudioMonitor> monitor = AudioMonitor::makeShared(system);
    monitor->setActiveSource(kInput, 0, 1.0f);
    ASSERT_TRUE(monitor->engineQueue().sync([&] { return bool(monitor->startEngine(QStringLiteral("memory-out"), 48000)); }));
    const auto output = system->lastOutput();
    ASSERT_TRUE(output && output->isRunning());

    std::promise<void> free;
    monitor->engineQueue().async([busy = free.get_future().share()] { busy.wait(); });
    std::atomic<bool> letGo{false};
    std::thread capture([share = std::move(monitor), &letGo]() mutable {
        share.reset();
        letGo.store(true);
    });
    const bool returned = test::waitUntil([&] { return letGo.load(); }, std::chrono::seconds(60));
    const bool endedEarly = !output->isRunning();
    free.set_value();
    capture.join();
    EXPECT_TRUE(returned) << "the capture thread waited for the monitor's busy engine queue";
    EXPECT_FALSE(endedEarly);
    EXPECT_TRUE(test::waitUntil([&] { return !output->isRunning(); }));
}

// Only the monitored device and channel play, at the monitor's gain, on both
// channels of the output.
TEST_F(AudioMonitorTest, PlaysTheChosenChannelAtItsGain)
{
    start(1, 0.5f);
    monitor->feed(channelsOf(std::vector<float>(100, 0.9f), std::vector<float>(100, 0.4f)), kInput, 48000);
    const AudioBuffer played = output->pull(100);
    ASSERT_EQ(played.channelCount(), 2);
    for (int c = 0; c < 2; ++c) {
        EXPECT_FLOAT_EQ(played.sample(c, 0), 0.2f) << c;
        EXPECT_FLOAT_EQ(played.sample(c, 99), 0.2f) << c;
    }
    EXPECT_FALSE(monitor->dspMeasurement());  // nothing is processed
}

struct IgnoredCase {
    const char* name;
    QString device;
    int activeChannel;
    std::vector<std::vector<float>> channels;
};

void PrintTo(const IgnoredCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioMonitorIgnores : public AudioMonitorTest, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(AudioMonitorIgnores, BufferSetsItDoesNotPlay)
{
    const IgnoredCase& c = GetParam();
    start(0, 1.0f);
    monitor->setActiveSource(kInput, c.activeChannel, 1.0f);
    monitor->feed(c.channels, c.device, 48000);
    EXPECT_EQ(output->queuedFrames(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AudioMonitorIgnores,
    ::testing::Values(IgnoredCase{"OtherDevice", QStringLiteral("other-in"), 0, {std::vector<float>(64, 0.5f)}},
                      IgnoredCase{"ChannelTheDeviceLacks", kInput, 2, {std::vector<float>(64, 0.5f)}},
                      IgnoredCase{"NegativeChannel", kInput, -1, {std::vector<float>(64, 0.5f)}},
                      IgnoredCase{"EmptyChannel", kInput, 0, {std::vector<float>{}}},
                      IgnoredCase{"NoChannels", kInput, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AudioMonitorTest, NothingPlaysWithoutAnEngine)
{
    monitor->setActiveSource(kInput, 0, 1.0f);
    monitor->feed(channelsOf(std::vector<float>(64, 0.5f), {}), kInput, 48000);
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_EQ(system->outputsOpened(), 0);
}

// Listening after processing: the track's chain runs and its measurement is
// published; with every stage off the samples pass and there is none.
TEST_F(AudioMonitorTest, PostProcessingRunsTheTrackChain)
{
    start(0, 1.0f);
    AudioDSPFilters filters;
    filters.gateEnabled = true;
    filters.gateThresholdDB = -20;
    monitor->setMonitorFilters(filters);
    monitor->feed(channelsOf(std::vector<float>(100, 0.01f), {}), kInput, 48000);  // -40 dBFS: closes
    monitor->feed(channelsOf(std::vector<float>(100, 0.01f), {}), kInput, 48000);
    output->pull(100);
    const AudioBuffer closed = output->pull(100);
    EXPECT_EQ(closed.channel(0), std::vector<float>(100, 0.0f));
    ASSERT_TRUE(monitor->dspMeasurement());
    EXPECT_EQ(*monitor->dspMeasurement(), (AudioMonitor::DSPMeasurement{0, true}));

    monitor->setMonitorFilters(AudioDSPFilters{});
    monitor->feed(channelsOf(std::vector<float>(100, 0.01f), {}), kInput, 48000);
    EXPECT_FLOAT_EQ(output->pull(100).sample(0, 50), 0.01f);
    EXPECT_FALSE(monitor->dspMeasurement());
    monitor->setMonitorFilters(std::nullopt);
    EXPECT_FALSE(monitor->dspMeasurement());
}

TEST_F(AudioMonitorTest, GainIsClampedAndNaNCountsAsUnity)
{
    const std::pair<float, float> cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1.0f},
                                             {-3.0f, 0.0f},
                                             {std::numeric_limits<float>::infinity(), 100.0f},
                                             {2.5f, 2.5f}};
    for (const auto& [given, held] : cases) {
        monitor->setActiveGain(given);
        EXPECT_EQ(monitor->activeGain(), held) << given;
    }
    start(0, std::numeric_limits<float>::quiet_NaN());
    monitor->feed(channelsOf(std::vector<float>(10, 0.25f), {}), kInput, 48000);
    EXPECT_FLOAT_EQ(output->pull(10).sample(0, 5), 0.25f);
}

// Started at 48 kHz, buffers arrive at 44.1 kHz: the first is dropped, one
// rebuild runs (later buffers at that rate while it runs add none), and the
// monitor plays at the new rate from then on.
TEST_F(AudioMonitorTest, FollowsTheCaptureRateWithOneRebuild)
{
    start(0, 1.0f);
    for (int i = 0; i < 5; ++i)
        monitor->feed(channelsOf(std::vector<float>(441, 0.3f), {}), kInput, 44100);
    EXPECT_EQ(output->queuedFrames(), 0);
    monitor->waitForRebuilds();
    EXPECT_EQ(monitor->rebuildsRequested(), 1);
    EXPECT_EQ(monitor->playerSampleRate(), 44100);
    EXPECT_EQ(monitor->rebuildingRate(), 44100);
    auto rebuilt = system->lastOutput();
    ASSERT_NE(rebuilt, output);
    EXPECT_FALSE(output->isRunning());
    EXPECT_EQ(rebuilt->sampleRate(), 44100);
    EXPECT_EQ(monitor->activeOutputUID(), QStringLiteral("memory-out"));

    monitor->feed(channelsOf(std::vector<float>(441, 0.3f), {}), kInput, 44100);
    monitor->feed(channelsOf(std::vector<float>(441, 0.3f), {}), kInput, 44100);
    rebuilt->pull(441);
    EXPECT_FLOAT_EQ(rebuilt->pull(441).sample(0, 200), 0.3f);
    EXPECT_EQ(monitor->rebuildsRequested(), 1);
    // Within a hertz is the same rate.
    monitor->feed(channelsOf(std::vector<float>(441, 0.3f), {}), kInput, 44100.8);
    EXPECT_EQ(rebuilt->queuedFrames(), 441);
}

// A rebuild that a stop overtook does not bring the monitor back.
TEST_F(AudioMonitorTest, AStopOvertakesAPendingRebuild)
{
    for (int round = 0; round < 20; ++round) {
        start(0, 1.0f);
        monitor->feed(channelsOf(std::vector<float>(441, 0.3f), {}), kInput, 44100);
        monitor->clearActiveSource();
        monitor->stopEngine();  // before or after the rebuild runs: either way it ends stopped
        monitor->waitForRebuilds();
        EXPECT_FALSE(monitor->isRunning()) << round;
    }
}

// The chosen output channel and the next carry the signal, the last channel
// alone, a channel the device lacks the first pair; the others stay silent,
// and a new choice takes effect on the running output without a restart.
TEST_F(AudioMonitorTest, PlaysOnTheChosenOutputChannelOfTheDevice)
{
    QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
    AudioDeviceInfo interface;
    interface.uid = QStringLiteral("interface-out");
    interface.name = QStringLiteral("Interface");
    interface.outputChannels = 4;
    devices.append(interface);
    system->setDevices(devices);

    monitor->setActiveSource(kInput, 0, 1.0f);
    ASSERT_TRUE(monitor->startEngine(interface.uid, 48000));
    output = system->lastOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(monitor->outputChannelCount(), 4);
    const int opened = system->outputsOpened();

    struct Case {
        int chosen;
        QList<int> sounding;
    };
    const QList<Case> cases = {{0, {0, 1}}, {2, {2, 3}}, {3, {3}}, {7, {0, 1}}, {1, {1, 2}}, {-2, {0, 1}}};
    for (const Case& c : cases) {
        monitor->setOutputChannel(c.chosen);
        // Past the fade-in, then one buffer to look at.
        monitor->feed(channelsOf(std::vector<float>(480, 0.0f), std::vector<float>(480, 0.0f)), kInput, 48000);
        output->pull(480);
        monitor->feed(channelsOf(std::vector<float>(64, 0.5f), std::vector<float>(64, 0.0f)), kInput, 48000);
        const AudioBuffer played = output->pull(64);
        ASSERT_EQ(played.channelCount(), 4);
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_FLOAT_EQ(played.sample(channel, 63), c.sounding.contains(channel) ? 0.5f : 0.0f)
                << "chosen " << c.chosen << ", channel " << channel;
    }
    EXPECT_EQ(system->outputsOpened(), opened);
    monitor->stopEngine();
    EXPECT_EQ(monitor->outputChannelCount(), 0);
}

TEST_F(AudioMonitorTest, MissingOutputFallsBackToTheDefault)
{
    monitor->setActiveSource(kInput, 0, 1.0f);
    ASSERT_TRUE(monitor->startEngine(QStringLiteral("unplugged-headphones"), 48000));
    EXPECT_EQ(system->lastOutput()->deviceUid(), QStringLiteral("memory-out"));
    EXPECT_EQ(monitor->outputDeviceUID(), QStringLiteral("memory-out"));
    EXPECT_EQ(monitor->activeOutputUID(), QStringLiteral("unplugged-headphones"));
    monitor->stopEngine();
    EXPECT_FALSE(monitor->isRunning());
    EXPECT_TRUE(monitor->activeOutputUID().isEmpty());
    monitor->stopEngine();  // harmless twice
}

TEST_F(AudioMonitorTest, StartFailuresReachTheCaller)
{
    system->failNextStart(makeError(QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("no clock")));
    auto failed = monitor->startEngine(QString(), 48000);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, QStringLiteral("no clock"));
    EXPECT_FALSE(monitor->isRunning());

    system->setAvailable(false);
    EXPECT_FALSE(monitor->startEngine(QString(), 48000));
    AudioMonitor withoutAudio(nullptr);
    EXPECT_FALSE(withoutAudio.startEngine(QString(), 48000));
}

// Capture threads feed while the engine queue starts and stops the monitor.
TEST_F(AudioMonitorTest, FeedIsSafeAgainstConcurrentStartsAndStops)
{
    monitor->setActiveSource(kInput, 0, 1.0f);
    std::atomic<bool> done{false};
    std::vector<std::thread> capture;
    for (int t = 0; t < 2; ++t)
        capture.emplace_back([&] {
            const auto set = channelsOf(std::vector<float>(256, 0.1f), {});
            while (!done.load())
                monitor->feed(set, kInput, 48000);
        });
    for (int i = 0; i < 20; ++i) {
        monitor->engineQueue().sync([&] {
            if (i % 2 == 0)
                EXPECT_TRUE(monitor->startEngine(QString(), 48000));
            else
                monitor->stopEngine();
        });
    }
    done.store(true);
    for (auto& t : capture)
        t.join();
    EXPECT_EQ(monitor->rebuildsRequested(), 0);
}

// The real path: a JACK source plays programme with 50 Hz hum; its capture
// thread feeds the monitor, which removes the hum and plays on JACK; a
// capture of the monitor's own ports hears the programme without the hum.
TEST(AudioMonitorJack, PlaysAProcessedInputIntoJack)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    auto system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());

    const QString source = QStringLiteral("cvsrc%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    AudioOutputConfig sourceConfig;
    sourceConfig.deviceUid = QStringLiteral("JACK:system");
    sourceConfig.channelCount = 2;
    sourceConfig.clientName = source;
    sourceConfig.queueCapacityFrames = 48000 * 4;
    auto sourceOut = system->openOutput(sourceConfig);
    ASSERT_TRUE(sourceOut) << sourceOut.error().message.toStdString();
    ASSERT_TRUE((*sourceOut)->start());  // its ports exist from here on; it plays silence until fed

    AudioMonitor monitor(system);
    const QString sourceUID = QStringLiteral("JACK:") + source;
    monitor.setActiveSource(sourceUID, 1, 1.0f);
    AudioDSPFilters filters;
    filters.notch50HzEnabled = true;
    monitor.setMonitorFilters(filters);
    ASSERT_TRUE(monitor.engineQueue().sync([&] { return bool(monitor.startEngine(QStringLiteral("JACK:system"), 48000)); }));
    EXPECT_EQ(monitor.outputDeviceUID(), QStringLiteral("JACK:system"));

    AudioInputConfig feedConfig;
    feedConfig.deviceUid = sourceUID;
    feedConfig.clientName = QStringLiteral("cvfeed");
    auto feeder = system->openInput(feedConfig, [&](const AudioBuffer& buffer) { monitor.feed(buffer, sourceUID); });
    ASSERT_TRUE(feeder) << feeder.error().message.toStdString();

    test::ChannelListener listener(*system, QStringLiteral("Corvallet Monitor"), QStringLiteral("cvlisten"));
    ASSERT_TRUE(listener.failure().isEmpty()) << listener.failure().toStdString();
    ASSERT_TRUE((*feeder)->start());
    ASSERT_TRUE(listener.start());

    // Three seconds of a 1 kHz programme with hum, on the source's second channel.
    auto signal = test::sine(1000, 0.3, 48000 * 3);
    const auto hum = test::sine(50, 0.2, signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] += hum[i];
    ASSERT_TRUE((*sourceOut)->enqueue(signal, 1));
    ASSERT_TRUE(test::waitUntil([&] { return (*sourceOut)->framesPlayed() >= std::int64_t(signal.size()); },
                                std::chrono::seconds(20)));
    listener.stop();
    (*feeder)->stop();
    monitor.engineQueue().sync([&] { monitor.stopEngine(); });
    (*sourceOut)->stop();

    const std::vector<float> heard = listener.samples();
    const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.01f; });
    ASSERT_GE(std::distance(first, heard.end()), 48000 * 2);
    // One second well inside the programme, after the notch has settled.
    const std::vector<float> settled(first + 48000, first + 96000);
    EXPECT_NEAR(test::amplitudeAt(settled, 1000), 0.3, 0.01);
    EXPECT_LT(test::amplitudeAt(settled, 50), 0.2 * 0.03);
    EXPECT_EQ(monitor.droppedBuffers(), 0u);
}

}  // namespace

}  // namespace AudioMonitorTest_cpp
