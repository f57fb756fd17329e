// The one-frame encoder self-test through FFmpeg: a real encode, each failing
// step it can report, and the virtual-machine flag.
#include "recording/EncoderHealthCheck.h"

#include <gtest/gtest.h>

#include <chrono>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvallet {
namespace EncoderHealthCheckTest_cpp {

namespace {

// Widens the probes' wait for their packet while it lives: these tests ask
// whether an encoder works, and a loaded machine may take longer than a take
// would allow.
class EncoderHealthCheckPatience {
public:
    EncoderHealthCheckPatience() { EncoderProbe::setDefaultTimeout(std::chrono::minutes(2)); }
    ~EncoderHealthCheckPatience() { EncoderProbe::setDefaultTimeout(m_before); }

private:
    std::chrono::milliseconds m_before = EncoderProbe::defaultTimeout();
};

TEST(EncoderHealthCheck, OneBlackFullHDFramePassesThroughTheTakesH264Encoder)
{
    const EncoderHealthCheckPatience patience;
    const EncoderHealthCheck::Outcome outcome = EncoderHealthCheck::run(1920, 1080);
    ASSERT_TRUE(outcome.isOk()) << outcome.stage().toStdString() << " " << outcome.code();
    EXPECT_GE(outcome.ms(), 0);
}

// Each codec a take can use: its own one-frame encode passes, and a take of
// that codec is tested with it as well as with H.264.
class EncoderHealthCheckTakeCodec : public ::testing::TestWithParam<VideoCodec> {};

TEST_P(EncoderHealthCheckTakeCodec, TheTakesOwnEncoderPassesItsOneFrameTest)
{
    const EncoderHealthCheckPatience patience;
    EncoderProbe::Options own;
    own.encoderName = EncoderHealthCheck::encoderName(GetParam());
    const EncoderHealthCheck::Outcome alone = EncoderHealthCheck::run(1920, 1080, own);
    ASSERT_TRUE(alone.isOk()) << own.encoderName.toStdString() << ": " << alone.stage().toStdString() << " "
                              << alone.code();
    EXPECT_TRUE(EncoderHealthCheck::runForTake(1920, 1080, GetParam()).isOk());
    // The launch's test of the smallest picture passes through the same encoders.
    const QSize smallest = EncoderHealthCheck::smallestPicture();
    const EncoderHealthCheck::Outcome launch =
        EncoderHealthCheck::runForTake(smallest.width(), smallest.height(), GetParam());
    EXPECT_TRUE(launch.isOk()) << launch.stage().toStdString() << " " << launch.code();
}

INSTANTIATE_TEST_SUITE_P(Codecs, EncoderHealthCheckTakeCodec,
                         ::testing::Values(VideoCodec::h264, VideoCodec::hevc, VideoCodec::proResLT));

TEST(EncoderHealthCheck, TheEncoderOfEachCodecIsTheOneTheTakesUse)
{
    EXPECT_EQ(EncoderHealthCheck::encoderName(VideoCodec::h264), QStringLiteral("libx264"));
    EXPECT_EQ(EncoderHealthCheck::encoderName(VideoCodec::hevc), QStringLiteral("libx265"));
    EXPECT_EQ(EncoderHealthCheck::encoderName(VideoCodec::proResLT), QStringLiteral("prores_ks"));
}

struct FailingProbe {
    const char* name;
    const char* encoder;
    int width;
    int height;
    EncoderHealthCheck::Outcome expected;
};

class EncoderHealthCheckFailure : public ::testing::TestWithParam<FailingProbe> {};

TEST_P(EncoderHealthCheckFailure, NamesTheStepThatFailedAndItsStatus)
{
    const FailingProbe& c = GetParam();
    EncoderProbe::Options options;
    options.encoderName = QString::fromLatin1(c.encoder);
    EXPECT_EQ(EncoderHealthCheck::run(c.width, c.height, options), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EncoderHealthCheckFailure,
    ::testing::Values(
        // AVERROR_ENCODER_NOT_FOUND: FFERRTAG(0xF8, 'E', 'N', 'C').
        FailingProbe{"noSuchEncoder", "no_such_encoder", 1920, 1080,
                     EncoderHealthCheck::Outcome::failed(-1129203192, "create")},
        // The same answer of the launch's smallest picture.
        FailingProbe{"noSuchEncoderSmallest", "no_such_encoder", 2, 2,
                     EncoderHealthCheck::Outcome::failed(-1129203192, "create")},
        // Below the smallest picture H.264 takes (no whole chroma sample): the
        // encoder refuses it as it opens, AVERROR_EXTERNAL.
        FailingProbe{"belowTheSmallest", "libx264", 1, 1, EncoderHealthCheck::Outcome::failed(-542398533, "prepare")},
        // The encoder refuses a picture without pixels when it opens: EINVAL.
        FailingProbe{"emptyPicture", "libx264", 0, 0, EncoderHealthCheck::Outcome::failed(-22, "prepare")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EncoderHealthCheck, AnEncoderThatGivesNothingInTimeFailsAtTimeout)
{
    // Shared with the probe's helper thread, which outlives this test's wait.
    struct Latch {
        std::mutex lock;
        std::condition_variable released;
        bool release = false;
    };
    auto latch = std::make_shared<Latch>();
    EncoderProbe::Options options;
    options.timeout = std::chrono::milliseconds(50);
    options.beforeEncode = [latch] {
        std::unique_lock guard(latch->lock);
        latch->released.wait(guard, [&] { return latch->release; });
    };
    EXPECT_EQ(EncoderHealthCheck::run(640, 360, options), EncoderHealthCheck::Outcome::failed(-2, "timeout"));
    // The abandoned encode finishes on its own thread.
    std::lock_guard guard(latch->lock);
    latch->release = true;
    latch->released.notify_all();
}

TEST(EncoderHealthCheck, OutcomesAreEqualOnlyWithTheSameCaseAndValues)
{
    using Outcome = EncoderHealthCheck::Outcome;
    EXPECT_EQ(Outcome::ok(12), Outcome::ok(12));
    EXPECT_NE(Outcome::ok(12), Outcome::ok(13));
    EXPECT_NE(Outcome::failed(-2, "timeout"), Outcome::failed(-2, "encode"));
    EXPECT_NE(Outcome::failed(0, "create"), Outcome::failed(-1, "create"));
    EXPECT_NE(Outcome::ok(0), Outcome::failed(0, "create"));
}

TEST(EncoderHealthCheck, AVirtualMachineIsTheHypervisorFlagOfTheProcessors)
{
    EXPECT_TRUE(EncoderHealthCheck::cpuInfoShowsHypervisor(
        "processor\t: 0\nvendor_id\t: GenuineIntel\nflags\t\t: fpu vme de pse hypervisor lahf_lm\n\n"));
    EXPECT_FALSE(EncoderHealthCheck::cpuInfoShowsHypervisor(
        "processor\t: 0\nflags\t\t: fpu vme de pse lahf_lm\nbugs\t\t: hypervisor_like\n"));
    // The word must stand alone, and only in the flags line.
    EXPECT_FALSE(EncoderHealthCheck::cpuInfoShowsHypervisor("flags\t: fpu xhypervisor\nmodel name\t: hypervisor\n"));
    EXPECT_FALSE(EncoderHealthCheck::cpuInfoShowsHypervisor(""));
    // Worked out once: repeated reads agree.
    EXPECT_EQ(EncoderHealthCheck::isVirtualMachine(), EncoderHealthCheck::isVirtualMachine());
}

}  // namespace

}  // namespace EncoderHealthCheckTest_cpp
}  // namespace corvallet
