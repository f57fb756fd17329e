// The running application creates the tracking managers, feeds them every
// PosiStageNet frame, files the take's tracking file beside its movie when
// the take is finished, and starts the enabled receivers.

#include "WiredApp.h"

#include "app/live/TrackingViolations.h"
#include "foundation/AtomicFile.h"
#include "tracking/PSNTrackWriter.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "recorder/RecordingManager.h"
#include "tracking/PSNCueDetector.h"
#include "tracking/PSNManager.h"
#include "tracking/PSNPlaybackController.h"
#include "tracking/PSNRecorder.h"
#include "tracking/PSNSimulator.h"
#include "tracking/PSNTrackReader.h"
#include "tracking/RTTrPManager.h"
#include "tracking/TrackingSettingsKeys.h"
#include "ui/environment/Environment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppTrackingWiringTest_cpp {

namespace {

// One tracker under id 2, used both as the map key and as the tracker's own id. Position and speed
// are separate arguments, so a caller can hold the tracker at a spot and still report it as
// moving, as the frame sent after recording stops does.
PSNFrame trackingFrame(float x, float speed)
{
    PSNTracker tracker;
    tracker.id = 2;
    tracker.name = QStringLiteral("DS Bar");
    tracker.pos = PSNVec3{x, 0, 0};
    tracker.speed = PSNVec3{speed, 0, 0};
    PSNFrame frame;
    frame.trackers.insert(2, tracker);
    return frame;
}

TEST(AppTrackingWiring, FramesReachTheTakesTrackingFileAndItsCues)
{
    test::WiredApp app;
    AppManagers& managers = *app.managers;
    AppState& state = managers.appState();
    EXPECT_EQ(managers.environment().psnManager, &managers.psnManager());
    EXPECT_EQ(managers.environment().rttrpManager, &managers.rttrpManager());
    EXPECT_FALSE(managers.psnSimulator().isRunning());
    EXPECT_FALSE(managers.psnPlayback().isLoaded());

    CueManager& cues = managers.cueManager();
    // The take is opened and the recording flag set by hand, so no camera runs and no movie is
    // written. The cue list checked below belongs to this take.
    cues.beginTake(SidecarData{}, app.folder + QStringLiteral("/take.recovery.json"), QStringLiteral("01:00:00:00"));
    state.setRecording(true);
    // DS Bar travels 3 m in 3 s, then stands still.
    for (int i = 0; i <= 150; ++i) {
        // Stamps run from 0 to 150 / 30 = 5.0 s, set before each frame is applied so that the
        // frame is taken at its own time.
        state.recordingTimestamp = i / 30.0;
        const bool moving = i < 90;
        // Position is clamped at i = 90, giving 90 / 30 = 3.0 m, and speed drops to 0 on that same
        // frame. The 61 frames from 90 to 150 then hold still for 2 s, which lets the move end and
        // become a cue.
        managers.psnManager().applyFrame(trackingFrame(float(std::min(i, 90)) / 30.0f, moving ? 1.0f : 0.0f));
    }
    EXPECT_TRUE(managers.psnRecorder().isRecording());
    // The loop includes both ends, 0 and 150, hence 151 samples; the log line checked further down
    // repeats the count.
    EXPECT_EQ(managers.psnRecorder().sampleCount(), 151);
    ASSERT_FALSE(cues.liveCues().isEmpty());
    const CueEvent& cue = cues.liveCues().last();
    EXPECT_EQ(cue.source, CueSource::psn);
    EXPECT_EQ(cue.cueNumber, 1.0);
    EXPECT_EQ(cue.cueLabel, QStringLiteral("DS Bar moved 3.0 m"));

    // Not recording: the detector forgets, the recorder keeps its writer.
    state.setRecording(false);
    // A speed of 1 would count as movement during a take, so a detector still listening would show
    // up here.
    managers.psnManager().applyFrame(trackingFrame(3, 1));
    EXPECT_FALSE(managers.psnCueDetector().isMoving());

    const QString movie = app.folder + QStringLiteral("/Show 1.mov");
    // The handler is called directly with a path where no movie exists. The tracking file takes
    // the movie's base name, so Show 1.mov gives Show 1_psn.bin.
    managers.recordingManager().finishedHandler()(movie);
    EXPECT_FALSE(managers.psnRecorder().isRecording());
    const QString tracking = app.folder + QStringLiteral("/Show 1_psn.bin");
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(tracking); }));
    ASSERT_TRUE(app.logHas(QStringLiteral("Wrote 151 PSN frames → Show 1_psn.bin")));
    QFile file(tracking);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto reader = PSNTrackReader::read(file.readAll());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->trackerNames().value(2), QStringLiteral("DS Bar"));
}

TEST(AppTrackingWiring, TheEnabledReceiversStartWithTheWiring)
{
    test::WiredApp app([](UserDefaults& defaults) {
        defaults.set(QLatin1String(TrackingSettingsKeys::rttrpEnabled), true);
        defaults.set(QLatin1String(TrackingSettingsKeys::rttrpPort), qint64(47311));
    });
    // Nothing is called between construction and this check, so the receiver must have been
    // started from the defaults alone.
    EXPECT_TRUE(app.managers->rttrpManager().isListening());
    EXPECT_EQ(app.managers->rttrpManager().boundPort(), 47311);
    EXPECT_FALSE(app.managers->psnManager().isListening());
    // An empty error tells a receiver that was never started from one that tried to listen and
    // failed.
    EXPECT_TRUE(app.managers->psnManager().error().isEmpty());
}

TEST(AppTrackingWiring, TheSessionSummaryReplaysTheTakesTrackingFile)
{
    const QString folder = test::makeTempDir(QStringLiteral("summaryzones"));
    PSNTracker tracker;
    tracker.id = 4;
    tracker.name = QStringLiteral("Ana");
    PSNTrackWriter writer(PSNTrackerMap{{4, tracker}}, 30);
    for (int i = 0; i <= 300; ++i) {
        // Inside the zone from 4 s to 6 s of a 10-second take.
        tracker.pos = PSNVec3{i >= 120 && i < 180 ? 0.0f : 5.0f, 0, 0};
        // The tracker is changed on each pass, so a new map is built from its current position for
        // each sample.
        writer.append(PSNTrackerMap{{4, tracker}}, i / 30.0);
    }
    ASSERT_TRUE(writeFileAtomically(folder + QStringLiteral("/Show 2_psn.bin"), writer.fileData()));
    SafeZone zone;
    zone.name = QStringLiteral("Pit");
    SafeZoneCueRule rule;
    // The rule finds its zone by id, not by name, so the id is taken from the very zone passed in
    // below.
    rule.zoneID = zone.id;
    rule.cueNumber = 0;
    const QUrl movie = QUrl::fromLocalFile(folder + QStringLiteral("/Show 2.mov"));
    // Only the movie's path is given; the movie itself is never created, and the tracking file is
    // found by its name beside it.
    const auto found = takeSafeZoneViolations(movie, {zone}, {rule}, {});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].zoneName, QStringLiteral("Pit"));
    EXPECT_EQ(found[0].trackerName, QStringLiteral("Ana"));
    // Samples are 1 / 30 = 0.033 s apart, so 0.051 allows the crossing to land one sample off but
    // not two (0.067). Entry is at i = 120, 4.0 s, and the first sample outside again is i = 180,
    // 6.0 s.
    EXPECT_NEAR(found[0].enterTimestamp, 4.0, 0.051);
    EXPECT_NEAR(*found[0].exitTimestamp, 6.0, 0.051);
    EXPECT_EQ(found[0].severity, SafeZoneViolation::Severity::violation);
    // No rules, or no file: nothing.
    EXPECT_TRUE(takeSafeZoneViolations(movie, {zone}, {}, {}).isEmpty());
    EXPECT_TRUE(takeSafeZoneViolations(QUrl::fromLocalFile(folder + QStringLiteral("/None.mov")), {zone}, {rule}, {})
                    .isEmpty());
}

}  // namespace

}  // namespace AppTrackingWiringTest_cpp
}  // namespace corvallet
