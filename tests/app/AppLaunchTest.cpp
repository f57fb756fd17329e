// Starts the real application binary headless, as `scripts/run` does without a
// display, and stops it the way an operator's Ctrl+C does.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

namespace AppLaunchTest_cpp {

TEST(AppLaunch, RunsHeadlessUntilInterruptedAndLogsItsStart)
{
    const QString binary = QStringLiteral(CORVALLET_BINARY_DIR "/bin/corvallet");
    ASSERT_TRUE(QFile::exists(binary)) << "build the corvallet target first";

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Not a test run as far as the application knows: it starts everything.
    environment.remove(QStringLiteral("CORVALLET_TESTING"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(binary, {});
    ASSERT_TRUE(app.waitForStarted());

    QByteArray output;
    const bool announced = corvallet::test::waitUntil([&] {
        output += app.readAll();
        return output.contains("Log file: ") && output.contains('\n');
    }, std::chrono::seconds(60));
    ASSERT_TRUE(announced) << output.constData();
    EXPECT_EQ(app.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(app.processId()), SIGINT);
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    output += app.readAll();

    const auto match = QRegularExpression(QStringLiteral("Log file: (\\S+)")).match(QString::fromUtf8(output));
    ASSERT_TRUE(match.hasMatch()) << output.constData();
    QFile log(match.captured(1));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(match.captured(1));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("starting")) << text.constData();
    EXPECT_TRUE(text.contains("Quit")) << text.constData();
    // The log lives in the redirected application-support folder.
    EXPECT_TRUE(match.captured(1).startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << qPrintable(match.captured(1));
}

}  // namespace AppLaunchTest_cpp
