#include "platform/media/MoviePlayer.h"

#include "foundation/HeapPolicy.h"
#include "foundation/SerialQueue.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace MoviePlayerTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

struct ProbedFrame {
    double time = 0;
    bool key = false;
};

// ffprobe's presentation times and key-frame flags of the first video track.
std::vector<ProbedFrame> runProbeFrames(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "frame=pts_time,key_frame", "-of", "csv=p=0", path});
    process.waitForFinished(60000);
    std::vector<ProbedFrame> out;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() < 2)
            continue;
        // csv order follows the section's field order: key_frame, pts_time
        bool ok = false;
        const double t = fields.at(1).toDouble(&ok);
        if (ok)
            out.push_back(ProbedFrame{t, fields.at(0) == "1"});
    }
    return out;
}

double probeDuration(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    process.waitForFinished(60000);
    return process.readAllStandardOutput().trimmed().toDouble();
}

// Every frame the ffmpeg tool decodes, as raw yuv420p pictures.
QByteArray runDecodeAllFrames(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-vsync", "passthrough", "-f", "rawvideo",
                                             "-pix_fmt", "yuv420p", "-"});
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// Index of the frame shown at `t`: the last that starts at or before it.
int frameIndexAt(const std::vector<ProbedFrame>& frames, double t)
{
    int index = 0;
    for (int i = 0; i < static_cast<int>(frames.size()); ++i)
        if (frames[i].time <= t + 1e-6)  // ffprobe prints whole microseconds
            index = i;
    return index;
}

bool lumaEquals(const VideoFrame& frame, const QByteArray& raw, int index, int width, int height)
{
    const qsizetype size = qsizetype(width) * height * 3 / 2;
    if (frame.isNull() || frame.width() != width || frame.height() != height || raw.size() < (index + 1) * size)
        return false;
    const char* expected = raw.constData() + index * size;
    for (int y = 0; y < height; ++y)
        if (memcmp(frame.constData(0) + qsizetype(y) * frame.bytesPerLine(0), expected + qsizetype(y) * width, width) != 0)
            return false;
    return true;
}

class MoviePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("player")));
        test::TestTakeOptions ntsc;
        ntsc.seconds = 4;
        ntsc.frameRate = QStringLiteral("30000/1001");
        ntsc.tracks = {{QStringLiteral("PGM Audio"), test::clickTrackSource()}};
        s_ok = test::makeTestTake(*s_folder + "/ntsc.mov", ntsc);

        test::TestTakeOptions intra = ntsc;
        intra.seconds = 2;
        intra.videoCodec = QStringLiteral("mjpeg");
        intra.tracks = {};
        s_ok = s_ok && test::makeTestTake(*s_folder + "/intra.mov", intra);

        test::TestTakeOptions fragmented;
        fragmented.seconds = 4;
        fragmented.fragmented = true;
        s_ok = s_ok && test::makeTestTake(*s_folder + "/fragmented.mp4", fragmented);
        // Cut in the middle of the third fragment, as a killed writer leaves it.
        QFile file(*s_folder + "/fragmented.mp4");
        s_ok = s_ok && file.open(QIODevice::ReadWrite) && file.resize(file.size() * 5 / 8);
        file.close();

        test::TestTakeOptions soundOnly;
        soundOnly.picture = false;
        s_ok = s_ok && test::makeTestTake(*s_folder + "/sound.mov", soundOnly);
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        s_probed.clear();
        s_decoded.clear();
    }

    // The suite's takes are made once and never change: ffprobe and ffmpeg
    // read each one's frames once for every case that compares with them.
    static std::vector<ProbedFrame> probeFrames(const QString& path)
    {
        if (const auto found = s_probed.find(path); found != s_probed.end())
            return found->second;
        std::vector<ProbedFrame> frames = runProbeFrames(path);
        if (!frames.empty())
            s_probed.emplace(path, frames);
        return frames;
    }
    static QByteArray decodeAllFrames(const QString& path)
    {
        if (const auto found = s_decoded.find(path); found != s_decoded.end())
            return found->second;
        QByteArray raw = runDecodeAllFrames(path);
        if (!raw.isEmpty())
            s_decoded.emplace(path, raw);
        return raw;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test takes";
    }

    static QString take(const char* name) { return *s_folder + "/" + QLatin1String(name); }

    static bool loadInto(MoviePlayer& player, const QString& path)
    {
        player.replaceCurrentItem(path);
        return waitUntil([&] { return player.itemStatus() != MoviePlayer::ItemStatus::loading; })
               && player.itemStatus() == MoviePlayer::ItemStatus::readyToPlay;
    }

    // Seeks and waits for the completion; its `finished` flag.
    static bool seekAndWait(MoviePlayer& player, MediaTime t, MediaTime before = {0, 1}, MediaTime after = {0, 1})
    {
        std::atomic<int> result{-1};
        player.seek(t, before, after, [&](bool finished) { result = finished ? 1 : 0; });
        waitUntil([&] { return result.load() >= 0; });
        return result.load() == 1;
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
    static inline std::map<QString, std::vector<ProbedFrame>> s_probed;
    static inline std::map<QString, QByteArray> s_decoded;
};

TEST_F(MoviePlayerTest, ItemInfoMatchesTheFile)
{
    auto info = MoviePlayer::loadItemInfo(take("ntsc.mov"));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->nominalFrameRate, 29.97, 0.01);
    EXPECT_NEAR(info->duration.seconds(), probeDuration(take("ntsc.mov")), 0.02);
    EXPECT_GE(info->videoTrack, 0);
    EXPECT_FALSE(info->canPlayReverse);  // mpeg4 predicts across frames
    ASSERT_TRUE(info->frameTimes);

    auto sound = MoviePlayer::loadItemInfo(take("sound.mov"));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->videoTrack, -1);
    EXPECT_EQ(sound->nominalFrameRate, 0);
    EXPECT_FALSE(sound->frameTimes);
    EXPECT_EQ(sound->tracks.size(), 1);

    auto intra = MoviePlayer::loadItemInfo(take("intra.mov"));
    ASSERT_TRUE(intra);
    EXPECT_TRUE(intra->canPlayReverse);

    // A take cut mid-fragment: what its readable fragments hold.
    auto cut = MoviePlayer::loadItemInfo(take("fragmented.mp4"));
    ASSERT_TRUE(cut);
    EXPECT_NEAR(cut->duration.seconds(), probeDuration(take("fragmented.mp4")), 0.02);
    EXPECT_EQ(cut->nominalFrameRate, 25);

    EXPECT_FALSE(MoviePlayer::loadItemInfo(take("missing.mov")));
}

// A player's picture decoder runs on a few threads: before, it took one per
// core (up to sixteen), each holding reference pictures and a buffer pool of
// its own, for every player open (the TimeWarp player keeps two).
TEST_F(MoviePlayerTest, ThePictureDecoderRunsOnAFewThreads)
{
    const auto threads = [] {
        return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    MoviePlayer player;
    const int before = threads();
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(1.0, 30000)));
    EXPECT_LE(threads() - before, MoviePlayer::kDecoderThreads + 2) << "threads before: " << before;
}

// A paused player left alone lets its picture decoder go (its threads, buffer
// pools and codec contexts) and keeps the picture on show; a frame step, a
// seek or playing opens it again and shows what a player that kept it would.
// A playing player keeps it. Before, the loaded take held its decoder and its
// threads for as long as the player showed it.
TEST_F(MoviePlayerTest, AnIdlePausedPlayerLetsItsDecoderGoAndOpensItAgainOnTheNextRequest)
{
    const QString path = take("ntsc.mov");
    const std::vector<ProbedFrame> probed = probeFrames(path);
    const QByteArray raw = decodeAllFrames(path);
    ASSERT_EQ(probed.size(), 120u);
    const auto threads = [] {
        return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    };
    const auto shows = [&](const MoviePlayer& player, double t) {
        const int index = frameIndexAt(probed, t);
        const VideoFrame frame = player.currentFrame();
        return !frame.isNull() && std::abs(frame.presentationTime().seconds() - probed[index].time) < 1e-6
               && lumaEquals(frame, raw, index, 320, 180);
    };
    // The decoder's going asks for the heap's free pages back, on a thread
    // started for the first such request: started here, before counting.
    HeapPolicy::releaseFreedMemory();
    const int before = threads();
    MoviePlayer player;
    const auto released = [&] { return !player.holdsDecoder() && threads() <= before + 1; };
    ASSERT_TRUE(loadInto(player, path));
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(1.7, 30000)));
    ASSERT_TRUE(waitUntil(released, std::chrono::seconds(30))) << threads() - before << " threads more than before";
    EXPECT_EQ(player.decodedFrameCount(), 1u);
    EXPECT_TRUE(shows(player, 1.7)) << "the picture on show outlives its decoder";

    // A step to the next frame, then a seek back into an earlier key frame's
    // span, each from a released decoder (only a decoder open again shows
    // the frame asked for).
    const double next = probed[frameIndexAt(probed, 1.7) + 1].time;
    for (double target : {next, 1001.0 * 37 / 30000}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(target, 30000 * 100)));
        EXPECT_TRUE(shows(player, target));
        ASSERT_TRUE(waitUntil(released, std::chrono::seconds(30)));
    }

    // Playing opens it again and keeps it (a slow machine can only make the
    // second check miss a fault, never report one).
    player.setRate(0.25);
    EXPECT_TRUE(waitUntil([&] { return player.currentFrame().presentationTime().seconds() > 1001.0 * 40 / 30000; }));
    EXPECT_TRUE(player.holdsDecoder());
    EXPECT_FALSE(waitUntil([&] { return !player.holdsDecoder(); }, std::chrono::seconds(3)));
    player.setRate(0);
}

// A loaded take waiting to be played (the player opens each take as it
// ends) keeps the picture on show and the next; playing decodes ahead.
// Before, a paused player held eight decoded pictures as well.
TEST_F(MoviePlayerTest, APausedPlayerKeepsTwoPicturesAndAPlayingOneDecodesAhead)
{
    MoviePlayer player;
    player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(1.0, 30000)));
    // Given two seconds to run ahead, a paused decoder stays at two (a
    // slow machine can only make this miss a fault, never report one).
    EXPECT_FALSE(waitUntil([&] { return player.decodedFrameCount() > 2; }, std::chrono::seconds(2)))
        << player.decodedFrameCount() << " pictures held";
    player.setRate(0.25);
    EXPECT_TRUE(waitUntil([&] { return player.decodedFrameCount() > 2; }));
    player.setRate(0);
}

TEST_F(MoviePlayerTest, ExactSeeksLandOnTheFrameShownAtTheTime)
{
    const QString path = take("ntsc.mov");
    const std::vector<ProbedFrame> probed = probeFrames(path);
    const QByteArray raw = decodeAllFrames(path);
    ASSERT_EQ(probed.size(), 120u);
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, path));
    // Key frames, frames between them, exact frame starts, just before a
    // start, backwards and the last frame.
    const std::vector<double> targets{1.0, 0.5, 2.0 - 1e-4, 1001.0 * 37 / 30000, 0.0, 3.95, 1.7, 0.2};
    for (double target : targets) {
        SCOPED_TRACE(target);
        const MediaTime t = MediaTime::fromSeconds(target, 30000 * 100);
        ASSERT_TRUE(seekAndWait(player, t));
        EXPECT_EQ(player.currentTime(), t);
        const int index = frameIndexAt(probed, target);
        const VideoFrame frame = player.currentFrame();
        ASSERT_FALSE(frame.isNull());
        EXPECT_NEAR(frame.presentationTime().seconds(), probed[index].time, 1e-6);
        EXPECT_TRUE(lumaEquals(frame, raw, index, 320, 180)) << "picture differs from frame " << index;
    }
}

TEST_F(MoviePlayerTest, TolerantSeekTakesAKeyFrameInsideTheWindow)
{
    const QString path = take("ntsc.mov");
    const std::vector<ProbedFrame> probed = probeFrames(path);
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, path));
    // A second either way always holds a key frame of this file.
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(2.3, 600), MediaTime{600, 600}, MediaTime{600, 600}));
    const VideoFrame frame = player.currentFrame();
    const int index = frameIndexAt(probed, frame.presentationTime().seconds());
    EXPECT_TRUE(probed[index].key);
    EXPECT_NEAR(frame.presentationTime().seconds(), probed[index].time, 1e-6);
    EXPECT_EQ(player.currentTime(), frame.presentationTime());
}

TEST_F(MoviePlayerTest, AnInterruptedSeekCompletesFalseBeforeTheNewerOne)
{
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    std::mutex mutex;
    std::vector<std::pair<int, bool>> completions;
    for (int i = 0; i < 5; ++i)
        player.seek(MediaTime::fromSeconds(0.5 + i * 0.6, 3000), [&, i](bool finished) {
            std::lock_guard lock(mutex);
            completions.emplace_back(i, finished);
        });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return completions.size() == 5;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(completions.back(), std::make_pair(4, true));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(completions[i].first, i);
    EXPECT_FALSE(player.isSeeking());
    EXPECT_EQ(player.currentTime(), MediaTime::fromSeconds(2.9, 3000));
}

TEST_F(MoviePlayerTest, PlayingAdvancesTheClockAndTheFramesOnTheClockQueue)
{
    const QString path = take("ntsc.mov");
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, path));
    SerialQueue queue(QStringLiteral("com.corvallet.playback-clock"));
    std::mutex mutex;
    std::vector<MediaTime> reports;
    std::atomic<bool> onQueue{true};
    const auto periodic = player.addPeriodicTimeObserver(MediaTime{1, 30}, queue, [&](MediaTime t) {
        if (!queue.isCurrent())
            onQueue = false;
        std::lock_guard lock(mutex);
        reports.push_back(t);
    });
    std::atomic<int> crossings{0};
    const auto boundary =
        player.addBoundaryTimeObserver({MediaTime{3, 10}}, queue, [&] { crossings.fetch_add(1); });

    player.play();
    EXPECT_EQ(player.rate(), 1);
    ASSERT_TRUE(waitUntil([&] { return player.currentSeconds() > 0.6; }));
    ASSERT_TRUE(waitUntil([&] { return crossings.load() == 1; }));
    const VideoFrame frame = player.currentFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(frame.presentationTime().seconds(), 0.3);
    player.pause();
    const MediaTime stopped = player.currentTime();
    player.removeTimeObserver(periodic);
    player.removeTimeObserver(boundary);
    queue.sync([] {});
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(reports.size(), 3u);
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i], reports[i - 1]);
    }
    EXPECT_TRUE(onQueue.load());
    EXPECT_EQ(player.currentTime(), stopped);  // paused: the clock holds
}

TEST_F(MoviePlayerTest, ABoundaryIsCrossedAgainAfterASeekBackThatLandsWhileItsObserverRuns)
{
    // A loop: the observer seeks back and, on a busy machine, the seek lands
    // before the observer's own step has ended. Here it waits for the landing.
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    SerialQueue queue(QStringLiteral("com.corvallet.playback-clock"));
    std::atomic<int> crossings{0};
    std::atomic<bool> landedInTime{true};
    const auto boundary = player.addBoundaryTimeObserver({MediaTime{6, 10}}, queue, [&] {
        if (crossings.fetch_add(1) != 0)
            return;
        auto landed = std::make_shared<std::promise<void>>();
        std::future<void> landing = landed->get_future();
        player.seek(MediaTime{2, 10}, [landed](bool) { landed->set_value(); });
        if (landing.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
            landedInTime = false;
    });
    player.play();
    ASSERT_TRUE(waitUntil([&] { return crossings.load() == 2; }, std::chrono::seconds(30)));
    EXPECT_TRUE(landedInTime.load());
    player.pause();
    player.removeTimeObserver(boundary);
    queue.sync([] {});
}

TEST_F(MoviePlayerTest, TheClockStopsAtTheEnd)
{
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    const MediaTime end = player.itemInfo()->duration;
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(end.seconds() - 0.2, 600)));
    player.setRate(4);
    ASSERT_TRUE(waitUntil([&] { return player.rate() == 0; }));
    EXPECT_EQ(player.currentTime(), end);
    EXPECT_FALSE(player.currentFrame().isNull());
}

TEST_F(MoviePlayerTest, ReversePlayWhereTheCodecAllowsIt)
{
    MoviePlayer predicted;
    ASSERT_TRUE(loadInto(predicted, take("ntsc.mov")));
    EXPECT_FALSE(predicted.setRate(-1));
    EXPECT_EQ(predicted.rate(), 0);

    const QString path = take("intra.mov");
    const std::vector<ProbedFrame> probed = probeFrames(path);
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, path));
    ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(1.5, 600)));
    ASSERT_TRUE(player.setRate(-2));
    ASSERT_TRUE(waitUntil([&] {
        const VideoFrame f = player.currentFrame();
        return !f.isNull() && f.presentationTime().seconds() < 1.0;
    }));
    const MediaTime now = player.currentTime();
    const VideoFrame frame = player.currentFrame();
    EXPECT_LT(now.seconds(), 1.5);
    EXPECT_NEAR(frame.presentationTime().seconds(), probed[frameIndexAt(probed, frame.presentationTime().seconds())].time, 1e-6);
    ASSERT_TRUE(waitUntil([&] { return player.rate() == 0; }));  // stops at the start
    EXPECT_EQ(player.currentTime().seconds(), 0);

    // Forwards again: the frames follow the clock the other way.
    player.play();
    ASSERT_TRUE(waitUntil([&] {
        const VideoFrame f = player.currentFrame();
        return !f.isNull() && f.presentationTime().seconds() > 0.3;
    }));
    EXPECT_LE(player.currentFrame().presentationTime(), player.currentTime());
}

TEST_F(MoviePlayerTest, FrameTimesNearFollowTheFile)
{
    for (const char* name : {"ntsc.mov", "fragmented.mp4"}) {
        SCOPED_TRACE(name);
        const QString path = take(name);
        const std::vector<ProbedFrame> probed = probeFrames(path);
        ASSERT_GT(probed.size(), 10u);
        MoviePlayer player;
        ASSERT_TRUE(loadInto(player, path));
        for (int index : {0, 7, static_cast<int>(probed.size()) - 3}) {
            const double mid = probed[index].time + 0.01;
            const std::vector<MediaTime> times = player.frameTimesNear(MediaTime::fromSeconds(mid, 90000));
            ASSERT_FALSE(times.empty());
            for (size_t k = 0; k < times.size() && index + k < probed.size(); ++k)
                EXPECT_NEAR(times[k].seconds(), probed[index + k].time, 1e-6) << "step " << k;
        }
        // The last frame ffprobe can decode is reachable by an exact seek.
        const double last = probed.back().time;
        ASSERT_TRUE(seekAndWait(player, MediaTime::fromSeconds(last, 90000)));
        EXPECT_NEAR(player.currentFrame().presentationTime().seconds(), last, 1e-6);
    }
}

TEST_F(MoviePlayerTest, FramesForOutputsComeInTheFormatAsked)
{
    MoviePlayer player;
    player.setOutputPixelFormat(VideoFrame::PixelFormat::bgra);
    player.setMuted(true);
    ASSERT_TRUE(loadInto(player, take("ntsc.mov")));
    ASSERT_TRUE(seekAndWait(player, MediaTime{1, 1}));
    const VideoFrame frame = player.currentFrame();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelFormat(), VideoFrame::PixelFormat::bgra);
    EXPECT_EQ(frame.width(), 320);
    EXPECT_TRUE(player.isMuted());
    EXPECT_FALSE(player.hasNewFrame(MediaTime{1, 1}));
}

TEST_F(MoviePlayerTest, ItemsWithoutPictureOrFileStillKeepAClock)
{
    MoviePlayer player;
    ASSERT_TRUE(loadInto(player, take("sound.mov")));
    ASSERT_TRUE(seekAndWait(player, MediaTime{1, 2}));
    EXPECT_EQ(player.currentTime(), (MediaTime{1, 2}));
    EXPECT_TRUE(player.currentFrame().isNull());
    EXPECT_TRUE(player.frameTimesNear(MediaTime{1, 2}).empty());

    player.replaceCurrentItem(take("missing.mov"));
    ASSERT_TRUE(waitUntil([&] { return player.itemStatus() == MoviePlayer::ItemStatus::failed; }));
    EXPECT_TRUE(player.itemError().has_value());
    EXPECT_FALSE(seekAndWait(player, MediaTime{1, 1}));

    player.replaceCurrentItem(QString());
    EXPECT_FALSE(player.hasItem());
    EXPECT_EQ(player.itemStatus(), MoviePlayer::ItemStatus::none);
}

}  // namespace

}  // namespace MoviePlayerTest_cpp
