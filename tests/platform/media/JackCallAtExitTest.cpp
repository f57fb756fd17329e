// A process that ends while one of its threads is inside libjack's client
// open or close (a capture's reopen retry on a camera queue, a sound stream
// closed as its window went, waiting on a server that does not answer): the
// exit handlers, libjack's among them (they free the lock the open and close
// hold), never run under the call; the process ends without them, with
// main's status.

#include "foundation/LeftBehindWork.h"
#include "platform/audio/RtAudioSystem.h"
#include "platform/media/JackCaptureClient.h"
#include "platform/media/JackProbeClient.h"

#include "support/JackDummyServer.h"
#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace JackCallAtExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_JACK_CALL_AT_EXIT_CHILD";
constexpr const char* kServerVariable = "CORVALLET_JACK_CALL_AT_EXIT_SERVER";
constexpr const char* kExitHandlersRan = "the exit handlers ran with the JACK call under way";

void tellTheExitHandlersRan()
{
    std::fprintf(stderr, "%s\n", kExitHandlersRan);
    std::fflush(stderr);
}

// Whether the thread `tid` of this process sleeps (its state in
// /proc/self/task/<tid>/stat is "S").
bool sleeps(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype after = line.lastIndexOf(')');
    return after > 0 && line.mid(after + 2, 1) == "S";
}

// The child ran its test whole and ended with its status at once, without
// its exit handlers, saying which call was still under way.
void expectEndedWithoutExitHandlers(const test::TestProgramRun& child, const QString& underWay)
{
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("Ending the process without its exit handlers: %1 has not returned.")
                                          .arg(underWay)))
        << child.output.toStdString();
    EXPECT_FALSE(child.output.contains(QLatin1String(kExitHandlersRan))) << child.output.toStdString();
}

}  // namespace

// The child of the test below: a thread opens a JACK capture on the server
// the parent stopped, and the test returns once that thread sleeps inside
// the open. It runs only when that test asks for it by name.
TEST(JackCallAtExitChild, DISABLED_ReturnsWhileACaptureOpenWaitsOnTheServer)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of JackCallAtExitJack";
    // Before the first JACK call: it runs after every exit handler set up
    // later, libjack's own static objects' excepted.
    std::atexit(tellTheExitHandlersRan);
    static std::atomic<pid_t> caller{0};
    static std::atomic<bool> returned{false};
    std::thread([] {
        caller = ::gettid();
        (void)JackCaptureClient::open(QStringLiteral("Corvallet exit test"), 1);
        returned = true;
    }).detach();
    ASSERT_TRUE(test::waitUntil([] { return returned.load() || (caller.load() > 0 && sleeps(caller.load())); },
                                std::chrono::seconds(60)));
    ASSERT_FALSE(returned.load()) << "the open returned with its server stopped";
}

// The child of the second test below: a sound stream opened on the
// parent's server, which the child then stops, and closed; the test returns
// once the close is under way.
TEST(JackCallAtExitChild, DISABLED_ReturnsWhileAStreamCloseWaitsOnTheServer)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of JackCallAtExitJack";
    const pid_t server = pid_t(qEnvironmentVariableIntValue(kServerVariable));
    ASSERT_GT(server, 0);
    std::atexit(tellTheExitHandlersRan);
    const std::unique_ptr<RtAudioSystem> system = RtAudioSystem::create(AudioBackend::jack);
    AudioOutputConfig config;
    config.clientName = QStringLiteral("Corvallet exit test");
    auto opened = system->openOutput(config);
    ASSERT_TRUE(opened.hasValue()) << opened.error().message.toStdString();
    // Stopped whole before the close: a server thread still running would
    // answer it.
    ASSERT_TRUE(test::stopProcess(server)) << "the JACK server did not stop";
    std::shared_ptr<AudioOutputStream> stream = std::move(opened.value());
    stream.reset();
    ASSERT_TRUE(test::waitUntil(
        [] { return LeftBehindWork::oldestRunning() == QStringLiteral("a JACK stream's close"); },
        std::chrono::seconds(60)))
        << "the stream's close was never held as a call under way";
}

// Said by the child below as its process ends: whether the look its thread
// was left waiting to make was made.
constexpr const char* kLookMade = "the look at the JACK server at the process's end was made";
constexpr const char* kLookNotMade = "the look at the JACK server at the process's end was not made";

// The child of the third test below: a thread its test leaves behind looks
// at the JACK server as the process ends (once the application object is
// going, after every test has run), as a look queued behind one that hung
// comes when its owner has gone; an exit handler of the child's, run before
// libjack's, waits for that look and says whether it was made.
TEST(JackCallAtExitChild, DISABLED_LeavesAThreadThatLooksAtTheServerAsTheProcessEnds)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of JackCallAtExitJack";
    static std::atomic<bool> applicationGone{false};
    static std::atomic<int> look{0};  // 0: not yet, 1: made, 2: not made
    std::atexit([] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (look.load() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::fprintf(stderr, "%s\n", look.load() == 1 ? kLookMade : look.load() == 2 ? kLookNotMade : "no look came");
        std::fflush(stderr);
    });
    // Goes with the application object, at the end of main.
    auto* marker = new QObject(QCoreApplication::instance());
    QObject::connect(marker, &QObject::destroyed, [] { applicationGone = true; });
    std::thread([] {
        while (!applicationGone.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool made = false;
        JackProbeClient::withClient([&made](jack_client_t*) { made = true; });
        look = made ? 1 : 2;
    }).detach();
    // The server answers looks while the test runs.
    bool answered = false;
    ASSERT_TRUE(JackProbeClient::withClient([&answered](jack_client_t*) { answered = true; }));
    EXPECT_TRUE(answered);
}

// Before, the process ran its exit handlers as it ended, libjack's freeing
// the lock of client opens under the thread that held it: the FAT drive's
// re-run of the unfinished takes' test aborted now and then at exit
// ("double free or corruption").
TEST(JackCallAtExitJack, AProcessEndingWhileAJackOpenIsUnderWayEndsWithoutItsExitHandlers)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    ASSERT_TRUE(server.pauseServer()) << "the JACK server did not stop";
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("JackCallAtExitChild.DISABLED_ReturnsWhileACaptureOpenWaitsOnTheServer"),
                               QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    server.resumeServer();
    expectEndedWithoutExitHandlers(child, QStringLiteral("a JACK client's open (Corvallet exit test)"));
}

// Before, a stream's close in its first seconds was not held: the exit
// handlers ran under it.
TEST(JackCallAtExitJack, AProcessEndingWhileAStreamCloseIsUnderWayEndsWithoutItsExitHandlers)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    QProcessEnvironment extra;
    extra.insert(QString::fromLatin1(kServerVariable), QString::number(server.processId()));
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("JackCallAtExitChild.DISABLED_ReturnsWhileAStreamCloseWaitsOnTheServer"),
                               QString::fromLatin1(kChildVariable), QStringLiteral("1"), std::chrono::seconds(120),
                               extra);
    server.resumeServer();
    expectEndedWithoutExitHandlers(child, QStringLiteral("a JACK stream's close"));
}

// Before, a test program's end marked the process ending only when work
// was still under way at that moment: a look a thread was left waiting to
// make came after it, as the exit handlers tore libjack down (the unfinished
// takes' re-run aborted now and then at exit, "double free or corruption",
// after libjack's shared-memory destructors). A process that ends makes no
// such look, and ends with its status.
TEST(JackCallAtExitJack, ALookAThreadWasLeftToMakeAsTheProcessEndsIsNotMade)
{
    test::JackDummyServer server;
    if (!server.isRunning())
        CORVALLET_MISSING() << server.failure();
    const test::TestProgramRun child = test::rerunTestProgram(
        QStringLiteral("JackCallAtExitChild.DISABLED_LeavesAThreadThatLooksAtTheServerAsTheProcessEnds"),
        QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QLatin1String(kLookNotMade))) << child.output.toStdString();
}

}  // namespace JackCallAtExitTest_cpp
