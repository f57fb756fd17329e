// The backup mirror: takes recorded through the recorder's threaded path with
// a mirror folder, checked with ffprobe and by decoding; a clean mirror; a
// mirror that is off, cannot start, is refused or fills its disk while the
// master take goes on untouched; the mirror's audio inputs; its free space.
#include "recorder/MirrorWriter.h"
#include "recorder/RecordingManager.h"
#include "platform/diagnostics/ProcessMemory.h"

#include "foundation/Clock.h"
#include "foundation/HeapPolicy.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

#include "support/FatDrive.h"
#include "support/LogCapture.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"
#include "RecorderTakeSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace corvallet::mirrortest {
namespace MirrorWriterTest_cpp {

namespace {

using test::decodesCleanly;
using test::twoTracks;

const QString kCategory = QStringLiteral("recording");
const QString kDegradeLine = QStringLiteral("ERROR Mirror video append failed, degrading mirror (master unaffected)");
// The finish's line; a picture its encoder had no room for (a loaded
// machine) makes it say how many the mirror lacks.
bool isFinalizedLine(const QString& line)
{
    return line == QStringLiteral("INFO Mirror finalized (2nd disk)")
           || line.startsWith(QStringLiteral("WARN Mirror finalized (2nd disk) without "));
}

qsizetype finalizedLines(const test::LogCapture& log)
{
    return std::count_if(log.lines().begin(), log.lines().end(), isFinalizedLine);
}

bool haveFFmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

QJsonArray probeStreams(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-count_frames", "-show_streams", "-of", "json", path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object().value("streams").toArray();
}

// The first picture of a movie as RGB bytes.
QByteArray firstPictureRGB(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                             "rgb24", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The samples of one audio stream, decoded to 48 kHz mono floats.
std::vector<float> decodedAudio(const QString& path, int audioStream)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", QStringLiteral("0:a:%1").arg(audioStream),
                                             "-f", "f32le", "-ac", "1", "-ar", "48000", "-"});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    const QByteArray bytes = process.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += double(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
}

// A uniform grey picture (BGRA) at frame `index` of a 25 fps feed.
VideoSample greyFrame(std::int64_t index, int width = 128, int height = 96, int level = 128)
{
    VideoSample sample;
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y)
        std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), level, std::size_t(width) * 4);
    sample.presentationTime = MediaTime{index * 24, 600};
    frame.setPresentationTime(sample.presentationTime);
    sample.image = frame;
    return sample;
}

// Paints a 16x16 red block into the top left corner of every frame.
class RedCornerOverlay : public RecordingOverlay {
public:
    struct Shown : State {};
    bool renderCanvasSnapshot(const State&, QSize, const Keep&) override { return true; }
    void refreshWidgetSnapshots(const State&, QSize) override {}
    void releaseRenderCaches(bool) override {}
    void composite(const State&, VideoFrame& picture) override
    {
        for (int y = 0; y < 16 && y < picture.height(); ++y) {
            std::uint8_t* row = picture.mutableData(0) + y * picture.bytesPerLine(0);
            for (int x = 0; x < 16 && x < picture.width(); ++x) {
                row[4 * x + 0] = 0;
                row[4 * x + 1] = 0;
                row[4 * x + 2] = 255;
                row[4 * x + 3] = 255;
            }
        }
    }
};

// A recorder with its own defaults, the published mirror states it went
// through, and helpers that feed frames the way a camera does.
class MirrorBench {
public:
    explicit MirrorBench(const QString& prefix)
        : dir(test::makeTempDir(prefix)), defaults(dir.filePath("defaults.json")),
          recorder(defaults, SystemClock::shared())
    {
        QObject::connect(&recorder, &RecordingManager::mirrorStatusChanged, &recorder,
                         [this](RecordingManager::MirrorStatus status) { statuses.push_back(status); });
        QObject::connect(&recorder, &RecordingManager::timestampAccepted, [this](double) { ++stamped; });
        recorder.setOnSegmentSealed([this](const QString&) { ++sealed; });
    }

    // One frame at a time at 25 frames per second, as a camera delivers
    // them: the writers' queues in front of their encoders are sized for a
    // live feed, not for a burst.
    void feed(int from, int count)
    {
        auto next = std::chrono::steady_clock::now();
        for (int i = from; i < from + count; ++i) {
            next += std::chrono::milliseconds(40);
            const int before = stamped;
            recorder.appendVideo(greyFrame(i));
            ASSERT_TRUE(test::waitUntil([&] { return stamped > before; })) << "frame " << i;
            test::waitUntil([&] { return std::chrono::steady_clock::now() >= next; });
        }
    }

    std::optional<QString> stop()
    {
        std::optional<QString> finished;
        bool done = false;
        recorder.stop([&](std::optional<QString> path) {
            finished = path;
            done = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
        return finished;
    }

    QDir dir;
    UserDefaults defaults;
    RecordingManager recorder;
    std::vector<RecordingManager::MirrorStatus> statuses;
    int stamped = 0;
    int sealed = 0;
};

using Status = RecordingManager::MirrorStatus;

struct MirrorTakeCase {
    const char* name;
    VideoCodec codec;
    const char* fileName;
    const char* videoCodec;
    const char* trackCodec;
    const char* ltcCodec;
};

class MirrorTakeTest : public ::testing::TestWithParam<MirrorTakeCase> {
protected:
    void SetUp() override
    {
        if (!haveFFmpeg())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    }
};

TEST_P(MirrorTakeTest, ATakeWithAMirrorGivesTwoPlayableFilesWithTheSameTracks)
{
    const MirrorTakeCase& c = GetParam();
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("mirror-take"));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("second-disk")));
    const QString mirrorPath = mirrorDir.filePath(QString::fromLatin1(c.fileName));
    {
        // An older file of the same name in the mirror folder is replaced.
        QFile old(mirrorPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier mirror of the same name");
    }
    bench.recorder.setMirrorConfiguration({true, false, mirrorDir.path()});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath(QString::fromLatin1(c.fileName));
    settings.tracks = twoTracks();
    settings.codec = c.codec;
    settings.quality = VideoQuality::low;
    bench.recorder.start(settings);
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::off);
    bench.feed(0, 50);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::writing; }));
    EXPECT_EQ(bench.recorder.mirrorActivePath(), mirrorPath);
    EXPECT_TRUE(log.waitForLine(QStringLiteral("INFO Mirror writer ready \u2192 ") + mirrorPath));
    EXPECT_EQ(bench.stop(), settings.outputPath);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::off; }));
    EXPECT_TRUE(bench.recorder.mirrorActivePath().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return finalizedLines(log) == 1; })) << log.lines().join('\n').toStdString();
    EXPECT_EQ(bench.statuses, (std::vector<Status>{Status::writing, Status::off}));
    EXPECT_EQ(bench.recorder.recordingError(), QString());
    EXPECT_EQ(bench.sealed, 0);

    const QJsonArray master = probeStreams(settings.outputPath);
    const QJsonArray mirror = probeStreams(mirrorPath);
    ASSERT_EQ(master.size(), 4);  // video, two tracks, LTC
    ASSERT_EQ(mirror.size(), 4);
    const char* names[] = {"Video", "Stage Left", "Stage Right", "LTC"};
    const char* codecs[] = {c.videoCodec, c.trackCodec, c.trackCodec, c.ltcCodec};
    for (int i = 0; i < 4; ++i) {
        for (const QJsonArray* streams : {&master, &mirror}) {
            const QJsonObject stream = streams->at(i).toObject();
            EXPECT_EQ(stream.value("codec_name").toString(), QString::fromLatin1(codecs[i])) << i;
            EXPECT_EQ(stream.value("tags").toObject().value("handler_name").toString(), QString::fromLatin1(names[i]))
                << i;
        }
    }
    const QJsonObject masterVideo = master.at(0).toObject();
    const QJsonObject mirrorVideo = mirror.at(0).toObject();
    EXPECT_EQ(mirrorVideo.value("width").toInt(), 128);
    EXPECT_EQ(mirrorVideo.value("height").toInt(), 96);
    EXPECT_EQ(mirrorVideo.value("color_primaries").toString(), "bt709");
    // The picture starts a whole frame (25 fps) in, behind the AAC encoder's
    // priming (1024 samples): a fragmented movie has no edit list to hide
    // it, so every track waits with it.
    const double lead = std::strcmp(c.trackCodec, "aac") == 0 ? 0.04 : 0.0;
    EXPECT_NEAR(mirrorVideo.value("start_time").toString().toDouble(), lead, 0.0005);
    // Either writer drops what its encoder cannot take at once; neither
    // reorders or invents frames.
    const int masterFrames = masterVideo.value("nb_read_frames").toString().toInt();
    EXPECT_GE(masterFrames, 40);
    EXPECT_LE(masterFrames, 50);
    const int mirrorFrames = mirrorVideo.value("nb_read_frames").toString().toInt();
    EXPECT_GE(mirrorFrames, 40);
    EXPECT_LE(mirrorFrames, 50);
    EXPECT_TRUE(decodesCleanly(settings.outputPath));
    EXPECT_TRUE(decodesCleanly(mirrorPath));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MirrorTakeTest,
                         ::testing::Values(MirrorTakeCase{"h264", VideoCodec::h264, "take.mp4", "h264", "aac", "alac"},
                                           MirrorTakeCase{"proRes", VideoCodec::proResLT, "take.mov", "prores",
                                                          "pcm_s16le", "pcm_s16le"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct CleanCase {
    const char* name;
    bool clean;
    bool mirrorCornerRed;
};

class CleanMirrorTest : public ::testing::TestWithParam<CleanCase> {
protected:
    void SetUp() override
    {
        if (!haveFFmpeg())
            CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    }
};

bool isRed(const QByteArray& rgb, int width, int x, int y)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.constData()) + 3 * (y * width + x);
    return p[0] > 200 && p[1] < 70 && p[2] < 70;
}

bool isGrey(const QByteArray& rgb, int width, int x, int y)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(rgb.constData()) + 3 * (y * width + x);
    return std::abs(p[0] - 128) < 16 && std::abs(p[1] - 128) < 16 && std::abs(p[2] - 128) < 16;
}

TEST_P(CleanMirrorTest, TheCleanMirrorHasNoOverlayWhileTheMasterHasIt)
{
    const CleanCase& c = GetParam();
    MirrorBench bench(QStringLiteral("clean"));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("clean-disk")));
    bench.recorder.setOverlay(std::make_shared<RedCornerOverlay>());
    bench.recorder.refreshOverlaySnapshot(std::make_shared<RedCornerOverlay::Shown>());
    bench.recorder.setMirrorConfiguration({true, c.clean, mirrorDir.path()});
    // The same crop for both: a 2x zoom of the 128x96 feed.
    bench.recorder.setZoom(2.0, QPointF(0.5, 0.5));
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("clean.mp4");
    settings.codec = VideoCodec::h264;
    settings.quality = VideoQuality::high;
    bench.recorder.start(settings);
    bench.feed(0, 10);
    EXPECT_EQ(bench.stop(), settings.outputPath);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::off; }));
    EXPECT_EQ(bench.statuses, (std::vector<Status>{Status::writing, Status::off}));

    const QString mirrorPath = mirrorDir.filePath("clean.mp4");
    const QJsonArray mirror = probeStreams(mirrorPath);
    ASSERT_FALSE(mirror.isEmpty());
    EXPECT_EQ(mirror.at(0).toObject().value("width").toInt(), 64);
    EXPECT_EQ(mirror.at(0).toObject().value("height").toInt(), 48);
    const QByteArray masterPicture = firstPictureRGB(settings.outputPath);
    const QByteArray mirrorPicture = firstPictureRGB(mirrorPath);
    ASSERT_EQ(masterPicture.size(), 64 * 48 * 3);
    ASSERT_EQ(mirrorPicture.size(), 64 * 48 * 3);
    EXPECT_TRUE(isRed(masterPicture, 64, 4, 4));
    EXPECT_EQ(isRed(mirrorPicture, 64, 4, 4), c.mirrorCornerRed);
    EXPECT_EQ(isGrey(mirrorPicture, 64, 4, 4), !c.mirrorCornerRed);
    // Away from the overlay both show the same grey picture.
    EXPECT_TRUE(isGrey(masterPicture, 64, 48, 36));
    EXPECT_TRUE(isGrey(mirrorPicture, 64, 48, 36));
}

INSTANTIATE_TEST_SUITE_P(Overlay, CleanMirrorTest,
                         ::testing::Values(CleanCase{"clean", true, false}, CleanCase{"withOverlay", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoMirrorCase {
    const char* name;
    bool enabled;
    bool folderExists;
};

class NoMirrorTest : public ::testing::TestWithParam<NoMirrorCase> {};

// An unplugged second disk, or the mirror switched off with a folder chosen:
// the take records normally, nothing is said, the status stays off.
TEST_P(NoMirrorTest, ATakeWithoutItsMirrorRecordsNormallyAndSaysNothing)
{
    const NoMirrorCase& c = GetParam();
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("no-mirror"));
    const QString folder = c.folderExists ? test::makeTempDir(QStringLiteral("idle-disk"))
                                          : bench.dir.filePath("unplugged-disk");
    bench.recorder.setMirrorConfiguration({c.enabled, true, folder});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("plain.mp4");
    bench.recorder.start(settings);
    bench.feed(0, 5);
    EXPECT_EQ(bench.stop(), settings.outputPath);
    log.settle();
    EXPECT_TRUE(bench.statuses.empty());
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::off);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("plain.mp4")));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Mirror")).isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(settings.outputPath).size() > 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NoMirrorTest,
                         ::testing::Values(NoMirrorCase{"folderMissing", true, false},
                                           NoMirrorCase{"switchedOff", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The master's checks: still recording until stopped, no error, no sealed
// segment, a playable file with the frames fed. A loaded machine may drop a
// frame in front of any encoder (its queue holds half a second), so a few
// may be missing; never more than were fed.
void expectMasterStops(MirrorBench& bench, const QString& path)
{
    EXPECT_TRUE(bench.recorder.isRecording());
    EXPECT_EQ(bench.stop(), path);
    EXPECT_EQ(bench.recorder.recordingError(), QString());
    EXPECT_EQ(bench.sealed, 0);
}

void expectMasterPlays(const QString& path, int frames)
{
    if (!haveFFmpeg())
        return;
    const QJsonArray master = probeStreams(path);
    ASSERT_FALSE(master.isEmpty());
    const int written = master.at(0).toObject().value("nb_read_frames").toString().toInt();
    EXPECT_GE(written, frames * 4 / 5);
    EXPECT_LE(written, frames);
    EXPECT_TRUE(decodesCleanly(path));
}

void expectMasterUntouched(MirrorBench& bench, const QString& path, int frames)
{
    expectMasterStops(bench, path);
    expectMasterPlays(path, frames);
}

struct StartFailureCase {
    const char* name;
    // Where the mirror folder points: "file" a plain file, "recordings" the
    // take's own folder.
    const char* folder;
    const char* logLine;
    bool lineIsPrefix;
};

class MirrorStartFailureTest : public ::testing::TestWithParam<StartFailureCase> {};

TEST_P(MirrorStartFailureTest, AMirrorThatCannotStartDegradesAndTheMasterRecords)
{
    const StartFailureCase& c = GetParam();
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("mirror-start"));
    QString folder = bench.dir.path();
    if (QByteArray(c.folder) == "file") {
        folder = bench.dir.filePath("not-a-folder");
        QFile file(folder);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    bench.recorder.setMirrorConfiguration({true, false, folder});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("master.mp4");
    bench.recorder.start(settings);
    bench.feed(0, 30);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::degraded; }));
    EXPECT_TRUE(bench.recorder.mirrorActivePath().isEmpty());
    log.settle();
    const QString line = QString::fromLatin1(c.logLine);
    const QStringList found =
        c.lineIsPrefix ? log.lines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(line)))
                       : log.lines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(line)
                                                               + QStringLiteral("$")));
    EXPECT_EQ(found.size(), 1) << log.lines().join('\n').toStdString();
    expectMasterUntouched(bench, settings.outputPath, 30);
    // It stays degraded for the rest of the take; the next take starts off.
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::degraded);
    bench.recorder.setMirrorConfiguration({});
    settings.outputPath = bench.dir.filePath("next.mp4");
    bench.recorder.start(settings);
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::off);
    bench.feed(100, 2);
    bench.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MirrorStartFailureTest,
    ::testing::Values(StartFailureCase{"folderIsAFile", "file", "ERROR Mirror writer init failed (master unaffected): ",
                                       true},
                      StartFailureCase{"folderIsTheRecordingFolder", "recordings",
                                       "WARN Mirror folder is the recording folder, no mirror for this take", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct MirrorFaultCase {
    const char* name;
    MovieWriter::FaultPoint point;
    const char* logLine;
};

class MirrorFaultTest : public ::testing::TestWithParam<MirrorFaultCase> {};

TEST_P(MirrorFaultTest, AFailingMirrorDegradesOnceAndNeverReachesTheMaster)
{
    const MirrorFaultCase& c = GetParam();
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("mirror-fault"));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("faulty-disk")));
    std::atomic<int> appends = 0;
    bench.recorder.setMirrorFaultInjector([&, point = c.point](MovieWriter::FaultPoint at, int) -> std::optional<Error> {
        if (at != point || (at == MovieWriter::FaultPoint::append && ++appends < 5))
            return std::nullopt;
        return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::diskFull,
                         QStringLiteral("No space left on device"));
    });
    bench.recorder.setMirrorConfiguration({true, false, mirrorDir.path()});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("master.mp4");
    bench.recorder.start(settings);
    bench.feed(0, 40);
    EXPECT_TRUE(bench.recorder.isRecording());
    EXPECT_EQ(bench.recorder.recordingError(), QString());
    expectMasterUntouched(bench, settings.outputPath, 40);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::degraded; }));
    EXPECT_TRUE(log.waitForLine(QString::fromLatin1(c.logLine)));
    log.settle();
    EXPECT_EQ(log.count(QString::fromLatin1(c.logLine)), 1);
    EXPECT_EQ(finalizedLines(log), 0);
    EXPECT_EQ(bench.statuses, (std::vector<Status>{Status::writing, Status::degraded}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MirrorFaultTest,
    ::testing::Values(MirrorFaultCase{"appendRefused", MovieWriter::FaultPoint::append,
                                      "ERROR Mirror video append failed, degrading mirror (master unaffected)"},
                      MirrorFaultCase{"finishFails", MovieWriter::FaultPoint::finish,
                                      "INFO Mirror finalize failed (master unaffected)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault that seals the master take finishes its mirror with it.
TEST(MirrorWriter, AMasterFaultSealsTheMirrorWithTheMaster)
{
    if (!haveFFmpeg())
        CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("master-fault"));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("sealed-disk")));
    std::atomic<int> appends = 0;
    bench.recorder.setWriterFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point != MovieWriter::FaultPoint::append || ++appends < 20)
            return std::nullopt;
        return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                         QStringLiteral("Encoder gone"));
    });
    bench.recorder.setMirrorConfiguration({true, false, mirrorDir.path()});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("sealed.mp4");
    bench.recorder.start(settings);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < 200 && bench.recorder.isRecording(); ++i) {
        next += std::chrono::milliseconds(40);
        bench.recorder.appendVideo(greyFrame(i));
        // The next comes once a writer has taken this one, as a camera's would.
        test::waitUntil([&] { return (bench.stamped > i && appends > i) || !bench.recorder.isRecording(); });
        test::waitUntil([&] { return std::chrono::steady_clock::now() >= next; });
    }
    ASSERT_FALSE(bench.recorder.isRecording());
    // No restart is installed here: the encoder fault ends the take for good.
    EXPECT_TRUE(bench.recorder.recordingError().startsWith(
        QStringLiteral("Recording failed, the video encoder kept failing (code %1)").arg(MovieWriter::encoderFailed)))
        << bench.recorder.recordingError().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::off; }));
    EXPECT_EQ(bench.statuses, (std::vector<Status>{Status::writing, Status::off}));
    EXPECT_TRUE(test::waitUntil([&] { return finalizedLines(log) == 1; })) << log.lines().join('\n').toStdString();
    const QString mirrorPath = mirrorDir.filePath("sealed.mp4");
    const QJsonArray mirror = probeStreams(mirrorPath);
    ASSERT_FALSE(mirror.isEmpty());
    EXPECT_GE(mirror.at(0).toObject().value("nb_read_frames").toString().toInt(), 15);
    EXPECT_TRUE(decodesCleanly(mirrorPath));
}

// The second disk fills up in the middle of a take: the mirror degrades once,
// the master (on another disk) records every frame.
TEST(MirrorWriter, AMirrorDiskThatFillsUpDegradesWhileTheMasterTakeFinishesIntact)
{
    CORVALLET_RUN_ON_SMALL_DISK(4096);
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("mirror-full"));
    const QString folder = test::smallDiskFolder();
    bench.recorder.setMirrorConfiguration({true, false, folder});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("master.mp4");
    settings.tracks = twoTracks();
    bench.recorder.start(settings);
    bench.feed(0, 10);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::writing; }));
    ASSERT_FALSE(test::fillDisk(folder).isEmpty());
    bench.feed(10, 90);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::degraded; }))
        << log.lines().join('\n').toStdString();
    expectMasterUntouched(bench, settings.outputPath, 100);
    log.settle();
    EXPECT_EQ(log.count(kDegradeLine), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::degraded);
}

// The mirror on its own: the recording tracks' and the LTC's buffers reach
// the inputs of the same index; an index it does not have is ignored.
TEST(MirrorWriter, AudioBuffersReachTheMirrorInputOfTheSameTrack)
{
    if (!haveFFmpeg())
        CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    const QDir dir(test::makeTempDir(QStringLiteral("mirror-audio")));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("mirror-audio-disk")));
    test::LogCapture log(kCategory);
    std::mutex lock;
    std::vector<std::pair<MirrorWriter::Status, std::uint64_t>> reports;
    QString writing;
    MirrorWriter mirror([&](MirrorWriter::Status status, const QString& path, std::uint64_t take) {
        std::lock_guard guard(lock);
        reports.emplace_back(status, take);
        if (status == MirrorWriter::Status::writing)
            writing = path;
    });
    mirror.prepare({true, false, mirrorDir.path()}, dir.filePath("sound.mp4"), 7);
    TakeWriterConfiguration::Request request;
    request.path = dir.filePath("sound.mp4");
    request.width = 64;
    request.height = 48;
    request.tracks = twoTracks();
    request.codec = VideoCodec::h264;
    mirror.create(request);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return !reports.empty();
    }));
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(writing, mirrorDir.filePath("sound.mp4")) << log.lines().join('\n').toStdString();
    }

    // One second of a 440 Hz tone on the first track and the LTC, half a
    // second of silence on the second, in 100 ms buffers.
    for (int block = 0; block < 10; ++block) {
        std::vector<float> tone(4800);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * float(std::sin(2 * M_PI * 440 * double(block * 4800 + int(i)) / 48000.0));
        const MediaTime at{block * 4800, 48000};
        mirror.appendAudio(0, AudioBuffer::mono(tone, 48000, at));
        if (block < 5)
            mirror.appendAudio(1, AudioBuffer(AudioBuffer::Layout::interleaved, 1, 4800, 48000, at));
        mirror.appendAudio(2, AudioBuffer::mono(tone, 48000, at));   // no third track
        mirror.appendAudio(-1, AudioBuffer::mono(tone, 48000, at));  // nor a negative one
        mirror.appendLTC(AudioBuffer::mono(tone, 48000, at));
        for (int f = 0; f < 2; ++f) {
            VideoSample frame = greyFrame(block * 2 + f, 64, 48);
            mirror.appendVideo(*frame.image, MediaTime{(block * 2 + f) * 48, 1200});
        }
    }
    mirror.finish();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return reports.size() == 2;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports[0], std::make_pair(MirrorWriter::Status::writing, std::uint64_t(7)));
        EXPECT_EQ(reports[1], std::make_pair(MirrorWriter::Status::off, std::uint64_t(7)));
    }
    const QString path = mirrorDir.filePath("sound.mp4");
    const QJsonArray streams = probeStreams(path);
    ASSERT_EQ(streams.size(), 4);
    const std::vector<float> first = decodedAudio(path, 0);
    const std::vector<float> second = decodedAudio(path, 1);
    const std::vector<float> ltc = decodedAudio(path, 2);
    // AAC codes 1024-sample frames; the encoder's priming, the silence from
    // the file's start to the track's first sound (together a picture frame)
    // and the last frame's padding stay in the decoded length. The LTC is
    // lossless.
    EXPECT_NEAR(double(first.size()), 48000.0, 3072.0);
    EXPECT_NEAR(double(second.size()), 24000.0, 3072.0);
    EXPECT_NEAR(double(ltc.size()), 48000.0, 1024.0);
    EXPECT_NEAR(rms(first), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(rms(second), 0.01);
    EXPECT_NEAR(rms(ltc), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_TRUE(decodesCleanly(path));
}

// The mirror's encoder held (as on a busy computer) while forty pictures
// come: those it has no room for are left out, never waited for; the first
// of them is said at once with its time, and the finish says how many the
// file lacks, which holds all the others.
TEST(MirrorWriter, PicturesItsEncoderHasNoRoomForAreLeftOutAndSaid)
{
    if (!haveFFmpeg())
        CORVALLET_MISSING() << "ffprobe and ffmpeg are needed";
    const QDir dir(test::makeTempDir(QStringLiteral("mirror-behind")));
    const QDir mirrorDir(test::makeTempDir(QStringLiteral("mirror-behind-disk")));
    test::LogCapture log(kCategory);
    std::mutex lock;
    std::vector<MirrorWriter::Status> reports;
    MirrorWriter mirror([&](MirrorWriter::Status status, const QString&, std::uint64_t) {
        std::lock_guard guard(lock);
        reports.push_back(status);
    });
    std::mutex held;
    std::condition_variable released;
    bool go = false;
    mirror.setFaultInjector([&](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode) {
            std::unique_lock guard(held);
            released.wait(guard, [&] { return go; });
        }
        return std::nullopt;
    });
    mirror.prepare({true, false, mirrorDir.path()}, dir.filePath("behind.mp4"), 4);
    TakeWriterConfiguration::Request request;
    request.path = dir.filePath("behind.mp4");
    request.width = 64;
    request.height = 48;
    request.tracks = twoTracks();
    mirror.create(request);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return reports == std::vector<MirrorWriter::Status>{MirrorWriter::Status::writing};
    })) << log.lines().join('\n').toStdString();
    constexpr int kFed = 40;
    for (int f = 0; f < kFed; ++f) {
        VideoSample frame = greyFrame(f, 64, 48);
        mirror.appendVideo(*frame.image, MediaTime{f * 48, 1200});
    }
    {
        std::lock_guard guard(held);
        go = true;
    }
    released.notify_all();
    mirror.finish();
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return reports.size() == 2;
    }));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports.back(), MirrorWriter::Status::off);
    }
    ASSERT_TRUE(test::waitUntil([&] { return finalizedLines(log) == 1; })) << log.lines().join('\n').toStdString();
    log.settle();
    const QRegularExpression finished(QStringLiteral(
        "^WARN Mirror finalized \\(2nd disk\\) without (\\d+) pictures its encoder could not take in time \\(master "
        "unaffected\\)$"));
    const auto line = std::find_if(log.lines().begin(), log.lines().end(),
                                   [&](const QString& each) { return finished.match(each).hasMatch(); });
    ASSERT_NE(line, log.lines().end()) << log.lines().join('\n').toStdString();
    const int leftOut = finished.match(*line).captured(1).toInt();
    const QJsonArray streams = probeStreams(mirrorDir.filePath("behind.mp4"));
    ASSERT_FALSE(streams.isEmpty());
    const int inFile = streams.at(0).toObject().value("nb_read_frames").toString().toInt();
    EXPECT_GT(inFile, 0);
    EXPECT_GT(leftOut, 0);
    EXPECT_EQ(inFile + leftOut, kFed);
    // The first left out is the picture after the last one taken.
    const QString first = QStringLiteral("WARN Mirror behind.mp4 left out a picture at %1 s: its encoder falls behind, "
                                         "and what it cannot take at once is not in the mirror (master unaffected)")
                              .arg(QString::number(inFile * 0.04, 'f', 2));
    EXPECT_EQ(log.count(first), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(decodesCleanly(mirrorDir.filePath("behind.mp4")));
}

// A mirror folder that stops taking writes (its share's daemon stopped)
// as the mirror finishes: the write its file waits on is said, the mirror
// reports itself degraded and is given up, and nothing of it holds its
// owner; once the folder takes writes again that is said as well.
TEST(MirrorWriter, AMirrorFolderThatHangsAtTheFinishIsSaidAndGivenUp)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QDir dir(test::makeTempDir(QStringLiteral("mirror-hung")));
    const QString mirrorFolder = test::fatDriveFolder();
    test::LogCapture log(kCategory);
    std::mutex lock;
    std::vector<MirrorWriter::Status> reports;
    auto mirror = std::make_unique<MirrorWriter>([&](MirrorWriter::Status status, const QString&, std::uint64_t) {
        std::lock_guard guard(lock);
        reports.push_back(status);
    });
    mirror->prepare({true, false, mirrorFolder}, dir.filePath("hung.mp4"), 3);
    TakeWriterConfiguration::Request request;
    request.path = dir.filePath("hung.mp4");
    request.width = 64;
    request.height = 48;
    request.tracks = twoTracks();
    mirror->create(request);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return reports == std::vector<MirrorWriter::Status>{MirrorWriter::Status::writing};
    })) << log.lines().join('\n').toStdString();
    for (int f = 0; f < 10; ++f) {
        VideoSample frame = greyFrame(f, 64, 48);
        mirror->appendVideo(*frame.image, MediaTime{f * 48, 1200});
    }

    daemon.stop();
    for (int f = 10; f < 40; ++f) {
        VideoSample frame = greyFrame(f, 64, 48);
        mirror->appendVideo(*frame.image, MediaTime{f * 48, 1200});
    }
    mirror->finish();
    // The limit only guards a finish that never returns.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return reports.size() == 2;
        },
        std::chrono::seconds(120)));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports.back(), MirrorWriter::Status::degraded);
    }
    const QString stopped = QStringLiteral("ERROR The mirror on %1 stopped answering; the master goes on: a write to "
                                           "its movie went unanswered for 1.5 s, and the mirror of hung.mp4 is given "
                                           "up (its file keeps what it took)")
                                .arg(mirrorFolder);
    EXPECT_TRUE(log.waitForLine(stopped)) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(MirrorWriter::folderStillHung(mirrorFolder));
    // Nothing of the mirror holds its owner.
    ASSERT_TRUE(daemon.returnsWhileStopped([&] { mirror.reset(); }));

    // Once it answers, its file keeps what it took; or, when the write left
    // unanswered was the movie's end (a loaded computer may have handed the
    // file every picture before the folder stopped), the finish, which went
    // on by itself, ends it whole.
    daemon.resume();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            log.settle();
            return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("WARN The mirror on %1 answered again ").arg(mirrorFolder))
                       && (line.endsWith(QStringLiteral(" s after it was given up: its file hung.mp4 keeps what it "
                                                        "took before, and the next take tries the folder again"))
                           || line.endsWith(QStringLiteral(" s after it was given up: its file hung.mp4 was finished "
                                                           "whole, and the next take tries the folder again")));
            });
        },
        std::chrono::seconds(120)))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !MirrorWriter::folderStillHung(mirrorFolder); }));
    log.settle();
    EXPECT_EQ(log.count(stopped), 1);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Mirror not finished")).isEmpty());
}

// The process's footprint in MB, once every release of freed memory asked
// for so far has run.
double footprintMegabytes()
{
    HeapPolicy::releaseFreedMemory();
    const int asked = HeapPolicy::releasesRequested();
    test::waitUntil([&] { return HeapPolicy::releasesDone() >= asked; }, std::chrono::seconds(60));
    return double(ProcessMemory::footprintBytes().value_or(0)) / double(1 << 20);
}

// Takes stopped one after another while their mirror's movie is still being
// opened on a folder that stopped answering: what waited for each open (its
// full-size pictures) goes once the mirror is given up, and no finish queued
// behind a hung open keeps it, however long the folder hangs.
TEST(MirrorWriter, WhatWaitedForAHungOpenGoesOnceTheMirrorIsGivenUp)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    if (!ProcessMemory::footprintBytes())
        CORVALLET_MISSING() << "the process's footprint cannot be read from /proc/self/status";
    const QDir dir(test::makeTempDir(QStringLiteral("mirror-hung-open")));
    const QString mirrorFolder = test::fatDriveFolder();
    test::LogCapture log(kCategory);
    // The watch's clock is the case's: each mirror is given up when the case
    // says its open went unanswered long enough, not before its take's end.
    ManualScheduler watch;
    constexpr int kTakes = 3;
    constexpr int kWidth = 1280;
    constexpr int kHeight = 720;
    const double picture = double(kWidth) * kHeight * 4 / double(1 << 20);
    const double idle = footprintMegabytes();
    // The folder stops answering before the first take, and answers no more
    // until the end of the case.
    daemon.stop();
    const auto back = qScopeGuard([&] { daemon.resume(); });
    // Each take stopped before the watch found its mirror stuck: what waited
    // for the open goes to its finish, queued behind the open.
    std::vector<std::unique_ptr<MirrorWriter>> mirrors;
    for (int take = 0; take < kTakes; ++take) {
        const QString path = dir.filePath(QStringLiteral("take-%1.mp4").arg(take));
        auto mirror = std::make_unique<MirrorWriter>(nullptr, &watch);
        mirror->prepare({true, false, mirrorFolder}, path, std::uint64_t(take + 1));
        TakeWriterConfiguration::Request request;
        request.path = path;
        request.width = kWidth;
        request.height = kHeight;
        request.tracks = twoTracks();
        mirror->create(request);
        {
            VideoSample frame = greyFrame(0, kWidth, kHeight);
            for (int f = 0; f < MirrorWriter::kOpeningPictures; ++f)
                mirror->appendVideo(*frame.image, MediaTime{f * 48, 1200});
        }
        mirror->finish();
        mirrors.push_back(std::move(mirror));
    }
    const double held = footprintMegabytes() - idle;
    // The watch finds every mirror's folder step unanswered past its limit.
    const auto givenUp = [&] {
        log.settle();
        for (int take = 0; take < kTakes; ++take) {
            const QString name = QStringLiteral("take-%1.mp4").arg(take);
            if (std::none_of(log.lines().begin(), log.lines().end(), [&](const QString& line) {
                    return line.startsWith(QStringLiteral("ERROR The mirror on %1 stopped answering").arg(mirrorFolder))
                           && line.contains(QStringLiteral("the mirror of %1 is given up").arg(name));
                }))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        watch.advance(MirrorWriter::kWatchInterval);
        return givenUp();
    })) << log.lines().join('\n').toStdString();
    // Their owners let them go while the folder still hangs.
    ASSERT_TRUE(daemon.returnsWhileStopped([&] { mirrors.clear(); }));
    // Every step still hangs: what waited for them is gone all the same.
    const double after = footprintMegabytes() - idle;
    // The case proves the give-back only where the pictures were held.
    EXPECT_GE(held, picture * MirrorWriter::kOpeningPictures * kTakes / 2) << held << " MB held";
    // Beside them: the footprint's own movement (the log, the writers' own
    // state while their steps hang).
    constexpr double kMargin = 64;
    EXPECT_LE(after, kMargin) << after << " MB above idle with " << kTakes
                              << " mirrors given up behind hung steps (" << held << " MB held at their ends)";
    daemon.resume();
    EXPECT_TRUE(test::waitUntil([&] { return !MirrorWriter::folderStillHung(mirrorFolder); }, std::chrono::seconds(60)));
}

// A mirror folder that stops taking writes once every picture was handed
// over, as the finish writes the movie's end: the finish's write is said
// as any other, the mirror is given up, the folder counts as hung until it
// answers, and letting the mirror go waits on none of it.
TEST(MirrorWriter, AMirrorFolderThatHangsAsItsMovieIsEndedIsSaidAndGivenUpAsAnyWrite)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    const QDir dir(test::makeTempDir(QStringLiteral("mirror-end-hung")));
    const QString mirrorFolder = test::fatDriveFolder();
    test::LogCapture log(kCategory);
    std::mutex lock;
    std::vector<MirrorWriter::Status> reports;
    auto mirror = std::make_unique<MirrorWriter>([&](MirrorWriter::Status status, const QString&, std::uint64_t) {
        std::lock_guard guard(lock);
        reports.push_back(status);
    });
    mirror->prepare({true, false, mirrorFolder}, dir.filePath("ending.mp4"), 4);
    TakeWriterConfiguration::Request request;
    request.path = dir.filePath("ending.mp4");
    request.width = 64;
    request.height = 48;
    request.tracks = twoTracks();
    mirror->create(request);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard guard(lock);
        return reports == std::vector<MirrorWriter::Status>{MirrorWriter::Status::writing};
    })) << log.lines().join('\n').toStdString();
    for (int f = 0; f < 10; ++f) {
        VideoSample frame = greyFrame(f, 64, 48);
        mirror->appendVideo(*frame.image, MediaTime{f * 48, 1200});
    }

    daemon.stop();
    mirror->finish();
    // The limit only guards a finish that never returns.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return reports.size() == 2;
        },
        std::chrono::seconds(120)));
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(reports.back(), MirrorWriter::Status::degraded);
    }
    const QString stopped = QStringLiteral("ERROR The mirror on %1 stopped answering; the master goes on: a write to "
                                           "its movie went unanswered for 1.5 s, and the mirror of ending.mp4 is "
                                           "given up (its file keeps what it took)")
                                .arg(mirrorFolder);
    EXPECT_TRUE(log.waitForLine(stopped)) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Mirror not finished")).isEmpty())
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(MirrorWriter::folderStillHung(mirrorFolder));
    ASSERT_TRUE(daemon.returnsWhileStopped([&] { mirror.reset(); }));

    // The finish goes on by itself: once the folder answers, the mirror's
    // movie is whole on it, and that is said.
    daemon.resume();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            log.settle();
            return std::any_of(log.lines().begin(), log.lines().end(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("WARN The mirror on %1 answered again ").arg(mirrorFolder))
                       && line.endsWith(QStringLiteral(" s after it was given up: its file ending.mp4 was finished "
                                                       "whole, and the next take tries the folder again"));
            });
        },
        std::chrono::seconds(120)))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !MirrorWriter::folderStillHung(mirrorFolder); }));
    EXPECT_TRUE(decodesCleanly(QDir(mirrorFolder).filePath(QStringLiteral("ending.mp4"))));
    log.settle();
    EXPECT_EQ(log.count(stopped), 1);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Mirror not finished")).isEmpty());
}

// The mirror's folder stops answering in the middle of a take (its share's
// daemon stopped): the write its file waits on is said while the take
// records and the take's mirror is given up; the master, on a local disk,
// takes its pictures throughout, and the next take, started at once, has no
// mirror, says why and records all the same. The mirror disk's free space is
// answered as unknown meanwhile.
TEST(MirrorWriter, AMirrorFolderThatStopsAnsweringMidTakeIsSaidWhileTheMasterAndTheNextTakeRecord)
{
    CORVALLET_RUN_ON_FAT_DRIVE(64);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    test::LogCapture log(kCategory);
    MirrorBench bench(QStringLiteral("mirror-stops"));
    const QString folder = test::fatDriveFolder();
    bench.recorder.setMirrorConfiguration({true, false, folder});
    RecordingManager::TakeSettings settings;
    settings.outputPath = bench.dir.filePath("master.mp4");
    settings.tracks = twoTracks();
    bench.recorder.start(settings);
    bench.feed(0, 25);
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::writing; }));

    daemon.stop();
    const QString stopped = QStringLiteral("ERROR The mirror on %1 stopped answering; the master goes on: a write to "
                                           "its movie went unanswered for 1.5 s, and the mirror of master.mp4 is "
                                           "given up (its file keeps what it took)")
                                .arg(folder);
    // Fed a second at a time until it is said (a hang guard of a minute).
    int fed = 25;
    while (log.count(stopped) == 0 && fed < 25 * 60) {
        ASSERT_NO_FATAL_FAILURE(bench.feed(fed, 25));
        fed += 25;
    }
    ASSERT_EQ(log.count(stopped), 1) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(bench.recorder.isRecording());
    ASSERT_TRUE(test::waitUntil([&] { return bench.recorder.mirrorStatus() == Status::degraded; }));
    std::optional<std::optional<qint64>> free;
    bench.recorder.mirrorFreeBytes([&](std::optional<qint64> bytes) { free = bytes; });
    ASSERT_TRUE(test::waitUntil([&] { return free.has_value(); }));
    EXPECT_FALSE(*free);
    ASSERT_NO_FATAL_FAILURE(bench.feed(fed, 25));
    fed += 25;
    const QString master = settings.outputPath;
    ASSERT_NO_FATAL_FAILURE(expectMasterStops(bench, master));

    // The next take, at once: no mirror while its folder still hangs.
    settings.outputPath = bench.dir.filePath("next.mp4");
    bench.recorder.start(settings);
    ASSERT_NO_FATAL_FAILURE(bench.feed(fed, 50));
    const QString none = QStringLiteral("ERROR The mirror on %1 still does not answer; next.mp4 has no mirror (the "
                                        "master goes on)")
                             .arg(folder);
    EXPECT_TRUE(log.waitForLine(none)) << log.lines().join('\n').toStdString();
    EXPECT_EQ(bench.recorder.mirrorStatus(), Status::degraded);
    ASSERT_NO_FATAL_FAILURE(expectMasterStops(bench, settings.outputPath));
    // Read back once the folder answers: the mirror's file, open in this
    // process, would hold the reader's start (an exec closes it).
    daemon.resume();
    ASSERT_NO_FATAL_FAILURE(expectMasterPlays(master, fed));
    ASSERT_NO_FATAL_FAILURE(expectMasterPlays(settings.outputPath, 50));
    log.settle();
    EXPECT_EQ(log.count(stopped), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count(kDegradeLine), 0) << log.lines().join('\n').toStdString();
}

struct FreeBytesCase {
    const char* name;
    bool enabled;
    bool folderExists;
    bool expectValue;
};

class MirrorFreeBytesTest : public ::testing::TestWithParam<FreeBytesCase> {};

TEST_P(MirrorFreeBytesTest, TheMirrorDisksFreeSpaceIsMeasuredOffTheMainThread)
{
    const FreeBytesCase& c = GetParam();
    MirrorBench bench(QStringLiteral("free"));
    const QString folder = c.folderExists ? test::makeTempDir(QStringLiteral("free-disk"))
                                          : bench.dir.filePath("unplugged");
    bench.recorder.setMirrorConfiguration({c.enabled, false, folder});
    bool answered = false;
    bool onMain = false;
    std::optional<qint64> free;
    bench.recorder.mirrorFreeBytes([&](std::optional<qint64> bytes) {
        answered = true;
        onMain = isMainThread();
        free = bytes;
    });
    EXPECT_FALSE(answered);  // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_TRUE(onMain);
    ASSERT_EQ(free.has_value(), c.expectValue);
    if (free) {
        const qint64 available = QStorageInfo(folder).bytesAvailable();
        EXPECT_GT(*free, 0);
        EXPECT_NEAR(double(*free), double(available), 64.0 * 1024 * 1024);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MirrorFreeBytesTest,
                         ::testing::Values(FreeBytesCase{"mirrorOffWithAFolder", false, true, false},
                                           FreeBytesCase{"folderMissing", true, false, false},
                                           FreeBytesCase{"folderPresent", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace MirrorWriterTest_cpp
}  // namespace corvallet::mirrortest
