#include "platform/diagnostics/StackSampler.h"
#include "platform/diagnostics/ThreadStack.h"

#include "support/StoppedThreadWatch.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace ThreadStackTest_cpp {

using namespace corvallet;

namespace {

std::atomic<bool> g_release{false};
std::atomic<bool> g_holding{false};

// Where the main thread is held: the name the stack must show.
[[gnu::noinline]] void threadStackTestHoldsTheMainThread()
{
    g_holding = true;
    while (!g_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_holding = false;
    asm volatile("" ::: "memory");  // no tail call: the frame stays
}

// A worker that keeps counting until told to stop.
struct Counter {
    std::atomic<bool> stop{false};
    std::atomic<long> count{0};
    std::thread thread{[this] {
        while (!stop.load())
            count.fetch_add(1);
    }};
    ~Counter()
    {
        stop = true;
        thread.join();
    }
};

}  // namespace

// The main thread held in a known function: its stack, taken from another
// thread by the signal, names that function; no thread of the process is
// ever stopped meanwhile (watched from outside it), and a busy worker keeps
// counting through the whole capture.
TEST(ThreadStack, TakesTheMainThreadsStackWithoutStoppingAnyOtherThread)
{
    ASSERT_TRUE(ThreadStack::prepare());
    EXPECT_GE(ThreadStack::signalNumber(), SIGRTMIN);
    Counter counter;
    g_release = false;
    std::atomic<bool> done{false};
    QString text;
    long countBefore = 0;
    long countAfter = 0;
    test::StoppedThreadWatch watch;
    ASSERT_TRUE(watch.started());
    std::thread sampler([&] {
        while (!g_holding.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        countBefore = counter.count.load();
        const QString path = test::makeTempDir(QStringLiteral("thread-stack")) + QStringLiteral("/hang.txt");
        if (ThreadStack::writeMainThreadStack(path, std::chrono::seconds(30)) == 0) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                text = QString::fromUtf8(file.readAll());
        }
        countAfter = counter.count.load();
        g_release = true;
        done = true;
    });
    threadStackTestHoldsTheMainThread();
    sampler.join();
    const test::StoppedThreadWatch::Result watched = watch.finish();

    const qint64 pid = ::getpid();
    EXPECT_GT(watched.looks, 0);
    EXPECT_EQ(watched.stoppedLooks, 0) << "a thread was stopped while the stack was taken";
    EXPECT_GT(countAfter, countBefore);
    const QString stack = StackSampler::mainThreadStack(text, pid);
    EXPECT_TRUE(stack.startsWith(QStringLiteral("TID %1:").arg(pid))) << text.toStdString();
    EXPECT_TRUE(stack.contains(QStringLiteral("threadStackTestHoldsTheMainThread"))) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("\nTID ")), 1) << "only the main thread is taken";
    EXPECT_TRUE(text.contains(QStringLiteral("no other thread was stopped")));
}

// A thread that never runs the handler (here: it blocks the signal) is not
// waited for past the limit, and a later request still works.
TEST(ThreadStack, AThreadThatDoesNotAnswerIsGivenUpAtTheLimit)
{
    ASSERT_TRUE(ThreadStack::prepare());
    std::atomic<pid_t> tid{0};
    std::atomic<bool> release{false};
    std::thread blocked([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, ThreadStack::signalNumber());
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        tid = pid_t(::syscall(SYS_gettid));
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The signal left pending is let in, and answers no one.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    });
    ASSERT_TRUE(test::waitUntil([&] { return tid.load() != 0; }));
    const auto refused = ThreadStack::capture(tid, std::chrono::milliseconds(200));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains(QStringLiteral("did not answer"))) << refused.error().message.toStdString();
    release = true;
    blocked.join();

    const auto answered = ThreadStack::capture(::getpid(), std::chrono::seconds(30));
    ASSERT_TRUE(answered) << answered.error().message.toStdString();
    EXPECT_FALSE(answered->empty());
}

// The frames in the form the hang report reads: "TID <n>:" then one line per
// frame, names and modules where known.
TEST(ThreadStack, DescribesFramesAsTheHangReportReadsThem)
{
    std::vector<ThreadStack::Frame> frames(3);
    frames[0] = {0x1000, QStringLiteral("/usr/lib/libc.so.6"), 0x200, QStringLiteral("poll"), 0x10};
    frames[1] = {0x2000, QStringLiteral("/opt/app"), 0x300, QString(), 0};
    frames[2] = {0x3000, QString(), 0, QString(), 0};
    const QString text = ThreadStack::describe(42, frames);
    EXPECT_EQ(text, QStringLiteral("TID 42:\n"
                                   "#0  0x0000000000001000 poll+0x10 - /usr/lib/libc.so.6+0x200\n"
                                   "#1  0x0000000000002000 - /opt/app+0x300\n"
                                   "#2  0x0000000000003000\n"));
    EXPECT_EQ(StackSampler::mainThreadStack(text, 42), text.trimmed());
}

}  // namespace ThreadStackTest_cpp
