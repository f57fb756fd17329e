// The player with its real concerns and the real cue manager on a real take:
// the LTC track scanned into sections and timecode, the audio feeder's chunks
// (the LTC row read back by libltc), the overview waveform, NDI frames, and
// unloading clearing all of it.
#include "playback/PlayerManager.h"

#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "library/ThumbnailProvider.h"
#include "model/Timecode.h"
#include "playback/PlaybackWaveforms.h"
#include "playback/WaveformDetailStore.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"
#include "PlaybackLTCPeer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace PlayerManagerEngineTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

// Everything the feeder hands out, row by row, from its own thread.
struct ChunkSink {
    std::mutex mutex;
    std::vector<std::vector<float>> rows;
    int chunks = 0;

    void take(const PlaybackAudioSource::Chunk& chunk)
    {
        const std::lock_guard lock(mutex);
        if (rows.size() < chunk.size())
            rows.resize(chunk.size());
        for (std::size_t r = 0; r < chunk.size(); ++r)
            rows[r].insert(rows[r].end(), chunk[r].begin(), chunk[r].end());
        ++chunks;
    }
    std::size_t rowLength(std::size_t row)
    {
        const std::lock_guard lock(mutex);
        return row < rows.size() ? rows[row].size() : 0;
    }
    std::vector<float> row(std::size_t row)
    {
        const std::lock_guard lock(mutex);
        return row < rows.size() ? rows[row] : std::vector<float>();
    }
};

// Frames the NDI pump hands out, on the playback clock queue.
struct FrameSink {
    std::mutex mutex;
    QList<QSize> sizes;

    void take(const VideoFrame& frame)
    {
        const std::lock_guard lock(mutex);
        sizes.append(QSize(frame.width(), frame.height()));
    }
    bool has(QSize size)
    {
        const std::lock_guard lock(mutex);
        return sizes.contains(size);
    }
};

double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float v : samples)
        sum += double(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// The label the take's LTC run (10:00:00:00 at 0 s, 25 fps) holds at a time.
QString takeLabel(double seconds)
{
    const auto start = Timecode::parse(QStringLiteral("10:00:00:00"), false, 25);
    return Timecode::fromFrameCount(start->totalFrames() + std::llround(seconds * 25), false, 25).description();
}

class PlayerManagerEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("engine")));
        const QString wav = *s_folder + QStringLiteral("/ltc.wav");
        const QList<LTCSection> runs{{QUuid::createUuid(), 0, 6, QStringLiteral("10:00:00:00"), QStringLiteral("10:00:06:00")}};
        test::TestTakeOptions options;
        options.seconds = 6;
        options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                          {QStringLiteral("Comms"), QStringLiteral("sine=f=880:r=48000")},
                          {QStringLiteral("LTC"), {}, wav, QStringLiteral("pcm_s16le")}};
        s_ok = test::writeLTCWav(wav, runs, 25, 6) && test::makeTestTake(*s_folder + "/take.mov", options);
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test take";
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("d")) + "/defaults.json");
        m_cues = std::make_unique<CueManager>();
        m_player = std::make_unique<PlayerManager>(*m_defaults);
        m_player->setCueManager(PlaybackCueManager::of(m_cues.get()));
        m_player->setOnPlaybackAudioChunk([sink = &m_chunks](const PlaybackAudioSource::Chunk& chunk) {
            sink->take(chunk);
        });
        m_player->setOnNDIPlaybackFrame([sink = &m_frames](const VideoFrame& frame) { sink->take(frame); });
    }
    void TearDown() override
    {
        m_player.reset();
        m_cues.reset();
        test::processEvents();
    }

    // The take's metadata as the playback screen opens it into the cue manager.
    void openMetadata(const QString& path)
    {
        m_cues->metadataVideoURL = path;
        SidecarData meta;
        meta.frameRate = 25;
        m_cues->sidecarMeta = meta;
    }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<CueManager> m_cues;
    std::unique_ptr<PlayerManager> m_player;
    ChunkSink m_chunks;
    FrameSink m_frames;
};

TEST_F(PlayerManagerEngineTest, ATakeWithLTCLoadsPlaysAndUnloadsAsOneEngine)
{
    const QString path = *s_folder + "/take.mov";
    const QUrl url = QUrl::fromLocalFile(path);
    openMetadata(path);
    m_player->setNDIPlaybackPump(true);
    m_player->load(url);
    ASSERT_NE(m_player->thumbnailProvider(), nullptr);
    EXPECT_EQ(m_player->thumbnailProvider()->moviePath(), path);

    // The LTC track scanned into one section from 10:00:00:00, its ticks from
    // the section's start; the tracks' roles; the overview waveform.
    ASSERT_TRUE(waitUntil([&] { return !m_player->isLoadingMetadata() && m_player->recordedLTCFound().has_value(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(m_player->recordedLTCFound(), true);
    // The decoder reads a frame once it has passed: the section starts at the
    // first frame read, with that frame's label.
    ASSERT_EQ(m_player->ltcSections().size(), 1);
    const LTCSection section = m_player->ltcSections().first();
    EXPECT_LT(section.startTime, 0.2);
    EXPECT_EQ(section.startLTC, takeLabel(section.startTime));
    ASSERT_FALSE(m_player->ltcMarkers().isEmpty());
    EXPECT_EQ(m_player->ltcMarkers().first(), qMakePair(section.startTime, section.startLTC));
    EXPECT_EQ(m_player->playbackTrackMap(), (QList<int>{0, 1, 3}));
    EXPECT_EQ(m_player->playbackSourceNames(), (QStringList{"Programme", "Comms", "", "LTC"}));
    EXPECT_FALSE(m_player->hasLTCSynth());
    ASSERT_TRUE(waitUntil([&] { return !m_player->waveformBins().isEmpty() && !m_player->isBuildingWaveform(); },
                          std::chrono::seconds(60)));
    EXPECT_GT(*std::max_element(m_player->waveformBins().cbegin(), m_player->waveformBins().cend()), 0.1f);
    EXPECT_EQ(m_player->waveforms().waveformBins(), m_player->waveformBins());
    EXPECT_EQ(m_player->waveformDetail().url(), path);

    // The timecode text of the playhead is the recording's own.
    const int token = m_player->seekToken();
    m_player->seek(2.0);
    ASSERT_TRUE(waitUntil([&] { return m_player->seekToken() > token; }));
    EXPECT_EQ(m_player->currentTimecode(), "10:00:02:00");
    EXPECT_EQ(m_player->timecodeString(3.6), "10:00:03:15");
    // The pump sends the take's picture.
    ASSERT_TRUE(waitUntil([&] { return m_frames.has(QSize(320, 180)); }));

    // Playing: the feeder's chunks reach the audio chunk handler, four rows,
    // programme and comms sounding, the take's LTC on the fourth row.
    m_player->play();
    ASSERT_TRUE(waitUntil([&] { return m_chunks.rowLength(3) >= 48000; }, std::chrono::seconds(30)));
    m_player->pause();
    // lavfi's sines have the amplitude 1/8: an RMS of 0.0884.
    EXPECT_NEAR(rms(m_chunks.row(0)), 0.0884, 0.01);
    EXPECT_NEAR(rms(m_chunks.row(1)), 0.0884, 0.01);
    EXPECT_EQ(rms(m_chunks.row(2)), 0);  // no track plays on the third row
    const std::vector<test::DecodedLTC> decoded = test::decodeLTCWithLibltc(m_chunks.row(3), 48000, 25);
    ASSERT_GE(decoded.size(), 10u);
    // Each frame read is the one the take holds at 2 s plus where it began.
    const auto start = Timecode::parse(QStringLiteral("10:00:02:00"), false, 25);
    ASSERT_TRUE(start);
    for (const test::DecodedLTC& frame : decoded) {
        const auto frames = std::llround(frame.seconds * 25);
        EXPECT_EQ(frame.label.toStdString(),
                  Timecode::fromFrameCount(start->totalFrames() + frames, false, 25).description().toStdString());
    }

    // Unloading clears what the file brought and the pump falls back to the placeholder.
    m_player->unload();
    EXPECT_FALSE(m_player->loadedURL());
    EXPECT_TRUE(m_player->ltcSections().isEmpty());
    EXPECT_TRUE(m_player->ltcMarkers().isEmpty());
    EXPECT_FALSE(m_player->recordedLTCFound());
    EXPECT_TRUE(m_player->waveformBins().isEmpty());
    EXPECT_TRUE(m_player->waveforms().waveformBins().isEmpty());
    EXPECT_TRUE(m_player->trackWaveforms().isEmpty());
    EXPECT_FALSE(m_player->waveformDetail().url());
    EXPECT_TRUE(m_player->playbackSourceNames().isEmpty());
    EXPECT_EQ(m_player->currentTimecode(), "--:--:--:--");
    EXPECT_EQ(m_player->thumbnailProvider(), nullptr);
    EXPECT_FALSE(m_player->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return m_frames.has(QSize(1280, 720)); }));
    m_player->setNDIPlaybackPump(false);
    EXPECT_FALSE(m_player->isNDIPlaybackPumping());

    // Loaded again, the take's scan is answered from this run's cache.
    m_player->load(url);
    EXPECT_EQ(m_player->recordedLTCFound(), true);
    ASSERT_TRUE(waitUntil([&] { return !m_player->isLoadingMetadata(); }));
    ASSERT_EQ(m_player->ltcSections().size(), 1);
    EXPECT_EQ(m_player->ltcSections().first().startLTC, section.startLTC);
    EXPECT_EQ(m_player->ltcMarkers().first().second, section.startLTC);
}

// A take whose LTC track holds nothing: the recording's own sections from the
// cue manager, LTC synthesised into the fourth row for the playhead.
TEST_F(PlayerManagerEngineTest, AnEmptyLTCTrackIsSynthesisedFromTheRecordedSections)
{
    const QString path = *s_folder + "/silent-ltc.mov";
    test::TestTakeOptions options;
    options.seconds = 4;
    options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("LTC"), QStringLiteral("anullsrc=r=48000:cl=mono"), {}, QStringLiteral("pcm_s16le")}};
    ASSERT_TRUE(test::makeTestTake(path, options));
    openMetadata(path);
    TimecodeSegment recorded;
    recorded.startTime = 0;
    recorded.duration = 4;
    recorded.startLTC = QStringLiteral("01:00:00:00");
    recorded.endLTC = QStringLiteral("01:00:04:00");
    m_cues->sidecarMeta->timecodeSegments = QList<TimecodeSegment>{recorded};

    m_player->load(QUrl::fromLocalFile(path));
    ASSERT_TRUE(waitUntil([&] { return !m_player->isLoadingMetadata() && m_player->recordedLTCFound().has_value(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(m_player->recordedLTCFound(), false);
    ASSERT_TRUE(waitUntil([&] { return m_player->hasLTCSynth(); }));
    ASSERT_EQ(m_player->ltcSections().size(), 1);
    EXPECT_EQ(m_player->ltcSections().first().startLTC, "01:00:00:00");

    const int token = m_player->seekToken();
    m_player->seek(1.0);
    ASSERT_TRUE(waitUntil([&] { return m_player->seekToken() > token; }));
    m_player->play();
    ASSERT_TRUE(waitUntil([&] { return m_chunks.rowLength(3) >= 24000; }, std::chrono::seconds(30)));
    m_player->pause();
    const std::vector<test::DecodedLTC> decoded = test::decodeLTCWithLibltc(m_chunks.row(3), 48000, 25);
    ASSERT_GE(decoded.size(), 5u);
    const auto start = Timecode::parse(QStringLiteral("01:00:01:00"), false, 25);
    ASSERT_TRUE(start);
    for (const test::DecodedLTC& frame : decoded) {
        const auto frames = std::llround(frame.seconds * 25);
        EXPECT_EQ(frame.label.toStdString(),
                  Timecode::fromFrameCount(start->totalFrames() + frames, false, 25).description().toStdString());
    }
}

}  // namespace

}  // namespace PlayerManagerEngineTest_cpp
