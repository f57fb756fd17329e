/*
 * Exercises how a waveform lane's detail peaks are loaded, scaled, kept and evicted in tiles of 30
 * s at 200 peaks a second. The loading cases call startEnsure, which runs ensureTiles as a task,
 * then spin in waitUntil until the shared Outcome is done before they look at the store. Real
 * takes come from ffmpeg through the fixture's path(), mostly read through a gate that records
 * each read and can hold it back; eviction uses a made-up reader instead. The store must be reset
 * to a file before tiles are asked for, as its tiles and its last scale belong to that file. The
 * pure calculations (scale, peak count, request) are checked from tables or direct calls, without
 * a store.
 */
#include "playback/WaveformDetailStore.h"

#include "WaveformTestSupport.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace WaveformDetailStoreTest_cpp {

using namespace corvallet;

namespace {

// Written by the task and polled by the test. Once `done` reads true, `error` is final: empty
// means ensureTiles succeeded, and a cancellation counts as an error too.
struct Outcome {
    bool done = false;
    std::optional<Error> error;
};

// Starts ensureTiles as the waveform lane does (a main-thread task) and
// returns where its outcome lands.
std::shared_ptr<Outcome> startEnsure(WaveformDetailStore& store, int lo, int hi, int needLo, int needHi,
                                     QList<float> overview, double duration, CancelToken cancel = CancelToken())
{
    // Shared with the task, so the outcome stays valid for whichever side finishes last. The store
    // is only captured by reference and has to outlive the task, which is why callers wait for
    // `done`.
    auto outcome = std::make_shared<Outcome>();
    spawnOnMain([&store, lo, hi, needLo, needHi, overview, duration, cancel, outcome]() -> QCoro::Task<void> {
        const Expected<void> result = co_await store.ensureTiles(lo, hi, needLo, needHi, overview, duration, cancel);
        if (!result)
            outcome->error = result.error();
        // Set after the error: a test that sees `done` may read `error` at once.
        outcome->done = true;
    });
    return outcome;
}

// The range is half-open, [from, to), and must hold at least one value, since the result of
// max_element is dereferenced unchecked.
float maxOf(const QList<float>& values, qsizetype from, qsizetype to)
{
    return *std::max_element(values.cbegin() + from, values.cbegin() + to);
}
float minOf(const QList<float>& values, qsizetype from, qsizetype to)
{
    return *std::min_element(values.cbegin() + from, values.cbegin() + to);
}

// Real takes made once: 75 s whose programme holds 0.4 for the first tile,
// 0.004 for the second and 0.2 for the rest (32-bit float, so stored
// exactly), behind an LTC track the tiles must skip; and 180 s of a steady
// 0.5 for the order of loading.
class WaveformDetailStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_folder = new QString(test::makeTempDir(QStringLiteral("detail"))); }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        s_folder = nullptr;
        // The cached overview belongs to the takes just removed; a further run of the suite in the
        // same process has to analyse its own.
        s_stepsOverview->clear();
    }
    // Each take is made on first use (CTest runs every case in a process of its own).
    static QString path(const QString& name)
    {
        const QString file = *s_folder + QLatin1Char('/') + name;
        // A name without a recipe in s_takes gives back a path where nothing is made.
        // AMissingFileFailsWithTheReadersError relies on this with absent.mov.
        if (QFile::exists(file) || !s_takes.contains(name))
            return file;
        // ADD_FAILURE rather than an ASSERT, which can't be used in a function that returns a
        // value. The path is returned anyway and the test goes on to fail at its read.
        if (!test::makeTestTake(file, s_takes.value(name)))
            ADD_FAILURE() << "ffmpeg could not make " << name.toStdString();
        return file;
    }
    static const QList<float>& stepsOverview()
    {
        // An empty list means "not analysed yet", so after a failed analysis the next call tries
        // again.
        if (s_stepsOverview->isEmpty()) {
            const auto overview = WaveformAnalyzer::analyzeBlocking(path("steps.mov"), 0, true);
            EXPECT_TRUE(overview.hasValue());
            if (overview)
                *s_stepsOverview = *overview;
        }
        return *s_stepsOverview;
    }

    static inline QString* s_folder = nullptr;
    static inline QList<float>* s_stepsOverview = new QList<float>;
    // Recipes by file name, the key path() looks up: a new take needs only an entry here.
    static inline const QMap<QString, test::TestTakeOptions> s_takes = [] {
        test::TestTakeOptions steps;
        steps.seconds = 75;
        steps.frameRate = QStringLiteral("5");
        // The LTC track comes first and is much louder than the programme. A tile read from it
        // would hold 0.9, far from the raw 0.004 that AQuietFirstTileKeepsItsRawPeaks expects.
        steps.tracks = {
            {QStringLiteral("LTC"), QStringLiteral("aevalsrc=0.9:s=48000"), {}, QStringLiteral("pcm_f32le")},
            {QStringLiteral("PGM Audio"),
             QStringLiteral("aevalsrc='if(lt(t,30),0.4,if(lt(t,60),0.004,0.2))':s=48000"), {},
             QStringLiteral("pcm_f32le")},
        };
        test::TestTakeOptions steady;
        // Six whole tiles, 0 to 5, so no tile of this take is cut short.
        steady.seconds = 180;
        steady.frameRate = QStringLiteral("5");
        steady.tracks = {{QStringLiteral("PGM Audio"), QStringLiteral("aevalsrc=0.5:s=48000"), {},
                          QStringLiteral("pcm_s16le")}};
        return QMap<QString, test::TestTakeOptions>{{QStringLiteral("steps.mov"), steps},
                                                    {QStringLiteral("steady.mov"), steady}};
    }();
};

TEST_F(WaveformDetailStoreTest, TilesOfATakeAreCutAtItsEndAndScaledOntoTheOverview)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steps.mov"));
    // One tile more than the take has: 75 s end halfway through tile 2, and tile 3 would start at
    // 90 s.
    const auto outcome = startEnsure(store, 0, 3, 0, 3, stepsOverview(), 75);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);

    // Tile 3 starts at the end: skipped without a read.
    ASSERT_EQ(gate.calls().size(), 3);
    EXPECT_EQ(gate.calls()[0].where, 0);
    EXPECT_EQ(gate.calls()[1].where, 30);
    EXPECT_EQ(gate.calls()[2].where, 60);
    ASSERT_EQ(store.tiles().keys(), (QList<int>{0, 1, 2}));
    // A whole tile is 30 s x 200 = 6000 peaks; the last has 15 s left, so 3000.
    EXPECT_EQ(store.tiles()[0].size(), 6000);
    EXPECT_EQ(store.tiles()[1].size(), 6000);
    EXPECT_EQ(store.tiles()[2].size(), 3000);

    // The overview holds 1.0, 0.01 and 0.5 (normalised to the loudest, 0.4):
    // the loud tiles take the factor 2.5 from it; the quiet one (no bin above
    // 0.02) reuses the file's previous factor.
    ASSERT_TRUE(store.lastScale());
    // The loudest overview bin over the tile divided by the tile's own largest peak there: 1.0 /
    // 0.4 = 2.5 for tile 0, and 0.5 / 0.2 = 2.5 again for tile 2.
    EXPECT_NEAR(*store.lastScale(), 2.5f, 1e-3);
    const QList<float>& t0 = store.tiles()[0];
    const QList<float>& t1 = store.tiles()[1];
    const QList<float>& t2 = store.tiles()[2];
    EXPECT_NEAR(minOf(t0, 0, 6000), 1.0f, 1e-4);
    // 0.004 x 2.5 = 0.01. The first and last peaks are left out because they touch the level
    // changes at 30 s and 60 s; tile 2 touches one only at its start.
    EXPECT_NEAR(minOf(t1, 1, 5999), 0.01f, 1e-4);
    EXPECT_NEAR(maxOf(t1, 1, 5999), 0.01f, 1e-4);
    EXPECT_NEAR(minOf(t2, 1, 3000), 0.5f, 1e-4);
    EXPECT_NEAR(maxOf(t2, 1, 3000), 0.5f, 1e-4);

    // The window is the held tiles joined in order of time: 6000 + 6000 + 3000 peaks, so tile 1
    // begins at peak 6000.
    ASSERT_TRUE(store.window());
    EXPECT_EQ(store.window()->start, 0);
    EXPECT_EQ(store.window()->rate, 200);
    EXPECT_EQ(store.window()->peaks.size(), 15000);
    EXPECT_EQ(store.window()->peaks.mid(6000, 6000), t1);
}

TEST_F(WaveformDetailStoreTest, AQuietFirstTileKeepsItsRawPeaks)
{
    WaveformDetailStore store;
    store.reset(path("steps.mov"));
    const auto outcome = startEnsure(store, 1, 1, 1, 1, stepsOverview(), 75);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(store.tiles().contains(1));
    // Tile 1's overview bins are about 0.01, too quiet to take a factor from, and a store just
    // reset has no earlier one to reuse. The peaks therefore stay at 0.004 instead of becoming
    // 0.01.
    EXPECT_FALSE(store.lastScale());
    EXPECT_NEAR(minOf(store.tiles()[1], 1, 5999), 0.004f, 1e-5);
    EXPECT_NEAR(maxOf(store.tiles()[1], 1, 5999), 0.004f, 1e-5);
}

TEST_F(WaveformDetailStoreTest, NeededTilesLoadFirstAndTheWindowGrowsAroundThem)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steady.mov"));
    QList<std::pair<double, qsizetype>> windows;
    QObject::connect(&store, &WaveformDetailStore::windowChanged, &store, [&] {
        if (store.window())
            windows.append({store.window()->start, store.window()->peaks.size()});
    });
    // Tiles 2 to 5 are wanted, but only 3 and 4 are needed at once.
    const auto outcome = startEnsure(store, 2, 5, 3, 4, {}, 180);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    QList<double> starts;
    for (const auto& call : gate.calls())
        starts.append(call.where);
    // The needed tiles 3 and 4 are read first (90 s, 120 s), then the margins 2 and 5 (60 s, 150
    // s).
    EXPECT_EQ(starts, (QList<double>{90, 120, 60, 150}));
    // One change per stored tile, so the lane can draw before the margins arrive. Tile 2 joins in
    // front and moves the start back from 90 to 60; tile 5 only lengthens the end.
    EXPECT_EQ(windows, (QList<std::pair<double, qsizetype>>{{90, 6000}, {90, 12000}, {60, 18000}, {60, 24000}}));
    // No overview: every tile keeps the raw level of 0.5 (16-bit: within 1e-4).
    EXPECT_NEAR(minOf(store.window()->peaks, 0, 24000), 0.5f, 1e-4);

    // Held tiles are not read again; the window stands as it is.
    const auto again = startEnsure(store, 2, 5, 2, 5, {}, 180);
    ASSERT_TRUE(test::waitUntil([&] { return again->done; }));
    EXPECT_EQ(gate.calls().size(), 4);
    // A call that finds its whole range held and the window unchanged announces no new window.
    EXPECT_EQ(windows.size(), 4);
}

TEST_F(WaveformDetailStoreTest, AResetToAnotherFileDuringAReadDropsTheTile)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steady.mov"));
    // Closed before the call starts, so the first read is certain to be still pending when the
    // reset comes.
    gate.close();
    const auto outcome = startEnsure(store, 0, 1, 0, 1, {}, 180);
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));
    store.reset(path("steps.mov"));
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    // Being overtaken by a reset is not a failure: the call ends normally, it just stores nothing
    // for the new file.
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(gate.calls().size(), 1);  // the second tile is not read either
    EXPECT_TRUE(store.tiles().isEmpty());
    EXPECT_FALSE(store.window());
    EXPECT_EQ(store.url(), path("steps.mov"));
}

TEST_F(WaveformDetailStoreTest, ACancelledReadEndsTheCallWithTheCancellationError)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steady.mov"));
    gate.close();
    CancelToken cancel;
    const auto outcome = startEnsure(store, 0, 1, 0, 1, {}, 180, cancel);
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));
    // Cancelled while the read is held, and only then let go. The task has its own copy of the
    // token, so this also relies on copies sharing their state.
    cancel.cancel();
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(isCancellation(*outcome->error));
    EXPECT_TRUE(store.tiles().isEmpty());
    EXPECT_FALSE(store.window());
}

TEST_F(WaveformDetailStoreTest, AMissingFileFailsWithTheReadersError)
{
    WaveformDetailStore store;
    store.reset(path("absent.mov"));
    const auto outcome = startEnsure(store, 0, 0, 0, 0, {}, 60);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->error);
    // The lane can tell a file that can't be read from a load it called off itself.
    EXPECT_FALSE(isCancellation(*outcome->error));
    EXPECT_TRUE(store.tiles().isEmpty());
}

TEST_F(WaveformDetailStoreTest, TwoCallsReadATileTwiceOnlyWhileNeitherHasStoredIt)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steady.mov"));
    gate.close();
    const auto first = startEnsure(store, 0, 0, 0, 0, {}, 180);
    const auto second = startEnsure(store, 0, 0, 0, 0, {}, 180);
    // With the gate closed neither call has stored tile 0, so each finds it absent and starts its
    // own read.
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 2; }));
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(store.tiles().size(), 1);
    // Storing the same tile a second time must not list it twice, or the eviction order would
    // count it double.
    EXPECT_EQ(store.lru(), QList<int>{0});

    const auto third = startEnsure(store, 0, 0, 0, 0, {}, 180);
    ASSERT_TRUE(test::waitUntil([&] { return third->done; }));
    EXPECT_EQ(gate.calls().size(), 2);
}

TEST_F(WaveformDetailStoreTest, TheEmptyStoreNeverReads)
{
    WaveformDetailStore& store = WaveformDetailStore::emptyDetailStore();
    EXPECT_EQ(&store, &WaveformDetailStore::emptyDetailStore());
    // A range and duration that would give four tiles in an ordinary store; here there is no file
    // to read, and the call still ends without an error.
    const auto outcome = startEnsure(store, 0, 3, 0, 3, {}, 120);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->error);
    EXPECT_FALSE(store.url());
    EXPECT_TRUE(store.tiles().isEmpty());
    EXPECT_FALSE(store.window());
}

// Eviction is the store's own bookkeeping: tiles come from a reader on the
// thread pool that makes peaks of the tile's index, so 66 tiles cost nothing.
class WaveformDetailEvictionTest : public ::testing::Test {
protected:
    WaveformDetailStore store{[this](QString, double start, double length, double rate, CancelToken)
                                  -> QCoro::Task<Expected<QList<float>>> {
        // Counted when the reader is called, before the work moves to the thread pool, so the
        // plain int is not touched from a pool thread.
        ++reads;
        const int count = int(std::ceil(length * rate));
        // Tile n holds n / 100 throughout: tile 3 starts at 90 s and gives 0.03, so a peak in the
        // window tells which tile it came from.
        const float value = float(start / 30.0) / 100.0f;
        auto peaks = QtConcurrent::run([count, value] { return Expected<QList<float>>(QList<float>(count, value)); });
        co_return co_await peaks;
    }};
    int reads = 0;

    void ensure(int lo, int hi, int needLo, int needHi)
    {
        // 3000 s make 100 whole tiles, more than any case here asks for, so none is cut or
        // skipped.
        const auto outcome = startEnsure(store, lo, hi, needLo, needHi, {}, 30 * 100);
        ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
        ASSERT_FALSE(outcome->error);
    }
};

TEST_F(WaveformDetailEvictionTest, TilesInsideTheRequestedRangeAreNeverEvicted)
{
    store.reset(QStringLiteral("/takes/any.mov"));
    // 65 tiles, all inside the range: over the bound, but nothing may go.
    ensure(0, 64, 0, 64);
    EXPECT_EQ(store.tiles().size(), 65);
    EXPECT_EQ(reads, 65);

    // One more: the two least recently used outside the range go.
    ensure(65, 65, 65, 65);
    // The bound is 64 tiles. Tile 65 makes 66 held, and as 0 to 64 now lie outside the range, the
    // oldest two go.
    EXPECT_EQ(store.tiles().size(), 64);
    EXPECT_FALSE(store.tiles().contains(0));
    EXPECT_FALSE(store.tiles().contains(1));
    EXPECT_TRUE(store.tiles().contains(2));

    // Tiles 2 and 3 are the least recently used, but lie in the range asked
    // for now: 4 and 5 go in their place.
    ensure(0, 3, 0, 0);
    EXPECT_EQ(store.tiles().size(), 64);
    EXPECT_TRUE(store.tiles().contains(2));
    EXPECT_TRUE(store.tiles().contains(3));
    EXPECT_FALSE(store.tiles().contains(4));
    EXPECT_FALSE(store.tiles().contains(5));
    EXPECT_TRUE(store.tiles().contains(0));
    EXPECT_TRUE(store.tiles().contains(1));
    EXPECT_EQ(store.lru().size(), 64);
    // Tile 0 was needed and loaded first, tile 1 after it, which makes 1 the most recently used.
    EXPECT_EQ(store.lru().last(), 1);
    ASSERT_TRUE(store.window());
    EXPECT_EQ(store.window()->start, 0);
    // Tiles 0 to 3 only: with 4 and 5 gone, a gap parts them from the held tiles 6 to 65.
    EXPECT_EQ(store.window()->peaks.size(), 4 * 6000);
    EXPECT_FLOAT_EQ(store.window()->peaks[3 * 6000], 0.03f);
}

struct TileScaleCase {
    const char* name;
    QList<float> peaks;
    QList<float> overview;
    double start;
    double duration;
    // Empty where no factor can be had: no overview or duration, no whole bin inside the tile,
    // bins of 0.02 or less, or a silent tile, whose largest peak of 0 can't be divided by.
    std::optional<float> scale;
};

class TileScaleTest : public ::testing::TestWithParam<TileScaleCase> {};

TEST_P(TileScaleTest, MapsTheLoudestWholeOverviewBinOntoTheTile)
{
    const TileScaleCase& c = GetParam();
    // At 200 peaks a second, four overview values over 0.04 s make bins of two peaks each. In
    // "loudestBin" that gives 0.8 / 0.4 = 2.
    const auto scale = WaveformDetailStore::tileScale(c.peaks, c.overview, c.start, 200, c.duration);
    // Must stop the case on a mismatch, as the expected value is dereferenced below whenever a
    // scale came back.
    ASSERT_EQ(scale.has_value(), c.scale.has_value());
    if (scale) {
        EXPECT_FLOAT_EQ(*scale, *c.scale);
    }
}

// A tile of 4 peaks (0.02 s) against overviews of 1 s bins, or 0.01 s bins.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileScaleTest,
    ::testing::Values(
        TileScaleCase{"noOverview", {0.5f, 0.5f, 0.5f, 0.5f}, {}, 0, 2, std::nullopt},
        TileScaleCase{"noDuration", {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f}, 0, 0, std::nullopt},
        TileScaleCase{"binsWiderThanTheTile", {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f}, 0, 2, std::nullopt},
        // 0.01 s bins: bins 0 and 1 lie inside; the louder (bin 1, 0.8)
        // covers peaks 2-3, whose largest is 0.4.
        TileScaleCase{"loudestBin", {0.1f, 0.2f, 0.3f, 0.4f}, {0.6f, 0.8f, 0.1f, 0.1f}, 0, 0.04, 2.0f},
        // Equal bins: the first wins (peaks 0-1, largest 0.2).
        TileScaleCase{"tieGoesToTheFirst", {0.1f, 0.2f, 0.3f, 0.4f}, {0.8f, 0.8f, 0.1f, 0.1f}, 0, 0.04, 4.0f},
        TileScaleCase{"quietBins", {0.1f, 0.2f, 0.3f, 0.4f}, {0.02f, 0.01f, 1.0f, 1.0f}, 0, 0.04, std::nullopt},
        TileScaleCase{"silentTile", {0, 0, 0, 0}, {0.6f, 0.8f, 0.1f, 0.1f}, 0, 0.04, std::nullopt},
        // A tile from 0.02 s: bins 2 and 3 lie inside.
        TileScaleCase{"laterTile", {0.5f, 0.25f, 0.1f, 0.1f}, {0.1f, 0.1f, 1.0f, 0.5f}, 0.02, 0.04, 2.0f},
        TileScaleCase{"binsPastTheEnd", {0.5f, 0.25f, 0.1f, 0.1f}, {0.1f, 0.1f, 1.0f}, 0.02, 0.03, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveformDetailTileTest, TilePeakCountsFollowTheDuration)
{
    EXPECT_EQ(WaveformDetailStore::tilePeakCount(0, 75), 6000);
    EXPECT_EQ(WaveformDetailStore::tilePeakCount(1, 75), 6000);
    EXPECT_EQ(WaveformDetailStore::tilePeakCount(2, 75), 3000);
    EXPECT_EQ(WaveformDetailStore::tilePeakCount(3, 75), 0);
    // 0.001 s x 200 = 0.2 peaks, rounded up: a take of any length above zero has at least one.
    EXPECT_EQ(WaveformDetailStore::tilePeakCount(0, 0.001), 1);
}

}  // namespace

namespace {

struct RequestCase {
    const char* name;
    double start, end;
    qsizetype bins;
    double duration, width;
    // In the order lo, hi, needLo, needHi, as startEnsure takes them. For 95 to 695 s the visible
    // tiles are 3 to 23, and one either side gives 2 to 24. An end on a tile's edge does not count
    // the next tile: 30 to 60 s needs tile 1 alone.
    std::optional<WaveformDetailStore::Request> request;
};

class WaveformDetailRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(WaveformDetailRequestTest, AsksForTheVisibleTilesAndOneEitherSide)
{
    const RequestCase& c = GetParam();
    // Empty also when the overview is fine enough: 300 s hold about 267 bins, more than a lane of
    // 200 points can show, while ten minutes hold about 533 for 800 points and do ask for tiles.
    EXPECT_EQ(WaveformDetailStore::requestFor(c.start, c.end, c.bins, c.duration, c.width), c.request);
}

// A one-hour take with 3,200 overview bins (0.89 bins a second) on a lane of
// 800 points.
INSTANTIATE_TEST_SUITE_P(
    Views, WaveformDetailRequestTest,
    ::testing::Values(
        RequestCase{"tenMinutes", 95, 695, 3200, 3600, 800, WaveformDetailStore::Request{2, 24, 3, 23}},
        RequestCase{"longerThanTenMinutes", 95, 696, 3200, 3600, 800, std::nullopt},
        RequestCase{"oneTile", 30, 60, 3200, 3600, 800, WaveformDetailStore::Request{0, 2, 1, 1}},
        RequestCase{"atTheStart", 0, 10, 3200, 3600, 800, WaveformDetailStore::Request{0, 1, 0, 0}},
        RequestCase{"scrolledBeforeZero", -20, 10, 3200, 3600, 800, WaveformDetailStore::Request{0, 1, 0, 0}},
        RequestCase{"overviewFineEnough", 0, 300, 3200, 3600, 200, std::nullopt},
        RequestCase{"emptySpan", 40, 40, 3200, 3600, 800, std::nullopt},
        RequestCase{"noDuration", 0, 10, 3200, 0, 800, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveformDetailStoreTest, TilesBeforeTheStartAreNeverRead)
{
    test::WaveformGate gate;
    WaveformDetailStore store(gate.reader());
    store.reset(path("steps.mov"));
    // requestFor already stops at tile 0, but ensureTiles has to skip a negative index by itself
    // for callers that pass one.
    const auto outcome = startEnsure(store, -1, 0, 0, 0, stepsOverview(), 75);
    ASSERT_TRUE(test::waitUntil([&] { return outcome->done; }));
    ASSERT_EQ(gate.calls().size(), 1);
    EXPECT_EQ(gate.calls()[0].where, 0);
    EXPECT_EQ(store.tiles().keys(), QList<int>{0});
}

}  // namespace

}  // namespace WaveformDetailStoreTest_cpp
