// Pictures handed in a pixel format asked for (ProRes 4:2:2 10-bit and PNG
// RGB pictures converted to 4:2:0), and an encoded track's display turn
// written so that a reader (ours and ffprobe) reads the same turn back.
#include "platform/media/MediaFormatDescription.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

namespace MovieTurnAndFormatTest_cpp {

using namespace corvallet;

namespace {

// Each file is read twice, first in the decoder's own format to collect the picture times, then
// with yuv420p asked for. The times must be equal exactly, so converting may neither drop, add nor
// shift a picture. At 322x182 the chroma planes are 161x91, an odd size that a conversion assuming
// rounder numbers would get wrong.
TEST(MovieReaderPixelFormat, PicturesComeInTheAskedFormatAtTheirSizeAndTimes)
{
    const QString folder = test::makeTempDir(QStringLiteral("reader-format"));
    for (const char* codec : {"prores_ks", "png", "libx264"}) {
        SCOPED_TRACE(codec);
        const QString path = folder + QStringLiteral("/%1.mov").arg(QString::fromLatin1(codec));
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=322x182:r=25:d=0.4", "-c:v",
                                     QString::fromLatin1(codec), path}));
        QList<MediaTime> asDecoded;
        {
            auto reader = MovieReader::open(path);
            ASSERT_TRUE(reader);
            ASSERT_TRUE((*reader)->addVideoOutput(0));
            ASSERT_TRUE((*reader)->startReading());
            while (true) {
                auto frame = (*reader)->copyNextVideoFrame();
                ASSERT_TRUE(frame);
                if (!*frame)
                    break;
                asDecoded.append((*frame)->presentationTime());
            }
        }
        // A new reader for the second pass: the first one's output was added without a format, and
        // it has been read to its end.
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader);
        ASSERT_TRUE((*reader)->addVideoOutput(0, VideoFrame::PixelFormat::yuv420p));
        ASSERT_TRUE((*reader)->startReading());
        QList<MediaTime> converted;
        while (true) {
            auto frame = (*reader)->copyNextVideoFrame();
            ASSERT_TRUE(frame);
            if (!*frame)
                break;
            EXPECT_EQ((*frame)->pixelFormat(), VideoFrame::PixelFormat::yuv420p);
            EXPECT_EQ((*frame)->width(), 322);
            EXPECT_EQ((*frame)->height(), 182);
            // testsrc2's top-left corner is not black: real pixels came over.
            EXPECT_GT((*frame)->constData(0)[0], 16);
            converted.append((*frame)->presentationTime());
        }
        // 0.4 s at 25 pictures a second. Without this count, two equally short lists would still
        // compare equal.
        EXPECT_EQ(converted.size(), 10);
        EXPECT_EQ(converted, asDecoded);
    }
}

// A converted picture keeps its source's matrix (SD material is BT.601),
// brought to limited range.
TEST(MovieReaderPixelFormat, AConvertedPictureKeepsItsSourcesColourMatrix)
{
    const QString folder = test::makeTempDir(QStringLiteral("reader-matrix"));
    struct Case {
        const char* tag;
        AVColorSpace expected;
    };
    // Both files have the same small size and differ in their tags, so a matrix guessed from the
    // picture size, or a fixed one, fails one of the two cases.
    for (const Case& c : {Case{"smpte170m", AVCOL_SPC_SMPTE170M}, Case{"bt709", AVCOL_SPC_BT709}}) {
        SCOPED_TRACE(c.tag);
        const QString path = folder + QStringLiteral("/%1.mov").arg(QString::fromLatin1(c.tag));
        const QString tag = QString::fromLatin1(c.tag);
        // setparams only labels the pictures and leaves their pixels as they are, so the tag in
        // the file is what tells the two cases apart.
        ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=0.2", "-vf",
                                     QStringLiteral("setparams=colorspace=%1:color_primaries=%1:color_trc=%1").arg(tag),
                                     "-c:v", "prores_ks", path}));
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader);
        ASSERT_TRUE((*reader)->addVideoOutput(0, VideoFrame::PixelFormat::yuv420p));
        ASSERT_TRUE((*reader)->startReading());
        auto frame = (*reader)->copyNextVideoFrame();
        ASSERT_TRUE(frame);
        // The line before rules out a read error, this one an end of track without a picture.
        ASSERT_TRUE(*frame);
        EXPECT_EQ((*frame)->avFrame()->colorspace, c.expected);
        EXPECT_EQ((*frame)->avFrame()->color_range, AVCOL_RANGE_MPEG);
    }
}

// Writes a tiny movie for each turn, then reads the turn back twice, through MovieReader and
// through ffprobe. The same turn can be spelled in more than one way (270 and -90 are both in the
// list), so the values are brought into one range before they are compared.
TEST(MovieWriterDisplayTurn, AnEncodedTrackKeepsTheTurnItWasGiven)
{
    const QString folder = test::makeTempDir(QStringLiteral("writer-turn"));
    for (const int turn : {90, 180, -90, 270, 0}) {
        SCOPED_TRACE(turn);
        const QString path = folder + QStringLiteral("/turn%1.mp4").arg(turn);
        auto created = MovieWriter::create(path, MovieFileType::mpeg4);
        ASSERT_TRUE(created);
        MovieWriter& writer = **created;
        MovieWriter::VideoSettings settings;
        settings.width = 64;
        settings.height = 32;
        settings.averageBitRate = 200'000;
        settings.displayRotation = turn;
        const auto input = writer.addVideoInput(settings);
        ASSERT_TRUE(input);
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(MediaTime{0, 90000});
        // 3600 ticks of 90000 are 0.04 s, so the pictures stand at 0, 0.04 and 0.08 s.
        for (int i = 0; i < 3; ++i) {
            VideoFrame frame = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 64, 32);
            // Filled row by row, 256 bytes each, because a row in memory may be longer than its 64
            // pixels of 4 bytes.
            for (int y = 0; y < 32; ++y)
                std::memset(frame.mutableData(0) + y * frame.bytesPerLine(0), 80, 64 * 4);
            ASSERT_TRUE(writer.appendVideo(*input, frame, MediaTime{i * 3600, 90000}));
        }
        ASSERT_TRUE(writer.markAsFinished(*input));
        ASSERT_TRUE(writer.finishWriting());

        // In C++ the remainder keeps the sign of the dividend, so it lies in -359 … 359 and adding
        // 540 makes it positive before the second one. 270 gives 810 % 360 - 180 = -90, the same
        // as -90 itself (450 % 360 - 180), and 180 gives 720 % 360 - 180 = -180.
        const int expected = ((turn % 360) + 540) % 360 - 180;  // -180 … 179
        // Opened only after finishWriting() has succeeded, since the writer object itself is still
        // alive here.
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader);
        const int read = (*reader)->formatDescription(0).rotationDegrees();
        EXPECT_EQ(((read % 360) + 540) % 360 - 180, expected);
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_streams", "-of", "json", path});
        ASSERT_TRUE(probe.waitForFinished(60000));
        const QJsonObject stream =
            QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray().first().toObject();
        // Stays 0 when no side data entry holds a rotation, so a track without one counts as not
        // turned.
        int probed = 0;
        for (const QJsonValue& side : stream.value("side_data_list").toArray())
            if (side.toObject().contains("rotation"))
                probed = side.toObject().value("rotation").toInt();
        EXPECT_EQ(((probed % 360) + 540) % 360 - 180, expected);
    }
}

}  // namespace

}  // namespace MovieTurnAndFormatTest_cpp
