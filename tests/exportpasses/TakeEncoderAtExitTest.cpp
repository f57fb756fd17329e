// A process that ends while a take's or a preview ring's pictures are being
// encoded (the person quitting, or the process told to end, during a take):
// the take's writer (HEVC here, whose threads read libnuma's tables as they
// start) and the preview ring's segments open and close their encoders as
// they go, and their threads must not run on while the exit handlers tear
// those libraries down. The process ends with main's status, never by a
// signal.

#include "foundation/Clock.h"
#include "platform/media/VideoFrame.h"
#include "recorder/TakeWriterConfiguration.h"
#include "timeshift/PreviewSegmentWriter.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace TakeEncoderAtExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kKindVariable = "CORVALLET_TAKE_AT_EXIT_KIND";
constexpr int kWidth = 320;
constexpr int kHeight = 180;

VideoFrame grey(int index)
{
    VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        std::memset(frame.mutableData(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0), (index * 7) % 256,
                    static_cast<std::size_t>(kWidth) * 4);
    return frame;
}

std::atomic<int> ended{0};
// Once the child's test has returned, the process ends around the takes (its
// temporary folder goes with it): a take that fails then is not a fault.
std::atomic<bool> returned{false};

[[noreturn]] void failTake(const QString& what)
{
    std::fprintf(stderr, "%s\n", qPrintable(what));
    std::_Exit(3);
}

// Short HEVC takes, one after another: each opens the take's writer, gets
// a fifth of a second of pictures and is finished, so encoders open (and
// start their threads) often.
void recordTakes(const QString& folder, int thread)
{
    for (int n = 0;; ++n) {
        TakeWriterConfiguration::Request request;
        request.path = QDir(folder).filePath(QStringLiteral("take-%1-%2.mp4").arg(thread).arg(n));
        request.width = kWidth;
        request.height = kHeight;
        request.codec = VideoCodec::hevc;
        request.bitrateMbps = 2;
        request.timeScale = 600;
        Expected<TakeWriterConfiguration::Writer> made = TakeWriterConfiguration::makeWriter(request);
        if (!made) {
            if (returned.load())
                return;
            failTake(QStringLiteral("no take's writer: ") + made.error().message);
        }
        {
            MovieWriter& writer = *made->writer;
            for (int i = 0; i < 5; ++i) {
                while (writer.status() == MovieWriter::Status::writing
                       && !writer.isReadyForMoreMediaData(made->videoInput))
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                (void)writer.appendVideo(made->videoInput, grey(i), MediaTime{i * 24, 600});
            }
            if (!writer.finishWriting() && !returned.load())
                failTake(QStringLiteral("a take did not finish: ")
                         + (writer.error() ? writer.error()->message : QString()));
        }
        ++ended;
    }
}

// A preview ring of short segments fed at about 50 pictures a second, as
// the capture thread feeds it: a segment's encoder opens and closes every
// quarter second.
void feedPreviewRing(PreviewSegmentWriter* ring)
{
    for (int i = 0;; ++i) {
        ring->enqueueFrame(grey(i), MediaTime{i, 50});
        if (i % 12 == 11)
            ++ended;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// The child of the test below: threads record takes (or feed preview rings)
// over and over, and the test returns once a few have ended, so the process
// ends with encoders opening, encoding and closing. It runs only when that
// test asks for it by name.
TEST(TakeEncoderAtExitChild, DISABLED_ReturnsWhileTakesAreEncoded)
{
    const QString kind = qEnvironmentVariable(kKindVariable);
    ASSERT_FALSE(kind.isEmpty()) << "runs only as the child of TakeEncoderAtExit";
    const QString folder = test::makeTempDir(QStringLiteral("takeatexit"));
    for (int i = 0; i < 4; ++i) {
        if (kind == QLatin1String("preview")) {
            // Left running as the process ends, as the application's ring
            // is when the process is told to end during a take.
            auto* ring = new PreviewSegmentWriter(SystemClock::shared(), folder);
            PreviewSegmentWriter::Config config;
            config.width = kWidth;
            config.height = kHeight;
            config.fps = 50;
            config.segmentSeconds = 0.25;
            config.ringSeconds = 2;
            config.includeAudio = false;
            ring->start(config);
            std::thread([ring] { feedPreviewRing(ring); }).detach();
        } else {
            std::thread([folder, i] { recordTakes(folder, i); }).detach();
        }
    }
    ASSERT_TRUE(test::waitUntil([] { return ended.load() >= 6; }, std::chrono::seconds(120)))
        << "no take nor segment ever ended";
    returned.store(true);
}

// Forty children, three in four recording takes and the rest feeding
// preview rings, each ending with encoders under way. Before the encoders
// were held, a few in thirty of the takes' children ended by a segmentation
// fault.
TEST(TakeEncoderAtExit, AProcessEndingWhileTakesEncodeEndsWithItsStatus)
{
    for (int run = 0; run < 40; ++run) {
        const QString kind = run % 4 == 3 ? QStringLiteral("preview") : QStringLiteral("take");
        SCOPED_TRACE("run " + std::to_string(run) + ", " + kind.toStdString());
        const test::TestProgramRun child =
            test::rerunTestProgram(QStringLiteral("TakeEncoderAtExitChild.DISABLED_ReturnsWhileTakesAreEncoded"),
                                   QString::fromLatin1(kKindVariable), kind, std::chrono::seconds(240));
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    }
}

}  // namespace TakeEncoderAtExitTest_cpp
