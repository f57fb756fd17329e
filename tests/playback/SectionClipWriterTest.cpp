#include "playback/SectionClipWriter.h"

#include "PlaybackLTCPeer.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace corvallet {
namespace SectionClipWriterTest_cpp {


namespace {

struct CutCase {
    const char* label;
    QString container;
    bool picture;
    bool fragmented;
    std::optional<QList<int>> tracks;
    bool dualMono;
    double start;
    double end;
    int audioStreams;
    double length;  // what ffprobe finds for every stream
    // The take's index tells the copy's samples beforehand (a fragmented
    // take's too where its fragments are indexed): room is kept for the
    // header before the media, and the clip is written once.
    bool roomKept;
    QString soundCodec = QStringLiteral("aac");  // the take's
};

class SectionClipWriterTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(SectionClipWriterTest, TheRangeIsCutWithTheChosenTracks)
{
    const CutCase& c = GetParam();
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.") + c.container;
    test::TestTakeOptions options;
    options.seconds = 6;
    options.picture = c.picture;
    options.fragmented = c.fragmented;
    options.tracks = {{QStringLiteral("Programme"), test::clickTrackSource(), {}, c.soundCodec},
                      {QStringLiteral("Comms"), QStringLiteral("sine=f=660:r=48000"), {}, c.soundCodec}};
    ASSERT_TRUE(test::makeTestTake(take, options));

    RecordingSectionExport::Request request;
    request.source = take;
    request.destination = folder + QStringLiteral("/clip.") + c.container;
    request.audioTracks = c.tracks;
    request.dualMono = c.dualMono;
    request.start = c.start;
    request.end = c.end;
    const Expected<void> written = SectionClipWriter::write(request, [](const QString&, const QString&, const QString&) {});
    ASSERT_TRUE(written) << c.label << ": " << written.error().message.toStdString();

    const QStringList audio =
        test::ffprobeEntries(request.destination, QStringLiteral("stream=duration"), QStringLiteral("a"));
    ASSERT_EQ(audio.size(), c.audioStreams) << c.label;
    for (const QString& d : audio)
        EXPECT_NEAR(d.toDouble(), c.length, 0.03) << c.label;
    // Made to be passed on: the header before the media, written into the
    // room kept for it where the samples were known, else moved forward.
    const QStringList boxes = test::topLevelBoxes(request.destination);
    ASSERT_TRUE(boxes.contains(QStringLiteral("moov")) && boxes.contains(QStringLiteral("mdat"))) << c.label;
    EXPECT_LT(boxes.indexOf(QStringLiteral("moov")), boxes.indexOf(QStringLiteral("mdat"))) << c.label;
    // Between header and media the muxer's own placeholder for a long
    // media box, and before it the free box of the room left over.
    EXPECT_EQ(boxes.indexOf(QStringLiteral("mdat")) - boxes.indexOf(QStringLiteral("moov")), c.roomKept ? 3 : 2)
        << c.label << ": " << boxes.join(u' ').toStdString();
    if (c.roomKept) {
        EXPECT_EQ(boxes.value(boxes.indexOf(QStringLiteral("moov")) + 1), QStringLiteral("free")) << c.label;
    }
    const QStringList video =
        test::ffprobeEntries(request.destination, QStringLiteral("stream=duration"), QStringLiteral("v"));
    ASSERT_EQ(video.size(), c.picture ? 1 : 0) << c.label;
    if (c.picture) {
        EXPECT_NEAR(video.first().toDouble(), c.length, 0.06) << c.label;
    }

    // The programme's clicks (one a second) stay where the source has them,
    // as the ffmpeg tool decodes both.
    const auto firstClickAfter = [](const std::vector<float>& samples, double from) -> std::optional<double> {
        for (std::size_t i = std::size_t(std::max(0.0, from) * 48000); i < samples.size(); ++i) {
            if (samples[i] > 0.4f && (i == 0 || samples[i - 1] <= 0.4f))
                return double(i) / 48000;
        }
        return std::nullopt;
    };
    const auto inSource = firstClickAfter(test::audioStreamSamples(take, 0, 48000), c.start);
    const auto inClip = firstClickAfter(test::audioStreamSamples(request.destination, 0, 48000), 0);
    ASSERT_TRUE(inSource && inClip) << c.label;
    EXPECT_NEAR(*inClip, *inSource - c.start, 0.001) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Export, SectionClipWriterTest,
    ::testing::Values(
        CutCase{"QuickTime, every track", QStringLiteral("mov"), true, false, std::nullopt, false, 1.3, 4.3, 2, 3.0,
                true},
        CutCase{"a lone track written twice", QStringLiteral("mov"), true, false, QList<int>{0}, true, 2.5, 5, 2, 2.5,
                true},
        CutCase{"a lone track once without dual mono", QStringLiteral("mp4"), true, false, QList<int>{0}, false, 0.2,
                2, 1, 1.8, true},
        CutCase{"no picture", QStringLiteral("mov"), false, false, std::nullopt, false, 1.75, 3.25, 2, 1.5, true},
        CutCase{"fragmented take cut mid-fragment", QStringLiteral("mp4"), true, true, std::nullopt, false, 2.6, 4.4, 2,
                1.8, true},
        CutCase{"end past the take", QStringLiteral("mov"), true, false, std::nullopt, false, 4.5, 9, 2, 1.5, false},
        CutCase{"MPEG-4 with lossless sound, decoded and cut to the sample", QStringLiteral("mp4"), true, false,
                std::nullopt, false, 1.3, 4.3, 2, 3.0, true, QStringLiteral("alac")}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The packets of one stream ("a:1", "v:0") as ffprobe reads them: their
// times and the MD5 of their bytes; `stored`: every packet the file holds,
// also those its edit list hides.
QList<QPair<double, QString>> streamPackets(const QString& path, const QString& stream, bool stored = false)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-ignore_editlist", stored ? "1" : "0", "-select_streams", stream, "-show_data_hash", "MD5",
                   "-show_entries", "packet=pts_time,data_hash", "-of", "default=noprint_wrappers=1", path});
    if (!process.waitForFinished(60000))
        return {};
    QList<QPair<double, QString>> packets;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("pts_time=")))
            packets.append({line.mid(9).toDouble(), QString()});
        else if (line.startsWith(QLatin1String("data_hash=")) && !packets.isEmpty())
            packets.last().second = line.mid(10);
    }
    return packets;
}

// A clip's sound is the take's own: each track the clip's file can carry
// keeps its format, and every packet of it is one of the take's packets,
// unchanged, at its place in the take, as many as the range holds.
TEST(SectionClipWriterCopy, EachSoundTrackIsTheTakesOwnPacketsUnchanged)
{
    struct Case {
        const char* label;
        QString container;
        QString thirdCodec;
        std::optional<QList<int>> tracks;
        bool dualMono;
        QList<int> sourceOfStream;  // the take's track each clip stream comes from
        double start;
    };
    const Case cases[] = {
        {"MPEG-4, every track", QStringLiteral("mp4"), QStringLiteral("aac"), std::nullopt, false, {0, 1, 2}, 1.37},
        {"QuickTime, every track", QStringLiteral("mov"), QStringLiteral("pcm_s16le"), std::nullopt, false, {0, 1, 2},
         1.37},
        {"MPEG-4, the programme twice", QStringLiteral("mp4"), QStringLiteral("aac"), QList<int>{0}, true, {0, 0}, 1.37},
        // The take's key frames come every 0.48 s: this start is 0.06 s
        // after one, closer than the sound's packet before it.
        {"MPEG-4, every track, a cut just after a key frame", QStringLiteral("mp4"), QStringLiteral("aac"),
         std::nullopt, false, {0, 1, 2}, 1.50},
    };
    const double end = 4.21;
    for (const Case& c : cases) {
        const QString folder = test::makeTempDir();
        const QString take = folder + QStringLiteral("/take.") + c.container;
        test::TestTakeOptions options;
        options.seconds = 6;
        options.tracks = {{QStringLiteral("Programme"), test::clickTrackSource()},
                          {QStringLiteral("Comms"), QStringLiteral("sine=f=660:r=48000")},
                          {QStringLiteral("Stage"), QStringLiteral("sine=f=1200:r=48000"), {}, c.thirdCodec}};
        ASSERT_TRUE(test::makeTestTake(take, options)) << c.label;

        RecordingSectionExport::Request request;
        request.source = take;
        request.destination = folder + QStringLiteral("/clip.") + c.container;
        request.audioTracks = c.tracks;
        request.dualMono = c.dualMono;
        const double start = c.start;
        request.start = start;
        request.end = end;
        const Expected<void> written =
            SectionClipWriter::write(request, [](const QString&, const QString&, const QString&) {});
        ASSERT_TRUE(written) << c.label << ": " << written.error().message.toStdString();

        const QStringList sourceCodecs = test::ffprobeEntries(take, QStringLiteral("stream=codec_name"), QStringLiteral("a"));
        const QStringList clipCodecs =
            test::ffprobeEntries(request.destination, QStringLiteral("stream=codec_name"), QStringLiteral("a"));
        ASSERT_EQ(clipCodecs.size(), c.sourceOfStream.size()) << c.label;
        for (int stream = 0; stream < c.sourceOfStream.size(); ++stream) {
            const int from = c.sourceOfStream[stream];
            EXPECT_EQ(clipCodecs[stream], sourceCodecs.value(from)) << c.label << ", stream " << stream;
            const auto inTake = streamPackets(take, QStringLiteral("a:%1").arg(from));
            const auto inClip = streamPackets(request.destination, QStringLiteral("a:%1").arg(stream));
            ASSERT_FALSE(inTake.isEmpty()) << c.label;
            // The clip's packets are a run of the take's, unchanged and in
            // order, from one that starts at or before the start (the one
            // before it too, for the decoder) to one that reaches the end
            // (PCM's last keeps only the bytes up to the end).
            ASSERT_GT(inClip.size(), 2) << c.label;
            const double packetLength = inTake.size() > 1 ? inTake[1].first - inTake[0].first : 0;
            std::optional<qsizetype> first;
            for (qsizetype i = 0; i + inClip.size() <= inTake.size() && !first; ++i) {
                bool same = true;
                for (qsizetype k = 0; k + 1 < inClip.size() && same; ++k)
                    same = inTake[i + k].second == inClip[k].second;
                if (same)
                    first = i;
            }
            ASSERT_TRUE(first) << c.label << ", stream " << stream << ": the packets are not a run of the take's";
            EXPECT_LE(inTake[*first].first, start + 1e-6) << c.label << ", stream " << stream;
            EXPECT_GT(inTake[*first].first + 2 * packetLength, start) << c.label << ", stream " << stream;
            const double last = inTake[*first + inClip.size() - 1].first;
            EXPECT_GE(last + packetLength, end - 1e-6) << c.label << ", stream " << stream;
            EXPECT_LT(last, end) << c.label << ", stream " << stream;
        }

        // The picture's packets are the take's own from the key frame at or
        // before the start (the edit list hides the lead) to the last
        // picture that begins before the end, and no more are stored.
        const auto picturesInTake = streamPackets(take, QStringLiteral("v:0"));
        const auto picturesInClip = streamPackets(request.destination, QStringLiteral("v:0"), true);
        const QStringList keys = test::ffprobeEntries(take, QStringLiteral("packet=flags"), QStringLiteral("v:0"));
        ASSERT_EQ(keys.size(), picturesInTake.size()) << c.label;
        qsizetype key = -1;
        qsizetype past = 0;
        for (qsizetype i = 0; i < picturesInTake.size(); ++i) {
            if (keys[i].startsWith(u'K') && picturesInTake[i].first <= start + 1e-6)
                key = i;
            if (picturesInTake[i].first < end - 1e-6)
                past = i + 1;
        }
        ASSERT_GE(key, 0) << c.label;
        ASSERT_EQ(picturesInClip.size(), past - key) << c.label;
        for (qsizetype i = 0; i < picturesInClip.size(); ++i)
            EXPECT_EQ(picturesInClip[i].second, picturesInTake[key + i].second) << c.label << ", picture " << i;
    }
}

// Sound that ends before the picture, and a track the take does not have:
// both run the clip's length, the rest silence.
TEST(SectionClipWriterSilence, ShortAndMissingTracksRunTheClipsLength)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=3", "-f", "lavfi", "-i",
                                 "sine=f=440:r=48000:d=1", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-g", "25",
                                 "-c:a", "pcm_s16le", take}));
    const QString mute = folder + QStringLiteral("/mute.mov");
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=s=320x180:r=25:d=3", "-c:v", "mpeg4", "-g", "25", mute}));
    struct Case {
        const char* label;
        QString source;
        QString container;
        std::optional<QList<int>> tracks;
        bool stereo;
        bool dualMono;
        QStringList channels;  // per audio stream
    };
    const QString one = QStringLiteral("1");
    const Case cases[] = {
        {"short then missing", take, QStringLiteral("mov"), QList<int>{0, 1}, false, false, {one, one}},
        {"missing as a stereo pair", take, QStringLiteral("mp4"), QList<int>{1, 1}, true, false, {QStringLiteral("2")}},
        {"the programme twice of a take without sound", mute, QStringLiteral("mov"), std::nullopt, false, true,
         {one, one}},
        {"every track of a take without sound", mute, QStringLiteral("mov"), std::nullopt, false, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        RecordingSectionExport::Request request;
        request.source = c.source;
        request.destination = folder + QStringLiteral("/clip-%1.").arg(n++) + c.container;
        request.audioTracks = c.tracks;
        request.stereo = c.stereo;
        request.dualMono = c.dualMono;
        request.start = 0.5;
        request.end = 2.5;
        const Expected<void> written = SectionClipWriter::write(request, [](const QString&, const QString&, const QString&) {});
        ASSERT_TRUE(written) << c.label << ": " << written.error().message.toStdString();
        EXPECT_EQ(test::ffprobeEntries(request.destination, QStringLiteral("stream=channels"), QStringLiteral("a")),
                  c.channels)
            << c.label;
        for (const QString& d :
             test::ffprobeEntries(request.destination, QStringLiteral("stream=duration"), QStringLiteral("a")))
            EXPECT_NEAR(d.toDouble(), 2.0, 0.03) << c.label;
    }
}

TEST(SectionClipWriterFailures, UnknownFormatsAndMissingSourcesFail)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    RecordingSectionExport::Request request;
    request.source = take;
    request.destination = folder + QStringLiteral("/clip.avi");
    request.end = 1;
    Expected<void> written = SectionClipWriter::write(request);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, QStringLiteral("This recording format could not be exported."));

    request.destination = folder + QStringLiteral("/clip.mov");
    request.source = folder + QStringLiteral("/missing.mov");
    EXPECT_FALSE(SectionClipWriter::write(request));
    EXPECT_FALSE(QFileInfo::exists(request.destination));
}

TEST(SectionClipWriterFailures, AFailingHEVCEncoderFallsBackToTheTrimWithAWarning)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    RecordingSectionExport::Request request;
    request.source = take;
    request.destination = folder + QStringLiteral("/clip.mov");
    request.reencode = true;
    request.start = 0.5;
    request.end = 1.5;
    QStringList logged;
    const auto log = [&](const QString& level, const QString& category, const QString& m) {
        logged << level + u' ' + category + u' ' + m;
    };
    // The encoder of the picture (the writer's first input) fails.
    const auto encoderFails = [](MovieWriter::FaultPoint point, int input) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::encode && input == 0)
            return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::encoderFailed,
                             QStringLiteral("x265 refused the picture"));
        return std::nullopt;
    };
    ASSERT_TRUE(SectionClipWriter::write(request, log, encoderFails));
    EXPECT_EQ(logged, QStringList{QStringLiteral("WARN export HEVC section export failed (x265 refused the picture), "
                                                 "falling back to a passthrough trim.")});
    EXPECT_EQ(test::ffprobeEntries(request.destination, QStringLiteral("stream=codec_name"), QStringLiteral("v")),
              QStringList{QStringLiteral("mpeg4")});
    EXPECT_NEAR(test::ffprobeEntries(request.destination, QStringLiteral("format=duration")).value(0).toDouble(), 1.0,
                0.05);
}

TEST(SectionClipWriterFailures, OnlyThePicturesOwnFailuresFallBack)
{
    const QString folder = test::makeTempDir();
    const QString take = folder + QStringLiteral("/take.mov");
    ASSERT_TRUE(test::makeTestTake(take));
    RecordingSectionExport::Request request;
    request.source = take;
    request.destination = folder + QStringLiteral("/clip.mov");
    request.reencode = true;
    request.end = 1;
    QStringList logged;
    const auto log = [&](const QString&, const QString&, const QString& m) { logged << m; };
    // A full disk is no reason to cut the picture differently: it is the export's error.
    const auto diskFull = [](MovieWriter::FaultPoint point, int) -> std::optional<Error> {
        if (point == MovieWriter::FaultPoint::write)
            return makeError(QString::fromLatin1(MovieWriter::kErrorDomain), MovieWriter::diskFull,
                             QStringLiteral("No space left on device"));
        return std::nullopt;
    };
    const Expected<void> written = SectionClipWriter::write(request, log, diskFull);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, QStringLiteral("No space left on device"));
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(request.destination));

    // A take without a picture has nothing to re-encode: its sound is cut, without a warning.
    test::TestTakeOptions soundOnly;
    soundOnly.picture = false;
    const QString sound = folder + QStringLiteral("/sound.mov");
    ASSERT_TRUE(test::makeTestTake(sound, soundOnly));
    request.source = sound;
    ASSERT_TRUE(SectionClipWriter::write(request, log));
    EXPECT_TRUE(logged.isEmpty());
    EXPECT_EQ(test::ffprobeEntries(request.destination, QStringLiteral("stream=codec_type")),
              QStringList{QStringLiteral("audio")});
}

}  // namespace


}  // namespace SectionClipWriterTest_cpp
}  // namespace corvallet
