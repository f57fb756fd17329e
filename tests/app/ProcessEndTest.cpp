// The end of the application's main while a task of Qt's global pool waits
// on a folder that does not answer (a FAT drive whose fusefat daemon is
// stopped), alone or beside a summary still being written there: the pool
// is waited for within its bound, what is left is said with where it waits,
// and the process ends without its exit handlers instead of waiting in the
// application object's end until the folder answers.

#include "app/quit/ProcessEnd.h"
#include "app/quit/QuitWaits.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserFileWrites.h"
#include "log/AppLogManager.h"
#include "support/FatDrive.h"
#include "support/KilledTakeReports.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace ProcessEndTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

constexpr auto kFolderVariable = "CORVALLET_PROCESS_END_FOLDER";
constexpr auto kGoVariable = "CORVALLET_PROCESS_END_GO";
constexpr auto kSummaryVariable = "CORVALLET_PROCESS_END_SUMMARY";
constexpr auto kExitHandlerLine = "an exit handler ran";

struct EndCase {
    const char* name;
    bool summaryBeingWritten;
};

class ProcessEndWhileAPoolTaskHangs : public ::testing::TestWithParam<EndCase> {};

}  // namespace

// The child: runs only when the test below asks for it by name.
TEST(ProcessEndChild, DISABLED_EndsWhileAPoolTaskWaitsOnTheFolder)
{
    const QString folder = qEnvironmentVariable(kFolderVariable);
    const QString go = qEnvironmentVariable(kGoVariable);
    ASSERT_FALSE(folder.isEmpty() || go.isEmpty()) << "runs only as the child of ProcessEndWhileAPoolTaskHangs";
    std::atexit([] {
        std::printf("%s\n", kExitHandlerLine);
        std::fflush(stdout);
    });
    AppLogManager& log = AppLogManager::shared();
    UserDefaults defaults(test::makeTempDir(QStringLiteral("process-end")) + QStringLiteral("/defaults.json"));
    test::reportKilledTake("log", log.fileURL());
    test::reportKilledTake("ready", QStringLiteral("1"));
    // The parent stops the folder's daemon, then makes this file.
    ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(go); }, 60s));
    const QString report = folder + QStringLiteral("/Gala.pdf");
    QThreadPool::globalInstance()->start([report] {
        QFile file(report);
        if (file.open(QIODevice::WriteOnly))
            file.write("%PDF-1.4");
    });
    if (qEnvironmentVariableIsSet(kSummaryVariable))
        new std::shared_ptr<void>(UserFileWrites::begin(QStringLiteral("Gala.pdf in ") + folder));
    // Once the task waits in the kernel on the folder.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const QuitWaits::Thread& thread : QuitWaits::now().threads)
                if (thread.fuse && thread.file == report)
                    return true;
            return false;
        },
        60s));
    test::reportKilledTake("ending", QStringLiteral("1"));
    ProcessEnd::finish(log, defaults, 0);
    test::reportKilledTake("returned", QStringLiteral("1"));
}

TEST_P(ProcessEndWhileAPoolTaskHangs, SaysWhatItLeavesAndEndsWithoutWaitingForThePool)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16, std::chrono::seconds(200));
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const auto folderBack = qScopeGuard([&] { daemon.resume(); });
    const QString folder = test::fatDriveFolder() + QStringLiteral("/Desktop");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString go = test::makeTempDir(QStringLiteral("process-end-go")) + QStringLiteral("/go");

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), folder);
    environment.insert(QString::fromLatin1(kGoVariable), go);
    if (GetParam().summaryBeingWritten)
        environment.insert(QString::fromLatin1(kSummaryVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=ProcessEndChild.DISABLED_EndsWhileAPoolTaskWaitsOnTheFolder")});
    ASSERT_TRUE(child.waitForStarted(30000));
    QString output;
    QHash<QString, QString> said;
    const auto childSaid = [&](const char* key) {
        return test::waitUntil(
                   [&] {
                       child.waitForReadyRead(10);
                       for (const test::KilledTakeReport& line : test::readKilledTakeReports(child, output))
                           said.insert(line.key, line.value);
                       return said.contains(QString::fromLatin1(key)) || child.state() != QProcess::Running;
                   },
                   120s)
            && said.contains(QString::fromLatin1(key));
    };
    ASSERT_TRUE(childSaid("ready")) << output.toStdString();
    daemon.stop();
    {
        QFile made(go);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(childSaid("ending")) << output.toStdString();

    // While the folder still does not answer, the log says what is left and
    // where it waits, and that the process ends.
    const QString logPath = said.value(QStringLiteral("log"));
    QString text;
    const QString poolLine = QStringLiteral(
        "The quit leaves 1 task(s) of the shared thread pool unfinished after 2 s, waiting in open on %1/Gala.pdf; the "
        "process ends without them.")
                                 .arg(folder);
    const QString endLine = QStringLiteral("The process ends with work still under way (%1 in all): ")
                                .arg(GetParam().summaryBeingWritten ? 2 : 1);
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile log(logPath);
            text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
            return text.contains(endLine);
        },
        120s))
        << text.toStdString() << "\n" << output.toStdString();
    EXPECT_TRUE(text.contains(poolLine)) << text.toStdString();
    if (GetParam().summaryBeingWritten)
        EXPECT_TRUE(text.contains(QStringLiteral("the writing of Gala.pdf in ") + folder)) << text.toStdString();

    // The process ends once the kernel lets its held thread go, by itself,
    // never through the exit handlers nor back into its main.
    daemon.resume();
    // (The log's wait above may already have seen it end: waitForFinished
    // answers false for a process already finished.)
    ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(120000)) << output.toStdString();
    output += QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("killed-take returned"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QString::fromLatin1(kExitHandlerLine))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, ProcessEndWhileAPoolTaskHangs,
                         ::testing::Values(EndCase{"APoolTaskAlone", false},
                                           EndCase{"BesideASummaryBeingWritten", true}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

}  // namespace ProcessEndTest_cpp
