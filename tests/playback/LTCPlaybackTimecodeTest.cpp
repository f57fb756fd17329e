/*
 * Tests the LTC side of playback at three levels: ticks built from sections, an
 * LTCPlaybackTimecode engine fed by scripted hooks, and the same engine scanning movie takes made
 * on the spot. The fakes hand the engine lambdas that read their fields at call time, so a test
 * steers the engine by changing a field and calling it again. A scan that is not cached answers
 * later from another thread, so tests start it, wait with waitUntil, and then look at sections,
 * markers, log and published text. In the scripted tests a gate in the fixture decides when the
 * scanner may answer, which makes the order of load, replace, destroy and answer repeatable.
 */
#include "playback/LTCPlaybackTimecode.h"

#include "PlaybackLTCPeer.h"
#include "support/BackgroundWork.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include "foundation/SerialQueue.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvallet {
namespace LTCPlaybackTimecodeTest_cpp {


namespace {

// Start and end are seconds in the take. The end text may stay empty, as it does for the runs that
// are written out as LTC audio. A new id is made per call, so two sections with equal arguments
// still differ in their id.
LTCSection sectionOf(double start, double end, const char* startLTC, const char* endLTC = "")
{
    return LTCSection{QUuid::createUuid(), start, end, QString::fromLatin1(startLTC), QString::fromLatin1(endLTC)};
}


// ---- Ticks ---------------------------------------------------------------

struct TickCase {
    const char* label;
    LTCSection section;
    double fps;
    // The complete list of expected tick times in seconds; its size is compared too, so an extra
    // or missing tick fails the case.
    QList<double> times;
    QStringList someLabels;  // the first labels, in order
};

class LTCTickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(LTCTickTest, SectionsGetAboutTwelveTicksFiveToTenSecondsApart)
{
    const TickCase& c = GetParam();
    const QList<LTCMarker> markers = LTCPlaybackTimecode::buildLTCMarkers({c.section}, c.fps);
    // Must stop the test on a mismatch: the loop below indexes the expected times with the
    // markers' index.
    ASSERT_EQ(markers.size(), c.times.size()) << c.label;
    for (qsizetype i = 0; i < markers.size(); ++i)
        EXPECT_NEAR(markers.at(i).time, c.times.at(i), 1e-9) << c.label << " tick " << i;
    // Walks the listed labels, not the markers, so a case may give just the first few. It must not
    // list more labels than times, since the size check above covers the times alone.
    for (qsizetype i = 0; i < c.someLabels.size(); ++i)
        EXPECT_EQ(markers.at(i).ltc.toStdString(), c.someLabels.at(i).toStdString()) << c.label << " tick " << i;
}

// The count includes the start: stepsOf(10, 5, 13) runs from 10 to 10 + 5 * 12 = 70. Multiplying
// instead of adding up keeps rounding errors from growing along the list.
QList<double> stepsOf(double start, double step, int count)
{
    QList<double> times;
    for (int i = 0; i < count; ++i)
        times.append(start + step * i);
    return times;
}

INSTANTIATE_TEST_SUITE_P(
    Playback, LTCTickTest,
    ::testing::Values(
        TickCase{"60 s: every 5 s", sectionOf(10, 70, "10:00:00:00", "10:01:00:00"), 25, stepsOf(10, 5, 13),
                 {"10:00:00:00", "10:00:05:00", "10:00:10:00"}},
        TickCase{"300 s: every 10 s", sectionOf(0, 300, "00:00:00:00", "00:05:00:00"), 25, stepsOf(0, 10, 31),
                 {"00:00:00:00", "00:00:10:00"}},
        TickCase{"90 s: every 7.5 s", sectionOf(0, 90, "01:00:00:00", "01:01:30:00"), 25, stepsOf(0, 7.5, 13),
                 {"01:00:00:00", "01:00:07:13", "01:00:15:00"}},
        TickCase{"53 s: the end gets its own tick", sectionOf(0, 53, "02:00:00:00", "02:00:53:00"), 25,
                 stepsOf(0, 5, 11) << 53, {"02:00:00:00"}},
        TickCase{"no length: one tick", sectionOf(4, 4, "02:00:00:00", "02:00:00:00"), 25, {4}, {"02:00:00:00"}},
        // Drop-frame: the labels stay on the timecode the LTC carried, from
        // the start text itself across the dropped numbers of minute 1.
        TickCase{"drop-frame 29.97", sectionOf(0, 60, "00:00:57;00", "00:01:57;02"), 29.97, stepsOf(0, 5, 13),
                 {"00:00:57;00", "00:01:02;02", "00:01:07;02"}},
        TickCase{"drop-frame hour", sectionOf(0, 60, "01:00:00;00", "01:00:59;28"), 29.97, stepsOf(0, 5, 13),
                 {"01:00:00;00", "01:00:05;00"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LTCTicks, EndTickCarriesTheEndTextAndUnparsableStartsGetNone)
{
    // The first section yields twelve markers, at 0 to 50 in steps of 5 and at 53, so they hold
    // indexes 0 to 11. The unparsable one adds none, which puts the third section's start at index
    // 12.
    const QList<LTCMarker> markers = LTCPlaybackTimecode::buildLTCMarkers(
        {sectionOf(0, 53, "02:00:00:00", "02:00:53:00"), sectionOf(60, 90, "garbage", "x"),
         sectionOf(100, 160, "01:00:00;00", "01:00:59;28")},
        29.97);
    // The drop-frame section's last tick is one frame short of its end.
    EXPECT_EQ(markers.at(11).time, 53);
    // Counting would give another label: 53 s at 29.97 fps is 1588 frames, or 02:00:52:28. The
    // expected value is therefore the section's own end text.
    EXPECT_EQ(markers.at(11).ltc, QStringLiteral("02:00:53:00"));
    EXPECT_EQ(markers.at(12).time, 100);
    EXPECT_EQ(markers.at(12).ltc, QStringLiteral("01:00:00;00"));
    // 60 s at 29.97 fps is 1798.2 frames, rounded to 1798 = 59 * 30 + 28. No numbers are dropped
    // in the first minute of an hour, so the label is 01:00:59;28.
    EXPECT_EQ(markers.last().time, 160);
    EXPECT_EQ(markers.last().ltc, QStringLiteral("01:00:59;28"));
}

// ---- The engine with a scripted player and cue manager -------------------

struct FakePlayer {
    // Empty means that no file is loaded.
    std::optional<QString> loaded;
    double duration = 60;
    double fps = 25;
    double time = 0;
    // Collects the timecode texts the engine pushes to the player, in order.
    QStringList published;

    // The initialiser is positional: loaded path, length, picture rate, current time, then the
    // sink for the text. The lambdas hold a pointer to this object, so it must stay in place and
    // outlive the engine that receives them.
    LTCPlaybackTimecode::Player hooks()
    {
        return {[this] { return loaded; }, [this] { return duration; }, [this] { return fps; },
                [this] { return time; }, [this](const QString& text) { published.append(text); }};
    }
};

// Sections from the scanned segments when there are any, else the recorded ones.
struct FakeCueManager {
    QList<LTCSection> recorded;
    // Empty until the engine applies an answer, and also after an answer without LTC; the applied
    // counter tells the two apart.
    std::optional<QList<TimecodeSegment>> scanned;
    std::optional<QString> scannedURL;
    // The frame rate stored with the take; empty stands for a take that has none.
    std::optional<double> sidecarRate = 25;
    bool dropFrame = false;
    int applied = 0;

    // As with the player, the lambdas point back at this object. Fields changed after the hooks
    // were handed over still take effect, which the rate tests rely on.
    LTCPlaybackTimecode::CueTimecode hooks()
    {
        LTCPlaybackTimecode::CueTimecode cue;
        cue.ltcSections = [this] {
            if (!scanned || scanned->isEmpty())
                return recorded;
            // Segments carry a duration while sections carry an end, so a segment at 1 with
            // duration 30 becomes the section 1 to 31. The ids are made anew on each call and
            // cannot be used to match sections between two calls.
            QList<LTCSection> sections;
            for (const TimecodeSegment& s : *scanned)
                sections.append({QUuid::createUuid(), s.startTime, s.startTime + s.duration, s.startLTC, s.endLTC});
            return sections;
        };
        cue.applyScannedTimecode = [this](const std::optional<QList<TimecodeSegment>>& segments, const QString& url) {
            ++applied;
            scanned = segments;
            scannedURL = url;
        };
        // Writes both arguments into the text, so an expectation such as "cue 2 @ 25" checks the
        // time and the rate the engine passed.
        cue.timecodeText = [](double t, double rate) {
            return std::optional<QString>(QStringLiteral("cue %1 @ %2").arg(t).arg(rate));
        };
        cue.isDropFrame = [this] { return dropFrame; };
        cue.sidecarFrameRate = [this] { return sidecarRate; };
        return cue;
    }
};

// Members are destroyed in reverse order: the gate goes first, then the engine, then the fakes its
// hooks point to. A scan still waiting at that moment would use a destroyed mutex, so TearDown
// opens the gate and waits for background work before that.
class LTCEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = std::make_unique<LTCPlaybackTimecode>(player.hooks());
        engine->setCueTimecode(cue.hooks());
        // Level, category and message are joined with spaces so a test can match a whole entry
        // against one string.
        engine->setLog([this](const QString& level, const QString& category, const QString& message) {
            logged.append(level + u' ' + category + u' ' + message);
        });
    }

    // No scan outlives the fixture it reads from.
    void TearDown() override
    {
        release();
        // Each scan runs on a thread of its own and waits on this fixture's
        // gate: none may outlive it.
        ASSERT_TRUE(test::waitForBackgroundWork());
    }

    // A scanner that answers only when released, counting its calls.
    void useGatedScanner(std::optional<QList<TimecodeSegment>> answer)
    {
        engine->setScanner([this, answer](const QString&, const CancelToken&) {
            // Counted before the wait, so a test can tell that a scan has begun while the gate
            // still holds it.
            ++scans;
            std::unique_lock lock(gateMutex);
            // The predicate lets a scan that arrives after release() pass at once, and guards
            // against spurious wake-ups.
            gateOpen.wait(lock, [this] { return released; });
            // The second value is the frame count that appears in the log line: 250 with an
            // answer, 0 without.
            return LTCPlaybackTimecode::ScanOutcome{answer, answer ? 250 : 0};
        });
    }
    // Setting the flag under the mutex keeps a scanner from missing the signal between its check
    // and its sleep. All waiters are woken because a replaced scan may be held beside the new one.
    // The gate stays open afterwards, so the second call from TearDown does no harm.
    void release()
    {
        {
            const std::lock_guard lock(gateMutex);
            released = true;
        }
        gateOpen.notify_all();
    }

    FakePlayer player;
    FakeCueManager cue;
    std::unique_ptr<LTCPlaybackTimecode> engine;
    QStringList logged;
    // Atomic because the scanner raises it on a background thread while tests read it on the main
    // one.
    std::atomic<int> scans{0};
    std::mutex gateMutex;
    std::condition_variable gateOpen;
    // Read and written under gateMutex.
    bool released = false;
};

// Takes a duration where sectionOf takes an end time.
TimecodeSegment segmentOf(double start, double duration, const char* startLTC, const char* endLTC)
{
    TimecodeSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = start;
    segment.duration = duration;
    segment.startLTC = QString::fromLatin1(startLTC);
    segment.endLTC = QString::fromLatin1(endLTC);
    segment.source = TimecodeSource::ltcAudio;
    return segment;
}

TEST_F(LTCEngineTest, ASecondLoadOfTheSameFileTakesTheCachedAnswerAtOnce)
{
    useGatedScanner(QList<TimecodeSegment>{segmentOf(1, 30, "10:00:00:00", "10:00:30:00")});
    player.loaded = QStringLiteral("/takes/a.mov");
    player.time = 2;
    engine->startLTCScan(*player.loaded);
    EXPECT_TRUE(engine->isScanning());
    // The answer has three states: empty while unknown, true when LTC was found, false when the
    // scan found none.
    EXPECT_FALSE(engine->recordedLTCFound().has_value());
    release();
    ASSERT_TRUE(test::waitUntil([&] { return engine->recordedLTCFound().has_value(); }));
    EXPECT_EQ(engine->recordedLTCFound(), true);
    ASSERT_EQ(engine->ltcSections().size(), 1);
    EXPECT_EQ(engine->ltcSections().first().startLTC, QStringLiteral("10:00:00:00"));
    EXPECT_EQ(engine->ltcMarkers().first().ltc, QStringLiteral("10:00:00:00"));
    // Applying the answer publishes the text once, for the player's time of 2 s at the sidecar's
    // rate of 25.
    EXPECT_EQ(player.published, QStringList{QStringLiteral("cue 2 @ 25")});
    // Recorded LTC was found, so nothing is synthesised.
    EXPECT_FALSE(engine->hasLTCSynth());
    ASSERT_EQ(logged.size(), 1);
    // The match ends before the elapsed time, which differs from run to run. The entry names the
    // file without its folder.
    EXPECT_TRUE(logged.first().startsWith(
        QStringLiteral("INFO ltc LTC track scan of a.mov: 1 segment(s) from 250 frames in ")))
        << logged.first().toStdString();

    // Forgets the current answer but keeps the cache, which the next start relies on.
    engine->reset();
    EXPECT_FALSE(engine->recordedLTCFound().has_value());
    engine->startLTCScan(*player.loaded);
    // There is no wait before this check: a cached answer is in place when startLTCScan returns.
    EXPECT_EQ(engine->recordedLTCFound(), true);
    EXPECT_FALSE(engine->isScanning());
    // The scanner ran once, but the answer reached the cue manager twice: from the scan and from
    // the cache.
    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(cue.applied, 2);
}

TEST_F(LTCEngineTest, AScanFinishingAfterAnotherFileWasLoadedChangesNothing)
{
    useGatedScanner(QList<TimecodeSegment>{segmentOf(0, 10, "10:00:00:00", "10:00:10:00")});
    player.loaded = QStringLiteral("/takes/a.mov");
    engine->startLTCScan(*player.loaded);
    // Only the player's path changes and no second scan starts, so the late answer has to be
    // turned away because a.mov is no longer the loaded file.
    player.loaded = QStringLiteral("/takes/b.mov");
    release();
    ASSERT_TRUE(test::waitUntil([&] { return !engine->isScanning(); }));
    // Lets a result that is still queued arrive, so the checks for "nothing changed" do not pass
    // merely by being early.
    test::processEvents();
    EXPECT_FALSE(engine->isCached(QStringLiteral("/takes/a.mov")));
    EXPECT_FALSE(engine->recordedLTCFound().has_value());
    EXPECT_EQ(cue.applied, 0);
    EXPECT_TRUE(logged.isEmpty());
}

TEST_F(LTCEngineTest, AScanReplacedByTheNextOneIsDropped)
{
    useGatedScanner(std::nullopt);
    player.loaded = QStringLiteral("/takes/a.mov");
    engine->startLTCScan(QStringLiteral("/takes/a.mov"));
    player.loaded = QStringLiteral("/takes/b.mov");
    // Both scans can now be pending at the gate; the single release lets them finish in either
    // order.
    engine->startLTCScan(QStringLiteral("/takes/b.mov"));
    release();
    ASSERT_TRUE(test::waitUntil([&] { return engine->isCached(QStringLiteral("/takes/b.mov")); }));
    test::processEvents();
    EXPECT_FALSE(engine->isCached(QStringLiteral("/takes/a.mov")));
    // An empty scanner answer is a valid result: it is cached and reported as false, not left
    // unknown.
    EXPECT_EQ(engine->recordedLTCFound(), false);
    EXPECT_EQ(cue.scannedURL, QStringLiteral("/takes/b.mov"));
}

TEST_F(LTCEngineTest, TheTextBetweenSectionsIsTheGapText)
{
    cue.recorded = {sectionOf(0, 100, "10:00:00:00", "10:01:40:00"), sectionOf(110, 200, "11:00:00:00", "11:01:30:00")};
    engine->reloadLTCMarkers();
    // The gap runs from 100 to 110. Its middle reads as dashes, while points 0.4 s outside either
    // section still get the cue manager's text.
    EXPECT_EQ(engine->timecodeString(105), QStringLiteral("--:--:--:--"));
    EXPECT_EQ(engine->timecodeString(100.4), QStringLiteral("cue 100.4 @ 25"));
    EXPECT_EQ(engine->timecodeString(109.6), QStringLiteral("cue 109.6 @ 25"));
    EXPECT_FALSE(engine->isInLTCGap(50));

    // Without a cue manager there is no source of sections. After the reload even 50, which lay
    // inside a section before, reads as a gap.
    engine->setCueTimecode(std::nullopt);
    engine->reloadLTCMarkers();
    EXPECT_TRUE(engine->ltcSections().isEmpty());
    EXPECT_EQ(engine->timecodeString(50), QStringLiteral("--:--:--:--"));
}

TEST_F(LTCEngineTest, NothingLoadsWhileTheLengthIsUnknown)
{
    cue.recorded = {sectionOf(0, 100, "10:00:00:00", "10:01:40:00")};
    // A length of 0 stands for a player that does not know it yet. The sections are not kept for
    // later: another reload is needed once the length is there.
    player.duration = 0;
    engine->reloadLTCMarkers();
    EXPECT_TRUE(engine->ltcSections().isEmpty());
    player.duration = 120;
    engine->reloadLTCMarkers();
    EXPECT_EQ(engine->ltcSections().size(), 1);
}

struct RateCase {
    // False detaches the cue manager, so the other two inputs must have no effect.
    bool cueManager;
    std::optional<double> sidecarRate;
    bool dropFrame;
    double expected;
};

// LTCEngineTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class TimecodeRateTest : public LTCEngineTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(TimecodeRateTest, TextAndSynthesisUseTheTakesTimecodeRate)
{
    const RateCase& c = GetParam();
    // No other input in the table is 50, so a result of 50 can only be the player's picture rate.
    player.fps = 50;
    cue.sidecarRate = c.sidecarRate;
    cue.dropFrame = c.dropFrame;
    if (!c.cueManager)
        engine->setCueTimecode(std::nullopt);
    EXPECT_DOUBLE_EQ(engine->timecodeRate(), c.expected);
}

// Without a cue manager the result is the picture rate, 50. With one, a missing sidecar rate gives
// 29.97 for drop-frame and 25 otherwise. A sidecar rate of 25 with drop-frame also becomes 29.97,
// while 24 without it and 30 with it are kept.
INSTANTIATE_TEST_SUITE_P(Playback, TimecodeRateTest,
                         ::testing::Values(RateCase{false, 25.0, true, 50}, RateCase{true, std::nullopt, true, 29.97},
                                           RateCase{true, std::nullopt, false, 25}, RateCase{true, 25.0, true, 29.97},
                                           RateCase{true, 24.0, false, 24}, RateCase{true, 30.0, true, 30}));

TEST_F(LTCEngineTest, WithoutRecordedLTCTheFourthOutputCarriesSynthesisedLTC)
{
    cue.recorded = {sectionOf(0, 30, "10:00:00:00", "10:00:30:00")};
    useGatedScanner(std::nullopt);
    // Opened before the scan starts, so the scanner answers without being held.
    release();
    player.loaded = QStringLiteral("/takes/silent.mov");
    std::vector<std::vector<float>> fourth;
    std::vector<std::size_t> widths;
    engine->setOnPlaybackAudioChunk([&](const LTCPlaybackTimecode::Chunk& chunk) {
        widths.push_back(chunk.size());
        // Four channels mark a mixed chunk: the third stays empty and the fourth carries the LTC.
        // The width is checked first because an unmixed chunk has no index 2 or 3.
        if (chunk.size() == 4) {
            EXPECT_TRUE(chunk[2].empty());
            fourth.push_back(chunk[3]);
        }
    });
    // Before the scan answered: passed on unchanged.
    engine->mixLTCIntoPlaybackAudio({std::vector<float>(960, 0.1f), std::vector<float>(480)}, 0);
    EXPECT_EQ(widths, std::vector<std::size_t>{2});

    engine->startLTCScan(*player.loaded);
    ASSERT_TRUE(test::waitUntil([&] { return engine->recordedLTCFound().has_value(); }));
    EXPECT_EQ(engine->recordedLTCFound(), false);
    // Two things come together here: the scan found no LTC, and the recorded sections say which
    // timecode to generate.
    EXPECT_TRUE(engine->hasLTCSynth());

    // One second of 20 ms chunks from 2 s into the take, the feeder's way.
    std::vector<float> signal;
    // 50 chunks of 960 samples make 48000, one second at 48 kHz. Each chunk's position is its
    // start in the take, so chunk 1 lies at 2.02 s.
    for (int i = 0; i < 50; ++i) {
        engine->mixLTCIntoPlaybackAudio({std::vector<float>(960, 0.1f), std::vector<float>(480)}, 2.0 + i * 0.02);
        // The handler runs before the mixing call returns, so the last entry belongs to the chunk
        // just passed in.
        ASSERT_EQ(fourth.back().size(), 960u);
        signal.insert(signal.end(), fourth.back().begin(), fourth.back().end());
    }
    const auto decoded = test::decodeLTCWithLibltc(signal, 48000, 25);
    ASSERT_GE(decoded.size(), 20u);
    // The section starts at 0 with 10:00:00:00, so 2 s into the take reads 10:00:02:00.
    EXPECT_EQ(decoded.front().label, QStringLiteral("10:00:02:00"));
    // Twenty frames on, the label has advanced by exactly 20: the signal runs across chunk borders
    // without losing or repeating a frame.
    EXPECT_EQ(decoded.at(20).label, QStringLiteral("10:00:02:20"));
}

TEST_F(LTCEngineTest, TheFeederMixesWhileTheMainThreadSwapsTheSynthesiser)
{
    cue.recorded = {sectionOf(0, 30, "10:00:00:00", "10:00:30:00")};
    useGatedScanner(std::nullopt);
    release();
    player.loaded = QStringLiteral("/takes/silent.mov");
    engine->startLTCScan(*player.loaded);
    ASSERT_TRUE(test::waitUntil([&] { return engine->hasLTCSynth(); }));

    // Atomic because the handler counts on the feeder's thread.
    std::atomic<int> chunks{0};
    std::atomic<int> malformed{0};
    engine->setOnPlaybackAudioChunk([&](const LTCPlaybackTimecode::Chunk& chunk) {
        ++chunks;
        // A chunk must come out either untouched with its one channel or fully mixed with four;
        // anything else would mean it met a half-swapped synthesiser.
        const bool plain = chunk.size() == 1;
        const bool mixed = chunk.size() == 4 && chunk[3].size() == 960;
        if (!plain && !mixed)
            ++malformed;
    });
    SerialQueue feeder(QStringLiteral("com.corvallet.playback-audio-feeder"));
    // The feeder gets a plain pointer and does not touch the fixture's unique_ptr. The engine has
    // to stay alive until the queue has drained.
    LTCPlaybackTimecode* mixer = engine.get();
    feeder.async([mixer] {
        for (int i = 0; i < 500; ++i)
            mixer->mixLTCIntoPlaybackAudio({std::vector<float>(960)}, i * 0.02);
    });
    // Even rounds rebuild the synthesiser from the cache and odd ones remove it, while the feeder
    // keeps mixing.
    for (int i = 0; i < 200; ++i) {
        if (i % 2)
            engine->reset();
        else
            engine->startLTCScan(*player.loaded);  // cached: the synthesiser is rebuilt at once
    }
    // An empty block on a serial queue runs after the work queued before it, so from here the
    // counts are final and the feeder no longer uses the handler's locals.
    feeder.sync([] {});
    // Each of the 500 chunks is passed on once, whether or not a synthesiser existed at that
    // moment.
    EXPECT_EQ(chunks.load(), 500);
    EXPECT_EQ(malformed.load(), 0);
}

TEST_F(LTCEngineTest, AnEngineGoneBeforeItsScanEndsIsLeftAlone)
{
    useGatedScanner(QList<TimecodeSegment>{segmentOf(0, 10, "10:00:00:00", "10:00:10:00")});
    player.loaded = QStringLiteral("/takes/a.mov");
    engine->startLTCScan(*player.loaded);
    // Makes sure the scan is inside the scanner and held by the gate; otherwise the engine might
    // be gone before the scan had begun.
    ASSERT_TRUE(test::waitUntil([&] { return scans.load() == 1; }));
    // Resets the unique_ptr and so destroys the engine, unlike engine->reset() elsewhere.
    engine.reset();
    release();
    // Gives an answer addressed to the destroyed engine the chance to arrive before the check.
    test::processEvents(10);
    EXPECT_EQ(cue.applied, 0);
}

// ---- Real takes ------------------------------------------------------------

struct TakeCase {
    const char* label;
    // The stretches of LTC written into the audio track, not the sections expected from the scan.
    QList<LTCSection> runs;
    double fps;
    double seconds;
    QString frameRate;  // of the picture
    // Any value other than 48000 sends the written file through ffmpeg for resampling.
    int ltcSampleRate;
    // One entry per expected section, paired by index with startTimes.
    QStringList startTexts;
    QList<double> startTimes;
};

class LTCTakeScanTest : public ::testing::TestWithParam<TakeCase> {};

TEST_P(LTCTakeScanTest, TheLTCTrackIsScannedIntoSections)
{
    const TakeCase& c = GetParam();
    const QString folder = test::makeTempDir();
    const QString wav = folder + QStringLiteral("/ltc.wav");
    ASSERT_TRUE(test::writeLTCWav(wav, c.runs, c.fps, c.seconds));
    QString ltcFile = wav;
    if (c.ltcSampleRate != 48000) {
        ltcFile = folder + QStringLiteral("/ltc-resampled.wav");
        ASSERT_TRUE(test::runFfmpeg({"-i", wav, "-ar", QString::number(c.ltcSampleRate), ltcFile}));
    }
    const QString take = folder + QStringLiteral("/take.mov");
    test::TestTakeOptions options;
    options.seconds = c.seconds;
    options.frameRate = c.frameRate;
    options.tracks = {{QStringLiteral("Programme"), QStringLiteral("sine=f=440:r=48000")},
                      {QStringLiteral("LTC"), {}, ltcFile, QStringLiteral("pcm_s16le")}};
    ASSERT_TRUE(test::makeTestTake(take, options));

    FakePlayer player;
    player.loaded = take;
    player.duration = c.seconds;
    player.fps = c.fps;
    FakeCueManager cue;
    cue.sidecarRate = c.fps;
    // Drop-frame timecode is recognised by the semicolon before the frames.
    cue.dropFrame = c.runs.first().startLTC.contains(u';');
    LTCPlaybackTimecode engine(player.hooks());
    engine.setCueTimecode(cue.hooks());
    engine.setLog([](const QString&, const QString&, const QString&) {});
    // No scanner was set, so the engine reads the file with its own.
    engine.startLTCScan(take);
    ASSERT_TRUE(test::waitUntil([&] { return engine.recordedLTCFound().has_value(); }, std::chrono::seconds(60)));
    ASSERT_EQ(engine.recordedLTCFound(), true) << c.label;
    ASSERT_TRUE(cue.scanned);
    ASSERT_EQ(engine.ltcSections().size(), c.startTexts.size()) << c.label;
    // The decoder reads a frame once it has passed (and a few more after a
    // jump): each section starts at the first frame read, with that frame's label.
    for (qsizetype i = 0; i < c.startTexts.size(); ++i) {
        const LTCSection& section = engine.ltcSections().at(i);
        // A section may start up to 10 ms early or just under 0.2 s late, which is five frames at
        // 25 fps. The exact start is not fixed, so the label is checked relative to it below.
        EXPECT_GE(section.startTime, c.startTimes.at(i) - 0.01) << c.label << " section " << i;
        EXPECT_LT(section.startTime, c.startTimes.at(i) + 0.2) << c.label << " section " << i;
        const auto runStart = Timecode::parse(c.startTexts.at(i), false, c.fps);
        ASSERT_TRUE(runStart);
        // Turns the late start into whole frames: a second section found at 3.12 s instead of 3 is
        // 3 frames late at 25 fps and must read 11:00:00:03. Adding to the frame count, not the
        // text, lets Timecode handle dropped numbers.
        const auto frames = std::llround((section.startTime - c.startTimes.at(i)) * c.fps);
        EXPECT_EQ(section.startLTC.toStdString(),
                  Timecode::fromFrameCount(runStart->totalFrames() + frames, runStart->dropFrame, c.fps)
                      .description()
                      .toStdString())
            << c.label << " section " << i;
    }
    // The timeline's tick at each section's start reads the section's start.
    for (const LTCSection& section : engine.ltcSections()) {
        // Times are compared for exact equality, so a tick has to carry the section's start
        // unchanged.
        const auto tick = std::find_if(engine.ltcMarkers().cbegin(), engine.ltcMarkers().cend(),
                                       [&](const LTCMarker& marker) { return marker.time == section.startTime; });
        ASSERT_NE(tick, engine.ltcMarkers().cend());
        EXPECT_EQ(tick->ltc.toStdString(), section.startLTC.toStdString());
    }
    EXPECT_FALSE(engine.hasLTCSynth());
}

// The drop-frame run reaches minute 1 after 90 frames, about 3 s in, where the labels go from
// 00:00:59;29 to 00:01:00;02. One section is expected, so this step must not count as a jump,
// unlike the change from 10 to 11 hours in the first case.
INSTANTIATE_TEST_SUITE_P(
    Playback, LTCTakeScanTest,
    ::testing::Values(
        TakeCase{"25 fps with a timecode jump",
                 {sectionOf(0, 3, "10:00:00:00"), sectionOf(3, 7, "11:00:00:00")}, 25, 7, "25", 48000,
                 {"10:00:00:00", "11:00:00:00"}, {0, 3}},
        TakeCase{"drop-frame 29.97 across a dropping minute", {sectionOf(0, 6, "00:00:57;00")}, 29.97, 6,
                 "30000/1001", 48000, {"00:00:57;00"}, {0}},
        TakeCase{"a 44.1 kHz LTC track", {sectionOf(0, 5, "01:02:03:04")}, 25, 5, "25", 44100, {"01:02:03:04"}, {0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(LTCTakeScan, ATakeWithoutAnLTCTrackIsAnsweredAsHavingNone)
{
    const QString take = test::makeTempDir() + QStringLiteral("/plain.mp4");
    ASSERT_TRUE(test::makeTestTake(take));
    FakePlayer player;
    player.loaded = take;
    FakeCueManager cue;
    cue.recorded = {sectionOf(0, 2, "10:00:00:00", "10:00:02:00")};
    LTCPlaybackTimecode engine(player.hooks());
    engine.setCueTimecode(cue.hooks());
    engine.setLog([](const QString&, const QString&, const QString&) {});
    engine.startLTCScan(take);
    ASSERT_TRUE(test::waitUntil([&] { return engine.recordedLTCFound().has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(engine.recordedLTCFound(), false);
    // The negative answer is cached as well, so the file need not be scanned again.
    EXPECT_TRUE(engine.isCached(take));
    // With nothing scanned the fake returns its recorded list as it is, ids included, so whole
    // sections can be compared.
    EXPECT_EQ(engine.ltcSections(), cue.recorded);
    // The recorded section supplies the timecode to synthesise in place of the missing track.
    EXPECT_TRUE(engine.hasLTCSynth());
}

}  // namespace


}  // namespace LTCPlaybackTimecodeTest_cpp
}  // namespace corvallet
