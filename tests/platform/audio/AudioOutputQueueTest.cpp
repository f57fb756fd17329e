/*
 * Pins down the output queue's frame accounting, the choice of a backend, and the errors a system
 * gives when it cannot open a stream. The queue tests push and pop on one thread, so every count
 * can be worked out by hand. The system tests use the backend none, a temporary folder in place of
 * the real device folder, and a system held in memory; one check looks at the machine itself and
 * runs only if it has no sound devices.
 */
#include "platform/audio/AudioOutputQueue.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"

#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace AudioOutputQueueTest_cpp {

using namespace corvallet;

TEST(AudioOutputQueueTest, RefusesWhatDoesNotFitAndPlaysSilenceWhenDry)
{
    AudioOutputQueue queue(2, 100);
    const std::vector<float> sixty(60, 0.5f);
    EXPECT_TRUE(queue.push(sixty, 1));
    // 60 + 60 > 100: the whole second buffer is refused, nothing of it queued.
    EXPECT_FALSE(queue.push(sixty, 1));
    // Counts refused buffers, not their frames: one here, not 60.
    EXPECT_EQ(queue.droppedBuffers(), 1u);
    EXPECT_EQ(queue.queuedFrames(), 60);

    // Filled with -1 so that a sample pop() failed to write would show; silence must be written as
    // zeros, not left out.
    std::vector<float> out(2 * 80, -1.0f);
    EXPECT_EQ(queue.pop(out.data(), 80, 2), 60);
    // Samples are interleaved, so frame f has channel 0 at 2f and channel 1 at 2f + 1. The push
    // went to channel 1, and from frame 60 on both are silent.
    for (int f = 0; f < 80; ++f) {
        EXPECT_EQ(out[std::size_t(2 * f)], 0.0f);
        EXPECT_EQ(out[std::size_t(2 * f + 1)], f < 60 ? 0.5f : 0.0f);
    }
    EXPECT_EQ(queue.framesPlayed(), 60);
    // The 80 frames asked for are split between the two counters: 60 played and 20 silent.
    EXPECT_EQ(queue.silentFrames(), 20);

    // Room again once played; the ring wraps without mixing old frames in.
    std::vector<float> ramp(90);
    // Every frame gets its own value, so a frame lost, repeated or out of order at the wrap breaks
    // the comparison. With 60 frames already gone through, these 90 run past the 100 the queue
    // holds.
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    EXPECT_TRUE(queue.push(ramp, 0));
    std::vector<float> mono(90);
    EXPECT_EQ(queue.pop(mono.data(), 90, 1), 90);
    EXPECT_EQ(mono, ramp);

    EXPECT_TRUE(queue.push(sixty, 0));
    queue.clear();
    EXPECT_EQ(queue.queuedFrames(), 0);
    // clear() drops the 60 waiting frames without counting them as played: 60 + 90 stays 150.
    EXPECT_EQ(queue.framesPlayed(), 150);
}

TEST(AudioOutputQueueTest, MapsBufferChannelsOntoTheQueue)
{
    AudioOutputQueue queue(3, 16);
    // Planar input holds each channel in one run: 1, 2 on the first and 10, 20 on the second. The
    // queue gives them back by frame, so frame 0 starts 1, 10; its third channel got no input and
    // is silent.
    AudioBuffer stereo = AudioBuffer::fromSamples(AudioBuffer::Layout::planar, 2, {1, 2, 10, 20}, 48000);
    ASSERT_TRUE(queue.push(stereo));
    std::vector<float> out(2 * 4);
    // A device with four channels: the missing fourth is silent.
    ASSERT_EQ(queue.pop(out.data(), 2, 4), 2);
    EXPECT_EQ(out, (std::vector<float>{1, 10, 0, 0, 2, 20, 0, 0}));
}

TEST(RtAudioSystemTest, ChoosesTheBackendExplicitly)
{
    using P = RtAudioSystem::Probe;
    // The first true flag from the left decides, whatever follows it.
    const struct {
        P probe;
        AudioBackend expected;
    } cases[] = {
        {P{true, true, true}, AudioBackend::alsa},
        {P{false, true, true}, AudioBackend::pulse},
        {P{false, false, true}, AudioBackend::jack},
        {P{false, false, false}, AudioBackend::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtAudioSystem::chooseBackend(c.probe), c.expected);
    EXPECT_EQ(RtAudioSystem::backendName(AudioBackend::none), QStringLiteral("unavailable"));

    const QString folder = test::makeTempDir(QStringLiteral("snd"));
    EXPECT_FALSE(RtAudioSystem::hasSoundDevices(folder));
    EXPECT_FALSE(RtAudioSystem::hasSoundDevices(folder + "/missing"));
    // A file in the folder is not enough; this one must not count as a sound device.
    QFile timer(folder + "/timer");
    ASSERT_TRUE(timer.open(QIODevice::WriteOnly));
    timer.close();
    EXPECT_FALSE(RtAudioSystem::hasSoundDevices(folder));
    // An empty file will do, so it is the name that counts and not the content.
    QFile pcm(folder + "/pcmC0D0p");
    ASSERT_TRUE(pcm.open(QIODevice::WriteOnly));
    pcm.close();
    EXPECT_TRUE(RtAudioSystem::hasSoundDevices(folder));
}

TEST(RtAudioSystemTest, AnUnreachableSystemIsUnavailableNotAnException)
{
    // Even with no backend create() gives a usable object, which reports its state through results
    // instead of throwing.
    auto system = RtAudioSystem::create(AudioBackend::none);
    EXPECT_FALSE(system->isAvailable());
    EXPECT_EQ(system->backendName(), QStringLiteral("unavailable"));
    EXPECT_TRUE(system->devices().isEmpty());
    auto output = system->openOutput(AudioOutputConfig{});
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().code, AudioSystem::unavailable);
    EXPECT_EQ(output.error().message, QStringLiteral("unavailable"));
    EXPECT_FALSE(system->openInput(AudioInputConfig{}, {}));
    // No sound devices here and no server named like this: ALSA cannot be had.
    if (!RtAudioSystem::hasSoundDevices()) {
        EXPECT_FALSE(RtAudioSystem::create(AudioBackend::alsa)->isAvailable());
    }
}

TEST(MemoryAudioSystemTest, OpensOnlyDevicesItHas)
{
    MemoryAudioSystem system;
    ASSERT_TRUE(system.defaultOutputDevice());
    EXPECT_EQ(system.defaultOutputDevice()->uid, QStringLiteral("memory-out"));
    EXPECT_EQ(system.openOutput(AudioOutputConfig{QStringLiteral("nope")}).error().code, AudioSystem::noSuchDevice);
    AudioOutputConfig bad;
    // The device is left at its default, so the channel count alone causes the refusal.
    bad.channelCount = 0;
    EXPECT_EQ(system.openOutput(bad).error().code, AudioSystem::badFormat);
    auto output = system.openOutput(AudioOutputConfig{});
    ASSERT_TRUE(output);
    EXPECT_EQ((*output)->deviceUid(), QStringLiteral("memory-out"));
    system.setAvailable(false);
    EXPECT_TRUE(system.devices().isEmpty());
    // The same config opened a stream above; now the missing system is reported, not a missing
    // device.
    EXPECT_EQ(system.openOutput(AudioOutputConfig{}).error().code, AudioSystem::unavailable);
}

}  // namespace AudioOutputQueueTest_cpp
