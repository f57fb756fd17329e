/*
 * Checks the peaks that the waveform analyser reads from movie files, and the plain functions
 * behind them. ffmpeg writes a few short files with known levels into one temporary folder, and
 * the tests compare runs of returned buckets with those levels. A whole-file overview is scaled so
 * that its loudest bucket is 1, while a time window gives raw peaks; the same 0.25 passage reads
 * 0.5 in the first and 0.25 in the second. Most cases use the blocking calls, and one test goes
 * through the coroutine tasks. The folder pointer and the success flag are static, so the tests of
 * a suite share them.
 */
#include "audio/WaveformAnalyzer.h"

#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

namespace WaveformAnalyzerTest_cpp {

using namespace corvallet;

namespace {

// QCoro::waitFor needs a default-constructible result; Expected has none.
std::optional<Expected<QList<float>>> waitForWaveform(QCoro::Task<Expected<QList<float>>> task)
{
    // Starts empty and is filled in place by the coroutine, so no default Expected is needed.
    // Callers dereference the result without a check.
    std::optional<Expected<QList<float>>> out;
    // The closure is a temporary and captures by reference, so the coroutine has to finish within
    // this statement. waitFor runs an event loop until it does.
    QCoro::waitFor([&]() -> QCoro::Task<void> { out.emplace(co_await std::move(task)); }());
    return out;
}

// Files made by the ffmpeg tool once for the whole suite, as 32-bit float PCM
// in QuickTime so every level below is stored exactly.
class WaveformFiles : public ::testing::Test {
protected:
    // GoogleTest calls this once for each suite built on the fixture, so the plain suite and the
    // two parameterised ones each make their own files. The statics are filled anew after the
    // previous suite's teardown.
    static void SetUpTestSuite()
    {
        // Has to come before the ffmpeg runs, because path() dereferences this pointer.
        s_folder = new QString(test::makeTempDir(QStringLiteral("waveform")));
        // 0-5 s at 0.25, 5-10 s silent, 10-20 s at -0.5 (peaks are magnitudes).
        const QString steps = QStringLiteral("aevalsrc='if(lt(t,5),0.25,if(lt(t,10),0,-0.5))':s=48000:d=20");
        // The && chain stops at the first run that fails, so true means that all six files were
        // written. Assigning the result also replaces the flag left by an earlier suite.
        s_ok = test::runFfmpeg({"-f", "lavfi", "-i", steps, "-c:a", "pcm_f32le", path("steps.mov")})
               && test::runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "20", "-c:a", "pcm_f32le",
                                   path("silence.mov")})
               && test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=0.00005:s=48000:d=20", "-c:a", "pcm_f32le",
                                   path("whisper.mov")})
               && test::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:r=8000:d=100", "-c:a", "pcm_f32le",
                                   path("hundred.mov")})
               // Track 0 named "LTC" (as the recorder names it, in another
               // case and padded), track 1 the programme, track 2 a quiet lane.
               && test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=0.9:s=48000:d=20", "-f", "lavfi", "-i", steps,
                                   "-f", "lavfi", "-i", "aevalsrc='if(lt(t,10),0.1,0.2)':s=48000:d=20", "-map",
                                   "0:a", "-map", "1:a", "-map", "2:a", "-c:a", "pcm_f32le", "-metadata:s:a:0",
                                   "handler_name= ltc ", "-metadata:s:a:1", "handler_name=Programme",
                                   "-metadata:s:a:2", "handler_name=Comms", path("tracks.mov")})
               && test::runFfmpeg({"-f", "lavfi", "-i", "aevalsrc=0.9:s=48000:d=20", "-f", "lavfi", "-i",
                                   "aevalsrc=0.3:s=48000:d=20", "-map", "0:a", "-map", "1:a", "-c:a", "pcm_f32le",
                                   "-metadata:s:a:0", "handler_name=LTC", "-metadata:s:a:1", "handler_name=LTC",
                                   path("allltc.mov")});
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        s_folder = nullptr;
    }
    void SetUp() override
    {
        // Names the tool as the cause before the test body looks for files that were not made.
        if (!s_ok)
            CORVALLET_MISSING() << "the ffmpeg tool could not make the test files";
    }
    // Valid only between the suite's set-up and its teardown. The parameter tables are built
    // before that, so their rows hold bare file names and the test body adds the folder.
    static QString path(const QString& name) { return *s_folder + QLatin1Char('/') + name; }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;
};

// Expected buckets as runs: [first, last] inclusive hold `value`.
struct Run {
    int first;
    int last;
    float value;
};

// Callers compare the size first, since at() needs an index in range. ASSERT leaves only this
// helper at the first mismatch, and the caller goes on. Buckets outside the runs are not looked
// at, and an empty list of runs checks nothing.
void expectRuns(const QList<float>& buckets, const std::vector<Run>& runs)
{
    for (const Run& run : runs)
        for (int i = run.first; i <= run.last; ++i)
            ASSERT_FLOAT_EQ(buckets.at(i), run.value) << "bucket " << i;
}

struct OverviewCase {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    const char* file;
    int trackIndex;
    // True picks the first track not named LTC and disregards trackIndex, which is why index 5
    // still gives 600 buckets. False reads the track at trackIndex, even one named LTC.
    bool programme;
    int count;
    // Levels after scaling by the loudest bucket: in steps.mov 0.25 / 0.5 gives 0.5, and in the
    // quiet lane 0.1 / 0.2 gives 0.5. The whisper at 0.00005 is too low to be scaled and keeps its
    // raw value.
    std::vector<Run> runs;
};

// Takes WithParamInterface rather than TestWithParam, because the fixture already derives from
// Test and a second Test base would be ambiguous.
class WaveformOverview : public WaveformFiles, public ::testing::WithParamInterface<OverviewCase> {};

TEST_P(WaveformOverview, GivesTheExpectedBuckets)
{
    const OverviewCase& c = GetParam();
    const auto buckets = WaveformAnalyzer::analyzeBlocking(path(QString::fromUtf8(c.file)), c.trackIndex, c.programme);
    ASSERT_TRUE(buckets) << buckets.error().message.toStdString();
    // An index outside the tracks is a success with 0 buckets, not an error, so those rows get
    // past the check above and are told apart here.
    ASSERT_EQ(buckets->size(), c.count);
    expectRuns(*buckets, c.runs);
}

// 20 s at 48 kHz in 600 buckets: 1,600 samples each, so 5 s is bucket 150.
INSTANTIATE_TEST_SUITE_P(
    Files, WaveformOverview,
    ::testing::Values(
        OverviewCase{"steps", "steps.mov", 0, true, 600, {{0, 149, 0.5f}, {150, 299, 0.0f}, {300, 599, 1.0f}}},
        OverviewCase{"silenceStaysZero", "silence.mov", 0, true, 600, {{0, 599, 0.0f}}},
        OverviewCase{"whisperIsNotNormalised", "whisper.mov", 0, true, 600, {{0, 599, 0.00005f}}},
        OverviewCase{"programmeSkipsTheLTCTrack", "tracks.mov", 0, true, 600,
                     {{0, 149, 0.5f}, {150, 299, 0.0f}, {300, 599, 1.0f}}},
        OverviewCase{"programmeIgnoresTheIndex", "tracks.mov", 5, true, 600, {{0, 149, 0.5f}, {300, 599, 1.0f}}},
        OverviewCase{"laneByIndexReadsLTCToo", "tracks.mov", 0, false, 600, {{0, 599, 1.0f}}},
        OverviewCase{"laneByIndex", "tracks.mov", 2, false, 600, {{0, 299, 0.5f}, {300, 599, 1.0f}}},
        OverviewCase{"indexOutOfRange", "tracks.mov", 5, false, 0, {}},
        OverviewCase{"negativeIndex", "tracks.mov", -1, false, 0, {}},
        OverviewCase{"allLTCTakesTheFirst", "allltc.mov", 0, true, 600, {{0, 599, 1.0f}}},
        // 100 s: 18 buckets a second.
        OverviewCase{"hundredSeconds", "hundred.mov", 0, true, 1800, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// 100 s at 8,000 samples a second in 1,800 buckets is about 444 samples each, or some 24 periods
// of the 440 Hz tone, so each bucket contains crests.
TEST_F(WaveformFiles, NormalisedBucketsAreThousandthsWithTheLoudestAtOne)
{
    // A sine: every bucket holds its own peak, the loudest reads exactly 1.
    const auto buckets = WaveformAnalyzer::analyzeBlocking(path("hundred.mov"), 0, false);
    ASSERT_TRUE(buckets);
    ASSERT_EQ(buckets->size(), 1800);
    // Exact comparison is right here: the loudest bucket is divided by itself.
    EXPECT_EQ(*std::max_element(buckets->cbegin(), buckets->cend()), 1.0f);
    for (float value : *buckets) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
        // Scaled by 1,000, a rounded value lies next to a whole number. The tolerance is wider
        // than the spacing of floats near 1,000, about 0.00006, so only an unrounded value fails.
        EXPECT_NEAR(value * 1000.0f, std::round(value * 1000.0f), 1e-3f);
    }
}

struct WindowCase {
    const char* name;
    double start;
    double duration;
    double binsPerSecond;
    // The duration times the bins per second, rounded up: 0.25 s at 10 a second is 2.5, hence 3
    // bins.
    int count;
    std::vector<Run> runs;
};

class WaveformWindow : public WaveformFiles, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WaveformWindow, GivesRawPeaksPlacedByTime)
{
    const WindowCase& c = GetParam();
    // The window call takes no track index and finds the programme track itself. In tracks.mov
    // that is the second one, behind the LTC track.
    const auto bins = WaveformAnalyzer::analyzeWindowBlocking(path("tracks.mov"), c.start, c.duration, c.binsPerSecond);
    ASSERT_TRUE(bins) << bins.error().message.toStdString();
    ASSERT_EQ(bins->size(), c.count);
    expectRuns(*bins, c.runs);
}

// A moment falls in bin (time - start) * binsPerSecond. With a start of 9.5 s and 10 bins a
// second, the step at 10 s is bin 5. A window past the end of the file keeps its full count, 2 s *
// 50 = 100 bins, all zero.
INSTANTIATE_TEST_SUITE_P(
    Windows, WaveformWindow,
    ::testing::Values(
        // The programme track (not the LTC one at 0.9), not normalised.
        WindowCase{"acrossFiveSeconds", 4.0, 2.0, 100, 200, {{0, 99, 0.25f}, {100, 199, 0.0f}}},
        WindowCase{"acrossTenSeconds", 9.5, 1.0, 10, 10, {{0, 4, 0.0f}, {5, 9, 0.5f}}},
        WindowCase{"partialBinRoundsUp", 0.0, 0.25, 10, 3, {{0, 2, 0.25f}}},
        WindowCase{"fromMidFile", 12.0, 3.0, 2, 6, {{0, 5, 0.5f}}},
        WindowCase{"afterTheEnd", 30.0, 2.0, 50, 100, {{0, 99, 0.0f}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero, negative and NaN durations, and a zero or infinite rate, all count as an empty window. The
// answer is then a success with no bins.
TEST(WaveformAnalyzer, AnEmptyWindowDoesNotOpenTheFile)
{
    // The file does not exist: an opened file would fail.
    for (const auto& [duration, bps] : std::vector<std::pair<double, double>>{
             {0.0, 100}, {-1.0, 100}, {2.0, 0}, {std::nan(""), 100}, {2.0, INFINITY}}) {
        const auto bins = WaveformAnalyzer::analyzeWindowBlocking(QStringLiteral("/nonexistent/take.mov"), 0, duration, bps);
        ASSERT_TRUE(bins);
        EXPECT_TRUE(bins->isEmpty());
    }
    // The same path with a usable window does fail, which shows that the rows above returned
    // before the file was opened.
    const auto missing = WaveformAnalyzer::analyzeWindowBlocking(QStringLiteral("/nonexistent/take.mov"), 0, 1, 10);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(WaveformAnalyzer::analyzeBlocking(QStringLiteral("/nonexistent/take.mov"), 0, true));
}

TEST_F(WaveformFiles, CancellingAWindowReportsCancellationNotPartialBins)
{
    // Cancelled before the calls begin, so the outcome does not depend on timing.
    CancelToken token;
    token.cancel();
    const auto bins = WaveformAnalyzer::analyzeWindowBlocking(path("steps.mov"), 0, 20, 100, token);
    ASSERT_FALSE(bins);
    EXPECT_TRUE(isCancellation(bins.error()));
    const auto overview = WaveformAnalyzer::analyzeBlocking(path("steps.mov"), 0, true, token);
    ASSERT_FALSE(overview);
    // The overview's cancellation is pinned down by domain and code as well, so changing either
    // number or name breaks this test.
    EXPECT_EQ(overview.error().domain, QStringLiteral("WaveformAnalyzer"));
    EXPECT_EQ(overview.error().code, -2);
}

// The path the callers take: the task runs on the pool and resumes here.
TEST_F(WaveformFiles, TasksRunOffTheCallingThread)
{
    const auto overview = *waitForWaveform(WaveformAnalyzer::analyze(path("steps.mov"), 0, true));
    ASSERT_TRUE(overview);
    ASSERT_EQ(overview->size(), 600);
    EXPECT_EQ(overview->at(0), 0.5f);
    EXPECT_EQ(overview->at(599), 1.0f);
    // The last second of the file lies in the -0.5 passage. Four bins a second give four raw
    // magnitudes of 0.5, where the overview above scaled the same passage to 1.
    const auto window = *waitForWaveform(WaveformAnalyzer::analyzeWindow(path("steps.mov"), 19.0, 1.0, 4));
    ASSERT_TRUE(window);
    EXPECT_EQ(*window, QList<float>({0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(WaveformAnalyzer, BucketCountFollowsTheLength)
{
    // 18 buckets a second, rounded to the nearest and held between 600 and 3,200; lengths that are
    // not positive and finite give 0. 33.36 s is 600.48 and gives 600, 150.03 s is 2,700.54 and
    // gives 2,701, and 33.3 s is 599.4 and is raised to 600.
    const std::vector<std::pair<double, int>> table{
        {0, 0}, {-3, 0}, {std::nan(""), 0}, {INFINITY, 0}, {0.5, 600}, {20, 600}, {33.3, 600},
        {33.36, 600}, {33.4, 601}, {100, 1800}, {150.03, 2701}, {177.8, 3200}, {600, 3200}, {36000, 3200}};
    for (const auto& [duration, count] : table)
        EXPECT_EQ(WaveformAnalyzer::bucketCount(duration), count) << duration;
}

TEST(WaveformAnalyzer, ProgrammeTrackIsTheFirstNotNamedLTC)
{
    // The index is set apart from the position in the list, so the table can tell whether the
    // right track came back.
    const auto track = [](int index, const QString& handler, const QString& title = QString()) {
        MovieTrack t;
        t.index = index;
        t.kind = MovieTrack::Kind::audio;
        t.handlerName = handler;
        t.title = title;
        return t;
    };
    using Tracks = QList<MovieTrack>;
    // The whole name is compared, trimmed and without regard to case, so "LTCX" and "LTC 2" are
    // ordinary tracks. A title of "LTC" marks a track too when the handler name is empty. If all
    // tracks are LTC, the first is taken.
    const std::vector<std::pair<Tracks, int>> table{
        {{}, -1},
        {{track(1, "LTC"), track(2, "")}, 2},
        {{track(1, " Ltc\n"), track(2, "\tLTC ")}, 1},
        {{track(1, "SoundHandler"), track(2, "LTC")}, 1},
        {{track(1, "", "LTC"), track(2, "")}, 2},
        {{track(3, "LTCX"), track(4, "")}, 3},
        {{track(1, "LTC"), track(2, "Programme"), track(3, "Audience mic")}, 2},
        {{track(1, "LTC")}, 1},
        {{track(1, "LTC"), track(2, "ltc")}, 1},
        {{track(1, ""), track(2, "Programme")}, 1},
        {{track(1, "LTC"), track(2, "LTC 2")}, 2},
    };
    for (const auto& [tracks, expected] : table) {
        const auto chosen = WaveformAnalyzer::programmeTrack(tracks);
        // An empty list gives no track, which the table writes as -1.
        EXPECT_EQ(chosen ? chosen->index : -1, expected);
    }
    // A track that carries no rate of its own counts as 48,000; one that is set is used as it
    // stands.
    MovieTrack rateless = track(0, "");
    EXPECT_EQ(WaveformAnalyzer::sampleRate(rateless), 48000.0);
    rateless.sampleRate = 44100;
    EXPECT_EQ(WaveformAnalyzer::sampleRate(rateless), 44100.0);
}

TEST(WaveformAnalyzer, NormalisingRoundsToThousandthsAndLeavesNearSilenceAlone)
{
    // 0.0333 / 0.2 is 0.1665, which rounds to 0.167.
    EXPECT_EQ(WaveformAnalyzer::normalised({0.2f, 0.1f, 0.0f, 0.0333f}),
              QList<float>({1.0f, 0.5f, 0.0f, 0.167f}));
    // With a loudest value of 0.0001 the list comes back untouched, neither scaled nor rounded;
    // rounding to thousandths would turn both values into 0.
    EXPECT_EQ(WaveformAnalyzer::normalised({0.0001f, 0.00005f}), QList<float>({0.0001f, 0.00005f}));
    EXPECT_EQ(WaveformAnalyzer::normalised({}), QList<float>());
}

}  // namespace

}  // namespace WaveformAnalyzerTest_cpp
