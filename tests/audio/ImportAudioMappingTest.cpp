/*
 * Checks the helpers that turn a file's audio tracks into channel-to-row routes, and the flow that
 * presents those routes, scans the audio for timecode and stores the result. The helpers are
 * compared with small tables of routes. The flow tests give ImportAudioMapFlow the handlers of a
 * FlowRecorder, which logs stores, reloads and messages, while HeldScan decides when a scan may
 * answer. Order matters there: present the file, wait for the request, then release the scan,
 * close the sheet or switch files. One test uses the flow's own lister and scanner on a movie made
 * for it.
 */
#include "audio/ImportAudioMapFlow.h"
#include "audio/ImportAudioMapping.h"
#include "platform/media/MovieTrack.h"

#include "support/BackgroundWork.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <atomic>

namespace ImportAudioMappingTest_cpp {

using namespace corvallet;
namespace Mapping = ImportAudioMapping;

namespace {

using Routes = QList<AudioChannelRoute>;

// Ids count from 0 and names from 1, so trackInfo(0, 2) is "Track 1" with two channels.
ImportAudioTrackInfo trackInfo(int id, int channels)
{
    return {id, QStringLiteral("Track ") + QString::number(id + 1), channels};
}

TEST(ImportAudioMapping, RowChoicesInMenuOrder)
{
    const auto options = Mapping::rowOptions();
    ASSERT_EQ(options.size(), 5);
    // The row is not the menu position: "Not used" comes fifth but carries -1, the value a route
    // holds when its channel feeds no row.
    const std::vector<std::pair<int, QString>> expected{
        {0, "Programme"}, {1, "Comms"}, {2, "Aux"}, {3, "Timecode"}, {-1, "Not used"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(options.at(i).row, expected[static_cast<std::size_t>(i)].first);
        EXPECT_EQ(options.at(i).label, expected[static_cast<std::size_t>(i)].second);
    }
}

TEST(ImportAudioMapping, ChannelLabels)
{
    // Each entry is channel, channel count, label. The channel counts from 0; counts of one and
    // two get names and larger ones a number from 1, so channel 2 of 3 is "Ch 3".
    const std::vector<std::tuple<int, int, const char*>> table{
        {0, 1, "Mono"}, {0, 2, "Left"}, {1, 2, "Right"}, {0, 6, "Ch 1"}, {5, 6, "Ch 6"}, {2, 3, "Ch 3"}};
    for (const auto& [channel, count, label] : table)
        EXPECT_EQ(Mapping::channelLabel(channel, count), QString::fromUtf8(label)) << channel << "/" << count;
}

TEST(ImportAudioMapping, AssigningReplacesTheChannelsRoutesAndKeepsNotUsed)
{
    // A route reads track, channel, row: {0, 1, 2} sends the second channel of the first track to
    // Aux. Note that assignRow takes the row before the track and channel, while assignedRow takes
    // only track and channel.
    Routes routes{{0, 0, 0}, {0, 1, 2}, {1, 0, -1}};
    EXPECT_EQ(Mapping::assignedRow(routes, 0, 1), 2);
    EXPECT_EQ(Mapping::assignedRow(routes, 3, 0), -1);  // no route: not used
    // "Aux" becomes "Not used": the route stays, with row -1, at the end.
    routes = Mapping::assignRow(routes, -1, 0, 1);
    EXPECT_EQ(routes, Routes({{0, 0, 0}, {1, 0, -1}, {0, 1, -1}}));
    EXPECT_EQ(Mapping::assignedRow(routes, 0, 1), -1);
    // Save hands back only used rows, in order.
    routes = Mapping::assignRow(routes, 3, 1, 0);
    // Before saving, the list is {0, 0, 0}, {0, 1, -1}, {1, 0, 3}; dropping the -1 entry leaves
    // the two expected routes.
    EXPECT_EQ(Mapping::savedRoutes(routes), Routes({{0, 0, 0}, {1, 0, 3}}));
    // Duplicates of one channel all go.
    EXPECT_EQ(Mapping::assignRow({{0, 0, 1}, {0, 0, 2}, {0, 1, 0}}, 2, 0, 0), Routes({{0, 1, 0}, {0, 0, 2}}));
}

TEST(ImportAudioMapping, SharedRowsCountOnlyUsedRows)
{
    // The flag is true when two channels feed the same row, even from different tracks: in the
    // last case tracks 0 and 2 both go to row 3.
    const std::vector<std::pair<Routes, bool>> table{
        {{}, false},
        {{{0, 0, 1}, {0, 1, 1}}, true},                  // two Comms
        {{{0, 0, 1}, {0, 1, -1}}, false},                // one of them not used
        {{{0, 0, -1}, {1, 0, -1}}, false},               // two not used never warn
        {{{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}}, false},
        {{{0, 0, 3}, {2, 4, 3}}, true},
    };
    for (const auto& [routes, shared] : table)
        EXPECT_EQ(Mapping::hasSharedRows(routes), shared);
}

TEST(ImportAudioMapping, ProposalAndWhetherThereIsAnythingToRoute)
{
    // What counts is the total number of channels: a single mono track leaves no choice, while one
    // stereo track or two mono tracks do.
    EXPECT_FALSE(Mapping::hasSomethingToRoute({}));
    EXPECT_FALSE(Mapping::hasSomethingToRoute({trackInfo(0, 1)}));
    EXPECT_TRUE(Mapping::hasSomethingToRoute({trackInfo(0, 2)}));
    EXPECT_TRUE(Mapping::hasSomethingToRoute({trackInfo(0, 1), trackInfo(1, 1)}));
    // The first channel of the first track goes to Programme. The others get explicit -1 routes,
    // so every channel has an entry that a detected timecode can later hand Programme to.
    EXPECT_EQ(Mapping::proposedRoutes({trackInfo(0, 2), trackInfo(1, 1)}),
              Routes({{0, 0, 0}, {0, 1, -1}, {1, 0, -1}}));

    MovieTrack stereo;
    stereo.channelCount = 2;
    MovieTrack unknown;  // no channel count: one
    // Ids and names follow the position in the list, as neither movie track is given one here.
    const auto infos = Mapping::trackInfos({stereo, unknown});
    EXPECT_EQ(infos, QList<ImportAudioTrackInfo>({{0, "Track 1", 2}, {1, "Track 2", 1}}));
}

// In the first case {0, 0} holds Programme but carries the timecode. Row 0 passes to {0, 1}, the
// first route with -1, and {0, 0} moves to the end with row 3. Without the handover no channel
// would be left on Programme.
TEST(ImportAudioMapping, DetectedTimecodeTakesTheChannelAndHandsOnProgramme)
{
    // Found on the proposed programme channel: the first unused one takes over.
    EXPECT_EQ(Mapping::withDetectedTimecode({{0, 0, 0}, {0, 1, -1}, {1, 0, -1}}, 0, 0),
              Routes({{0, 1, 0}, {1, 0, -1}, {0, 0, 3}}));
    // Found elsewhere: programme stays.
    EXPECT_EQ(Mapping::withDetectedTimecode({{0, 0, 0}, {1, 0, -1}}, 1, 0), Routes({{0, 0, 0}, {1, 0, 3}}));
    const QList<ImportAudioTrackInfo> tracks{trackInfo(0, 2), trackInfo(1, 1), trackInfo(2, 6)};
    EXPECT_EQ(Mapping::detectedText(tracks, 0, 1, 1), QStringLiteral("Timecode on Track 1 (Right), 1 block."));
    EXPECT_EQ(Mapping::detectedText(tracks, 1, 0, 3), QStringLiteral("Timecode on Track 2 (Mono), 3 blocks."));
    EXPECT_EQ(Mapping::detectedText(tracks, 2, 4, 2), QStringLiteral("Timecode on Track 3 (Ch 5), 2 blocks."));
    // Track 7 is not in the list, yet the text is still made: the number is 7 + 1 and the track
    // counts as mono, whatever the channel.
    EXPECT_EQ(Mapping::detectedText(tracks, 7, 1, 1), QStringLiteral("Timecode on Track 8 (Mono), 1 block."));
    // A route to row 3 is enough for the text; no audio is looked at.
    EXPECT_EQ(Mapping::storedMapDetectedText({{0, 0, 0}, {1, 0, 3}}), QStringLiteral("Timecode track already set."));
    EXPECT_EQ(Mapping::storedMapDetectedText({{0, 0, 0}}), std::nullopt);
}

// The playback screen's flow with what it calls recorded.
struct FlowRecorder {
    // The handlers read this at each call, so a test can change it halfway to act as if another
    // file had been opened.
    QString openFile = QStringLiteral("/takes/act1.mov");
    // Without a value the flow proposes routes and scans; with one it shows the stored map and
    // does not scan.
    std::optional<Routes> stored;
    // The answer of saveScannedTimecode. The attempt is logged in timecodeSaved either way.
    bool saveTimecodeSucceeds = true;
    std::vector<std::pair<Routes, QString>> mapsStored;
    std::vector<std::pair<int, QString>> timecodeSaved;
    int applied = 0;
    int markersReloaded = 0;
    QStringList messages;

    // The handlers capture this, so the recorder has to outlive the flow. The tests declare it
    // first, which destroys it last.
    ImportAudioMapFlow::Handlers handlers()
    {
        ImportAudioMapFlow::Handlers h;
        h.isOpenFile = [this](const QString& url) { return url == openFile; };
        h.storedMap = [this](const QString&) { return stored; };
        h.setAudioChannelMap = [this](const Routes& routes, const QString& url) {
            mapsStored.emplace_back(routes, url);
            return true;
        };
        h.saveScannedTimecode = [this](const QList<TimecodeSegment>& segments, const QString& url) {
            timecodeSaved.emplace_back(static_cast<int>(segments.size()), url);
            return saveTimecodeSucceeds;
        };
        h.applyAudioChannelMap = [this] { ++applied; };
        h.reloadLTCMarkers = [this] { ++markersReloaded; };
        h.showMessage = [this](const QString& message) { messages.append(message); };
        return h;
    }
};

// A scanner that waits until the test lets it answer, so the sheet's state
// while scanning can be seen.
struct HeldScan {
    // The scanner holds its own share of the flag, so it stays valid even if the HeldScan was a
    // temporary. It is atomic because the test sets it while the scan polls it from another
    // thread; on the test's own thread the loop would never end.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::optional<ImportAudioMapFlow::ScanFinding> finding;

    ImportAudioMapFlow::Scanner scanner() const
    {
        // The finding is copied when scanner() is called, so it must be set before the flow is
        // built. The cancel token is not looked at: a cancelled scan still waits for the release.
        return [release = release, finding = finding](const QString&, const CancelToken&) {
            while (!release->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return finding;
        };
    }
};

ImportAudioMapFlow::TrackLister tracksOf(QList<ImportAudioTrackInfo> tracks)
{
    return [tracks](const QString&) { return Expected<QList<ImportAudioTrackInfo>>(tracks); };
}

QList<TimecodeSegment> segments(int n)
{
    // Default-made segments will do, since the flow tests look only at how many there are.
    return QList<TimecodeSegment>(n);
}

TEST(ImportAudioMapFlow, ScanFindingTimecodeOnTheProgrammeChannelRemapsAndStoresAtOnce)
{
    FlowRecorder recorder;
    HeldScan scan;
    // The finding names track 0, channel 0, which is the very channel the proposal gives to
    // Programme, so the handover has to take place.
    scan.finding = ImportAudioMapFlow::ScanFinding{segments(2), 0, 0};
    ImportAudioMapFlow flow(recorder.handlers(), tracksOf({trackInfo(0, 1), trackInfo(1, 2)}), scan.scanner());
    flow.present(recorder.openFile);
    ASSERT_TRUE(test::waitUntil([&] { return flow.request().has_value(); }));
    EXPECT_EQ(flow.request()->url, recorder.openFile);
    EXPECT_EQ(flow.routes(), Routes({{0, 0, 0}, {1, 0, -1}, {1, 1, -1}}));
    EXPECT_EQ(flow.request()->routes, flow.routes());
    EXPECT_TRUE(flow.scanning());
    EXPECT_EQ(flow.detected(), std::nullopt);

    scan.release->store(true);
    ASSERT_TRUE(test::waitUntil([&] { return !flow.scanning(); }));
    EXPECT_EQ(flow.detected(), QStringLiteral("Timecode on Track 1 (Mono), 2 blocks."));
    // Programme goes to {1, 0}, the first unused channel, {1, 1} stays unused and the timecode
    // channel comes last with row 3.
    EXPECT_EQ(flow.routes(), Routes({{1, 0, 0}, {1, 1, -1}, {0, 0, 3}}));
    ASSERT_EQ(recorder.timecodeSaved.size(), 1u);
    EXPECT_EQ(recorder.timecodeSaved[0], std::make_pair(2, recorder.openFile));
    EXPECT_EQ(recorder.markersReloaded, 1);
    ASSERT_EQ(recorder.mapsStored.size(), 1u);
    // The unused {1, 1, -1} is left out of what is stored, though the sheet still lists it.
    EXPECT_EQ(recorder.mapsStored[0].first, Routes({{1, 0, 0}, {0, 0, 3}}));
    EXPECT_EQ(recorder.applied, 1);
    EXPECT_TRUE(flow.request().has_value());  // the sheet stays open

    // Stands for the user choosing Comms for the second channel of track 1. Saving closes the
    // sheet, then the map is stored and applied a second time.
    flow.save(Mapping::savedRoutes(Mapping::assignRow(flow.routes(), 1, 1, 1)));
    EXPECT_FALSE(flow.request().has_value());
    ASSERT_EQ(recorder.mapsStored.size(), 2u);
    EXPECT_EQ(recorder.mapsStored[1].first, Routes({{1, 0, 0}, {0, 0, 3}, {1, 1, 1}}));
    EXPECT_EQ(recorder.applied, 2);
    // While the sheet is open the finding appears in detected(), so no message is needed.
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(ImportAudioMapFlow, AStoredMapIsShownAsItIsWithoutAScan)
{
    for (const auto& [stored, detected] : std::vector<std::pair<Routes, std::optional<QString>>>{
             {{{0, 0, 0}, {1, 0, 3}}, QStringLiteral("Timecode track already set.")}, {{{0, 1, 0}}, std::nullopt}}) {
        FlowRecorder recorder;
        recorder.stored = stored;
        // Declared before the flow because the scanner refers to it.
        std::atomic<int> scans{0};
        ImportAudioMapFlow flow(recorder.handlers(), tracksOf({trackInfo(0, 2), trackInfo(1, 1)}),
                                [&](const QString&, const CancelToken&) {
                                    ++scans;
                                    return std::optional<ImportAudioMapFlow::ScanFinding>();
                                });
        flow.present(recorder.openFile);
        ASSERT_TRUE(test::waitUntil([&] { return flow.request().has_value(); }));
        EXPECT_EQ(flow.routes(), stored);
        EXPECT_FALSE(flow.scanning());
        EXPECT_EQ(flow.detected(), detected);
        flow.cancel();
        EXPECT_FALSE(flow.request().has_value());
        // Gives a scan that was queued late the chance to start before the count is checked.
        test::processEvents();
        EXPECT_EQ(scans.load(), 0);
        EXPECT_TRUE(recorder.mapsStored.empty());
    }
}

TEST(ImportAudioMapFlow, OneChannelFilesGetANoticeInsteadOfTheSheet)
{
    FlowRecorder recorder;
    // Nothing ever releases this temporary HeldScan, so the notice cannot depend on a scan's
    // answer.
    ImportAudioMapFlow flow(recorder.handlers(), tracksOf({trackInfo(0, 1)}), HeldScan().scanner());
    flow.present(recorder.openFile);
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.messages.isEmpty(); }));
    EXPECT_EQ(recorder.messages, QStringList{"This file has one audio channel; nothing to route."});
    EXPECT_FALSE(flow.request().has_value());
}

struct ClosedSheetCase {
    std::optional<int> blocks;  // none: nothing found
    bool saveSucceeds;
    const char* message;
};

TEST(ImportAudioMapFlow, AScanThatEndsAfterTheSheetClosedReportsAMessage)
{
    const std::vector<ClosedSheetCase> table{
        {2, true, "Found timecode in the audio: 2 block(s) added to the timeline."},
        {1, false, "Found timecode in the audio but couldn't save it."},
        {std::nullopt, true, "No timecode in this file."}};
    for (const ClosedSheetCase& c : table) {
        FlowRecorder recorder;
        recorder.saveTimecodeSucceeds = c.saveSucceeds;
        HeldScan scan;
        if (c.blocks)
            scan.finding = ImportAudioMapFlow::ScanFinding{segments(*c.blocks), 1, 0};
        ImportAudioMapFlow flow(recorder.handlers(), tracksOf({trackInfo(0, 1), trackInfo(1, 1)}), scan.scanner());
        flow.present(recorder.openFile);
        ASSERT_TRUE(test::waitUntil([&] { return flow.request().has_value(); }));
        // The sheet must close before the release. The other way round the finding could still
        // reach the open sheet, which shows it without a message.
        flow.cancel();
        scan.release->store(true);
        ASSERT_TRUE(test::waitUntil([&] { return !recorder.messages.isEmpty(); }));
        EXPECT_EQ(recorder.messages, QStringList{QString::fromUtf8(c.message)});
        // Closing the sheet without saving means that no routes are stored, even when timecode was
        // found.
        EXPECT_TRUE(recorder.mapsStored.empty());
        // Found timecode is shown on the timeline whether or not it could be saved.
        EXPECT_EQ(recorder.markersReloaded, c.blocks ? 1 : 0);
    }
}

TEST(ImportAudioMapFlow, AResultForAFileNoLongerOpenIsDropped)
{
    FlowRecorder recorder;
    HeldScan scan;
    scan.finding = ImportAudioMapFlow::ScanFinding{segments(1), 1, 0};
    ImportAudioMapFlow flow(recorder.handlers(), tracksOf({trackInfo(0, 1), trackInfo(1, 1)}), scan.scanner());
    flow.present(recorder.openFile);
    ASSERT_TRUE(test::waitUntil([&] { return flow.request().has_value(); }));
    // The scan is still held, so its result will arrive for a URL that isOpenFile now refuses.
    recorder.openFile = QStringLiteral("/takes/act2.mov");
    scan.release->store(true);
    // A dropped result leaves nothing in the recorder to wait for. The test lets the background
    // work end and then runs events, so that a wrongly delivered result would show.
    ASSERT_TRUE(test::waitForBackgroundWork());
    test::processEvents(20);
    // Dropping the result leaves the flow's state alone, the scanning flag included.
    EXPECT_TRUE(flow.scanning());
    EXPECT_TRUE(recorder.timecodeSaved.empty());
    EXPECT_TRUE(recorder.messages.isEmpty());
}

// The real lister and scanner on a take made as the recorder makes one: a
// programme track and an LTC track.
TEST(ImportAudioMapTake, FindsTheLTCTrackOfARealTake)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        CORVALLET_MISSING() << "ffmpeg is not installed";
    const QString folder = test::makeTempDir(QStringLiteral("mapping"));
    LTCSection run;
    run.id = QUuid::createUuid();
    // One unbroken run from 0.48 s to 4 s of a six-second file, hence the single block expected
    // below.
    run.startTime = 0.48;
    run.endTime = 4.0;
    run.startLTC = QStringLiteral("10:00:00:00");
    ASSERT_TRUE(test::writeLTCWav(folder + QStringLiteral("/ltc.wav"), {run}, 25, 6.0));
    const QString take = folder + QStringLiteral("/Act1.mov");
    ASSERT_TRUE(test::makeLTCTake(take, folder + QStringLiteral("/ltc.wav"), 6.0));

    FlowRecorder recorder;
    recorder.openFile = take;
    // With handlers alone the flow uses its own lister and scanner, which read the take itself.
    ImportAudioMapFlow flow(recorder.handlers());
    flow.present(take);
    ASSERT_TRUE(test::waitUntil([&] { return flow.request().has_value(); }));
    EXPECT_EQ(flow.request()->tracks, QList<ImportAudioTrackInfo>({{0, "Track 1", 1}, {1, "Track 2", 1}}));
    ASSERT_TRUE(test::waitUntil([&] { return !flow.scanning(); }, std::chrono::seconds(60)));
    EXPECT_EQ(flow.detected(), QStringLiteral("Timecode on Track 2 (Mono), 1 block."));
    // The timecode is not on the programme channel, so Programme stays where the proposal put it.
    EXPECT_EQ(flow.routes(), Routes({{0, 0, 0}, {1, 0, 3}}));
    ASSERT_EQ(recorder.mapsStored.size(), 1u);
    EXPECT_EQ(recorder.mapsStored[0].first, Routes({{0, 0, 0}, {1, 0, 3}}));
    QDir(folder).removeRecursively();
}

}  // namespace

namespace {

// A take that came without cue data is scanned without the sheet: what is
// found is reported as a message (and as the flow's signal for the screen's
// toast), and the timeline's markers follow whatever the save gave.
TEST(ImportAudioMapFlow, AScanWithoutTheSheetReportsAndReloadsTheMarkers)
{
    FlowRecorder recorder;
    recorder.saveTimecodeSucceeds = false;
    HeldScan scan;
    // Released in advance: there is no sheet whose scanning state needs to be seen.
    scan.release->store(true);
    scan.finding = ImportAudioMapFlow::ScanFinding{segments(3), 1, 0};
    // The empty track list shows that this path reports its finding without any tracks to route.
    ImportAudioMapFlow flow(recorder.handlers(), tracksOf({}), scan.scanner());
    QStringList signalled;
    QObject::connect(&flow, &ImportAudioMapFlow::message, [&](const QString& m) { signalled.append(m); });
    flow.scanAudioForTimecode(recorder.openFile);
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.messages.isEmpty(); }));
    EXPECT_EQ(recorder.messages, QStringList{"Found timecode in the audio but couldn't save it."});
    EXPECT_EQ(signalled, recorder.messages);
    EXPECT_EQ(recorder.markersReloaded, 1);
    EXPECT_FALSE(flow.request().has_value());
}

}  // namespace

}  // namespace ImportAudioMappingTest_cpp
