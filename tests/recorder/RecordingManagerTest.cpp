// Takes recorded from the Test Pattern source through the recorder's
// threaded path, checked with ffprobe and by decoding; the writer faults,
// the stall hold and the take-in-progress marker.
#include "recorder/RecordingManager.h"

#include "foundation/HeapPolicy.h"
#include "foundation/MainThread.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "platform/media/CaptureSession.h"

#include "recorder/TakeFinishing.h"
#include "recording/TakeMarks.h"
#include "support/OpenGate.h"
#include "support/GreyPictures.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "RecorderTakeSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <sched.h>

namespace corvallet {
namespace RecordingManagerTest_cpp {

namespace {

using test::decodesCleanly;
using test::twoTracks;

QJsonObject probeTake(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-show_streams", "-show_format", "-of",
                                              "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// A recorder on a manual clock, counting the pictures it accepted and
// keeping each stopped take's picture loss as it ends.
struct PictureLossRig {
    explicit PictureLossRig(const QString& name)
        : dir(test::makeTempDir(name)), defaults(dir.filePath("defaults.json")), clock(std::chrono::seconds(1000)),
          recorder(defaults, clock)
    {
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double) { ++stamped; });
        QObject::connect(&recorder, &RecordingManager::stoppedTakeLossEnded,
                         [this](const TakePictureLoss::Summary& loss) { ended.push_back(loss); });
    }
    // Picture `n`, captured n * 40 ms after the host clock's 1000 s.
    static VideoSample captured(int n) { return test::greyPicture(25000 + n); }
    // The host clock at picture `n`'s capture.
    void clockAt(int n) { clock.set(std::chrono::milliseconds(1000000 + 40 * n)); }
    // An H.264 take into `file` of the rig's folder.
    RecordingManager::TakeSettings take(const char* file) const
    {
        RecordingManager::TakeSettings settings;
        settings.outputPath = dir.filePath(QString::fromLatin1(file));
        settings.codec = VideoCodec::h264;
        return settings;
    }

    QDir dir;
    UserDefaults defaults;
    ManualClock clock;
    RecordingManager recorder;
    int stamped = 0;
    std::vector<TakePictureLoss::Summary> ended;
};

// The Test Pattern at 320x240 and 25 frames per second, its frames handed to
// the recorder from the capture delegate queue as the camera's callback does.
class TestPatternFeed {
public:
    explicit TestPatternFeed(RecordingManager& recorder)
    {
        m_device = CaptureDevice::testPattern(QStringLiteral("tp-rec"), QStringLiteral("TP"),
                                              {CaptureFormat{320, 240, QStringLiteral("rgb24"), {{1, 60}}}});
        EXPECT_TRUE(m_device->lockForConfiguration());
        EXPECT_TRUE(m_device->setActiveFrameDuration(MediaTime{1, 25}));
        m_device->unlockForConfiguration();
        m_output = std::make_shared<CaptureVideoDataOutput>();
        m_output->setSampleBufferDelegate([&recorder](const VideoSample& sample) { recorder.appendVideo(sample); },
                                          [](const QString&) {}, m_queue);
        m_session.beginConfiguration();
        m_session.addInput(m_device);
        m_session.addOutput(m_output);
        m_session.commitConfiguration();
    }
    bool start() { return static_cast<bool>(m_session.startRunning()); }
    ~TestPatternFeed() { m_session.stopRunning(); }

private:
    std::shared_ptr<SerialQueue> m_queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.video"));
    std::shared_ptr<CaptureDevice> m_device;
    std::shared_ptr<CaptureVideoDataOutput> m_output;
    CaptureSession m_session;
};

struct TakeCase {
    const char* name;
    VideoCodec codec;
    int fallbackStage;
    const char* fileName;
    double zoom;
    const char* videoCodec;
    const char* trackCodec;
    const char* ltcCodec;
    // FFmpeg's QuickTime muxer keeps only the old Macintosh language codes.
    const char* ltcLanguage;
    int width;
    int height;
};

class RecordingManagerTakeTest : public ::testing::TestWithParam<TakeCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    }
};

TEST_P(RecordingManagerTakeTest, RecordsTheTestPatternIntoAPlayableTake)
{
    const TakeCase& c = GetParam();
    const QDir dir(test::makeTempDir(QStringLiteral("take")));
    const QString defaultsPath = dir.filePath("defaults.json");
    UserDefaults defaults(defaultsPath);
    RecordingManager recorder(defaults, SystemClock::shared());
    recorder.setZoom(c.zoom, QPointF(0.5, 0.5));
    recorder.setEncoderFallbackStage(c.fallbackStage);
    std::vector<double> timestamps;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double seconds) { timestamps.push_back(seconds); });

    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath(QString::fromLatin1(c.fileName));
    settings.tracks = twoTracks();
    settings.codec = c.codec;
    settings.quality = VideoQuality::low;
    recorder.start(settings);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.outputURL(), settings.outputPath);
    // The marker is on disk before any frame: another store reads it.
    ASSERT_TRUE(test::waitUntil([&] {
        return TakeMarks::isMarked(UserDefaults(defaultsPath), settings.outputPath);
    }, std::chrono::seconds(60)));
    // A second start while recording changes nothing.
    RecordingManager::TakeSettings other = settings;
    other.outputPath = dir.filePath("other.mp4");
    recorder.start(other);
    EXPECT_EQ(recorder.outputURL(), settings.outputPath);
    // Zoom changes during the take do not change its crop.
    recorder.setZoom(1.0, QPointF(0.5, 0.5));

    TestPatternFeed feed(recorder);
    ASSERT_TRUE(feed.start());
    // Two seconds of the take and 50 frames accepted: a busy machine may
    // deliver fewer frames in the same two seconds of capture time.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() >= 2.0 && timestamps.size() >= 50; },
                                std::chrono::seconds(120)));
    EXPECT_EQ(recorder.activeVideoSize(), QStringLiteral("%1x%2").arg(c.width).arg(c.height));
    std::optional<QString> finished;
    bool done = false;
    const int releases = HeapPolicy::releasesRequested();
    recorder.stop([&](std::optional<QString> path) {
        finished = path;
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done; }, std::chrono::seconds(120)));
    EXPECT_FALSE(recorder.isRecording());
    ASSERT_EQ(finished, settings.outputPath);
    // The ended take's memory is handed back by the time the take is reported finished.
    EXPECT_GT(HeapPolicy::releasesRequested(), releases);
    EXPECT_TRUE(TakeMarks::markedTakes(UserDefaults(defaultsPath)).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(other.outputPath));
    test::processEvents();

    ASSERT_FALSE(timestamps.empty());
    EXPECT_EQ(timestamps.front(), 0.0);
    for (std::size_t i = 1; i < timestamps.size(); ++i)
        EXPECT_GT(timestamps[i], timestamps[i - 1]);

    const QJsonObject probed = probeTake(settings.outputPath);
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_EQ(streams.size(), 4);  // video, two tracks, LTC
    const QJsonObject video = streams.at(0).toObject();
    EXPECT_EQ(video.value("codec_name").toString(), QString::fromLatin1(c.videoCodec));
    EXPECT_EQ(video.value("width").toInt(), c.width);
    EXPECT_EQ(video.value("height").toInt(), c.height);
    EXPECT_EQ(video.value("color_primaries").toString(), "bt709");
    EXPECT_EQ(video.value("has_b_frames").toInt(), 0);
    // The picture starts a whole frame (25 fps) in, behind the AAC encoder's
    // priming (1024 samples): a fragmented movie has no edit list to hide
    // it, so every track waits with it.
    const double lead = std::strcmp(c.trackCodec, "aac") == 0 ? 0.04 : 0.0;
    EXPECT_NEAR(video.value("start_time").toString().toDouble(), lead, 0.0005);
    // Stamped frames are in the file unless the encoder's queue was full
    // (then they are only dropped from the file, never reordered).
    const int decoded = video.value("nb_read_frames").toString().toInt();
    EXPECT_LE(decoded, int(timestamps.size()));
    EXPECT_GE(decoded, 50) << "frames accepted: " << timestamps.size();  // the 50 frames waited for
    const char* names[] = {"Video", "Stage Left", "Stage Right", "LTC"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(streams.at(i).toObject().value("tags").toObject().value("handler_name").toString(),
                  QString::fromLatin1(names[i]));
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(streams.at(i).toObject().value("codec_name").toString(), QString::fromLatin1(c.trackCodec));
        EXPECT_EQ(streams.at(i).toObject().value("channels").toInt(), 1);
        EXPECT_EQ(streams.at(i).toObject().value("sample_rate").toString(), "48000");
    }
    const QJsonObject ltc = streams.at(3).toObject();
    EXPECT_EQ(ltc.value("codec_name").toString(), QString::fromLatin1(c.ltcCodec));
    EXPECT_EQ(ltc.value("tags").toObject().value("language").toString(), QString::fromLatin1(c.ltcLanguage));
    EXPECT_FALSE(probed.value("format").toObject().value("tags").toObject().value("creation_time").toString().isEmpty());
    EXPECT_TRUE(decodesCleanly(settings.outputPath));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, RecordingManagerTakeTest,
    ::testing::Values(TakeCase{"h264", VideoCodec::h264, 0, "take.mp4", 1.0, "h264", "aac", "alac", "zxx", 320, 240},
                      TakeCase{"proResZoomed", VideoCodec::proResLT, 0, "take.mov", 2.0, "prores", "pcm_s16le",
                               "pcm_s16le", "", 160, 120},
                      // A failed self-test's ProRes fallback writes a QuickTime movie whatever the name says.
                      TakeCase{"fallbackToProRes", VideoCodec::h264, 2, "take.mp4", 1.0, "prores", "pcm_s16le",
                               "pcm_s16le", "", 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingManager, AWriteFaultSealsTheTakeWithWhatWasWritten)
{
    const QDir dir(test::makeTempDir(QStringLiteral("fault")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    ManualClock clock;
    RecordingManager recorder(defaults, clock);
    std::atomic<int> writes = 0;
    std::atomic<int> encodes = 0;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode && input == 0)
            ++encodes;
        if (point != MovieWriter::FaultPoint::write || ++writes < 80)
            return std::nullopt;
        return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::diskFull,
                         QStringLiteral("No space left on device"));
    });
    QString sealed;
    recorder.setOnSegmentSealed([&](const QString& path) { sealed = path; });
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("full.mp4");
    settings.codec = VideoCodec::h264;
    int stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    test::LogCapture log(QStringLiteral("recording"));
    recorder.start(settings);
    // Five seconds pass before the feed arrives: a take that broke later than
    // that is kept even though its writer failed.
    clock.advance(std::chrono::seconds(6));
    // One frame at a time, as a camera delivers them, until the fault ends the
    // take: the next comes once the encoder has taken this one, however long
    // a loaded machine keeps the writer opening.
    for (int i = 0; i < 2000 && recorder.isRecording(); ++i) {
        recorder.appendVideo(test::greyPicture(i));
        test::waitUntil([&] { return (stamped > i && encodes > i) || !recorder.isRecording(); });
        clock.advance(std::chrono::milliseconds(40));
    }
    ASSERT_FALSE(recorder.isRecording()) << "writes " << writes.load() << " encodes " << encodes.load() << " stamped " << stamped;
    EXPECT_EQ(recorder.recordingError(),
              QStringLiteral("Recording failed, the disk is full. Free up space or pick another output folder, then try "
                             "again."));
    // The log keeps the caller's reason.
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR Recording aborted: Video write failed: No space left on device")));
    // Reported once the marker's removal is on disk.
    ASSERT_TRUE(test::waitUntil([&] { return !sealed.isEmpty(); }));
    EXPECT_EQ(sealed, settings.outputPath);
    EXPECT_TRUE(TakeMarks::markedTakes(defaults).isEmpty());
    // The fragments written before the fault play.
    const QJsonObject probed = probeTake(settings.outputPath);
    const QJsonArray streams = probed.value("streams").toArray();
    ASSERT_FALSE(streams.isEmpty());
    EXPECT_GE(streams.at(0).toObject().value("nb_read_frames").toString().toInt(), 25);
    // The next take starts normally.
    recorder.setWriterFaultInjector({});
    settings.outputPath = dir.filePath("next.mp4");
    stamped = 0;
    recorder.start(settings);
    EXPECT_TRUE(recorder.isRecording());
    recorder.appendVideo(test::greyPicture(0));
    ASSERT_TRUE(test::waitUntil([&] { return stamped == 1; }));
    bool done = false;
    recorder.stop([&](std::optional<QString> path) { done = path.has_value(); });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

// The resident memory of this process and its peak since the peak was last
// set back (kB).
std::pair<long, long> residentAndPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    long resident = -1;
    long peak = -1;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                resident = line.mid(6).trimmed().split(' ').first().toLong();
            else if (line.startsWith("VmHWM:"))
                peak = line.mid(6).trimmed().split(' ').first().toLong();
        }
    return {resident, peak};
}

// A writer queue that falls behind the pictures (held up here, as a busy
// computer or an earlier take's finish holds it) keeps no more of them
// waiting than its bound, in memory too; the pictures past it are lost to the
// take and said to be: every picture handed to the take is in its movie or
// counted lost.
TEST(RecordingManager, AWriterQueueBehindThePicturesHoldsItsBoundAndTheRestIsCountedLost)
{
    const QDir dir(test::makeTempDir(QStringLiteral("backlog")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    RecordingManager recorder(defaults, SystemClock::shared());
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("take.mp4");
    settings.codec = VideoCodec::h264;
    int stamped = 0;
    QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
    test::LogCapture log(QStringLiteral("recording"));
    // Pictures of 640x360, 0.9 MB each: a held-up queue of all of them would
    // hold more than three times the bound's pictures.
    const auto picture = [](std::int64_t index) {
        VideoSample sample;
        VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 640, 360);
        std::memset(frame.mutableData(0), int(index % 200) + 20, std::size_t(frame.bytesPerLine(0)) * 360);
        sample.presentationTime = MediaTime{index * 24, 600};
        frame.setPresentationTime(sample.presentationTime);
        sample.image = frame;
        return sample;
    };
    recorder.start(settings);
    recorder.appendVideo(picture(0));
    ASSERT_TRUE(test::waitUntil([&] { return stamped == 1; }, std::chrono::seconds(30)));

    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    recorder.onWriterQueue([&] {
        std::unique_lock guard(lock);
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return holding; });
    }
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) << "the peak of resident memory cannot be set back";
    clear.close();
    const long before = residentAndPeak().first;
    constexpr int kHeldUp = 3 * VideoBacklog::kMaxFrames;
    for (int i = 1; i <= kHeldUp; ++i)
        recorder.appendVideo(picture(i));
    const long peak = residentAndPeak().second;
    {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
    const std::int64_t pictureBytes = std::int64_t(640) * 360 * 4;
    const int admitted = int(std::min<std::int64_t>(VideoBacklog::kMaxFrames, VideoBacklog::kMaxBytes / pictureBytes));
    ASSERT_TRUE(test::waitUntil([&] { return stamped >= 1 + admitted; }, std::chrono::seconds(60)));
    // The writer takes pictures again.
    const int after = kHeldUp + 10;
    for (int i = kHeldUp + 1; i <= after; ++i) {
        recorder.appendVideo(picture(i));
        ASSERT_TRUE(test::waitUntil([&] { return stamped >= 1 + admitted + (i - kHeldUp); }, std::chrono::seconds(30)));
    }
    std::optional<QString> finished;
    recorder.stop([&](std::optional<QString> path) { finished = path; });
    ASSERT_TRUE(test::waitUntil([&] { return finished.has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(*finished, settings.outputPath);

    // What waited was the bound's worth of pictures, not all of them.
    EXPECT_LT(peak - before, 2 * admitted * pictureBytes / 1024) << before << " kB before, peak " << peak << " kB";
    const TakePictureLoss::Summary& loss = recorder.pictureLoss();
    EXPECT_GE(loss.pictures, kHeldUp - admitted);
    // The first picture past the bound lies in a hole (the encoder, handed
    // the held-up pictures at once, may refuse some before it).
    const double firstPastTheBound = (admitted + 1) * 0.04;
    EXPECT_TRUE(std::any_of(loss.holes.begin(), loss.holes.end(), [&](const TakePictureLoss::Hole& hole) {
        return hole.start <= firstPastTheBound + 1e-6 && firstPastTheBound < hole.end;
    })) << loss.holesText().toStdString();
    const QJsonArray streams = probeTake(settings.outputPath).value("streams").toArray();
    ASSERT_FALSE(streams.isEmpty());
    EXPECT_EQ(streams.at(0).toObject().value("nb_read_frames").toString().toInt() + loss.pictures, after + 1);
    EXPECT_TRUE(test::waitUntil([&] {
        return std::any_of(log.lines().begin(), log.lines().end(),
                           [](const QString& line) { return line.startsWith(QStringLiteral("WARN Picture is being lost from ")); });
    })) << log.lines().join(QLatin1Char('\n')).toStdString();
}

// The writer queue held up on a test's call, as a busy computer or an
// earlier take's finish holds it, until released.
class HeldWriterQueue {
public:
    explicit HeldWriterQueue(RecordingManager& recorder)
    {
        recorder.onWriterQueue([state = m_state] {
            std::unique_lock guard(state->lock);
            state->holding = true;
            state->changed.notify_all();
            state->changed.wait(guard, [&] { return state->released; });
        });
        std::unique_lock guard(m_state->lock);
        m_state->changed.wait(guard, [this] { return m_state->holding; });
    }
    ~HeldWriterQueue()
    {
        std::lock_guard guard(m_state->lock);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The pictures a held-up writer queue had no room for count into the take
// they were captured for, by their capture time against each take's first
// picture and its stop: take A loses those captured before its stop, also
// when they reach the recorder after it; those captured after it (streamed
// while no take records, or the next take's before its first picture) are
// no take's; take B loses its own, none of A's.
TEST(RecordingManager, RefusedPicturesCountIntoTheTakeTheyWereCapturedFor)
{
    PictureLossRig rig(QStringLiteral("refused"));
    const auto filled = [&](int first) {
        for (int n = first; n < first + VideoBacklog::kMaxFrames; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
    };
    const RecordingManager::TakeSettings a = rig.take("A.mp4");
    const RecordingManager::TakeSettings b = rig.take("B.mp4");

    rig.recorder.start(a);
    rig.recorder.appendVideo(PictureLossRig::captured(0));
    ASSERT_TRUE(test::waitUntil([&] { return rig.stamped == 1; }));
    {
        HeldWriterQueue held(rig.recorder);
        filled(1);
        // Refused before the stop: A's.
        for (int n = 126; n < 136; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
        rig.clockAt(250);
        rig.recorder.stop();
        // Captured before the stop, handed over after it: A's.
        for (int n = 136; n < 141; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
        // Streamed after the stop: no take's.
        rig.recorder.setRTMPStreamingActive(true);
        for (int n = 260; n < 265; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
        rig.recorder.setRTMPStreamingActive(false);
        // The next take's, before its first picture: no take's.
        rig.clockAt(300);
        rig.recorder.start(b);
        for (int n = 310; n < 315; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
    }
    ASSERT_TRUE(test::waitUntil([&] { return rig.ended.size() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(rig.ended[0].take, a.outputPath);
    EXPECT_EQ(rig.ended[0].pictures, 15) << rig.ended[0].holesText().toStdString();
    for (const TakePictureLoss::Hole& hole : rig.ended[0].holes)
        EXPECT_LE(hole.end, 141 * 0.04 + 1e-6) << rig.ended[0].holesText().toStdString();

    const int before = rig.stamped;
    rig.recorder.appendVideo(PictureLossRig::captured(400));
    ASSERT_TRUE(test::waitUntil([&] { return rig.stamped == before + 1; }, std::chrono::seconds(60)));
    {
        HeldWriterQueue held(rig.recorder);
        filled(401);
        for (int n = 526; n < 533; ++n)
            rig.recorder.appendVideo(PictureLossRig::captured(n));
    }
    rig.clockAt(600);
    rig.recorder.stop();
    ASSERT_TRUE(test::waitUntil([&] { return rig.ended.size() == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(rig.ended[1].take, b.outputPath);
    EXPECT_EQ(rig.ended[1].pictures, 7) << rig.ended[1].holesText().toStdString();
    ASSERT_FALSE(rig.ended[1].holes.isEmpty());
    EXPECT_NEAR(rig.ended[1].holes.first().start, (526 - 400) * 0.04, 1e-6);
}

// The pictures captured before a stop that reach the rig.recorder only after
// the take was handed to its finish (the writer queue held up meanwhile, as a
// busy computer holds it) are the stopped take's: in its movie or counted
// lost in it, never dropped unsaid, and never the next take's, also when the
// next take records by then.
TEST(RecordingManager, PicturesCapturedBeforeAStopThatComeAfterItsHandoverAreTheStoppedTakes)
{
    const struct {
        const char* name;
        bool nextTake;
    } cases[] = {{"no take after it", false}, {"the next take recording", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PictureLossRig rig(QStringLiteral("late-pictures"));
        const RecordingManager::TakeSettings a = rig.take("A.mp4");
        const RecordingManager::TakeSettings b = rig.take("B.mp4");

        rig.recorder.start(a);
        for (int n = 0; n < 10; ++n) {
            rig.clockAt(n);
            rig.recorder.appendVideo(PictureLossRig::captured(n));
            ASSERT_TRUE(test::waitUntil([&] { return rig.stamped == n + 1; }));
        }
        std::optional<std::optional<QString>> finishedA;
        {
            HeldWriterQueue held(rig.recorder);
            rig.clockAt(12);
            rig.recorder.stop([&](std::optional<QString> path) { finishedA = path; });
            if (c.nextTake) {
                rig.clockAt(13);
                rig.recorder.start(b);
            }
            // Captured before the stop, handed over after it.
            rig.recorder.appendVideo(PictureLossRig::captured(10));
            rig.recorder.appendVideo(PictureLossRig::captured(11));
            // After the stop: the next take's, or no take's.
            for (int n = 14; n < (c.nextTake ? 19 : 15); ++n) {
                rig.clockAt(n);
                rig.recorder.appendVideo(PictureLossRig::captured(n));
            }
        }
        ASSERT_TRUE(test::waitUntil([&] { return finishedA.has_value(); }, std::chrono::seconds(60)));
        ASSERT_EQ(*finishedA, a.outputPath);
        ASSERT_EQ(rig.ended.size(), 1u);
        EXPECT_EQ(rig.ended[0].take, a.outputPath);
        const QJsonArray streamsA = probeTake(a.outputPath).value("streams").toArray();
        ASSERT_FALSE(streamsA.isEmpty());
        EXPECT_EQ(streamsA.at(0).toObject().value("nb_read_frames").toString().toInt() + rig.ended[0].pictures, 12)
            << rig.ended[0].holesText().toStdString();
        if (!c.nextTake)
            continue;
        std::optional<std::optional<QString>> finishedB;
        rig.recorder.stop([&](std::optional<QString> path) { finishedB = path; });
        ASSERT_TRUE(test::waitUntil([&] { return finishedB.has_value(); }, std::chrono::seconds(60)));
        ASSERT_EQ(*finishedB, b.outputPath);
        const QJsonArray streamsB = probeTake(b.outputPath).value("streams").toArray();
        ASSERT_FALSE(streamsB.isEmpty());
        EXPECT_EQ(streamsB.at(0).toObject().value("nb_read_frames").toString().toInt(), 5);
    }
}

TEST(RecordingManager, AWriterThatCannotStartEndsTheTakeAndTheNextOneWorks)
{
    const QDir dir(test::makeTempDir(QStringLiteral("init")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    RecordingManager recorder(defaults, SystemClock::shared());
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("missing-folder/take.mp4");
    recorder.start(settings);
    recorder.appendVideo(test::greyPicture(0));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording(); }));
    // The marker stays for the recovery at the next launch.
    EXPECT_EQ(TakeMarks::markedTakes(defaults), QStringList{settings.outputPath});
    settings.outputPath = dir.filePath("take.mp4");
    recorder.start(settings);
    recorder.appendVideo(test::greyPicture(0));
    recorder.appendVideo(test::greyPicture(1));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 0.0; }));
    EXPECT_EQ(recorder.duration(), 0.04);
    bool done = false;
    recorder.stop([&](std::optional<QString> path) { done = path == settings.outputPath; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

TEST(RecordingManager, ATakeWithoutFramesEndsAfterEightSecondsAndAnOldFileIsReplaced)
{
    const QDir dir(test::makeTempDir(QStringLiteral("noframes")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    ManualClock clock;
    RecordingManager recorder(defaults, clock);
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("empty.mp4");
    QFile old(settings.outputPath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier take of the same name");
    old.close();
    recorder.start(settings);
    ASSERT_TRUE(test::waitUntil([&] { return !QFileInfo::exists(settings.outputPath); }));
    EXPECT_TRUE(recorder.isRecording());
    clock.advance(std::chrono::seconds(9));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(recorder.recordingError(),
              QStringLiteral("No video frames were received within 8 seconds of starting the recording."));
}

// An overlay that marks the picture's first byte (as drawing widget by widget
// would) and its second with the mark of the last canvas stored, and counts
// its renders and the times it let go of its caches (with the heap trims
// asked for by then).
class MarkingOverlay : public RecordingOverlay {
public:
    struct Shown : State {
        explicit Shown(int canvasMark = 1) : mark(canvasMark) {}
        int mark;
    };
    std::atomic<int> canvasRenders = 0;
    std::atomic<bool> workedOnMain = false;
    std::atomic<int> canvasMark = 0;
    std::mutex lock;
    QSize lastSize;
    std::vector<int> releasesAtTrims;
    std::vector<bool> framesStillDrawnAtReleases;
    // The movies being finished when the caches went.
    std::vector<std::vector<TakeFinishing::Counted>> finishingAtReleases;
    void releaseRenderCaches(bool framesStillDrawn) override
    {
        workedOnMain = workedOnMain || isMainThread();
        std::lock_guard guard(lock);
        releasesAtTrims.push_back(HeapPolicy::releasesRequested());
        framesStillDrawnAtReleases.push_back(framesStillDrawn);
        finishingAtReleases.push_back(TakeFinishing::counted());
    }
    bool renderCanvasSnapshot(const State& state, QSize size, const Keep& keep) override
    {
        workedOnMain = workedOnMain || isMainThread();
        {
            std::lock_guard guard(lock);
            lastSize = size;
        }
        keep([&] { canvasMark = static_cast<const Shown&>(state).mark; });
        ++canvasRenders;
        return true;
    }
    void refreshWidgetSnapshots(const State&, QSize) override {}
    void composite(const State&, VideoFrame& picture) override
    {
        std::uint8_t* bytes = picture.mutableData(0);
        bytes[0] = 255;
        bytes[1] = std::uint8_t(canvasMark.load());
    }
};

TEST(RecordingManager, TheOverlayIsRenderedOffTheMainThreadAndBurntIntoEveryFrame)
{
    const QDir dir(test::makeTempDir(QStringLiteral("overlay")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    RecordingManager recorder(defaults, SystemClock::shared());
    auto overlay = std::make_shared<MarkingOverlay>();
    recorder.setOverlay(overlay);
    recorder.refreshOverlaySnapshot(std::make_shared<MarkingOverlay::Shown>(5));
    std::mutex lock;
    std::vector<std::pair<int, int>> marks;
    recorder.setOnCompositedPixelBuffer([&](const VideoFrame& picture, MediaTime) {
        std::lock_guard guard(lock);
        marks.emplace_back(picture.constData(0)[0], picture.constData(0)[1]);
    });
    const auto framesMarked = [&] {
        std::lock_guard guard(lock);
        return marks;
    };
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("overlay.mp4");
    recorder.setZoom(2.0, QPointF(0.5, 0.5));
    recorder.start(settings);
    for (int i = 0; i < 3; ++i)
        recorder.appendVideo(test::greyPicture(i));
    ASSERT_TRUE(test::waitUntil([&] { return framesMarked().size() == 3; }));
    for (const auto& [burnt, canvas] : framesMarked())
        EXPECT_EQ(burnt, 255);
    // No canvas before the first frame; the first frame asks for one at the
    // crop's size, and a later frame is drawn with it.
    ASSERT_TRUE(test::waitUntil([&] { return overlay->canvasRenders == 1; }));
    {
        std::lock_guard guard(overlay->lock);
        EXPECT_EQ(overlay->lastSize, QSize(32, 24));
    }
    recorder.appendVideo(test::greyPicture(3));
    ASSERT_TRUE(test::waitUntil([&] { return framesMarked().size() == 4; }));
    EXPECT_EQ(framesMarked().back(), std::make_pair(255, 5));
    // A change renders again, and the frames after it show it.
    recorder.refreshOverlaySnapshot(std::make_shared<MarkingOverlay::Shown>(9));
    ASSERT_TRUE(test::waitUntil([&] { return overlay->canvasRenders == 2; }));
    recorder.appendVideo(test::greyPicture(4));
    ASSERT_TRUE(test::waitUntil([&] { return framesMarked().size() == 5; }));
    EXPECT_EQ(framesMarked().back(), std::make_pair(255, 9));
    {
        std::lock_guard guard(overlay->lock);
        EXPECT_TRUE(overlay->releasesAtTrims.empty());  // kept while the take runs
    }
    bool done = false;
    bool finalising = false;
    QObject::connect(&recorder, &RecordingManager::isFinalizingChanged, [&](bool now) { finalising |= now; });
    const int trims = HeapPolicy::releasesRequested();
    recorder.stop([&](std::optional<QString>) { done = true; });
    // Whoever waits for the end of finalising finds the stop's caller told
    // (its release of the overlay goes through the overlay's queue first).
    ASSERT_TRUE(test::waitUntil([&] { return finalising && !recorder.isFinalizing() && !recorder.isRecording(); }));
    EXPECT_TRUE(done);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    std::lock_guard guard(overlay->lock);
    // The ended take's overlay lets go of its caches once, before the heap is trimmed.
    EXPECT_EQ(overlay->releasesAtTrims, std::vector<int>{trims});
    // The take's end forgets its state: nothing is composited until the next render.
    EXPECT_EQ(overlay->framesStillDrawnAtReleases, std::vector<bool>{false});
    EXPECT_GT(HeapPolicy::releasesRequested(), trims);
    EXPECT_FALSE(overlay->workedOnMain);
}

// A stopped take whose folder takes no writes: nothing draws the overlay
// any more once its pictures are in, so the overlay's caches go then, and
// their memory back to the system, while its finish still waits on the
// folder (not at its bound, nor once the folder answers); once it does, the
// take ends without letting them go twice.
TEST(RecordingManager, TheOverlaysCachesGoWhileAStoppedTakesFinishStillWaitsOnItsFolder)
{
    const QDir dir(test::makeTempDir(QStringLiteral("overlay-hung")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    RecordingManager recorder(defaults, SystemClock::shared());
    // The folder takes none of the take's writes until the case opens it:
    // whenever its pictures reach the file's thread, and however its encoder
    // hands them out, the stopped take's finish waits on it.
    test::OpenGate folder;
    recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            folder.waitOpen();
        return std::nullopt;
    });
    const auto answers = qScopeGuard([&] { folder.release(); });
    auto overlay = std::make_shared<MarkingOverlay>();
    recorder.setOverlay(overlay);
    recorder.refreshOverlaySnapshot(std::make_shared<MarkingOverlay::Shown>(5));
    std::atomic<int> composited = 0;
    recorder.setOnCompositedPixelBuffer([&](const VideoFrame&, MediaTime) { ++composited; });
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("hung.mp4");
    recorder.start(settings);
    for (int i = 0; i < 3; ++i)
        recorder.appendVideo(test::greyPicture(i));
    ASSERT_TRUE(test::waitUntil([&] { return composited == 3 && overlay->canvasRenders >= 1; }));
    bool done = false;
    recorder.stop([&](std::optional<QString>) { done = true; });
    const auto released = [&] {
        std::lock_guard guard(overlay->lock);
        return overlay->finishingAtReleases;
    };
    // A hang guard: the stop's bound is 30 s, and the folder stays hung.
    ASSERT_TRUE(test::waitUntil([&] { return !released().empty(); }, std::chrono::seconds(90)));
    {
        std::lock_guard guard(overlay->lock);
        ASSERT_EQ(overlay->finishingAtReleases.size(), 1u);
        const std::vector<TakeFinishing::Counted>& finishing = overlay->finishingAtReleases.front();
        ASSERT_EQ(finishing.size(), 1u) << "the take's finish waits on its folder as the caches go";
        EXPECT_EQ(finishing.front().path, settings.outputPath);
        EXPECT_FALSE(finishing.front().unfinished) << "the caches went once its bound had passed";
        EXPECT_EQ(overlay->framesStillDrawnAtReleases, std::vector<bool>{false});
    }
    const int trims = HeapPolicy::releasesRequested();
    EXPECT_TRUE(test::waitUntil([&] { return HeapPolicy::releasesDone() >= trims; }));
    EXPECT_FALSE(done);
    EXPECT_TRUE(recorder.isFinalizing());

    folder.release();
    ASSERT_TRUE(test::waitUntil([&] { return done && !recorder.isFinalizing(); }, std::chrono::seconds(90)));
    EXPECT_EQ(released().size(), 1u) << "the take's end lets the caches go again";
    EXPECT_TRUE(test::waitUntil([] { return TakeFinishing::counted().empty(); }, std::chrono::seconds(60)));
}

// While a take records and is finished, the main thread runs above the
// take's encoder threads where the system grants real-time scheduling (as a
// thread asking the same finds out), so an encoder that cannot keep up
// never keeps the window from painting; afterwards it has its own back.
TEST(RecordingManager, TheMainThreadRunsAboveTheEncoderWhileATakeRecords)
{
    std::optional<int> grantable;
    std::thread([&] {
        RealtimeThreadPriority probe;
        probe.setLogSink([](const QString&) {});
        grantable = probe.applyToCurrentThread(RealtimeThreadPriority::Role::mainThread);
    }).join();
    const QDir dir(test::makeTempDir(QStringLiteral("main-priority")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    const int before = sched_getscheduler(0);
    int recordingPolicy = -1;
    int recordingPriority = -1;
    {
        RecordingManager recorder(defaults, SystemClock::shared());
        std::atomic<int> stamped = 0;
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [&](double) { ++stamped; });
        RecordingManager::TakeSettings settings;
        settings.outputPath = dir.filePath("priority.mp4");
        recorder.start(settings);
        recorder.appendVideo(test::greyPicture(0));
        ASSERT_TRUE(test::waitUntil([&] { return stamped == 1; }));
        recordingPolicy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        sched_param parameter{};
        sched_getparam(0, &parameter);
        recordingPriority = parameter.sched_priority;
        bool done = false;
        recorder.stop([&](std::optional<QString>) { done = true; });
        ASSERT_TRUE(test::waitUntil([&] { return done && !recorder.isFinalizing(); }));
        EXPECT_EQ(sched_getscheduler(0), before);
    }
    EXPECT_EQ(sched_getscheduler(0), before);
    if (grantable) {
        EXPECT_EQ(recordingPolicy, SCHED_RR);
        EXPECT_EQ(recordingPriority, *grantable);
    } else {
        EXPECT_EQ(recordingPolicy, before & ~SCHED_RESET_ON_FORK);
    }
}

TEST(RecordingManager, ALostFeedHoldsTheTakeAndAsksForRecovery)
{
    const QDir dir(test::makeTempDir(QStringLiteral("stall")));
    UserDefaults defaults(dir.filePath("defaults.json"));
    ManualClock clock;
    RecordingManager recorder(defaults, clock);
    std::vector<bool> stallChanges;
    int recoveryRequests = 0;
    QObject::connect(&recorder, &RecordingManager::videoFeedStallChanged,
                     [&](bool stalled) { stallChanges.push_back(stalled); });
    QObject::connect(&recorder, &RecordingManager::videoRecoveryRequested, [&] { ++recoveryRequests; });
    RecordingManager::TakeSettings settings;
    settings.outputPath = dir.filePath("stall.mp4");
    recorder.start(settings);
    recorder.appendVideo(test::greyPicture(0));
    recorder.appendVideo(test::greyPicture(1));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() > 0.0; }));
    clock.advance(std::chrono::seconds(4));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.videoStalled(); }));
    EXPECT_TRUE(recorder.isRecording());
    // The request reaches the main thread after the stall is set.
    ASSERT_TRUE(test::waitUntil([&] { return recoveryRequests > 0; }));
    EXPECT_EQ(recoveryRequests, 1);
    // The feed returns with its own capture times: the gap stays on the timeline.
    recorder.appendVideo(test::greyPicture(100));
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.videoStalled(); }));
    EXPECT_EQ(stallChanges, (std::vector<bool>{true, false}));
    ASSERT_TRUE(test::waitUntil([&] { return recorder.duration() == 4.0; }));
    bool done = false;
    recorder.stop([&](std::optional<QString>) { done = true; });
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
}

}  // namespace

}  // namespace RecordingManagerTest_cpp
}  // namespace corvallet
