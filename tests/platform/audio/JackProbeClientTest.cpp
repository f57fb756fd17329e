#include "platform/audio/RtAudioSystem.h"
#include "platform/media/JackCapturePorts.h"
#include "platform/media/JackProbeClient.h"

#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <set>

namespace JackProbeClientTest_cpp {

using namespace corvallet;

namespace {

jack_client_t* probeClient()
{
    jack_client_t* used = nullptr;
    JackProbeClient::withClient([&used](jack_client_t* client) { used = client; });
    return used;
}

// Every look at the server (the device list, capture ports, free client
// names) goes through one client per server, which stays open: a JACK
// client opened and closed per look is what could leave the process hanging
// at exit. When that server goes away the next server is found.
TEST(JackProbeClientJack, OneClientServesEveryLookUntilItsServerGoesAndTheNextServerIsFound)
{
    qputenv("JACK_DEFAULT_SERVER",
            "corvallet-test-nobody-" + QUuid::createUuid().toString(QUuid::Id128).left(12).toUtf8());
    EXPECT_FALSE(JackProbeClient::serverAnswers());
    EXPECT_FALSE(RtAudioSystem::jackServerRuns());
    EXPECT_EQ(probeClient(), nullptr);
    EXPECT_FALSE(RtAudioSystem::create(AudioBackend::jack)->isAvailable());
    qunsetenv("JACK_DEFAULT_SERVER");

    {
        test::JackDummyServer server;
        if (!server.isRunning())
            CORVALLET_MISSING() << server.failure();
        EXPECT_TRUE(JackProbeClient::serverAnswers());
        EXPECT_TRUE(RtAudioSystem::jackServerRuns());
        jack_client_t* const first = probeClient();
        ASSERT_NE(first, nullptr);

        auto system = RtAudioSystem::create(AudioBackend::jack);
        ASSERT_TRUE(system->isAvailable());
        std::set<jack_client_t*> used;
        for (int i = 0; i < 5; ++i) {
            const QList<AudioDeviceInfo> devices = system->devices();
            ASSERT_FALSE(devices.isEmpty());
            EXPECT_EQ(devices.first().uid, QStringLiteral("JACK:system"));
            EXPECT_EQ(JackCapturePorts::capturePorts(QStringLiteral("system")),
                      (QStringList{QStringLiteral("system:capture_1"), QStringLiteral("system:capture_2")}));
            EXPECT_EQ(JackCapturePorts::freeClientName(QStringLiteral("system")), QStringLiteral("system 2"));
            used.insert(probeClient());
        }
        EXPECT_EQ(used, std::set<jack_client_t*>{first});

        server.stopServer();
        EXPECT_TRUE(test::waitUntil([] { return !JackProbeClient::serverAnswers(); }));
        // The client learns from libjack that its server went; no look
        // answers after that.
        EXPECT_TRUE(test::waitUntil([] { return probeClient() == nullptr; }, std::chrono::seconds(30)));
        EXPECT_TRUE(system->devices().isEmpty());
        EXPECT_TRUE(JackCapturePorts::capturePorts(QStringLiteral("system")).isEmpty());
    }

    // A JACK server started again (here under another name) is found.
    test::JackDummyServer next;
    if (!next.isRunning())
        CORVALLET_MISSING() << next.failure();
    EXPECT_NE(probeClient(), nullptr);
    EXPECT_EQ(JackCapturePorts::capturePorts(QStringLiteral("system")).size(), 2);
}

}  // namespace

}  // namespace JackProbeClientTest_cpp
