// Scrub-back sound on a real JACK server (dummy driver): the ring's track
// file, as the sidecar writes it, read by the scrub feeder on its own queue
// and played through the output router's scrub engines; what the engine's
// port plays is captured by a second JACK client.

#include "timeshift/TimeshiftScrubAudioFeed.h"

#include "audio/AudioOutputRouter.h"
#include "audio/JackPortRecorder.h"
#include "foundation/Clock.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "timeshift/TimeshiftAudioSidecar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

namespace corvallet {
namespace TimeshiftScrubJackTest_cpp {

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr float kBed = 0.05f;  // marks where the feed's sound starts
constexpr float kToneLevel = 0.5f;

class TimeshiftScrubJack : public test::JackServerSuite {
protected:
    void SetUp() override
    {
        JackServerSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
        ASSERT_TRUE(system->isAvailable());
        router = std::make_unique<AudioOutputRouter>(AudioOutputRouter::Options{system, &cooldown, nullptr});
    }
    void TearDown() override
    {
        feed.stop();
        if (router)
            router->stopScrubEngines();
        router.reset();
    }

    ManualScheduler cooldown;
    std::shared_ptr<AudioSystem> system;
    std::unique_ptr<AudioOutputRouter> router;
    TimeshiftScrubAudioFeed feed;
};

// Four seconds of one track written by the ring's sidecar: a quiet bed, and
// a 1 kHz tone from 2.5 s on. Scrubbing from 1.0 s, the tone is heard 1.5 s
// after the bed starts, give or take one 20 ms feeder block.
TEST_F(TimeshiftScrubJack, AToneInTheRingIsHeardAtItsPlaceWithinTwentyMilliseconds)
{
    const QString folder = test::makeTempDir(QStringLiteral("scrubjack"));
    ManualClock clock;
    auto sidecar = TimeshiftAudioSidecar::create(folder, {TimeshiftAudioSidecar::Track{0, {}, 0, 1}},
                                                 clock.nowSeconds(), 0, clock);
    ASSERT_TRUE(sidecar);
    AudioBuffer sound(AudioBuffer::Layout::interleaved, 1, 4 * kRate, kRate, MediaTime{0, kRate});
    for (std::int64_t i = 0; i < 4 * kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const float tone = t >= 2.5 ? kToneLevel * static_cast<float>(std::cos(2 * std::numbers::pi * 1000 * (t - 2.5)))
                                    : 0.0f;
        sound.setSample(0, i, t >= 2.5 ? tone : kBed);
    }
    sidecar->append(sound, {}, {});
    ASSERT_EQ(sidecar->written(0), 4 * kRate);
    const QMap<int, QString> files = sidecar->urls();
    sidecar->close();

    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = QStringLiteral("Scrub");
    bus.deviceUID = QStringLiteral("JACK:system");
    const ScrubStartOutcome started =
        router->startScrubEngines({bus}, AudioOutputRouter::RouteMatrix{{true}}, {});
    ASSERT_EQ(started.kind, ScrubStartOutcome::Kind::started)
        << (started.error ? started.error->message.toStdString() : "");
    test::PortRecorder recorder(*system, QStringLiteral("Corvallet Scrub 1"), QStringLiteral("record-scrub"));
    ASSERT_TRUE(recorder.failure().isEmpty()) << recorder.failure().toStdString();
    const auto engines = router->scrubBusEngines();
    ASSERT_EQ(engines.size(), 1);
    // The recorder's connection lands at a cycle of the server's choosing:
    // a primer is played until it is heard, then the scrub sound follows.
    ASSERT_TRUE(test::primeUntilHeard(
        [&] { router->scheduleScrubChunk({std::vector<float>(480, test::kPrimer)}); },
        [&] { return engines[0].engine->queuedFrames() == 0; }, {&recorder}));
    ASSERT_TRUE(test::waitUntil([&] { return engines[0].engine->queuedFrames() == 0; }, 60s));

    AudioOutputRouter* out = router.get();
    feed.setUserMuted(false);
    feed.setPlaying(true);
    // Every block of the feed reaches the engine whole: when a busy machine
    // holds the server's cycle back, the engine's queue may be full when a
    // block comes, and the block waits here for room (as long as it takes)
    // instead of being dropped, which would move the tone earlier.
    const std::shared_ptr<AudioOutputStream> engine = engines[0].engine;
    ASSERT_TRUE(feed.restart(files, 1, 1.0, [out, engine](const TimeshiftScrubAudioFeed::Rows& rows) {
        const std::int64_t frames = rows.empty() ? 0 : std::int64_t(rows.front().size());
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (engine->queuedFrames() + frames > engine->capacityFrames() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(2ms);
        out->scheduleScrubChunk(rows);
    }));

    // What the feed played, without the silence a late feeder step leaves
    // when the machine is busy (the engine plays zeros while its queue is
    // empty; the bed and the tone are never exactly zero there): the tone's
    // place is counted in the feed's sound, not in the machine's timing.
    const auto heard = [&] {
        std::vector<std::vector<float>> played;
        for (auto& frame : test::afterPrimer(recorder.frames(), 0, test::kPrimer))
            if (frame[0] != 0.0f)
                played.push_back(std::move(frame));
        return played;
    };
    ASSERT_TRUE(test::waitUntil([&] { return heard().size() >= std::size_t(2 * kRate); }, 120s));
    feed.stop();
    const auto frames = heard();
    ASSERT_NEAR(frames.front()[0], kBed, 1e-6);
    std::ptrdiff_t onset = -1;
    for (std::size_t i = 0; i < frames.size() && onset < 0; ++i)
        if (frames[i][0] > 0.25f)
            onset = static_cast<std::ptrdiff_t>(i);
    ASSERT_GE(onset, 0);
    const double placeMs = 1000.0 * static_cast<double>(onset) / kRate;
    RecordProperty("toneOnsetMs", std::to_string(placeMs));
    EXPECT_NEAR(placeMs, 1500.0, 20.0) << "blocks the engine dropped: " << engine->droppedBuffers();
    EXPECT_NEAR(frames[std::size_t(onset)][0], kToneLevel, 1e-6);
}

}  // namespace

}  // namespace TimeshiftScrubJackTest_cpp
}  // namespace corvallet
