// When a PulseAudio input's stream began to be heard, by the server's word
// on its times: the queue's end, the source's latency, the answer's trip and
// a monitored sink's latency, as PulseAudio itself counts a record stream's
// time; and the words not to be believed.

#include "platform/media/PulseCaptureClient.h"

#include "foundation/SerialQueue.h"
#include "platform/media/CaptureSession.h"
#include "support/PulseNullServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <atomic>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace PulseCaptureClientTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kReceived = 100'000 * kMs;

struct Word {
    const char* name;
    int rate;
    int channels;
    PulseCaptureClient::TimingWord word;
    std::optional<std::int64_t> origin;  // none: not believed
};

// Bytes of `seconds` and `ms` of float frames.
std::int64_t bytesOf(int rate, int channels, std::int64_t seconds, std::int64_t ms = 0)
{
    return (std::int64_t(rate) * seconds + std::int64_t(rate) * ms / 1000) * channels * std::int64_t(sizeof(float));
}

const Word kWords[] = {
    {"aSourceAnsweredAtOnce", 48000, 2, {bytesOf(48000, 2, 1), 20'000, 0, 0}, kReceived - 1'020 * kMs},
    // The trip counts once: the server measured it that long ago, and as
    // much more sound has reached the source since.
    {"anAnswerALoadedComputerHeld30ms", 48000, 2, {bytesOf(48000, 2, 1), 20'000, 0, 30'000}, kReceived - 1'050 * kMs},
    {"aMonitorOfASinkHolding2s", 48000, 2, {bytesOf(48000, 2, 1), 0, 2'000'000, 1'000}, kReceived + 999 * kMs},
    {"a44kHzMonoSource", 44100, 1, {bytesOf(44100, 1, 3, 10), 5'000, 0, 0}, kReceived - 3'015 * kMs},
    // The wall clock stepped an hour while the word was on its way.
    {"aWordWhoseTripIsAnHourOfAClockStep", 48000, 2, {bytesOf(48000, 2, 1), 20'000, 0, 3'600'000'000}, std::nullopt},
    {"aWordWithNoQueueEnd", 48000, 2, {-1, 20'000, 0, 0}, std::nullopt},
};

void PrintTo(const Word& word, std::ostream* out)
{
    *out << word.name;
}

class PulseHeardOrigin : public ::testing::TestWithParam<Word> {};

}  // namespace

TEST_P(PulseHeardOrigin, IsWhenTheStreamsFirstFrameWasHeard)
{
    const Word& word = GetParam();
    const std::optional<std::int64_t> origin = PulseCaptureClient::heardOrigin(word.word, kReceived, word.rate, word.channels);
    ASSERT_EQ(origin.has_value(), word.origin.has_value());
    if (origin)
        EXPECT_EQ(*origin, *word.origin) << (double(*origin - *word.origin) / double(kMs)) << " ms off";
}

INSTANTIATE_TEST_SUITE_P(Words, PulseHeardOrigin, ::testing::ValuesIn(kWords),
                         [](const ::testing::TestParamInfo<Word>& info) { return std::string(info.param.name); });


// A PulseAudio input opened and left unread longer than its hand-over holds
// (two seconds), then read: what had no room is counted as its reader
// falling behind (the read progress the silence watch says it from), not
// only as a gap, and its place is said lost before the next block, so the
// blocks' times hold across it.
TEST(PulseCaptureSession, SoundItsHandOverHadNoRoomForIsSaidAsItsReaderFallingBehind)
{
    PulseNullServer pulse;
    if (!pulse.failure().empty())
        CORVALLET_MISSING() << pulse.failure();
    const QByteArray oldServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", pulse.address().toUtf8());
    const auto restore = qScopeGuard([&] {
        if (oldServer.isEmpty())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", oldServer);
    });
    const CaptureDeviceRef device = CaptureDevice::audioInput(
        QStringLiteral("PulseAudio:") + PulseNullServer::monitorOf(QStringLiteral("show")), QString());
    ASSERT_TRUE(device);
    Expected<std::shared_ptr<CaptureSession::OpenedInput>> opened = CaptureSession::openInput(device);
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    // Unread past what the hand-over holds: a witness opened after it on
    // the same source, unread too, has had no room for half a second.
    Expected<std::unique_ptr<PulseCaptureClient>> witness =
        PulseCaptureClient::open(PulseNullServer::monitorOf(QStringLiteral("show")), QStringLiteral("witness"));
    ASSERT_TRUE(witness) << witness.error().message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return (*witness)->droppedFrames() > (*witness)->sampleRate() / 2; }, 60s))
        << "the witness's hand-over never ran out of room";

    // What the delegate touches outlives the session, which stops before
    // it goes (its output's queue done with what it was handed then).
    std::mutex lock;
    std::int64_t lostNs = 0;
    std::vector<std::int64_t> times;
    CaptureSession session;
    const auto progress = std::make_shared<CaptureSession::SoundReadProgress>();
    session.setSoundReadProgress(progress);
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const AudioBuffer& buffer) {
            std::lock_guard guard(lock);
            lostNs += buffer.lostBeforeNanoseconds();
            times.push_back(buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value);
        },
        std::make_shared<SerialQueue>(QStringLiteral("test.pulse.handover")));
    ASSERT_TRUE(session.addInputOpenedLater(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(session.useOpenedInput(std::move(*opened)));
    ASSERT_TRUE(waitUntil([&] { return progress->droppedNs.load() > 0; }, 30s))
        << "what the hand-over had no room for was never said as its reader falling behind (" << times.size()
        << " blocks, " << lostNs << " ns said lost, from " << (times.empty() ? 0 : times.front()) << " to "
        << (times.empty() ? 0 : times.back()) << ")";
    const std::int64_t dropped = progress->droppedNs.load();
    EXPECT_GT(dropped, 500'000'000) << "at least the part past the hand-over's two seconds";
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard guard(lock);
        return lostNs >= dropped && times.size() > 50;
    }, 30s)) << "its place was not said lost before the next block";
    session.stopRunning();
}

}  // namespace PulseCaptureClientTest_cpp
