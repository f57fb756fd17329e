#include "foundation/HeapPolicy.h"
#include "platform/media/CaptureDeviceDiscovery.h"
#include "platform/media/CaptureSession.h"

#include "foundation/Clock.h"
#include "foundation/SerialQueue.h"
#include "support/NamespaceRerun.h"
#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/resource.h>

#include <atomic>

namespace CaptureSessionTest_cpp {

using namespace corvallet;

namespace {

// What a session output handed to its delegate queue.
struct CaptureCollector {
    std::mutex lock;
    std::vector<VideoSample> frames;
    std::vector<AudioBuffer> buffers;
    std::vector<QString> drops;

    std::size_t frameCount()
    {
        std::lock_guard guard(lock);
        return frames.size();
    }
    std::size_t bufferCount()
    {
        std::lock_guard guard(lock);
        return buffers.size();
    }
    void addFrame(const VideoSample& sample)
    {
        std::lock_guard guard(lock);
        frames.push_back(sample);
    }
    void addBuffer(const AudioBuffer& buffer)
    {
        std::lock_guard guard(lock);
        buffers.push_back(buffer);
    }
    void addDrop(const QString& reason)
    {
        std::lock_guard guard(lock);
        drops.push_back(reason);
    }
};

CaptureFormat smallFormat(int width, int height)
{
    return CaptureFormat{width, height, QStringLiteral("rgb24"), {{1, 60}}};
}

}  // namespace

TEST(CaptureDeviceTest, TestPatternListsItsFormatsAndTheConfigurationLockGuardsChanges)
{
    const auto device = CaptureDevice::testPattern();
    EXPECT_EQ(device->localizedName(), QStringLiteral("Test Pattern"));
    ASSERT_EQ(device->formats().size(), 4u);
    EXPECT_EQ(device->formats()[2].width, 1920);
    EXPECT_EQ(device->formats()[2].height, 1080);
    EXPECT_EQ(device->formats()[2].frameRateRanges, (std::vector<FrameRateRange>{{1, 60}}));

    // Outside a configuration, and for what the device does not offer, the
    // platform refuses (the exception of the macOS device).
    EXPECT_FALSE(device->setActiveFormat(device->formats()[1]));
    ASSERT_TRUE(device->lockForConfiguration());
    EXPECT_FALSE(device->lockForConfiguration());
    EXPECT_FALSE(device->setActiveFormat(smallFormat(123, 45)));
    EXPECT_TRUE(device->setActiveFormat(device->formats()[1]));
    EXPECT_FALSE(device->setActiveFrameDuration(MediaTime{1, 120}));
    EXPECT_TRUE(device->setActiveFrameDuration(MediaTime{1, 25}));
    device->unlockForConfiguration();
    EXPECT_EQ(device->activeFormat()->width, 1280);
    EXPECT_EQ(device->activeFrameDuration(), (MediaTime{1, 25}));

    device->setConnected(false);
    EXPECT_FALSE(device->lockForConfiguration());
}

TEST(CaptureDeviceTest, AudioInputsAreAddressedByApiAndDeviceName)
{
    struct Row {
        const char* uid;
        const char* format;
    };
    for (const Row& row : {Row{"JACK:system", "jack"}, Row{"PulseAudio:alsa_input.usb", "pulse"}, Row{"ALSA:hw:1,0", "alsa"},
                           Row{"lavfi:sine=frequency=440", "lavfi"}}) {
        const auto device = CaptureDevice::audioInput(QString::fromUtf8(row.uid), QStringLiteral("Input"));
        ASSERT_TRUE(device) << row.uid;
        EXPECT_EQ(device->inputFormat(), QString::fromUtf8(row.format)) << row.uid;
        EXPECT_EQ(device->mediaType(), CaptureDevice::MediaType::audio);
        EXPECT_EQ(device->uniqueID(), QString::fromUtf8(row.uid));
    }
    EXPECT_FALSE(CaptureDevice::audioInput(QStringLiteral("CoreAudio:Built-in"), {}));
    EXPECT_FALSE(CaptureDevice::audioInput(QStringLiteral("JACK:"), {}));
    EXPECT_FALSE(CaptureDevice::audioInput(QStringLiteral("no api"), {}));
}

TEST(CaptureDeviceDiscoveryTest, NodesSortByNumberAndTheTestPatternIsAlwaysListed)
{
    const QString folder = test::makeTempDir(QStringLiteral("dev"));
    for (const char* name : {"video10", "video2", "video0", "videox", "audio1"}) {
        QFile file(folder + QLatin1Char('/') + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(CaptureDeviceDiscovery::videoNodePaths(folder),
              (QStringList{folder + QStringLiteral("/video0"), folder + QStringLiteral("/video2"), folder + QStringLiteral("/video10")}));

    // Plain files are no V4L2 devices: only the Test Pattern remains, the same
    // object on every scan.
    const auto first = CaptureDeviceDiscovery::videoDevices(folder);
    const auto second = CaptureDeviceDiscovery::videoDevices(folder);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front()->uniqueID(), CaptureDevice::testPatternUniqueID());
    EXPECT_EQ(first.front(), second.front());
    EXPECT_EQ(CaptureDeviceDiscovery::defaultVideoDevice(folder), first.front());
}

TEST(CaptureDeviceDiscoveryTest, WatchReportsNodesThatComeAndGo)
{
    const QString folder = test::makeTempDir(QStringLiteral("devwatch"));
    CaptureDeviceWatch watch(folder, std::chrono::milliseconds(50));
    int changes = 0;
    QObject::connect(&watch, &CaptureDeviceWatch::devicesChanged, [&] { ++changes; });
    ASSERT_TRUE(test::waitUntil([&] { return watch.hasListed(); }));
    EXPECT_TRUE(watch.nodes().isEmpty());
    EXPECT_EQ(changes, 0);
    {
        QFile file(folder + QStringLiteral("/video3"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 1; }));
    EXPECT_EQ(watch.nodes(), QStringList{folder + QStringLiteral("/video3")});
    const int afterAdd = changes;
    QFile::remove(folder + QStringLiteral("/video3"));
    ASSERT_TRUE(test::waitUntil([&] { return changes > afterAdd && watch.nodes().isEmpty(); }));
}

TEST(CaptureSessionTest, TestPatternDeliversBGRAFramesAtTheChosenSizeAndRateOnTheHostClock)
{
    const auto device = CaptureDevice::testPattern(QStringLiteral("tp"), QStringLiteral("TP"), {smallFormat(160, 120), smallFormat(320, 240)});
    ASSERT_TRUE(device->lockForConfiguration());
    ASSERT_TRUE(device->setActiveFormat(device->formats()[1]));
    ASSERT_TRUE(device->setActiveFrameDuration(MediaTime{1, 20}));
    device->unlockForConfiguration();

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.video"));
    CaptureCollector collected;
    auto output = std::make_shared<CaptureVideoDataOutput>();
    output->setSampleBufferDelegate(
        [&](const VideoSample& sample) { collected.addFrame(sample); },
        [&](const QString& reason) { collected.addDrop(reason); },
        queue);

    CaptureSession session;
    session.beginConfiguration();
    ASSERT_TRUE(session.addInput(device));
    EXPECT_FALSE(session.canAddInput(CaptureDevice::testPattern()));  // one camera per session
    ASSERT_TRUE(session.addOutput(output));
    session.commitConfiguration();
    const std::int64_t before = monotonicNow().count();
    ASSERT_TRUE(session.startRunning());
    EXPECT_TRUE(session.isRunning());
    ASSERT_TRUE(test::waitUntil([&] { return collected.frameCount() >= 8; }));
    session.stopRunning();
    // The output keeps its delegate queue: what the readers handed over
    // before they stopped is waited for, not read while it still lands.
    queue->sync([] {});
    const std::size_t settled = collected.frames.size();

    const std::int64_t after = monotonicNow().count();
    for (std::size_t i = 0; i < settled; ++i) {
        const VideoSample& frame = collected.frames[i];
        ASSERT_TRUE(frame.image);
        EXPECT_EQ(frame.image->pixelFormat(), VideoFrame::PixelFormat::bgra);
        EXPECT_EQ(frame.image->width(), 320);
        EXPECT_EQ(frame.image->height(), 240);
        EXPECT_EQ(frame.duration, (MediaTime{1, 20}));
        ASSERT_EQ(frame.presentationTime.scale, MediaTime::kNanosecondScale);
        // Placed where they were read, give or take two frames.
        EXPECT_GE(frame.presentationTime.value, before);
        EXPECT_LE(frame.presentationTime.value, after + std::int64_t(2 * 50e6));
        EXPECT_EQ(frame.image->presentationTime(), frame.presentationTime);
        if (i > 0) {
            // Frames of a 20 fps source lie on its 50 ms grid of the host
            // clock: one frame apart, or whole frames apart where a busy
            // machine made the generator fall behind.
            const double apart = double(frame.presentationTime.value - collected.frames[i - 1].presentationTime.value);
            const double frames = std::round(apart / 50e6);
            EXPECT_GE(frames, 1.0);
            EXPECT_NEAR(apart, frames * 50e6, 1e3);
        }
    }
}

// A steady stream of pictures, each dropped by its consumer, reuses the
// reader's picture buffers and the generator's: the process takes next to no
// page faults for them once the first are made (a fresh mapping per picture
// costs one fault per 4 KiB page of it). At 1280x720 both the pictures (4
// bytes a pixel) and the generator's frames (1.5) are past the heap's 1 MiB
// for a mapping of their own. Before, the generator's frames were copied
// into a fresh packet each.
TEST(CaptureSessionTest, ASteadyStreamReusesItsPictureBuffers)
{
    // The heap as the application runs it: pictures of 1 MiB and more are
    // mapped on their own.
    ASSERT_TRUE(HeapPolicy::applyAtStart());
    const auto device = CaptureDevice::testPattern(QStringLiteral("tp-reuse"), QStringLiteral("TP"), {smallFormat(1280, 720)});
    ASSERT_TRUE(device->lockForConfiguration());
    ASSERT_TRUE(device->setActiveFormat(device->formats()[0]));
    ASSERT_TRUE(device->setActiveFrameDuration(MediaTime{1, 30}));
    device->unlockForConfiguration();

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.reuse"));
    std::atomic<int> frames{0};
    std::atomic<long> faultsAtTen{-1};
    std::atomic<long> faultsAtForty{-1};
    const auto faults = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    auto output = std::make_shared<CaptureVideoDataOutput>();
    output->setSampleBufferDelegate(
        [&](const VideoSample&) {
            const int n = ++frames;
            if (n == 10)
                faultsAtTen = faults();
            else if (n == 40)
                faultsAtForty = faults();
        },
        [](const QString&) {}, queue);

    CaptureSession session;
    session.beginConfiguration();
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    session.commitConfiguration();
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return faultsAtForty.load() >= 0; }, std::chrono::seconds(120)));
    session.stopRunning();
    queue->sync([] {});
    const long pagesPerPicture = 1280L * 720L * 4L / 4096L;
    // Thirty pictures at a fault per page would be 30 times this.
    EXPECT_LT(faultsAtForty - faultsAtTen, 3 * pagesPerPicture)
        << faultsAtForty - faultsAtTen << " page faults over 30 pictures of " << pagesPerPicture << " pages";
}

TEST(CaptureSessionTest, LateFramesAreDroppedWhileTheDelegateIsBusy)
{
    const auto device = CaptureDevice::testPattern(QStringLiteral("tp-late"), QStringLiteral("TP"), {smallFormat(64, 48)});
    ASSERT_TRUE(device->lockForConfiguration());
    ASSERT_TRUE(device->setActiveFrameDuration(MediaTime{1, 60}));
    device->unlockForConfiguration();

    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.late"));
    std::mutex gate;
    std::unique_lock held(gate);
    CaptureCollector collected;
    auto output = std::make_shared<CaptureVideoDataOutput>();
    output->setSampleBufferDelegate(
        [&](const VideoSample& sample) {
            std::lock_guard wait(gate);  // the consumer is stuck until released
            collected.addFrame(sample);
        },
        [&](const QString& reason) { collected.addDrop(reason); },
        queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    // The reports queue up behind the stuck delivery; the count is immediate.
    ASSERT_TRUE(test::waitUntil([&] { return output->droppedCount() >= 3; }));
    held.unlock();
    session.stopRunning();
    queue->sync([] {});
    ASSERT_GE(collected.drops.size(), 3u);
    EXPECT_EQ(collected.drops.front(), QStringLiteral("FrameWasLate"));
    EXPECT_EQ(collected.drops.size(), std::size_t(output->droppedCount()));  // each drop is reported once
}

TEST(CaptureSessionTest, GeneratedSoundArrivesAsContiguousFloatBuffersOnTheHostClock)
{
    const auto device = CaptureDevice::audioInput(QStringLiteral("lavfi:sine=frequency=1000:sample_rate=48000"), QStringLiteral("Sine"));
    ASSERT_TRUE(device);
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.audio"));
    CaptureCollector collected;
    auto output = std::make_shared<CaptureAudioDataOutput>();
    output->setSampleBufferDelegate(
        [&](const AudioBuffer& buffer) { collected.addBuffer(buffer); },
        queue);
    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(output));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return collected.bufferCount() >= 4; }));
    session.stopRunning();
    queue->sync([] {});

    float peak = 0;
    for (std::size_t i = 0; i < collected.buffers.size(); ++i) {
        const AudioBuffer& buffer = collected.buffers[i];
        EXPECT_EQ(buffer.sampleRate(), 48000);
        EXPECT_EQ(buffer.channelCount(), 1);
        for (float s : buffer.samples())
            peak = std::max(peak, std::abs(s));
        if (i > 0) {
            const AudioBuffer& previous = collected.buffers[i - 1];
            const MediaTime expected = previous.presentationTime().advancedBySamples(previous.frameCount(), 48000);
            EXPECT_NEAR(double(buffer.presentationTime().convertedTo(MediaTime::kNanosecondScale).value),
                        double(expected.convertedTo(MediaTime::kNanosecondScale).value), 1e3);
        }
    }
    EXPECT_GT(peak, 0.05f);  // the sine is really there
    EXPECT_LE(peak, 1.0f);
}

TEST(CaptureSessionTest, AnInputThatCannotOpenIsReportedAndTheOthersRun)
{
    CaptureDevice::Description missing;
    missing.uniqueID = QStringLiteral("v4l2:missing");
    missing.localizedName = QStringLiteral("Missing Camera");
    missing.inputFormat = QStringLiteral("v4l2");
    missing.url = test::makeTempDir(QStringLiteral("nodev")) + QStringLiteral("/video99");
    missing.formats = {smallFormat(640, 480)};
    CaptureSession session;
    ASSERT_TRUE(session.addInput(std::make_shared<CaptureDevice>(missing)));
    ASSERT_TRUE(session.addOutput(std::make_shared<CaptureVideoDataOutput>()));
    const Expected<void> started = session.startRunning();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message.contains(QStringLiteral("Missing Camera")));
    session.stopRunning();
    EXPECT_FALSE(session.isRunning());
}

namespace {

// A still, asymmetric generated source: FFmpeg's colour bars, small.
CaptureDevice::Description barsDescription()
{
    CaptureDevice::Description bars;
    bars.uniqueID = QStringLiteral("lavfi:bars");
    bars.localizedName = QStringLiteral("Bars");
    bars.inputFormat = QStringLiteral("lavfi");
    bars.url = QStringLiteral("smptebars");
    bars.formats = {smallFormat(64, 48)};
    return bars;
}

}  // namespace

// An owner that goes while a call of its session hangs leaves the session
// behind: from then on neither a start nor a reopen opens an input (the
// first open of a generated input would load FFmpeg's filter library, maybe
// while the process ends).
TEST(CaptureSessionTest, ASessionLeftBehindOpensNoInputAtAStartOrAReopen)
{
    const auto device = std::make_shared<CaptureDevice>(barsDescription());
    for (const bool startedFirst : {false, true}) {
        CaptureSession session;
        ASSERT_TRUE(session.addInput(device));
        ASSERT_TRUE(session.addOutput(std::make_shared<CaptureVideoDataOutput>()));
        if (startedFirst) {
            ASSERT_TRUE(session.startRunning());
            ASSERT_TRUE(session.isReading(device));
        }
        session.leaveBehind();
        const Expected<void> opened = startedFirst ? session.reopenInput(device) : session.startRunning();
        ASSERT_FALSE(opened) << startedFirst;
        EXPECT_TRUE(opened.error().message.contains(QStringLiteral("left behind"))) << opened.error().message.toStdString();
        EXPECT_FALSE(session.isReading(device)) << startedFirst;
        session.stopRunning();
    }
}

namespace {

// One picture of a still, asymmetric source (colour bars) through a session
// whose video connection is turned as given.
std::optional<VideoFrame> captureBars(const CaptureConnection& connection)
{
    const CaptureDevice::Description bars = barsDescription();
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.bars"));
    CaptureCollector collected;
    auto output = std::make_shared<CaptureVideoDataOutput>();
    output->setSampleBufferDelegate(
        [&](const VideoSample& sample) { collected.addFrame(sample); },
        {}, queue);
    output->setConnection(connection);
    CaptureSession session;
    session.addInput(std::make_shared<CaptureDevice>(bars));
    session.addOutput(output);
    if (!session.startRunning() || !test::waitUntil([&] { return collected.frameCount() >= 1; }))
        return std::nullopt;
    session.stopRunning();
    // A picture still on its way may be added while the first is read.
    queue->sync([] {});
    return collected.frames.front().image;
}

std::uint32_t barsPixel(const VideoFrame& frame, int x, int y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, frame.constData(0) + std::ptrdiff_t(y) * frame.bytesPerLine(0) + 4 * x, 4);
    return value;
}

}  // namespace

TEST(CaptureSessionTest, TheConnectionMirrorsAndTurnsEveryPicture)
{
    const std::optional<VideoFrame> plain = captureBars({});
    ASSERT_TRUE(plain);
    const int w = plain->width();
    const int h = plain->height();
    ASSERT_NE(barsPixel(*plain, 0, 0), barsPixel(*plain, w - 1, 0));  // the source is not symmetric
    ASSERT_NE(barsPixel(*plain, 0, 0), barsPixel(*plain, 0, h - 1));
    struct Row {
        bool mirrored;
        int angle;
        bool flipsX;
        bool flipsY;
    };
    for (const Row& row : {Row{true, 0, true, false}, Row{false, 180, true, true}, Row{true, 180, false, true}}) {
        CaptureConnection connection;
        connection.mirrored = row.mirrored;
        connection.rotationAngle = row.angle;
        const std::optional<VideoFrame> turned = captureBars(connection);
        ASSERT_TRUE(turned);
        for (int y : {0, h / 2, h - 1})
            for (int x : {0, w / 3, w - 1})
                EXPECT_EQ(barsPixel(*turned, x, y), barsPixel(*plain, row.flipsX ? w - 1 - x : x, row.flipsY ? h - 1 - y : y))
                    << "mirrored " << row.mirrored << " angle " << row.angle << " at " << x << "," << y;
    }
}

// Every audio output of a running session gets every buffer; one removed
// while it runs gets nothing more, the others go on.
TEST(CaptureSessionTest, AudioOutputsJoinAndLeaveARunningSession)
{
    const auto device = CaptureDevice::audioInput(QStringLiteral("lavfi:sine=frequency=1000:sample_rate=48000"), QStringLiteral("Sine"));
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.capture.outputs"));
    std::mutex lock;
    int first = 0;
    int second = 0;
    auto one = std::make_shared<CaptureAudioDataOutput>();
    one->setSampleBufferDelegate([&](const AudioBuffer&) { std::lock_guard guard(lock); ++first; }, queue);
    auto two = std::make_shared<CaptureAudioDataOutput>();
    two->setSampleBufferDelegate([&](const AudioBuffer&) { std::lock_guard guard(lock); ++second; }, queue);
    const auto counts = [&] {
        std::lock_guard guard(lock);
        return std::pair{first, second};
    };

    CaptureSession session;
    ASSERT_TRUE(session.addInput(device));
    ASSERT_TRUE(session.addOutput(one));
    EXPECT_FALSE(session.canAddOutput(one));  // once each
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(test::waitUntil([&] { return counts().first >= 3; }));
    ASSERT_TRUE(session.addOutput(two));
    EXPECT_EQ(session.outputCount(), 2);
    ASSERT_TRUE(test::waitUntil([&] { return counts().second >= 3; }));
    session.removeOutput(two);
    EXPECT_FALSE(session.hasOutput(two));
    // A buffer the reader was handing out at the removal may still reach the
    // removed output; once two more reached the first one, that is over.
    const int firstAtRemoval = counts().first;
    ASSERT_TRUE(test::waitUntil([&] { return counts().first >= firstAtRemoval + 2; }));
    queue->sync([] {});
    const int secondAfterRemoval = counts().second;
    const int firstAfterRemoval = counts().first;
    ASSERT_TRUE(test::waitUntil([&] { return counts().first >= firstAfterRemoval + 5; }));
    session.stopRunning();
    queue->sync([] {});
    EXPECT_EQ(counts().second, secondAfterRemoval);
}

// Making an input opens the device once and closes it: a source that cannot
// be opened says why.
TEST(CaptureSessionTest, AnInputCanBeProbedBeforeItIsAdded)
{
    EXPECT_TRUE(CaptureSession::probeInput(CaptureDevice::audioInput(QStringLiteral("lavfi:sine=sample_rate=48000"), QStringLiteral("Sine"))));
    const auto broken = CaptureSession::probeInput(CaptureDevice::audioInput(QStringLiteral("lavfi:nosuchfilter"), QStringLiteral("Broken")));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message.startsWith(QStringLiteral("Could not open Broken: "))) << broken.error().message.toStdString();
    EXPECT_FALSE(CaptureSession::probeInput(nullptr));
}

namespace {

constexpr const char* kCaptureLibraryVariable = "CORVALLET_TEST_CAPTURE_LIBRARY";

// Whether this process has FFmpeg's capture library mapped.
bool captureLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libavdevice.so.");
}

}  // namespace

// FFmpeg's capture library brings some seventy libraries with it: a process
// maps it when its first capture input opens, not when it starts.
TEST(CaptureSessionTest, FFmpegsCaptureLibraryIsLoadedWhenTheFirstInputOpens)
{
    if (qEnvironmentVariable(kCaptureLibraryVariable) == QStringLiteral("fresh")) {
        EXPECT_FALSE(captureLibraryLoaded());
        EXPECT_TRUE(CaptureSession::probeInput(CaptureDevice::audioInput(QStringLiteral("lavfi:sine=sample_rate=48000"), QStringLiteral("Sine"))));
        EXPECT_TRUE(captureLibraryLoaded());
        return;
    }
    // A process of its own, so that no earlier case has opened an input.
    const test::TestProgramRun run = test::rerunTestProgram(QStringLiteral("CaptureSessionTest.FFmpegsCaptureLibraryIsLoadedWhenTheFirstInputOpens"),
                                                            QString::fromLatin1(kCaptureLibraryVariable), QStringLiteral("fresh"));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

// On a computer where FFmpeg's capture library cannot be loaded (here: each of
// its files made empty in a mount namespace of its own), the program starts,
// and opening an input says why it cannot.
TEST(CaptureSessionTest, WithoutFFmpegsCaptureLibraryAnInputThatOpensSaysWhy)
{
    if (qEnvironmentVariable(kCaptureLibraryVariable) == QStringLiteral("hidden")) {
        const auto opened = CaptureSession::probeInput(CaptureDevice::audioInput(QStringLiteral("lavfi:sine=sample_rate=48000"), QStringLiteral("Sine")));
        ASSERT_FALSE(opened);
        EXPECT_TRUE(opened.error().message.startsWith(QStringLiteral("FFmpeg's capture library could not be loaded: ")))
            << opened.error().message.toStdString();
        EXPECT_TRUE(opened.error().message.contains(QStringLiteral("libavdevice.so."))) << opened.error().message.toStdString();
        EXPECT_FALSE(captureLibraryLoaded());
        return;
    }
    const QString setup = QStringLiteral(
        "hidden=0; for f in $(ldconfig -p | sed -n 's/^.*libavdevice\\.so[.0-9]* .*=> //p'); do "
        "mount --bind /dev/null \"$f\" || exit 1; hidden=$((hidden + 1)); done; "
        "if [ \"$hidden\" -eq 0 ]; then echo 'ldconfig lists no libavdevice'; exit 1; fi");
    const test::NamespaceRun run = test::rerunCurrentTestInNamespace(QStringLiteral("-m"), QStringLiteral("ldconfig"), setup, {},
                                                                     kCaptureLibraryVariable, QStringLiteral("hidden"));
    if (!run.ran)
        CORVALLET_MISSING() << run.skipReason.toStdString();
    EXPECT_TRUE(run.passed) << run.output.toStdString();
}

}  // namespace CaptureSessionTest_cpp
