// A second launch of the real binary hands its show file and link to the
// running application and ends; SIGTERM then ends the first one through the
// quit flow.
#include "WiredApp.h"
#include "support/HeadlessBinary.h"

#include "project/ProjectManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <csignal>

namespace AppSecondLaunchTest_cpp {

TEST(AppSecondLaunch, HandsItsFilesAndLinksToTheRunningInstance)
{
    const QString binary = QStringLiteral(CORVALLET_BINARY_DIR "/bin/corvallet");
    ASSERT_TRUE(QFile::exists(binary)) << "build the corvallet target first";
    QString show;
    {
        // The application that writes the show lives only in this block, so it is destroyed before
        // the binary starts; just the path in show outlives it.
        corvallet::test::WiredApp writer;
        show = writer.folder + QStringLiteral("/Hamlet.qvshow");
        corvallet::ProjectManager& project = writer.managers->projectManager();
        ASSERT_TRUE(project.writeProject(project.buildProject(writer.managers->appState()), QUrl::fromLocalFile(show)));
    }

    QProcess first;
    QByteArray output;
    ASSERT_TRUE(corvallet::test::startHeadless(first, output)) << output.constData();
    const QString logPath = corvallet::test::logFileNamedIn(output);
    ASSERT_FALSE(logPath.isEmpty());
    // Polls for up to 30 seconds and opens the log afresh on each try, because the first process
    // may still be writing it; a log that cannot be opened yet counts as text not found.
    const auto logHas = [&logPath](const char* text) {
        return corvallet::test::waitUntil([&] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
        }, std::chrono::seconds(30));
    };

    QProcess second;
    second.setProcessEnvironment(corvallet::test::headlessEnvironment());
    second.setProcessChannelMode(QProcess::MergedChannels);
    // Two arguments, the show's path and the link, make the 2 item(s) expected below. With the
    // channels merged, that line is found whether it goes to stdout or stderr.
    second.start(binary, {show, QStringLiteral("corvallet://join/ab-12")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAll().contains("already running; handed over 2 item(s)"));

    EXPECT_TRUE(logHas("Opening show from outside: Hamlet.qvshow"));
    EXPECT_TRUE(logHas("corvallet:// link join received"));
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(30000));
    // On Unix QProcess reports CrashExit for a process that a signal killed, so NormalExit with
    // code 0 shows that SIGTERM was handled and the program ended by itself.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(logHas("App terminating"));
}

}  // namespace AppSecondLaunchTest_cpp
