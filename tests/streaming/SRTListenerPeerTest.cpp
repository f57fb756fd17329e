// The SRT listener against a real caller: srt-live-transmit connects as a
// console would and writes what it receives to a file; ffprobe reads it.

#include "streaming/SRTStreamingManager.h"

#include "StreamingPeerFeed.h"
#include "support/LogCapture.h"
#include "support/StreamingPeers.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvallet {
namespace SRTListenerPeerTest_cpp {

namespace {

// Runs the real listener over local SRT with media fed in real time, then judges the files
// srt-live-transmit wrote by their size and by what ffprobe finds in them. The first test takes
// one manager through serving, refusing, listening again, serving again and stopping on the same
// port; the second occupies the UDP port beforehand to force the failure path. Consoles are child
// processes owned by the test, and the files are probed only after both served consoles have
// ended.
class SRTListenerPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::hasTool(QStringLiteral("srt-live-transmit")) || !test::hasTool(QStringLiteral("ffprobe")))
            CORVALLET_MISSING() << "srt-live-transmit and ffprobe are needed (scripts/install-deps)";
    }

    // A caller writing what it receives into `file`.
    static std::unique_ptr<QProcess> caller(int port, const QString& file)
    {
        auto process = std::make_unique<QProcess>();
        process->setStandardOutputFile(file);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStringLiteral("srt-live-transmit"),
                       {QStringLiteral("-a:no"), QStringLiteral("-q"),
                        QStringLiteral("srt://127.0.0.1:%1?mode=caller").arg(port), QStringLiteral("file://con")});
        process->waitForStarted(10'000);
        return process;
    }
    // Asks the tool to quit first and kills it only after 10 s without an exit. A process that has
    // already ended is left as it is, so this may follow a stop() that made the tool quit.
    static void end(QProcess& process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10'000)) {
                process.kill();
                process.waitForFinished(10'000);
            }
        }
    }
};

TEST_F(SRTListenerPeer, AConsoleReceivesH264AndAACInMPEGTSAndTheListenerServesOneAtATime)
{
    test::LogCapture log(SRTStreamingManager::logCategory());
    SRTStreamingManager manager;
    const int port = test::freeLocalPort();
    manager.startListening(port);
    ASSERT_EQ(manager.state(), SRTStreamingManager::State::listening);

    const QString folder = test::makeTempDir(QStringLiteral("srt"));
    const QString first = folder + QStringLiteral("/first.ts");
    auto console = caller(port, first);
    ASSERT_TRUE(test::waitUntil([&] { return manager.state() == SRTStreamingManager::State::streaming; },
                                std::chrono::seconds(30)));
    // Frames 0 to 44 at 30 per second take about 1.5 s of real time, so the file is filling while
    // this call runs.
    test::feedProgramme(manager, 0, 45);

    // A second console while the first is served is refused, not kept waiting.
    const QString second = folder + QStringLiteral("/second.ts");
    auto late = caller(port, second);
    // Continues at frame 45 so that capture times keep rising for the first console while the
    // second one tries to connect.
    test::feedProgramme(manager, 45, 45);
    ASSERT_TRUE(late->waitForFinished(30'000));
    EXPECT_EQ(QFileInfo(second).size(), 0);
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::streaming);

    ASSERT_GT(QFileInfo(first).size(), 10'000);
    end(*console);
    // The caller gone, the listener listens again and a new caller is served.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            // Media keeps flowing during the wait: each poll hands over frames 90 and 91 again,
            // about 66 ms of programme.
            test::feedProgramme(manager, 90, 2);
            return manager.state() == SRTStreamingManager::State::listening;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(manager.lastClientDisconnectedAt().has_value());
    ASSERT_TRUE(log.waitForLine(QStringLiteral("INFO Client disconnected, re-listening")));
    // One connection only, although two consoles have called by now: the refused one must not be
    // logged as a client.
    EXPECT_EQ(log.count(QStringLiteral("INFO Client connected, streaming")), 1);

    const QString third = folder + QStringLiteral("/third.ts");
    auto again = caller(port, third);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            test::feedProgramme(manager, 100, 2);
            return manager.state() == SRTStreamingManager::State::streaming;
        },
        std::chrono::seconds(30)));
    test::feedProgramme(manager, 110, 30);
    EXPECT_TRUE(test::waitUntil([&] { return QFileInfo(third).size() > 5'000; }));
    manager.stop();
    EXPECT_EQ(manager.state(), SRTStreamingManager::State::idle);
    end(*again);

    for (const QString& file : {first, third}) {
        SCOPED_TRACE(file.toStdString());
        const QJsonObject report = test::ffprobeReport(file);
        EXPECT_EQ(test::streamOfType(report, QStringLiteral("video")).value(QStringLiteral("codec_name")).toString(),
                  QStringLiteral("h264"));
        EXPECT_EQ(test::streamOfType(report, QStringLiteral("audio")).value(QStringLiteral("codec_name")).toString(),
                  QStringLiteral("aac"));
    }
    QProcess format;
    // csv=p=0 drops the section name, leaving just the format name to compare.
    format.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                             QStringLiteral("format=format_name"), QStringLiteral("-of"),
                                             QStringLiteral("csv=p=0"), first});
    ASSERT_TRUE(format.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(format.readAllStandardOutput()).trimmed(), QStringLiteral("mpegts"));
}

TEST_F(SRTListenerPeer, APortTakenByAnotherProgramEndsListeningWithListenerFailed)
{
    // SRT runs over UDP, so a datagram socket is enough to occupy the port. The port in the zeroed
    // address is 0, which lets the kernel pick a free one; getsockname then reads it back in
    // network byte order.
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);

    test::LogCapture log(SRTStreamingManager::logCategory());
    SRTStreamingManager manager;
    manager.startListening(port);
    ASSERT_TRUE(test::waitUntil([&] { return manager.state() == SRTStreamingManager::State::idle; }));
    ASSERT_TRUE(manager.streamError().has_value());
    EXPECT_TRUE(log.waitForLine(QStringLiteral("ERROR Listener failed: ") + *manager.streamError()));
    ::close(taken);
}

}  // namespace

}  // namespace SRTListenerPeerTest_cpp
}  // namespace corvallet
