// The process-wide log at the end of a process that never destroys its
// application object (one that calls exit(), a fuzz driver): every line
// queued reaches the file before exit tears down the statics a line is
// formatted with (Qt's calendars and locales), and the process ends cleanly.

#include "log/AppLogManager.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace AppLogExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_LOG_EXIT_CHILD";
constexpr int kLines = 2000;

}  // namespace

// The child of the test below: queues its lines on the shared log and ends
// the process with exit() from inside the case, so the application object on
// main()'s stack never goes. It runs only when that test asks for it by name.
TEST(AppLogExitChild, DISABLED_ExitsWithLinesQueued)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of AppLogExit";
    AppLogManager& log = AppLogManager::shared();
    std::fprintf(stderr, "log file: %s\n", qPrintable(log.fileURL()));
    std::fflush(stderr);
    for (int i = 0; i < kLines; ++i)
        log.info(QStringLiteral("exit"), QStringLiteral("queued line %1").arg(i));
    std::exit(0);
}

// Before, the shared log drained only as the application object went: in a
// process that ends without that, its queue went on formatting lines while
// exit freed Qt's calendar data (the director records' fuzz replay died of
// it now and then), and the lines still queued never reached the file.
TEST(AppLogExit, EveryQueuedLineReachesTheFileWhenTheProcessExitsWithoutItsApplicationObjectGoing)
{
    QProcessEnvironment extra;
    // The child's folders inside this test's own, removed with it.
    extra.insert(QStringLiteral("CORVALLET_TEST_BASE_TMPDIR"), test::makeTempDir(QStringLiteral("log-exit")));
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("AppLogExitChild.DISABLED_ExitsWithLinesQueued"),
                               QString::fromLatin1(kChildVariable), QStringLiteral("1"), std::chrono::seconds(120), extra);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("log file: (\\S+)")).match(child.output);
    ASSERT_TRUE(named.hasMatch()) << child.output.toStdString();
    QFile file(named.captured(1));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << named.captured(1).toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("[INFO] exit: queued line ")), kLines);
    EXPECT_TRUE(text.contains(QStringLiteral("queued line %1\n").arg(kLines - 1)));
}

}  // namespace AppLogExitTest_cpp
