/*
 * Tests how the audio setup lists devices, follows their changes and carries its settings, on an
 * in-memory audio system and a scheduler stepped by hand. Most cases set the rig's device list,
 * start or refresh the manager, then read its lists, log lines or stored defaults. Listings finish
 * off the main thread and reach the manager through the scheduler, so the tests pump it in real
 * time for the hand-over and advance its clock for debounces and spacing. The later cases cover
 * the LTC decoder's state across input changes, playback reconnects, row and bus names, and value
 * identity.
 */
#include "audio/AudioSetupManager.h"
#include "audio/AudioDeviceEnumerator.h"
#include "audio/AudioSetupRig.h"
#include "foundation/Clock.h"
#include "platform/audio/AudioSystem.h"
#include "support/LTCTakeSupport.h"
#include "support/OpenGate.h"
#include "timecode/LTCDecoder.h"
#include "timecode/LTCOutputPlayer.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>

namespace AudioSetupManagerTest_cpp {

using namespace corvallet;
using test::AudioSetupRig;
using test::audioDeviceInfo;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the list, so comparing the result with an expected list checks the order of
// the devices as well as which ones are there.
QList<QString> uids(const QList<AudioDevice>& devices)
{
    QList<QString> out;
    for (const AudioDevice& device : devices)
        out.append(device.uid);
    return out;
}

// Starts from the first default bus and replaces just the device and channel, leaving its other
// fields at their defaults. An empty device uid is passed on as it is.
OutputBus busOn(const QString& device, int channel)
{
    OutputBus bus = OutputBus::defaultBuses().first();
    bus.deviceUID = device;
    bus.channelIndex = channel;
    return bus;
}

TEST(AudioDeviceEnumeration, ListsByScopeAndLeavesContinuityCaptureOutUnlessAsked)
{
    AudioSetupRig rig;
    // The numbers after each uid are input and output channels, and the final true marks the
    // default output. The list goes in before the start so that the first listing already holds
    // it. "silent" has no channels either way and must appear in neither list.
    rig.system->setDevices({
        audioDeviceInfo(QStringLiteral("mic"), 2, 0),
        audioDeviceInfo(QStringLiteral("phone-wired"), 1, 0, AudioDevice::kTransportContinuityWired),
        audioDeviceInfo(QStringLiteral("phone-air"), 1, 2, AudioDevice::kTransportContinuityWireless),
        audioDeviceInfo(QStringLiteral("aggregate"), 4, 4, 0x67727570 /* 'grup' */, true),
        audioDeviceInfo(QStringLiteral("speakers"), 0, 2, 0x75736220 /* 'usb ' */),
        audioDeviceInfo(QStringLiteral("silent"), 0, 0),
    });
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // Both phone devices are held back here: of the six devices set, two count as inputs and two
    // as outputs.
    EXPECT_EQ(uids(m.inputDevices()), (QList<QString>{"mic", "aggregate"}));
    EXPECT_EQ(uids(m.outputDevices()), (QList<QString>{"aggregate", "speakers"}));
    const AudioDevice mic = m.inputDevices().first();
    EXPECT_EQ(mic.inputChannels, 2);
    EXPECT_EQ(mic.outputChannels, 0);
    EXPECT_NE(mic.id, 0u);
    // A device with both directions is one device in both lists.
    EXPECT_EQ(m.inputDevices()[1], m.outputDevices()[0]);
    EXPECT_EQ(m.systemDefaultOutputDevice(), m.outputDevices()[0]);

    m.setIncludeContinuityDevices(true);
    // Turning the setting on leads to another listing, which arrives later, so the test waits for
    // the input count to grow from two to four. "phone-air" has one input and two outputs and so
    // joins both lists.
    ASSERT_TRUE(rig.pumpUntil([&] { return m.inputDevices().size() == 4; }));
    EXPECT_EQ(uids(m.inputDevices()), (QList<QString>{"mic", "phone-wired", "phone-air", "aggregate"}));
    EXPECT_EQ(uids(m.outputDevices()), (QList<QString>{"phone-air", "aggregate", "speakers"}));
    // Ids stay with their uids for the life of the process.
    EXPECT_EQ(m.inputDevices().first().id, mic.id);
    // The choice must also reach the stored defaults, not just the running manager.
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.audio.includeContinuityDevices")), true);
}

TEST(AudioDeviceEnumeration, NothingIsPublishedForAManagerThatIsGone)
{
    AudioSetupRig rig;
    AudioSetupManager::Options options;
    options.defaults = &rig.defaults;
    options.mainScheduler = &rig.scheduler;
    options.audioSystem = rig.system;
    auto manager = std::make_unique<AudioSetupManager>(options);
    // Nothing has run the scheduler's due work yet, so a result handed over by now would still be
    // waiting there when the manager is destroyed.
    manager.reset();  // the listing finishes while the manager goes
    // Due work is run before and after the Qt events, so a late result is caught whether it was
    // already on the scheduler or is put there by an event.
    rig.scheduler.runDue();
    test::processEvents();
    rig.scheduler.runDue();
    // The restore would have written the LTC output keys.
    EXPECT_FALSE(rig.defaults.contains(QStringLiteral("corvallet.audio.ltcOutEnabled")));
    EXPECT_FALSE(rig.defaults.contains(QStringLiteral("corvallet.audio.ltcDeviceUID")));
}

// A listing that ends after its enumerator went (one left behind waiting on
// its sound server) hands nothing to the scheduler, which need not outlive
// the enumerator: before, it posted its result there, after the scheduler
// of a test (or of the application at its end) had gone.
TEST(AudioDeviceEnumeration, AListingThatEndsAfterItsEnumeratorWentHandsNothingOver)
{
    // A sound server that answers the listing only once let.
    struct HeldSystem final : AudioSystem {
        test::OpenGate gate;
        // Written on the thread that lists and read by the waiting test, hence atomic.
        std::atomic<bool> asked{false};
        QString backendName() const override { return QStringLiteral("memory"); }
        bool isAvailable() const override { return true; }
        QList<AudioDeviceInfo> devices() override
        {
            // Set before the wait on the gate, so once the test sees it, the listing is known to
            // be inside this call and still without a result.
            asked = true;
            gate.waitOpen();
            return {audioDeviceInfo(QStringLiteral("mic"), 2, 0)};
        }
        Expected<std::shared_ptr<AudioOutputStream>> openOutput(const AudioOutputConfig&) override
        {
            return error(openFailed, QStringLiteral("no output"));
        }
        Expected<std::shared_ptr<AudioInputStream>> openInput(const AudioInputConfig&, AudioInputHandler) override
        {
            return error(openFailed, QStringLiteral("no input"));
        }
    };
    auto system = std::make_shared<HeldSystem>();
    // A failed ASSERT leaves the test early; without this guard the listing would then stay
    // blocked at the gate. On the normal path the gate is released explicitly below and once more
    // here.
    const auto released = qScopeGuard([&] { system->gate.release(); });
    ManualScheduler scheduler;
    bool delivered = false;
    {
        // The inner scope ends the enumerator while the listing is still held at the gate, which
        // is the order of events under test. The scheduler is declared outside it and stays alive
        // to be inspected.
        AudioDeviceEnumerator enumerator(system);
        enumerator.enumerate(scheduler, [&](const AudioDeviceListing&, AudioDeviceEnumerator::Changes) {
            delivered = true;
        });
        ASSERT_TRUE(test::waitUntil([&] { return system->asked.load(); }));
    }
    system->gate.release();
    // The listing has returned and its queue has let what it held go.
    ASSERT_TRUE(test::waitUntil([&] { return system.use_count() == 1; }, std::chrono::seconds(30)));
    // Checked before running due work, so a stray hand-over shows up even if its callback would
    // later have done nothing.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.runDue();
    EXPECT_FALSE(delivered);
}

TEST(AudioDeviceChanges, ABurstOfNotificationsListsOnceAfterTheQuietTime)
{
    AudioSetupRig rig;
    rig.start();
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("in-2"), 2, 0), audioDeviceInfo(QStringLiteral("new"), 1, 0)});
    // Counts are compared with this starting value, because the rig's start has already published
    // lists of its own.
    const int before = rig.published;
    // Ten requests at 0, 50, up to 450 ms, with the clock at 500 ms after the loop. Every request
    // must restart the quiet time: 400 ms counted from the first one would have run out inside the
    // loop.
    for (int i = 0; i < 10; ++i) {
        rig.manager->scheduleDeviceRefresh();
        rig.scheduler.advance(50ms);
    }
    rig.scheduler.advance(349ms);  // 399 ms after the last notification
    test::processEvents();
    rig.scheduler.runDue();
    EXPECT_EQ(rig.published, before);
    // At 850 ms the full 400 ms since the last request at 450 ms have passed, and the one refresh
    // becomes due.
    rig.scheduler.advance(1ms);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.published == before + 1; }));
    EXPECT_EQ(uids(rig.manager->inputDevices()), (QList<QString>{"in-2", "new"}));
    test::processEvents();
    // A further second without a second publication shows that the other nine requests left no
    // refresh of their own behind.
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.published, before + 1);
}

// The path the application uses for hot-plugging: the listing queue polls,
// a difference arms the debounced refresh, the refresh publishes.
TEST(AudioDeviceChanges, PolledDevicesAppearAndDisappearAfterTheDebounce)
{
    AudioSetupRig rig;
    // Has to be set before the start. The poll is kept short because the test waits for it in real
    // time.
    rig.pollInterval = 20ms;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // Sets the devices and waits until the poll has noticed the difference. It relies on no
    // deadline being pending beforehand; otherwise it would return at once, before the poll had
    // seen anything.
    const auto listsChanged = [&](const QList<AudioDeviceInfo>& devices) {
        rig.system->setDevices(devices);
        // The poll's report arms the debounce: main-thread work is now waiting for the clock.
        return rig.pumpUntil([&] { return rig.scheduler.nextDeadline().has_value(); });
    };

    ASSERT_TRUE(listsChanged({audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                              audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true),
                              audioDeviceInfo(QStringLiteral("usb"), 2, 2)}));
    // The clock has stood still since the report, so the whole debounce must still lie ahead.
    EXPECT_EQ(*rig.scheduler.nextDeadline() - rig.scheduler.clock().now(), 400ms);
    // The poll's finding alone must not change the published lists: "usb" is known to the poll but
    // still absent here.
    EXPECT_EQ(uids(m.inputDevices()), (QList<QString>{"in-2"}));
    rig.scheduler.advance(400ms);
    ASSERT_TRUE(rig.pumpUntil([&] { return m.inputDevices().size() == 2; }));
    EXPECT_EQ(uids(m.outputDevices()), (QList<QString>{"out-2", "usb"}));

    // Unplugging "usb" takes the same route as plugging it in, with the lists changing after the
    // debounce.
    ASSERT_TRUE(listsChanged({audioDeviceInfo(QStringLiteral("in-2"), 2, 0),
                              audioDeviceInfo(QStringLiteral("out-2"), 0, 2, 0, true)}));
    rig.scheduler.advance(400ms);
    ASSERT_TRUE(rig.pumpUntil([&] { return m.inputDevices().size() == 1; }));
    EXPECT_EQ(uids(m.outputDevices()), (QList<QString>{"out-2"}));
}

TEST(AudioDeviceChanges, ANewDefaultOutputIsSeenWithoutTheDeviceSetChanging)
{
    AudioSetupRig rig;
    rig.pollInterval = 20ms;
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("a"), 0, 2, 0, true), audioDeviceInfo(QStringLiteral("b"), 0, 2)});
    rig.start();
    ASSERT_EQ(rig.manager->systemDefaultOutputDevice()->uid, QStringLiteral("a"));
    // The same two uids with the same channels; only the default mark moves from "a" to "b".
    rig.system->setDevices({audioDeviceInfo(QStringLiteral("a"), 0, 2), audioDeviceInfo(QStringLiteral("b"), 0, 2, 0, true)});
    // Both checks are armed: the default-output check (0.3 s) and the re-listing (0.4 s).
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.scheduler.pendingCount() == 2; }));
    // 400 ms covers both waits, so the two checks become due in this one step.
    rig.scheduler.advance(400ms);
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.manager->systemDefaultOutputDevice()->uid == QStringLiteral("b"); }));
}

TEST(AudioDeviceChanges, OnlyAChangedBusDeviceReconnectsTheOutputs)
{
    AudioSetupRig rig;
    const auto a = audioDeviceInfo(QStringLiteral("out-a"), 0, 2);
    const auto b = audioDeviceInfo(QStringLiteral("out-b"), 0, 2);
    const auto c = audioDeviceInfo(QStringLiteral("out-c"), 0, 2);
    const auto idle = audioDeviceInfo(QStringLiteral("idle"), 0, 2);
    rig.system->setDevices({a, b, c, idle});
    rig.start();
    // One bus follows the default output through its empty uid, and the others name out-c and
    // out-a. Neither "idle" nor "out-b" is named by a bus.
    rig.manager->setOutputBuses({busOn(QString(), 0), busOn(QStringLiteral("out-c"), 0), busOn(QStringLiteral("out-a"), 1)});
    const QString reconnect = QStringLiteral("reconnecting outputs to their configured devices.");

    // Only "idle" goes away, a device no bus names, so no reconnect may be logged.
    rig.system->setDevices({a, b, c});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(reconnect), 0);

    // Both named devices vanish in one listing and must share one log line. It gives out-a before
    // out-c although the buses name them the other way round.
    rig.system->setDevices({b});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(QStringLiteral("INFO audio.router Output device set changed (out-a, out-c), ") + reconnect), 1);

    // out-a comes back while out-c stays away. Just the device that changed since the last listing
    // is named, and the total rises to two.
    rig.system->setDevices({a, b});
    ASSERT_TRUE(rig.refresh());
    EXPECT_EQ(rig.logCount(QStringLiteral("Output device set changed (out-a), ") + reconnect), 1);
    EXPECT_EQ(rig.logCount(reconnect), 2);
}

// A track whose device is not connected records silence, never the
// programme's sound in its place; said once per run.
TEST(AudioDeviceChanges, AMissingTrackDeviceIsReportedOncePerRun)
{
    AudioSetupRig rig;
    const auto usb = audioDeviceInfo(QStringLiteral("usb-mic"), 2, 0);
    const auto in = audioDeviceInfo(QStringLiteral("in-2"), 2, 0);
    rig.system->setDevices({in, usb});
    rig.start();
    // The programme device is set to "in-2", so there is a connected input that the track could
    // wrongly fall back to once its own is gone.
    rig.manager->setPgmDevice(rig.manager->inputDevices().first());
    QList<AudioTrack> tracks = rig.manager->tracks();
    tracks[0].deviceUID = QStringLiteral("usb-mic");
    rig.manager->setTracks(tracks);
    ASSERT_EQ(rig.manager->effectiveInputDevice(tracks[0])->uid, QStringLiteral("usb-mic"));

    const QString warning = QStringLiteral(
        "WARN audio.capture Track \"PGM Audio\" is set to a device that isn't connected (usb-mic); it records silence "
        "until the device is back.");
    // The device is unplugged and plugged in again twice. Each absence must give no input for the
    // track, yet the warning is expected once over both rounds, so its return must not clear the
    // memory of having warned.
    for (int round = 0; round < 2; ++round) {
        rig.system->setDevices({in});
        ASSERT_TRUE(rig.refresh());
        EXPECT_FALSE(rig.manager->effectiveInputDevice(tracks[0]));
        rig.system->setDevices({in, usb});
        ASSERT_TRUE(rig.refresh());
    }
    EXPECT_EQ(rig.logCount(warning), 1);
}

// Before the first lists are published, a track's device is looked up in the
// listing the queue already finished, not by asking the hardware on the main thread.
TEST(AudioDeviceChanges, ATrackDeviceIsFoundBeforeTheFirstListsArePublished)
{
    AudioSetupRig rig;
    // Builds the manager by hand instead of through the rig's start, and runs no due work, so the
    // finished listing is never handed over during this test.
    AudioSetupManager::Options options;
    options.defaults = &rig.defaults;
    options.mainScheduler = &rig.scheduler;
    options.audioSystem = rig.system;
    options.meterTickInterval = {};
    options.log = [&rig](const QString& level, const QString&, const QString& message) {
        // The rig's log lines are shared state behind this lock, so a logger that adds to them has
        // to take it.
        std::lock_guard lock(rig.logLock);
        rig.logLines.append(level + QLatin1Char(' ') + message);
    };
    AudioSetupManager manager(options);
    // The listing is done and its hand-over waits for the main thread.
    ASSERT_TRUE(test::waitUntil([&] { return rig.scheduler.pendingCount() > 0; }));
    // Proves that the published lists are still empty, so a device found below must come from the
    // finished listing.
    ASSERT_TRUE(manager.inputDevices().isEmpty());
    AudioTrack track = manager.tracks().first();
    track.deviceUID = QStringLiteral("in-2");
    const auto device = manager.effectiveInputDevice(track);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->inputChannels, 2);
    // A uid missing from that listing is reported as not connected, while the lookup of "in-2"
    // must leave no such line.
    track.deviceUID = QStringLiteral("elsewhere");
    EXPECT_FALSE(manager.effectiveInputDevice(track));
    EXPECT_EQ(rig.logCount(QStringLiteral("isn't connected (elsewhere); it records silence until the device is back.")), 1);
    EXPECT_EQ(rig.logCount(QStringLiteral("(in-2)")), 0);
}

// The LTC input locked on three seconds of LTC, its frames placed on their
// capture times; then the input is set or listed again. The same input
// (listed with other channels or another name, chosen again, its channel
// chosen again) keeps what the decoder heard, so a take that starts now
// finds the label at its first picture; another channel or another input
// starts the decoder over.
TEST(AudioSetupLTCInput, OnlyAnotherInputOrChannelStartsTheLTCDecoderOver)
{
    struct Case {
        const char* name;
        std::function<void(AudioSetupRig&)> change;
        bool startsOver;
    };
    // The uid stays "ltc-box" whatever the channel count or name, so these variants are still the
    // same input to the manager.
    const auto ltcBox = [](int inputs, const QString& name = QStringLiteral("LTC Box")) {
        AudioDeviceInfo info = audioDeviceInfo(QStringLiteral("ltc-box"), inputs, 0);
        info.name = name;
        return info;
    };
    // Returns a change that lists the given form of the box beside "other" and refreshes. The info
    // is captured by value because the change runs long after this call has returned.
    const auto relisted = [](AudioDeviceInfo info) {
        return [info](AudioSetupRig& rig) {
            rig.system->setDevices({info, audioDeviceInfo(QStringLiteral("other"), 2, 0)});
            ASSERT_TRUE(rig.refresh());
        };
    };
    // Picks the device from the manager's current list by uid. If the uid is not listed nothing is
    // chosen, which is why the loop below checks the chosen device before it goes on.
    const auto chosen = [](const QString& uid) {
        return [uid](AudioSetupRig& rig) {
            for (const AudioDevice& device : rig.manager->inputDevices())
                if (device.uid == uid)
                    rig.manager->setLtcDevice(device);
        };
    };
    const std::vector<Case> cases{
        {"listed with four channels", relisted(ltcBox(4)), false},
        {"listed under another name", relisted(ltcBox(2, QStringLiteral("LTC Box (2)"))), false},
        {"chosen again", chosen(QStringLiteral("ltc-box")), false},
        {"its channel chosen again", [](AudioSetupRig& rig) { rig.manager->setLtcChannelIndex(0); }, false},
        {"another channel", [](AudioSetupRig& rig) { rig.manager->setLtcChannelIndex(1); }, true},
        {"another input", chosen(QStringLiteral("other")), true},
    };
    const std::vector<float> ltc = test::secondsOfLTC(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSetupRig rig;
        rig.system->setDevices({ltcBox(2), audioDeviceInfo(QStringLiteral("other"), 2, 0)});
        rig.start();
        // An ASSERT inside a lambda ends just that lambda; this wrapper makes such a failure end
        // the test too.
        ASSERT_NO_FATAL_FAILURE(chosen(QStringLiteral("ltc-box"))(rig));
        rig.manager->setLtcChannelIndex(0);
        ASSERT_EQ(rig.manager->ltcDevice()->uid, QStringLiteral("ltc-box"));
        // Heard in blocks of 10 ms, each with its capture time.
        LTCDecoder& decoder = *LTCDecoder::shared();
        const std::chrono::nanoseconds heardFrom = monotonicNow();
        // 480 samples at 48 kHz are 10 ms, and dividing the position by 48 turns samples into
        // milliseconds: the block at 960 is stamped 20 ms after the start. The minimum keeps the
        // last block within the signal.
        for (std::size_t at = 0; at < ltc.size(); at += 480)
            decoder.process(std::span<const float>(ltc).subspan(at, std::min<std::size_t>(480, ltc.size() - at)), 48000,
                            heardFrom + std::chrono::milliseconds(at / 48));
        const std::chrono::nanoseconds picture = heardFrom + std::chrono::milliseconds(2500);
        // Waits for both the proven rate and the label, so that if they are missing after the
        // change, the change is what removed them. A picture 2.5 s in falls on second 2, frame 12.
        ASSERT_TRUE(test::waitUntil([&] { return decoder.lastRateProven() && decoder.labelAt(picture); }));
        const QString label = decoder.labelAt(picture)->description();
        EXPECT_EQ(label, QStringLiteral("10:00:02:12"));

        ASSERT_NO_FATAL_FAILURE(c.change(rig));
        // Lets queued events run before looking, so a reset that arrives by way of the event loop
        // is not missed.
        test::processEvents();
        if (c.startsOver) {
            EXPECT_FALSE(decoder.labelAt(picture));
            EXPECT_FALSE(decoder.lastRateProven());
        } else {
            // The label has to be found again for the very same picture time, with no more audio
            // fed in between: what was heard earlier must have been kept.
            ASSERT_TRUE(decoder.labelAt(picture));
            EXPECT_EQ(decoder.labelAt(picture)->description(), label);
            EXPECT_TRUE(decoder.lastRateProven());
        }
    }
}

// A person chose a device, then "Same as Default": no later listing (the
// same devices, the chosen one unplugged and plugged in again) and no
// relaunch takes a device again. A device chosen after that is taken and kept.
TEST(AudioSetupLTCInput, SameAsDefaultStaysChosenAcrossListingsAndARelaunch)
{
    const AudioDeviceInfo desk = audioDeviceInfo(QStringLiteral("in-2"), 2, 0);
    const AudioDeviceInfo ltcBox = audioDeviceInfo(QStringLiteral("ltc-box"), 2, 0);
    const auto listed = [](AudioSetupRig& rig, const QList<AudioDeviceInfo>& devices) {
        rig.system->setDevices(devices);
        ASSERT_TRUE(rig.refresh());
    };
    const auto choose = [](AudioSetupRig& rig, const QString& uid) {
        for (const AudioDevice& device : rig.manager->inputDevices())
            if (device.uid == uid)
                rig.manager->setLtcDevice(device);
    };
    // The old manager goes first, so the new one reads settings that nothing else is writing. The
    // rig keeps its defaults and device list, which is what makes this stand for a relaunch.
    const auto relaunch = [](AudioSetupRig& rig) {
        rig.manager.reset();
        rig.start();
    };
    struct Case {
        const char* name;
        std::function<void(AudioSetupRig&)> after;
    };
    const std::vector<Case> cases{
        {"the same devices listed", [&](AudioSetupRig& rig) { listed(rig, {desk, ltcBox}); }},
        {"the chosen device plugged in again",
         [&](AudioSetupRig& rig) {
             // Two listings are needed: one without the box and one with it back. Its return is
             // the moment at which a remembered uid could wrongly be taken up again.
             listed(rig, {desk});
             EXPECT_FALSE(rig.manager->ltcDevice());
             listed(rig, {desk, ltcBox});
         }},
        {"a relaunch", [&](AudioSetupRig& rig) { relaunch(rig); }},
        {"a relaunch, then the chosen device plugged in again",
         [&](AudioSetupRig& rig) {
             // Set without a refresh, so the first listing the new manager sees is already without
             // the box.
             rig.system->setDevices({desk});
             relaunch(rig);
             EXPECT_FALSE(rig.manager->ltcDevice());
             listed(rig, {desk, ltcBox});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioSetupRig rig;
        rig.system->setDevices({desk, ltcBox});
        rig.start();
        choose(rig, QStringLiteral("ltc-box"));
        ASSERT_TRUE(rig.manager->ltcDevice());
        // An empty choice stands for "Same as Default". It follows a real choice, so there is a
        // remembered device that could come back by mistake.
        rig.manager->setLtcDevice(std::nullopt);
        ASSERT_NO_FATAL_FAILURE(c.after(rig));
        // The message is built only if the check fails, that is when there is a device, so the
        // dereference in it never meets an empty value.
        EXPECT_FALSE(rig.manager->ltcDevice()) << rig.manager->ltcDevice()->uid.toStdString();
        // The last chosen device is still named for the menu.
        EXPECT_EQ(rig.manager->expectedLTCUID(), QStringLiteral("ltc-box"));

        // The opposite direction: after the default was chosen, naming a device again must take
        // effect and outlast a relaunch, so the earlier choice may not stick for good.
        choose(rig, QStringLiteral("ltc-box"));
        ASSERT_NO_FATAL_FAILURE(relaunch(rig));
        ASSERT_TRUE(rig.manager->ltcDevice());
        EXPECT_EQ(rig.manager->ltcDevice()->uid, QStringLiteral("ltc-box"));
    }
}

TEST(AudioSetupPlayback, EngineReconnectsAreSpacedTwoSecondsApartInPlaybackModeOnly)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    const QString reconnect = QStringLiteral("Output engine stopped during playback (configuration change; ");
    const QString after = QStringLiteral("After reconnecting playback outputs: ");

    // Outside playback mode even a stopped engine must lead to no reconnect.
    m.checkPlaybackEngines(true);
    EXPECT_EQ(rig.logCount(reconnect), 0);

    m.setIsPlaybackMode(true);
    EXPECT_TRUE(m.playbackModeFlag());
    m.checkPlaybackEngines(true);
    EXPECT_EQ(rig.logCount(reconnect), 1);
    // The follow-up line is delayed work on the scheduler: absent right after the reconnect and
    // logged once the clock has moved on by one second.
    EXPECT_EQ(rig.logCount(after), 0);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.logCount(after), 1);
    // Falls inside the two-second spacing and is dropped, so the count stays at one. The later
    // call at 2.5 s is past it and reconnects again.
    m.checkPlaybackEngines(true);  // 1 s after the first
    EXPECT_EQ(rig.logCount(reconnect), 1);
    rig.scheduler.advance(1500ms);
    m.checkPlaybackEngines(true);  // 2.5 s after the first
    EXPECT_EQ(rig.logCount(reconnect), 2);
    rig.scheduler.advance(1s);
    EXPECT_EQ(rig.logCount(after), 2);
    // Without a stopped engine, a bus-level check has nothing to do.
    rig.scheduler.advance(5s);
    m.checkPlaybackEngines(false);
    EXPECT_EQ(rig.logCount(QStringLiteral("Output engine stopped during playback")), 2);
}

TEST(AudioSetupPlayback, LTCOutputOutsidePlaybackStaysStoppedWithoutAStatus)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    m.setLtcOutDeviceUID(QStringLiteral("out-2"));
    m.setLtcOutEnabled(true);
    // The wish to send LTC is kept and stored although the player does not run, and standing still
    // outside playback is no error, so the status stays empty.
    EXPECT_TRUE(m.ltcOutFlag());
    EXPECT_FALSE(m.ltcOutputPlayer().isRunning());
    EXPECT_EQ(m.ltcOutStatusMessage(), QString());
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("corvallet.audio.ltcOutEnabled")), true);
    EXPECT_EQ(rig.defaults.stringValue(QStringLiteral("corvallet.audio.ltcOutDeviceUID")), QStringLiteral("out-2"));
}

TEST(AudioSetupRows, NamesBusesAndSends)
{
    AudioSetupRig rig;
    rig.start();
    AudioSetupManager& m = *rig.manager;
    // Names are given for rows 0 and 4 only; the empty strings leave rows 1 to 3 to their
    // fallbacks.
    m.setPlaybackSourceNames({QStringLiteral("Room"), QString(), QString(), QString(), QStringLiteral("Calls")});
    QList<AudioTrack> tracks = m.tracks();
    // A name made of spaces counts as no name, so row 2 falls back to its number counted from one,
    // "Track 3".
    tracks[2].name = QStringLiteral("   ");
    m.setTracks(tracks);
    struct Row {
        int row;
        const char* name;
    };
    // "Room" is taken for row 0, but row 4 stays "Caller" although "Calls" was given for it. Row 7
    // has no name at all and becomes "Track 8".
    for (const Row& expected : {Row{0, "Room"}, Row{1, "Comms"}, Row{2, "Track 3"}, Row{3, "LTC"}, Row{4, "Caller"},
                                Row{7, "Track 8"}})
        EXPECT_EQ(m.sourceRowName(expected.row), QString::fromLatin1(expected.name)) << expected.row;
    // The LTC row does take a given name, and a list shorter than the rows is accepted.
    m.setPlaybackSourceNames({QString(), QString(), QString(), QStringLiteral("Timecode")});
    EXPECT_EQ(m.sourceRowName(3), QStringLiteral("Timecode"));

    EXPECT_EQ(m.busNames(0), QStringList{QStringLiteral("Out 1")});
    // Bus indexes with nothing to name give an empty list, not an error.
    EXPECT_EQ(m.busNames(4), QStringList());
    EXPECT_EQ(m.busNames(9), QStringList());

    const auto sendsBefore = m.outputSends();
    // Row 7 is outside the stored sends: writing to it changes nothing, and reading it gives the
    // neutral send.
    m.setSend(7, 0, 0.5f, 0.5f);
    EXPECT_EQ(m.outputSends(), sendsBefore);
    EXPECT_EQ(m.send(7, 0), BusSend::neutral());
    m.setSend(1, 1, 0.5f, -1.0f);
    EXPECT_EQ(m.send(1, 1), (BusSend{0.5f, -1.0f}));

    // A reopened manager reads the changed send back.
    rig.manager.reset();
    rig.start();
    EXPECT_EQ(rig.manager->send(1, 1), (BusSend{0.5f, -1.0f}));
}

TEST(AudioSetupRows, FirstTrackInputAndOutputDeviceLookups)
{
    const QList<AudioTrack> tracks = AudioTrack::defaultTracks();
    // The negative channel is raised to 0, and just the first track is changed. With an empty uid
    // the tracks come back untouched, even though a valid channel is passed.
    const auto assigned = AudioSetupManager::assignFirstTrackInput(tracks, QStringLiteral("usb"), -4);
    EXPECT_EQ(assigned[0].deviceUID, QStringLiteral("usb"));
    EXPECT_EQ(assigned[0].channelIndex, 0);
    EXPECT_EQ(assigned[1], tracks[1]);
    EXPECT_EQ(AudioSetupManager::assignFirstTrackInput(tracks, QString(), 3), tracks);

    // Both devices share id 3, but the first has no output channels, so the lookup must pass over
    // it and return "both".
    const QList<AudioDevice> devices{AudioDevice{3, QStringLiteral("in"), {}, 2, 0, 0},
                                     AudioDevice{3, QStringLiteral("both"), {}, 2, 2, 0}};
    EXPECT_EQ(AudioSetupManager::outputDeviceWithID(3, devices)->uid, QStringLiteral("both"));
    // Neither id 0 nor a missing id finds a device.
    EXPECT_FALSE(AudioSetupManager::outputDeviceWithID(0, devices));
    EXPECT_FALSE(AudioSetupManager::outputDeviceWithID(std::nullopt, devices));
}

TEST(AudioRecords, DeviceAndMonitorSourceIdentity)
{
    const AudioDevice two{1, QStringLiteral("x"), QStringLiteral("X"), 2, 0, 0};
    AudioDevice four = two;
    four.inputChannels = 4;
    // Equality takes in the channel counts, so the same device listed with other channels counts
    // as changed.
    EXPECT_NE(two, four);
    const QUuid a = QUuid::createUuid();
    // Track sources are told apart by the track's id: equal for the same id, different for another
    // one, and never equal to the LTC source.
    EXPECT_NE(MonitorSource::track(a), MonitorSource::track(QUuid::createUuid()));
    EXPECT_EQ(MonitorSource::track(a), MonitorSource::track(a));
    EXPECT_EQ(MonitorSource::ltc(), MonitorSource::ltc());
    EXPECT_NE(MonitorSource::ltc(), MonitorSource::track(a));
    // Equal sources must hash alike under the same seed, or lookups in a QHash or QSet would miss
    // them.
    EXPECT_EQ(qHash(MonitorSource::track(a), 7), qHash(MonitorSource::track(a), 7));
    // Of these five codes just the two continuity ones may match; the zero code of a device
    // without a known transport must not.
    for (quint32 code : {0u, 0x63637764u, 0x6363776Cu, 0x75736220u, 0x76697274u})
    {
        AudioDevice device;
        device.transportType = code;
        EXPECT_EQ(device.isContinuityCapture(), code == 0x63637764u || code == 0x6363776Cu) << code;
    }

    // With the gain alone, reading must mark the reader as failed, so an incomplete stored send is
    // not quietly filled up with a default.
    JsonReader incomplete(QJsonObject{{QStringLiteral("gain"), 0.5}});
    BusSend::readJson(incomplete);
    EXPECT_FALSE(incomplete.ok());
}

}  // namespace

}  // namespace AudioSetupManagerTest_cpp
