#include "timecode/TimecodeRecovery.h"

#include "platform/media/AudioBuffer.h"
#include "platform/media/MovieTrack.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"
#include "timecode/LTCSynth.h"
#include "model/Timecode.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace TimecodeRecoveryTest_cpp {

using namespace corvallet;
namespace TR = corvallet::TimecodeRecovery;

namespace {

// ---- the small routines -------------------------------------------------

TEST(TimecodeRecoveryTextTest, TimecodeTextOfMediaSeconds)
{
    const struct {
        double seconds;
        double rate;
        const char* expected;
    } cases[] = {
        {3661.5, 25, "01:01:01:13"},
        {10.97, 29.97, "00:00:10:29"},
        {10.99, 29.97, "00:00:11:00"},
        {5, NAN, "00:00:05:00"},
        {1.5, 30, "00:00:01:15"},
        {2.7, 0.2, "00:00:03:00"},     // rates at or below 1 count as 1
        {0.99, 1000, "00:00:00:238"},  // and above 240 as 240
        {-3, 25, "00:00:00:00"},     // before the take: the zero label
        {360000, 25, "100:00:00:00"},  // hours do not wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ(TR::timecodeText(c.seconds, c.rate).toStdString(), c.expected) << c.seconds << " @ " << c.rate;
}

// Frames count in frames of the rate they were read at: at 30 fps frame 15
// is half a second, not 0.6 s as it would be as a twenty-fifth.
TEST(TimecodeRecoveryTextTest, SecondsFromLTCTextFollowTheRate)
{
    EXPECT_DOUBLE_EQ(*TR::secondsFromLTCText(u"00:00:01:15", 30), 1.5);
    EXPECT_DOUBLE_EQ(*TR::secondsFromLTCText(u"00:00:01:15", 29.97), 1.5);
    EXPECT_DOUBLE_EQ(*TR::secondsFromLTCText(u"00:00:01:15", 25), 1.6);
    EXPECT_DOUBLE_EQ(*TR::secondsFromLTCText(u"01:02:03:12", 24), 3723.5);
    // Drop-frame labels are read too, so such takes can be stamped.
    EXPECT_DOUBLE_EQ(*TR::secondsFromLTCText(u"00:01:00;02", 29.97), 60 + 2.0 / 30);
    EXPECT_FALSE(TR::secondsFromLTCText(u"01:00:00", 25));
    EXPECT_FALSE(TR::secondsFromLTCText(u"", 25));
    EXPECT_FALSE(TR::secondsFromLTCText(u"01:00:00:00:00", 25));
}

TEST(TimecodeRecoveryTextTest, ChannelSamplesClampTheChannel)
{
    const AudioBuffer stereo =
        AudioBuffer::fromSamples(AudioBuffer::Layout::interleaved, 2, {1, 2, 3, 4, 5, 6}, 48000);
    const auto five = TR::channelSamples(stereo, 5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->first, (std::vector<float>{2, 4, 6}));
    EXPECT_EQ(five->second, 48000);
    EXPECT_EQ(TR::channelSamples(stereo, -1)->first, (std::vector<float>{1, 3, 5}));
    EXPECT_FALSE(TR::channelSamples(AudioBuffer(), 0));
    MovieTrack track;
    EXPECT_EQ(TR::channelCount(track), 1);
    track.channelCount = 6;
    EXPECT_EQ(TR::channelCount(track), 6);
}

// ---- runs of locks --------------------------------------------------------

QList<TR::Lock> lockRun(double start, std::int64_t firstFrame, int count, double rate, double step = 0)
{
    const double dt = step > 0 ? step : 1 / rate;
    QList<TR::Lock> locks;
    for (int i = 0; i < count; ++i)
        locks.append(TR::Lock{start + i * dt, firstFrame + std::llround(i * dt * rate)});
    return locks;
}

TEST(TimecodeRecoverySegmentsTest, RunsSplitOnGapsAndJumps)
{
    const std::int64_t ten = 10 * 3600 * 25;
    // Readings 2.0 s apart whose labels advance by R × 2 stay in one run.
    QList<TR::Lock> locks = lockRun(0, ten, 6, 25);
    locks.append(lockRun(0.2 + 2.0, ten + 5 + 50, 3, 25));
    auto segments = TR::segmentsFromLocks(locks, 25, false);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_EQ(segments[0].startLTC, QStringLiteral("10:00:00:00"));
    EXPECT_EQ(segments[0].endLTC, QStringLiteral("10:00:02:07"));
    EXPECT_EQ(segments[0].source, TimecodeSource::ltcAudio);
    EXPECT_FALSE(segments[0].sourceDetail);

    // 2.01 s apart: two runs, and the short second one is dropped.
    locks = lockRun(0, ten, 6, 25);
    locks.append(TR::Lock{0.2 + 2.01, ten + 5 + 50});
    EXPECT_EQ(TR::segmentsFromLocks(locks, 25, false).size(), 1);
    EXPECT_DOUBLE_EQ(TR::segmentsFromLocks(locks, 25, false)[0].duration, 0.2);

    // At 25 fps, 40 ms on and four frames on splits (|4 - 1| > 2); three does not.
    for (const auto& [step, runs] : {std::pair{3, 1}, std::pair{4, 2}}) {
        locks = lockRun(0, ten, 6, 25);
        locks.append(lockRun(0.24, ten + 5 + step, 6, 25));
        EXPECT_EQ(TR::segmentsFromLocks(locks, 25, false).size(), runs) << step;
    }
}

TEST(TimecodeRecoverySegmentsTest, ShortRunsAreDroppedAndOrderIsByTime)
{
    const std::int64_t base = 1000;
    QList<TR::Lock> locks = lockRun(0, base, 5, 25);           // five: dropped
    locks.append(lockRun(10, base + 5000, 6, 25));             // six: kept
    std::reverse(locks.begin(), locks.end());
    const auto segments = TR::segmentsFromLocks(locks, 25, false);
    ASSERT_EQ(segments.size(), 1);
    EXPECT_DOUBLE_EQ(segments[0].startTime, 10);
    EXPECT_NEAR(segments[0].duration, 0.2, 1e-9);
    EXPECT_TRUE(TR::segmentsFromLocks(locks, 0, false).isEmpty());
    EXPECT_TRUE(TR::segmentsFromLocks(locks, NAN, false).isEmpty());
    // Drop-frame labels print with ";".
    const auto df = TR::segmentsFromLocks(lockRun(0, 1800, 6, 29.97), 29.97, true);
    ASSERT_EQ(df.size(), 1);
    EXPECT_EQ(df[0].startLTC, QStringLiteral("00:01:00;02"));
}

TEST(TimecodeRecoverySegmentsTest, PairsSplitOnGapsAndOffsetJumpsWithAMedianOffset)
{
    TR::Pairs pairs;
    for (int i = 0; i < 10; ++i)
        pairs.emplace_back(1.0 + i * 0.1, 100.0 + i * 0.1 + (i == 3 ? 0.2 : 0.0));
    for (int i = 0; i < 5; ++i)  // five: dropped
        pairs.emplace_back(3.0 + i * 0.1, 500.0 + i * 0.1);
    for (int i = 0; i < 8; ++i)  // after a jump of the offset
        pairs.emplace_back(3.5 + i * 0.1, 700.0 + i * 0.1);
    const auto segments = TR::segmentsFromPairs(pairs);
    ASSERT_EQ(segments.size(), 2);
    EXPECT_DOUBLE_EQ(segments[0].startVideo, 1.0);
    EXPECT_NEAR(segments[0].endVideo, 1.9, 1e-9);
    EXPECT_NEAR(segments[0].offset, 99.0, 1e-9);  // the odd reading does not move the median
    EXPECT_NEAR(segments[1].offset, 696.5, 1e-9);
}

// ---- real takes -----------------------------------------------------------

using test::runFfmpeg;

struct LTCRun {
    double start;
    double end;
    const char* firstLabel;
};

// Two runs of LTC with a gap between them and a jump in the labels.
const LTCRun kRuns[] = {{0.5, 4.0, "10:00:00:00"}, {5.0, 9.0, "10:20:00:00"}};
constexpr double kTakeSeconds = 9.5;

struct TakeCase {
    const char* name;
    const char* container;  // file suffix
    const char* ltcCodec;
    double fps;
    bool dropFrame = false;
};

void PrintTo(const TakeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimecodeRecoveryTakeTest : public ::testing::TestWithParam<TakeCase> {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            CORVALLET_MISSING() << "ffmpeg is not installed";
        const TakeCase& c = GetParam();
        m_dir = test::makeTempDir(QStringLiteral("take"));
        QList<LTCSection> sections;
        for (const LTCRun& run : kRuns) {
            LTCSection section;
            section.id = QUuid::createUuid();
            section.startTime = run.start;
            section.endTime = run.end;
            section.startLTC = QString::fromLatin1(run.firstLabel);
            if (c.dropFrame)
                section.startLTC[8] = QLatin1Char(';');
            sections.append(section);
        }
        ASSERT_TRUE(test::writeLTCWav(m_dir + "/ltc.wav", sections, c.fps, kTakeSeconds));
    }

    // A take as the recorder writes one: picture, programme sound, and the
    // LTC on an audio track named "LTC" (or as told).
    QString makeTake(const QString& ltcHandler, const QString& ltcLanguage = QString())
    {
        const TakeCase& c = GetParam();
        const QString path = m_dir + "/take-" + ltcHandler + "." + c.container;
        test::LTCTakeOptions options;
        options.ltcHandler = ltcHandler;
        options.ltcLanguage = ltcLanguage;
        options.ltcCodec = QString::fromLatin1(c.ltcCodec);
        EXPECT_TRUE(test::makeLTCTake(path, m_dir + "/ltc.wav", kTakeSeconds, options));
        return path;
    }

    // How many frames a label lies from the one the synthesiser wrote into
    // the frame running at `mediaTime` (frames begin at whole multiples of
    // 1 / fps; a run's labels count on from its first at its start).
    static std::int64_t framesOff(const QString& label, double mediaTime, const LTCRun& run, double fps)
    {
        // No frame numbers are dropped inside the runs (minutes 00 and 20),
        // so drop-frame and plain labels count alike here.
        const auto plain = [fps](QString text) { return Timecode::parse(text.replace(';', ':'), false, fps); };
        const auto read = plain(label);
        const auto first = plain(QString::fromLatin1(run.firstLabel));
        if (!read || !first)
            return 1000000;
        const auto frame = static_cast<double>(std::llround(mediaTime * fps));
        const std::int64_t expected = first->totalFrames() + std::llround(frame - run.start * fps);
        return std::llabs(read->totalFrames() - expected);
    }

    // A tenth into the frame nearest `seconds`: clear of frame boundaries.
    static double inFrame(double seconds, double fps) { return (std::round(seconds * fps) + 0.1) / fps; }

    QString m_dir;
};

TEST_P(TimecodeRecoveryTakeTest, ScanFindsBothRunsOfTheLTCTrack)
{
    const double fps = GetParam().fps;
    const auto result = TR::recoverFromAudio(makeTake(QStringLiteral("LTC")));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->segments.size(), 2);
    // About one lock per frame over both runs.
    EXPECT_GE(result->lockCount, int(6.5 * fps));
    EXPECT_LE(result->lockCount, int(7.6 * fps));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const TimecodeSegment& segment = result->segments[i];
        const LTCRun& run = kRuns[i];
        EXPECT_NEAR(segment.startTime, run.start, 0.1);
        EXPECT_NEAR(segment.startTime + segment.duration, run.end, 0.1);
        // Each label sits where its frame begins.
        EXPECT_EQ(framesOff(segment.startLTC, segment.startTime, run, fps), 0) << segment.startLTC.toStdString();
        EXPECT_EQ(framesOff(segment.endLTC, segment.startTime + segment.duration, run, fps), 0)
            << segment.endLTC.toStdString();
        EXPECT_EQ(segment.source, TimecodeSource::ltcAudio);
        // The numbering the tape used comes back: ";" before drop-frame frames.
        EXPECT_EQ(segment.startLTC.contains(';'), GetParam().dropFrame);
    }
}

TEST_P(TimecodeRecoveryTakeTest, RecoveryStampsCuesAtTheTakesRate)
{
    const double fps = GetParam().fps;
    const QUuid inFirst = QUuid::createUuid();
    const QUuid inSecond = QUuid::createUuid();
    const QUuid outside = QUuid::createUuid();
    const double first = inFrame(2.0, fps);
    const double second = inFrame(7.3, fps);
    const auto result = TR::recover(makeTake(QStringLiteral("LTC")),
                                    {{inFirst, first}, {inSecond, second}, {outside, 30.0}}, fps);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->track, 1);  // the programme track carries no LTC
    EXPECT_EQ(result->channel, 0);
    ASSERT_EQ(result->segments.size(), 2);
    EXPECT_GE(result->lockCount, int(6.5 * fps));
    EXPECT_NEAR(result->segments[0].startTime, kRuns[0].start, 0.1);
    EXPECT_NEAR(result->segments[1].startTime, kRuns[1].start, 0.1);
    EXPECT_LE(framesOff(result->segments[1].startLTC, result->segments[1].startTime, kRuns[1], fps), 1);
    // Stamps name the frame the cue fell in, at the take's own rate.
    ASSERT_TRUE(result->stampedLTC.contains(inFirst));
    ASSERT_TRUE(result->stampedLTC.contains(inSecond));
    EXPECT_FALSE(result->stampedLTC.contains(outside));
    EXPECT_EQ(framesOff(result->stampedLTC.value(inFirst), first, kRuns[0], fps), 0)
        << result->stampedLTC.value(inFirst).toStdString();
    EXPECT_EQ(framesOff(result->stampedLTC.value(inSecond), second, kRuns[1], fps), 0)
        << result->stampedLTC.value(inSecond).toStdString();
}

TEST_P(TimecodeRecoveryTakeTest, OnlyTheNamedTrackIsScanned)
{
    const QString unnamed = makeTake(QStringLiteral("Comms"));
    EXPECT_FALSE(TR::recoverFromAudio(unnamed));
    // The stamping recovery searches every track and still finds it.
    EXPECT_TRUE(TR::recover(unnamed, {}, GetParam().fps));
    // Older takes mark the track by language only; MOV cannot store "zxx".
    if (QString::fromLatin1(GetParam().container) == QLatin1String("mp4")) {
        const auto marked = TR::recoverFromAudio(makeTake(QStringLiteral("Timecode"), QStringLiteral("zxx")));
        ASSERT_TRUE(marked);
        EXPECT_EQ(marked->segments.size(), 2);
    }
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(TR::recoverFromAudio(makeTake(QStringLiteral("LTC")), cancelled));
}

INSTANTIATE_TEST_SUITE_P(Takes, TimecodeRecoveryTakeTest,
                         ::testing::Values(TakeCase{"MovPcm25", "mov", "pcm_s16le", 25},
                                           TakeCase{"Mp4Aac30", "mp4", "aac", 30},
                                           TakeCase{"MovPcm24", "mov", "pcm_s16le", 24},
                                           TakeCase{"MovPcm2997DropFrame", "mov", "pcm_s16le", 29.97, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that are not takes give nothing, without a crash.
TEST(TimecodeRecoveryFilesTest, BadFilesGiveNothing)
{
    const QString dir = test::makeTempDir(QStringLiteral("bad"));
    EXPECT_FALSE(TR::recoverFromAudio(dir + "/missing.mov"));
    EXPECT_FALSE(TR::recover(dir + "/missing.mov", {}, 25));
    QFile garbage(dir + "/garbage.mov");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(100000, '\x5a'));
    garbage.close();
    EXPECT_FALSE(TR::recoverFromAudio(garbage.fileName()));
    EXPECT_FALSE(TR::recover(garbage.fileName(), {}, 25));
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        return;
    // Silence and noise on the LTC track: nothing locks.
    const QString noise = dir + "/noise.mov";
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "anoisesrc=d=3:r=48000:a=0.5", "-c:a", "pcm_s16le",
                           "-metadata:s:a:0", "handler_name=LTC", noise}));
    EXPECT_FALSE(TR::recoverFromAudio(noise));
    EXPECT_FALSE(TR::recover(noise, {}, 25));
}

}  // namespace

// ---- the runs of the best channel's readings --------------------------------

namespace {

TR::Pairs readingsFrom(double start, double step, int count, double offset)
{
    TR::Pairs pairs;
    for (int i = 0; i < count; ++i)
        pairs.emplace_back(start + step * i, start + step * i + offset);
    return pairs;
}

}  // namespace

TEST(TimecodeRecoveryReadingsTest, TwentyReadingsAreNotEnoughTwentyOneAre)
{
    EXPECT_FALSE(TR::resultFromReadings(readingsFrom(1.0, 0.25, 20, 99), 0, 0, {}, 25));
    const auto result = TR::resultFromReadings(readingsFrom(1.0, 0.25, 21, 99), 2, 1, {}, 25);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->lockCount, 21);
    EXPECT_EQ(result->track, 2);
    EXPECT_EQ(result->channel, 1);
    ASSERT_EQ(result->segments.size(), 1);
    EXPECT_DOUBLE_EQ(result->segments[0].startTime, 1.0);
    EXPECT_DOUBLE_EQ(result->segments[0].duration, 5.0);
    EXPECT_EQ(result->segments[0].startLTC, QStringLiteral("00:01:40:00"));
    EXPECT_EQ(result->segments[0].endLTC, QStringLiteral("00:01:45:00"));
    EXPECT_EQ(result->segments[0].source, TimecodeSource::ltcAudio);
    EXPECT_FALSE(result->segments[0].sourceDetail);

    // Enough readings, but in runs of five: nothing.
    TR::Pairs fives;
    for (int run = 0; run < 5; ++run) {
        const TR::Pairs part = readingsFrom(run * 10.0, 0.25, 5, run * 100.0);
        fives.insert(fives.end(), part.begin(), part.end());
    }
    EXPECT_FALSE(TR::resultFromReadings(fives, 0, 0, {}, 25));
}

TEST(TimecodeRecoveryReadingsTest, RunsBreakBeyondTwoSecondsOrHalfASecondOfOffset)
{
    struct Case {
        const char* what;
        double gap;          // media time between the 6th and 7th reading
        double offsetShift;  // change of the offset there
        int runs;
    };
    for (const Case& c : {Case{"exactly 2 s", 2.0, 0, 1}, Case{"2.01 s", 2.01, 0, 2}, Case{"offset 0.5", 0.25, 0.5, 1},
                          Case{"offset 0.625", 0.25, 0.625, 2}}) {
        SCOPED_TRACE(c.what);
        TR::Pairs pairs = readingsFrom(1.0, 0.25, 6, 10);
        const TR::Pairs second = readingsFrom(2.25 + c.gap, 0.25, 6, 10 + c.offsetShift);
        pairs.insert(pairs.end(), second.begin(), second.end());
        EXPECT_EQ(TR::segmentsFromPairs(pairs).size(), c.runs);
    }
    // A drift of 0.4 s from each reading to the next never splits, and the
    // median of an even count is the upper middle offset.
    TR::Pairs drifting;
    for (int i = 0; i < 6; ++i)
        drifting.emplace_back(1.0 + i, 1.0 + i + 1.0 + 0.4 * i);
    const auto runs = TR::segmentsFromPairs(drifting);
    ASSERT_EQ(runs.size(), 1);
    EXPECT_NEAR(runs[0].offset, 2.2, 1e-9);
}

TEST(TimecodeRecoveryReadingsTest, CuesAreStampedFromTheFirstRunWithinHalfASecond)
{
    TR::Pairs pairs = readingsFrom(10.0, 0.4, 6, 100);       // 10.0 ... 12.0
    const TR::Pairs later = readingsFrom(12.75, 0.25, 15, 200);  // 12.75 ... 16.25
    pairs.insert(pairs.end(), later.begin(), later.end());
    const QUuid before = QUuid::createUuid();
    const QUuid between = QUuid::createUuid();
    const QUuid after = QUuid::createUuid();
    const QUuid twice = QUuid::createUuid();
    const QList<std::pair<QUuid, double>> cues{
        {before, 9.5}, {between, 12.4}, {after, 16.85}, {twice, 10.5}, {twice, 13.0}};
    const auto result = TR::resultFromReadings(pairs, 0, 0, cues, 25);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->segments.size(), 2);
    EXPECT_EQ(result->stampedLTC.value(before), QStringLiteral("00:01:49:13"));   // 109.5 s
    EXPECT_EQ(result->stampedLTC.value(between), QStringLiteral("00:01:52:10"));  // the earlier run: 112.4 s
    EXPECT_FALSE(result->stampedLTC.contains(after));
    EXPECT_EQ(result->stampedLTC.value(twice), QStringLiteral("00:03:33:00"));  // the later reference wins
    EXPECT_EQ(result->stampedLTC.size(), 3);
}

TEST(TimecodeRecoveryReadingsTest, SortsKeepTheDecodingOrderOfEqualTimes)
{
    TR::Pairs readings{{1.0, 11.0}, {0.5, 5.0}, {1.0, 12.0}, {0.25, 1.0}, {1.0, 13.0}};
    TR::sortReadings(readings);
    EXPECT_EQ(readings, (TR::Pairs{{0.25, 1.0}, {0.5, 5.0}, {1.0, 11.0}, {1.0, 12.0}, {1.0, 13.0}}));

    QList<TR::Lock> locks{{2.0, 7}, {1.0, 3}, {2.0, 5}, {2.0, 6}};
    TR::sortLocks(locks);
    EXPECT_EQ(locks, (QList<TR::Lock>{{1.0, 3}, {2.0, 7}, {2.0, 5}, {2.0, 6}}));
}

}  // namespace TimecodeRecoveryTest_cpp
