// The join on takes as the recorder writes them (picture, programme and
// comms sound, LTC made by libltc on a track named "LTC"), read back with
// ffprobe and libltc; a file that appears at the joined name while the join
// runs; a disk that fills up during the join.
#include "export/RecordingJoin.h"

#include "support/LTCTakeSupport.h"
#include "support/SmallDisk.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <ltc.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace RecordingJoinPeerTest_cpp {

using namespace corvallet;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray toolOutput(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(120000))
        return {};
    return process.readAllStandardOutput();
}

// `seconds` of 25 fps LTC from `hours`:00:00:00, 48 kHz, rendered by libltc.
std::vector<float> libltcSamples(int hours, double seconds)
{
    std::unique_ptr<LTCEncoder, decltype(&ltc_encoder_free)> encoder(
        ltc_encoder_create(48000, 25, LTC_TV_625_50, LTC_USE_DATE), &ltc_encoder_free);
    SMPTETimecode start{};
    std::strcpy(start.timezone, "+0000");
    start.hours = static_cast<unsigned char>(hours);
    ltc_encoder_set_timecode(encoder.get(), &start);
    std::vector<float> samples;
    for (int frame = 0; frame < int(seconds * 25); ++frame) {
        ltc_encoder_encode_frame(encoder.get());
        ltcsnd_sample_t* buffer = nullptr;
        const int size = ltc_encoder_get_bufferptr(encoder.get(), &buffer, 1);
        for (int i = 0; i < size; ++i)
            samples.push_back((int(buffer[i]) - 128) / 128.0f);
        ltc_encoder_inc_timecode(encoder.get());
    }
    return samples;
}

// The first LTC frame libltc reads in the joined file's audio track `track`
// from `from` seconds on, as "hh:mm:ss:ff"; empty when none.
QString firstTimecodeAt(const QString& movie, int track, double from)
{
    const QByteArray pcm = toolOutput("ffmpeg", {"-v", "error", "-ss", QString::number(from), "-t", "0.5", "-i", movie,
                                                 "-map", QStringLiteral("0:a:%1").arg(track), "-ac", "1", "-ar", "48000",
                                                 "-f", "u8", "-"});
    std::unique_ptr<LTCDecoder, decltype(&ltc_decoder_free)> decoder(ltc_decoder_create(1920, 32), &ltc_decoder_free);
    std::vector<ltcsnd_sample_t> samples(pcm.begin(), pcm.end());
    ltc_decoder_write(decoder.get(), samples.data(), samples.size(), 0);
    LTCFrameExt frame{};
    if (ltc_decoder_read(decoder.get(), &frame) <= 0)
        return {};
    SMPTETimecode time{};
    ltc_frame_to_time(&time, &frame.ltc, 0);
    return QString::asprintf("%02d:%02d:%02d:%02d", time.hours, time.mins, time.secs, time.frame);
}

class RecordingJoinPeer : public ::testing::Test {
protected:
    // A two-second take: x264 picture, "Programme" and "Comms" tones and
    // the LTC of `ltcHours`:00:00:00 on "LTC", PCM sound.
    QString recorderTake(const QString& name, int ltcHours, double seconds = 2)
    {
        const QString wav = QDir(folder).filePath(name + ".ltc.wav");
        test::writePcm16Wav(wav, libltcSamples(ltcHours, seconds), 48000);
        const QString path = QDir(folder).filePath(name);
        const QString length = QString::number(seconds);
        QStringList arguments{"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=" + length,
                              "-f", "lavfi", "-t", length, "-i", "sine=f=440:r=48000",
                              "-f", "lavfi", "-t", length, "-i", "sine=f=660:r=48000",
                              "-i", wav,
                              "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map", "3:a",
                              "-c:v", "libx264", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le"};
        const char* names[] = {"Programme", "Comms", "LTC"};
        for (int i = 0; i < 3; ++i)
            arguments << QStringLiteral("-metadata:s:a:%1").arg(i) << QStringLiteral("handler_name=%1").arg(names[i]);
        arguments << "-t" << length << path;
        EXPECT_TRUE(test::runFfmpeg(arguments)) << name.toStdString();
        QFile::remove(wav);
        return path;
    }
    RecordingJoinPart inspected(const QString& path)
    {
        auto part = RecordingJoin::inspect(path);
        EXPECT_TRUE(part) << (part ? "" : part.error().message.toStdString());
        return part ? *part : RecordingJoinPart{};
    }
    QString folder = test::makeTempDir(QStringLiteral("join-peer"));
};

TEST_F(RecordingJoinPeer, KeepsHandlerNamesAndTheLTCTrackOfEachTake)
{
    const QString a = recorderTake("Act1.mov", 10);
    const QString b = recorderTake("Act1b.mov", 11);
    const QString output = RecordingJoin::joinedOutputPath(a);
    const Expected<QString> joined = RecordingJoin::join({inspected(a), inspected(b)}, {}, output, {});
    ASSERT_TRUE(joined) << joined.error().message.toStdString();
    EXPECT_EQ(*joined, output);

    const QString handlers = QString::fromUtf8(toolOutput(
        "ffprobe", {"-v", "error", "-select_streams", "a", "-show_entries", "stream_tags=handler_name", "-of",
                    "default=nw=1:nk=1", output}));
    EXPECT_EQ(handlers.split('\n', Qt::SkipEmptyParts), (QStringList{"Programme", "Comms", "LTC"}));
    const double duration = QString::fromUtf8(toolOutput("ffprobe", {"-v", "error", "-show_entries", "format=duration",
                                                                      "-of", "default=nw=1:nk=1", output}))
                                .trimmed()
                                .toDouble();
    EXPECT_NEAR(duration, 4.0, 0.05);
    // Each take's timecode is where the take lies in the joined file.
    EXPECT_TRUE(firstTimecodeAt(output, 2, 0.2).startsWith("10:00:00:")) << firstTimecodeAt(output, 2, 0.2).toStdString();
    EXPECT_TRUE(firstTimecodeAt(output, 2, 1.2).startsWith("10:00:01:"));
    EXPECT_TRUE(firstTimecodeAt(output, 2, 2.2).startsWith("11:00:00:")) << firstTimecodeAt(output, 2, 2.2).toStdString();
    EXPECT_TRUE(firstTimecodeAt(output, 2, 3.2).startsWith("11:00:01:"));
    // The programme track holds no timecode.
    EXPECT_TRUE(firstTimecodeAt(output, 0, 0.2).isEmpty());
}

// A file that appears at the joined name after the name was chosen (another
// program, another join) stays as it was; the join takes the next name and
// says so.
TEST_F(RecordingJoinPeer, AFileAppearingAtTheNameMeanwhileIsNeverReplaced)
{
    const QString a = recorderTake("Act2.mov", 10, 1);
    const QString b = recorderTake("Act2b.mov", 11, 1);
    const QString output = RecordingJoin::joinedOutputPath(a);
    const QString second = QDir(folder).filePath("Act2_joined 2.mov");
    const QByteArray theirs("a file written by someone else while the join ran");
    for (const QString& path : {output, second}) {
        SCOPED_TRACE(path.toStdString());
        RecordingJoin::JoinServices services;
        bool placed = false;
        // The first progress report comes after every check: the name is
        // taken between the check and the move.
        services.progress = [&](double) {
            if (placed || QFileInfo::exists(path))
                return;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::NewOnly));
            file.write(theirs);
            placed = true;
        };
        SidecarData sidecar;
        sidecar.frameRate = 25;
        services.mergeSidecars = [](const QList<std::pair<SidecarData, double>>& parts) {
            return std::optional<SidecarData>(parts.first().first);
        };
        const Expected<QString> joined = RecordingJoin::join({inspected(a), inspected(b)}, {sidecar, sidecar}, output,
                                                             services);
        ASSERT_TRUE(joined) << joined.error().message.toStdString();
        EXPECT_TRUE(placed);
        const QString expected =
            path == output ? second : QDir(folder).filePath("Act2_joined 3.mov");
        EXPECT_EQ(*joined, expected);
        EXPECT_EQ(fileBytes(path), theirs);
        EXPECT_GT(QFileInfo(*joined).size(), qint64(theirs.size()));
        // The sidecar follows the movie's name.
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QFileInfo(*joined).completeBaseName() + "_cues.json")));
        QFile::remove(*joined);
    }
    EXPECT_TRUE(QDir(folder).entryList({".tmp_*"}, QDir::Files | QDir::Hidden).isEmpty());
}

// The merged cue data cannot be written (a frame rate that is not a number):
// the join fails and removes its movie, and a sidecar that already stood at
// the joined name's sidecar (left from an earlier file) stays as it was.
TEST_F(RecordingJoinPeer, ASidecarThatCannotBeWrittenLeavesTheOneThatStoodThere)
{
    const QString a = recorderTake("Act3.mov", 10, 1);
    const QString b = recorderTake("Act3b.mov", 11, 1);
    const QString output = RecordingJoin::joinedOutputPath(a);
    const QString stray = QDir(folder).filePath(QFileInfo(output).completeBaseName() + "_cues.json");
    const QByteArray theirs("{\"showName\": \"an earlier joined file's cues\"}");
    {
        QFile file(stray);
        ASSERT_TRUE(file.open(QIODevice::NewOnly));
        file.write(theirs);
    }
    RecordingJoin::JoinServices services;
    services.mergeSidecars = [](const QList<std::pair<SidecarData, double>>& parts) {
        SidecarData merged = parts.first().first;
        merged.frameRate = std::numeric_limits<double>::quiet_NaN();
        return std::optional<SidecarData>(merged);
    };
    SidecarData sidecar;
    sidecar.frameRate = 25;
    const Expected<QString> joined = RecordingJoin::join({inspected(a), inspected(b)}, {sidecar, sidecar}, output, services);
    EXPECT_FALSE(joined);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_EQ(fileBytes(stray), theirs);
}

// The disk fills up while the join writes (the volume reported no free
// space figure, so the check let it go ahead): the join fails, leaves no
// joined file and no temporary, and the files already there stay whole.
TEST_F(RecordingJoinPeer, AFullDiskFailsCleanlyAndTouchesNothingElse)
{
    CORVALLET_RUN_ON_SMALL_DISK(640);
    const QString disk = test::smallDiskFolder();
    const QString a = recorderTake("Act3.mov", 10, 3);
    const QString b = recorderTake("Act3b.mov", 11, 3);
    const QString earlier = QDir(disk).filePath("Earlier_joined.mov");
    const QByteArray earlierBytes = fileBytes(a).left(200 * 1024);
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(earlierBytes), earlierBytes.size());
    }
    ASSERT_GT(QFileInfo(a).size() + QFileInfo(b).size(), 640 * 1024 - earlierBytes.size());

    RecordingJoin::JoinServices services;
    services.freeBytes = [](const QString&) { return std::optional<qint64>(); };
    const QString output = QDir(disk).filePath("Act3_joined.mov");
    const Expected<QString> joined = RecordingJoin::join({inspected(a), inspected(b)}, {}, output, services);
    ASSERT_FALSE(joined);
    EXPECT_FALSE(joined.error().message.isEmpty());
    EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Earlier_joined.mov"});
    EXPECT_EQ(fileBytes(earlier), earlierBytes);
}

}  // namespace

}  // namespace RecordingJoinPeerTest_cpp
