// The live screen's start-up wiring: the first capture configuration, the
// audio choices that reconfigure capture, the two ticks, the recorder's error
// and the automatic restart after a crash.
#include "LiveTestSupport.h"

#include "audio/AudioSetupRig.h"
#include "log/AlertCenter.h"
#include "log/AppLogManager.h"
#include "recorder/RecordingManager.h"
#include "recording/CaptureStallWatch.h"
#include "ui/live/CameraLiveCapture.h"
#include "ui/live/LiveCapture.h"
#include "ui/live/LiveScreenWiring.h"
#include "video/CameraManager.h"

#include <gtest/gtest.h>

namespace LiveScreenWiringTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Records what the wiring asks of the capture side, one line per call.
struct RecordingCapture final : LiveCapture {
    // One list for all the calls, so a test that compares it checks their order as well as their
    // arguments.
    QStringList calls;
    // The device reference is ignored; the uid alone tells the calls apart, with "none" for no
    // device.
    void setProgrammeAudio(CaptureDeviceRef, std::optional<QString> uid) override
    {
        calls << QStringLiteral("pgm ") + uid.value_or(QStringLiteral("none"));
    }
    void requestRebuild(const QString& reason) override { calls << QStringLiteral("rebuild ") + reason; }
    void configureAuxAudio(const QStringList& uids) override { calls << QStringLiteral("aux ") + uids.join(u','); }
    void startIfNeeded() override { calls << QStringLiteral("start"); }
    void setLTCChannelIndex(int index) override { calls << QStringLiteral("ltc channel %1").arg(index); }
};

// The uid doubles as the name, so two devices made from the same uid match in each field set here.
AudioDevice device(const char* uid)
{
    AudioDevice d;
    d.uid = QString::fromLatin1(uid);
    d.name = d.uid;
    d.inputChannels = 2;
    return d;
}

// Each call makes a new id, so two tracks built with the same name and device are still different
// tracks.
AudioTrack track(const char* name, std::optional<QString> uid)
{
    AudioTrack t;
    t.id = QUuid::createUuid();
    t.name = QString::fromLatin1(name);
    t.deviceUID = std::move(uid);
    return t;
}

// The wiring holds references to `audio` and `capture`, and its peers capture the rig. It is
// declared last so that it is destroyed first.
struct WiringRig : LiveControllerRig {
    AudioSetupRig audio;
    RecordingCapture capture;
    int overlayRefreshes = 0;
    int sleepWakeRegistrations = 0;
    int ltcReleases = 0;
    QString recorderError;
    std::unique_ptr<LiveScreenWiring> wiring;

    WiringRig()
    {
        audio.start();
        // The starting choices the tests count from: programme on "in-2", LTC channel 1, no LTC
        // device, and one track with a device of its own. That track is what gives "aux in-2" at
        // set-up.
        audio.manager->setTracks({track("PGM", std::nullopt), track("Comms", QStringLiteral("in-2"))});
        audio.manager->setPgmDevice(device("in-2"));
        audio.manager->setLtcChannelIndex(1);
        audio.manager->setLtcDevice(std::nullopt);
        LiveScreenWiring::Peers peers;
        peers.refreshOverlaySnapshot = [this] { ++overlayRefreshes; };
        peers.registerSleepWakeObservers = [this] { ++sleepWakeRegistrations; };
        peers.releaseLTCEngine = [this] { ++ltcReleases; };
        peers.recordingError = [this] { return recorderError; };
        peers.clearRecordingError = [this] { recorderError.clear(); };
        // Built once the audio choices are made, so making them is not among the changes a test
        // sees.
        wiring = std::make_unique<LiveScreenWiring>(*state, *audio.manager, capture, scheduler, peers);
    }
};

// A layout with the position data widget, shown or hidden, as the active one.
void selectTrackingLayout(WiringRig& rig, bool positionVisible)
{
    OverlayLayoutPreset tracking;
    tracking.id = QUuid::createUuid();
    tracking.name = QStringLiteral("Tracking");
    tracking.widgets = {OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::positionData),
                        OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::customText)};
    // Index 0 is the position data widget from the list above; the custom text widget keeps its
    // default visibility.
    tracking.widgets[0].isVisible = positionVisible;
    // The library is a copy: the new preset counts once it is set back on the state. Each call
    // adds another preset with its own id and selects it, so a second call leaves the first layout
    // in the library, unselected.
    OverlayLayoutLibrary library = rig.state->overlayLayoutLibrary();
    library.presets.append(tracking);
    library.selectedPresetID = tracking.id;
    rig.state->setOverlayLayoutLibrary(library);
}

}  // namespace

// The LTC channel is passed on in all three rows, while the programme device, rebuild, auxiliary
// devices and start are held back during a recording or its finalising. Set-up still completes in
// those rows, and the sleep and wake observers are still registered once.
TEST(LiveScreenWiringSetUp, ConfiguresCaptureOnlyWhileNothingRecordsOrFinalises)
{
    const struct Row {
        const char* name;
        bool recording;
        bool finalising;
        QStringList calls;
    } rows[] = {
        {"idle", false, false,
         {"ltc channel 1", "pgm in-2", "rebuild live view setup", "aux in-2", "start"}},
        {"recording", true, false, {"ltc channel 1"}},
        {"finalising", false, true, {"ltc channel 1"}},
    };
    for (const Row& row : rows) {
        // A new rig for each row, so calls and registrations don't add up from one row to the
        // next.
        WiringRig rig;
        rig.state->setRecording(row.recording);
        rig.state->setIsFinalizingRecording(row.finalising);
        rig.wiring->onAppearSetUp();
        EXPECT_EQ(rig.capture.calls, row.calls) << row.name;
        EXPECT_EQ(rig.sleepWakeRegistrations, 1) << row.name;
        EXPECT_TRUE(rig.wiring->isSetUp()) << row.name;
    }
}

TEST(LiveScreenWiringAudio, OnlyLaterChangesOfTheAudioChoicesReconfigureCapture)
{
    WiringRig rig;
    rig.wiring->onAppearSetUp();
    // Drops the calls made by set-up itself; what follows is caused by changes alone.
    rig.capture.calls.clear();
    AudioSetupManager& audio = *rig.audio.manager;

    // Each row is one operator action after the screen was shown.
    const struct Step {
        const char* name;
        std::function<void()> act;
        QStringList calls;
    } steps[] = {
        {"same programme device", [&] { audio.setPgmDevice(device("in-2")); }, {}},
        {"other programme device", [&] { audio.setPgmDevice(device("in-9")); },
         {"pgm in-9", "rebuild PGM audio device changed"}},
        {"no programme device", [&] { audio.setPgmDevice(std::nullopt); }, {"pgm none", "rebuild PGM audio device changed"}},
        {"LTC channel", [&] { audio.setLtcChannelIndex(0); }, {"ltc channel 0"}},
        {"track gain and name", [&] {
             // Gain and name change but the device stays "in-2", so the list of auxiliary devices
             // is the same and capture hears nothing.
             QList<AudioTrack> tracks = audio.tracks();
             tracks[1].gain = 0.5f;
             tracks[1].name = QStringLiteral("Comms 2");
             audio.setTracks(tracks);
         }, {}},
        {"track moved to another device", [&] { audio.setTrackDevice(1, QStringLiteral("in-7")); }, {"aux in-7"}},
        {"LTC input device", [&] { audio.setLtcDevice(device("in-3")); }, {"aux in-3,in-7"}},
    };
    // The steps share one rig and build on each other, so their order matters. The last one
    // expects "in-3,in-7" because the step before it moved the Comms track to "in-7"; the LTC
    // device "in-3" joins that list.
    for (const Step& step : steps) {
        rig.capture.calls.clear();
        step.act();
        EXPECT_EQ(rig.capture.calls, step.calls) << step.name;
    }
}

// Subscriptions left over from the first showing would double the calls for one change, and a
// second tick would give ten refreshes in a second instead of five.
TEST(LiveScreenWiringAudio, ARepeatedShowingReplacesTheSubscriptionsAndTicks)
{
    WiringRig rig;
    rig.wiring->onAppearSetUp();
    rig.wiring->onAppearSetUp();
    rig.capture.calls.clear();
    rig.audio.manager->setPgmDevice(device("in-5"));
    EXPECT_EQ(rig.capture.calls, (QStringList{"pgm in-5", "rebuild PGM audio device changed"}));
    // One overlay tick, not two: five refreshes a second while recording.
    rig.state->setRecording(true);
    rig.overlayRefreshes = 0;
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.overlayRefreshes, 5);
}

TEST(LiveScreenWiringAudio, TwoQuickProgrammeChangesMakeOneCaptureRebuildWithBothReasons)
{
    // This case puts a second wiring on the rig's state, over a real CameraManager. The rig's own
    // wiring is never set up here, and its recording capture is not looked at.
    WiringRig rig;
    CaptureStallWatch watch{&rig.scheduler.clock()};
    CameraManager::Options options;
    options.defaults = &rig.defaults;
    options.mainScheduler = &rig.scheduler;
    options.hostClock = &rig.scheduler.clock();
    options.stallWatch = &watch;
    options.log = [](const QString&, const QString&, const QString&, bool) {};
    // No device is ever found, so the case doesn't depend on the cameras of the machine it runs
    // on.
    options.discoverVideoDevices = [] { return std::vector<CaptureDeviceRef>{}; };
    options.defaultVideoDevice = [] { return CaptureDeviceRef(); };
    CameraManager camera(options);
    std::vector<QStringList> rebuilds;
    QObject::connect(&camera, &CameraManager::rebuildStarted, [&](const QStringList& reasons) { rebuilds.push_back(reasons); });
    CameraLiveCapture capture(camera);
    // Declared after the camera and the capture it drives, so it is destroyed before them. It gets
    // empty peers, as nothing in this case needs one.
    LiveScreenWiring wiring(*rig.state, *rig.audio.manager, capture, rig.scheduler, {});

    wiring.onAppearSetUp();
    EXPECT_TRUE(camera.hasConfigured());
    ASSERT_TRUE(camera.pgmAudio());
    EXPECT_EQ(camera.pgmAudio()->uid, QStringLiteral("in-2"));
    EXPECT_EQ(camera.ltcChannelIndex(), 1);
    // A requested rebuild waits on the scheduler; 250 ms is enough for it to start.
    rig.scheduler.advance(250ms);
    ASSERT_EQ(rebuilds.size(), 1u);
    EXPECT_EQ(rebuilds[0], QStringList{"live view setup"});

    rig.audio.manager->setPgmDevice(device("in-5"));
    // 100 ms is too short for the first request to start its rebuild, so the second change joins
    // it.
    rig.scheduler.advance(100ms);
    rig.audio.manager->setPgmDevice(device("in-6"));
    // The new device reaches the camera at once; the rebuild is the part that waits.
    EXPECT_EQ(camera.pgmAudio()->uid, QStringLiteral("in-6"));
    rig.scheduler.advance(250ms);
    ASSERT_EQ(rebuilds.size(), 2u);
    // Reasons are collected, not merged: the same text appears once for each request.
    EXPECT_EQ(rebuilds[1], (QStringList{"PGM audio device changed", "PGM audio device changed"}));
    rig.audio.manager->setLtcChannelIndex(0);
    // Read without moving the clock: a channel change is applied directly and asks for no rebuild
    // wait.
    EXPECT_EQ(camera.ltcChannelIndex(), 0);
}

TEST(LiveScreenWiringTicks, OverlayWhileRecordingOrShowingPosition)
{
    WiringRig rig;
    // The active layout has the position widget but hidden, which must not be enough to start the
    // refreshes.
    selectTrackingLayout(rig, false);
    rig.wiring->onAppearSetUp();
    rig.scheduler.advance(30s);
    EXPECT_EQ(rig.overlayRefreshes, 0);  // idle, no position data shown

    rig.state->setRecording(true);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.overlayRefreshes, 5);

    // Recording stops before the position widget is shown, so the five refreshes below can come
    // from the widget alone.
    rig.state->setRecording(false);
    selectTrackingLayout(rig, true);
    // Reset after the layout change, so that a refresh caused by the change itself isn't counted
    // as a tick.
    rig.overlayRefreshes = 0;
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.overlayRefreshes, 5);
}

// The clock never moves here: the push refreshes within the call, or does nothing when no
// recording runs.
TEST(LiveScreenWiringTicks, RunningMediaCuesPushTheOverlayOnlyWhileRecording)
{
    WiringRig rig;
    rig.wiring->pushOverlayStateNow();
    EXPECT_EQ(rig.overlayRefreshes, 0);
    rig.state->setRecording(true);
    rig.wiring->pushOverlayStateNow();
    EXPECT_EQ(rig.overlayRefreshes, 1);
}

// Follows one error through its stages: relaying stores the message and clears the recorder's own
// error, raising hands the message to the alert centre and empties it. Since nothing is kept, the
// same text can be relayed and raised again.
TEST(LiveScreenWiringErrors, ARecorderErrorBecomesTheRecordingErrorNoticeOnceAndAgain)
{
    WiringRig rig;
    AppLogManager log(rig.folder + QStringLiteral("/logs"));
    AlertCenter alerts(&log);
    rig.recorderError = QStringLiteral("Disk full");
    // An empty text is what the recorder reports when it has no error, and it must not become a
    // message.
    rig.wiring->relayRecordingError(QString());
    EXPECT_FALSE(rig.wiring->errorMessage());

    rig.wiring->relayRecordingError(QStringLiteral("Disk full"));
    EXPECT_EQ(rig.wiring->errorMessage(), QStringLiteral("Disk full"));
    EXPECT_TRUE(rig.recorderError.isEmpty());  // cleared at once
    EXPECT_TRUE(rig.wiring->raiseErrorMessage(alerts));
    EXPECT_FALSE(rig.wiring->errorMessage());
    ASSERT_EQ(alerts.banners().size(), 1);
    EXPECT_EQ(alerts.banners()[0].title, QStringLiteral("Recording Error"));
    EXPECT_EQ(alerts.banners()[0].message, QStringLiteral("Disk full"));
    EXPECT_TRUE(alerts.banners()[0].isWarning);
    // The notice stays until someone dismisses it, and it has no key.
    EXPECT_FALSE(alerts.banners()[0].autoDismiss);
    EXPECT_FALSE(alerts.banners()[0].key);

    rig.wiring->relayRecordingError(QStringLiteral("Disk full"));
    EXPECT_TRUE(rig.wiring->raiseErrorMessage(alerts));
    // The second "Disk full" is a record of its own, though its text equals the first.
    EXPECT_EQ(alerts.history().size(), 2);
    EXPECT_FALSE(rig.wiring->raiseErrorMessage(alerts));  // nothing waiting
}

// Neither call needs onAppearSetUp() to have run. The inset goes straight to the application
// state.
TEST(LiveScreenWiringDisappear, ReleasesTheLTCEngineAndDocksReportTheInset)
{
    WiringRig rig;
    rig.wiring->onDisappear();
    EXPECT_EQ(rig.ltcReleases, 1);
    rig.wiring->reportCueDockInset(320);
    EXPECT_EQ(rig.state->liveCueDockInset(), 320);
}

// The first track's device wins over the programme device: with the first track on "dante" and the
// programme on "usb", a block from "usb" is not relayed. The programme device decides when the
// first track has no device or there are no tracks, and with neither nothing matches.
TEST(LiveScreenWiringStageAudio, TheFirstTracksDeviceElseTheProgrammeDeviceIsRelayed)
{
    const struct Row {
        const char* name;
        QList<AudioTrack> tracks;
        std::optional<AudioDevice> pgm;
        const char* block;
        bool relayed;
    } rows[] = {
        {"first track's device", {track("PGM", QStringLiteral("dante")), track("Comms", QStringLiteral("usb"))},
         device("usb"), "dante", true},
        {"another track's device", {track("PGM", QStringLiteral("dante")), track("Comms", QStringLiteral("usb"))},
         device("usb"), "usb", false},
        {"first track without a device: programme", {track("PGM", std::nullopt), track("Comms", QStringLiteral("usb"))},
         device("in-2"), "in-2", true},
        {"first track without a device: not programme", {track("PGM", std::nullopt)}, device("in-2"), "usb", false},
        {"no tracks: programme decides", {}, device("in-2"), "in-2", true},
        {"neither", {track("PGM", std::nullopt)}, std::nullopt, "in-2", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LiveScreenWiring::relaysToStageDisplays(QString::fromLatin1(row.block), row.tracks, row.pgm),
                  row.relayed)
            << row.name;
}

TEST(LiveScreenWiringErrors, TheRecorderPeersReadAndClearTheRecordersError)
{
    WiringRig rig;
    RecordingManager recorder(rig.defaults, rig.scheduler.clock());
    const LiveScreenWiring::Peers peers = LiveScreenWiring::recorderPeers(recorder);
    // The error is set after the peers were made, so reading it through them shows that they ask
    // the recorder at each call and hold no copy.
    recorder.setRecordingError(QStringLiteral("Camera lost"));
    EXPECT_EQ(peers.recordingError(), QStringLiteral("Camera lost"));
    peers.clearRecordingError();
    EXPECT_TRUE(recorder.recordingError().isEmpty());
}

}  // namespace LiveScreenWiringTest_cpp
