#include "playback/PlaybackAudioFeeder.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <ltc.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace corvallet {
namespace PlaybackAudioFeederTest_cpp {

namespace {

using Chunk = PlaybackAudioFeeder::Chunk;

// What a feeder hands out, gathered on its queue and read by the test.
class FeederLog {
public:
    struct Received {
        Chunk chunk;
        double time = 0;
    };

    // A job of the feeder's queue holds the feeder and may still deliver
    // once the test's locals are gone, so the handlers hold the records.
    void attach(PlaybackAudioFeeder& feeder)
    {
        feeder.setOnChunk([state = m_state](const Chunk& chunk, double time) {
            std::lock_guard lock(state->mutex);
            state->chunks.push_back({chunk, time});
            if (state->onChunk)
                state->onChunk(chunk, time);
        });
        feeder.setOnDiagnostic([state = m_state](const QString& text) {
            std::lock_guard lock(state->mutex);
            state->diagnostics << text;
        });
    }
    void clear()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->chunks.clear();
        m_state->diagnostics.clear();
    }
    void setHook(std::function<void(const Chunk&, double)> hook)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->onChunk = std::move(hook);
    }
    std::vector<Received> chunks() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->chunks;
    }
    QStringList diagnostics() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->diagnostics;
    }
    bool hasDiagnosticStartingWith(const QString& prefix) const
    {
        const QStringList texts = diagnostics();
        return std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(prefix); });
    }
    // The samples of one row, chunk after chunk.
    std::vector<float> row(std::size_t index) const
    {
        std::vector<float> out;
        for (const Received& received : chunks())
            if (index < received.chunk.size())
                out.insert(out.end(), received.chunk[index].begin(), received.chunk[index].end());
        return out;
    }
    std::size_t rowFrames(std::size_t index) const { return row(index).size(); }

private:
    struct State {
        std::mutex mutex;
        std::vector<Received> chunks;
        QStringList diagnostics;
        std::function<void(const Chunk&, double)> onChunk;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Frequency from the first to the last upward zero crossing (interpolated),
// after `skip` samples (a decoder's start after a seek).
double measuredFrequency(const std::vector<float>& samples, std::size_t skip = 0)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = std::max<std::size_t>(skip, 1); i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
            if (first < 0)
                first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return double(crossings - 1) / ((last - first) / 48000.0);
}

// The first audio track decoded by the ffmpeg tool, as 48 kHz float samples.
std::vector<float> ffmpegDecoded(const QString& path)
{
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", path, "-map", "0:a:0",
                                            "-ac", "1", "-f", "f32le", "-"});
    if (!decode.waitForFinished(60000))
        return {};
    const QByteArray bytes = decode.readAllStandardOutput();
    std::vector<float> out(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

// ffprobe's duration of the first audio stream, in seconds.
double probedAudioDuration(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                            "stream=duration", "-of", "default=nw=1:nk=1", path});
    if (!probe.waitForFinished(30000))
        return -1;
    bool ok = false;
    const double seconds = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? seconds : -1;
}

class PlaybackAudioFeederTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("feeder")));
        const QString ltcWav = *s_folder + "/ltc.wav";
        const bool ltc = test::writeLTCWav(
            ltcWav, {LTCSection{QUuid(), 0, 4, QStringLiteral("01:00:00:00"), QStringLiteral("01:00:04:00")}}, 25, 4);

        test::TestTakeOptions click;
        click.seconds = 6;
        click.tracks = {{QStringLiteral("Programme"), test::clickTrackSource(), {}, QStringLiteral("pcm_s16le")}};
        test::TestTakeOptions resampled;
        resampled.seconds = 3;
        resampled.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=1000:r=44100"), {},
                             QStringLiteral("pcm_s16le")}};
        test::TestTakeOptions rows;
        rows.seconds = 4;
        rows.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=300:r=48000")},
                       {QStringLiteral("Comms"), QStringLiteral("sine=f=700:r=48000")},
                       {QStringLiteral("Aux"), QStringLiteral("sine=f=1100:r=48000")},
                       {QStringLiteral("LTC"), {}, ltcWav, QStringLiteral("pcm_s16le")}};
        test::TestTakeOptions stereo;
        stereo.seconds = 3;
        stereo.tracks = {
            {QStringLiteral("Programme"),
             QStringLiteral("aevalsrc=0.1*sin(2*PI*500*t)|0.1*sin(2*PI*900*t):s=48000:c=stereo"), {},
             QStringLiteral("pcm_s16le")},
            {QStringLiteral("Comms"), QStringLiteral("sine=f=300:r=48000"), {}, QStringLiteral("pcm_s16le")}};
        test::TestTakeOptions silent;
        silent.tracks = {};
        test::TestTakeOptions fragmentedClick = click;
        fragmentedClick.fragmented = true;
        s_ok = ltc && test::makeTestTake(*s_folder + "/click.mov", click)
               && test::makeTestTake(*s_folder + "/click-fragmented.mov", fragmentedClick)
               && test::makeTestTake(*s_folder + "/sine441.mov", resampled)
               && test::makeTestTake(*s_folder + "/rows.mov", rows)
               && test::makeTestTake(*s_folder + "/stereo.mov", stereo)
               && test::makeTestTake(*s_folder + "/silent.mp4", silent);
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test takes";
    }

    static QString take(const char* name) { return *s_folder + "/" + QString::fromLatin1(name); }

    // Starts at `seconds` and waits until row `row` holds `frames` samples.
    static bool play(PlaybackAudioFeeder& feeder, FeederLog& log, double seconds, std::size_t frames,
                     std::size_t row = 0)
    {
        feeder.stop();
        log.clear();
        feeder.start(seconds);
        return test::waitUntil([&] { return log.rowFrames(row) >= frames; });
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
};

// After each seek the first sample handed out is the one at the seek time:
// the clicks (5 ms every second) land exactly where they lie, and every
// sample equals the ffmpeg tool's decoding at the same place; in a plain
// take and in one written in fragments, as the recorder writes takes.
TEST_F(PlaybackAudioFeederTest, AClickTrackStartsAtTheExactSampleAfterSeeks)
{
    for (const char* name : {"click.mov", "click-fragmented.mov"}) {
        SCOPED_TRACE(name);
        const std::vector<float> decoded = ffmpegDecoded(take(name));
        ASSERT_GT(decoded.size(), 5u * 48000);
        auto feeder = PlaybackAudioFeeder::create(take(name));
        FeederLog log;
        log.attach(*feeder);
        struct Seek {
            double seconds;
            std::size_t firstClick;   // index of the first click sample
            std::size_t clickLength;  // samples of that click, at least
        };
        // 3.999 s: 48 samples before the click at 4 s; 2.0025 s: inside the
        // click at 2 s, 120 of its samples left; 4.6 s: the click at 5 s is
        // 19,200 on.
        const Seek seeks[] = {
            {0, 0, 240}, {3.999, 48, 240}, {2.0025, 0, 120}, {1.25, 36000, 240}, {4.6, 19200, 240}};
        for (const Seek& seek : seeks) {
            SCOPED_TRACE(seek.seconds);
            ASSERT_TRUE(play(*feeder, log, seek.seconds, seek.firstClick + 2000));
            const auto chunks = log.chunks();
            ASSERT_FALSE(chunks.empty());
            EXPECT_NEAR(chunks.front().time, seek.seconds, 1e-9);
            // Each chunk follows the one before in time.
            for (std::size_t i = 1; i < chunks.size(); ++i)
                EXPECT_NEAR(chunks[i].time, chunks[i - 1].time + chunks[i - 1].chunk[0].size() / 48000.0, 1e-9);
            const std::vector<float> row = log.row(0);
            std::size_t first = 0;
            while (first < row.size() && std::abs(row[first]) < 0.4f)
                ++first;
            EXPECT_EQ(first, seek.firstClick);
            std::size_t length = 0;
            while (first + length < row.size() && std::abs(row[first + length]) >= 0.4f)
                ++length;
            // The source's own clock rounds some clicks to 241 samples.
            EXPECT_GE(length, seek.clickLength);
            EXPECT_LE(length, seek.clickLength + 1);
            const auto at = std::size_t(std::llround(seek.seconds * 48000));
            for (std::size_t k = 0; k < row.size() && at + k < decoded.size(); ++k)
                ASSERT_EQ(row[k], decoded[at + k]) << k;
            EXPECT_EQ(chunks.front().chunk.size(), 4u);
            for (std::size_t r = 1; r < 4; ++r)
                EXPECT_TRUE(chunks.front().chunk[r].empty()) << r;
        }
        feeder->stop();
    }
}

// A 44.1 kHz track comes out at 48 kHz: as long as ffprobe says the track
// is, at its frequency, with no seam between buffers; started between two
// input samples it continues the sine where the start lies.
TEST_F(PlaybackAudioFeederTest, A44100HzTrackIsResampledTo48000)
{
    const double duration = probedAudioDuration(take("sine441.mov"));
    ASSERT_GT(duration, 2.5);
    auto feeder = PlaybackAudioFeeder::create(take("sine441.mov"));
    FeederLog log;
    log.attach(*feeder);
    feeder->start(0);
    // It plays to the end of the file and stops by itself.
    ASSERT_TRUE(test::waitUntil([&] { return log.rowFrames(0) > 0; }));
    ASSERT_TRUE(test::waitUntil([&] { return !feeder->isRunning(); }));
    const std::vector<float> row = log.row(0);
    EXPECT_NEAR(double(row.size()), duration * 48000, 2);
    EXPECT_NEAR(measuredFrequency(row), 1000, 0.5);
    float largestStep = 0;
    for (std::size_t i = 1; i < row.size(); ++i)
        largestStep = std::max(largestStep, std::abs(row[i] - row[i - 1]));
    // 0.125 × 2π × 1000 / 48000 is 0.0164 at the steepest.
    EXPECT_LT(largestStep, 0.018f);
    EXPECT_TRUE(log.hasDiagnosticStartingWith(QStringLiteral("started at 0.000s with 1 audio output(s), map []")));
    EXPECT_TRUE(log.hasDiagnosticStartingWith(QStringLiteral("first chunk T1=960 rms=")));

    const double start = 1.00031;  // 13.67 input samples past 1 s
    ASSERT_TRUE(play(*feeder, log, start, 4800));
    // A stop and a new start describe their first chunk again.
    EXPECT_TRUE(log.hasDiagnosticStartingWith(QStringLiteral("first chunk T1=960 rms=")));
    const std::vector<float> seeked = log.row(0);
    for (std::size_t k = 0; k < 4800; ++k) {
        const double expected = 0.125 * std::sin(2 * M_PI * 1000 * (start + double(k) / 48000));
        ASSERT_NEAR(seeked[k], expected, 0.0015) << k;
    }
    feeder->stop();
}

// Programme, comms, aux and LTC tracks go to the four playback rows as the
// map says; a later track mapped to the same row replaces an earlier one,
// and a track mapped outside the rows is read and dropped.
TEST_F(PlaybackAudioFeederTest, SeveralTracksGoToThePlaybackRowsTheMapNames)
{
    auto feeder = PlaybackAudioFeeder::create(take("rows.mov"));
    FeederLog log;
    log.attach(*feeder);
    struct Case {
        QList<int> map;
        double rows[4];  // expected frequency per row; 0: empty; -1: the LTC
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {300, 700, 1100, -1}},
        {{}, {300, 700, 1100, -1}},
        {{2, 0, 1, 3}, {700, 1100, 300, -1}},
        {{0, 0, -1, 3}, {700, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.map.begin(), c.map.end())));
        feeder->setLogicalTrackMap(c.map, 4);
        ASSERT_TRUE(play(*feeder, log, 1.0, 48000, 3));
        const auto chunks = log.chunks();
        EXPECT_EQ(chunks.front().chunk.size(), 4u);
        for (std::size_t r = 0; r < 4; ++r) {
            const std::vector<float> row = log.row(r);
            if (c.rows[r] == 0) {
                EXPECT_TRUE(row.empty()) << r;
            } else if (c.rows[r] > 0) {
                EXPECT_NEAR(measuredFrequency(row, 4096), c.rows[r], 1.0) << r;
            } else {
                // libltc reads the labels from one second on, in order.
                ::LTCDecoder* decoder = ltc_decoder_create(48000 / 25, 32);
                std::vector<float> samples = row;
                ltc_decoder_write_float(decoder, samples.data(), samples.size(), 0);
                LTCFrameExt frame;
                std::vector<int> frames;
                while (ltc_decoder_read(decoder, &frame)) {
                    SMPTETimecode time{};
                    ltc_frame_to_time(&time, &frame.ltc, 0);
                    EXPECT_EQ(time.hours, 1);
                    frames.push_back(time.secs * 25 + time.frame);
                }
                ltc_decoder_free(decoder);
                ASSERT_GE(frames.size(), 20u);
                EXPECT_GE(frames.front(), 25);
                EXPECT_LE(frames.front(), 26);
                for (std::size_t i = 1; i < frames.size(); ++i)
                    EXPECT_EQ(frames[i], frames[i - 1] + 1);
            }
        }
    }
    EXPECT_TRUE(
        log.hasDiagnosticStartingWith(QStringLiteral("started at 1.000s with 4 audio output(s), map [0, 0, -1, 3]")));
    feeder->stop();
}

// Channel routes take single channels of a track to rows; a track without a
// route moves on in step, and a route to a missing channel is ignored.
TEST_F(PlaybackAudioFeederTest, ChannelRoutesTakeSingleChannelsToRows)
{
    auto feeder = PlaybackAudioFeeder::create(take("stereo.mov"));
    FeederLog log;
    log.attach(*feeder);
    feeder->setChannelRoutes(QList<AudioChannelRoute>{{0, 1, 0}, {0, 0, 2}, {0, 5, 1}, {1, 0, 7}});
    ASSERT_TRUE(play(*feeder, log, 0.5, 24000, 0));
    EXPECT_NEAR(measuredFrequency(log.row(0)), 900, 0.5);
    EXPECT_NEAR(measuredFrequency(log.row(2)), 500, 0.5);
    EXPECT_TRUE(log.row(1).empty());
    EXPECT_TRUE(log.row(3).empty());

    // An empty list is plain mode again: each track mixed to one signal.
    feeder->setChannelRoutes(QList<AudioChannelRoute>{});
    ASSERT_TRUE(play(*feeder, log, 0.5, 24000, 1));
    EXPECT_NEAR(measuredFrequency(log.row(1)), 300, 0.5);
    EXPECT_FALSE(log.row(0).empty());
    feeder->stop();
}

TEST_F(PlaybackAudioFeederTest, ATakeWithoutAudioSaysSoAndStaysStopped)
{
    auto feeder = PlaybackAudioFeeder::create(take("silent.mp4"));
    FeederLog log;
    log.attach(*feeder);
    feeder->start(0);
    ASSERT_TRUE(test::waitUntil([&] { return !log.diagnostics().isEmpty(); }));
    EXPECT_EQ(log.diagnostics(), QStringList{QStringLiteral("no audio tracks found in silent.mp4")});
    EXPECT_FALSE(feeder->isRunning());
    EXPECT_TRUE(log.chunks().empty());

    auto missing = PlaybackAudioFeeder::create(*s_folder + "/gone.mov");
    FeederLog missingLog;
    missingLog.attach(*missing);
    missing->start(-1);
    ASSERT_TRUE(test::waitUntil([&] { return !missingLog.diagnostics().isEmpty(); }));
    EXPECT_EQ(missingLog.diagnostics(), QStringList{QStringLiteral("no audio tracks found in gone.mov")});
    EXPECT_FALSE(missing->isRunning());
}

// A negative start reads from 0 and stamps the first chunk 0.
TEST_F(PlaybackAudioFeederTest, ANegativeStartReadsFromZero)
{
    auto feeder = PlaybackAudioFeeder::create(take("click.mov"));
    FeederLog log;
    log.attach(*feeder);
    ASSERT_TRUE(play(*feeder, log, -0.5, 960));
    EXPECT_EQ(log.chunks().front().time, 0.0);
    EXPECT_TRUE(log.hasDiagnosticStartingWith(QStringLiteral("started at -0.500s with 1 audio output(s)")));
    EXPECT_GE(std::abs(log.row(0).front()), 0.4f);  // the click at 0
    feeder->stop();
}

// Seeks faster than the ticks, stops among them, and starts and stops from
// inside the chunk handler: the queue never locks up, no chunk of an old
// position arrives once stop returns, and the last seek is where it plays.
TEST_F(PlaybackAudioFeederTest, ASeekStormAndStopsWhileFeedingEndCleanly)
{
    auto feeder = PlaybackAudioFeeder::create(take("rows.mov"));
    FeederLog log;
    log.attach(*feeder);
    ASSERT_TRUE(play(*feeder, log, 0, 960));
    for (int i = 0; i < 200; ++i) {
        feeder->start(0.009 * i);
        if (i % 7 == 0)
            feeder->stop();
        if (i % 50 == 0)
            test::processEvents(1);
    }
    feeder->stop();
    log.clear();
    feeder->start(2.5);
    // Every storm position lies before 1.8 s: a chunk of one arriving after
    // stop returned would show here before the new start's.
    ASSERT_TRUE(test::waitUntil([&] { return log.chunks().size() >= 5; }));
    {
        const auto chunks = log.chunks();
        EXPECT_NEAR(chunks.front().time, 2.5, 1e-9);
        for (const auto& received : chunks)
            EXPECT_GE(received.time, 2.5);
    }

    // Stop from inside the handler, on the feeder's own queue.
    feeder->stop();
    log.clear();
    std::atomic<int> handled{0};
    std::weak_ptr<PlaybackAudioFeeder> weak = feeder;
    log.setHook([&](const Chunk&, double) {
        if (++handled == 3)
            if (auto strong = weak.lock())
                strong->stop();
    });
    feeder->start(1.0);
    ASSERT_TRUE(test::waitUntil([&] { return handled.load() >= 3 && !feeder->isRunning(); }));
    EXPECT_EQ(log.chunks().size(), 3u);

    // Restart from inside the handler: a seek the player makes on its own.
    feeder->stop();
    log.setHook([&](const Chunk&, double time) {
        if (time < 2.0)
            if (auto strong = weak.lock())
                strong->start(3.0);
    });
    log.clear();
    feeder->start(0.5);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto chunks = log.chunks();
        return !chunks.empty() && chunks.back().time >= 3.0 && chunks.back().time < 3.1;
    }));
    log.setHook({});

    // Released while feeding: the queue drains and ends.
    feeder->start(0);
    ASSERT_TRUE(test::waitUntil([&] { return feeder->isRunning(); }));
    feeder.reset();
    // A tick in flight may hold it a moment longer; once gone, nothing more comes.
    ASSERT_TRUE(test::waitUntil([&] { return weak.expired(); }));
    const auto count = log.chunks().size();
    test::processEvents(5);
    EXPECT_EQ(log.chunks().size(), count);
}

// With the picture's clock standing still the audio runs away from it; after
// three ticks beyond 0.15 s the reader restarts at the picture plus the lead
// measured after the start.
TEST_F(PlaybackAudioFeederTest, DriftFromThePictureRestartsTheReader)
{
    auto feeder = PlaybackAudioFeeder::create(take("click.mov"));
    FeederLog log;
    log.attach(*feeder);
    const auto video = std::make_shared<std::atomic<double>>(1.0);
    feeder->setPositionProvider([video] { return video->load(); });
    feeder->setRateProvider([] { return 1.0f; });
    feeder->start(1.0);
    const QString resyncing = QStringLiteral("resyncing audio reader to ");
    ASSERT_TRUE(test::waitUntil([&] { return log.hasDiagnosticStartingWith(resyncing); }));
    QString text;
    for (const QString& each : log.diagnostics())
        if (each.startsWith(resyncing))
            text = each;
    const QRegularExpression pattern(
        QStringLiteral(R"(^resyncing audio reader to (\d+\.\d+)s \(video 1\.000s \+ lead \+(\d+) ms\)$)"));
    const auto match = pattern.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    const double target = match.captured(1).toDouble();
    const int lead = match.captured(2).toInt();
    // The lead is measured once 0.2 s have been handed out.
    EXPECT_GE(lead, 200);
    EXPECT_LE(lead, 240);
    EXPECT_TRUE(log.hasDiagnosticStartingWith(QStringLiteral("audio drift +")));
    // The new reader starts where the text says.
    ASSERT_TRUE(test::waitUntil([&] {
        for (const auto& received : log.chunks())
            if (std::abs(received.time - target) < 0.0006)
                return true;
        return false;
    }));
    feeder->stop();
    ASSERT_TRUE(test::waitUntil([&] { return !feeder->isRunning(); }));
}


// A resync whose reader cannot start tries four times, 0.5 s apart, then
// gives up and stays silent; a stop while it waits to retry ends the retries.
TEST_F(PlaybackAudioFeederTest, AResyncThatCannotStartGivesUpAfterFourAttempts)
{
    for (const bool stopWhileWaiting : {false, true}) {
        SCOPED_TRACE(stopWhileWaiting);
        const QString copy = *s_folder + "/vanishing.mov";
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(take("click.mov"), copy));
        auto feeder = PlaybackAudioFeeder::create(copy);
        FeederLog log;
        log.attach(*feeder);
        feeder->setPositionProvider([] { return 1.0; });
        feeder->start(1.0);
        ASSERT_TRUE(test::waitUntil([&] { return !log.chunks().empty(); }));
        // The running reader keeps its open file; the restarts find none.
        ASSERT_TRUE(QFile::remove(copy));
        const QString failed = QStringLiteral("reader create failed: ");
        const auto failures = [&] {
            const QStringList texts = log.diagnostics();
            return std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.startsWith(failed); });
        };
        const QString gaveUp = QStringLiteral("resync gave up");
        if (!stopWhileWaiting) {
            ASSERT_TRUE(test::waitUntil([&] { return log.hasDiagnosticStartingWith(gaveUp); }));
            EXPECT_EQ(failures(), 4);
            EXPECT_EQ(log.diagnostics().last(),
                      QStringLiteral("resync gave up after 4 reader-start failures, playback audio stopped"));
            EXPECT_FALSE(feeder->isRunning());
            continue;
        }
        ASSERT_TRUE(test::waitUntil([&] { return failures() == 1; }));
        feeder->stop();
        // Three retry periods pass without another attempt.
        EXPECT_FALSE(test::waitUntil([&] { return failures() > 1; }, std::chrono::milliseconds(1600)));
        EXPECT_FALSE(log.hasDiagnosticStartingWith(gaveUp));
    }
}

}  // namespace

}  // namespace PlaybackAudioFeederTest_cpp
}  // namespace corvallet
