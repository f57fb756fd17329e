/*
 * Checks take naming, creation of the recording folder, and the show phase worked out from
 * lighting cue fires. A take name passes through three stages: a preview writes nothing, taking it
 * uses up the pending label and number, and committing it stores the session record. Previews also
 * depend on what lies in the folder, which is looked at on another queue, so a test counts
 * nextTakeNameAnswered to know when an answer is in. The age of that answer is driven with
 * advance().
 */
#include "AppStateTestSupport.h"

#include "support/RecordingFolderWork.h"

#include "model/ModelSettingsKeys.h"
#include "model/SessionRecord.h"
#include "model/ShowStateCalculator.h"

#include <QFile>
#include <QSignalSpy>

namespace AppStateNamingTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

class AppStateNamingTest : public AppStateFixture {
protected:
    // The folder set here is made on a queue and may not exist yet when a test body starts, so
    // tests that put files in it call ensureRecordingFolder() first.
    void SetUp() override
    {
        AppStateFixture::SetUp();
        AppState& s = makeState();
        s.setShowName("Hamlet");
        s.setRecordingFolder(QUrl::fromLocalFile(QDir(dir()).filePath("takes")));
    }
    // The recording folder must already exist, as opening a file does not create directories. A
    // failed ASSERT_TRUE leaves only this helper; the calling test carries on, marked as failed.
    void touch(const QString& name)
    {
        QFile file(QDir(state().recordingFolder().toLocalFile()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
};

}  // namespace

TEST_F(AppStateNamingTest, RingLabels)
{
    // Below an hour the label stays in minutes, whole hours are written out, and mixed values are
    // shortened: 90 is 60 + 30 and gives "1 hr 30 min", while 120 leaves no remainder and gives "2
    // hours".
    const std::pair<int, const char*> cases[] = {{30, "30 minutes"}, {0, "0 minutes"}, {60, "1 hour"},
                                                 {90, "1 hr 30 min"}, {120, "2 hours"}, {150, "2 hr 30 min"}};
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(AppState::timeWarpRingLabel(minutes), QString(text));
}

TEST_F(AppStateNamingTest, SessionTypeLabelWithTheRunningTake)
{
    AppState& s = state();
    EXPECT_EQ(s.sessionTypeLabel(), QString("Tech Rehearsal"));
    SessionFilename info;
    info.baseNumber = 3;
    // The letter index counts from zero, so number 3 with index 1 reads "3B". Without an index the
    // number stands alone.
    info.letterIndex = 1;
    s.setCurrentRecordingInfo(info);
    EXPECT_EQ(s.sessionTypeLabel(), QString("Tech Rehearsal 3B"));
    info.letterIndex.reset();
    s.setCurrentRecordingInfo(info);
    s.setSessionType(SessionType::show);
    EXPECT_EQ(s.sessionTypeLabel(), QString("Show 3"));
}

TEST_F(AppStateNamingTest, TakeNamesAreUniqueInTheFolderAndPreviewIsCached)
{
    AppState& s = state();
    ASSERT_TRUE(s.ensureRecordingFolder());
    // The spy has to exist before the first preview, or the first answer could be missed and the
    // count below would never reach 1.
    QSignalSpy answered(&s, &AppState::nextTakeNameAnswered);
    s.previewSessionFilename();
    // The folder answers on the namer's queue.
    ASSERT_TRUE(test::waitUntil([&] { return answered.count() == 1; }));
    const SessionFilename preview = s.previewSessionFilename();
    EXPECT_FALSE(preview.filename.isEmpty());
    EXPECT_EQ(s.recordingURL(preview.filename).fileName(), preview.filename + ".mp4");
    // The codec decides the extension. H.264 is put back afterwards because the file created below
    // must match an .mp4 name.
    s.setVideoCodec(VideoCodec::proResLT);
    EXPECT_EQ(s.recordingURL("x").fileName(), QString("x.mov"));
    s.setVideoCodec(VideoCodec::h264);

    // A file with the previewed name: the folder's answer stays for 2 s, then
    // the folder is looked at again and the name moves on.
    touch(preview.filename + ".mp4");
    EXPECT_EQ(s.previewSessionFilename(), preview);
    // At 2 s the answer is out of date, but the next call still returns the old name and only
    // starts a new look at the folder. The name moves on once the second answer has arrived, so a
    // preview never waits for the disk.
    advance(2.0);
    EXPECT_EQ(s.previewSessionFilename(), preview);
    ASSERT_TRUE(test::waitUntil([&] { return answered.count() == 2; }));
    const SessionFilename moved = s.previewSessionFilename();
    EXPECT_NE(moved.filename, preview.filename);

    // The starting take's name comes from the count (its start makes it
    // unique in the folder on the disk queue).
    const SessionFilename take = s.takeSessionFilename();
    EXPECT_EQ(take.filename, preview.filename);
    s.commitSessionRecord(take);
    // The commit changes the count the cached name was built from, so the cache has to go with it.
    EXPECT_FALSE(s.takeNamer().hasCachedPreview());
    // The record is written under its session type and under the V2 key for the last session; the
    // V1 key is left unwritten.
    EXPECT_TRUE(defaults().dataValue(SessionRecord::typeKey(SessionType::techRehearsal)));
    EXPECT_TRUE(defaults().dataValue(ModelSettingsKeys::lastSessionRecordV2));
    EXPECT_FALSE(defaults().dataValue(ModelSettingsKeys::lastShowSessionRecordV1));
}

TEST_F(AppStateNamingTest, TakeConsumesThePendingLabelAndNumber)
{
    AppState& s = state();
    // The blanks around the label are trimmed before it is used, both in the name and in the key
    // of its record.
    s.pendingCustomTypeLabel = QString("  Fight Call ");
    s.pendingSessionNumber = 4;
    const SessionFilename preview = s.previewSessionFilename();
    EXPECT_EQ(preview.customLabel, QString("Fight Call"));
    EXPECT_FALSE(defaults().contains(SessionRecord::customKey("Fight Call")));  // a preview writes nothing

    const SessionFilename take = s.takeSessionFilename();
    EXPECT_FALSE(s.pendingCustomTypeLabel);
    EXPECT_FALSE(s.pendingSessionNumber);
    EXPECT_EQ(take.customLabel, QString("Fight Call"));
    EXPECT_EQ(take.baseNumber, 4);
    s.commitSessionRecord(take);
    EXPECT_TRUE(defaults().contains(SessionRecord::customKey("Fight Call")));

    // Pending values serve one take. The label was used up by the take above, so this one has the
    // number 7 and no custom label.
    s.pendingSessionNumber = 7;
    const SessionFilename numbered = s.takeSessionFilename();
    EXPECT_EQ(numbered.baseNumber, 7);
    EXPECT_FALSE(numbered.customLabel);
}

TEST_F(AppStateNamingTest, EnsureRecordingFolder)
{
    AppState& s = state();
    const QString path = s.recordingFolder().toLocalFile();
    QDir(path).removeRecursively();
    EXPECT_TRUE(s.ensureRecordingFolder());
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Only the last level was removed and its parent still stands, which is what lets the folder
    // be recreated.
    EXPECT_EQ(logCount("INFO", "appstate", "Recording folder was missing and has been recreated: " + path), 1);
    EXPECT_GT(s.recordingFolderFreeBytes(), 0);

    // Its parent is missing: not created, reported.
    const QString orphan = QDir(dir()).filePath("no/parent");
    s.setRecordingFolder(QUrl::fromLocalFile(orphan));
    // The queue must have finished with this folder before its parent is removed. Otherwise it
    // could make the folder again after the removal, and the refusal below would not be seen.
    ASSERT_TRUE(test::waitForRecordingFolderWork(defaults(), orphan));
    QDir(QDir(dir()).filePath("no")).removeRecursively();
    EXPECT_FALSE(s.ensureRecordingFolder());
    EXPECT_TRUE(logContains("ERROR", "appstate", "Recording folder unavailable: " + orphan + ", "));
    EXPECT_EQ(s.recordingFolderFreeBytes(), 0);
}

TEST_F(AppStateNamingTest, LightingCueFiresAndShowPhaseReset)
{
    AppState& s = state();
    QList<double> spine;
    QObject::connect(&s, &AppState::spineCueFired, [&](double cue) { spine.append(cue); });
    const QDateTime t0 = QDateTime::fromString("2026-03-01T19:30:00Z", Qt::ISODate);
    // Five fires more than the list holds: cues 0 to 4 drop off the front and cue 5 becomes the
    // first. The signal has no such limit and is sent for every fire.
    for (int i = 0; i < AppState::maxSessionLightingCueFires + 5; ++i)
        s.recordLightingCueFire(i, t0.addSecs(i));
    EXPECT_EQ(s.sessionLightingCueFires().size(), AppState::maxSessionLightingCueFires);
    EXPECT_EQ(s.sessionLightingCueFires().first().cueNumber, 5);
    EXPECT_EQ(spine.size(), AppState::maxSessionLightingCueFires + 5);

    s.setSessionLightingCueFires({});
    s.setOscManualShowPhase(ShowPhase::act(1, t0));
    QList<ShowIntervalTiming> intervals(1);
    intervals[0].startCue = 50;
    intervals[0].endCue = 51;
    intervals[0].durationSeconds = 900;

    s.recordLightingCueFire(1, t0);
    s.resetFinishedShow(1.0, intervals, 99.0, true);
    EXPECT_EQ(s.sessionLightingCueFires().size(), 1);  // only the start: nothing changes
    EXPECT_TRUE(s.oscManualShowPhase());

    s.recordLightingCueFire(50.0004, t0.addSecs(3600));
    s.recordLightingCueFire(51, t0.addSecs(4500));
    s.recordLightingCueFire(99, t0.addSecs(7200));
    // With false as the last argument, a manual phase that is still an act holds the reset back
    // although cue 99 has fired. With true, below, the fires decide, and both they and the manual
    // phase are cleared.
    s.resetFinishedShow(1.0, intervals, 99.0, false);  // manual phase is an act
    EXPECT_EQ(s.sessionLightingCueFires().size(), 4);
    s.resetFinishedShow(1.0, intervals, 99.0, true);
    EXPECT_TRUE(s.sessionLightingCueFires().isEmpty());
    EXPECT_FALSE(s.oscManualShowPhase());

    // A manual phase that is already finished is enough by itself: no cues are configured and no
    // fires are recorded, yet the phase is cleared.
    s.setOscManualShowPhase(ShowPhase::finished(100, t0));
    s.resetFinishedShow(std::nullopt, {}, std::nullopt, false);
    EXPECT_FALSE(s.oscManualShowPhase());

    const auto markers = ShowStateCalculator::markers(1.0, intervals, 99.0);
    // One marker for the start, two for the single interval and one for the end make four.
    ASSERT_EQ(markers.size(), 4);
    const ShowPhase end = ShowStateCalculator::phaseFromFires(
        markers, {{1, t0}, {50, t0.addSecs(3600)}, {51, t0.addSecs(4500)}, {99, t0.addSecs(7200)}});
    // The finished phase carries the seconds from the start cue to the end cue, here 7200.
    EXPECT_EQ(end, ShowPhase::finished(7200, t0.addSecs(7200)));
    const ShowPhase inInterval = ShowStateCalculator::phaseFromFires(markers, {{1, t0}, {50, t0.addSecs(60)}});
    // An interval phase carries its number counted from 1, the moment it began and its planned 900
    // seconds.
    EXPECT_EQ(inInterval, ShowPhase::interval(1, t0.addSecs(60), 900.0));
    // With no start fire there is nothing to measure from, so the length is 0.
    EXPECT_EQ(ShowStateCalculator::phaseFromFires(markers, {{99, t0}}), ShowPhase::finished(0, t0));
}

TEST_F(AppStateNamingTest, EffectiveRecordingURL)
{
    AppState& s = state();
    ASSERT_TRUE(s.ensureRecordingFolder());
    const QUrl take = s.recordingURL("HAMLET_Tech_3");
    EXPECT_EQ(s.effectiveRecordingURL(take), take);
    touch("HAMLET_Tech_3 (repaired).mp4");
    const QUrl amended = s.recordingURL("HAMLET_Tech_3 (repaired)");
    // The amended file replaces a take only if it belongs to that take and exists on disk. The
    // repaired file meets both, OTHER is a different take, and the "(gone)" file was never
    // created, so the last two give back the URL asked for.
    s.amendedRecordingURL = amended;
    EXPECT_EQ(s.effectiveRecordingURL(take), amended);
    EXPECT_EQ(s.effectiveRecordingURL(s.recordingURL("OTHER")), s.recordingURL("OTHER"));
    s.amendedRecordingURL = s.recordingURL("HAMLET_Tech_3 (gone)");
    EXPECT_EQ(s.effectiveRecordingURL(take), take);
    const auto adj = s.imageAdjustments();
    EXPECT_EQ(adj.contrast, 1.0);
}

}  // namespace AppStateNamingTest_cpp
