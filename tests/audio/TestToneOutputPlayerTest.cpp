/*
 * Checks the test tone that identifies an output by ear: a 1 kHz lead, then a repeating loop of
 * tone, spoken bus name and tone on the bus's first channel. Tests of the pure pieces come first,
 * then playback through an in-memory system whose frames the test pulls itself, then speech and
 * its fallback beeps, and last real output through JACK. Opening the output and rendering the name
 * finish after start() has returned, partly through the main loop, so the tests wait for a
 * condition instead of checking at once.
 */
#include "audio/TestToneOutputPlayer.h"

#include "AudioSetupRig.h"
#include "AudioSignals.h"
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/MemoryAudioSystem.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <latch>
#include <limits>
#include <mutex>

namespace TestToneOutputPlayerTest_cpp {

using namespace corvallet;

namespace {

// The channel counts from 0, and an empty device stands for the default output. The bus is mono
// unless the test sets a right channel.
OutputBus busNamed(const QString& name, int channel, float volume = 1.0f, const QString& device = QString())
{
    OutputBus bus;
    bus.id = QUuid::createUuid();
    bus.name = name;
    bus.channelIndex = channel;
    bus.volume = volume;
    bus.deviceUID = device;
    return bus;
}

// Starts the tone and waits on the main loop for its output's opening: true
// when the tone sounds; lastError() says why when it does not.
bool startAndWait(TestToneOutputPlayer& player, const OutputBus& bus)
{
    // False here means the start was refused at once. True only means that opening is under way,
    // so the outcome is read from isRunning() after the wait.
    if (!player.start(bus))
        return false;
    test::waitUntil([&] { return !player.isStarting(); }, std::chrono::seconds(60));
    return player.isRunning(bus);
}

TEST(TestTonePieces, SpokenName)
{
    // White space around the name is trimmed. A name with nothing left becomes the channel number
    // counted from 1, so channel 3 is spoken as "Output 4".
    EXPECT_EQ(TestToneOutputPlayer::spokenName(busNamed(QStringLiteral("  Stage Left\n"), 0)), QStringLiteral("Stage Left"));
    EXPECT_EQ(TestToneOutputPlayer::spokenName(busNamed(QStringLiteral(" \t \n"), 3)), QStringLiteral("Output 4"));
    EXPECT_EQ(TestToneOutputPlayer::spokenName(busNamed(QString(), 0)), QStringLiteral("Output 1"));
}

TEST(TestTonePieces, AmplitudeAndLevel)
{
    // Amplitude is 0.2 times the volume, held between 0 and 0.95: 2.5 gives 0.5, 10 would give 2.0
    // and is held at 0.95, and -2 gives 0. A volume that is not a number counts as 1.
    const std::pair<float, float> amplitudes[] = {
        {1, 0.2f}, {10, 0.95f}, {0, 0}, {-2, 0}, {std::numeric_limits<float>::quiet_NaN(), 0.2f}, {2.5f, 0.5f}};
    for (const auto& [volume, amplitude] : amplitudes)
        EXPECT_FLOAT_EQ(TestToneOutputPlayer::toneAmplitude(volume), amplitude) << volume;

    // A 0.2 sine: rms 0.1414, -17 dBFS.
    EXPECT_NEAR(TestToneOutputPlayer::channelLevel(TestToneOutputPlayer::tone(1024, 0.2f)), (60 - 16.99) / 60, 1e-3);
    // The level runs linearly from -60 dBFS at 0 to full scale at 1. Empty and all-zero input have
    // no finite level in decibels and must give exactly 0, while samples beyond full scale are
    // held at 1.
    EXPECT_EQ(TestToneOutputPlayer::channelLevel({}), 0);
    EXPECT_EQ(TestToneOutputPlayer::channelLevel(std::vector<float>(64, 0.0f)), 0);
    EXPECT_EQ(TestToneOutputPlayer::channelLevel(std::vector<float>(64, 2.0f)), 1);
}

// cycle tone 0 ... 21599, silence to 27359, the speech x volume from 27360,
// 5760 frames of silence, then 21600 frames of tone at the end.
TEST(TestTonePieces, IdentificationBufferLayout)
{
    const std::vector<float> speech(1000, 0.25f);
    const auto loop = TestToneOutputPlayer::makeIdentificationBuffer(speech, 2.0f);
    // The fixed part is two tones of 21600 frames and two gaps of 5760, 54720 in all; only the
    // speech varies in length.
    ASSERT_EQ(loop.size(), 1000u + 54720u);
    // Volume 2 doubles both parts: the tone from 0.2 to 0.4 and the speech from 0.25 to 0.5. At 48
    // frames a cycle, 21600 frames are 450 whole cycles, so the tone ending one pass runs into the
    // tone starting the next without a jump in phase.
    const auto tone = TestToneOutputPlayer::tone(21600, 0.4f);
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), loop.begin()));
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), loop.end() - 21600));
    EXPECT_TRUE(std::all_of(loop.begin() + 21600, loop.begin() + 27360, [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(loop.begin() + 27360, loop.begin() + 28360, [](float v) { return v == 0.5f; }));
    EXPECT_TRUE(std::all_of(loop.begin() + 28360, loop.begin() + 28360 + 5760, [](float v) { return v == 0; }));
    // The comparisons above use tone() itself, so this one measures pitch and amplitude
    // independently of it.
    EXPECT_NEAR(test::amplitudeAt(std::span<const float>(loop.data(), 21600), 1000), 0.4, 1e-4);

    // Volume 10: tone held at 0.95, speech ten times louder.
    const auto loud = TestToneOutputPlayer::makeIdentificationBuffer(std::vector<float>(10, 0.05f), 10);
    EXPECT_FLOAT_EQ(loud[27360], 0.5f);
    EXPECT_NEAR(test::amplitudeAt(std::span<const float>(loud.data(), 21600), 1000), 0.95, 1e-4);
}

TEST(TestTonePieces, FallbackBeepsOnePerWord)
{
    // One beep per word, at least 1 and at most 6: empty or blank text still beeps once, and eight
    // words give 6. Each beep takes 12480 frames, 8640 of sound and 3840 of silence.
    const std::pair<const char*, int> cases[] = {{"Stage Left Front", 3}, {"", 1}, {"   ", 1},
                                                 {"a b c d e f g h", 6}, {"Foyer", 1}};
    for (const auto& [text, beeps] : cases)
        EXPECT_EQ(TestToneOutputPlayer::fallbackBeeps(QString::fromLatin1(text)).size(), std::size_t(beeps) * 12480u)
            << text;
    const auto three = TestToneOutputPlayer::fallbackBeeps(QStringLiteral("one two three four"));
    // The pitch cycles through three values, so the fourth word is back at 660 Hz.
    const double frequencies[] = {660, 770, 880, 660};
    for (int i = 0; i < 4; ++i) {
        // The span stops where the gap begins; including the silence would lower the measured
        // amplitude.
        const std::span<const float> beep(three.data() + i * 12480, 8640);
        EXPECT_NEAR(test::amplitudeAt(beep, frequencies[i]), 0.12, 0.005) << i;
        EXPECT_TRUE(std::all_of(three.begin() + i * 12480 + 8640, three.begin() + (i + 1) * 12480,
                                [](float v) { return v == 0; }));
    }
}

// Gives each test its own in-memory system with an eight-channel desk beside the default devices.
// The test shares the system with the player, to inspect the output the player opened and to make
// its next open or start fail.
class TestTonePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QList<AudioDeviceInfo> devices = MemoryAudioSystem::defaultDevices();
        AudioDeviceInfo eight;
        eight.uid = QStringLiteral("desk-8");
        eight.name = QStringLiteral("Desk");
        eight.outputChannels = 8;
        devices.append(eight);
        system = std::make_shared<MemoryAudioSystem>(devices);
    }

    std::shared_ptr<MemoryAudioSystem> system;
};

// The lead tone at once, then the loop of tone, name and tone, all on the
// bus's first channel only; the level of what sounds goes to the level handler.
TEST_F(TestTonePlayerTest, PlaysLeadThenTheIdentificationLoopOnOneChannel)
{
    const std::vector<float> speech(4800, 0.3f);
    // The player gets its speech from this function, so the test knows every sample of the loop in
    // advance and needs no synthesiser.
    TestToneOutputPlayer player(system, [&](const QString& text) {
        EXPECT_EQ(text, QStringLiteral("Stage Left"));
        return speech;
    });
    std::mutex lock;
    std::vector<float> levels;
    // Levels can arrive while the test thread is reading them, so both sides take the lock.
    player.setOnLevel([&](float level) {
        std::lock_guard guard(lock);
        levels.push_back(level);
    });
    OutputBus bus = busNamed(QStringLiteral("Stage Left"), 0);
    bus.rightChannelIndex = 1;  // stereo: sounds on the left only
    ASSERT_TRUE(startAndWait(player, bus));
    EXPECT_TRUE(player.isRunning(bus));
    auto output = system->lastOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(output->channelCount(), 2);

    // Exactly the length of the lead, 0.35 s at 48 kHz, so that the next frame pulled belongs to
    // the loop.
    const AudioBuffer lead = output->pull(16800);
    const auto left = lead.channel(0);
    EXPECT_EQ(left, TestToneOutputPlayer::tone(16800, 0.2f));
    EXPECT_EQ(lead.channel(1), std::vector<float>(16800, 0.0f));

    // The loop joins once the speech is rendered (through the main thread).
    ASSERT_TRUE(test::waitUntil([&] { return output->queuedFrames() > 0; }));
    // With 4800 frames of speech one pass is 4800 + 54720 = 59520 frames. Two passes are collected
    // below, because only the second shows that the loop repeats without a gap.
    const auto expectedLoop = TestToneOutputPlayer::makeIdentificationBuffer(speech, 1.0f);
    std::vector<float> heard;
    while (heard.size() < expectedLoop.size() * 2) {
        if (output->queuedFrames() == 0) {
            ASSERT_TRUE(test::waitUntil([&] { return output->queuedFrames() > 0; }));
        }
        // Takes no more than is queued, so an output that has run dry for a moment adds no frames
        // of its own to what is compared.
        const AudioBuffer chunk = output->pull(std::min<std::int64_t>(output->queuedFrames(), 4800));
        const auto c0 = chunk.channel(0);
        heard.insert(heard.end(), c0.begin(), c0.end());
        EXPECT_EQ(chunk.channel(1), std::vector<float>(std::size_t(chunk.frameCount()), 0.0f));
    }
    EXPECT_TRUE(std::equal(expectedLoop.begin(), expectedLoop.end(), heard.begin()));
    EXPECT_TRUE(std::equal(expectedLoop.begin(), expectedLoop.end(), heard.begin() + std::ptrdiff_t(expectedLoop.size())));

    // The 0.2 tone alone gives about 0.72, so a level above 0.5 is reached without relying on the
    // speech.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return std::any_of(levels.begin(), levels.end(), [](float l) { return l > 0.5f; });
    }));
    player.stop();
    EXPECT_FALSE(player.isRunning(bus));
    // The output is closed after stop() has returned, so its end is waited for, although
    // isRunning(bus) is false at once.
    EXPECT_TRUE(test::waitUntil([&] { return !output->isRunning(); }));
    std::lock_guard guard(lock);
    // The last report must be 0, or a meter fed by the handler would stay up after the tone has
    // ended.
    EXPECT_EQ(levels.back(), 0.0f);
}

TEST_F(TestTonePlayerTest, MissingDeviceUsesTheDefaultOutputWideEnough)
{
    TestToneOutputPlayer player(system, [](const QString&) { return std::vector<float>(); });
    // The default output has 2 channels but the bus asks for channel 5, so the output is opened
    // with 6. Falling back from the unplugged device is not reported as an error.
    ASSERT_TRUE(startAndWait(player, busNamed(QStringLiteral("Foyer"), 5, 1.0f, QStringLiteral("unplugged"))));
    auto output = system->lastOutput();
    EXPECT_EQ(output->deviceUid(), QStringLiteral("memory-out"));
    EXPECT_EQ(output->channelCount(), 6);
    EXPECT_EQ(player.toneChannel(), 5);
    EXPECT_FALSE(player.lastError());

    // Here the device exists, so it is opened with all of its 8 channels and not just the 3 the
    // bus would need. The earlier tone is still on and is replaced.
    ASSERT_TRUE(startAndWait(player, busNamed(QStringLiteral("Desk 3"), 2, 0.0f, QStringLiteral("desk-8"))));
    output = system->lastOutput();
    EXPECT_EQ(output->deviceUid(), QStringLiteral("desk-8"));
    EXPECT_EQ(output->channelCount(), 8);
    // Volume 0 is silence, but it starts.
    EXPECT_EQ(output->pull(100).channel(2), std::vector<float>(100, 0.0f));
}

TEST_F(TestTonePlayerTest, FailedStartsSayWhy)
{
    TestToneOutputPlayer player(system, [](const QString&) { return std::vector<float>(); });
    const OutputBus bus = busNamed(QStringLiteral("A"), 0);

    // The failure applies to the next open only, so each case below sets up its own.
    system->failNextOpen(makeError(QStringLiteral("audio"), AudioSystem::openFailed, QStringLiteral("busy")));
    EXPECT_FALSE(startAndWait(player, bus));
    EXPECT_EQ(player.lastError(), QStringLiteral("Device attach failed (4)"));
    EXPECT_FALSE(player.isRunning(bus));

    system->failNextStart(makeError(QStringLiteral("audio"), AudioSystem::startFailed, QStringLiteral("no clock")));
    EXPECT_FALSE(startAndWait(player, bus));
    EXPECT_EQ(player.lastError(), QStringLiteral("Engine start failed: no clock"));

    // Channel 5000 would need an output of at least 5001 channels, for which no format can be
    // made.
    EXPECT_FALSE(startAndWait(player, busNamed(QStringLiteral("B"), 5000)));
    EXPECT_EQ(player.lastError(), QStringLiteral("Could not build output format"));

    // A player without an audio system must fail with a reason too, not crash.
    TestToneOutputPlayer withoutAudio(nullptr);
    EXPECT_FALSE(startAndWait(withoutAudio, bus));
    EXPECT_TRUE(withoutAudio.lastError());

    // The same player works again after three failures, and a good start clears the last error.
    EXPECT_TRUE(startAndWait(player, bus));
    EXPECT_FALSE(player.lastError());
}

// Stopping (or starting another bus) while a name is being rendered: that
// rendering is never scheduled, not even on the new bus.
TEST_F(TestTonePlayerTest, LateSpeechOfAnEarlierStartIsDropped)
{
    // Holds the rendering of "First" until "Second" is sounding, so the old speech is certain to
    // arrive late.
    std::latch release(1);
    TestToneOutputPlayer player(system, [&](const QString& text) {
        if (text == QLatin1String("First")) {
            release.wait();
            // 0.77 and 0.33 act as markers: the tone peaks at 0.2 and volume 1 leaves speech
            // unscaled, so each value can only come from its own rendering.
            return std::vector<float>(480, 0.77f);
        }
        return std::vector<float>(480, 0.33f);
    });
    ASSERT_TRUE(startAndWait(player, busNamed(QStringLiteral("First"), 0)));
    const OutputBus second = busNamed(QStringLiteral("Second"), 0);
    ASSERT_TRUE(startAndWait(player, second));
    EXPECT_TRUE(player.isRunning(second));
    auto output = system->lastOutput();
    // Takes the second bus's lead tone off the queue before the late speech is let go.
    output->pull(16800);
    release.count_down();

    std::vector<float> heard;
    ASSERT_TRUE(test::waitUntil([&] {
        // At least one frame is pulled on every poll, so the output keeps being consumed even when
        // its queue is empty.
        const auto chunk = output->pull(std::max<std::int64_t>(output->queuedFrames(), 1)).channel(0);
        heard.insert(heard.end(), chunk.begin(), chunk.end());
        // One pass is 480 + 54720 = 55200 frames, so 168000 frames leave room for about three
        // passes in which late speech could show up.
        return heard.size() > 3 * 56000u;
    }));
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](float v) { return v == 0.33f; }));
    EXPECT_FALSE(std::any_of(heard.begin(), heard.end(), [](float v) { return v == 0.77f; }));
}

// The application's one speech synthesiser (eSpeak NG): the name becomes
// audible speech at 48 kHz, and a name that looks like an option is spoken too.
TEST(TestToneSpeech, TheSynthesiserSpeaksTheName)
{
    const auto speech = TestToneOutputPlayer::renderSpokenName(QStringLiteral("Stage left"));
    // More than a third of a second and at most 8 s. Length alone proves little, since two
    // fallback beeps are 24960 frames and would pass as well; hence the comparison with the beeps
    // below.
    EXPECT_GT(speech.size(), 48000u / 3);
    EXPECT_LE(speech.size(), 384000u);
    EXPECT_NE(speech, TestToneOutputPlayer::fallbackBeeps(QStringLiteral("Stage left")));
    EXPECT_GT(test::rms(speech), 0.01);
    EXPECT_NE(TestToneOutputPlayer::renderSpokenName(QStringLiteral("-v")), TestToneOutputPlayer::fallbackBeeps(QStringLiteral("-v")));
}

// Speech that failed or is silent is replaced by the beeps; speech at the
// synthesiser's own rate comes out at 48 kHz, held to 8 s.
TEST(TestToneSpeech, WhatTheSynthesiserGaveBecomesTheLoopsSpeechOrTheBeeps)
{
    const QString name = QStringLiteral("Stage left");
    const auto beeps = TestToneOutputPlayer::fallbackBeeps(name);
    // Four inputs lead to the beeps: no result, an empty one, one that is all zeros, and one whose
    // sample rate is 0 and so cannot be converted.
    EXPECT_EQ(TestToneOutputPlayer::spokenSamples(std::nullopt, 22050, name), beeps);
    EXPECT_EQ(TestToneOutputPlayer::spokenSamples(std::vector<float>{}, 22050, name), beeps);
    EXPECT_EQ(TestToneOutputPlayer::spokenSamples(std::vector<float>(22050, 0.0f), 22050, name), beeps);
    EXPECT_EQ(TestToneOutputPlayer::spokenSamples(std::vector<float>(22050, 0.3f), 0, name), beeps);
    // One second at 22050 Hz must become one second at 48 kHz. The tolerance leaves the rate
    // conversion a frame or two at the ends.
    const auto second = TestToneOutputPlayer::spokenSamples(std::vector<float>(22050, 0.3f), 22050, name);
    EXPECT_NEAR(double(second.size()), 48000.0, 2.0);
    // Twenty seconds would be 960000 frames at 48 kHz, so the result is cut to the limit exactly.
    const auto long_ = TestToneOutputPlayer::spokenSamples(std::vector<float>(22050 * 20, 0.3f), 22050, name);
    EXPECT_EQ(long_.size(), std::size_t(TestToneOutputPlayer::kMaxSpeechFrames));
}

// Through JACK: the tone comes out on the bus's channel of the real output
// and nowhere else.
TEST(TestToneJack, SoundsOnTheBusChannel)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    auto system = std::shared_ptr<AudioSystem>(RtAudioSystem::create(AudioBackend::jack));
    ASSERT_TRUE(system->isAvailable());
    // Constant speech at 0.25 can be counted in the capture, because the 0.2 tone never reaches
    // that value.
    TestToneOutputPlayer player(system, [](const QString&) { return std::vector<float>(4800, 0.25f); });
    ASSERT_TRUE(startAndWait(player, busNamed(QStringLiteral("Right"), 1, 1.0f, QStringLiteral("JACK:system"))))
        << player.lastError()->toStdString();

    std::mutex lock;
    std::vector<float> left, right;
    AudioInputConfig capture;
    // Listens to the player's own JACK client, so the capture holds what the player sends out,
    // channel by channel.
    capture.deviceUid = QStringLiteral("JACK:Corvallet Test Tone");
    capture.clientName = QStringLiteral("tone-capture");
    auto input = system->openInput(capture, [&](const AudioBuffer& buffer) {
        std::lock_guard guard(lock);
        const auto l = buffer.channel(0);
        const auto r = buffer.channel(1);
        left.insert(left.end(), l.begin(), l.end());
        right.insert(right.end(), r.begin(), r.end());
    });
    ASSERT_TRUE(input) << input.error().message.toStdString();
    ASSERT_TRUE((*input)->start());
    // 4800 samples at exactly 0.25 mean that a whole rendering of the name has come through, which
    // also places tone before it in the capture.
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return std::count_if(right.begin(), right.end(), [](float v) { return v == 0.25f; }) >= 4800;
    }, std::chrono::seconds(20)));
    (*input)->stop();
    player.stop();

    std::lock_guard guard(lock);
    const auto first = std::find_if(right.begin(), right.end(), [](float v) { return v != 0; });
    // Guards the next line: with at least 16800 samples after the first sound, reading 9600 of
    // them stays inside the vector and first is not the end.
    ASSERT_GE(std::distance(first, right.end()), 16800);
    EXPECT_NEAR(test::amplitudeAt(std::span<const float>(&*first, 9600), 1000), 0.2, 1e-3);
    EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0; }));
}

// The tone asked for from the setup, as its badge does, while the JACK server
// stands (stopped, as one that hangs), from silence and moved from another
// bus that sounds (whose output stops first): the main thread turns on while
// the server stands (work posted to it before the click is handled before
// anything is said) and says at the calls' bound that the server has not
// answered, claiming no tone; once the server goes on the tone sounds and
// the setup says it is on.
TEST(TestToneJack, StartedWhileTheServerStandsSaysSoAndSoundsOnceItGoesOn)
{
    // Each pass has its own server and rig, so nothing paused or still closing in the first
    // reaches the second.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved from a sounding bus" : "from silence");
        test::JackDummyServer server;
        if (!server.isRunning())
            CORVALLET_MISSING() << server.failure();
        test::AudioSetupRig rig;
        ASSERT_NO_FATAL_FAILURE(rig.useJack());
        rig.toneSpeech = [](const QString&) { return std::vector<float>(4800, 0.25f); };
        rig.start();
        AudioSetupManager& audio = *rig.manager;
        ManualScheduler& scheduler = rig.scheduler;
        const std::shared_ptr<AudioSystem>& system = rig.soundSystem;
        audio.setOutputBuses({busNamed(QStringLiteral("Stage"), 0, 1.0f, QStringLiteral("JACK:system")),
                              busNamed(QStringLiteral("Foyer"), 1, 1.0f, QStringLiteral("JACK:system"))});
        if (moved) {
            // Gets the second bus sounding while the server still answers. The manual scheduler
            // runs due work only when told to, so the wait has to call runDue().
            audio.toggleTestTone(1);
            ASSERT_TRUE(test::waitUntil([&] {
                scheduler.runDue();
                return audio.isTestToneActive(1);
            }, std::chrono::seconds(60)))
                << audio.testToneStatusMessage().toStdString();
        }

        server.pauseServer();
        QString said;
        // The flags start at the values that fail the checks below, so a body that never got to
        // its end cannot pass for a good result.
        bool claimed = true;
        bool turned = false;
        bool turnedBeforeAWord = false;
        // The body must come back while the server is still paused. The wait for the tone further
        // down relies on the server going on again after this call.
        EXPECT_TRUE(server.returnsHereWhilePaused([&] {
            runOnMain([&] {
                turned = true;
                // An empty status at this moment shows that the main thread took up other work
                // before the report that the server is not answering.
                turnedBeforeAWord = audio.testToneStatusMessage().isEmpty();
            });
            audio.toggleTestTone(0);
            test::waitUntil([&] {
                // That report falls due on the manual scheduler, so without this call it would not
                // appear and the wait would run out.
                scheduler.runDue();
                return turned && !audio.testToneStatusMessage().isEmpty();
            }, std::chrono::seconds(60));
            said = audio.testToneStatusMessage();
            // Both buses are checked: in the moved case the earlier tone must not be claimed any
            // more either.
            claimed = audio.isTestToneActive(0) || audio.isTestToneActive(1);
        })) << "the tone's start waited for the stalled server";
        EXPECT_TRUE(turnedBeforeAWord) << "the main thread waited for the stalled server";
        EXPECT_EQ(said, TestToneOutputPlayer::serverNotAnsweringText());
        EXPECT_FALSE(claimed);

        // There is no second click: the start asked for during the pause has to complete by
        // itself, and the status message has to clear.
        ASSERT_TRUE(test::waitUntil([&] {
            scheduler.runDue();
            return audio.isTestToneActive(0);
        }, std::chrono::seconds(60))) << audio.testToneStatusMessage().toStdString();
        EXPECT_EQ(audio.testToneStatusMessage(), QString());
        if (moved)
            continue;  // the earlier tone's client may still be closing under the name listened to

        std::mutex lock;
        std::size_t sounding = 0;
        AudioInputConfig capture;
        capture.deviceUid = QStringLiteral("JACK:Corvallet Test Tone");
        capture.clientName = QStringLiteral("tone-stall-capture");
        // The status alone does not prove sound, so the output is captured and the nonzero samples
        // on the first channel, where "Stage" plays, are counted. The callback and the wait below
        // share the count under the lock.
        auto input = system->openInput(capture, [&](const AudioBuffer& buffer) {
            const auto first = buffer.channel(0);
            std::lock_guard guard(lock);
            sounding += std::size_t(std::count_if(first.begin(), first.end(), [](float v) { return v != 0; }));
        });
        ASSERT_TRUE(input) << input.error().message.toStdString();
        ASSERT_TRUE((*input)->start());
        EXPECT_TRUE(test::waitUntil([&] {
            std::lock_guard guard(lock);
            return sounding >= 4800;
        }, std::chrono::seconds(20)));
        (*input)->stop();
    }
}

}  // namespace

}  // namespace TestToneOutputPlayerTest_cpp
