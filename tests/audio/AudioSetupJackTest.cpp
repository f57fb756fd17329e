/*
 * Drives an AudioSetupManager against the dummy JACK server, with a hand-stepped scheduler for its
 * main-thread work. The first listing must show the server's own client in both directions; then
 * the test opens an output client, waits for the poll to notice it, steps the clock past the
 * debounce and expects it among the inputs. Closing the client runs the same path backwards.
 * Polling goes on in real time while the debounce moves just with the scheduler, so each change is
 * awaited in two stages.
 */
#include "audio/AudioSetupManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "platform/audio/RtAudioSystem.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace AudioSetupJackTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The device listing against a real sound server: the JACK dummy server's
// "system" client, and a client of our own that comes and goes.
class AudioSetupJackTest : public test::JackServerSuite {
protected:
    // Scans in list order and returns the first device with this uid, or nullopt, so the tests
    // below use the result both as a presence check and to read the device.
    static std::optional<AudioDevice> find(const QList<AudioDevice>& devices, const QString& uid)
    {
        for (const AudioDevice& device : devices)
            if (device.uid == uid)
                return device;
        return std::nullopt;
    }

};

TEST_F(AudioSetupJackTest, ListsTheServerAndNoticesAClientComingAndGoing)
{
    std::shared_ptr<AudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    ASSERT_TRUE(system->isAvailable());
    UserDefaults defaults(test::makeTempDir(QStringLiteral("audiojack")) + QStringLiteral("/defaults.json"));
    ManualScheduler scheduler;
    AudioSetupManager::Options options;
    options.defaults = &defaults;
    options.mainScheduler = &scheduler;
    options.audioSystem = system;
    options.devicePollInterval = 100ms;
    options.meterTickInterval = {};  // the test reads the device debounce off the scheduler
    options.log = [](const QString&, const QString&, const QString&) {};
    AudioSetupManager manager(options);
    // Runs work that is already due before each check but leaves the manual clock where it is, so
    // a debounce cannot run out inside this wait.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return test::waitUntil([&] {
            scheduler.runDue();
            return done();
        });
    };
    ASSERT_TRUE(pumpUntil([&] { return manager.hasRestoredSettings(); }));

    const auto systemIn = find(manager.inputDevices(), QStringLiteral("JACK:system"));
    const auto systemOut = find(manager.outputDevices(), QStringLiteral("JACK:system"));
    ASSERT_TRUE(systemIn);
    ASSERT_TRUE(systemOut);
    EXPECT_EQ(*systemIn, *systemOut);
    EXPECT_EQ(systemIn->name, QStringLiteral("system"));
    EXPECT_EQ(systemIn->inputChannels, 2);
    EXPECT_EQ(systemIn->outputChannels, 2);
    EXPECT_EQ(systemIn->transportType, 0x76697274u);  // 'virt'
    EXPECT_EQ(manager.systemDefaultOutputDevice(), systemOut);
    EXPECT_EQ(manager.ltcDevice(), systemIn);

    // An output client of ours offers its ports for reading: an input device.
    const QString client = QStringLiteral("cvenum%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    AudioOutputConfig config;
    config.deviceUid = QStringLiteral("JACK:system");
    config.channelCount = 2;
    config.clientName = client;
    auto output = system->openOutput(config);
    ASSERT_TRUE(output) << output.error().message.toStdString();
    const QString clientUID = QStringLiteral("JACK:") + client;

    // Seen by the poll, published once the debounce has run.
    ASSERT_TRUE(pumpUntil([&] { return scheduler.nextDeadline().has_value(); }));
    // The clock has not moved since the debounce was armed, so the lists must still be the old
    // ones.
    EXPECT_FALSE(find(manager.inputDevices(), clientUID));
    scheduler.advance(400ms);
    ASSERT_TRUE(pumpUntil([&] { return find(manager.inputDevices(), clientUID).has_value(); }));
    EXPECT_EQ(find(manager.inputDevices(), clientUID)->inputChannels, 2);

    // The arrow reaches the shared pointer held in the result, so this drops the test's hold on
    // the stream, and its client is then expected to leave the server.
    output->reset();
    ASSERT_TRUE(pumpUntil([&] { return scheduler.nextDeadline().has_value(); }));
    scheduler.advance(400ms);
    ASSERT_TRUE(pumpUntil([&] { return !find(manager.inputDevices(), clientUID).has_value(); }));
    // The client's departure must not take the server's own device out of the list.
    EXPECT_TRUE(find(manager.inputDevices(), QStringLiteral("JACK:system")));
}

}  // namespace

}  // namespace AudioSetupJackTest_cpp
