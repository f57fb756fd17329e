// A JACK input's own client across an outage of its server: the server is
// killed under a running capture and started again, and the capture opened
// again. The gone client's hand-over is left as it was while libjack may
// still reach it, and freed once libjack has let go of that client (at the
// next open): an outage costs no memory for the life of the process.
//
// In this program: libjack frees every client of a process whose server
// died at the next client the process opens.

#include "platform/media/JackCaptureClient.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>

namespace JackCaptureOutageTest_cpp {

using namespace corvallet;

namespace {

class JackCaptureOutage : public test::JackServerSuite {};

// What the heap holds in blocks of their own (the hand-overs' size).
std::size_t mappedHeapBytes()
{
    return mallinfo2().hblkhd;
}

}  // namespace

TEST_F(JackCaptureOutage, AGoneClientsHandOverIsFreedOnceLibjackLetsGoOfIt)
{
    const QString name = QStringLiteral("outage-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const std::size_t empty = mappedHeapBytes();
    Expected<std::unique_ptr<JackCaptureClient>> first = JackCaptureClient::open(name, 2);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    ASSERT_TRUE((*first)->start());
    // A hand-over of two seconds of two channels, and more.
    const std::size_t handOver = mappedHeapBytes() - empty;
    ASSERT_GT(handOver, std::size_t(48000) * 2 * 2 * sizeof(float) / 2);

    s_server->killServer();
    JackCaptureClient::Block block;
    ASSERT_TRUE(test::waitUntil(
        [&] { return (*first)->read(block, std::chrono::milliseconds(100)) == JackCaptureClient::Read::serverGone; },
        std::chrono::seconds(30)));
    first->reset();
    ASSERT_TRUE(s_server->restartServer()) << s_server->failure();

    // The next open lets libjack free the gone client; its hand-over goes
    // with it, and the new capture's own goes at its close.
    Expected<std::unique_ptr<JackCaptureClient>> second = JackCaptureClient::open(name, 2);
    ASSERT_TRUE(second) << second.error().message.toStdString();
    second->reset();
    EXPECT_LT(mappedHeapBytes(), empty + handOver / 2)
        << "the gone client's hand-over of " << handOver << " bytes is still held";
}

}  // namespace JackCaptureOutageTest_cpp
