// The monitor choice of the audio setup: what is heard, on which output, how a
// change of the system default output and a show document's settings move it.
// The monitor engine is the real one on an in-memory sound system; its queue
// is waited on, never slept on.

#include "audio/AudioMeters.h"
#include "audio/AudioMonitor.h"
#include "audio/AudioSetupManager.h"

#include "AudioSetupRig.h"
#include "foundation/SerialQueue.h"

#include <gtest/gtest.h>

namespace AudioSetupMonitorTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using namespace std::chrono_literals;

namespace {

// Fixture with a four-channel input, "in-4", and two stereo outputs, "a" and "b", of which "a" is
// the system default. A test starts the rig, changes a setting on the manager, then calls settle()
// before it reads the engine, because the engine applies changes on its own queue and not in the
// manager's call.
struct MonitorRig : AudioSetupRig {
    MonitorRig()
    {
        system->setDevices({audioDeviceInfo(QStringLiteral("in-4"), 4, 0), audioDeviceInfo(QStringLiteral("a"), 0, 2, 0, true),
                            audioDeviceInfo(QStringLiteral("b"), 0, 2)});
    }
    AudioSetupManager& m() { return *manager; }
    AudioMonitor& engine() { return manager->monitor(); }
    // Everything the main thread queued for the engine has run, and what the
    // engine handed back has reached the main thread.
    void settle()
    {
        // The empty task returns only after the work queued before it has run. It has to come
        // before runDue(): the other way round, results the engine posts while its queue drains
        // would still be waiting when the test looks.
        engine().engineQueue().sync([] {});
        scheduler.runDue();
    }
    // Looks the device up in the manager's current listing, so the rig must have been started. A
    // UID that is not listed gives an empty optional instead of a failure, so a mistyped one is
    // not caught here.
    std::optional<AudioDevice> output(const QString& uid)
    {
        for (const AudioDevice& d : manager->outputDevices())
            if (d.uid == uid)
                return d;
        return std::nullopt;
    }
    // The index must be that of an existing track, as QList::at() does no recovery. The id is read
    // anew on each call, so it matches the tracks as last set.
    QUuid track(int i) { return manager->tracks().at(i).id; }
    // Anything the manager reads at start, such as the device list, the poll interval or stored
    // defaults, has to be set on the rig before this call. "in-4" is the only input in these
    // listings, so first() is that device.
    void startWithInput()
    {
        start();
        manager->setPgmDevice(manager->inputDevices().first());
    }
};

TEST(AudioSetupMonitor, TogglingStopsSwitchingKeepsTheEngineOnTheSameOutput)
{
    MonitorRig rig;
    rig.startWithInput();
    QList<AudioTrack> tracks = rig.m().tracks();
    // A gain other than 1 on the second track makes the product with the monitor volume visible in
    // the checks below.
    tracks[1].gain = 0.5f;
    rig.m().setTracks(tracks);
    rig.m().setMonitorVolume(0.8f);

    // With nothing being heard, toggling a source starts it.
    rig.m().toggleMonitoring(MonitorSource::track(rig.track(0)));
    rig.settle();
    EXPECT_EQ(rig.m().monitorSource(), MonitorSource::track(rig.track(0)));
    EXPECT_EQ(rig.engine().activeDeviceUID(), QStringLiteral("in-4"));
    EXPECT_EQ(rig.engine().activeChannel(), 0);
    EXPECT_FLOAT_EQ(rig.engine().activeGain(), 0.8f);
    EXPECT_EQ(rig.engine().activeOutputUID(), QStringLiteral("a"));
    // Kept to recognise the output later: if the engine closed it and opened another, lastOutput()
    // would no longer compare equal.
    const auto firstOutput = rig.system->lastOutput();
    ASSERT_TRUE(firstOutput);

    // Another track on the same output: only device, channel and gain change.
    rig.m().toggleMonitoring(MonitorSource::track(rig.track(1)));
    rig.settle();
    EXPECT_EQ(rig.m().monitorChannelIndex(), 1);
    EXPECT_EQ(rig.engine().activeChannel(), 1);
    // Track gain times monitor volume: 0.5 * 0.8 = 0.4. The first track above has gain 1, so it
    // was heard at 0.8.
    EXPECT_FLOAT_EQ(rig.engine().activeGain(), 0.4f);
    EXPECT_EQ(rig.system->lastOutput(), firstOutput);
    EXPECT_TRUE(rig.engine().isRunning());

    // A volume change reaches the running engine without a restart.
    rig.m().setMonitorVolume(2.0f);
    rig.settle();
    // The track's gain still counts after the volume change: 0.5 * 2.0 = 1.0.
    EXPECT_FLOAT_EQ(rig.engine().activeGain(), 1.0f);
    EXPECT_EQ(rig.system->lastOutput(), firstOutput);

    // So does the output channel chosen for the monitor.
    rig.m().setMonitorOutputChannelIndex(1);
    rig.settle();
    EXPECT_EQ(rig.engine().outputChannel(), 1);
    EXPECT_EQ(rig.system->lastOutput(), firstOutput);

    // Toggling the source that is already heard stops it, and the engine forgets its device as
    // well.
    rig.m().toggleMonitoring(MonitorSource::track(rig.track(1)));
    rig.settle();
    EXPECT_FALSE(rig.m().monitorSource());
    EXPECT_FALSE(rig.engine().isRunning());
    EXPECT_TRUE(rig.engine().activeDeviceUID().isEmpty());
}

TEST(AudioSetupMonitor, AnUnknownTrackOrAMissingInputChangesNothing)
{
    MonitorRig rig;
    rig.start();
    // 5 serves as a marker. That it survives the call shows that an unknown track id is turned
    // away before a channel is copied from it.
    rig.m().setMonitorChannelIndex(5);
    rig.m().startMonitoring(MonitorSource::track(QUuid::createUuid()));
    EXPECT_EQ(rig.m().monitorChannelIndex(), 5);
    EXPECT_FALSE(rig.m().monitorSource());

    // No programme device: the track's channel is copied, nothing starts.
    rig.m().setPgmDevice(std::nullopt);
    // The third track sits on channel 2, so the marker 5 is overwritten although no source is set.
    rig.m().startMonitoring(MonitorSource::track(rig.track(2)));
    rig.settle();
    EXPECT_EQ(rig.m().monitorChannelIndex(), 2);
    EXPECT_FALSE(rig.m().monitorSource());
    EXPECT_FALSE(rig.engine().isRunning());
}

TEST(AudioSetupMonitor, TheLTCInputFallsBackToTheProgrammeDeviceAtUnityGain)
{
    MonitorRig rig;
    rig.startWithInput();
    // Without an LTC device the programme device is opened instead, but on the LTC channel, here 3
    // of "in-4". No track gain applies to this source, so the volume of 0.5 is the whole gain.
    rig.m().setLtcDevice(std::nullopt);
    rig.m().setLtcChannelIndex(3);
    rig.m().setMonitorVolume(0.5f);
    rig.m().startMonitoring(MonitorSource::ltc());
    rig.settle();
    EXPECT_EQ(rig.engine().activeDeviceUID(), QStringLiteral("in-4"));
    EXPECT_EQ(rig.engine().activeChannel(), 3);
    EXPECT_FLOAT_EQ(rig.engine().activeGain(), 0.5f);

    // Stopping while the LTC input is heard empties its meter.
    rig.m().meters().setLtcSignalLevel(0.8f);
    rig.m().stopMonitoring();
    // Read without settle(), so the meter has to be emptied within stopMonitoring() itself.
    EXPECT_EQ(rig.m().meters().ltcSignalLevel(), 0.0f);
}

// A start fails on the engine's queue and the news reaches the main thread later, when the user
// may have chosen something else. The failure may clear the source only if it is still the one
// that failed.
TEST(AudioSetupMonitor, AFailedStartClearsOnlyTheSourceThatFailed)
{
    struct Case {
        const char* name;
        bool newerChoice;
    };
    for (const Case c : {Case{"alone", false}, Case{"newer choice waiting", true}}) {
        SCOPED_TRACE(c.name);
        MonitorRig rig;
        rig.startWithInput();
        // Only the next open fails; a later one succeeds, which lets the newer choice in the
        // second case start. The error text comes back in the log line checked below.
        rig.system->failNextOpen(makeError(QStringLiteral("test"), 1, QStringLiteral("device busy")));
        rig.m().startMonitoring(MonitorSource::track(rig.track(0)));
        // Both calls are made before settle() lets the failure reach the main thread, so it
        // arrives when the LTC input is already the chosen source. The other output makes it
        // visible that the later request is the one that runs.
        if (c.newerChoice) {
            rig.m().setMonitorOutputDevice(rig.output(QStringLiteral("b")));
            rig.m().startMonitoring(MonitorSource::ltc());
        }
        rig.settle();
        EXPECT_EQ(rig.logCount(QStringLiteral("ERROR audio Monitor start failed: device busy")), 1);
        if (c.newerChoice) {
            EXPECT_EQ(rig.m().monitorSource(), MonitorSource::ltc());
            EXPECT_EQ(rig.engine().activeOutputUID(), QStringLiteral("b"));
        } else {
            EXPECT_FALSE(rig.m().monitorSource());
        }
    }
}

TEST(AudioSetupMonitor, TheListeningPointSwitchesTheTrackChainOnTheRunningEngine)
{
    MonitorRig rig;
    rig.startWithInput();
    QList<AudioTrack> tracks = rig.m().tracks();
    // Gives the first track's chain a setting that can be recognised once the engine holds it.
    tracks[0].filters.gateEnabled = true;
    rig.m().setTracks(tracks);
    rig.m().startMonitoring(MonitorSource::track(rig.track(0)));
    rig.settle();
    EXPECT_FALSE(rig.engine().monitorFilters());

    rig.m().setMonitorPostDSP(true);
    rig.settle();
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(rig.engine().monitorFilters());
    EXPECT_TRUE(rig.engine().monitorFilters()->gateEnabled);
    // A listening point chosen by the user is stored, unlike one that comes from a show document.
    EXPECT_TRUE(rig.defaults.boolFor(QStringLiteral("corvallet.audio.monitorPostDSP")));

    // The LTC input has no chain.
    rig.m().startMonitoring(MonitorSource::ltc());
    rig.settle();
    EXPECT_FALSE(rig.engine().monitorFilters());
}

// A new system default output, with the monitor following it or not, during
// a take or not.
struct DefaultOutputCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and made of
    // letters and digits.
    const char* name;
    bool chosenOutput;     // the user picked "a" before
    bool recording;        // the change arrives during a take
    bool pickDuringTake;   // the user picks "a" before the take ends
    QString outputAfterChange;
    QString outputAfterTake;
    // Log lines counted over the whole test, for the immediate move only. A move put off until the
    // take ends is not logged with this text, hence 0 in that case although the output changes.
    int movedLines;
};

class AudioSetupDefaultOutput : public ::testing::TestWithParam<DefaultOutputCase> {};

TEST_P(AudioSetupDefaultOutput, MovesTheMonitorOnlyWhenItFollowsTheDefault)
{
    const DefaultOutputCase& c = GetParam();
    MonitorRig rig;
    // Must be set before the rig starts. Changes are found by polling in real time, so a short
    // interval keeps the wait below short.
    rig.pollInterval = 20ms;
    rig.startWithInput();
    // Captured by reference, so clearing it later ends the take for the manager's next check
    // without installing another callback.
    bool recording = c.recording;
    rig.m().setRecordingCheck([&recording] { return recording; });
    // "a" is also the current default, so both kinds of case begin on the same output and differ
    // only in whether it was picked.
    if (c.chosenOutput)
        rig.m().setMonitorOutputDevice(rig.output(QStringLiteral("a")));
    rig.m().startMonitoring(MonitorSource::track(rig.track(0)));
    rig.settle();
    ASSERT_EQ(rig.engine().activeOutputUID(), QStringLiteral("a"));

    rig.system->setDevices({audioDeviceInfo(QStringLiteral("in-4"), 4, 0), audioDeviceInfo(QStringLiteral("a"), 0, 2),
                            audioDeviceInfo(QStringLiteral("b"), 0, 2, 0, true)});
    // The poll first has to put its delayed handling on the scheduler. Advancing the scheduler
    // earlier would find nothing to run, and the change would go unhandled.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.scheduler.pendingCount() > 0; }));
    rig.scheduler.advance(300ms);
    rig.settle();
    ASSERT_TRUE(rig.m().systemDefaultOutputDevice());
    EXPECT_EQ(rig.m().systemDefaultOutputDevice()->uid, QStringLiteral("b"));
    // Only a monitor that follows the default has a move to catch up on; with a chosen output
    // nothing is put off.
    EXPECT_EQ(rig.m().deferredSystemDefaultChange(), c.recording && !c.chosenOutput);
    EXPECT_EQ(rig.engine().activeOutputUID(), c.outputAfterChange);

    // A pick made during the take outranks the waiting move: the monitor stays on "a" when the
    // change is applied below.
    if (c.pickDuringTake)
        rig.m().setMonitorOutputDevice(rig.output(QStringLiteral("a")));
    recording = false;
    // Called in the cases without a deferred change too, where it must leave the output alone.
    rig.m().applyDeferredSystemDefaultChange();
    rig.settle();
    EXPECT_FALSE(rig.m().deferredSystemDefaultChange());
    EXPECT_EQ(rig.engine().activeOutputUID(), c.outputAfterTake);
    EXPECT_EQ(rig.logCount(QStringLiteral("INFO audio System output changed, moving monitor output to b Name.")),
              c.movedLines);
}

// In the third case the default moves to "b" during a take: the monitor stays on "a", the change
// is marked as deferred, and applying it afterwards moves the monitor to "b". The fourth case
// differs only in the pick, which keeps "a".
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSetupDefaultOutput,
    ::testing::Values(DefaultOutputCase{"Following", false, false, false, "b", "b", 1},
                      DefaultOutputCase{"ChosenOutputStays", true, false, false, "a", "a", 0},
                      DefaultOutputCase{"DeferredUntilTheTakeEnds", false, true, false, "a", "b", 0},
                      DefaultOutputCase{"PickedDuringTheTake", false, true, true, "a", "a", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that becomes the default as it is plugged in is not listed yet
// when the default-output check runs: the monitor goes to the first listed
// output, and the listing that follows does not move it again.
TEST(AudioSetupMonitor, ANewDefaultNotYetListedSendsTheMonitorToTheFirstOutput)
{
    MonitorRig rig;
    // "b" is listed first while "a" is the default, so falling back to the first output can be
    // told from staying on the old default.
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("in-4"), 4, 0), audioDeviceInfo(QStringLiteral("b"), 0, 2),
                            audioDeviceInfo(QStringLiteral("a"), 0, 2, 0, true)});
    rig.pollInterval = 20ms;
    rig.startWithInput();
    rig.m().startMonitoring(MonitorSource::track(rig.track(0)));
    rig.settle();
    ASSERT_EQ(rig.engine().activeOutputUID(), QStringLiteral("a"));

    rig.system->setDevices({audioDeviceInfo(QStringLiteral("in-4"), 4, 0), audioDeviceInfo(QStringLiteral("b"), 0, 2),
                            audioDeviceInfo(QStringLiteral("a"), 0, 2), audioDeviceInfo(QStringLiteral("c"), 0, 2, 0, true)});
    // Two delayed tasks are awaited, the default-output check and the new listing. The 300 ms
    // below reach the check but not yet the listing.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.scheduler.pendingCount() == 2; }));
    rig.scheduler.advance(300ms);
    rig.settle();
    // The new default is "c", which the manager's listing does not hold yet, so there is no device
    // to report.
    EXPECT_FALSE(rig.m().systemDefaultOutputDevice());
    EXPECT_EQ(rig.engine().activeOutputUID(), QStringLiteral("b"));
    EXPECT_EQ(rig.logCount(QStringLiteral("moving monitor output to the first output.")), 1);

    rig.scheduler.advance(100ms);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.m().systemDefaultOutputDevice().has_value(); }));
    rig.settle();
    EXPECT_EQ(rig.m().systemDefaultOutputDevice()->uid, QStringLiteral("c"));
    EXPECT_EQ(rig.engine().activeOutputUID(), QStringLiteral("b"));
    // logCount() matches parts of lines, so this counts a move to a named output as well as one to
    // the first. A total of 1 shows that the listing of "c" caused no second move.
    EXPECT_EQ(rig.logCount(QStringLiteral("System output changed")), 1);
}

// A show document's monitor settings over this computer's stored ones.
struct ProjectMonitorCase {
    const char* name;
    // Absent when the document has no monitor settings. When present, its fields are optional one
    // by one, and an absent field leaves the stored value in force.
    std::optional<ProjectMonitorSettings> project;
    QString output;  // empty: follows the system default
    int outputChannel;
    float volume;
    bool postDSP;
    int notFoundLines;
};

class AudioSetupProjectMonitor : public ::testing::TestWithParam<ProjectMonitorCase> {};

TEST_P(AudioSetupProjectMonitor, AppliesWithoutStoringAndMovesARunningMonitor)
{
    const ProjectMonitorCase& c = GetParam();
    MonitorRig rig;
    // Stored before the start so that the manager loads them. They differ from a fresh rig's
    // behaviour, where the monitor follows the default and listens before the track chain, so a
    // lost setting shows.
    rig.defaults.set(QStringLiteral("corvallet.audio.monitorOutputUID"), QStringLiteral("b"));
    rig.defaults.set(QStringLiteral("corvallet.audio.monitorVolume"), 0.7);
    rig.defaults.set(QStringLiteral("corvallet.audio.monitorPostDSP"), true);
    rig.startWithInput();
    rig.m().startMonitoring(MonitorSource::track(rig.track(0)));
    rig.settle();

    rig.m().applyProjectMonitorSettings(c.project);
    rig.settle();
    EXPECT_EQ(rig.m().monitorOutputDevice() ? rig.m().monitorOutputDevice()->uid : QString(), c.output);
    EXPECT_EQ(rig.m().monitorOutputChannelIndex(), c.outputChannel);
    EXPECT_FLOAT_EQ(rig.m().monitorVolume(), c.volume);
    EXPECT_EQ(rig.m().monitorPostDSP(), c.postDSP);
    // The flag is up only while the settings are being applied; it must be down again afterwards.
    EXPECT_FALSE(rig.m().applyingProjectMonitor());
    EXPECT_EQ(rig.logCount(QStringLiteral("INFO audio monitor device gone not found, using System Default")),
              c.notFoundLines);
    // The running monitor moved to the document's output and volume.
    EXPECT_EQ(rig.engine().activeOutputUID(), c.output.isEmpty() ? QStringLiteral("a") : c.output);
    // The first track has gain 1, so the engine's gain equals the volume.
    EXPECT_FLOAT_EQ(rig.engine().activeGain(), c.volume);
    // This computer's own settings are left as they were.
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.monitorOutputUID")), QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(rig.defaults.doubleFor(QStringLiteral("corvallet.audio.monitorVolume")), 0.7);
    EXPECT_TRUE(rig.defaults.boolFor(QStringLiteral("corvallet.audio.monitorPostDSP")));
}

using Choice = ProjectMonitorSettings;
// The fields of Choice are output, output channel, volume and listening point. A volume of 3.5 is
// held to 2, -1 becomes 0, and NaN is ignored, which leaves the stored 0.7. An output that is
// named but not listed gives one log line; choosing the default outright gives none.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioSetupProjectMonitor,
    ::testing::Values(
        ProjectMonitorCase{"NoneUsesTheStoredSettings", std::nullopt, "b", 0, 0.7f, true, 0},
        ProjectMonitorCase{"EmptyDocumentSettingsToo", Choice{}, "b", 0, 0.7f, true, 0},
        ProjectMonitorCase{"DocumentValues", Choice{QStringLiteral("a"), 1, 1.5, false}, "a", 1, 1.5f, false, 0},
        ProjectMonitorCase{"VolumeAboveTwoIsTwo", Choice{std::nullopt, std::nullopt, 3.5, std::nullopt}, "b", 0, 2.0f,
                           true, 0},
        ProjectMonitorCase{"NegativeVolumeIsSilence", Choice{std::nullopt, std::nullopt, -1.0, std::nullopt}, "b", 0,
                           0.0f, true, 0},
        ProjectMonitorCase{"NaNVolumeKeepsTheStoredOne",
                           Choice{std::nullopt, std::nullopt, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                           "b", 0, 0.7f, true, 0},
        ProjectMonitorCase{"EmptyOutputFollowsTheDefault", Choice{QString(), std::nullopt, std::nullopt, std::nullopt},
                           "", 0, 0.7f, true, 0},
        ProjectMonitorCase{"MissingOutputFollowsTheDefault",
                           Choice{QStringLiteral("gone"), std::nullopt, std::nullopt, std::nullopt}, "", 0, 0.7f, true,
                           1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace AudioSetupMonitorTest_cpp
