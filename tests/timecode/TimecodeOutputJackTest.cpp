// The timecode output's MTC on a JACK dummy server: the manager's end while
// its queue waits on a stalled server to open the MTC source.

#include "timecode/TimecodeOutputManager.h"

#include "foundation/UserDefaults.h"
#include "platform/midi/MidiOutput.h"
#include "support/JackDummyServer.h"
#include "support/TestSupport.h"
#include "support/ThreadReadingASocket.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

namespace TimecodeOutputJackTest_cpp {

using namespace corvallet;

namespace {

QString jackPorts()
{
    QProcess lsp;
    lsp.start(QStringLiteral("jack_lsp"), {});
    lsp.waitForFinished(30000);
    return QString::fromUtf8(lsp.readAllStandardOutput());
}

// The output ends at once on the main thread while its queue waits on a
// stalled server (stopped, as one that hangs) to open its MTC source; once
// the server goes on, the queue finishes that work and ends, and the
// source's client leaves the server.
TEST(TimecodeOutputManagerJack, EndsAtOnceWhileItsMTCSourceOpensOnAStalledServer)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << "JACK unavailable: " << server.failure();
    UserDefaults defaults(test::makeTempDir() + QStringLiteral("/defaults.json"));
    TimecodeOutputManager::Options options;
    options.defaults = &defaults;
    options.log = [](const QString&, const QString&, const QString&) {};
    options.telemetry = [](const QString&, const QString&, const QString&) {};
    options.makeMidiOutput = [] {
        return std::make_unique<MidiOutput>(MidiOutput::timecodeClientName(), MidiOutput::timecodePortName(),
                                            MidiBackend::jack);
    };
    const std::set<pid_t> earlier = test::threadIds();
    auto manager = std::make_unique<TimecodeOutputManager>(std::move(options));
    // Its queue's thread (not one an earlier owner's queue left to end by
    // itself), before libjack's threads named after it.
    const QByteArray queueName = test::threadName(QStringLiteral("com.corvallet.tc-out"));
    QByteArray queueThread;
    ASSERT_TRUE(test::waitUntil([&] { return !(queueThread = test::firstThreadNamed(queueName, earlier)).isEmpty(); }));

    server.pauseServer();
    manager->setMtcEnabled(true);
    manager->setPlaybackActive(true);
    manager->feed(QStringLiteral("05:00:00:00"), false, 25);
    const bool waiting =
        test::waitUntil([&] { return test::threadReadsASocket(queueThread); }, std::chrono::seconds(60));
    if (!waiting)
        server.resumeServer();
    ASSERT_TRUE(waiting) << "the MTC source's opening did not come to wait on the stalled server";

    EXPECT_TRUE(server.returnsHereWhilePaused([&] { manager.reset(); }))
        << "the output's end waited for the stalled server";
    // The queue ends by itself once the opening and the release after it are
    // done, and the source's client has left the server by then.
    EXPECT_TRUE(test::waitUntil([&] { return !test::threadRuns(queueThread); }, std::chrono::seconds(60)));
    const QString client = MidiOutput::timecodeClientName() + QLatin1Char(':');
    EXPECT_TRUE(test::waitUntil([&] { return !jackPorts().contains(client); }, std::chrono::seconds(60)))
        << jackPorts().toStdString();
}

}  // namespace

}  // namespace TimecodeOutputJackTest_cpp
