// Starts the real application binary headless, as `scripts/run` does without a
// display, and stops it the way an operator's Ctrl+C does.
#include "support/HeadlessBinary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <csignal>

namespace AppLaunchTest_cpp {

TEST(AppLaunch, RunsHeadlessUntilInterruptedAndLogsItsStart)
{
    ASSERT_TRUE(QFile::exists(corvallet::test::corvalletBinary())) << "build the corvallet target first";

    QProcess app;
    QByteArray output;
    ASSERT_TRUE(corvallet::test::startHeadless(app, output)) << output.constData();
    EXPECT_EQ(app.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(app.processId()), SIGINT);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    output += app.readAll();

    const QString logPath = corvallet::test::logFileNamedIn(output);
    ASSERT_FALSE(logPath.isEmpty()) << output.constData();
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(logPath);
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("starting")) << text.constData();
    EXPECT_TRUE(text.contains("Quit")) << text.constData();
    // The log lives in the redirected application-support folder.
    EXPECT_TRUE(logPath.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << qPrintable(logPath);
}

}  // namespace AppLaunchTest_cpp
