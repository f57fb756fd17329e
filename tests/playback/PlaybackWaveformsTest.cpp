/*
 * Runs the waveform builder on short generated takes, with the player and the cue manager replaced
 * by plain structs that its hooks read at call time. A test loads a recording, requests the
 * overview or the lane of a row, then pumps events until the building flag drops or the bins
 * appear, because analysis results arrive later. The gate records the analyses and can hold them
 * back, so overlapping builds can be made to end in a chosen order. The tables near the end check
 * the saved lane text and, without the gate, the container formats.
 */
#include "playback/PlaybackWaveforms.h"

#include "WaveformTestSupport.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "log/AppLog.h"
#include "playback/PlaybackSettingsKeys.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>

#include <gtest/gtest.h>

#include <mutex>

namespace PlaybackWaveformsTest_cpp {

using namespace corvallet;

namespace {

// What the player knows of the loaded recording.
struct PlayerState {
    // Unset means that no recording is loaded.
    std::optional<QString> loaded;
    bool available = true;
    double fps = 25;
    // Indexed by track position in the file, with the playback row as value: {3, 0, 1, 2} plays
    // the first track on row 3. Rows may repeat or be missing.
    QList<int> trackMap;
};

// The cue manager's side: its loaded metadata and what was asked to be saved.
// Saves answer on a later turn, as the cue manager's do, unless held.
struct CueSide {
    // False stands for a player without a cue manager; the other fields must then be ignored.
    bool exists = true;
    // The recording that the loaded metadata belongs to. Cached bins may be used only if this is
    // the recording being asked about.
    std::optional<QString> metadataVideoURL;
    // Serves to name the owner in the warning about a foreign cache.
    std::optional<QString> metadataURL;
    std::optional<SidecarData> meta;
    struct Save {
        QList<float> bins;
        QString movie;
        double fps = 0;
    };
    QList<Save> overviewSaves;
    struct LaneSave {
        QList<float> bins;
        int row = 0;
        QString movie;
    };
    QList<LaneSave> laneSaves;
    bool holdSaves = false;
    // Completions kept back while saves are held. A test either calls one, to end the save, or
    // destroys it uncalled.
    QList<std::function<void()>> heldDone;

    // The closures hold a pointer to this object, so it must neither move nor go before the
    // waveforms do. In return, fields changed after this call are seen at the next lookup.
    WaveformSidecar access()
    {
        WaveformSidecar s;
        s.available = [this] { return exists; };
        s.metadataVideoURL = [this] { return metadataVideoURL; };
        s.metadataURL = [this] { return metadataURL; };
        // Points into the optional, so it is valid only as long as meta keeps its value.
        s.sidecarMeta = [this]() -> const SidecarData* { return meta ? &*meta : nullptr; };
        s.saveWaveform = [this](const QList<float>& bins, const QString& movie, double fps, std::function<void()> done) {
            overviewSaves.append({bins, movie, fps});
            if (holdSaves)
                heldDone.append(std::move(done));
            else
                runOnMain(std::move(done));
        };
        // Lane saves carry no completion, so there is nothing to hold back here.
        s.storeLaneWaveform = [this](const QList<float>& bins, int row, const QString& movie) {
            laneSaves.append({bins, row, movie});
        };
        return s;
    }
};

// Appended by the recorder under the fixture's lock; tests take the same lock to read it.
struct TelemetryEvent {
    QString kind, category, message;
};

// Real takes made once (32-bit float PCM in QuickTime, so levels are exact):
//  four.mov, 4 s: track 0 "LTC" at 0.9; track 1 "PGM Audio" 0.5 for 2 s then
//  0.25; track 2 "Comms" 0.1 for 1 s then 0.4; track 3 "Aux" silent.
//  other.mov, 4 s: one "PGM Audio" track at 0.3 for 3 s then 0.6.
//  mute.mov, 2 s: picture only.
class PlaybackWaveformsTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, and a derived fixture forms a suite of its own. The
    // takes are therefore made again for the foreign cache tests, in a new folder.
    static void SetUpTestSuite()
    {
        s_folder = new QString(test::makeTempDir(QStringLiteral("waveforms")));
        const QString f32 = QStringLiteral("pcm_f32le");
        test::TestTakeOptions four;
        four.seconds = 4;
        // The tracks differ in level and in where the level changes, so the bins reveal which one
        // was read. Comms starts at a negative level to show that bins hold magnitudes.
        four.tracks = {
            {QStringLiteral("LTC"), QStringLiteral("aevalsrc=0.9:s=48000"), {}, f32},
            {QStringLiteral("PGM Audio"), QStringLiteral("aevalsrc='if(lt(t,2),0.5,0.25)':s=48000"), {}, f32},
            {QStringLiteral("Comms"), QStringLiteral("aevalsrc='if(lt(t,1),-0.1,0.4)':s=48000"), {}, f32},
            {QStringLiteral("Aux"), QStringLiteral("anullsrc=r=48000:cl=mono"), {}, f32},
        };
        test::TestTakeOptions other;
        other.seconds = 4;
        other.tracks = {{QStringLiteral("PGM Audio"), QStringLiteral("aevalsrc='if(lt(t,3),0.3,0.6)':s=48000"), {}, f32}};
        test::TestTakeOptions mute;
        mute.tracks.clear();
        // The first failure stops the chain; the result is kept for SetUp to report in each test.
        s_ok = test::makeTestTake(path("four.mov"), four) && test::makeTestTake(path("other.mov"), other)
               && test::makeTestTake(path("mute.mov"), mute);
    }
    static void TearDownTestSuite()
    {
        QDir(*s_folder).removeRecursively();
        delete s_folder;
        // Cleared because the next suite's set-up assigns a new folder to the same static.
        s_folder = nullptr;
    }
    void SetUp() override
    {
        if (!s_ok)
            CORVALLET_MISSING() << "ffmpeg could not make the takes";
        // A defaults file per test keeps saved lane rows from reaching the next test.
        defaults = std::make_unique<UserDefaults>(test::makeTempDir(QStringLiteral("defaults")) + "/defaults.json");
        PlaybackWaveforms::Player hooks;
        // The hooks read the player state when called, so a test can change the recording, its
        // availability or the track map after construction.
        hooks.loadedURL = [this] { return player.loaded; };
        hooks.checkSourceAvailable = [this] { return player.loaded && player.available; };
        hooks.fps = [this] { return player.fps; };
        hooks.playbackTrackMap = [this] { return player.trackMap; };
        waveforms = std::make_unique<PlaybackWaveforms>(hooks, *defaults, gate.analyzer(), gate.reader());
        waveforms->setSidecar(cues.access());
        // The recorder is installed outside the fixture but captures it, which is why TearDown
        // must remove it before the members go.
        applog::setTelemetryRecorder([this](const QString& kind, const QString& category, const QString& message) {
            std::lock_guard lock(telemetryLock);
            telemetry.append({kind, category, message});
        });
    }
    void TearDown() override
    {
        // The order matters. The recorder goes first, as it writes into this fixture; the gate
        // opens next, so an analysis held by a test that stopped early can end. Then the waveforms
        // are destroyed, and the late callbacks still queued run while the fixture's members
        // exist.
        applog::setTelemetryRecorder({});
        gate.open();
        waveforms.reset();
        test::processEvents();
    }

    // What the player does on a load, in the order it does it.
    void load(const QString& url)
    {
        // Set before the reset, so that the hooks already describe the new recording while it
        // runs.
        player.loaded = url;
        waveforms->reset(url);
    }
    // In the order the analyses were started. For lanes the value is the track's position in the
    // file. The overview records 0 even where its programme track is at position 1, so there the
    // bins, not this number, tell which track was read.
    QList<int> tracksAnalysed() const
    {
        QList<int> tracks;
        for (const auto& call : gate.calls())
            tracks.append(int(call.where));
        return tracks;
    }

    static QString path(const QString& name) { return *s_folder + QLatin1Char('/') + name; }
    static QList<float> runOf(qsizetype count, float value) { return QList<float>(count, value); }

    static inline QString* s_folder = nullptr;
    static inline bool s_ok = false;

    PlayerState player;
    CueSide cues;
    test::WaveformGate gate;
    std::unique_ptr<UserDefaults> defaults;
    // Declared after the state, the gate and the defaults it refers to, so it is also destroyed
    // before them.
    std::unique_ptr<PlaybackWaveforms> waveforms;
    std::mutex telemetryLock;
    QList<TelemetryEvent> telemetry;
};

TEST_F(PlaybackWaveformsTest, TheOverviewIsAnalysedFromTheProgrammeTrackAndSavedBeforeTheBuildEnds)
{
    load(path("four.mov"));
    // Held before the build starts, so that the moment between analysis and finished save can be
    // observed.
    cues.holdSaves = true;
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    EXPECT_EQ(waveforms->waveformDetail().url(), path("four.mov"));

    // Once the save has been requested the new bins are already visible, although the build still
    // counts as running.
    ASSERT_TRUE(test::waitUntil([&] { return !cues.overviewSaves.isEmpty(); }));
    // 600 bins over 4 s; the programme (not the LTC track first in the file)
    // holds 0.5 then 0.25, normalised to its loudest.
    const QList<float> expected = runOf(300, 1.0f) + runOf(300, 0.5f);
    EXPECT_EQ(waveforms->waveformBins(), expected);
    EXPECT_EQ(tracksAnalysed(), QList<int>{0});
    ASSERT_EQ(cues.overviewSaves.size(), 1);
    EXPECT_EQ(cues.overviewSaves[0].bins, expected);
    EXPECT_EQ(cues.overviewSaves[0].movie, path("four.mov"));
    EXPECT_EQ(cues.overviewSaves[0].fps, 25);

    // Building lasts until the save has ended.
    test::processEvents(5);
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    // Takes the completion out of the list and calls it, which is the save reporting its end.
    cues.heldDone.takeFirst()();
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_EQ(waveforms->waveformBins(), expected);
}

TEST_F(PlaybackWaveformsTest, ASaveThatNeverAnswersStillEndsTheBuild)
{
    load(path("other.mov"));
    cues.holdSaves = true;
    waveforms->buildWaveform();
    ASSERT_TRUE(test::waitUntil([&] { return cues.heldDone.size() == 1; }));
    // Destroying the callback uncalled must also end the build; otherwise the building flag would
    // stay up for as long as the recording is loaded.
    cues.heldDone.clear();  // the cue manager went away with the callback
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    // 600 bins over 4 s make 150 a second: 3 s at 0.3 / 0.6 = 0.5 give 450 bins, the last second
    // gives 150 at 1.
    EXPECT_EQ(waveforms->waveformBins(), runOf(450, 0.5f) + runOf(150, 1.0f));
}

TEST_F(PlaybackWaveformsTest, ACachedOverviewOfTheSameFileIsUsedWithoutAnalysis)
{
    load(path("four.mov"));
    cues.metadataVideoURL = path("four.mov");
    cues.meta = SidecarData();
    // Three bins with a peak of 0.7 cannot come from an analysis, which gives 600 scaled to 1.
    // Finding them unchanged proves that the cache was used as it stands.
    cues.meta->waveformBins = QList<float>{0.1f, 0.7f, 0.3f};
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    EXPECT_EQ(waveforms->waveformBins(), (QList<float>{0.1f, 0.7f, 0.3f}));
    // Checked without waiting, since a cached overview is applied within the call.
    EXPECT_FALSE(waveforms->isBuildingWaveform());
    test::processEvents(5);
    EXPECT_TRUE(gate.calls().isEmpty());
    EXPECT_TRUE(cues.overviewSaves.isEmpty());
}

// The owner is how the warning must name the metadata: by its file name without the folder, or in
// general words if there is no file.
struct ForeignCacheCase {
    const char* name;
    std::optional<QString> metadataURL;
    const char* owner;
};

// The base fixture is already a test class, so the parameter comes in through the interface class
// instead of TestWithParam.
class PlaybackWaveformsForeignCacheTest : public PlaybackWaveformsTest,
                                           public ::testing::WithParamInterface<ForeignCacheCase> {};

TEST_P(PlaybackWaveformsForeignCacheTest, ACachedOverviewOfAnotherFileIsIgnoredWithAWarning)
{
    test::LogCapture log(QStringLiteral("waveform"));
    load(path("four.mov"));
    // The metadata belongs to another recording, so its bins must not be shown although they are
    // present.
    cues.metadataVideoURL = path("other.mov");
    cues.metadataURL = GetParam().metadataURL;
    cues.meta = SidecarData();
    cues.meta->waveformBins = QList<float>{0.1f, 0.7f, 0.3f};
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    const QString message =
        QStringLiteral("Ignoring cached waveform for four.mov, it belongs to ") + QString::fromUtf8(GetParam().owner);
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN ") + message)) << log.lines().join('\n').toStdString();
    {
        // The block limits the lock to these checks. Holding it through the wait below could block
        // a recorder call made during the build.
        std::lock_guard lock(telemetryLock);
        ASSERT_EQ(telemetry.size(), 1);
        EXPECT_EQ(telemetry[0].kind, "warning");
        EXPECT_EQ(telemetry[0].category, "waveform");
        EXPECT_EQ(telemetry[0].message, message);
    }
    // A refused cache leads to a normal analysis, so the user still gets the right overview.
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_EQ(waveforms->waveformBins(), runOf(300, 1.0f) + runOf(300, 0.5f));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, PlaybackWaveformsForeignCacheTest,
    ::testing::Values(ForeignCacheCase{"metadataFile", QStringLiteral("/shows/act two_cues.json"), "act two_cues.json"},
                      ForeignCacheCase{"noMetadataFile", std::nullopt, "another file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackWaveformsTest, AMissingFileIsNeitherTakenFromTheCacheNorBuilt)
{
    load(path("four.mov"));
    // The cache matches the recording and holds bins, so availability alone decides here.
    player.available = false;
    cues.metadataVideoURL = path("four.mov");
    cues.meta = SidecarData();
    cues.meta->waveformBins = QList<float>{0.5f};
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    waveforms->buildWaveform();
    test::processEvents(5);
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());
    EXPECT_FALSE(waveforms->isBuildingWaveform());
    EXPECT_TRUE(gate.calls().isEmpty());

    // Nor a recording that is no longer the loaded one.
    player.available = true;
    // The player still has four.mov loaded; a request for any other recording is refused even
    // though that file exists.
    waveforms->applyCachedOrBuildWaveform(path("other.mov"));
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());
    EXPECT_FALSE(waveforms->isBuildingWaveform());
}

TEST_F(PlaybackWaveformsTest, AnOverviewOfNothingStaysEmptyAndIsNotSaved)
{
    load(path("mute.mov"));
    waveforms->applyCachedOrBuildWaveform(path("mute.mov"));
    // That there is no sound is learnt only from the analysis, so the build starts as usual and
    // ends without bins.
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());
    EXPECT_TRUE(cues.overviewSaves.isEmpty());

    // An analysis that fails (the file went away meanwhile) empties it too.
    load(path("gone.mov"));
    // The availability hook still says yes, so the build gets as far as the analysis and fails
    // there.
    waveforms->buildWaveform();
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());
    EXPECT_TRUE(cues.overviewSaves.isEmpty());
}

TEST_F(PlaybackWaveformsTest, AStaleOverviewNeverTouchesTheNextRecording)
{
    // Closed before the first build, so that both analyses are held and can be ended in a chosen
    // order.
    gate.close();
    load(path("four.mov"));
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    // Waiting for the call fixes its index: call 0 belongs to four.mov and call 1 to other.mov.
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));

    load(path("other.mov"));
    waveforms->applyCachedOrBuildWaveform(path("other.mov"));
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 2; }));
    EXPECT_TRUE(waveforms->isBuildingWaveform());

    gate.release(0);  // the first recording's analysis ends now
    // Lets the stale result arrive. It must not drop the flag, set bins or request a save, since
    // all three now belong to other.mov.
    test::processEvents(20);
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());

    gate.release(1);
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_EQ(waveforms->waveformBins(), runOf(450, 0.5f) + runOf(150, 1.0f));
    // A single save shows that the stale bins were not stored either, under whichever name.
    ASSERT_EQ(cues.overviewSaves.size(), 1);
    EXPECT_EQ(cues.overviewSaves[0].movie, path("other.mov"));
}

TEST_F(PlaybackWaveformsTest, AReplacedBuildOfTheSameFileLeavesTheFlagToItsSuccessor)
{
    gate.close();
    load(path("four.mov"));
    waveforms->buildWaveform();
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));
    // Both builds are of the same file, so comparing recordings cannot tell the old one from the
    // new. The replaced build must still be recognised as stale, or it would end the building
    // state too early.
    waveforms->buildWaveform();
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 2; }));

    gate.release(0);
    test::processEvents(20);
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    gate.release(1);
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    EXPECT_EQ(waveforms->waveformBins().size(), 600);
    // Only the successor saves.
    EXPECT_EQ(cues.overviewSaves.size(), 1);
}

TEST_F(PlaybackWaveformsTest, UnloadingClearsEverythingAndResetsTheDetailStore)
{
    load(path("four.mov"));
    player.trackMap = {3, 0, 1, 2};
    waveforms->buildWaveform();
    waveforms->ensureLaneWaveform(1);
    ASSERT_TRUE(test::waitUntil([&] {
        return !waveforms->isBuildingWaveform() && waveforms->trackWaveforms().contains(1);
    }));
    // The player forgets the recording first and the waveforms are reset after it, in the same
    // order as on a load.
    player.loaded.reset();
    waveforms->reset(std::nullopt);
    EXPECT_TRUE(waveforms->waveformBins().isEmpty());
    EXPECT_FALSE(waveforms->isBuildingWaveform());
    EXPECT_TRUE(waveforms->trackWaveforms().isEmpty());
    EXPECT_FALSE(waveforms->waveformDetail().url());
}

TEST_F(PlaybackWaveformsTest, SavedLanesAreBuiltFromTheTrackEachRowPlays)
{
    load(path("four.mov"));
    // Tracks by position: LTC plays on row 3, programme on 0, comms on 1, aux on 2.
    player.trackMap = {3, 0, 1, 2};
    // Rows 2 and 1 are read in this order. The letter and the empty part are skipped, and so is
    // the last part, because of the blank before its zero.
    defaults->set(QString::fromLatin1(PlaybackSettingsKeys::timelineAudioLanes), QStringLiteral("2,x,,1, 0"));
    waveforms->restoreSavedLanes();
    // The flags are up as soon as the call returns, before an analysis has ended.
    EXPECT_TRUE(waveforms->isBuildingLane(2));
    EXPECT_TRUE(waveforms->isBuildingLane(1));
    EXPECT_FALSE(waveforms->isBuildingLane(0));
    ASSERT_TRUE(test::waitUntil([&] { return waveforms->trackWaveforms().size() == 2; }));
    // Row 2 is played by the track at position 3 and row 1 by the one at position 2.
    EXPECT_EQ(tracksAnalysed(), (QList<int>{3, 2}));
    // Comms: |-0.1| for 1 s then 0.4, normalised; aux: silence as it is.
    EXPECT_EQ(waveforms->trackWaveforms().value(1), runOf(150, 0.25f) + runOf(450, 1.0f));
    // Silence has no peak to divide by, so its bins stay 0 instead of being normalised.
    EXPECT_EQ(waveforms->trackWaveforms().value(2), runOf(600, 0.0f));
    EXPECT_FALSE(waveforms->isBuildingLane(1));
    ASSERT_EQ(cues.laneSaves.size(), 2);
    for (const auto& save : cues.laneSaves) {
        EXPECT_EQ(save.movie, path("four.mov"));
        // Each save is matched to its lane by row, so the check does not depend on which lane
        // finishes first.
        EXPECT_EQ(save.bins, waveforms->trackWaveforms().value(save.row));
    }

    // Available lanes are not built again.
    waveforms->ensureLaneWaveform(1);
    test::processEvents(5);
    EXPECT_EQ(gate.calls().size(), 2);
}

TEST_F(PlaybackWaveformsTest, ALaneIsBuiltOnceWhileItsBuildRuns)
{
    load(path("four.mov"));
    player.trackMap = {3, 0, 1, 2};
    gate.close();
    waveforms->ensureLaneWaveform(3);
    // The second request finds the row already being built and must not start another analysis.
    waveforms->ensureLaneWaveform(3);
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));
    test::processEvents(5);
    EXPECT_EQ(gate.calls().size(), 1);
    gate.open();
    ASSERT_TRUE(test::waitUntil([&] { return waveforms->trackWaveforms().contains(3); }));
    EXPECT_EQ(waveforms->trackWaveforms().value(3), runOf(600, 1.0f));  // the LTC track itself
}

TEST_F(PlaybackWaveformsTest, ARowNoTrackPlaysOnDoesNothing)
{
    test::LogCapture log(QStringLiteral("waveform"));
    load(path("four.mov"));
    // No entry of the map is 3, so there is no track to read. This is an ordinary state and is not
    // logged, unlike a build that fails.
    player.trackMap = {0, 0, 1};
    waveforms->ensureLaneWaveform(3);
    EXPECT_FALSE(waveforms->isBuildingLane(3));
    // Gives a line written by mistake time to arrive before the log is checked.
    log.settle();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(gate.calls().isEmpty());

    player.loaded.reset();
    // The map does have a track for row 0; without a loaded recording it still must not be built.
    waveforms->ensureLaneWaveform(0);
    EXPECT_FALSE(waveforms->isBuildingLane(0));
}

TEST_F(PlaybackWaveformsTest, ALaneThatCannotBeBuiltIsReportedAndTriedAgain)
{
    test::LogCapture log(QStringLiteral("waveform"));
    load(path("other.mov"));
    // The map names a fifth track on row 2; the file has one.
    player.trackMap = {0, 1, 1, 1, 2};
    waveforms->ensureLaneWaveform(2);
    const QString message = QStringLiteral("Lane waveform for row 2 could not be built for other.mov");
    ASSERT_TRUE(log.waitForLine(QStringLiteral("WARN ") + message));
    // The failed build must clear its flag, or the row would count as being built and could not be
    // asked for again.
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingLane(2); }));
    EXPECT_FALSE(waveforms->trackWaveforms().contains(2));
    EXPECT_TRUE(cues.laneSaves.isEmpty());
    {
        std::lock_guard lock(telemetryLock);
        ASSERT_EQ(telemetry.size(), 1);
        EXPECT_EQ(telemetry[0].kind, "warning");
        EXPECT_EQ(telemetry[0].message, message);
    }

    // A failure is not remembered: the second request runs a new analysis and logs a second
    // warning.
    waveforms->ensureLaneWaveform(2);
    ASSERT_TRUE(log.waitForCount(2));
    EXPECT_EQ(gate.calls().size(), 2);
    EXPECT_EQ(gate.calls()[1].where, 4);
}

TEST_F(PlaybackWaveformsTest, ACachedLaneIsTakenOnlyFromTheSameFilesMetadata)
{
    load(path("four.mov"));
    player.trackMap = {3, 0, 1, 2};
    cues.metadataVideoURL = path("four.mov");
    cues.meta = SidecarData();
    // Keyed by the row number as text. Row 1 has bins, while row 0 has an entry without content.
    cues.meta->trackWaveformBins = QMap<QString, QList<float>>{{QStringLiteral("1"), {0.2f, 0.4f}},
                                                              {QStringLiteral("0"), {}}};
    waveforms->ensureLaneWaveform(1);
    // Taken at once and unscaled: the peak stays 0.4.
    EXPECT_EQ(waveforms->trackWaveforms().value(1), (QList<float>{0.2f, 0.4f}));
    EXPECT_FALSE(waveforms->isBuildingLane(1));

    // An empty cached list is no cache.
    waveforms->ensureLaneWaveform(0);
    EXPECT_TRUE(waveforms->isBuildingLane(0));

    // Another file's metadata: analysed.
    cues.metadataVideoURL = path("other.mov");
    // Drops the finished lanes as well as the running builds. Without it row 1 would count as
    // available, and the changed metadata would not be consulted.
    waveforms->cancelLaneWaveforms();
    EXPECT_TRUE(waveforms->trackWaveforms().isEmpty());
    EXPECT_FALSE(waveforms->isBuildingLane(0));
    waveforms->ensureLaneWaveform(1);
    ASSERT_TRUE(test::waitUntil([&] { return waveforms->trackWaveforms().contains(1); }));
    EXPECT_EQ(waveforms->trackWaveforms().value(1), runOf(150, 0.25f) + runOf(450, 1.0f));
}

TEST_F(PlaybackWaveformsTest, AStaleLaneBuildLeavesTheNextRecordingsBuildOfTheRowAlone)
{
    gate.close();
    load(path("four.mov"));
    // Row 0 plays the first track of either file, so both builds are for the same row and differ
    // only in the recording.
    player.trackMap = {0};
    waveforms->ensureLaneWaveform(0);
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 1; }));

    load(path("other.mov"));
    waveforms->ensureLaneWaveform(0);
    ASSERT_TRUE(test::waitUntil([&] { return gate.calls().size() == 2; }));

    gate.release(0);
    test::processEvents(20);
    // The stale build's end must not clear the mark that the newer build has set for the same row.
    EXPECT_TRUE(waveforms->isBuildingLane(0));
    EXPECT_TRUE(waveforms->trackWaveforms().isEmpty());
    // The row still counts as being built, so this request adds no third analysis.
    waveforms->ensureLaneWaveform(0);
    test::processEvents(5);
    EXPECT_EQ(gate.calls().size(), 2);

    gate.release(1);
    ASSERT_TRUE(test::waitUntil([&] { return waveforms->trackWaveforms().contains(0); }));
    EXPECT_EQ(waveforms->trackWaveforms().value(0), runOf(450, 0.5f) + runOf(150, 1.0f));
    // The stale lane was not saved; the one save is that of the loaded recording.
    EXPECT_EQ(cues.laneSaves.size(), 1);
}

TEST_F(PlaybackWaveformsTest, WithoutACueManagerNothingIsCachedOrSaved)
{
    // The metadata below would match the recording, so ignoring it depends on the availability
    // check alone.
    cues.exists = false;
    cues.metadataVideoURL = path("four.mov");
    cues.meta = SidecarData();
    cues.meta->waveformBins = QList<float>{0.5f};
    load(path("four.mov"));
    waveforms->applyCachedOrBuildWaveform(path("four.mov"));
    EXPECT_TRUE(waveforms->isBuildingWaveform());
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms->isBuildingWaveform(); }));
    // The cache holds a single bin, so 600 of them show that the analysis ran.
    EXPECT_EQ(waveforms->waveformBins().size(), 600);
    EXPECT_TRUE(cues.overviewSaves.isEmpty());
}

struct LaneTextCase {
    const char* text;
    QList<int> rows;
};

class SavedLaneRowsTest : public ::testing::TestWithParam<LaneTextCase> {};

TEST_P(SavedLaneRowsTest, ReadsWholeDecimalParts)
{
    // Unlike the screen's lane rows, which are a set, this returns a list that keeps the order and
    // the repeats of the text.
    EXPECT_EQ(PlaybackWaveforms::savedLaneRows(QString::fromUtf8(GetParam().text)), GetParam().rows);
}

// A part counts only if it is a whole decimal number with at most one sign. Blanks on either side,
// a point or a hex prefix rule it out, and so does a number too large for an int; in each case the
// parts around it are still read. Thus "+2,-1" gives 2 and -1, while "+-1" gives nothing.
INSTANTIATE_TEST_SUITE_P(Texts, SavedLaneRowsTest,
                         ::testing::Values(LaneTextCase{"", {}}, LaneTextCase{"2,x,,3", {2, 3}},
                                           LaneTextCase{" 1", {}}, LaneTextCase{"1 ", {}},
                                           LaneTextCase{"3,3,0", {3, 3, 0}}, LaneTextCase{"+2,-1", {2, -1}},
                                           LaneTextCase{"+,-,+-1", {}}, LaneTextCase{"1.0,0x1", {}},
                                           LaneTextCase{"99999999999,2", {2}}, LaneTextCase{"\xd9\xa1", {}}));

}  // namespace

namespace {

// The name labels the test instance; the ending of the file name decides the container, and with
// it whether the LTC track may stay PCM.
struct ContainerCase {
    const char* name;
    const char* file;
    const char* codec;
    bool fragmented;
};

// The overview of takes as the recorder writes them (AAC in MP4, fragmented
// or not; 16-bit PCM in QuickTime): a 440 Hz tone at 0.5 for 2 s, then
// silence, behind an LTC track.
class PlaybackWaveformsContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PlaybackWaveformsContainerTest, TheOverviewKeepsTheProgrammesShape)
{
    const ContainerCase& c = GetParam();
    const QString folder = test::makeTempDir(QStringLiteral("container"));
    const QString take = folder + QLatin1Char('/') + QString::fromLatin1(c.file);
    test::TestTakeOptions options;
    options.seconds = 4;
    options.fragmented = c.fragmented;
    options.tracks = {
        {QStringLiteral("LTC"), QStringLiteral("aevalsrc=0.9:s=48000"), {}, QStringLiteral("pcm_s16le")},
        {QStringLiteral("PGM Audio"), QStringLiteral("aevalsrc='if(lt(t,2),0.5*sin(2*PI*440*t),0)':s=48000"), {},
         QString::fromLatin1(c.codec), 2},
    };
    if (QString::fromLatin1(c.file).endsWith(QLatin1String(".mp4")))
        options.tracks[0].codec = QString::fromLatin1(c.codec);  // MP4 holds no PCM
    ASSERT_TRUE(test::makeTestTake(take, options));

    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    PlaybackWaveforms::Player player;
    // Captures the path by value, so the hook does not depend on the local variable.
    player.loadedURL = [take] { return std::optional<QString>(take); };
    player.checkSourceAvailable = [] { return true; };
    // Neither a sidecar nor the frame rate and track map hooks are set: an overview has to be
    // built without them, and there is no cache to take it from.
    PlaybackWaveforms waveforms(player, defaults);
    waveforms.reset(take);
    waveforms.applyCachedOrBuildWaveform(take);
    ASSERT_TRUE(test::waitUntil([&] { return !waveforms.isBuildingWaveform(); }));
    const QList<float>& bins = waveforms.waveformBins();
    ASSERT_EQ(bins.size(), 600);
    // 150 bins a second: each bin of the tone holds several peaks of it;
    // the encoder's smearing around the cut at 2 s is left out.
    for (int i = 5; i < 290; ++i)
        EXPECT_NEAR(bins[i], 1.0f, 0.06f) << i;
    // From about 2.13 s on there is only silence. The LTC track at 0.9 would fill these bins if it
    // were mistaken for the programme.
    for (int i = 320; i < 600; ++i)
        EXPECT_LT(bins[i], 0.02f) << i;
    QDir(folder).removeRecursively();
}

// The two MP4 cases differ only in fragmentation, and they can share a file name because each test
// makes its own folder.
INSTANTIATE_TEST_SUITE_P(Takes, PlaybackWaveformsContainerTest,
                         ::testing::Values(ContainerCase{"mp4", "take.mp4", "aac", false},
                                           ContainerCase{"fragmentedMp4", "take.mp4", "aac", true},
                                           ContainerCase{"movPcm", "take.mov", "pcm_s16le", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace PlaybackWaveformsTest_cpp
