// The caller's output on a JACK dummy server whose "system" device has four
// playback ports with monitor ports: what the device's channels carry is
// captured from the monitors, so a call routed to one channel of the bus is
// checked where the desk would hear it, and every other channel is checked
// to stay silent.

#include "audio/CallerBusOutput.h"

#include "JackPortRecorder.h"
#include "foundation/MainThread.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace CallerBusOutputJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;
using test::afterPrimer;
using test::kPrimer;
using test::PortRecorder;

namespace {

constexpr int kDeviceChannels = 4;

class CallerBusOutputJack : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // No capture ports: the device's inputs are its four monitors alone.
        s_server = new test::JackDummyServer(256, test::JackDummyServer::Ports{0, kDeviceChannels, true});
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_server->isRunning())
            CORVALLET_MISSING() << s_server->failure();
        system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
        ASSERT_TRUE(system->isAvailable());
        const auto device = system->device(QStringLiteral("JACK:system"));
        ASSERT_TRUE(device);
        ASSERT_EQ(device->outputChannels, kDeviceChannels);
        ASSERT_EQ(device->inputChannels, kDeviceChannels);
    }

    static inline test::JackDummyServer* s_server = nullptr;
    std::shared_ptr<AudioSystem> system;
};

OutputBus deskBus(int channel, std::optional<int> right)
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = QStringLiteral("Comms");
    bus.deviceUID = QStringLiteral("JACK:system");
    bus.channelIndex = channel;
    bus.rightChannelIndex = right;
    return bus;
}

// The loudest sample of each channel, for a failure's message.
std::string loudest(const std::vector<std::vector<float>>& frames)
{
    std::vector<float> peaks(kDeviceChannels, 0.0f);
    for (const auto& frame : frames)
        for (std::size_t ch = 0; ch < frame.size() && ch < peaks.size(); ++ch)
            peaks[ch] = std::max(peaks[ch], std::abs(frame[ch]));
    std::string text = std::to_string(frames.size()) + " frames, peaks";
    for (const float peak : peaks)
        text += ' ' + std::to_string(peak);
    return text;
}

// A call whose samples are never silent and never the primer's level.
std::vector<float> callSamples()
{
    std::vector<float> samples(4800);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25f + float(i % 100) / 400.0f;
    return samples;
}

// Each route's call lands on its channels of the device, sample for sample
// at the route's level, and nothing else of the device sounds: not before
// it, not beside it, not after it. A route that moves opens the output anew.
TEST_F(CallerBusOutputJack, ACallIsHeardOnTheBusChannelsOfTheDeviceAndNowhereElse)
{
    const struct {
        const char* name;
        int channel;
        std::optional<int> right;
        float level;
        std::set<std::size_t> sounding;
    } cases[] = {
        {"channel 3 only of 4", 3, std::nullopt, 0.5f, {3}},
        {"channels 0 and 2 of 4", 0, 2, 0.8f, {0, 2}},
    };
    CallerBusOutput output(system);
    const std::vector<float> call = callSamples();
    int opened = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mixer's Caller row on the one bus, at the case's send gain.
        QList<QList<bool>> matrix(CallerBusOutput::kCallerRow + 1, QList<bool>{false});
        matrix[CallerBusOutput::kCallerRow][0] = true;
        QList<QList<BusSend>> sends(CallerBusOutput::kCallerRow + 1, QList<BusSend>{BusSend{}});
        sends[CallerBusOutput::kCallerRow][0].gain = c.level;
        const auto routed = CallerBusOutput::route(matrix, sends, {deskBus(c.channel, c.right)});
        ASSERT_TRUE(routed);
        const CallerBusOutput::Route route = *routed;
        PortRecorder monitors(*system, QStringLiteral("system"),
                              QStringLiteral("caller-monitors-%1").arg(c.channel));
        ASSERT_TRUE(monitors.failure().isEmpty()) << monitors.failure().toStdString();

        // The output's ports join the device once its client runs, so a call
        // played at once may start before they do: a primer call goes first
        // until the monitors hear it, and the call queued behind it arrives whole.
        const std::vector<float> primer(480, kPrimer);
        ASSERT_TRUE(output.play(primer, route));
        // It opens off the main thread.
        ASSERT_TRUE(test::waitUntil([&] { return !output.isOpening(); }, 60s));
        EXPECT_EQ(output.openedCount(), ++opened);
        ASSERT_TRUE(output.stream());
        EXPECT_EQ(output.stream()->channelCount(), CallerBusOutput::channelCount(route.bus));
        ASSERT_TRUE(test::primeUntilHeard([&] { output.play(primer, route); },
                                          [&] { return output.stream()->queuedFrames() == 0; }, {&monitors}));
        ASSERT_TRUE(output.play(call, route));
        EXPECT_EQ(output.openedCount(), opened);

        const std::size_t first = *c.sounding.begin();
        const float primerHeard = kPrimer * c.level;
        const std::size_t tail = 2400;
        ASSERT_TRUE(test::waitUntil([&] {
            return afterPrimer(monitors.frames(), first, primerHeard).size() >= call.size() + tail;
        }, 30s)) << loudest(monitors.frames());

        const auto frames = monitors.frames();
        ASSERT_EQ(frames.front().size(), std::size_t(kDeviceChannels));
        // Only the bus's channels ever carry anything, the primer included.
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t ch = 0; ch < std::size_t(kDeviceChannels); ++ch)
                if (!c.sounding.contains(ch)) {
                    ASSERT_EQ(frames[f][ch], 0.0f) << "frame " << f << " channel " << ch;
                }
        const auto heard = afterPrimer(frames, first, primerHeard);
        for (std::size_t i = 0; i < call.size(); ++i)
            for (const std::size_t ch : c.sounding)
                ASSERT_EQ(heard[i][ch], call[i] * c.level) << "sample " << i << " channel " << ch;
        // The call over, the device is silent again.
        for (std::size_t i = call.size(); i < call.size() + tail; ++i)
            for (std::size_t ch = 0; ch < std::size_t(kDeviceChannels); ++ch)
                ASSERT_EQ(heard[i][ch], 0.0f) << "after the call, frame " << i << " channel " << ch;
    }
}

// A call played while the JACK server stands (stopped, as one that hangs):
// the main thread turns on while the server stands (work posted to it
// before the call is handled before anything is said); at the call's bound
// the log says it is not said, and a call played after that, the server
// still standing, is not said either. Once the server goes on the output
// opens with neither of them on it, late and out of place, and the next
// call plays through.
TEST_F(CallerBusOutputJack, ACallThatCannotStartWithinItsBoundIsDroppedAndSaidNeverPlayedLate)
{
    QList<QList<bool>> matrix(CallerBusOutput::kCallerRow + 1, QList<bool>{false});
    matrix[CallerBusOutput::kCallerRow][0] = true;
    const QList<QList<BusSend>> sends(CallerBusOutput::kCallerRow + 1, QList<BusSend>{BusSend{}});
    const auto route = CallerBusOutput::route(matrix, sends, {deskBus(1, std::nullopt)});
    ASSERT_TRUE(route);
    const std::vector<float> call = callSamples();
    const QString dropped = QStringLiteral(
        "WARN Caller bus: The sound server has not answered within 2 s; the calls waiting for it are not said");
    const QString droppedLater =
        QStringLiteral("WARN Caller bus: The sound server has still not answered; the call is not said");

    CallerBusOutput output(system);
    test::LogCapture log(QStringLiteral("caller"));
    bool turned = false;
    bool turnedBeforeAWord = false;
    bool queued = false;
    bool said = false;
    std::optional<bool> queuedLater;
    s_server->pauseServer();
    EXPECT_TRUE(s_server->returnsHereWhilePaused([&] {
        runOnMain([&] {
            turned = true;
            turnedBeforeAWord = !log.lines().contains(dropped);
        });
        queued = output.play(call, route);
        said = test::waitUntil([&] { return turned && log.lines().contains(dropped); }, 60s);
        queuedLater = output.play(call, route);
    })) << "the call waited for the stalled server";
    EXPECT_TRUE(turnedBeforeAWord) << "the main thread waited for the stalled server";
    EXPECT_TRUE(said) << log.lines().join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(queued);
    EXPECT_EQ(queuedLater, std::optional<bool>(false));
    EXPECT_TRUE(log.waitForLine(droppedLater)) << log.lines().join(QStringLiteral(" / ")).toStdString();

    ASSERT_TRUE(test::waitUntil([&] { return output.openedCount() == 1 && !output.isOpening(); }, 60s))
        << log.lines().join(QStringLiteral(" / ")).toStdString();
    ASSERT_TRUE(output.stream());
    EXPECT_EQ(output.stream()->framesPlayed() + output.stream()->queuedFrames(), 0)
        << "a call dropped at its bound reached the output";
    ASSERT_TRUE(output.play(call, route));
    EXPECT_TRUE(test::waitUntil([&] { return output.stream()->framesPlayed() >= std::int64_t(call.size()); }, 60s));
    EXPECT_EQ(output.openedCount(), 1);
    EXPECT_EQ(log.lines().count(dropped), 1);
}

}  // namespace

}  // namespace CallerBusOutputJackTest_cpp
