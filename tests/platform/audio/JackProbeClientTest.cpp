#include "foundation/RealtimeThreadPriority.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/JackCapturePorts.h"
#include "platform/media/JackProbeClient.h"
#include "platform/midi/MidiOutput.h"

#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QUuid>

#include <jack/jack.h>

#include <memory>
#include <optional>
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

// A capture client's name cut to the server's limit (with room for a
// " <n>") keeps whole letters, so the server takes it as it is: a letter of
// four bytes, or one and its accent, at the cut goes whole.
TEST(JackProbeClientJack, ACaptureClientsNameCutToTheServersLimitKeepsWholeLetters)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    const int limit = jack_client_name_size() - 1 - 4;
    const struct {
        const char* what;
        QString tail;
        QString kept;
    } cases[] = {
        {"a four-byte letter", QStringLiteral("\U0001F3AD"), QString()},
        {"a letter and its accent", QStringLiteral("ae\u0301"), QStringLiteral("a")},
        {"a two-byte letter", QStringLiteral("a\u00e9"), QStringLiteral("a")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The tail's first letter starts just before the limit.
        const QString lead(limit - 2, QLatin1Char('x'));
        const QString name = JackCapturePorts::freeClientName(lead + c.tail);
        EXPECT_EQ(name.toStdString(), (lead + c.kept).toStdString());
        EXPECT_EQ(QString::fromUtf8(name.toUtf8()).toStdString(), name.toStdString());
        jack_status_t status{};
        jack_client_t* client = jack_client_open(name.toUtf8().constData(),
                                                 jack_options_t(JackNoStartServer | JackUseExactName), &status);
        ASSERT_NE(client, nullptr) << "status " << int(status);
        EXPECT_EQ(jack_get_client_name(client), name.toStdString());
        jack_client_close(client);
    }
}

// The client priority the probe's server told (0: a server at normal
// scheduling, which holds every real-time thread of a take at normal
// scheduling) is withdrawn once that server goes, with no look at JACK after
// (the sound server watch lets the gone server go at each of its looks), so
// a take under another sound system runs in real time again.
TEST(JackProbeClientJack, TheClientPriorityItsServerToldIsWithdrawnOnceTheServerGoesWithoutAnotherLook)
{
    RealtimeThreadPriority& priority = RealtimeThreadPriority::shared();
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    ASSERT_NE(probeClient(), nullptr);
    EXPECT_EQ(priority.soundServerClientPriority(), 0);
    JackProbeClient::leaveGoneServer();
    EXPECT_EQ(priority.soundServerClientPriority(), 0) << "the server runs";
    server.stopServer();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            JackProbeClient::leaveGoneServer();
            return priority.soundServerClientPriority() == std::nullopt;
        },
        std::chrono::seconds(30)))
        << priority.soundServerClientPriority().value_or(-1);
}

// The threads of this process with the name `name`: the probe's queue and
// the threads libjack starts for the probe's client, which take its name.
int threadsNamed(const QByteArray& name)
{
    return int(test::threadIdsNamed(QString::fromUtf8(name)).size());
}

// libjack 1.9 closes and frees every client of the process at the first open
// after a client's server shut down. When another part of the program opens
// its client first, the probe's client of the server that went is freed from
// under it (and its memory may already be the other client's): the probe's
// next look neither closes nor uses it, and finds the next server.
TEST(JackProbeClientJack, AClientLibjackFreedAfterItsServerWentIsNeverTouchedAgain)
{
    std::optional<test::JackDummyServer> gone;
    gone.emplace();
    if (!gone->isRunning())
        CORVALLET_MISSING() << gone->failure();
    QByteArray queueThread;
    ASSERT_TRUE(JackProbeClient::withClient([&queueThread](jack_client_t*) {
        QFile comm(QStringLiteral("/proc/thread-self/comm"));
        if (comm.open(QIODevice::ReadOnly))
            queueThread = comm.readAll().trimmed();
    }));
    ASSERT_FALSE(queueThread.isEmpty());
    const int withServer = threadsNamed(queueThread);
    gone->stopServer();
    // The probe's client hears it: libjack's thread for it gives the notice
    // and ends.
    ASSERT_TRUE(test::waitUntil([&] { return threadsNamed(queueThread) < withServer; }, std::chrono::seconds(60)));
    gone.reset();

    test::JackDummyServer next;
    if (!next.isRunning())
        CORVALLET_MISSING() << next.failure();
    jack_status_t status{};
    JackProbeClient::watchLibjackSweeps();
    const unsigned sweeps = JackProbeClient::libjackSweeps();
    jack_client_t* other = jack_client_open("Corvallet other", JackNoStartServer, &status);
    ASSERT_NE(other, nullptr);
    // libjack freed the probe's client in that open, and that was seen.
    EXPECT_EQ(JackProbeClient::libjackSweeps(), sweeps + 1);
    ASSERT_NE(jack_port_register(other, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0), nullptr);
    QStringList ports;
    EXPECT_TRUE(JackProbeClient::withClient(
        [&ports](jack_client_t* client) { ports = JackProbeClient::audioPorts(client, nullptr, 0); }));
    // The other client is still open: the probe closed nothing of its.
    EXPECT_EQ(ports.filter(QStringLiteral("system:capture_")).size(), 2) << ports.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(ports.contains(QStringLiteral("Corvallet other:in"))) << ports.join(QLatin1Char(' ')).toStdString();
    jack_client_close(other);
}

// The same sweep frees a MIDI output's client when its server went: the
// output, let go afterwards, closes nothing (a second close of the freed
// client crashed, or closed the client that took its memory).
TEST(JackProbeClientJack, AMidiClientLibjackFreedAfterItsServerWentIsNotClosedAgain)
{
    std::optional<test::JackDummyServer> gone;
    gone.emplace();
    if (!gone->isRunning())
        CORVALLET_MISSING() << gone->failure();
    auto desk = std::make_unique<MidiOutput>(QStringLiteral("corvallet-test-swept"), QStringLiteral("Swept Source"),
                                             MidiBackend::jack);
    ASSERT_TRUE(desk->isAvailable()) << desk->problem().toStdString();
    QByteArray queueThread;
    ASSERT_TRUE(JackProbeClient::withClient([&queueThread](jack_client_t*) {
        QFile comm(QStringLiteral("/proc/thread-self/comm"));
        if (comm.open(QIODevice::ReadOnly))
            queueThread = comm.readAll().trimmed();
    }));
    const int withServer = threadsNamed(queueThread);
    gone->stopServer();
    ASSERT_TRUE(test::waitUntil([&] { return threadsNamed(queueThread) < withServer; }, std::chrono::seconds(60)));
    gone.reset();

    test::JackDummyServer next;
    if (!next.isRunning())
        CORVALLET_MISSING() << next.failure();
    jack_status_t status{};
    JackProbeClient::watchLibjackSweeps();
    const unsigned sweeps = JackProbeClient::libjackSweeps();
    jack_client_t* other = jack_client_open("Corvallet other", JackNoStartServer, &status);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(JackProbeClient::libjackSweeps(), sweeps + 1);
    ASSERT_NE(jack_port_register(other, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0), nullptr);
    desk.reset();
    QStringList ports;
    EXPECT_TRUE(JackProbeClient::withClient(
        [&ports](jack_client_t* client) { ports = JackProbeClient::audioPorts(client, nullptr, 0); }));
    EXPECT_TRUE(ports.contains(QStringLiteral("Corvallet other:in"))) << ports.join(QLatin1Char(' ')).toStdString();
    jack_client_close(other);
}

}  // namespace

}  // namespace JackProbeClientTest_cpp
