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

// --help and --version answer and end at once, as every Linux program's do:
// nothing starts (no log, no server on the default ports); an option the
// program does not know is an error. Each case runs beside a running
// instance's absence: had the application started, it would run until
// interrupted and never exit by itself.
TEST(AppLaunch, HelpAndVersionAnswerAndEndAndAnUnknownOptionIsAnError)
{
    ASSERT_TRUE(QFile::exists(corvallet::test::corvalletBinary())) << "build the corvallet target first";
    struct Case {
        QStringList arguments;
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {{QStringLiteral("--version")}, 0, "Corvallet ", ""},
        {{QStringLiteral("-v")}, 0, "Corvallet ", ""},
        {{QStringLiteral("--help")}, 0, "Usage: corvallet [OPTION]...", ""},
        {{QStringLiteral("-h")}, 0, "--version  show the version and exit", ""},
        {{QStringLiteral("show.corvallet"), QStringLiteral("--help")}, 0, "Usage: corvallet", ""},
        {{QStringLiteral("--bogus")}, 2, "", "corvallet: unknown option '--bogus'"},
        {{QStringLiteral("-x")}, 2, "", "Try 'corvallet --help'"},
    };
    for (const Case& c : cases) {
        const QString name = c.arguments.join(QLatin1Char(' '));
        QProcess app;
        app.setProcessEnvironment(corvallet::test::headlessEnvironment());
        app.start(corvallet::test::corvalletBinary(), c.arguments);
        ASSERT_TRUE(app.waitForStarted()) << qPrintable(name);
        // Long enough for a loaded machine to print and exit; an application
        // that started instead never exits by itself.
        if (!app.waitForFinished(120000)) {
            ::kill(static_cast<pid_t>(app.processId()), SIGINT);
            app.waitForFinished(30000);
            ADD_FAILURE() << qPrintable(name) << " started the application: " << app.readAll().constData();
            continue;
        }
        const QByteArray out = app.readAllStandardOutput();
        const QByteArray err = app.readAllStandardError();
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << qPrintable(name);
        EXPECT_EQ(app.exitCode(), c.exitCode) << qPrintable(name) << err.constData();
        EXPECT_TRUE(out.contains(c.out)) << qPrintable(name) << ": " << out.constData();
        EXPECT_TRUE(err.contains(c.err)) << qPrintable(name) << ": " << err.constData();
        EXPECT_FALSE(out.contains("Log file: ")) << qPrintable(name) << ": " << out.constData();
    }
}

}  // namespace AppLaunchTest_cpp
