// When a PulseAudio input's stream began to be heard, by the server's word
// on its times: the queue's end, the source's latency, the answer's trip and
// a monitored sink's latency, as PulseAudio itself counts a record stream's
// time; and the words not to be believed.

#include "platform/media/PulseCaptureClient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace PulseCaptureClientTest_cpp {

using namespace corvallet;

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

}  // namespace PulseCaptureClientTest_cpp
