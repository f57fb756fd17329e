#include "playback/LTCSectionClipExporter.h"

#include "PlaybackLTCPeer.h"
#include "playback/SectionClipWriter.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace corvallet {
namespace SectionClipHEVCTest_cpp {


namespace {

template <typename T>
T finishedTask(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto wait = [&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); };
    QCoro::waitFor(wait());
    return std::move(*out);
}

LTCSection hevcSection(double start, double end, const char* startLTC)
{
    return LTCSection{QUuid::createUuid(), start, end, QString::fromLatin1(startLTC), QString()};
}

// One picture's luma as the ffmpeg tool decodes it: the first picture of
// `path`, or the first at or after `seek` seconds.
QByteArray lumaOf(const QString& path, std::optional<double> seek = std::nullopt)
{
    QStringList arguments{"-hide_banner", "-loglevel", "error"};
    if (seek)
        arguments << "-ss" << QString::number(*seek, 'f', 6);
    arguments << "-i" << path << "-frames:v" << "1" << "-f" << "rawvideo" << "-pix_fmt" << "gray" << "-";
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput();
}

double meanDifference(const QByteArray& a, const QByteArray& b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 255;
    double sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    return sum / double(a.size());
}

QList<double> pictureTimes(const QString& path)
{
    QList<double> times;
    for (const QString& t : test::ffprobeEntries(path, QStringLiteral("frame=pts_time"), QStringLiteral("v")))
        times.append(t.toDouble());
    return times;
}

struct HEVCClipCase {
    const char* label;
    QString container;
    double fps;
    QString frameRate;
    const char* ltcStart;
    LTCSection section;  // widened by 1 s either side
    std::optional<QList<int>> trackPair;
    QStringList handlers;  // of the clip's audio streams
    QStringList audioCodecs;
    int ltcStream;
    int ltcChannel;
};

class SectionClipHEVCTest : public ::testing::TestWithParam<HEVCClipCase> {};

TEST_P(SectionClipHEVCTest, ThePictureIsReEncodedFromTheRangeStartWithTheSoundKept)
{
    const HEVCClipCase& c = GetParam();
    const QString folder = test::makeTempDir();
    const double seconds = 8;
    const QString take = test::makeProgrammeCommsLTCTake(folder, c.container, c.frameRate, c.fps, seconds,
                                                         {hevcSection(0, seconds, c.ltcStart)});
    ASSERT_FALSE(take.isEmpty());

    LTCSectionClipExporter::Host host;
    host.loadedURL = [&] { return std::optional<QString>(take); };
    host.duration = [&] { return seconds; };
    host.checkSourceAvailable = [](const QString&) { return true; };
    host.loadSidecar = [](const QString&) { return std::optional<SidecarData>(SidecarData{}); };
    host.exportVideoModeIsHEVC = [] { return true; };
    LTCSectionClipExporter exporter(host);
    const QString out = folder + QStringLiteral("/clips");
    ASSERT_TRUE(QDir().mkpath(out));
    const auto result = finishedTask(exporter.exportLTCSections({{c.section, 0}}, out, c.trackPair, {}, 1.0, 1.0));
    ASSERT_TRUE(result) << c.label << ": " << result.error().message.toStdString();
    ASSERT_EQ(result->size(), 1);
    const QString clip = result->first();
    const double start = c.section.startTime - 1.0;
    const double end = c.section.endTime + 1.0;
    const double length = end - start;

    // HEVC, tagged as Apple players want it and as BT.709.
    const test::ProbedStreams streams = test::probeStreams(clip);
    ASSERT_FALSE(streams.streams.isEmpty()) << c.label << ": ffprobe read no stream of the clip";
    EXPECT_EQ(streams.entries(QStringLiteral("video"), {QStringLiteral("codec_name"), QStringLiteral("codec_tag_string")}),
              (QStringList{QStringLiteral("hevc"), QStringLiteral("hvc1")}))
        << c.label;
    EXPECT_EQ(streams.entries(QStringLiteral("video"), {QStringLiteral("color_space"), QStringLiteral("color_transfer"),
                                                        QStringLiteral("color_primaries")}),
              (QStringList{QStringLiteral("bt709"), QStringLiteral("bt709"), QStringLiteral("bt709")}))
        << c.label;

    // Made to be passed on: the movie header before the media. The picture
    // at constant quality 0.7 (x265 CRF 23, as its settings record in the stream).
    const QStringList boxes = test::topLevelBoxes(clip);
    ASSERT_TRUE(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat"))) << c.label;
    EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat"))) << c.label;
    QFile clipFile(clip);
    ASSERT_TRUE(clipFile.open(QIODevice::ReadOnly));
    const QByteArray clipBytes = clipFile.readAll();
    EXPECT_TRUE(clipBytes.contains("rc=crf") && clipBytes.contains("crf=23.0")) << c.label;

    // As long as the range within a picture, with every source picture the
    // range shows: the one shown at its start and those that begin inside it.
    const QList<double> sourceTimes = pictureTimes(take);
    ASSERT_GT(sourceTimes.size(), 100) << c.label;
    int expectedPictures = 0;
    std::optional<double> shownAtStart;
    qsizetype shownIndex = -1;
    for (qsizetype i = 0; i < sourceTimes.size(); ++i) {
        const double t = sourceTimes[i];
        if (t <= start + 1e-6) {
            shownAtStart = t;
            shownIndex = i;
        } else if (t < end - 1e-6) {
            ++expectedPictures;
        }
    }
    ASSERT_TRUE(shownAtStart) << c.label;
    ++expectedPictures;
    const QStringList video = streams.entries(QStringLiteral("video"), {QStringLiteral("duration")});
    ASSERT_EQ(video.size(), 1) << c.label;
    EXPECT_NEAR(video.first().toDouble(), length, 1.0 / c.fps) << c.label;
    const QList<double> clipTimes = pictureTimes(clip);
    EXPECT_EQ(clipTimes.size(), expectedPictures) << c.label;
    ASSERT_FALSE(clipTimes.isEmpty());
    EXPECT_NEAR(clipTimes.first(), 0, 1e-3) << c.label;

    // The first picture is the source's picture at the start, not the key
    // frame decoding began at nor a neighbour. Each is asked of the ffmpeg
    // tool a quarter picture before its own time.
    const double quarter = 0.25 / c.fps;
    const QByteArray first = lumaOf(clip);
    ASSERT_EQ(first.size(), 320 * 180) << c.label;
    const double atStart = meanDifference(first, lumaOf(take, *shownAtStart - quarter));
    EXPECT_LT(atStart, 1.0) << c.label;
    EXPECT_LT(atStart, meanDifference(first, lumaOf(take, sourceTimes[shownIndex + 1] - quarter)) / 2) << c.label;
    if (shownIndex > 0) {
        EXPECT_LT(atStart, meanDifference(first, lumaOf(take, sourceTimes[shownIndex - 1] - quarter)) / 2) << c.label;
    }

    // The sound as the trim writes it: each track as the take stores it (a
    // pair made one stereo track lossless), named, as long as the range.
    EXPECT_EQ(streams.entries(QStringLiteral("audio"), {QStringLiteral("tags.handler_name")}), c.handlers)
        << c.label;
    EXPECT_EQ(streams.entries(QStringLiteral("audio"), {QStringLiteral("codec_name")}), c.audioCodecs)
        << c.label;
    const QStringList audioDurations = streams.entries(QStringLiteral("audio"), {QStringLiteral("duration")});
    EXPECT_EQ(audioDurations.size(), c.audioCodecs.size()) << c.label;
    for (const QString& d : audioDurations)
        EXPECT_NEAR(d.toDouble(), length, 0.03) << c.label;

    // libltc reads the section's start one lead-in into the clip.
    const auto samples = test::audioStreamSamples(clip, c.ltcStream, 48000, c.ltcChannel);
    const auto decoded = test::decodeLTCWithLibltc(samples, 48000, c.fps);
    ASSERT_FALSE(decoded.empty()) << c.label;
    const auto atLeadIn = std::min_element(decoded.begin(), decoded.end(), [](const auto& a, const auto& b) {
        return std::abs(a.seconds - 1.0) < std::abs(b.seconds - 1.0);
    });
    EXPECT_NEAR(atLeadIn->seconds, 1.0, 0.5 / c.fps) << c.label;
    EXPECT_EQ(atLeadIn->label.toStdString(), c.section.startLTC.toStdString()) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Export, SectionClipHEVCTest,
    ::testing::Values(
        HEVCClipCase{"QuickTime, 25 fps, every track", QStringLiteral("mov"), 25, QStringLiteral("25"), "10:00:00:00",
                     hevcSection(3, 6, "10:00:03:00"), std::nullopt,
                     {QStringLiteral("Programme"), QStringLiteral("Comms"), QStringLiteral("LTC")},
                     {QStringLiteral("aac"), QStringLiteral("aac"), QStringLiteral("pcm_s16le")}, 2, 0},
        // The start, 1.5 s, falls between two pictures of 29.97 fps.
        HEVCClipCase{"MPEG-4, drop-frame 29.97, every track", QStringLiteral("mp4"), 29.97,
                     QStringLiteral("30000/1001"), "00:00:55;00", hevcSection(2.5, 6, "00:00:57;15"), std::nullopt,
                     {QStringLiteral("Programme"), QStringLiteral("Comms"), QStringLiteral("LTC")},
                     {QStringLiteral("aac"), QStringLiteral("aac"), QStringLiteral("alac")}, 2, 0},
        HEVCClipCase{"MPEG-4, 29.97, programme and LTC as one stereo track", QStringLiteral("mp4"), 29.97,
                     QStringLiteral("30000/1001"), "00:00:55;00", hevcSection(2.5, 6, "00:00:57;15"),
                     QList<int>{0, 2}, {QStringLiteral("Stereo")}, {QStringLiteral("alac")}, 0, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace


}  // namespace SectionClipHEVCTest_cpp
}  // namespace corvallet
