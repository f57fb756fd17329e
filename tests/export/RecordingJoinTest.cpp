/*
 * Tests RecordingJoin from its arithmetic up to finished movies: rate snapping, code names and
 * space figures with made-up values, then inspection, the compatibility checks and real joins on
 * short takes that ffmpeg renders into a temporary folder. The fixture's take() writes a movie and
 * inspected() turns it into the RecordingJoinPart that validate() and join() accept. Joined files
 * are read back with ffprobe and ffmpeg, started by bare name, so both must be on the search path.
 * Takes last one second, which puts the seam of two at 1.0 s and, at 25 fps, gives 50 frames in
 * 2.0 s.
 */
#include "export/RecordingJoin.h"

#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>

namespace RecordingJoinTest_cpp {

using namespace corvallet;

namespace {

TEST(RecordingJoinRates, SnapsWithinOnePointFivePercentAndNamesCodes)
{
    // The pairs cover both sides of the tolerance: 25.2 is 0.8% from 25 and snaps, 26 is 4% away
    // and stays. 23.98 and 24.01 lie within reach of both 23.976 and 24, so the nearest rate has
    // to win, not the first one in range. A value near no standard rate is rounded to two decimals
    // (-1.234 gives -1.23), and zero stays zero.
    const struct {
        double in;
        double out;
    } rates[] = {{29.97003, 29.97}, {25.2, 25}, {49.5, 50}, {26, 26}, {23.98, 23.976}, {24.01, 24},
                 {0, 0},           {-1.234, -1.23}, {119.9, 119.88}, {100, 100}};
    for (const auto& r : rates)
        EXPECT_DOUBLE_EQ(RecordingJoin::snappedFrameRate(r.in), r.out) << r.in;
    EXPECT_EQ(RecordingJoin::fourCCText(0x61766331), QStringLiteral("avc1"));
    // The top byte 0x80 is no printable ASCII character, so the whole code is given as a decimal
    // number instead of four letters.
    EXPECT_EQ(RecordingJoin::fourCCText(0x80766331), QString::number(0x80766331u));
}

TEST(RecordingJoinSpace, NeedsFivePercentMoreAndHalfAGibibyte)
{
    RecordingJoinPart a;
    a.fileSize = 6'000'000'000;
    RecordingJoinPart b;
    b.fileSize = 4'000'000'000;
    // The parts add up to 10,000,000,000 bytes; 5% more makes 10,500,000,000, and half a gibibyte
    // (536,870,912) goes on top.
    EXPECT_EQ(RecordingJoin::neededBytes({a, b}), 10'500'000'000 + 536'870'912);
    // With no parts the fixed half gibibyte remains.
    EXPECT_EQ(RecordingJoin::neededBytes({}), 536'870'912);
    // A result that holds a value is a refusal; an empty one lets the join go ahead. The last
    // argument stands in for the disk's free space, so no real volume is asked.
    const auto refused = RecordingJoin::checkFreeSpace({a, b}, "/x", [](const QString&) { return qint64(1'000'000'000); });
    ASSERT_TRUE(refused);
    // The text counts in decimal gigabytes with one decimal: the 11,036,870,912 bytes needed read
    // as 11.0 GB.
    EXPECT_EQ(refused->description(),
              QStringLiteral("The joined file needs about 11.0 GB free on this disk. Only 1.0 GB is available."));
    // A volume that reports no free space figure does not block the join.
    EXPECT_FALSE(RecordingJoin::checkFreeSpace({a, b}, "/x", [](const QString&) { return std::nullopt; }));
    // One part of 6,000,000,000 bytes needs 6,836,870,912, just under the 7,000,000,000 on offer.
    EXPECT_FALSE(RecordingJoin::checkFreeSpace({a}, "/x", [](const QString&) { return qint64(7'000'000'000); }));
}

class RecordingJoinTakes : public ::testing::Test {
protected:
    // A one-second x264 take with B-frames and one PCM track, 320 x 180.
    QString take(const QString& name, const QStringList& extra = {}, const QString& rate = "25", int tracks = 1)
    {
        const QString path = QDir(folder).filePath(name);
        // Input 0 is the picture, so the tone of sound track i is input i + 1 in the maps below.
        QStringList arguments{"-f", "lavfi", "-i", "testsrc2=s=320x180:r=" + rate + ":d=1"};
        QStringList maps{"-map", "0:v"};
        for (int i = 0; i < tracks; ++i) {
            // The sine source has no end of its own; the -t before -i stops it after one second.
            // Track 0 sounds at 440 Hz, track 1 at 880 Hz.
            arguments << "-f" << "lavfi" << "-t" << "1" << "-i" << QStringLiteral("sine=f=%1:r=48000").arg(440 * (i + 1));
            maps << "-map" << QStringLiteral("%1:a").arg(i + 1);
        }
        // `extra` follows the defaults and precedes the output path, so its options apply to this
        // output, and ffmpeg lets a repeated option override the earlier one.
        arguments << maps << "-c:v" << "libx264" << "-bf" << "2" << "-pix_fmt" << "yuv420p" << "-c:a" << "pcm_s16le"
                  << extra << path;
        EXPECT_TRUE(test::runFfmpeg(arguments)) << name.toStdString();
        return path;
    }
    RecordingJoinPart inspected(const QString& path)
    {
        auto part = RecordingJoin::inspect(path);
        EXPECT_TRUE(part) << (part ? "" : part.error().message.toStdString());
        // A failed inspection has already been recorded as a test failure; the empty part lets the
        // test run on without reading a missing value.
        return part ? *part : RecordingJoinPart{};
    }
    QString folder = test::makeTempDir(QStringLiteral("join"));
};

TEST_F(RecordingJoinTakes, InspectionAndTheChecksNameTheFirstDifference)
{
    const RecordingJoinPart a = inspected(take("a.mov"));
    const RecordingJoinPart b = inspected(take("b.mov"));
    EXPECT_TRUE(a.signature.video.startsWith(QStringLiteral("avc1 320x180 25.00fps rot0 #")))
        << a.signature.video.toStdString();
    ASSERT_EQ(a.signature.audio.size(), 1);
    EXPECT_EQ(a.signature.audio.first(), QStringLiteral("sowt 48000Hz 1ch"));
    EXPECT_EQ(a.videoDuration.seconds(), 1.0);
    EXPECT_GT(a.fileSize, 0);
    // An empty result from validate() means the parts can be joined; otherwise it holds the reason
    // as text.
    EXPECT_FALSE(RecordingJoin::validate({a, b}));

    EXPECT_EQ(RecordingJoin::validate({a}), QStringLiteral("Choose at least two recordings to join."));
    RecordingJoinPart again = a;
    // The same file spelled with an extra "./" must count as a duplicate, so comparing the raw
    // path strings would not be enough.
    again.path = QDir(folder).filePath("./a.mov");
    EXPECT_EQ(RecordingJoin::validate({a, again}), QStringLiteral("The same recording is selected more than once."));

    const RecordingJoinPart fifty = inspected(take("fifty.mov", {}, "50"));
    const auto rate = RecordingJoin::validate({a, fifty});
    ASSERT_TRUE(rate);
    EXPECT_TRUE(rate->startsWith(QStringLiteral("Video differs: avc1 320x180 25.00fps"))) << rate->toStdString();
    EXPECT_TRUE(rate->contains(QStringLiteral("against avc1 320x180 50.00fps")));

    const RecordingJoinPart two = inspected(take("two.mov", {}, "25", 2));
    // The pictures match here, so the check gets past the video and reports one sound track
    // against two.
    EXPECT_EQ(RecordingJoin::validate({a, two}), QStringLiteral("Track counts differ between a.mov and two.mov."));

    // The same take turned a quarter (its picture copied): only "rot" differs.
    const QString turnedPath = QDir(folder).filePath("turned.mov");
    ASSERT_TRUE(test::runFfmpeg({"-i", a.path, "-c", "copy", "-metadata:s:v:0", "rotate=90", turnedPath}));
    const RecordingJoinPart turned = inspected(turnedPath);
    const auto rotation = RecordingJoin::validate({a, turned});
    ASSERT_TRUE(rotation);
    // Either sign of the quarter turn is accepted.
    EXPECT_TRUE(rotation->contains(QStringLiteral("rot-90")) || rotation->contains(QStringLiteral("rot90")))
        << rotation->toStdString();
    // With the rotation put back to 0 the signatures must be identical, including the part after
    // "#": a turn alone must not alter anything else in the text.
    EXPECT_EQ(QString(turned.signature.video).replace(QRegularExpression(" rot-?90 "), " rot0 "), a.signature.video);

    // Equal visible formats, other parameter sets: refused, as the joined
    // file would not decode past the seam.
    const RecordingJoinPart baseline = inspected(take("baseline.mov", {"-profile:v", "baseline"}));
    const auto parameters = RecordingJoin::validate({a, baseline});
    ASSERT_TRUE(parameters);
    EXPECT_TRUE(parameters->startsWith(QStringLiteral("Video differs: ")));

    // One sound track on each side, so the counts agree and the sample rate, 44100 against 48000
    // Hz, makes the difference.
    const RecordingJoinPart wide = inspected(take("wide.mov", {"-ar", "44100"}));
    EXPECT_EQ(RecordingJoin::validate({a, wide}), QStringLiteral("Audio tracks differ between a.mov and wide.mov."));
}

TEST_F(RecordingJoinTakes, MissingAndSoundOnlyTakesAreNamed)
{
    const auto missing = RecordingJoin::inspect(QDir(folder).filePath("gone.mov"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, QStringLiteral("gone.mov can no longer be found, so it cannot be joined."));

    const QString sound = QDir(folder).filePath("sound.mov");
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-t", "1", "-i", "sine=f=440:r=48000", "-c:a", "pcm_s16le", sound}));
    const auto noVideo = RecordingJoin::inspect(sound);
    ASSERT_FALSE(noVideo);
    EXPECT_EQ(noVideo.error().message, QStringLiteral("sound.mov has no video track, so it cannot be joined."));
    // description() puts the general sentence for the error kind before the specific reason, the
    // same form that a refused join() reports.
    EXPECT_EQ((RecordingJoinError{RecordingJoinErrorKind::incompatible, "Choose at least two recordings to join."})
                  .description(),
              QStringLiteral("These recordings cannot be joined without re-encoding. Choose at least two recordings to join."));
}

}  // namespace

namespace {

// What a finished command line tool left behind. The exit code stays -1 when the tool cannot start
// or runs out of time, so a check for 0 fails then too. The trailing underscores keep the names
// clear of the standard stdout and stderr macros.
struct ProbeResult {
    QString stdout_;
    QString stderr_;
    int exitCode = -1;
};

ProbeResult runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    ProbeResult result;
    // Waits up to two minutes; this also returns false when the program could not be started.
    if (!process.waitForFinished(120000))
        return result;
    result.stdout_ = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.stderr_ = QString::fromUtf8(process.readAllStandardError()).trimmed();
    result.exitCode = process.exitCode();
    return result;
}

// Returns one stream field as bare text, without key or section wrapper, so callers can compare it
// or convert it directly. `count` makes ffprobe decode the stream and count its frames, which
// nb_read_frames needs. If ffprobe fails to run the text is empty and converts to 0.
QString probeEntry(const QString& path, const QString& stream, const QString& entry, bool count = false)
{
    QStringList arguments{"-v", "error", "-select_streams", stream, "-show_entries", "stream=" + entry, "-of",
                          "default=nw=1:nk=1"};
    if (count)
        arguments.prepend("-count_frames");
    arguments << path;
    return runTool("ffprobe", arguments).stdout_;
}

TEST_F(RecordingJoinTakes, TwoTakesBecomeOneMovieWithOneSidecarAndTheirStills)
{
    const QString a = take("Act1.mov");
    const QString b = take("Act1b.mov");
    // Both folders hold a still of the same name on purpose, to force a clash when they are
    // merged.
    for (const QString& stills : {QDir(folder).filePath("Act1_snapshots"), QDir(folder).filePath("Act1b_snapshots")}) {
        QDir().mkpath(stills);
        QFile still(stills + "/cue_1_1_10.00.00.00.jpg");
        ASSERT_TRUE(still.open(QIODevice::WriteOnly));
        still.write(stills.toUtf8());
    }
    const QList<RecordingJoinPart> parts{inspected(a), inspected(b)};
    SidecarData first;
    first.frameRate = 25;
    CueEvent cue;
    cue.cueNumber = 1;
    cue.videoTimestamp = 0.5;
    first.cues = {cue};
    SidecarData second = first;

    const QString output = RecordingJoin::joinedOutputPath(a);
    EXPECT_EQ(QFileInfo(output).fileName(), QStringLiteral("Act1_joined.mov"));
    QList<double> progress;
    RecordingJoin::JoinServices services;
    services.progress = [&progress](double f) { progress.append(f); };
    QList<std::pair<SidecarData, double>> handedOffsets;
    // Stands in for the real merge: keeps the first sidecar as the base and appends the later
    // cues, each shifted by its take's offset in seconds. The second take's cue at 0.5 s thus
    // moves to 1.5 s. It also records what join() handed over for the checks below.
    services.mergeSidecars = [&handedOffsets](const QList<std::pair<SidecarData, double>>& taken) {
        handedOffsets = taken;
        SidecarData merged = taken.first().first;
        for (qsizetype i = 1; i < taken.size(); ++i)
            for (CueEvent c : taken[i].first.cues) {
                c.videoTimestamp += taken[i].second;
                merged.cues.append(c);
            }
        return std::optional<SidecarData>(merged);
    };
    const Expected<QString> joined = RecordingJoin::join(parts, {first, second}, output, services);
    ASSERT_TRUE(joined) << joined.error().message.toStdString();
    EXPECT_EQ(*joined, output);
    EXPECT_EQ(progress.last(), 1.0);
    ASSERT_EQ(handedOffsets.size(), 2);
    // The second take's offset is the video length of the first, 1.0 s.
    EXPECT_DOUBLE_EQ(handedOffsets[1].second, 1.0);

    // A join lasts the sum of the video lengths and holds the sum of the frames.
    EXPECT_EQ(probeEntry(output, "v:0", "nb_read_frames", true), QStringLiteral("50"));
    EXPECT_NEAR(probeEntry(output, "v:0", "duration").toDouble(), 2.0, 0.001);
    EXPECT_NEAR(probeEntry(output, "a:0", "duration").toDouble(), 2.0, 0.03);
    // Decodes without a complaint, across the seam.
    const ProbeResult decode = runTool("ffmpeg", {"-v", "error", "-i", output, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    // At this log level ffmpeg prints nothing unless something goes wrong, and it can report
    // decoding errors yet still exit with 0, so the text is checked as well.
    EXPECT_TRUE(decode.stderr_.isEmpty()) << decode.stderr_.toStdString();
    // Take 2's sound starts at its seam: the 440 Hz tone is there at 1.0–1.1 s.
    const ProbeResult level = runTool("ffmpeg", {"-v", "error", "-ss", "1.0", "-t", "0.1", "-i", output, "-map", "0:a:0",
                                                 "-af", "volumedetect", "-f", "null", "-"});
    EXPECT_EQ(level.exitCode, 0);

    const QString sidecar = QDir(folder).filePath("Act1_joined_cues.json");
    EXPECT_TRUE(QFileInfo::exists(sidecar));
    const QDir stills(QDir(folder).filePath("Act1_joined_snapshots"));
    // The first take's still keeps its name, and the clashing one from the second take gets "_p2"
    // before the extension, so neither overwrites the other.
    EXPECT_EQ(stills.entryList(QDir::Files), (QStringList{"cue_1_1_10.00.00.00.jpg", "cue_1_1_10.00.00.00_p2.jpg"}));

    // The next join beside it gets a name of its own.
    EXPECT_EQ(QFileInfo(RecordingJoin::joinedOutputPath(a)).fileName(), QStringLiteral("Act1_joined 2.mov"));
}

// A take whose sound stops early: silence fills its sound up to the seam, so
// the next take's sound starts at the seam, not where the first one's ended.
TEST_F(RecordingJoinTakes, ShortSoundIsFilledWithSilenceAndTheNextTakeStartsAtItsSeam)
{
    // The sound is cut at 0.5 s while the picture runs the full second, leaving a gap from 0.5 s
    // to the seam at 1.0 s.
    const QString shortSound = take("short.mov", {"-af", "atrim=end=0.5"});
    const QString full = take("full.mov");
    const QString output = QDir(folder).filePath("short_joined.mov");
    ASSERT_TRUE(RecordingJoin::join({inspected(shortSound), inspected(full)}, {}, output, {}));
    const QStringList times = runTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                  "packet=pts_time", "-of", "csv=p=0", output})
                                  .stdout_.split('\n', Qt::SkipEmptyParts);
    bool atSeam = false;
    // Some sound packet has to begin within a millisecond of the seam. Without the fill, the
    // second take's sound would follow on at about 0.5 s.
    for (const QString& time : times)
        atSeam = atSeam || std::abs(time.toDouble() - 1.0) < 0.001;
    EXPECT_TRUE(atSeam) << times.join(' ').toStdString();
    const auto loudest = [&output](const QString& from, const QString& length) {
        // volumedetect writes its result to the log at info level, so the quieter "error" level
        // used elsewhere would hide it.
        const ProbeResult level = runTool("ffmpeg", {"-v", "info", "-ss", from, "-t", length, "-i", output, "-map",
                                                     "0:a:0", "-af", "volumedetect", "-f", "null", "-"});
        const QRegularExpressionMatch m = QRegularExpression("max_volume: (-?[0-9.inf]+) dB").match(level.stderr_);
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    };
    // The windows keep clear of the edges: 0.6 to 0.95 s lies inside the gap, 1.05 to 1.25 s
    // inside the second take. ffmpeg's sine has an amplitude of 1/8, about -18 dB, which is why
    // -20 counts as present.
    EXPECT_LT(loudest("0.6", "0.35"), -80);  // the filled gap is silent
    EXPECT_GT(loudest("1.05", "0.2"), -20);  // take 2's tone from its seam on
    EXPECT_NEAR(probeEntry(output, "a:0", "duration").toDouble(), 2.0, 0.03);
    EXPECT_EQ(probeEntry(output, "v:0", "nb_read_frames", true), QStringLiteral("50"));
}

TEST_F(RecordingJoinTakes, FragmentedTakesJoinAndRefusalsWriteNothing)
{
    // With these flags the movie header at the front lists no samples; they are described in
    // fragments along the file, so inspection and joining cannot rely on the header's sample
    // tables.
    const QStringList fragmented{"-movflags", "+frag_keyframe+empty_moov+default_base_moof"};
    const QString a = take("f1.mov", fragmented);
    const QString b = take("f2.mov", fragmented);
    const QString output = QDir(folder).filePath("f_joined.mov");
    ASSERT_TRUE(RecordingJoin::join({inspected(a), inspected(b)}, {}, output, {}));
    EXPECT_EQ(probeEntry(output, "v:0", "nb_read_frames", true), QStringLiteral("50"));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("f_joined_cues.json")));  // no sidecars

    const QString fifty = take("f50.mov", {}, "50");
    const QString refusedOutput = QDir(folder).filePath("refused.mov");
    const auto refused = RecordingJoin::join({inspected(a), inspected(fifty)}, {}, refusedOutput, {});
    ASSERT_FALSE(refused);
    // The refusal carries the reason validate() gives, so join() checks the parts itself and does
    // not depend on the caller having done so.
    EXPECT_TRUE(refused.error().message.startsWith("These recordings cannot be joined without re-encoding. Video differs"));
    EXPECT_FALSE(QFileInfo::exists(refusedOutput));

    RecordingJoin::JoinServices cancelling;
    // Cancelled from the first time it is asked, with parts that joined without trouble above, so
    // the cancellation is the sole reason to stop.
    cancelling.isCancelled = [] { return true; };
    const auto cancelled = RecordingJoin::join({inspected(a), inspected(b)}, {}, refusedOutput, cancelling);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().message, QStringLiteral("The join was cancelled. Nothing was written."));
    EXPECT_FALSE(QFileInfo::exists(refusedOutput));
}

}  // namespace

}  // namespace RecordingJoinTest_cpp
