// Frame accuracy of the player, read from the pictures themselves: takes made
// by ffmpeg whose every frame carries its own number as grey levels (the left
// half 16 x (n mod 16) + 8, the right half 16 x (n / 16) + 8; grey survives
// any YUV matrix), so the shown frame after a seek, a frame step, a cue jump
// or a scrub is read back from two sampled pixels and compared with the frame
// ffprobe says is on screen at that time.

#include "playback/PlayerManager.h"

#include "foundation/UserDefaults.h"
#include "platform/media/StillImageEncoder.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace PlayerFramePixelsTest_cpp {

using namespace corvallet;
using test::waitUntil;

namespace {

struct NumberedTake {
    const char* name;
    const char* frameRate;
    QStringList codec;
};

// 160 x 90, 6 s. B-frames and a key frame every second in the H.264 take,
// so most seeks land between key frames and decode through reordering.
const NumberedTake kTakes[] = {
    {"h264-25.mp4", "25", {"-c:v", "libx264", "-g", "25", "-bf", "2", "-qp", "0", "-pix_fmt", "yuv420p"}},
    {"mpeg4-2997.mov", "30000/1001", {"-c:v", "mpeg4", "-q:v", "1", "-g", "30", "-pix_fmt", "yuv420p"}},
};

bool makeNumberedTake(const QString& path, const NumberedTake& take)
{
    QStringList arguments{"-f", "lavfi", "-i",
                          QStringLiteral("color=c=black:s=160x90:r=%1:d=6,format=rgb24,"
                                         "geq=r='if(lt(X\\,80)\\,16*mod(N\\,16)+8\\,16*floor(N/16)+8)':"
                                         "g='if(lt(X\\,80)\\,16*mod(N\\,16)+8\\,16*floor(N/16)+8)':"
                                         "b='if(lt(X\\,80)\\,16*mod(N\\,16)+8\\,16*floor(N/16)+8)'")
                              .arg(QLatin1String(take.frameRate))};
    arguments << take.codec << path;
    return test::runFfmpeg(arguments);
}

std::vector<double> probeFrameTimes(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "frame=pts_time", "-of", "csv=p=0", path});
    process.waitForFinished(60000);
    std::vector<double> out;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            out.push_back(line.trimmed().toDouble());
    std::sort(out.begin(), out.end());
    return out;
}

// The frame on screen at `time`: the last whose presentation time is not after it.
int frameAt(const std::vector<double>& frames, double time)
{
    const auto after = std::upper_bound(frames.begin(), frames.end(), time + 1e-9);
    return int(after - frames.begin()) - 1;
}

// The number a picture carries; -1 when a half is not one of the levels.
int numberOf(const QImage& image)
{
    const auto level = [&](int x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        const double grey = (c.red() + c.green() + c.blue()) / 3.0;
        const double step = (grey - 8) / 16;
        return std::abs(step - std::round(step)) < 0.3 ? int(std::lround(step)) : -1;
    };
    const int low = level(image.width() / 4);
    const int high = level(3 * image.width() / 4);
    return low < 0 || high < 0 ? -1 : low + 16 * high;
}

class PlayerFramePixels : public ::testing::TestWithParam<NumberedTake> {
protected:
    static void SetUpTestSuite() { s_folder = new QString(test::makeTempDir(QStringLiteral("numbered"))); }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        s_frameTimes.clear();
    }
    void SetUp() override
    {
        m_path = *s_folder + QLatin1Char('/') + QLatin1String(GetParam().name);
        if (!QFile::exists(m_path) && !makeNumberedTake(m_path, GetParam()))
            CORVALLET_MISSING() << "the ffmpeg tool could not make the numbered take";
        // Each take is made once for the suite and never changes: ffprobe
        // reads its frame times once for every case on it.
        if (const auto found = s_frameTimes.find(m_path); found != s_frameTimes.end()) {
            m_frames = found->second;
        } else {
            m_frames = probeFrameTimes(m_path);
            if (!m_frames.empty())
                s_frameTimes.emplace(m_path, m_frames);
        }
        ASSERT_GT(m_frames.size(), 140u);
        m_defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("d")) + "/defaults.json");
        m_player = std::make_unique<PlayerManager>(*m_defaults);
        m_player->load(QUrl::fromLocalFile(m_path));
        ASSERT_TRUE(waitUntil([&] { return !m_player->isLoadingMetadata() && m_player->duration() > 5; }));
    }
    void TearDown() override
    {
        m_player.reset();
        test::processEvents();
    }

    int shownNumber() const { return numberOf(StillImageEncoder::toImage(m_player->player().currentFrame())); }

    // Runs `move` and waits for the seek it makes to complete.
    bool moved(const std::function<void()>& move)
    {
        const int token = m_player->seekToken();
        move();
        return waitUntil([&] { return m_player->seekToken() > token && !m_player->isPreviewSeeking(); });
    }

    static inline QString* s_folder = nullptr;
    static inline std::map<QString, std::vector<double>> s_frameTimes;
    QString m_path;
    std::vector<double> m_frames;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PlayerManager> m_player;
};

TEST_P(PlayerFramePixels, SeeksShowTheFrameOnScreenAtTheirTime)
{
    // Forward and back, across key frames, on a frame's own time, just
    // before the next frame and in the middle of one.
    const double oneFrame = m_frames[1] - m_frames[0];
    const double times[] = {2.0, m_frames[37], m_frames[38] - oneFrame / 10, 0.52, 5.3, m_frames[101] + oneFrame / 2,
                            0.0, 3.999};
    for (double t : times) {
        SCOPED_TRACE(t);
        ASSERT_TRUE(moved([&] { m_player->seek(t, true); }));
        EXPECT_EQ(shownNumber(), frameAt(m_frames, t));
    }
}

TEST_P(PlayerFramePixels, FrameStepsShowTheNextAndThePreviousFrame)
{
    ASSERT_TRUE(moved([&] { m_player->seek(m_frames[60], true); }));
    ASSERT_EQ(shownNumber(), 60);
    for (int expected : {61, 62, 63}) {
        ASSERT_TRUE(moved([&] { m_player->stepFrames(1); }));
        EXPECT_EQ(shownNumber(), expected);
    }
    for (int expected : {62, 61, 60, 59}) {
        ASSERT_TRUE(moved([&] { m_player->stepFrames(-1); }));
        EXPECT_EQ(shownNumber(), expected);
    }
    // A step back from the middle of a frame shows the one before it.
    ASSERT_TRUE(moved([&] { m_player->seek((m_frames[90] + m_frames[91]) / 2, true); }));
    ASSERT_EQ(shownNumber(), 90);
    ASSERT_TRUE(moved([&] { m_player->stepFrames(-1); }));
    EXPECT_EQ(shownNumber(), 89);
}

TEST_P(PlayerFramePixels, ACueJumpShowsTheFrameTwoAfterTheCuesFrame)
{
    CueEvent cue;
    cue.videoTimestamp = m_frames[75] + 0.001;  // recorded while frame 75 was on screen
    ASSERT_TRUE(moved([&] { m_player->jumpToCue(cue); }));
    EXPECT_EQ(shownNumber(), 77);
    EXPECT_EQ(shownNumber(), frameAt(m_frames, m_player->currentTime()));
}

TEST_P(PlayerFramePixels, AScrubShowsTheFrameUnderItsLastRequest)
{
    ASSERT_TRUE(moved([&] {
        for (double t : {0.7, 1.9, 3.1, 4.3})
            m_player->previewSeek(t);
    }));
    ASSERT_TRUE(waitUntil([&] { return std::abs(m_player->currentTime() - 4.3) < 0.5 * (m_frames[1] - m_frames[0]); }));
    // The picture and the playhead agree on the frame, within half a frame of the request.
    const int shown = shownNumber();
    EXPECT_EQ(shown, frameAt(m_frames, m_player->currentTime()));
    EXPECT_LE(std::abs(shown - frameAt(m_frames, 4.3)), 1);
}

INSTANTIATE_TEST_SUITE_P(Takes, PlayerFramePixels, ::testing::ValuesIn(kTakes),
                         [](const ::testing::TestParamInfo<NumberedTake>& info) {
                             return info.index == 0 ? std::string("H264At25") : std::string("Mpeg4At2997");
                         });

}  // namespace

}  // namespace PlayerFramePixelsTest_cpp
