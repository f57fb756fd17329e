// The playback screen's small logic without widgets: the interval skip and
// the show's spans, the timecode section of an LTC stretch, the export and
// still requests, and the timecode recovery from a take's audio (a scripted
// scanner; one real take made by ffmpeg with 30 fps LTC).

#include "foundation/UserDefaults.h"
#include "model/ShowSpan.h"
#include "playback/PlaybackExportRequests.h"
#include "playback/PlaybackIntervalSkip.h"
#include "playback/PlaybackTimecodeRecovery.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <QSignalSpy>

namespace corvallet {
namespace PlaybackLogicTest_cpp {

namespace {

CueEvent logicCue(double time, double number, int list = 1)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.source = CueSource::eos;
    cue.eosCueList = list;
    cue.videoTimestamp = time;
    cue.cueNumber = number;
    return cue;
}

ShowIntervalTiming interval(double start, double end)
{
    ShowIntervalTiming timing;
    timing.id = QUuid::createUuid();
    timing.startCue = start;
    timing.endCue = end;
    return timing;
}

TEST(ShowSpanCompute, ActsAndIntervalsFromTheFirstFiringsOfTheTimingCues)
{
    const QList<CueEvent> cues{logicCue(60, 1), logicCue(600, 50), logicCue(1800, 51), logicCue(2400, 80),
                               logicCue(2600, 81), logicCue(3500, 99), logicCue(3700, 50)};
    const auto spans = ShowSpan::compute(cues, 1.0, {interval(80, 81), interval(50, 51)}, 99.0, std::nullopt, 4000);
    const QList<ShowSpan> expected{{ShowSpan::Kind::act, "Act 1", 60, 600},
                                   {ShowSpan::Kind::interval, "Interval 1", 600, 1800},
                                   {ShowSpan::Kind::act, "Act 2", 1800, 2400},
                                   {ShowSpan::Kind::interval, "Interval 2", 2400, 2600},
                                   {ShowSpan::Kind::act, "Act 3", 2600, 3500}};
    EXPECT_EQ(spans, expected);
    EXPECT_TRUE(ShowSpan::compute(cues, 1.0, {}, 99.0, std::nullopt, 0).isEmpty());
    EXPECT_EQ(ShowSpan::compute(cues, 1.0, {}, std::nullopt, std::nullopt, 4000),
              (QList<ShowSpan>{{ShowSpan::Kind::act, "Act 1", 60, 4000}}));
    // On another lighting track the timing cues are not found.
    EXPECT_TRUE(ShowSpan::compute(cues, std::nullopt, {interval(50, 51)}, std::nullopt, QString("eos:2"), 4000)
                    .isEmpty());
}

struct IntervalSkipFixture : ::testing::Test {
    QString folder = test::makeTempDir(QStringLiteral("interval-skip"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    bool playing = true;
    QList<double> seeks;
    QStringList toasts;
    QList<ShowSpan> spans{{ShowSpan::Kind::act, "Act 1", 0, 600}, {ShowSpan::Kind::interval, "Interval", 600, 1800}};
    PlaybackIntervalSkip skip{defaults,
                              {[this] { return playing; }, [this](double t) { seeks.append(t); },
                               [this] { return spans; }, [this](const QString& t) { toasts.append(t); }}};
};

TEST_F(IntervalSkipFixture, PlayingIntoTheIntervalJumpsToItsEnd)
{
    EXPECT_TRUE(skip.skipIntervals());
    EXPECT_TRUE(skip.hasIntervalSpan());
    const struct {
        double at;
        bool playing;
        bool skips;
    } rows[] = {{599.9, true, false}, {600, true, true}, {1797.9, true, true}, {1798.5, true, false},
                {1800, true, false},  {700, false, false}};
    for (const auto& row : rows) {
        seeks.clear();
        toasts.clear();
        playing = row.playing;
        skip.skipIntervalOnTick(row.at);
        EXPECT_EQ(seeks, row.skips ? QList<double>{1800} : QList<double>{}) << row.at;
        EXPECT_EQ(toasts, row.skips ? QStringList{"Skipped interval \u00B7 20 min"} : QStringList{}) << row.at;
    }
    skip.toggleSkipIntervals();
    EXPECT_EQ(defaults.boolValue("playback.skipIntervals"), std::optional<bool>(false));
    playing = true;
    seeks.clear();
    skip.skipIntervalOnTick(700);
    EXPECT_TRUE(seeks.isEmpty());
}

TEST(PlaybackIntervalSkipNames, TheProjectSectionOfAnLTCStretch)
{
    const QList<TimecodeSection> sections{{QUuid::createUuid(), "Preshow", 0, 3600, "#fff"},
                                          {QUuid::createUuid(), "Act 1", 3600, 7200, "#fff"}};
    LTCSection stretch{QUuid::createUuid(), 0, 600, "01:00:00:00", "01:10:00:00"};
    EXPECT_EQ(PlaybackIntervalSkip::timecodeSectionName(stretch, sections), std::optional<QString>("Act 1"));
    stretch.startLTC = "01:00";
    EXPECT_EQ(PlaybackIntervalSkip::timecodeSectionName(stretch, sections), std::nullopt);
}

TEST(PlaybackExportRequestsTest, ClipsAroundACueAndANote)
{
    const QUrl take = QUrl::fromLocalFile("/takes/Act1-take2.mov");
    CueEvent cue = logicCue(2, 12);
    const ExportRequest aroundCue = PlaybackExportRequests::clipAroundCue(take, cue, std::nullopt);
    EXPECT_EQ(aroundCue.title, "Export Clip Around Cue");
    EXPECT_EQ(aroundCue.range, ExportRequest::Range::around(2, 5, 5));
    EXPECT_EQ(aroundCue.nameSuffix, "-LX12");
    EXPECT_EQ(aroundCue.audio, ExportAudioRouting::Choice::programDualMono);
    EXPECT_FALSE(aroundCue.caption.has_value());
    cue.cueNumber = 0.5;
    EXPECT_EQ(PlaybackExportRequests::clipAroundCue(take, cue, std::nullopt).nameSuffix, "-LX0.5");

    NoteEvent note;
    note.videoTimestamp = 30;
    note.category = NoteCategory::lighting;
    const ExportRequest aroundNote = PlaybackExportRequests::clipAroundNote(take, note, SidecarData{});
    EXPECT_EQ(aroundNote.title, "Export Clip Around Note");
    EXPECT_EQ(aroundNote.range, ExportRequest::Range::around(30, 10, 20));
    EXPECT_EQ(aroundNote.caption, std::optional<QString>("LIGHTING  \u00B7  "));
    EXPECT_EQ(aroundNote.nameSuffix, "-note");
    EXPECT_TRUE(aroundNote.metadata.has_value());

    // The toolbar's in/out clip: between the two points, no caption or suffix.
    const ExportRequest inOut = PlaybackExportRequests::clipBetween(take, 12.5, 40, std::nullopt);
    EXPECT_EQ(inOut.title, "Export Clip");
    EXPECT_EQ(inOut.range, ExportRequest::Range::between(12.5, 40));
    EXPECT_EQ(inOut.audio, ExportAudioRouting::Choice::programDualMono);
    EXPECT_FALSE(inOut.caption.has_value());
    EXPECT_EQ(inOut.nameSuffix, "");
    EXPECT_FALSE(inOut.metadata.has_value());
    EXPECT_FALSE(inOut.id.isNull());
}

TEST(PlaybackExportRequestsTest, TheSheetsRequestCarriesTheProjectsTiming)
{
    ExportRequest raised = PlaybackExportRequests::clipAroundCue(QUrl::fromLocalFile("/t/a.mov"), logicCue(1, 1), {});
    raised.projectShowStartCue = 99;
    const ExportRequest online = PlaybackExportRequests::wholeRecording(QUrl::fromLocalFile("/t/b.mov"), {});
    const PlaybackExportRequests::ProjectTiming project{1.0, {interval(50, 51)}, 200.0};
    const auto both = PlaybackExportRequests::activeRequest(&raised, online, project);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->id, raised.id);  // the explicit request wins
    EXPECT_EQ(both->projectShowStartCue, std::optional<double>(1.0));
    EXPECT_EQ(both->projectIntervals.size(), 1);
    EXPECT_EQ(both->projectShowEndCue, std::optional<double>(200.0));
    const auto whole = PlaybackExportRequests::activeRequest(nullptr, online, project);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->title, "Export Video");
    EXPECT_EQ(whole->range.kind, ExportRequest::Range::Kind::whole);
    EXPECT_EQ(whole->nameSuffix, "");
    EXPECT_FALSE(PlaybackExportRequests::activeRequest(nullptr, std::nullopt, project));
}

TEST(PlaybackExportRequestsTest, TheStillIsTheFrameUnderThePausedPlayhead)
{
    int pauses = 0;
    PlaybackExportRequests::StillInputs inputs{true, true, QUrl::fromLocalFile("/takes/take.1.mov"),
                                               [&] { ++pauses; }, [] { return MediaTime{1001, 30000}; }};
    const auto still = PlaybackExportRequests::prepareStillExport(inputs);
    ASSERT_TRUE(still);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(still->suggestedName, "take.1_still");
    EXPECT_EQ(still->time.value, 1001);
    EXPECT_EQ(still->time.scale, 30000);
    inputs.isPlaybackReady = false;  // metadata still loading
    EXPECT_FALSE(PlaybackExportRequests::prepareStillExport(inputs));
    inputs.isPlaybackReady = true;
    inputs.inPlaybackMode = false;
    EXPECT_FALSE(PlaybackExportRequests::prepareStillExport(inputs));
    EXPECT_EQ(pauses, 1);
}

struct RecoveryFixture : ::testing::Test {
    std::optional<QUrl> loaded = QUrl::fromLocalFile("/takes/a.mov");
    QList<CueEvent> cues{logicCue(3, 1)};
    double rate = 29.97;
    std::optional<bool> saves = true;
    int markerReloads = 0;
    QStringList toasts;
    double scannedAt = 0;
    std::optional<TimecodeRecovery::Result> scanResult;
    // While held, a scan waits (on its worker) until the test lets it end.
    struct ScanGate {
        std::mutex lock;
        std::condition_variable changed;
        bool held = false;
    };
    std::shared_ptr<ScanGate> scanGate = std::make_shared<ScanGate>();
    std::unique_ptr<PlaybackTimecodeRecovery> recovery;

    void SetUp() override
    {
        PlaybackTimecodeRecovery::Hooks hooks;
        hooks.loadedURL = [this] { return loaded; };
        hooks.cues = [this] { return cues; };
        hooks.frameRate = [this] { return rate; };
        hooks.applyRecoveredTimecode = [this](const TimecodeRecovery::Result&, const QString&) { return *saves; };
        hooks.reloadLTCMarkers = [this] { ++markerReloads; };
        recovery = std::make_unique<PlaybackTimecodeRecovery>(
            hooks, [this, gate = scanGate](const QString&, const QList<std::pair<QUuid, double>>&, double fps,
                                           const CancelToken&) {
                {
                    std::unique_lock guard(gate->lock);
                    gate->changed.wait_for(guard, std::chrono::minutes(2), [&] { return !gate->held; });
                }
                scannedAt = fps;
                return scanResult;
            });
        QObject::connect(recovery.get(), &PlaybackTimecodeRecovery::toast,
                         [this](const QString& t) { toasts.append(t); });
    }
    void holdScans(bool held)
    {
        {
            std::lock_guard guard(scanGate->lock);
            scanGate->held = held;
        }
        scanGate->changed.notify_all();
    }
    bool runAndWait()
    {
        QSignalSpy done(recovery.get(), &PlaybackTimecodeRecovery::finished);
        recovery->recoverTimecodeFromAudio();
        return test::waitUntil([&] { return done.count() == 1; });
    }
};

TEST_F(RecoveryFixture, ReportsWhatWasFoundAndSavedAtTheTakesRate)
{
    TimecodeRecovery::Result result;
    result.segments = {TimecodeSegment{}, TimecodeSegment{}};
    result.stampedLTC.insert(cues.first().id, "01:00:00:00");
    scanResult = result;
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(scannedAt, 29.97);
    EXPECT_EQ(toasts, (QStringList{"Scanning audio for timecode\u2026", "Recovered 2 timecode block(s), stamped 1 cue(s)."}));
    EXPECT_EQ(markerReloads, 1);

    toasts.clear();
    saves = false;
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(toasts.last(), "Decoded timecode but couldn't save it.");
    EXPECT_EQ(markerReloads, 2);

    toasts.clear();
    scanResult.reset();
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(toasts.last(), "No LTC found in this recording's audio.");
}

TEST_F(RecoveryFixture, NothingLoadedOrAnotherFileBySaveTime)
{
    loaded.reset();
    recovery->recoverTimecodeFromAudio();
    EXPECT_EQ(toasts, (QStringList{"Open a recording first."}));
    toasts.clear();
    loaded = QUrl::fromLocalFile("/takes/a.mov");
    scanResult = TimecodeRecovery::Result{};
    QSignalSpy done(recovery.get(), &PlaybackTimecodeRecovery::finished);
    // The scan ends only once the other file is open.
    holdScans(true);
    recovery->recoverTimecodeFromAudio();
    loaded = QUrl::fromLocalFile("/takes/b.mov");  // opened while the scan ran
    holdScans(false);
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }, std::chrono::seconds(60)));
    EXPECT_EQ(toasts, (QStringList{"Scanning audio for timecode\u2026"}));
    EXPECT_EQ(markerReloads, 0);
}

// A real take whose LTC runs at 30 frames per second: the cue is stamped at
// that rate (a fixed 25 would misread every frame count above 24).
TEST(PlaybackTimecodeRecoveryTake, StampsCuesAtTheTakesOwnFrameRate)
{
    const QString folder = test::makeTempDir(QStringLiteral("recovery-take"));
    const QString wav = folder + "/ltc.wav";
    ASSERT_TRUE(test::writeLTCWav(wav, {LTCSection{QUuid::createUuid(), 1, 5, "01:00:00:00", "01:00:04:00"}}, 30, 6));
    const QString take = folder + "/take.mov";
    ASSERT_TRUE(test::makeLTCTake(take, wav, 6));

    const CueEvent cue = logicCue(3.5, 7);
    std::optional<TimecodeRecovery::Result> stored;
    PlaybackTimecodeRecovery::Hooks hooks;
    hooks.loadedURL = [&] { return std::optional<QUrl>(QUrl::fromLocalFile(take)); };
    hooks.cues = [&] { return QList<CueEvent>{cue}; };
    hooks.frameRate = [] { return 30.0; };
    hooks.applyRecoveredTimecode = [&](const TimecodeRecovery::Result& r, const QString&) {
        stored = r;
        return true;
    };
    PlaybackTimecodeRecovery recovery(hooks);
    QSignalSpy done(&recovery, &PlaybackTimecodeRecovery::finished);
    recovery.recoverTimecodeFromAudio();
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }, std::chrono::seconds(60)));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->segments.size(), 1);
    EXPECT_EQ(stored->stampedLTC.value(cue.id), "01:00:02:15");
}

}  // namespace

}  // namespace PlaybackLogicTest_cpp
}  // namespace corvallet

#include "playback/PlaybackStartTimeReader.h"

namespace corvallet {
namespace PlaybackLogicTest_cpp {

namespace {

// The picture clock is asked once per loaded file whose date is unknown, and
// its answer is saved only while that file is still loaded.
TEST(PlaybackStartTimeReaderTest, AsksOncePerFileAndSavesOnlyForTheSameFile)
{
    std::optional<QUrl> loaded = QUrl::fromLocalFile("/takes/a.mov");
    std::optional<QDateTime> date;
    const QDateTime clock(QDate(2026, 3, 14), QTime(19, 30, 5));
    std::atomic<int> reads = 0;
    QList<QDateTime> saved;
    PlaybackStartTimeReader::Hooks hooks;
    // The read waits while held, so the test can open another file during it.
    std::atomic<bool> held = false;
    hooks.readClockStartTime = [&](const QString&) {
        ++reads;
        while (held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<QDateTime>(clock);
    };
    hooks.loadedURL = [&] { return loaded; };
    hooks.recordingDate = [&] { return date; };
    hooks.setRecordingStartDate = [&](const QDateTime& d, const QUrl&) {
        saved.append(d);
        return true;
    };
    PlaybackStartTimeReader reader(hooks);
    QStringList toasts;
    QObject::connect(&reader, &PlaybackStartTimeReader::infoToast, [&](const QString& t) { toasts.append(t); });
    QSignalSpy done(&reader, &PlaybackStartTimeReader::finished);
    reader.checkLoadedRecording();
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 1; }));
    EXPECT_EQ(saved, QList<QDateTime>{clock});
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts.first().startsWith("Start time read from the clock in the picture: "));
    EXPECT_TRUE(toasts.first().endsWith("19:30:05."));
    reader.checkLoadedRecording();  // the same file: not asked again
    EXPECT_EQ(reads, 1);

    // Another file opened while the clock was read: nothing saved.
    loaded = QUrl::fromLocalFile("/takes/b.mov");
    held = true;
    reader.checkLoadedRecording();
    loaded = QUrl::fromLocalFile("/takes/c.mov");
    held = false;
    ASSERT_TRUE(test::waitUntil([&] { return done.count() == 2; }));
    EXPECT_EQ(saved.size(), 1);
    // A file whose date is known is not asked.
    date = clock;
    reader.checkLoadedRecording();
    EXPECT_EQ(reads, 2);
}

}  // namespace

}  // namespace PlaybackLogicTest_cpp
}  // namespace corvallet
