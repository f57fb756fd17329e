#include "platform/audio/CoreAudioCapture.h"
#include "foundation/Clock.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"

#include "support/JackClientOutput.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace CoreAudioCaptureTest_cpp {

using namespace corvallet;

namespace {

// What the handlers of one capture received, gathered off the delivery thread.
struct Received {
    std::mutex lock;
    std::vector<std::vector<std::vector<float>>> channelCalls;
    std::vector<double> rates;
    std::vector<AudioBuffer> buffers;
    std::vector<QString> uids;
    std::vector<Error> ended;

    void attach(CoreAudioCapture& capture)
    {
        capture.setOnChannels([this](const std::vector<std::vector<float>>& channels, double rate, const QString& uid, MediaTime) {
            std::lock_guard guard(lock);
            channelCalls.push_back(channels);
            rates.push_back(rate);
            uids.push_back(uid);
        });
        capture.setOnSampleBuffer([this](const AudioBuffer& buffer, const QString& uid) {
            std::lock_guard guard(lock);
            buffers.push_back(buffer);
            uids.push_back(uid);
        });
        capture.setOnEnded([this](const Error& error) {
            std::lock_guard guard(lock);
            ended.push_back(error);
        });
    }
    std::size_t bufferCount()
    {
        std::lock_guard guard(lock);
        return buffers.size();
    }
    std::size_t endedCount()
    {
        std::lock_guard guard(lock);
        return ended.size();
    }
};

AudioDeviceInfo inputDevice(const QString& uid, int channels, int rate = 48000)
{
    AudioDeviceInfo info;
    info.uid = uid;
    info.name = uid;
    info.inputChannels = channels;
    info.preferredSampleRate = rate;
    info.sampleRates = {rate};
    return info;
}

// Frame f of channel c of a pushed cycle holds c * 1000 + first + f, so any
// reordering, loss or channel swap shows in the values.
AudioBuffer numberedCycle(int channels, std::int64_t frames, std::int64_t first, MediaTime time)
{
    AudioBuffer buffer(AudioBuffer::Layout::interleaved, channels, frames, 44100, time);
    for (int c = 0; c < channels; ++c)
        for (std::int64_t f = 0; f < frames; ++f)
            buffer.setSample(c, f, float(c * 1000 + ((first + f) % 1000)));
    return buffer;
}

TEST(CoreAudioCapture, CreationNeedsAListedDevice)
{
    MemoryAudioSystem system({inputDevice(QStringLiteral("mem:four"), 4), inputDevice(QStringLiteral("mem:out"), 0)});
    EXPECT_EQ(CoreAudioCapture::create(system, QStringLiteral("mem:nothing")), nullptr);
    EXPECT_EQ(CoreAudioCapture::create(system, QString()), nullptr);
    EXPECT_EQ(CoreAudioCapture::inputChannelCount(system, QStringLiteral("mem:four")), 4);
    EXPECT_EQ(CoreAudioCapture::inputChannelCount(system, QStringLiteral("mem:nothing")), 0);
    auto capture = CoreAudioCapture::create(system, QStringLiteral("mem:four"));
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->deviceUID(), QStringLiteral("mem:four"));
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(capture->channelCount(), 0);
    capture->stop();  // nothing open: nothing happens
    EXPECT_FALSE(capture->isRunning());
}

struct StartFailureCase {
    const char* name;
    std::function<void(MemoryAudioSystem&)> arrange;
    int code;
    const char* text;
};

class CoreAudioCaptureStartFailure : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(CoreAudioCaptureStartFailure, ReportsTheCaseAndStaysStopped)
{
    MemoryAudioSystem system({inputDevice(QStringLiteral("mem:in"), 2), inputDevice(QStringLiteral("mem:none"), 0)});
    const QString uid = GetParam().code == CoreAudioCapture::noInputs ? QStringLiteral("mem:none")
                                                                      : QStringLiteral("mem:in");
    // Creation only needs the device listed; inputs are counted at start.
    auto capture = CoreAudioCapture::create(system, uid);
    ASSERT_NE(capture, nullptr);
    GetParam().arrange(system);
    const auto started = capture->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().domain, QStringLiteral("CoreAudioCapture"));
    EXPECT_EQ(started.error().code, GetParam().code);
    EXPECT_EQ(started.error().message, QString::fromUtf8(GetParam().text));
    EXPECT_FALSE(capture->isRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreAudioCaptureStartFailure,
    ::testing::Values(
        StartFailureCase{"noInputs", [](MemoryAudioSystem&) {}, 5, "Device reports no input channels"},
        StartFailureCase{"noComponent", [](MemoryAudioSystem& s) { s.setAvailable(false); }, 4,
                         "No HAL audio component available"},
        StartFailureCase{"openFails",
                         [](MemoryAudioSystem& s) { s.failNextOpen(makeError("audio", 4, "busy")); }, 1,
                         "Audio unit setup failed (4)"},
        StartFailureCase{"badFormat",
                         [](MemoryAudioSystem& s) { s.failNextOpen(makeError("audio", 3, "format")); }, 2,
                         "Could not set capture format (3)"},
        StartFailureCase{"startFails",
                         [](MemoryAudioSystem& s) { s.failNextStart(makeError("audio", 5, "refused")); }, 3,
                         "Could not start capture (5)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreAudioCapture, DeliversEveryCycleInOrderAsListsAndStampedBuffers)
{
    MemoryAudioSystem system({inputDevice(QStringLiteral("mem:three"), 3, 44100)});
    auto capture = CoreAudioCapture::create(system, QStringLiteral("mem:three"));
    ASSERT_NE(capture, nullptr);
    Received received;
    received.attach(*capture);
    ASSERT_TRUE(capture->start());
    EXPECT_TRUE(capture->isRunning());
    EXPECT_EQ(capture->channelCount(), 3);
    EXPECT_EQ(capture->sampleRate(), 44100.0);
    ASSERT_TRUE(capture->start());  // a second start does nothing
    auto input = system.lastInput();
    ASSERT_TRUE(input);

    // Cycles of varied length, the largest allowed among them, then one too
    // long (dropped whole), then one more that must still follow in order.
    const std::vector<std::int64_t> lengths{256, 16384, 1, 1000, 16385, 300};
    std::int64_t first = 0;
    std::int64_t stampNanos = 5'000'000'000;
    for (std::int64_t frames : lengths) {
        input->push(numberedCycle(3, frames, first, MediaTime{stampNanos, MediaTime::kNanosecondScale}));
        if (frames <= 16384)
            first += frames;
        stampNanos += frames * 1'000'000'000 / 44100;
    }
    ASSERT_TRUE(test::waitUntil([&] { return received.bufferCount() == 5; }));
    capture->stop();
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(capture->droppedCycles(), 0u);  // the ring went with stop

    std::lock_guard guard(received.lock);
    const std::vector<std::int64_t> delivered{256, 16384, 1, 1000, 300};
    ASSERT_EQ(received.channelCalls.size(), delivered.size());
    ASSERT_EQ(received.buffers.size(), delivered.size());
    std::int64_t expectedFirst = 0;
    std::int64_t previousStamp = -1;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
        const auto& lists = received.channelCalls[i];
        const AudioBuffer& buffer = received.buffers[i];
        ASSERT_EQ(lists.size(), 3u);
        EXPECT_EQ(received.rates[i], 44100.0);
        EXPECT_EQ(buffer.frameCount(), delivered[i]);
        EXPECT_EQ(buffer.channelCount(), 3);
        EXPECT_EQ(buffer.layout(), AudioBuffer::Layout::planar);
        EXPECT_EQ(buffer.sampleRate(), 44100.0);
        EXPECT_EQ(buffer.presentationTime().scale, MediaTime::kNanosecondScale);
        EXPECT_GT(buffer.presentationTime().value, previousStamp);
        previousStamp = buffer.presentationTime().value;
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(lists[static_cast<std::size_t>(c)].size(), static_cast<std::size_t>(delivered[i]));
            for (std::int64_t f = 0; f < delivered[i]; f += 97) {
                const float expected = float(c * 1000 + ((expectedFirst + f) % 1000));
                ASSERT_EQ(lists[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)], expected);
                ASSERT_EQ(buffer.sample(c, f), expected);
            }
        }
        expectedFirst += delivered[i];
    }
    // The pushed stamps pass through unchanged: 5 s, then after 256 frames.
    EXPECT_EQ(received.buffers[0].presentationTime().value, 5'000'000'000);
    EXPECT_EQ(received.buffers[1].presentationTime().value, 5'000'000'000 + 256 * 1'000'000'000LL / 44100);
    for (const QString& uid : received.uids)
        EXPECT_EQ(uid, QStringLiteral("mem:three"));
    EXPECT_TRUE(received.ended.empty());
}

// A device that stops under the capture, or leaves the device list, ends it
// with one error instead of leaving the owner waiting for buffers.
TEST(CoreAudioCapture, ADeviceThatGoesAwayEndsWithOneError)
{
    for (const bool unlist : {false, true}) {
        SCOPED_TRACE(unlist ? "unlisted" : "stream stopped");
        MemoryAudioSystem system({inputDevice(QStringLiteral("mem:in"), 1)});
        auto capture = CoreAudioCapture::create(system, QStringLiteral("mem:in"));
        ASSERT_NE(capture, nullptr);
        Received received;
        received.attach(*capture);
        // As the owner installs it: the device list its enumeration keeps.
        capture->setDevicePresent([&system](const QString& uid) { return system.device(uid).has_value(); });
        ASSERT_TRUE(capture->start());
        system.lastInput()->push(numberedCycle(1, 64, 0, MediaTime{1, 1}));
        ASSERT_TRUE(test::waitUntil([&] { return received.bufferCount() == 1; }));
        if (unlist)
            system.setDevices({});
        else
            system.lastInput()->vanish();
        ASSERT_TRUE(test::waitUntil([&] { return received.endedCount() == 1; }, std::chrono::seconds(10)));
        test::processEvents();
        {
            std::lock_guard guard(received.lock);
            ASSERT_EQ(received.ended.size(), 1u);
            EXPECT_EQ(received.ended[0].code, CoreAudioCapture::deviceLost);
            EXPECT_TRUE(received.ended[0].message.contains(QStringLiteral("mem:in")));
        }
        capture->stop();
        EXPECT_FALSE(capture->isRunning());
        EXPECT_EQ(received.endedCount(), 1u);
    }
}

// Stopping is not the device going away: no capture stopped by its owner
// reports an end, however the stop falls against its delivery.
TEST(CoreAudioCapture, AnOrderlyStopReportsNoEnd)
{
    MemoryAudioSystem system({inputDevice(QStringLiteral("mem:in"), 1)});
    for (int i = 0; i < 100; ++i) {
        auto capture = CoreAudioCapture::create(system, QStringLiteral("mem:in"));
        ASSERT_NE(capture, nullptr);
        Received received;
        received.attach(*capture);
        ASSERT_TRUE(capture->start());
        system.lastInput()->push(numberedCycle(1, 64, 0, MediaTime{1, 1}));
        capture->stop();
        ASSERT_EQ(received.endedCount(), 0u) << "after " << i << " captures";
    }
}

// One list that misses the device (caught between two enumerations) is not
// a device gone; two in a row are.
TEST(CoreAudioCapture, OneMissedPresenceCheckIsForgiven)
{
    MemoryAudioSystem system({inputDevice(QStringLiteral("mem:in"), 1)});
    auto capture = CoreAudioCapture::create(system, QStringLiteral("mem:in"));
    ASSERT_NE(capture, nullptr);
    Received received;
    received.attach(*capture);
    std::atomic<int> checks{0};
    capture->setDevicePresent([&checks](const QString&) { return ++checks != 1; });
    ASSERT_TRUE(capture->start());
    // Cycles keep coming, so only the presence check could end it.
    auto input = system.lastInput();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            input->push(numberedCycle(1, 64, 0, MediaTime{1, 1}));
            return checks.load() >= 3;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(received.endedCount(), 0u);
    capture->stop();
}

// Direct capture from a JACK client that plays a known ramp: the samples come
// back in order, every buffer stamped after the one before and never in the
// future; when the playing client leaves the device list, the capture ends
// with an error.
class CoreAudioCaptureJackTest : public test::JackServerSuite {};

TEST_F(CoreAudioCaptureJackTest, CapturesAPlayingClientAndEndsWhenItLeaves)
{
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    auto jack = test::openJackClientOutput(*system, QStringLiteral("cvtone"));
    auto& output = jack.stream;
    ASSERT_TRUE(output) << output.error().message.toStdString();
    ASSERT_TRUE((*output)->start());

    const QString uid = jack.deviceUid();
    auto capture = CoreAudioCapture::create(*system, uid);
    ASSERT_NE(capture, nullptr);
    Received received;
    received.attach(*capture);
    // Stopped before what it delivers to goes, however the test ends.
    struct StopAtEnd {
        CoreAudioCapture& capture;
        ~StopAtEnd() { capture.stop(); }
    } stopAtEnd{*capture};
    // The device list as the enumeration keeps it: the test lists the devices
    // on its own thread and the capture reads the answer.
    std::atomic<bool> listed{true};
    capture->setDevicePresent([&listed](const QString&) { return listed.load(); });
    ASSERT_TRUE(capture->start());
    EXPECT_EQ(capture->channelCount(), 2);
    EXPECT_EQ(capture->sampleRate(), 48000.0);

    // The capture's connection to the client's ports takes effect at a cycle
    // of the server's choosing, so what is played at once may pass before it
    // listens: a primer (a level the ramp never has) plays until the capture
    // hears it, and the ramp queued behind it then arrives whole.
    constexpr float kPrimer = 0.9f;
    const auto isRamp = [](float v) { return v != 0.0f && v != kPrimer; };
    const std::vector<float> primer(480, kPrimer);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            {
                std::lock_guard guard(received.lock);
                for (const auto& call : received.channelCalls)
                    if (std::find(call[1].begin(), call[1].end(), kPrimer) != call[1].end())
                        return true;
            }
            if ((*output)->queuedFrames() == 0)
                (*output)->enqueue(primer, 1);
            return false;
        },
        std::chrono::seconds(20)));

    std::vector<float> ramp(9600);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.25f + float(i % 100) / 400.0f;
    ASSERT_TRUE((*output)->enqueue(ramp, 1));
    std::size_t nonZero = 0;
    const bool heard = test::waitUntil([&] {
        std::lock_guard guard(received.lock);
        nonZero = 0;
        for (const auto& call : received.channelCalls)
            nonZero += std::count_if(call[1].begin(), call[1].end(), isRamp);
        return nonZero >= ramp.size();
    });
    ASSERT_TRUE(heard) << nonZero << " samples heard in " << received.bufferCount() << " buffers, "
                       << (*output)->framesPlayed() << " frames played, " << received.endedCount() << " ended";
    const auto capturedBy = monotonicNow().count();

    // The playing client leaves: its ports, the device, go.
    (*output)->stop();
    output->reset();
    ASSERT_TRUE(test::waitUntil([&] { return !system->device(uid).has_value(); }));
    listed.store(false);
    ASSERT_TRUE(test::waitUntil([&] { return received.endedCount() == 1; }, std::chrono::seconds(15)));
    capture->stop();
    EXPECT_FALSE(capture->isRunning());

    std::lock_guard guard(received.lock);
    EXPECT_EQ(received.ended[0].code, CoreAudioCapture::deviceLost);
    std::vector<float> second;
    for (const auto& call : received.channelCalls) {
        ASSERT_EQ(call.size(), 2u);
        second.insert(second.end(), call[1].begin(), call[1].end());
    }
    const auto start = std::find_if(second.begin(), second.end(), isRamp);
    ASSERT_GE(std::distance(start, second.end()), static_cast<std::ptrdiff_t>(ramp.size()));
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), start));
    ASSERT_GE(received.buffers.size(), 2u);
    for (std::size_t i = 0; i < received.buffers.size(); ++i) {
        const MediaTime time = received.buffers[i].presentationTime();
        EXPECT_EQ(time.scale, MediaTime::kNanosecondScale);
        if (i > 0) {
            EXPECT_GT(time, received.buffers[i - 1].presentationTime());
        }
    }
    EXPECT_LT(received.buffers.front().presentationTime().value, capturedBy);
}

// The sound server itself goes away under a running capture of its system inputs:
// the capture ends with an error, and stopping it afterwards returns.
TEST(CoreAudioCaptureJackServerTest, AServerThatDiesEndsTheCapture)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    auto system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    auto capture = CoreAudioCapture::create(*system, QStringLiteral("JACK:system"));
    ASSERT_NE(capture, nullptr);
    Received received;
    received.attach(*capture);
    ASSERT_TRUE(capture->start());
    ASSERT_TRUE(test::waitUntil([&] { return received.bufferCount() >= 4; }));

    server.stopServer();
    ASSERT_TRUE(test::waitUntil([&] { return received.endedCount() == 1; }, std::chrono::seconds(15)));
    {
        std::lock_guard guard(received.lock);
        EXPECT_EQ(received.ended[0].code, CoreAudioCapture::deviceLost);
    }
    capture->stop();
    EXPECT_FALSE(capture->isRunning());
    EXPECT_EQ(received.endedCount(), 1u);
}

}  // namespace

}  // namespace CoreAudioCaptureTest_cpp
