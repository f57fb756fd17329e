#include "platform/diagnostics/StackSampler.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

namespace StackSamplerTest_cpp {

using namespace corvallet;

namespace {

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
    StackSampler::Options euOnly;
    euOnly.gdbPath = QStringLiteral("/nonexistent/gdb");
    StackSampler::Options gdbOnly;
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
