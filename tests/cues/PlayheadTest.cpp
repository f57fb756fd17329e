/*
 * Checks what a CueManager answers for a position in a take: which cues are active or next, the
 * frame rate, and how timecode maps to video time and back. The Playhead tests each feed cues or a
 * loaded record to a fresh manager and then query it, so later expectations in a test rest on
 * state left by earlier calls. The TakeLookups tests need no manager object and work on plain
 * lists or on movies in a temporary folder.
 */
#include "CueTestSupport.h"

#include <gtest/gtest.h>

namespace PlayheadTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

TEST(Playhead, ActiveCuesAtThePlayhead)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    CueEvent media = cueAt(10, CueSource::qlab);
    media.endVideoTimestamp = 20;
    const CueEvent light = cueAt(10, CueSource::eos, 1, 1);
    const CueEvent light2 = cueAt(12, CueSource::eos, 2, 1);
    const CueEvent audio = cueAt(5, CueSource::audioConsole);
    manager.setCues({media, light, light2, audio});

    // A cue counts as reached a hair before its time: 0.00005 s early activates the cue at 10,
    // 0.0002 s early does not.
    manager.updateActiveCues(9.99995);
    EXPECT_EQ(manager.activeCueID(), light.id);
    manager.updateActiveCues(9.9998);
    EXPECT_FALSE(manager.activeCueID());
    manager.updateActiveCues(19.99);
    EXPECT_EQ(manager.activeMediaCueID(), media.id);
    EXPECT_EQ(manager.activeCueID(), light2.id);
    // The end of a media cue is exclusive, so it is active at 19.99 and gone at 20.0.
    manager.updateActiveCues(20.0);
    EXPECT_FALSE(manager.activeMediaCueID());
    EXPECT_EQ(manager.activeAudioCueID(), audio.id);

    // A cue just ahead is skipped: from 9.95 the one at 10 is only 0.05 s away, so 12 is next;
    // from 9.8 it is 0.2 s away and is returned.
    EXPECT_EQ(manager.nextLightingCue(9.95)->id, light2.id);
    EXPECT_EQ(manager.nextLightingCue(9.8)->id, light.id);
    EXPECT_FALSE(manager.nextLightingCue(12));

    // light2 has been the active cue since 19.99 and still is at 12.1, so stepping back must not
    // signal a change.
    int announced = 0;
    QObject::connect(&manager, &CueManager::activeCueIDChanged, [&] { ++announced; });
    manager.updateActiveCues(12.1);
    manager.updateActiveCues(12.2);
    EXPECT_EQ(announced, 0);
}

TEST(Playhead, FrameRateOfTheTake)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    EXPECT_EQ(manager.takeFrameRate(), 25);
    SidecarData meta = takeRecord();
    meta.frameRate = 25;
    manager.applyLoadedMetadata(meta, QStringLiteral("/x/a.mov"), QStringLiteral("/x/a.mov"));
    CueEvent dropped = cueAt(1);
    // The semicolon marks drop-frame timecode; one such cue overrides the recorded rate of 25.
    dropped.ltcTimecode = QStringLiteral("01:00:00;02");
    manager.setCues({dropped});
    EXPECT_TRUE(manager.isDropFrame());
    EXPECT_DOUBLE_EQ(manager.takeFrameRate(), 29.97);
    manager.setCues({});
    manager.sidecarMeta->frameRate = 30;
    EXPECT_EQ(manager.takeFrameRate(), 30);
}

TEST(Playhead, TimecodeMapsToVideoTimeAndBack)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    SidecarData meta = takeRecord();
    meta.frameRate = 25;
    meta.timecodeSegments = QList<TimecodeSegment>{timecodeSegment(10, 60, "01:00:00:00", "01:01:00:00"),
                                                   timecodeSegment(100, 10, "bad", "02:00:10:00"),
                                                   timecodeSegment(200, 10, "02:00:00:00", "02:00:11:12")};
    manager.applyLoadedMetadata(meta, QStringLiteral("/x/a.mov"), QStringLiteral("/x/a.mov"));
    // 3630 s is 01:00:30:00, 30 s into the segment that starts at video second 10, hence 40. The
    // segment's end, 3660, still maps; 3661 lies in no usable segment.
    EXPECT_EQ(manager.videoTimeForTimecode(3630), 40);
    EXPECT_EQ(manager.videoTimeForTimecode(3660), 70);
    EXPECT_FALSE(manager.videoTimeForTimecode(3661));
    // 1.5 s into the segment is 1 s and 12.5 frames at 25 fps, rounded up to frame 13.
    EXPECT_EQ(manager.timecodeText(11.5, 25), QStringLiteral("01:00:01:13"));
    EXPECT_TRUE(manager.timecodeAgreesWithVideo(30));
    EXPECT_FALSE(manager.timecodeAgreesWithVideo(205));  // 1.5 s longer than the video

    NoteEvent cuepoint = noteWith(QStringLiteral("GO"));
    cuepoint.markerKind = MarkerKind::cuepoint;
    cuepoint.ltcTimecode = QStringLiteral("01:00:30:00");
    cuepoint.videoTimestamp = 1;
    // The timecode decides here, not the stored video time of 1.
    EXPECT_EQ(manager.cuepointVideoTime(cuepoint), 40);
    cuepoint.anchorMode = MarkerAnchor::video;
    EXPECT_EQ(manager.cuepointVideoTime(cuepoint), 1);
    cuepoint.anchorMode = MarkerAnchor::ltc;
    cuepoint.ltcTimecode.clear();
    // An ltc anchor without timecode gives nothing; it does not fall back to the stored video
    // time.
    EXPECT_FALSE(manager.cuepointVideoTime(cuepoint));
}

TEST(Playhead, ScannedSegmentsOnlyForTheOpenFileAndNeverOverNetworkTimecode)
{
    ManualScheduler scheduler;
    CueManager manager(scheduler);
    SidecarData meta = takeRecord();
    meta.timecodeSegments = QList<TimecodeSegment>{timecodeSegment(0, 10, "01:00:00:00", "01:00:10:00", TimecodeSource::ltcAudio)};
    manager.applyLoadedMetadata(meta, QStringLiteral("/x/a.mov"), QStringLiteral("/x/a.mov"));
    const QList<TimecodeSegment> scanned{timecodeSegment(0, 10, "05:00:00:00", "05:00:10:00")};
    manager.setScannedTimecode(scanned, QStringLiteral("/x/./b/../a.mov"));
    EXPECT_TRUE(manager.scannedTimecodeSegments());
    EXPECT_FALSE(manager.hasScanForOpenFile());  // plain equality there
    manager.setScannedTimecode(scanned, QStringLiteral("/x/other.mov"));
    EXPECT_FALSE(manager.scannedTimecodeSegments());
    // Recorded Art-Net timecode outranks a scan: the scan is still known for the open file but its
    // segments are not offered.
    manager.sidecarMeta->timecodeSegments->first().source = TimecodeSource::artnet;
    manager.setScannedTimecode(scanned, QStringLiteral("/x/a.mov"));
    EXPECT_TRUE(manager.hasScanForOpenFile());
    EXPECT_FALSE(manager.scannedTimecodeSegments());
    // An empty scan still counts as a scan of this file, so "scanned, nothing found" differs from
    // "not scanned".
    manager.setScannedTimecode(QList<TimecodeSegment>{}, QStringLiteral("/x/a.mov"));
    EXPECT_FALSE(manager.scannedTimecode);
    EXPECT_TRUE(manager.hasScanForOpenFile());
}

}  // namespace

namespace {

TEST(TakeLookups, TimecodeAtVideoTimeAndCueIndexes)
{
    const QList<TimecodeSegment> segments{timecodeSegment(0, 5, "nonsense", "x"), timecodeSegment(10, 5, "01:00:00:00", "01:00:05:00"),
                                          timecodeSegment(20, 5, "02:00:00:00", "02:00:05:00")};
    EXPECT_EQ(timecodeTextAtVideoTime(segments, false, 11.5, 25), QStringLiteral("01:00:01:13"));
    // A segment includes its end, 10 + 5 = 15; 17 falls in the gap before the next one, and 2 lies
    // in a segment whose start cannot be parsed.
    EXPECT_EQ(timecodeTextAtVideoTime(segments, false, 15, 25), QStringLiteral("01:00:05:00"));
    EXPECT_FALSE(timecodeTextAtVideoTime(segments, false, 17, 25));
    EXPECT_FALSE(timecodeTextAtVideoTime(segments, false, 2, 25));
    EXPECT_FALSE(timecodeTextAtVideoTime(segments, false, std::nan(""), 25));

    const QList<CueEvent> cues{cueAt(1), cueAt(2), cueAt(3)};
    EXPECT_EQ(firstCueIndexAtOrAfter({}, 1), 0);
    EXPECT_EQ(firstCueIndexAtOrAfter(cues, 2), 1);
    // Past the last cue the result is the list's size, so check it before using it as an index.
    EXPECT_EQ(firstCueIndexAtOrAfter(cues, 9), 3);
}

TEST(TakeLookups, StoredCuesFallBackToTheSidecarWhenTheBlockHasNone)
{
    const QString folder = makeTempDir();
    const QString mp4 = makeMovie(folder, QStringLiteral("Take.mp4"));
    ASSERT_TRUE(AppendedCueMetadata().append(takeRecord(), mp4));
    SidecarData sidecar = takeRecord();
    sidecar.cues = {cueAt(1), cueAt(2)};
    ASSERT_TRUE(writeSidecarFile(sidecar, folder + QStringLiteral("/Take_cues.json")));
    EXPECT_EQ(CueManager::storedCues(mp4).size(), 2);
    EXPECT_TRUE(CueManager::storedCues(folder + QStringLiteral("/none.mp4")).isEmpty());
}

}  // namespace

}  // namespace PlayheadTest_cpp
