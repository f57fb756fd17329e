// The waveforms kept with the take by the real cue manager: built once, saved
// into the take's metadata, and taken from there when the take is opened again.
#include "playback/PlaybackWaveforms.h"

#include "WaveformTestSupport.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "support/TestTakes.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace PlaybackWaveformsCacheTest_cpp {

using namespace corvallet;

namespace {

// Every test gets its own folder with a take, a sidecar and a defaults file, because opening a
// take writes into its metadata.
class PlaybackWaveformsCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test::makeTempDir(QStringLiteral("cache"));
        take = folder + QStringLiteral("/act one.mov");
        test::TestTakeOptions options;
        options.seconds = 3;
        // Float PCM keeps the levels exact, so the bins can be compared for equality.
        options.tracks = {
            {QStringLiteral("PGM Audio"), QStringLiteral("aevalsrc='if(lt(t,1),0.2,0.8)':s=48000"), {},
             QStringLiteral("pcm_f32le")},
            {QStringLiteral("Comms"), QStringLiteral("aevalsrc=0.3:s=48000"), {}, QStringLiteral("pcm_f32le")},
        };
        if (!test::makeTestTake(take, options))
            CORVALLET_MISSING() << "ffmpeg could not make the take";
        // The take as the recorder leaves it: a cue sidecar without waveforms.
        SidecarData record;
        record.showName = QStringLiteral("Cache");
        record.frameRate = 25;
        record.recordingDate = QDateTime(QDate(2026, 3, 14), QTime(19, 30), Qt::UTC);
        // The cue and the show name are here to be found again later: saving waveforms must add to
        // the metadata, not replace it.
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.cueNumber = 1;
        cue.cueLabel = QStringLiteral("Lights up");
        cue.videoTimestamp = 0.5;
        cue.wallClockTime = record.recordingDate.addMSecs(500);
        record.cues = {cue};
        ASSERT_TRUE(writeSidecarFile(record, CueManager::sidecarURL(take)));
        defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/defaults.json"));
    }

    // Opens the take as the player does: its metadata, then the waveforms.
    std::unique_ptr<PlaybackWaveforms> open(CueManager& cues, test::WaveformGate& gate)
    {
        // The metadata has to be loaded before the waveforms are asked for, since the cached bins
        // are looked up in it.
        cues.loadMetadata(take);
        PlaybackWaveforms::Player player;
        player.loadedURL = [this] { return std::optional<QString>(take); };
        player.checkSourceAvailable = [] { return true; };
        player.fps = [] { return 25.0; };
        // The index is the track in the file and the value the row it plays on, so row 1 is the
        // Comms track.
        player.playbackTrackMap = [] { return QList<int>{0, 1}; };
        auto waveforms = std::make_unique<PlaybackWaveforms>(player, *defaults, gate.analyzer());
        // Set before the request below, which reads the cache and later saves through it.
        waveforms->setSidecar(WaveformSidecar::of(&cues));
        waveforms->reset(take);
        waveforms->applyCachedOrBuildWaveform(take);
        waveforms->ensureLaneWaveform(1);
        return waveforms;
    }

    QString folder;
    QString take;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(PlaybackWaveformsCacheTest, ATakeIsAnalysedOnceAndOpensWithItsSavedWaveforms)
{
    // 600 bins over 3 s make 200 a second. The programme's 0.2 and 0.8 are divided by the loudest
    // level, giving 0.25 for the first second and 1 for the other two. The constant Comms level
    // becomes 1 throughout.
    const QList<float> overview = QList<float>(200, 0.25f) + QList<float>(400, 1.0f);
    const QList<float> lane(600, 1.0f);
    {
        CueManager cues;
        test::WaveformGate gate;
        // Declared last so that it is destroyed first, while the manager and the gate it uses
        // still exist.
        auto waveforms = open(cues, gate);
        ASSERT_TRUE(test::waitUntil([&] {
            return !waveforms->isBuildingWaveform() && waveforms->trackWaveforms().contains(1);
        }));
        EXPECT_EQ(waveforms->waveformBins(), overview);
        EXPECT_EQ(waveforms->trackWaveforms().value(1), lane);
        // One analysis for the overview and one for the lane.
        EXPECT_EQ(gate.calls().size(), 2);
        ASSERT_TRUE(cues.sidecarMeta);
        EXPECT_EQ(cues.sidecarMeta->waveformBins, overview);
        // Both saves reach the disk before the manager goes.
        ASSERT_TRUE(test::waitUntil([&] {
            const auto stored = CueManager::metadataOnDisk(take);
            return stored && stored->waveformBins && stored->trackWaveformBins;
        }));
    }
    const auto stored = CueManager::metadataOnDisk(take);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->showName, "Cache");
    EXPECT_EQ(stored->cues.size(), 1);
    EXPECT_EQ(stored->waveformBins, overview);
    // Lanes are stored under their row number written as text.
    EXPECT_EQ(stored->trackWaveformBins->value(QStringLiteral("1")), lane);

    // A new manager and a new gate share nothing in memory with the first opening, so the bins can
    // only come from the file.
    CueManager cues;
    test::WaveformGate gate;
    auto waveforms = open(cues, gate);
    // There is no waiting here: cached bins must be in place as soon as the take has been opened.
    EXPECT_EQ(waveforms->waveformBins(), overview);
    EXPECT_FALSE(waveforms->isBuildingWaveform());
    EXPECT_EQ(waveforms->trackWaveforms().value(1), lane);
    // Gives an analysis started by mistake the chance to show up before the calls are checked.
    test::processEvents(5);
    EXPECT_TRUE(gate.calls().isEmpty());
}

}  // namespace

}  // namespace PlaybackWaveformsCacheTest_cpp
