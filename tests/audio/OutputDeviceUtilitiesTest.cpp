/*
 * Checks the helpers that look up output devices, count their channels, build bus formats, start a
 * stream's player and tell shared devices from exclusive ones. Everything runs against an
 * in-memory audio system, so no sound hardware is involved. The tests that need devices each build
 * a fresh system through systemWithDesk(), so a device unplugged in one test is still there in the
 * next.
 */
#include "audio/OutputDeviceUtilities.h"

#include "OutputRouterTestSupport.h"

#include <gtest/gtest.h>

namespace OutputDeviceUtilitiesTest_cpp {

using namespace corvallet;

namespace {

// Adds the channel counts the tests need beside the default devices: a wide desk with 8 outputs, a
// device with no outputs and a mono one.
std::shared_ptr<MemoryAudioSystem> systemWithDesk()
{
    QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
    devices.append(test::memoryOutputDevice(QStringLiteral("desk-8"), 8));
    devices.append(test::memoryOutputDevice(QStringLiteral("mic-only"), 0));
    devices.append(test::memoryOutputDevice(QStringLiteral("mono-out"), 1));
    return std::make_shared<MemoryAudioSystem>(devices);
}

TEST(OutputDeviceUtilities, FindsDevicesByUID)
{
    auto system = systemWithDesk();
    const auto desk = deviceIDForUID(*system, QStringLiteral("desk-8"));
    ASSERT_TRUE(desk);
    // The lookup returns an optional, so a device that was found must carry a nonzero number as
    // well as a value.
    EXPECT_NE(*desk, 0u);
    EXPECT_EQ(deviceIDForUID(*system, QStringLiteral("desk-8")), desk);  // the same number every time
    const auto mic = deviceIDForUID(*system, QStringLiteral("mic-only"));  // found without outputs
    ASSERT_TRUE(mic);
    EXPECT_NE(*mic, *desk);
    EXPECT_FALSE(deviceIDForUID(*system, QStringLiteral("unplugged")));
    EXPECT_FALSE(deviceIDForUID(*system, QString()));

    // Replacing the whole list drops the desk. The number found above must not be remembered: the
    // lookup has to follow the current devices.
    system->setDevices(MemoryAudioSystem::defaultDevices());  // the desk is unplugged
    EXPECT_FALSE(deviceIDForUID(*system, QStringLiteral("desk-8")));
}

TEST(OutputDeviceUtilities, CountsOutputChannels)
{
    auto system = systemWithDesk();
    // A known device counts at least one channel, so mic-only with 0 outputs gives 1. An unknown
    // or empty UID gives stereo, 2.
    const struct {
        QString uid;
        int channels;
    } cases[] = {
        {QStringLiteral("desk-8"), 8}, {QStringLiteral("memory-out"), 2}, {QStringLiteral("mic-only"), 1},
        {QStringLiteral("mono-out"), 1}, {QStringLiteral("unplugged"), 2}, {QString(), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceOutputChannelCount(*system, c.uid), c.channels) << c.uid.toStdString();
}

TEST(OutputDeviceUtilities, MakesBusFormats)
{
    // Requests below 1 are raised to 1, while too large a request is refused instead of lowered:
    // 1024 still gives a format, 1025 gives none.
    const struct {
        int asked;
        std::optional<int> channels;
    } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {8, 8}, {1024, 1024}, {1025, std::nullopt}};
    for (const auto& c : cases) {
        const auto format = makeBusFormat(c.asked);
        ASSERT_EQ(format.has_value(), c.channels.has_value()) << c.asked;
        if (format) {
            EXPECT_EQ(format->channelCount, *c.channels);
            EXPECT_EQ(format->sampleRate, 48000.0);
        }
    }
}

TEST(OutputDeviceUtilities, StartsOnlyTheSideOfARunningStream)
{
    auto system = systemWithDesk();
    test::LogCapture log(QStringLiteral("monitor"));
    test::TelemetryCapture telemetry;
    AudioOutputConfig config;
    config.deviceUid = QStringLiteral("desk-8");
    auto stream = system->openOutput(config);
    ASSERT_TRUE(stream);
    // Borrowed from stream, which must outlive it. The cast holds because the stream was opened by
    // a MemoryAudioSystem, and it gives access to pull() and vanish().
    auto* output = static_cast<MemoryAudioSystem::Output*>(stream->get());

    // Not started: the player is not told to play.
    (*stream)->stopPlayer();
    EXPECT_FALSE(startPlayerNode(QStringLiteral("monitor"), stream->get()));
    EXPECT_FALSE((*stream)->isPlaying());
    const QString notStarted =
        QStringLiteral("Player node not started: its audio engine is not running (output device gone?)");
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR ") + notStarted));
    EXPECT_TRUE(telemetry.events().contains(QStringLiteral("error monitor: ") + notStarted));
    EXPECT_FALSE(startPlayerNode(QStringLiteral("monitor"), nullptr));

    ASSERT_TRUE((*stream)->start());
    EXPECT_TRUE(startPlayerNode(QStringLiteral("monitor"), stream->get()));
    EXPECT_TRUE((*stream)->isPlaying());
    const std::vector<float> samples(4, 0.5f);
    ASSERT_TRUE((*stream)->enqueue(samples, 0));
    EXPECT_EQ(output->pull(4).sample(0, 3), 0.5f);

    output->vanish();  // the device went away under the running stream
    EXPECT_FALSE(startPlayerNode(QStringLiteral("monitor"), stream->get()));
}

TEST(OutputDeviceUtilities, SharedDevicesCanPlayWhileCaptured)
{
    // Both backend and name decide: "system" is shared under JACK but not under "unavailable", and
    // within ALSA "default" and "dmix" are shared while a "hw:" device is not.
    const struct {
        const char* backend;
        const char* name;
        bool shared;
    } cases[] = {
        {"JACK", "system", true},
        {"PulseAudio", "Built-in Audio Analog Stereo", true},
        {"ALSA", "default", true},
        {"ALSA", "dmix", true},
        {"ALSA", "hw:HDA Intel PCH,0", false},
        {"memory", "Memory Output", false},
        {"unavailable", "system", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputDeviceIsShared(QString::fromLatin1(c.backend), QString::fromLatin1(c.name)), c.shared)
            << c.backend << " " << c.name;

    auto system = systemWithDesk();
    // This overload takes a system and a UID. A UID that matches no device counts as not shared.
    EXPECT_FALSE(outputDeviceIsShared(*system, QStringLiteral("desk-8")));
    EXPECT_FALSE(outputDeviceIsShared(*system, QStringLiteral("unplugged")));
}

}  // namespace

}  // namespace OutputDeviceUtilitiesTest_cpp
