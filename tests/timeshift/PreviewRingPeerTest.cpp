// The preview ring's files read by outside tools: ffprobe for the stream's
// shape, the application's own MP4Box for the movie fragments, and ffmpeg's
// decoder for the picture itself. The ring is fed full-HD frames that carry
// their number as a lit block, the way the capture thread hands them over.

#include "timeshift/PreviewSegmentWriter.h"

#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"
#include "timeshift/TimeshiftTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>

namespace corvallet {
namespace PreviewRingPeerTest_cpp {

namespace {

using test::drainTimeshiftWriter;
using test::kTimeshiftFrameStep;
using test::timeshiftPatternFrame;
using test::timeshiftPatternIndex;

// Runs one outside tool and hands back its result. A tool that fails is reported through the
// result, so the tests check succeeded() before they read any output.
ChildProcessResult runPeer(const QString& program, const QStringList& arguments)
{
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    // Only bounds a hung run; nothing here is timed.
    request.timeLimit = std::chrono::seconds(120);
    return ChildProcess::run(request);
}

// The path is joined at compile time from the build directory, so a copy of MP4Box elsewhere on
// the system is never picked up.
QString projectMp4Box()
{
    return QStringLiteral(CORVALLET_BINARY_DIR "/lib/corvallet/Tools/MP4Box");
}

// Two one-second segments of the ring at its shipping size, written from
// 1920x1080 frames at 25 a second; the third stays open.
class PreviewRingPeer : public ::testing::Test {
protected:
    // Runs once for the whole suite. The tests share this one ring and only read it; a test that
    // fed or stopped the writer would change what the others see.
    static void SetUpTestSuite()
    {
        s_rig = new Rig;
        PreviewSegmentWriter::Config config;
        // Width and height are left at the defaults, which is what makes the 1280 x 720 checks
        // below a test of the shipping size.
        config.fps = 25;
        config.segmentSeconds = 1;
        config.ringSeconds = 600;
        s_rig->writer.start(config);
        drainTimeshiftWriter(s_rig->writer);
        // 51 frames: 0 to 24 fill the first segment, 25 to 49 the second, and frame 50 closes the
        // second by opening the third.
        for (int i = 0; i < 25 * 2 + 1; ++i) {
            s_rig->writer.enqueueFrame(timeshiftPatternFrame(i, 1920, 1080), MediaTime{i, 25});
            // enqueueFrame drops frames when too many are waiting, so the queue is emptied after
            // each one; a lost frame would upset the count of 25 and the picture numbers.
            drainTimeshiftWriter(s_rig->writer);
            s_rig->clock.advance(kTimeshiftFrameStep);
        }
        drainTimeshiftWriter(s_rig->writer);
    }
    static void TearDownTestSuite()
    {
        // Stopping deletes the ring's folder, so this can only happen after the last test. The
        // drain lets the stop finish before the writer is destroyed.
        s_rig->writer.stop();
        drainTimeshiftWriter(s_rig->writer);
        delete s_rig;
        s_rig = nullptr;
    }

    // The order of the members matters: the writer is built from the clock and the folder, and
    // being last it is destroyed before them.
    struct Rig {
        QString temp = test::makeTempDir(QStringLiteral("ringpeer"));
        ManualClock clock;
        PreviewSegmentWriter writer{clock, temp};
    };
    // Static because GoogleTest builds a new fixture object for each test.
    static Rig* s_rig;

    // Refers to the writer's own list, so it must not be used after the teardown.
    static const QList<PreviewSegmentWriter::Segment>& segments() { return s_rig->writer.segments(); }
};

PreviewRingPeer::Rig* PreviewRingPeer::s_rig = nullptr;

TEST_F(PreviewRingPeer, FfprobeReadsHighProfile720pWithoutBFramesKeyedEverySecondFromZero)
{
    ASSERT_EQ(segments().size(), 2);
    for (const PreviewSegmentWriter::Segment& segment : segments()) {
        SCOPED_TRACE(segment.url.toStdString());
        const ChildProcessResult probe = runPeer(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v:0"),
             QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name,profile,width,height,has_b_frames,start_time,color_space:"
                            "frame=key_frame,pict_type,pts_time"),
             QStringLiteral("-of"), QStringLiteral("json"), segment.url});
        ASSERT_TRUE(probe.succeeded()) << probe.summary().toStdString() << probe.standardError.toStdString();
        const QJsonObject root = QJsonDocument::fromJson(probe.standardOutput).object();
        const QJsonObject stream = root.value(QStringLiteral("streams")).toArray().first().toObject();
        EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        EXPECT_EQ(stream.value(QStringLiteral("profile")).toString(), QStringLiteral("High"));
        EXPECT_EQ(stream.value(QStringLiteral("width")).toInt(), 1280);
        EXPECT_EQ(stream.value(QStringLiteral("height")).toInt(), 720);
        // The default of -1 makes a missing field fail; a plain toInt() would turn it into the
        // expected 0.
        EXPECT_EQ(stream.value(QStringLiteral("has_b_frames")).toInt(-1), 0);
        // Zero is expected of the second segment too, although its frames were fed with times from
        // one second on: each file has its own timeline.
        EXPECT_EQ(stream.value(QStringLiteral("start_time")).toString(), QStringLiteral("0.000000"));
        const QJsonArray frames = root.value(QStringLiteral("frames")).toArray();
        ASSERT_EQ(frames.size(), 25);
        EXPECT_EQ(frames.first().toObject().value(QStringLiteral("key_frame")).toInt(), 1);
        EXPECT_DOUBLE_EQ(frames.first().toObject().value(QStringLiteral("pts_time")).toString().toDouble(), 0.0);
        int sinceKey = 0;
        for (int i = 0; i < frames.size(); ++i) {
            const QJsonObject frame = frames[i].toObject();
            EXPECT_NE(frame.value(QStringLiteral("pict_type")).toString(), QStringLiteral("B")) << i;
            // Counts the frames since the last key frame; with a key at frame 0 alone it climbs to
            // 24.
            sinceKey = frame.value(QStringLiteral("key_frame")).toInt() == 1 ? 0 : sinceKey + 1;
            EXPECT_LT(sinceKey, 30) << i;
        }
    }
}

TEST_F(PreviewRingPeer, TheProjectsMp4BoxFindsMovieFragments)
{
    ASSERT_EQ(segments().size(), 2);
    ASSERT_TRUE(QFile::exists(projectMp4Box())) << "build the MP4Box target";
    for (const PreviewSegmentWriter::Segment& segment : segments()) {
        SCOPED_TRACE(segment.url.toStdString());
        const ChildProcessResult info = runPeer(projectMp4Box(), {QStringLiteral("-info"), segment.url});
        ASSERT_TRUE(info.succeeded()) << info.summary().toStdString() << info.standardError.toStdString();
        const QString text = QString::fromUtf8(info.standardOutput);
        EXPECT_TRUE(text.contains(QStringLiteral("Fragmented: yes"))) << text.toStdString();
    }
}

// Each segment's first and last decoded pictures are the frames that went in
// at those places (the block's place is the frame number modulo 16).
TEST_F(PreviewRingPeer, DecodedPicturesAreTheFramesFedAtTheirPlaces)
{
    ASSERT_EQ(segments().size(), 2);
    const QString folder = test::makeTempDir(QStringLiteral("ringpeer-png"));
    for (int k = 0; k < segments().size(); ++k) {
        SCOPED_TRACE(testing::Message() << "segment " << k);
        // arg() fills in only %1 and leaves %d for ffmpeg to number, giving s0-1.png and s0-2.png
        // for the first segment.
        const QString pattern = QDir(folder).filePath(QStringLiteral("s%1-%d.png").arg(k));
        // The filter keeps frames 0 and 24; the backslashes stop ffmpeg from taking the commas
        // inside eq() as the end of the filter. With -vsync 0 the gap between the two is not
        // filled with repeated pictures.
        const ChildProcessResult decode = runPeer(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), segments()[k].url,
             QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,0)+eq(n\\,24)"), QStringLiteral("-vsync"),
             QStringLiteral("0"), pattern});
        ASSERT_TRUE(decode.succeeded()) << decode.standardError.toStdString();
        const QList<int> framesInSegment{0, 24};
        for (int i = 0; i < framesInSegment.size(); ++i) {
            // ffmpeg numbers its images from 1, hence i + 1.
            const QImage picture(QDir(folder).filePath(QStringLiteral("s%1-%2.png").arg(k).arg(i + 1)));
            // A missing or unreadable PNG loads as a null image and stops here, before its pattern
            // is read.
            ASSERT_EQ(picture.size(), QSize(1280, 720)) << "frame " << framesInSegment[i];
            // Segment 0 should show blocks 0 and 24 % 16 = 8; segment 1 holds frames 25 and 49, so
            // blocks 9 and 1.
            EXPECT_EQ(timeshiftPatternIndex(picture), (25 * k + framesInSegment[i]) % test::kPatternBlocks)
                << "frame " << framesInSegment[i];
        }
    }
}

}  // namespace

}  // namespace PreviewRingPeerTest_cpp
}  // namespace corvallet
