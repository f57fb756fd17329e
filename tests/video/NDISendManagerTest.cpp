/*
 * Tests NDISendManager against a fake NDI runtime that records the senders, pictures and sound it
 * is given. makeSending() brings a manager to the state in which frames go out: runtime available,
 * start() called, sender created. Creating and destroying senders happens on the manager's own
 * queue, so those steps are awaited, whereas sendVideo() and the audio calls have reached the
 * runtime when they return and are checked directly. TearDown() waits for the runtime's counts to
 * balance, because they carry over to the next case.
 */
#include "NDITestSupport.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/diagnostics/TracerGate.h"
#include "platform/media/AudioBuffer.h"
#include "platform/media/VideoFrame.h"
#include "support/TestSupport.h"
#include "video/NDISendManager.h"
#include "video/VideoSettingsKeys.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvallet {
namespace NDISendManagerTest_cpp {

namespace {

using namespace std::chrono_literals;

// A BGRA picture of one colour.
VideoFrame solidPicture(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        // Rows are found through bytesPerLine() and not width times 4, since a row may be longer
        // than its pixels.
        std::uint8_t* row = frame.mutableData(0) + std::size_t(y) * frame.bytesPerLine(0);
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = b;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = r;
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

// Holds int and not bytes, so that -1 can mark a pixel outside the picture.
struct Pixel {
    int b, g, r;
};

Pixel sentPixel(const std::vector<std::uint8_t>& bytes, int stride, int x, int y)
{
    const std::size_t at = std::size_t(y) * stride + std::size_t(x) * 4;
    // A position beyond the recorded bytes, or an empty picture when nothing was sent, gives -1
    // values, which count neither as blue nor as banner.
    if (at + 3 >= bytes.size())
        return {-1, -1, -1};
    return {bytes[at], bytes[at + 1], bytes[at + 2]};
}

// Exact, because an untouched picture must arrive with the very bytes that solidPicture() wrote.
bool isBlue(Pixel p)
{
    return p.b == 200 && p.g == 0 && p.r == 0;
}

// Uses limits and not exact values, leaving room for a banner that is not quite pure 00FF00. The
// blue picture, with green at 0, cannot pass.
bool isGreenBanner(Pixel p)
{
    return p.g > 200 && p.r < 30 && p.b < 40;
}

// The sender over the tests' FAKE NDI runtime (tests/support/fakendi: the
// runtime's public function names, recording what is sent; not NDI).
class NDISendManagerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake.loaded()) << fake.path().toStdString(); }

    void TearDown() override
    {
        // A send stuck in the fake would hold back the destruction of its sender and with it the
        // wait below.
        fake.releaseBlocks();
        // Noted before the reset, since afterwards nothing tells whether there was a manager. A
        // case that has already reset its own does that waiting itself.
        const bool hadManager = manager != nullptr;
        manager.reset();
        // The manager ends its senders and then the runtime's use on its own
        // queue once it is gone; the runtime's counts are the library's, so
        // the next case's start from nothing only once both are done.
        if (hadManager) {
            EXPECT_TRUE(test::waitUntil([&] {
                const FakeNDISendStats send = fake.sendStats();
                const FakeNDIStats runtime = fake.stats();
                // After a refused initialise no matching destroy is expected, so for those cases
                // only the senders have to balance.
                return send.sendersDestroyed == send.sendersCreated
                       && (initializeRefused || runtime.destroyCalls == runtime.initializeCalls);
            }));
        }
    }

    // Call it before make(). The flag tells TearDown() not to wait for a runtime destroy, and the
    // fake is set to answer the manager's initialise with a failure.
    void refuseInitialize()
    {
        initializeRefused = true;
        fake.setInitializeResult(false);
    }

    // Does not wait for the runtime: a case waits for isAvailable() itself, or processes events
    // where the runtime must stay unavailable. The manager borrows the settings and the clock,
    // which are fixture members.
    std::unique_ptr<NDISendManager> make(QStringList candidates = {})
    {
        NDISendManager::Options options;
        options.defaults = &defaults;
        options.libraryCandidates = candidates.isEmpty() ? QStringList{fake.path()} : candidates;
        options.clock = &clock;
        return std::make_unique<NDISendManager>(options);
    }

    // A manager that sends under "Corvallet Output".
    void makeSending()
    {
        manager = make();
        // start() does nothing without an available runtime, so calling it before this wait could
        // lose the request.
        ASSERT_TRUE(test::waitUntil([&] { return manager->isAvailable(); }));
        manager->start(QStringLiteral("Corvallet Output"));
        ASSERT_TRUE(test::waitUntil([&] { return manager->isSending(); }));
    }

    QString folder = test::makeTempDir(QStringLiteral("ndisend"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    // Stands at 1000 s until a case sets it, so the flashing of a message does not depend on how
    // fast the test runs.
    ManualClock clock{std::chrono::seconds(1000)};
    test::FakeNDI fake;
    bool initializeRefused = false;
    std::unique_ptr<NDISendManager> manager;
};

// An empty optional means that the key is not stored at all. The values are QVariant so that a
// case can store one of the wrong type.
struct StoredSettingsCase {
    const char* name;
    std::optional<QVariant> source;
    std::optional<QVariant> audio;
    std::optional<QVariant> showMessages;
    NDIOutputSource expectedSource;
    bool expectedAudio;
    bool expectedShowMessages;
};

class NDISendStoredSettings : public NDISendManagerTest, public testing::WithParamInterface<StoredSettingsCase> {};

TEST_P(NDISendStoredSettings, ReadAtConstruction)
{
    const StoredSettingsCase& c = GetParam();
    const auto put = [&](const char* key, const std::optional<QVariant>& value) {
        if (value)
            defaults.set(QLatin1String(key), *value);
    };
    // The settings have to be in place before the manager is built. The library path leads
    // nowhere, which shows that they are read without a runtime.
    put(VideoSettingsKeys::ndiSendSource, c.source);
    put(VideoSettingsKeys::ndiSendAudio, c.audio);
    put(VideoSettingsKeys::ndiSendShowMessages, c.showMessages);
    manager = make({QStringLiteral("/nonexistent/libndi.so.6")});
    EXPECT_EQ(manager->source(), c.expectedSource);
    EXPECT_EQ(manager->audioEnabled(), c.expectedAudio);
    EXPECT_EQ(manager->showMessages(), c.expectedShowMessages);
}

// The last two rows hold values that are not accepted and fall back to the defaults: the source
// word is matched with its exact case, "gui" is not a stored word, and the text "no" does not
// count as false, so sound stays on.
INSTANTIATE_TEST_SUITE_P(
    Cases, NDISendStoredSettings,
    testing::Values(
        StoredSettingsCase{"nothingStored", std::nullopt, std::nullopt, std::nullopt, NDIOutputSource::corvalletLive, true, false},
        StoredSettingsCase{"mirror", QVariant(QStringLiteral("guiMirror")), QVariant(false), QVariant(true),
                           NDIOutputSource::guiMirror, false, true},
        StoredSettingsCase{"otherCase", QVariant(QStringLiteral("GUIMirror")), std::nullopt, std::nullopt,
                           NDIOutputSource::corvalletLive, true, false},
        StoredSettingsCase{"remoteWord", QVariant(QStringLiteral("gui")), QVariant(QStringLiteral("no")), std::nullopt,
                           NDIOutputSource::corvalletLive, true, false}),
    [](const testing::TestParamInfo<StoredSettingsCase>& info) { return std::string(info.param.name); });

TEST_F(NDISendManagerTest, SettersStoreAtOnce)
{
    manager = make({QStringLiteral("/nonexistent/libndi.so.6")});
    manager->setSource(NDIOutputSource::guiMirror);
    // The source is saved by a call of its own here, while the sound and message setters are
    // checked without one.
    manager->saveSource();
    manager->setAudioEnabled(false);
    manager->setShowMessages(true);
    EXPECT_EQ(defaults.stringValue(QLatin1String(VideoSettingsKeys::ndiSendSource)), QStringLiteral("guiMirror"));
    EXPECT_EQ(defaults.boolValue(QLatin1String(VideoSettingsKeys::ndiSendAudio)), false);
    EXPECT_EQ(defaults.boolValue(QLatin1String(VideoSettingsKeys::ndiSendShowMessages)), true);
}

TEST_F(NDISendManagerTest, WithoutARuntimeStartDoesNothing)
{
    manager = make({folder + QStringLiteral("/missing/libndi.so.6")});
    test::processEvents();
    manager->start(QStringLiteral("Corvallet Output"));
    test::processEvents();
    EXPECT_FALSE(manager->isAvailable());
    EXPECT_FALSE(manager->isSending());
    // A missing runtime is not reported as a send error; the start is simply ignored.
    EXPECT_FALSE(manager->sendError().has_value());
}

TEST_F(NDISendManagerTest, ARuntimeThatDoesNotInitialiseIsMissing)
{
    refuseInitialize();
    manager = make();
    EXPECT_TRUE(test::waitUntil([&] { return fake.stats().initializeCalls == 1; }));
    // The count above only proves that the call was made. Turning the event loop lets its outcome
    // reach the main thread before availability is checked.
    test::processEvents();
    EXPECT_FALSE(manager->isAvailable());
}

TEST_F(NDISendManagerTest, ARuntimeWithoutSendingFunctionsNeverStarts)
{
    test::FakeNDI noSend("no-send");
    ASSERT_TRUE(noSend.loaded());
    manager = make({noSend.path()});
    // Available means only that the runtime was loaded and initialised. Without the sending
    // functions a start is still ignored, again without an error.
    ASSERT_TRUE(test::waitUntil([&] { return manager->isAvailable(); }));
    manager->start(QStringLiteral("Corvallet Output"));
    test::processEvents();
    EXPECT_FALSE(manager->isSending());
    EXPECT_FALSE(manager->sendError().has_value());
}

TEST_F(NDISendManagerTest, StartAnnouncesTheNameOnceAndStopEndsTheSender)
{
    makeSending();
    // Frames go out: no tool may stop this process' threads.
    EXPECT_EQ(TracerGate::closedReason(), QStringLiteral("the NDI output was sending"));
    // sendStats() returns a snapshot, so it has to be fetched again after each step that should
    // change it.
    FakeNDISendStats stats = fake.sendStats();
    EXPECT_EQ(stats.sendersCreated, 1);
    EXPECT_STREQ(stats.lastSenderName, "Corvallet Output");
    EXPECT_TRUE(stats.lastGroupsNull);
    // With both clock flags off the runtime does not pace the calls, so a send is not held back to
    // match the frame rate.
    EXPECT_FALSE(stats.lastClockVideo);
    EXPECT_FALSE(stats.lastClockAudio);

    // A second start while sending keeps the first sender and its name.
    manager->start(QStringLiteral("Stage Left"));
    test::processEvents();
    stats = fake.sendStats();
    EXPECT_EQ(stats.sendersCreated, 1);
    EXPECT_STREQ(stats.lastSenderName, "Corvallet Output");

    // isSending() and the tracer gate change within the call, while the sender itself is destroyed
    // later on the queue, which is why only that is awaited.
    manager->stop();
    EXPECT_FALSE(manager->isSending());
    EXPECT_TRUE(TracerGate::isOpen());
    EXPECT_TRUE(test::waitUntil([&] { return fake.sendStats().sendersDestroyed == 1; }));
    // Frames after the stop go nowhere.
    manager->sendVideo(solidPicture(4, 4, 1, 2, 3));
    EXPECT_EQ(fake.sendStats().videoFramesSent, 0);
}

TEST_F(NDISendManagerTest, AFailedCreateIsShownUntilAStartSucceeds)
{
    manager = make();
    ASSERT_TRUE(test::waitUntil([&] { return manager->isAvailable(); }));
    // Set once the runtime is up, so that only the creation of the sender fails and not the load.
    fake.setSendCreateResult(false);
    manager->start(QStringLiteral("Corvallet Output"));
    ASSERT_TRUE(test::waitUntil([&] { return manager->sendError().has_value(); }));
    EXPECT_EQ(*manager->sendError(), QStringLiteral("Failed to create NDI sender"));
    EXPECT_FALSE(manager->isSending());

    fake.setSendCreateResult(true);
    manager->start(QStringLiteral("Corvallet Output"));
    // Checked without waiting: the new start() clears the old error itself, before it is known
    // whether the sender could be made.
    EXPECT_FALSE(manager->sendError().has_value());
    EXPECT_TRUE(test::waitUntil([&] { return manager->isSending(); }));
}

TEST_F(NDISendManagerTest, AStopWhileTheSenderIsBeingMadeEndsIt)
{
    manager = make();
    ASSERT_TRUE(test::waitUntil([&] { return manager->isAvailable(); }));
    manager->start(QStringLiteral("Corvallet Output"));
    manager->stop();
    EXPECT_TRUE(test::waitUntil([&] { return fake.sendStats().sendersDestroyed == 1; }));
    // The sender was made and ended again, one creation and one destruction. A late report of its
    // creation must not switch isSending() on after the stop, so pending events are let through
    // first.
    test::processEvents();
    EXPECT_FALSE(manager->isSending());
    EXPECT_EQ(fake.sendStats().sendersCreated, 1);
}

TEST_F(NDISendManagerTest, AFrameIsDescribedAsBGRAAtThirtyProgressiveWithSynthesisedTimecode)
{
    makeSending();
    const VideoFrame frame = solidPicture(1920, 1080, 200, 0, 0);
    manager->sendVideo(frame);
    // Read right after the call without a wait, since sendVideo() hands the frame to the runtime
    // before it returns.
    const FakeNDISendStats stats = fake.sendStats();
    ASSERT_EQ(stats.videoFramesSent, 1);
    EXPECT_EQ(stats.xres, 1920);
    EXPECT_EQ(stats.yres, 1080);
    EXPECT_EQ(stats.fourCC, ndi::fourCC('B', 'G', 'R', 'A'));
    EXPECT_EQ(stats.rateN, 30);
    EXPECT_EQ(stats.rateD, 1);
    // 1920 divided by 1080 is 1.7778.
    EXPECT_NEAR(stats.aspect, 1.778f, 0.001f);
    EXPECT_EQ(stats.formatType, 1);
    // INT64_MAX is NDI's value for asking the runtime to make up the timecode itself.
    EXPECT_EQ(stats.videoTimecode, INT64_MAX);
    EXPECT_EQ(stats.stride, frame.bytesPerLine(0));
    EXPECT_TRUE(stats.videoMetadataNull);
    EXPECT_EQ(stats.videoTimestamp, 0);
    const std::vector<std::uint8_t> bytes = fake.lastSentPicture();
    EXPECT_TRUE(isBlue(sentPixel(bytes, stats.stride, 0, 0)));
    // The last pixel of the last row shows that the whole picture was passed on with the right
    // stride.
    EXPECT_TRUE(isBlue(sentPixel(bytes, stats.stride, 1919, 1079)));
}

TEST_F(NDISendManagerTest, AStandingMessageIsDrawnOnTheSentCopyOnly)
{
    makeSending();
    manager->setShowMessages(true);
    // The colour is given here without a leading # and further down with one in lower case; both
    // must give the same banner.
    manager->setCurrentMessage(NDISendManager::Message{QStringLiteral("Hold please"), QStringLiteral("00FF00"), false});
    const VideoFrame frame = solidPicture(320, 180, 200, 0, 0);
    manager->sendVideo(frame);
    FakeNDISendStats stats = fake.sendStats();
    std::vector<std::uint8_t> bytes = fake.lastSentPicture();
    // The banner: 0.03 W from the left and bottom edges, across the picture.
    EXPECT_TRUE(isGreenBanner(sentPixel(bytes, stats.stride, 160, 165)));
    // For a picture 320 wide the margin is 9.6 pixels, so the banner starts near x = 10 and ends
    // near y = 170. The points (160, 165) and (20, 160) lie inside it, (160, 178) below, (3, 165)
    // to the left and (160, 20) far above.
    EXPECT_TRUE(isGreenBanner(sentPixel(bytes, stats.stride, 20, 160)));
    EXPECT_TRUE(isBlue(sentPixel(bytes, stats.stride, 160, 20)));
    EXPECT_TRUE(isBlue(sentPixel(bytes, stats.stride, 160, 178)));
    EXPECT_TRUE(isBlue(sentPixel(bytes, stats.stride, 3, 165)));
    // What the recording and the streams get stays as it was.
    EXPECT_TRUE(isBlue({frame.constData(0)[165 * frame.bytesPerLine(0) + 160 * 4],
                        frame.constData(0)[165 * frame.bytesPerLine(0) + 160 * 4 + 1],
                        frame.constData(0)[165 * frame.bytesPerLine(0) + 160 * 4 + 2]}));

    // The stage display server empties the message: frames go out unchanged.
    manager->setCurrentMessage(std::nullopt);
    manager->sendVideo(frame);
    stats = fake.sendStats();
    EXPECT_TRUE(isBlue(sentPixel(fake.lastSentPicture(), stats.stride, 160, 165)));

    // Messages off while one stands: from the next frame on, no banner.
    manager->setCurrentMessage(NDISendManager::Message{QStringLiteral("Hold please"), QStringLiteral("#00ff00"), false});
    manager->sendVideo(frame);
    EXPECT_TRUE(isGreenBanner(sentPixel(fake.lastSentPicture(), fake.sendStats().stride, 160, 165)));
    manager->setShowMessages(false);
    manager->sendVideo(frame);
    EXPECT_TRUE(isBlue(sentPixel(fake.lastSentPicture(), fake.sendStats().stride, 160, 165)));
    // One frame for each of the four sendVideo() calls: the message changes the picture but
    // neither adds nor drops a frame.
    EXPECT_EQ(fake.sendStats().videoFramesSent, 4);
}

TEST_F(NDISendManagerTest, AFlashingMessageFollowsTheHalfSecondsOfTheClock)
{
    makeSending();
    manager->setShowMessages(true);
    manager->setCurrentMessage(NDISendManager::Message{QStringLiteral("Standby"), QStringLiteral("00FF00"), true});
    const VideoFrame frame = solidPicture(320, 180, 200, 0, 0);
    // Seconds on the clock and whether the banner shows: the doubled time's
    // whole part even shows it.
    const std::pair<std::chrono::milliseconds, bool> moments[] = {
        {1000'000ms, true}, {1000'499ms, true}, {1000'500ms, false}, {1000'999ms, false}, {1001'000ms, true}};
    for (const auto& [at, shown] : moments) {
        // At 1000.499 s the doubled time is 2000.998, whole part 2000, even, so the banner shows.
        // At 1000.5 s it is 2001, odd, and the banner is gone until 1001 s gives 2002.
        clock.set(at);
        manager->sendVideo(frame);
        const Pixel p = sentPixel(fake.lastSentPicture(), fake.sendStats().stride, 160, 165);
        EXPECT_EQ(isGreenBanner(p), shown) << at.count();
        // Both colours are checked, so a hidden banner must leave the picture untouched and not
        // merely fade.
        EXPECT_EQ(isBlue(p), !shown) << at.count();
    }
}

TEST_F(NDISendManagerTest, ProgrammeSoundGoesOutAsPlanarChannels)
{
    makeSending();
    // Two frames of stereo: left 0.1, 0.2; right -0.1, -0.2.
    const std::vector<float> expected{0.1f, 0.2f, -0.1f, -0.2f};
    // The samples alternate left and right here and must come out sorted by channel, the same as
    // from the planar buffer. The rate of 48000.7 is cut to 48000, where rounding would give
    // 48001.
    const AudioBuffer interleaved =
        AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2, {0.1f, -0.1f, 0.2f, -0.2f}, 48000.7);
    const AudioBuffer planar = AudioBuffer::fromSamples(AudioBuffer::Layout::planar, 2, expected, 48000);
    for (const AudioBuffer& buffer : {interleaved, planar}) {
        manager->sendLiveAudio(buffer);
        const FakeNDISendStats stats = fake.sendStats();
        EXPECT_EQ(stats.sampleRate, 48000);
        EXPECT_EQ(stats.channels, 2);
        EXPECT_EQ(stats.samples, 2);
        // The distance from one channel to the next in bytes: two samples of four bytes each.
        EXPECT_EQ(stats.channelStride, 8);
        EXPECT_EQ(stats.audioTimecode, INT64_MAX);
        EXPECT_TRUE(stats.audioMetadataNull);
        EXPECT_EQ(stats.audioTimestamp, 0);
        EXPECT_EQ(fake.lastSentSound(), expected);
    }
    EXPECT_EQ(fake.sendStats().audioFramesSent, 2);

    // Sound off: the next buffer is not sent, the picture still is.
    manager->setAudioEnabled(false);
    // The count of audio frames must stay at 2, while the picture sent next still raises the video
    // count.
    manager->sendLiveAudio(planar);
    manager->sendVideo(solidPicture(8, 8, 200, 0, 0));
    EXPECT_EQ(fake.sendStats().audioFramesSent, 2);
    EXPECT_EQ(fake.sendStats().videoFramesSent, 1);
}

// `channels` is what the caller passes in, one vector for each channel; `sent` is what the runtime
// should receive, the channels one after another in a single block.
struct PlaybackChunkCase {
    const char* name;
    std::vector<std::vector<float>> channels;
    int sentChannels;  // 0: nothing sent
    std::vector<float> sent;
};

class NDISendPlaybackChunks : public NDISendManagerTest, public testing::WithParamInterface<PlaybackChunkCase> {};

TEST_P(NDISendPlaybackChunks, SendOnlyTheFirstTwoNonEmptyChannels)
{
    const PlaybackChunkCase& c = GetParam();
    makeSending();
    manager->sendPlaybackAudio(c.channels, 48000);
    const FakeNDISendStats stats = fake.sendStats();
    // With no samples in any channel the runtime must not be called at all, so there is no
    // recorded sound to compare.
    if (c.sentChannels == 0) {
        EXPECT_EQ(stats.audioFramesSent, 0);
        return;
    }
    ASSERT_EQ(stats.audioFramesSent, 1);
    EXPECT_EQ(stats.channels, c.sentChannels);
    EXPECT_EQ(stats.sampleRate, 48000);
    EXPECT_EQ(fake.lastSentSound(), c.sent);
}

// Six channels are cut to the first two, and an empty second one leaves mono. Channels of unequal
// length are filled up with silence: {1, 2, 3} and {4} go out as 1, 2, 3, 4, 0, 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NDISendPlaybackChunks,
    testing::Values(PlaybackChunkCase{"sixChannels", {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}}, 2, {1, 2, 3, 4}},
                    PlaybackChunkCase{"secondEmpty", {{1, 2, 3}, {}}, 1, {1, 2, 3}},
                    PlaybackChunkCase{"shorterSecond", {{1, 2, 3}, {4}}, 2, {1, 2, 3, 4, 0, 0}},
                    PlaybackChunkCase{"allEmpty", {{}, {}}, 0, {}},
                    PlaybackChunkCase{"none", {}, 0, {}}),
    [](const testing::TestParamInfo<PlaybackChunkCase>& info) { return std::string(info.param.name); });

// A stop while a frame is inside the runtime waits for it: the sender is
// destroyed after the send returned, never under it, and the main thread
// does not wait.
TEST_F(NDISendManagerTest, TheSenderIsNeverDestroyedWhileASendRuns)
{
    makeSending();
    // Armed only once the sender exists, so the call that gets stuck is the picture below.
    fake.blockNextSend();
    // The send needs a thread of its own, because it does not return until releaseBlocks(); on the
    // main thread the case would hang here.
    std::thread producer([&] { manager->sendVideo(solidPicture(64, 36, 200, 0, 0)); });
    ASSERT_TRUE(test::waitUntil([&] { return fake.sendStats().sendsInFlight == 1; }));
    manager->stop();
    EXPECT_FALSE(manager->isSending());
    // The send queue has every chance to destroy the sender now; it must wait.
    EXPECT_FALSE(test::waitUntil([&] { return fake.sendStats().sendersDestroyed > 0; }, std::chrono::milliseconds(300)));
    fake.releaseBlocks();
    // The producer uses the manager and the fake, so it must have ended before the case does.
    producer.join();
    EXPECT_TRUE(test::waitUntil([&] { return fake.sendStats().sendersDestroyed == 1; }));
    EXPECT_EQ(fake.sendStats().destroyedWhileSending, 0);
}

TEST_F(NDISendManagerTest, TeardownEndsTheSenderAndTheRuntimesUse)
{
    makeSending();
    // Resets the manager itself, so TearDown() finds none and skips its wait. The checks here take
    // its place.
    manager.reset();
    EXPECT_TRUE(test::waitUntil([&] {
        return fake.sendStats().sendersDestroyed == 1 && fake.stats().destroyCalls == 1;
    }));
    EXPECT_EQ(fake.stats().initializeCalls, 1);
}

TEST(NDISendName, BlankNamesAnnounceTheDefault)
{
    // Names are trimmed before they are used: spaces alone and a null string both give the
    // default, and a real name loses the blanks and line break around it.
    EXPECT_EQ(NDISendManager::announcedName(QStringLiteral("  ")), QStringLiteral("Corvallet Output"));
    EXPECT_EQ(NDISendManager::announcedName(QString()), QStringLiteral("Corvallet Output"));
    EXPECT_EQ(NDISendManager::announcedName(QStringLiteral(" Stage Left \n")), QStringLiteral("Stage Left"));
}

}  // namespace

}  // namespace NDISendManagerTest_cpp
}  // namespace corvallet
