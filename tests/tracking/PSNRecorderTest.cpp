/*
 * Records tracker frames into a file beside a movie, reads that file back and replays it.
 * RecorderRig supplies the log sinks, a temporary folder and the path of the current take.
 * ingest() arms the recorder and collects frames, and finish() names the final movie and reports
 * through a callback once the write is over. File work runs on a queue, so a test has to wait for
 * that callback or for waitForFileQueue() before it looks at the disk. The last test loads such a
 * file into the playback controller and steps through it by time.
 */
#include "support/TestSupport.h"
#include "tracking/PSNPlaybackController.h"
#include "tracking/PSNRecorder.h"
#include "tracking/PSNTrackReader.h"

#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace PSNRecorderTest_cpp {

using namespace corvallet;

namespace {

PSNTrackerMap psnOne(int id, const QString& name, float x, std::optional<PSNVec3> ori = std::nullopt)
{
    PSNTracker tracker;
    tracker.id = id;
    tracker.name = name;
    tracker.pos = PSNVec3{x, 0, 0};
    tracker.ori = ori;
    return PSNTrackerMap{{id, tracker}};
}

// A file that cannot be opened gives empty bytes, so the failure shows up in the caller's check of
// the parsed result.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The recorder's callbacks hold this and read the members above it, so the rig must stay in place
// and the recorder must come last.
struct RecorderRig {
    QString folder = test::makeTempDir(QStringLiteral("psnrec"));
    QStringList lines;
    QStringList events;
    QString moviePath = folder + QStringLiteral("/Act 1.mov");
    // When false, the recorder is given an empty movie path while it runs, and the file's name
    // comes only from finish().
    bool takeKnown = true;
    PSNRecorder recorder{PSNRecorder::Environment{
        TrackingLog{[this](const QString& level, const QString& category, const QString& message) {
                        lines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
                    },
                    [this](const QString& kind, const QString& category, const QString& message) {
                        events.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
                    }},
        [this] { return takeKnown ? moviePath : QString(); }}};
};

}  // namespace

TEST(PSNRecorder, RecordsATakeIntoTheFileBesideItsMovie)
{
    RecorderRig rig;
    // ingest() arms by itself, but only with the recording flag set and at least one tracker
    // present. Each of these two calls lacks one of them.
    rig.recorder.ingest({}, true, 0.0);  // no tracker: nothing armed
    EXPECT_FALSE(rig.recorder.isRecording());
    rig.recorder.ingest(psnOne(1, "A", 5), false, 0.1);
    EXPECT_FALSE(rig.recorder.isRecording());

    for (int i = 0; i < 250; ++i) {
        PSNTrackerMap frame = psnOne(1, "A", float(i));
        if (i == 10)
            frame.insert(2, psnOne(2, "Late", 1).value(2));  // heard after arming: not recorded
        rig.recorder.ingest(frame, true, 1.0 + i / 30.0);
    }
    EXPECT_TRUE(rig.recorder.isRecording());
    // Samples are counted per frame, not per tracker: still 250, although frame 10 held two
    // trackers.
    EXPECT_EQ(rig.recorder.sampleCount(), 250);
    EXPECT_TRUE(rig.lines.contains("INFO psn PSN record armed, 1 trackers"));

    // The outer optional tells that the callback has run, the inner one whether a file was
    // written.
    std::optional<std::optional<QString>> written;
    const auto result = rig.recorder.finish(rig.moviePath, [&](std::optional<QString> path) { written = path; });
    // The path is returned at once, and the recorder is free again before the write is confirmed.
    // Only the callback tells how the write went.
    EXPECT_EQ(result, rig.folder + "/Act 1_psn.bin");
    EXPECT_FALSE(rig.recorder.isRecording());
    EXPECT_EQ(rig.recorder.sampleCount(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }));
    EXPECT_EQ(*written, rig.folder + "/Act 1_psn.bin");
    EXPECT_TRUE(rig.lines.contains(QStringLiteral("INFO psn Wrote 250 PSN frames → Act 1_psn.bin")));
    const auto reader = PSNTrackReader::read(readAll(rig.folder + "/Act 1_psn.bin"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->trackerIDs(), QList<qint64>{1});
    EXPECT_EQ(reader->frameCount(), 250);

    // A second finish finds nothing armed.
    EXPECT_FALSE(rig.recorder.finish(rig.moviePath));
    EXPECT_TRUE(rig.lines.last().startsWith(
        "INFO psn No PSN captured for Act 1.mov, was the PSN receiver listening and a source emitting"));
}

TEST(PSNRecorder, TheFileOnDiskGrowsWhileTheTakeRunsSoACrashKeepsIt)
{
    RecorderRig rig;
    for (int i = 0; i < 95; ++i)
        rig.recorder.ingest(psnOne(3, "Ana", float(i)), true, i / 30.0);
    // Without this wait the file could be read before the queued writes have reached it.
    rig.recorder.waitForFileQueue();
    // As a crash would leave it: the header, the first frame and every
    // whole second after it.
    const auto reader = PSNTrackReader::read(readAll(rig.folder + "/Act 1_psn.bin"));
    ASSERT_TRUE(reader);
    // Frames 0 to 94 went in at 30 per second. The last full second ends at frame 90, so 91 frames
    // are on disk and the remaining four are not there yet.
    EXPECT_EQ(reader->frameCount(), 91);
    EXPECT_EQ(reader->trackerNames().value(3), "Ana");
    EXPECT_FLOAT_EQ(reader->sample(90 / 30.0)[0].second.pos.x, 90.0f);
}

TEST(PSNRecorder, ATakeRenamedAtItsEndGetsItsFileAndTheLiveOneGoes)
{
    RecorderRig rig;
    for (int i = 0; i < 40; ++i)
        rig.recorder.ingest(psnOne(1, "A", float(i)), true, i / 30.0);
    // The live file was named after "Act 1.mov". Finishing under another name has to write the new
    // file and remove the live one, or two recordings of one take would remain.
    const QString final = rig.folder + QStringLiteral("/Act 1 amended.mov");
    bool done = false;
    rig.recorder.finish(final, [&](std::optional<QString>) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_TRUE(QFile::exists(rig.folder + "/Act 1 amended_psn.bin"));
    EXPECT_FALSE(QFile::exists(rig.folder + "/Act 1_psn.bin"));
}

TEST(PSNRecorder, AFailedWriteIsLoggedAsAnErrorEvent)
{
    RecorderRig rig;
    // With no take path there is no live file, so the injected failure meets the write that
    // finish() starts.
    rig.takeKnown = false;
    rig.recorder.ingest(psnOne(1, "A", 1), true, 0);
    // Set up before finish(), since the write may begin as soon as that is called.
    AtomicWriteFailureInjection failure(rig.folder + "/Act 1_psn.bin");
    std::optional<std::optional<QString>> written;
    rig.recorder.finish(rig.moviePath, [&](std::optional<QString> path) { written = path; });
    ASSERT_TRUE(test::waitUntil([&] { return written.has_value(); }));
    EXPECT_FALSE(*written);
    ASSERT_FALSE(rig.events.isEmpty());
    EXPECT_TRUE(rig.events.last().startsWith("error psn Failed to write PSN sidecar: "));
    EXPECT_TRUE(rig.lines.last().startsWith("ERROR psn Failed to write PSN sidecar: "));
}

TEST(PSNRecorder, ATakeWithoutFramesLeavesNoFileBehind)
{
    RecorderRig rig;
    // Arming alone already creates the live file, before any sample exists.
    rig.recorder.arm(psnOne(1, "A", 1));
    rig.recorder.waitForFileQueue();
    EXPECT_TRUE(QFile::exists(rig.folder + "/Act 1_psn.bin"));
    EXPECT_FALSE(rig.recorder.finish(rig.moviePath));
    // The removal is queued too, so the check has to wait a second time.
    rig.recorder.waitForFileQueue();
    EXPECT_FALSE(QFile::exists(rig.folder + "/Act 1_psn.bin"));
}

TEST(PSNPlaybackController, ReplaysAFileBesideATake)
{
    RecorderRig rig;
    rig.takeKnown = false;
    // 31 frames cover one second while x goes from 0 to 3 m. The first stamp is 0.001 s, yet the
    // loaded file reports a length of 1.0 s and starts at 0.
    for (int i = 0; i <= 30; ++i)
        rig.recorder.ingest(psnOne(9, "Bar", float(i) / 10.0f, PSNVec3{0.2f, 0, 0}), true, i / 30.0 + 0.001);
    bool done = false;
    rig.recorder.finish(rig.moviePath, [&](std::optional<QString>) { done = true; });
    ASSERT_TRUE(test::waitUntil([&] { return done; }));

    QStringList lines;
    PSNPlaybackController playback(TrackingLog{[&](const QString&, const QString&, const QString& message) {
        lines.append(message);
    }});
    playback.update(1);  // nothing loaded: nothing published
    EXPECT_TRUE(playback.trackers().isEmpty());
    std::optional<bool> loaded;
    playback.loadSidecar(rig.moviePath, [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }));
    EXPECT_TRUE(*loaded);
    EXPECT_TRUE(lines.contains("Loaded PSN sidecar Act 1_psn.bin, 1.0s"));
    EXPECT_EQ(playback.roster(), (QList<PSNRosterEntry>{{9, "Bar"}}));
    // Published at time 0 at once.
    EXPECT_NEAR(playback.trackers().value(9).pos.x, 0.0, 1e-4);
    playback.update(0.5);
    // Half a second in is frame 15, where x is 15 / 10 = 1.5 m. The recorded trackers had no
    // speed, so the 3 m/s comes from the change of position.
    const PSNTracker mid = playback.trackers().value(9);
    EXPECT_NEAR(mid.pos.x, 1.5, 0.01);
    EXPECT_NEAR(mid.speed->x, 3.0, 0.05);
    EXPECT_EQ(mid.ori, (PSNVec3{0.2f, 0, 0}));
    EXPECT_EQ(mid.status, 1.0f);
    playback.update(5);
    // Past the end of the recording nothing moves any more, so the speed becomes zero instead of
    // keeping its last value.
    EXPECT_EQ(playback.trackers().value(9).speed, (PSNVec3{0, 0, 0}));

    // A damaged file: nothing published, even after a good load.
    ASSERT_TRUE(writeFileAtomically(rig.folder + "/Damaged_psn.bin", "PSNT\x02\0\0\0{}"));
    // Cleared before each load; otherwise the wait would end at once on the previous answer.
    loaded.reset();
    playback.loadSidecar(rig.folder + "/Damaged.mov", [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    // A failed load also clears what the good one had published, so no old positions stay on show.
    EXPECT_TRUE(playback.trackers().isEmpty());
    EXPECT_TRUE(playback.roster().isEmpty());
    EXPECT_TRUE(lines.contains("PSN sidecar Damaged_psn.bin failed to parse"));

    loaded.reset();
    playback.loadSidecar(rig.folder + "/None.mov", [&](bool ok) { loaded = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return loaded.has_value(); }));
    EXPECT_FALSE(*loaded);
    // An absent file and a damaged one both answer false; only the log line tells them apart.
    EXPECT_TRUE(lines.contains("No PSN sidecar beside None.mov"));
}

}  // namespace PSNRecorderTest_cpp
