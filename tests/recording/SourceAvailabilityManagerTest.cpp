/*
 * Runs the source watch against a scripted world: a test edits the world, triggers an evaluation
 * or advances a manual clock, then reads the missing list, the alert, the emitted changes and the
 * actions asked for. What is expected comes from the defaults and from the world's own tracks,
 * feeds and NDI choice, so a test sets these up before attach(), which evaluates at once. Alerts
 * are checked after arming, which takes 2 s of scheduler time. Log lines go to a process-wide log
 * that outlives each test's watch.
 */
#include "recording/SourceAvailabilityManager.h"

#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace SourceAvailabilityManagerTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

using Manager = SourceAvailabilityManager;
using Sources = Manager::Sources;
using Change = std::tuple<QString, bool, bool>;

// A watch over a scripted world: the test edits `world` and evaluates.
struct Watch {
    // Member order matters. The folder must exist before defaults builds its path from it, and
    // manager takes defaults and scheduler, so both are built before it and destroyed after it.
    QString folder = test::makeTempDir(QStringLiteral("sources"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    Manager manager{defaults, &scheduler};
    Sources world;
    bool managersGone = false;
    std::vector<Change> changes;
    QStringList calls;

    // Starts with a healthy world: the camera is present and in use, and both audio devices are
    // present and assigned. No expected device is stored yet, so a test adds just the expectation
    // it wants to see broken.
    Watch()
    {
        world.availableCameras = {{QStringLiteral("cam-A"), true}};
        world.videoInput = Sources::Camera{QStringLiteral("cam-A"), true};
        world.inputDeviceUIDs = {QStringLiteral("JACK:system"), QStringLiteral("JACK:ltc")};
        world.ltcDeviceUID = QStringLiteral("JACK:ltc");
        world.pgmDeviceUID = QStringLiteral("JACK:system");
        // Connected here and not in attach(), because attach() evaluates and can already emit the
        // first change.
        QObject::connect(&manager, &Manager::sourceChanged,
                         [this](const QString& title, bool isAudio, bool disconnected) {
                             changes.emplace_back(title, isAudio, disconnected);
                         });
    }
    // Kept apart from the constructor so that a test can store expectations and edit the world
    // first. The actions only add a line to calls and leave the world as it is. A test that wants
    // a switch to have taken effect must edit the world itself, as the camera test does after
    // rebuildCamera.
    void attach()
    {
        Manager::Actions actions;
        actions.refreshCameras = [this] { calls << QStringLiteral("refreshCameras"); };
        actions.refreshAudioDevices = [this] { calls << QStringLiteral("refreshAudioDevices"); };
        actions.rebuildCamera = [this](const QString& uid) { calls << QStringLiteral("rebuildCamera ") + uid; };
        actions.connectNDI = [this](const QString& name, bool reconnect) {
            // The suffix " auto" records that reconnect was true, which sets an automatic
            // reconnection apart from a plain connect.
            calls << QStringLiteral("connectNDI ") + name + (reconnect ? QStringLiteral(" auto") : QString());
        };
        actions.assignLTCDevice = [this](const QString& uid) { calls << QStringLiteral("ltcDevice ") + uid; };
        actions.assignProgramDevice = [this](const QString& uid) { calls << QStringLiteral("pgmDevice ") + uid; };
        actions.restartAuxAudio = [this](const QString& uid) { calls << QStringLiteral("auxRestart ") + uid; };
        actions.useCameraForProgramVideo = [this](const QString& uid) { calls << QStringLiteral("useCamera ") + uid; };
        actions.useNDIForProgramVideo = [this](const QString& name) { calls << QStringLiteral("useNDI ") + name; };
        // The index is the track's place in world.tracks, counted from 0, not its UUID.
        actions.setTrackDeviceUID = [this](int index, const QString& uid) {
            calls << QStringLiteral("track ") + QString::number(index) + QLatin1Char(' ') + uid;
        };
        // The bar parts device from name, so an empty side still shows: "camera cam-C|" has no
        // name, "ndi |WIDE" no device.
        actions.setSecondFeed = [this](const QUuid& widget, bool isNDI, const QString& device, const QString& name) {
            calls << QStringLiteral("feed ") + widget.toString(QUuid::WithoutBraces) + (isNDI ? " ndi " : " camera ") +
                         device + QLatin1Char('|') + name;
        };
        // Copies the world at each call, so an edit is seen at the next evaluation. With
        // managersGone set it gives no value at all, which is not the same as a world without
        // sources.
        manager.attach([this]() -> std::optional<Sources> { return managersGone ? std::nullopt : std::optional(world); },
                       actions);
    }
    // Goes through the real delay instead of forcing the state. Called right after attach(), it
    // ends 2 s in, short of the first poll at 5 s, so no refresh lands in calls.
    void arm()
    {
        manager.rearm();
        scheduler.advance(2s);
    }
    // Keeps the order of missing(), which several tests rely on.
    QStringList missingTitles() const
    {
        QStringList titles;
        for (const auto& entry : manager.missing())
            titles << entry.title;
        return titles;
    }
};

// Counts exact matches in the "devices" category. Pending events run first, so that entries still
// on their way are counted. The log is shared by the whole process, so an exact count needs either
// a baseline taken beforehand or a text that no other test produces.
int logLines(const QString& level, const QString& text)
{
    test::processEvents();
    int count = 0;
    for (const auto& entry : AppLogManager::shared().entries())
        count += (entry.level == level && entry.category == QStringLiteral("devices") && entry.message == text) ? 1 : 0;
    return count;
}

// Carries the stored name, "LTC Box", and not the UID "USB:ltc-box".
const QString kLtcGone = QStringLiteral("LTC / Timecode Input disconnected, expected \u201CLTC Box\u201D. Retrying\u2026");

}  // namespace

TEST(SourceAvailabilityManagerTest, ASourceMissingAtLaunchIsReportedOnceAndNeverAlerts)
{
    Watch watch;
    // This device is not in the world's input list, while the assigned JACK:ltc is. The entry
    // below thus shows that presence is judged by the expected UID, not by the device in use.
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedLTCUID"), QStringLiteral("USB:ltc-box"));
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedLTCName"), QStringLiteral("LTC Box"));
    // Taken before attach(), which already logs the loss.
    const int before = logLines(QStringLiteral("WARN"), kLtcGone);
    watch.attach();
    EXPECT_EQ(watch.missingTitles(), QStringList{QStringLiteral("LTC / Timecode Input")});
    ASSERT_EQ(watch.manager.missing().size(), 1);
    EXPECT_EQ(watch.manager.missing()[0].id, QStringLiteral("ltc"));
    EXPECT_EQ(watch.manager.missing()[0].kind, Manager::Kind::audioInput);
    EXPECT_EQ(watch.changes, (std::vector<Change>{{QStringLiteral("LTC / Timecode Input"), true, true}}));

    watch.arm();
    watch.scheduler.advance(10s);  // two polls
    // Arming does not turn an old loss into an alert: the source was already missing, so the polls
    // find no new drop and emit no second change.
    EXPECT_TRUE(watch.manager.isArmed());
    EXPECT_FALSE(watch.manager.alertMessage().has_value());
    EXPECT_EQ(watch.changes.size(), 1u);
    EXPECT_TRUE(test::waitUntil([&] { return logLines(QStringLiteral("WARN"), kLtcGone) == before + 1; }));
    // Counted once more after the wait, which stops at the first match: a duplicate arriving with
    // the next events would show here.
    EXPECT_EQ(logLines(QStringLiteral("WARN"), kLtcGone), before + 1);
}

TEST(SourceAvailabilityManagerTest, ProgrammeCameraDropWhileArmedAlertsAndItsReturnSwitchesBack)
{
    Watch watch;
    watch.defaults.set(QStringLiteral("corvallet.camera.expectedUID"), QStringLiteral("cam-A"));
    watch.defaults.set(QStringLiteral("corvallet.camera.expectedName"), QStringLiteral("Stage Left"));
    watch.attach();
    watch.arm();
    EXPECT_TRUE(watch.manager.missing().isEmpty());

    // The device leaves the list and the capture stops, as when a camera is unplugged. The watch
    // is armed by now, so this drop raises an alert.
    watch.world.availableCameras.clear();
    watch.world.videoInput.reset();
    watch.manager.evaluate();
    EXPECT_EQ(watch.missingTitles(), QStringList{QStringLiteral("Program Camera")});
    EXPECT_EQ(watch.manager.alertMessage(),
              QStringLiteral("Program Camera disconnected (\u201CStage Left\u201D).\n\nCorvallet will keep trying to "
                             "reconnect. You can reassign it to another source from the warning bar."));
    EXPECT_EQ(watch.manager.alertSourceID(), QStringLiteral("video"));

    // Only the device comes back; videoInput stays empty. That is the state in which the watch
    // must ask for a rebuild, since the camera is there but no capture runs on it.
    watch.world.availableCameras = {{QStringLiteral("cam-A"), true}};
    watch.manager.evaluate();
    EXPECT_TRUE(watch.manager.missing().isEmpty());
    EXPECT_FALSE(watch.manager.alertMessage().has_value());
    EXPECT_EQ(watch.calls.filter(QStringLiteral("rebuildCamera")), QStringList{QStringLiteral("rebuildCamera cam-A")});
    EXPECT_EQ(watch.changes.back(), (Change{QStringLiteral("Program Camera"), false, false}));
    const QString reconnected = QStringLiteral("Program Camera reconnected.");
    EXPECT_TRUE(test::waitUntil([&] { return logLines(QStringLiteral("INFO"), reconnected) >= 1; }));
    // An exact count without a baseline holds because no other test here brings the programme
    // camera back.
    EXPECT_EQ(logLines(QStringLiteral("INFO"), reconnected), 1);

    // Once the capture runs on it, no further switch.
    watch.world.videoInput = Sources::Camera{QStringLiteral("cam-A"), true};
    watch.manager.evaluate();
    EXPECT_EQ(watch.calls.filter(QStringLiteral("rebuildCamera")).size(), 1);
}

TEST(SourceAvailabilityManagerTest, TheLaterOfTwoDropsIsTheOneAlerted)
{
    Watch watch;
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedLTCUID"), QStringLiteral("JACK:ltc"));
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedPgmUID"), QStringLiteral("JACK:system"));
    watch.attach();
    watch.arm();
    // Both devices vanish in one evaluation. "Later" therefore means later in the order of the
    // list: the programme interface follows the LTC input, and its alert is the one left standing.
    watch.world.inputDeviceUIDs.clear();
    watch.manager.evaluate();
    EXPECT_EQ(watch.missingTitles(),
              (QStringList{QStringLiteral("LTC / Timecode Input"), QStringLiteral("Program Audio Interface")}));
    EXPECT_EQ(watch.manager.alertSourceID(), QStringLiteral("pgm"));
    // No expected name was stored for this device, so the message falls back to its UID.
    EXPECT_TRUE(watch.manager.alertMessage()->startsWith(QStringLiteral("Program Audio Interface disconnected (\u201CJACK:system\u201D).")));

    // Both return: the LTC input's capture restarts on its expected device, the
    // program device's does not; the devices are assigned back.
    watch.world.inputDeviceUIDs = {QStringLiteral("JACK:system"), QStringLiteral("JACK:ltc")};
    // The LTC input loses its assignment while pgmDeviceUID still names JACK:system. So one device
    // has to be assigned back and the other is already right.
    watch.world.ltcDeviceUID.reset();
    watch.calls.clear();
    watch.manager.evaluate();
    EXPECT_EQ(watch.calls.filter(QStringLiteral("auxRestart")), QStringList{QStringLiteral("auxRestart JACK:ltc")});
    // The filter matches substrings, so it covers ltcDevice and pgmDevice in one check: a needless
    // pgmDevice call would fail it. It would also match refreshAudioDevices, but the clock stands
    // at 2 s and no poll has run.
    EXPECT_EQ(watch.calls.filter(QStringLiteral("Device")), QStringList{QStringLiteral("ltcDevice JACK:ltc")});
}

// "Same as Default" chosen for the LTC input: the last chosen LTC device,
// still named as expected, is neither missed while it is gone nor assigned
// back when it returns.
TEST(SourceAvailabilityManagerTest, SameAsDefaultForTheLTCInputExpectsNoLTCDevice)
{
    Watch watch;
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedLTCUID"), QStringLiteral("JACK:ltc"));
    // No assigned device and an expected one on record: without the flag on the next line, this is
    // the state that gets the device assigned back in the test above.
    watch.world.ltcDeviceUID.reset();
    watch.world.ltcSameAsDefault = true;
    watch.attach();
    watch.arm();
    // First the expected device is gone, then it is back. The first pass must not list it, the
    // second must not assign it.
    for (const QStringList& inputs : {QStringList{QStringLiteral("JACK:system")},
                                      QStringList{QStringLiteral("JACK:system"), QStringLiteral("JACK:ltc")}}) {
        SCOPED_TRACE(inputs.join(QLatin1Char(',')).toStdString());
        watch.world.inputDeviceUIDs = inputs;
        watch.manager.evaluate();
        EXPECT_EQ(watch.missingTitles(), QStringList{});
        EXPECT_FALSE(watch.manager.alertMessage());
        // Matches both "ltcDevice ..." and "auxRestart JACK:ltc", so neither an assignment nor a
        // restart may have been asked for.
        EXPECT_EQ(watch.calls.filter(QStringLiteral("ltc")), QStringList{});
    }
}

TEST(SourceAvailabilityManagerTest, ArmingWaitsTwoSecondsAfterTheLatestRearm)
{
    Watch watch;
    watch.attach();
    // Counting from here, the second rearm comes at 1.5 s and moves the deadline from 2 s to 3.5
    // s. The check at 2.5 s lies between the two and would fail if the first timer still counted;
    // the last advance lands exactly on 3.5 s.
    watch.manager.rearm();
    watch.scheduler.advance(1500ms);
    watch.manager.rearm();
    watch.scheduler.advance(1000ms);  // 2.5 s after the first
    EXPECT_FALSE(watch.manager.isArmed());
    watch.scheduler.advance(1000ms);
    EXPECT_TRUE(watch.manager.isArmed());
    // Takes effect at once: an armed watch is unarmed until the delay has run again.
    watch.manager.rearm();
    EXPECT_FALSE(watch.manager.isArmed());
}

TEST(SourceAvailabilityManagerTest, AHiddenEntryComesBackWhenItsSourceDropsAgain)
{
    Watch watch;
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedPgmUID"), QStringLiteral("USB:desk"));
    watch.attach();
    // Possible right after attach(), which has already listed the absent USB:desk under this ID.
    watch.manager.dismiss(QStringLiteral("pgm"));
    watch.manager.evaluate();
    EXPECT_EQ(watch.manager.dismissedIDs(), std::set<QString>{QStringLiteral("pgm")});  // still missing: stays hidden
    // The return is what clears the hidden mark, not the next drop. Without this evaluation in
    // between, the entry would stay hidden.
    watch.world.inputDeviceUIDs << QStringLiteral("USB:desk");
    watch.manager.evaluate();
    EXPECT_TRUE(watch.manager.dismissedIDs().empty());
    watch.world.inputDeviceUIDs.removeAll(QStringLiteral("USB:desk"));
    watch.manager.evaluate();
    EXPECT_EQ(watch.missingTitles(), QStringList{QStringLiteral("Program Audio Interface")});
    EXPECT_TRUE(watch.manager.dismissedIDs().empty());
}

TEST(SourceAvailabilityManagerTest, OnlyExpectedAndEnabledSourcesOfTheCurrentModeCount)
{
    Watch watch;
    const QUuid enabled = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QUuid feed = QUuid::fromString(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));
    // One track per rule. "Off" names an absent device but is disabled, and "No device" is enabled
    // but names none. Only "Vocals" is both enabled and bound to a device that is absent.
    watch.world.tracks = {{QUuid::createUuid(), QStringLiteral("Off"), false, QStringLiteral("USB:gone")},
                          {QUuid::createUuid(), QStringLiteral("No device"), true, QString()},
                          {enabled, QStringLiteral("Vocals"), true, QStringLiteral("USB:mic")}};
    // The fields are widget, isNDI, device and name. A feed without a chosen source is skipped
    // whether it is a camera or an NDI feed; the third is looked for by its NDI name.
    watch.world.secondFeeds = {{QUuid::createUuid(), false, QString(), QString()},
                               {QUuid::createUuid(), true, QString(), QString()},
                               {feed, true, QString(), QStringLiteral("STAGE (Wide)")}};
    watch.world.selectedNDISourceName = QStringLiteral("FOH (Cam)");  // camera mode: not expected
    watch.attach();
    ASSERT_EQ(watch.manager.missing().size(), 2);
    // IDs hold the UUID in upper case without braces, while QUuid writes lower case. Code that
    // builds such an ID to compare or dismiss must convert it the same way.
    EXPECT_EQ(watch.manager.missing()[0].id, QStringLiteral("track-0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_EQ(watch.manager.missing()[0].title, QStringLiteral("Audio Track \u201CVocals\u201D"));
    // A track stores no separate device name, so its UID stands in.
    EXPECT_EQ(watch.manager.missing()[0].expectedName, QStringLiteral("USB:mic"));
    EXPECT_EQ(watch.manager.missing()[1].id, QStringLiteral("pip-7C9E6679-7425-40DE-944B-E07FC1F90AE7"));
    EXPECT_EQ(watch.manager.missing()[1].title, QStringLiteral("Second Feed (NDI)"));
    EXPECT_EQ(watch.manager.missing()[1].kind, Manager::Kind::ndi);

    // NDI mode: the missing programme camera counts no more, the NDI source does.
    watch.defaults.set(QStringLiteral("corvallet.camera.expectedUID"), QStringLiteral("cam-gone"));
    watch.world.videoSourceMode = VideoSourceMode::ndi;
    watch.manager.evaluate();
    // The programme source leads the list, ahead of the track and the second feed that are still
    // missing.
    EXPECT_EQ(watch.missingTitles().first(), QStringLiteral("Program NDI"));
    EXPECT_EQ(watch.manager.missing().first().expectedName, QStringLiteral("FOH (Cam)"));

    // The NDI source appears: it is connected again, automatically.
    watch.world.ndiSources = {QStringLiteral("FOH (Cam)")};
    watch.manager.evaluate();
    EXPECT_TRUE(watch.calls.contains(QStringLiteral("connectNDI FOH (Cam) auto")));
    // Checks this title alone, because the second feed's STAGE (Wide) has not appeared and stays
    // missing.
    EXPECT_FALSE(watch.missingTitles().contains(QStringLiteral("Program NDI")));

    // The track's device returns: its capture is restarted on that device.
    watch.world.inputDeviceUIDs << QStringLiteral("USB:mic");
    watch.manager.evaluate();
    EXPECT_TRUE(watch.calls.contains(QStringLiteral("auxRestart USB:mic")));
}

TEST(SourceAvailabilityManagerTest, PollsEveryFiveSecondsAndListsAudioDevicesOnlyWhileSomethingIsMissing)
{
    Watch watch;
    watch.attach();
    // One millisecond short of the first poll. Nothing was asked for so far, although attach() has
    // evaluated: the listings belong to the poll.
    watch.scheduler.advance(4999ms);
    EXPECT_TRUE(watch.calls.isEmpty());
    watch.scheduler.advance(1ms);
    EXPECT_EQ(watch.calls, QStringList{QStringLiteral("refreshCameras")});
    // Stored between two polls. The poll at 10 s still finds nothing missing when it chooses its
    // listings, so it skips the audio devices; its evaluation then notes the loss. The poll at 15
    // s is the first to list both, which is why calls is cleared just before it.
    watch.defaults.set(QStringLiteral("corvallet.audio.expectedPgmUID"), QStringLiteral("USB:desk"));
    watch.scheduler.advance(5s);  // evaluates after the listings: now something is missing
    watch.calls.clear();
    watch.scheduler.advance(5s);
    EXPECT_EQ(watch.calls, (QStringList{QStringLiteral("refreshCameras"), QStringLiteral("refreshAudioDevices")}));

    // While a manager is gone nothing is evaluated.
    watch.managersGone = true;
    watch.world.inputDeviceUIDs << QStringLiteral("USB:desk");
    watch.scheduler.advance(5s);
    EXPECT_EQ(watch.manager.missing().size(), 1);
}

TEST(SourceAvailabilityManagerTest, ReassignmentsActLogAndRearm)
{
    const QUuid vocals = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QUuid widget = QUuid::fromString(QStringLiteral("{7c9e6679-7425-40de-944b-e07fc1f90ae7}"));
    struct Case {
        const char* name;
        // Takes the manager as an argument because each case builds its own Watch later, in the
        // loop. The lambdas capture no more than the two UUIDs.
        std::function<void(Manager&)> reassign;
        QString call;
        QString message;
    };
    const Case cases[] = {
        {"cameraProgramme", [](Manager& m) { m.reassignProgramVideoToCamera("cam-B", "Stage Right"); },
         "useCamera cam-B", "Program video reassigned to camera \u201CStage Right\u201D."},
        {"ndiProgramme", [](Manager& m) { m.reassignProgramVideoToNDI("FOH (Cam)"); }, "useNDI FOH (Cam)",
         "Program video reassigned to NDI \u201CFOH (Cam)\u201D."},
        {"ltc", [](Manager& m) { m.reassignLTC("USB:ltc2", "LTC Two"); }, "ltcDevice USB:ltc2",
         "LTC input reassigned to \u201CLTC Two\u201D."},
        {"programAudio", [](Manager& m) { m.reassignProgramAudio("USB:desk2", "Desk Two"); }, "pgmDevice USB:desk2",
         "Program audio reassigned to \u201CDesk Two\u201D."},
        {"track", [&](Manager& m) { m.reassignTrack(vocals, "USB:mic2", "Mic Two"); }, "track 1 USB:mic2",
         "Audio track reassigned to \u201CMic Two\u201D."},
        {"feedCamera", [&](Manager& m) { m.reassignSecondFeedToCamera(widget, "cam-C", "Balcony"); },
         "feed 7c9e6679-7425-40de-944b-e07fc1f90ae7 camera cam-C|", "Second Feed reassigned to camera \u201CBalcony\u201D."},
        {"feedNDI", [&](Manager& m) { m.reassignSecondFeedToNDI(widget, "WIDE"); },
         "feed 7c9e6679-7425-40de-944b-e07fc1f90ae7 ndi |WIDE", "Second Feed reassigned to NDI \u201CWIDE\u201D."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so calls and arming start afresh. The log does not, so the check at
        // the end of the loop relies on each case having a message of its own.
        Watch watch;
        // Vocals is the second track, so its UUID must resolve to index 1. With one track alone, a
        // fixed index 0 would pass unnoticed.
        watch.world.tracks = {{QUuid::createUuid(), QStringLiteral("Room"), true, QStringLiteral("JACK:system")},
                              {vocals, QStringLiteral("Vocals"), true, QStringLiteral("JACK:system")}};
        watch.attach();
        watch.arm();
        watch.calls.clear();
        c.reassign(watch.manager);
        EXPECT_TRUE(watch.calls.contains(c.call)) << watch.calls.join(", ").toStdString();
        EXPECT_FALSE(watch.manager.isArmed());  // rearmed: armed again 2 s later
        watch.scheduler.advance(2s);
        EXPECT_TRUE(watch.manager.isArmed());
        EXPECT_TRUE(test::waitUntil([&] { return logLines(QStringLiteral("INFO"), c.message) >= 1; }));
    }

    // A track UUID that no track has: nothing at all.
    Watch watch;
    watch.attach();
    watch.arm();
    watch.calls.clear();
    watch.manager.reassignTrack(QUuid::createUuid(), QStringLiteral("USB:mic3"), QStringLiteral("Nowhere"));
    EXPECT_TRUE(watch.calls.isEmpty());
    // Still armed: an unknown track does not even restart the delay, unlike the reassignments
    // above.
    EXPECT_TRUE(watch.manager.isArmed());
    EXPECT_EQ(logLines(QStringLiteral("INFO"), QStringLiteral("Audio track reassigned to \u201CNowhere\u201D.")), 0);
}

}  // namespace SourceAvailabilityManagerTest_cpp
