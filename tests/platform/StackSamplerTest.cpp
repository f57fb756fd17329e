#include "platform/diagnostics/StackSampler.h"

#include "platform/diagnostics/TracerGate.h"

#include "support/StoppedThreadWatch.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace StackSamplerTest_cpp {

using namespace corvallet;

namespace {

// Idle threads, as many as asked, ended and joined however the test ends.
struct IdleThreads {
    std::atomic<bool> release{false};
    std::vector<std::thread> threads;
    explicit IdleThreads(int count)
    {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this] {
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            });
        }
    }
    ~IdleThreads()
    {
        release = true;
        for (std::thread& thread : threads)
            thread.join();
    }
};

// Limits a machine loaded twice over still keeps within.
StackSampler::Options generousLimits()
{
    StackSampler::Options options;
    options.euStackLimit = std::chrono::minutes(2);
    options.gdbLimit = std::chrono::minutes(2);
    return options;
}

QString frames(int count, const QString& prefix = QStringLiteral("f"))
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("#%1  0x00007f00 %2%3").arg(QString::number(i), prefix, QString::number(i)));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

TEST(StackSampler, FindsTheMainThreadInEuStackAndGdbOutput)
{
    struct Case {
        const char* name;
        QString text;
        qint64 pid;
        QString expected;
    };
    const QString euStack = QStringLiteral("PID 500 - process\nTID 501:\n") + frames(2, QStringLiteral("worker"))
        + QStringLiteral("\nTID 500:\n") + frames(3, QStringLiteral("main")) + QStringLiteral("\nTID 502:\n#0  0x1 x\n");
    const QString gdb = QStringLiteral(
        "[New LWP 701]\n\nThread 2 (Thread 0x7f1 (LWP 701) \"worker\"):\n#0  0x1 in poll ()\n\n"
        "Thread 1 (Thread 0x7f0 (LWP 700) \"app\"):\n#0  0x2 in nanosleep () at sleep.c:1\n"
        "#1  0x3 in main () at main.cpp:10\n    args continued\n\n[Inferior 1 (process 700) detached]\n");
    const Case cases[] = {
        {"eu-stack", euStack, 500, QStringLiteral("TID 500:\n") + frames(3, QStringLiteral("main"))},
        {"eu-stack, pid not listed: first thread", euStack, 9, QStringLiteral("TID 501:\n") + frames(2, QStringLiteral("worker"))},
        {"gdb", gdb, 700,
         QStringLiteral("Thread 1 (Thread 0x7f0 (LWP 700) \"app\"):\n#0  0x2 in nanosleep () at sleep.c:1\n"
                        "#1  0x3 in main () at main.cpp:10\n    args continued")},
        {"nothing", QStringLiteral("ptrace: Operation not permitted.\n"), 1, QStringLiteral("(main thread not found in sample)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StackSampler::mainThreadStack(c.text, c.pid), c.expected) << c.name;

    // 40 lines collected: the header, the 24 innermost frames and an ellipsis; 10 stay whole.
    const QString long40 = QStringLiteral("TID 7:\n") + frames(39);
    const QStringList cut = StackSampler::mainThreadStack(long40, 7).split(QLatin1Char('\n'));
    ASSERT_EQ(cut.size(), 26);
    EXPECT_EQ(cut[0], QStringLiteral("TID 7:"));
    EXPECT_EQ(cut[1], QStringLiteral("#0  0x00007f00 f0"));
    EXPECT_EQ(cut[24], QStringLiteral("#23  0x00007f00 f23"));
    EXPECT_EQ(cut[25], QStringLiteral("    \u2026"));
    const QString short10 = QStringLiteral("TID 7:\n") + frames(9);
    EXPECT_EQ(StackSampler::mainThreadStack(short10, 7), short10);
}

TEST(StackSampler, SamplesThisProcessWithEachTool)
{
    struct Case {
        const char* name;
        StackSampler::Options options;
    };
    StackSampler::Options euOnly = generousLimits();
    euOnly.gdbPath = QStringLiteral("/nonexistent/gdb");
    StackSampler::Options gdbOnly = generousLimits();
    gdbOnly.euStackPath = QStringLiteral("/nonexistent/eu-stack");
    const Case cases[] = {{"eu-stack", euOnly}, {"gdb fallback", gdbOnly}};
    const qint64 pid = QCoreApplication::applicationPid();
    for (const Case& c : cases) {
        const StackSampler sampler(c.options);
        if (!sampler.checkAvailable()) {
            ADD_FAILURE() << c.name << " not installed";
            continue;
        }
        const QString path = test::makeTempDir(QStringLiteral("sample")) + QStringLiteral("/hang.txt");
        std::atomic<int> status{-100};
        ASSERT_TRUE(sampler.startSampling(pid, path, [&](int s) { status = s; }));
        ASSERT_TRUE(test::waitUntil([&] { return status != -100; }, std::chrono::seconds(90))) << c.name;
        ASSERT_EQ(status, 0) << c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString stack = StackSampler::mainThreadStack(QString::fromUtf8(file.readAll()), pid);
        EXPECT_TRUE(stack.startsWith(QStringLiteral("TID %1:").arg(pid)) || stack.contains(QStringLiteral("LWP %1").arg(pid)))
            << c.name << ": " << stack.toStdString();
        EXPECT_TRUE(stack.contains(QStringLiteral("#1"))) << c.name;
    }

    StackSampler::Options none;
    none.euStackPath = QStringLiteral("/nonexistent/eu-stack");
    none.gdbPath = QStringLiteral("/nonexistent/gdb");
    EXPECT_FALSE(StackSampler(none).startSampling(pid, QStringLiteral("/tmp/x"), [](int) {}));
}

}  // namespace StackSamplerTest_cpp

namespace StackSamplerTest_cpp {

// This process with many threads, as the application has, sampled by each
// tool: the output passes a pipe's 64 KiB, and the tool, which stops the
// thread that would read a pipe, writes into the file and is ended by a
// process of its own, so the sample completes. The gdb form prints no frame
// arguments.
TEST(StackSampler, SamplesThisProcessWithManyThreadsPastAPipesSize)
{
    const IdleThreads idle(150);
    StackSampler::Options euOnly = generousLimits();
    euOnly.gdbPath = QStringLiteral("/nonexistent/gdb");
    StackSampler::Options gdbOnly = generousLimits();
    gdbOnly.euStackPath = QStringLiteral("/nonexistent/eu-stack");
    const std::pair<const char*, StackSampler::Options> cases[] = {{"eu-stack", euOnly}, {"gdb", gdbOnly}};
    const qint64 pid = QCoreApplication::applicationPid();
    for (const auto& [name, options] : cases) {
        const StackSampler sampler(options);
        if (!sampler.checkAvailable()) {
            ADD_FAILURE() << name << " not installed";
            continue;
        }
        const QString path = test::makeTempDir(QStringLiteral("sample-many")) + QStringLiteral("/all.txt");
        ASSERT_EQ(sampler.sampleToFile(pid, path), 0) << name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray text = file.readAll();
        EXPECT_GT(text.size(), 64 * 1024) << name;
        EXPECT_GE(text.count("\nTID ") + text.count("\nThread "), 150) << name;
        if (std::string(name) == "gdb") {
            EXPECT_FALSE(text.contains("this=0x")) << "frame arguments printed";
        }
    }
}

// While a take records or a stream runs no tool stops this process: the
// sampler refuses at the moment it would start one (the tool here would
// leave a mark), and samples again once the gate is open.
TEST(StackSampler, RefusesToStopThisProcessWhileATakeRecordsOrAStreamRuns)
{
    const QString folder = test::makeTempDir(QStringLiteral("sample-gate"));
    const QString mark = folder + QStringLiteral("/ran");
    const QString tool = folder + QStringLiteral("/eu-stack");
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\ntouch '%1'\necho 'TID 1:'\necho '#0  0x1 f'\n").arg(mark).toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    StackSampler::Options options;
    options.euStackPath = tool;
    options.gdbPath = tool;
    const StackSampler sampler(options);
    const qint64 pid = QCoreApplication::applicationPid();
    for (const TracerGate::Reason reason : {TracerGate::Reason::take, TracerGate::Reason::stream,
                                            TracerGate::Reason::srtStream, TracerGate::Reason::ndiOutput}) {
        TracerGate::setBusy(reason, true);
        EXPECT_FALSE(TracerGate::closedReason().isEmpty());
        EXPECT_EQ(sampler.sampleToFile(pid, folder + QStringLiteral("/x.txt")), StackSampler::refusedWhileBusy);
        EXPECT_FALSE(QFile::exists(mark));
        // Another process is not this one: it may be sampled.
        EXPECT_EQ(sampler.sampleToFile(1, folder + QStringLiteral("/other.txt")), 0);
        EXPECT_TRUE(QFile::remove(mark));
        TracerGate::setBusy(reason, false);
    }
    EXPECT_TRUE(TracerGate::isOpen());
    EXPECT_EQ(sampler.sampleToFile(pid, folder + QStringLiteral("/y.txt")), 0);
    EXPECT_TRUE(QFile::exists(mark));
}

// Why the gate is there: a tool that samples every thread stops them all
// while it runs, as a watcher outside the process sees.
TEST(StackSampler, SamplingEveryThreadStopsThem)
{
    StackSampler::Options euOnly = generousLimits();
    euOnly.gdbPath = QStringLiteral("/nonexistent/gdb");
    const StackSampler sampler(euOnly);
    if (!sampler.checkAvailable())
        CORVALLET_MISSING() << "eu-stack is needed";
    // Threads enough that the stop lasts; a look can still fall between
    // two stops, so a few samples are taken until one is seen.
    const IdleThreads idle(60);
    const QString path = test::makeTempDir(QStringLiteral("sample-stops")) + QStringLiteral("/all.txt");
    test::StoppedThreadWatch::Result watched;
    for (int attempt = 0; attempt < 10 && watched.stoppedLooks == 0; ++attempt) {
        test::StoppedThreadWatch watch;
        ASSERT_TRUE(watch.started());
        ASSERT_EQ(sampler.sampleToFile(QCoreApplication::applicationPid(), path), 0);
        watched = watch.finish();
    }
    EXPECT_GT(watched.stoppedLooks, 0) << "of " << watched.looks << " looks";
}

}  // namespace StackSamplerTest_cpp
