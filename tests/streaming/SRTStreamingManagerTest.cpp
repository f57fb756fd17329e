/*
 * Drives the manager without a network: a fake connection factory records each listening pass, and
 * the test decides when that pass gets a caller, fails or loses its caller. State changes can come
 * after the call that causes them, so the tests wait for a state or for another connection in the
 * fake's list before checking. They follow the state, the last disconnect time, the error text,
 * the log and the process-wide TracerGate; the last test checks address selection on a plain
 * table.
 */
#include "streaming/SRTStreamingManager.h"

#include "platform/diagnostics/TracerGate.h"
#include "platform/net/NetworkInterfaces.h"
#include "streaming/StreamFramePath.h"
#include "support/FakeStreamConnections.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace SRTStreamingManagerTest_cpp {

namespace {

// Stands in for the network side: the manager calls the factory for each pass, and `made` keeps
// every connection so a test can still inspect one the manager has dropped. The number of entries
// is therefore the number of passes begun.
struct FakeListener {
    QList<std::shared_ptr<test::FakeSRTConnection>> made;

    SRTStreamingManager::ConnectionFactory factory()
    {
        // The lambda holds a pointer to this object, which must exist whenever the manager asks
        // for a connection.
        return [this] {
            auto connection = std::make_shared<test::FakeSRTConnection>();
            made.append(connection);
            return connection;
        };
    }
    // The newest pass's connection takes a caller (or fails).
    void answer(std::optional<QString> error = std::nullopt)
    {
        // A failed ASSERT here returns from answer() alone; the calling test carries on.
        ASSERT_FALSE(made.isEmpty());
        ASSERT_TRUE(made.last()->pending);
        made.last()->pending(std::move(error));
    }
};

TEST(SRTStreamingManager, ServesOneCallerAndListensAgainWhenItLeaves)
{
    test::LogCapture log(SRTStreamingManager::logCategory());
    SRTStreamingManager manager;
    FakeListener listener;
    manager.setConnectionFactory(listener.factory());
    EXPECT_EQ(manager.boundPort(), 9710);
    EXPECT_EQ(manager.videoConfig().keyframeInterval, 1);

    manager.startListening(9800);
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::listening);
    EXPECT_EQ(manager.boundPort(), 9800);
    ASSERT_EQ(listener.made.size(), 1);
    EXPECT_EQ(listener.made[0]->address, QStringLiteral("srt://:9800?mode=listener"));
    // A second start while listening changes nothing.
    manager.startListening(9900);
    EXPECT_EQ(manager.boundPort(), 9800);
    EXPECT_EQ(listener.made.size(), 1);

    // Listening sends nothing: a stack sample may still stop the threads.
    EXPECT_TRUE(TracerGate::isOpen());
    listener.answer();
    ASSERT_TRUE(test::waitUntil([&] { return manager.state() == SRTStreamingManager::State::streaming; }));
    EXPECT_TRUE(listener.made[0]->published);
    EXPECT_TRUE(manager.framePath().hasStream());
    // A caller is served: no tool may stop this process' threads, and an
    // RTMP stream ending meanwhile does not open the gate under it.
    EXPECT_EQ(TracerGate::closedReason(), QStringLiteral("a stream was running"));
    // The pair is balanced, so it must leave the hold taken for the served caller in place; a
    // plain on/off flag would be cleared here.
    TracerGate::setBusy(TracerGate::Reason::stream, true);
    TracerGate::setBusy(TracerGate::Reason::stream, false);
    EXPECT_FALSE(TracerGate::isOpen());

    // The caller leaves: noticed by the watch, then a new pass at once.
    listener.made[0]->connected = false;
    // A second connection is the sign that the manager has begun a new pass by itself, as nothing
    // in the test has called startListening() again.
    ASSERT_TRUE(test::waitUntil([&] { return listener.made.size() == 2; }));
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::listening);
    EXPECT_TRUE(TracerGate::isOpen());
    ASSERT_TRUE(manager.lastClientDisconnectedAt().has_value());
    EXPECT_EQ(listener.made[0]->record->closes, 1);
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Client disconnected, re-listening")));
    const QStringList expected{QStringLiteral("INFO Listening on port 9800"), QStringLiteral("INFO Client connected, streaming"),
                               QStringLiteral("INFO Client gone, re-listening"),
                               QStringLiteral("INFO Client disconnected, re-listening"),
                               QStringLiteral("INFO Listening on port 9800")};
    ASSERT_TRUE(test::waitUntil([&] { return log.lines().size() >= expected.size(); }));
    // Compares the first five lines, so lines logged later cannot upset the order being checked.
    EXPECT_EQ(log.lines().mid(0, expected.size()), expected);

    // Stop while the new pass waits: it ends silently, the time stays.
    const QDateTime left = *manager.lastClientDisconnectedAt();
    manager.stop();
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::idle);
    EXPECT_FALSE(manager.framePath().hasStream());
    // The pass that stop() ended reports its error late. With processEvents() delivering anything
    // posted, the error must neither reach streamError() nor change the state.
    listener.answer(QStringLiteral("Stopped."));
    test::processEvents();
    EXPECT_FALSE(manager.streamError().has_value());
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::idle);
    manager.startListening(9800);
    EXPECT_EQ(manager.lastClientDisconnectedAt(), left);
    // Stop while idle does nothing.
    manager.stop();
    // The call above ends the pass just started; this second one meets an idle manager.
    manager.stop();
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::idle);
}

TEST(SRTStreamingManager, AListenerThatCannotOpenEndsListeningWithItsReason)
{
    test::LogCapture log(SRTStreamingManager::logCategory());
    SRTStreamingManager manager;
    FakeListener listener;
    manager.setConnectionFactory(listener.factory());
    manager.startListening(9801);
    listener.answer(QStringLiteral("Operation not supported: Another socket is bound to that port"));
    ASSERT_TRUE(test::waitUntil([&] { return manager.state() == SRTStreamingManager::State::idle; }));
    // The connection's text comes through unaltered, and the log line is the same text behind a
    // fixed prefix.
    EXPECT_EQ(manager.streamError(), QStringLiteral("Operation not supported: Another socket is bound to that port"));
    EXPECT_TRUE(log.waitForLine(
        QStringLiteral("ERROR Listener failed: Operation not supported: Another socket is bound to that port")));
    // A new start clears the reason.
    manager.startListening(9801);
    EXPECT_FALSE(manager.streamError().has_value());
}

TEST(SRTStreamingManager, AnAcceptedSocketThatIsNotConnectedIsDroppedAndListeningResumes)
{
    test::LogCapture log(SRTStreamingManager::logCategory());
    SRTStreamingManager manager;
    FakeListener listener;
    manager.setConnectionFactory(listener.factory());
    manager.startListening(9802);
    // Set before the answer, so the pass succeeds while its socket is already dead.
    listener.made[0]->connected = false;
    listener.answer();
    EXPECT_TRUE(log.waitForLine(QStringLiteral("WARN accept() returned a socket that is not connected, re-listening")));
    ASSERT_TRUE(test::waitUntil([&] { return listener.made.size() == 2; }));
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::listening);
    EXPECT_TRUE(TracerGate::isOpen());
    // No client was ever served, so there is no disconnect time to record.
    EXPECT_FALSE(manager.lastClientDisconnectedAt().has_value());
}

TEST(SRTStreamingManager, EachCallerStartsWithTheCounterAtZeroAndSettingsAtItsFirstFrame)
{
    SRTStreamingManager manager;
    FakeListener listener;
    manager.setConnectionFactory(listener.factory());
    manager.startListening(9803);
    // Pass 0 waits for two connections and pass 1 for three, since each departure makes the
    // manager open one more.
    for (int pass = 0; pass < 2; ++pass) {
        auto connection = listener.made.last();
        connection->connected = true;
        connection->pending(std::nullopt);
        ASSERT_TRUE(test::waitUntil([&] { return manager.state() == SRTStreamingManager::State::streaming; }));
        manager.appendVideoFrame(VideoFrame::allocate(VideoFrame::PixelFormat::bgra, 32, 18), MediaTime{pass, 30});
        manager.appendAudio(AudioBuffer::mono(std::vector<float>(480, 0.f), 48'000));
        ASSERT_EQ(connection->record->videoSettings.size(), 1);
        EXPECT_EQ(connection->record->videoSettings[0].maxKeyFrameIntervalSeconds, 1);
        ASSERT_EQ(connection->record->audioTimes.size(), 1);
        // The first buffer has 480 samples; a counter carried over between callers would make the
        // second pass start at 480 instead of 0.
        EXPECT_EQ(connection->record->audioTimes[0].sampleTime, 0);
        connection->connected = false;
        ASSERT_TRUE(test::waitUntil([&] { return listener.made.size() == pass + 2; }));
    }
}

TEST(SRTStreamingManager, ConsoleAddressesAreUpNonLoopbackIPv4InOrderWithDuplicates)
{
    const QList<InterfaceAddress> table{
        {QStringLiteral("lo"), QStringLiteral("127.0.0.1"), true, true, true},
        {QStringLiteral("eth1"), QStringLiteral("10.0.0.9"), true, true, false},
        {QStringLiteral("eth0"), QStringLiteral("192.168.1.20"), true, true, false},
        {QStringLiteral("wlan0"), QStringLiteral("172.16.0.3"), true, false, false},
        {QStringLiteral("eth0"), QStringLiteral("fe80::1"), false, true, false},
        {QStringLiteral("br0"), QStringLiteral("10.0.0.9"), true, true, false},
        {QStringLiteral("tun0"), QString(), true, true, false},
    };
    QStringList addresses;
    for (const NetworkInterfaceOption& option : upIPv4AddressesInOrder(table))
        addresses << option.address;
    EXPECT_EQ(addresses, (QStringList{QStringLiteral("10.0.0.9"), QStringLiteral("192.168.1.20"), QStringLiteral("10.0.0.9")}));
    // Only loopback up: nothing.
    EXPECT_TRUE(upIPv4AddressesInOrder({table[0]}).isEmpty());
    ASSERT_EQ(SRTStreamingManager::profileChoices().size(), 2);
    EXPECT_EQ(SRTStreamingManager::listenerAddress(9710), QStringLiteral("srt://:9710?mode=listener"));
}

}  // namespace

}  // namespace SRTStreamingManagerTest_cpp
}  // namespace corvallet
