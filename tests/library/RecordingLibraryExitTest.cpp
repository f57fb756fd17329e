// The process-wide recording library at the end of a process: its worker,
// reading a take when the application object goes, ends before exit tears
// down the statics its reading uses (Qt's, the child spawner's); a reading
// held up by a folder that does not answer is left behind, and the process
// still ends.

#include "library/RecordingLibraryManager.h"
#include "model/SidecarData.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace RecordingLibraryExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_LIBRARY_EXIT_CHILD";

// The take reader waits on this pipe: a folder that answers once its write
// end closes, or never.
int g_gate[2] = {-1, -1};
std::atomic<pid_t> g_readerThread{0};

void answerTheFolder()
{
    ::close(g_gate[1]);
}

// Runs at exit, after the application object has gone and before the
// process' statics are torn down.
void tellWhetherTheReaderLives()
{
    const std::string task = "/proc/self/task/" + std::to_string(g_readerThread.load());
    std::fprintf(stderr, "the library's reader at exit: %s\n", ::access(task.c_str(), F_OK) == 0 ? "running" : "ended");
    std::fflush(stderr);
}

}  // namespace

// The child of the test below: the shared library reads a take (its reader
// waiting on a folder) when the test returns and the application object
// goes. "answers": the folder answers as the application object goes. It
// runs only when that test asks for it by name.
TEST(RecordingLibraryExitChild, DISABLED_LeavesTheLibraryReadingATake)
{
    const QString folderAnswers = qEnvironmentVariable(kChildVariable);
    ASSERT_FALSE(folderAnswers.isEmpty())
        << "runs only as the child of RecordingLibraryExit, which tells it whether the folder answers";
    ASSERT_EQ(::pipe(g_gate), 0);
    RecordingLibraryManager& library = RecordingLibraryManager::shared();
    TakeFileReader reader;
    reader.loadCueDocument = [](const QString&) -> std::optional<SidecarData> {
        g_readerThread = ::gettid();
        char byte = 0;
        while (::read(g_gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    };
    library.setTakeFileReader(reader);
    const QString folder = test::makeTempDir();
    library.addRecording(folder + QStringLiteral("/first.mp4"));
    library.addRecording(folder + QStringLiteral("/second.mp4"));
    ASSERT_TRUE(test::waitUntil([] { return g_readerThread.load() != 0; }));
    // Registered after the library's own: runs before it.
    if (folderAnswers == QStringLiteral("answers"))
        qAddPostRoutine(answerTheFolder);
    std::atexit(tellWhetherTheReaderLives);
}

// Before, the library's worker went on reading (a child process for the
// take's cue document, the mount table) while exit freed the statics it
// used, and the process aborted now and then with a corrupted heap.
TEST(RecordingLibraryExit, TheSharedLibrarysWorkEndsAsTheApplicationObjectGoesAndAHungReadIsLeftBehind)
{
    struct Case {
        QString folder;
        QString readerAtExit;
    };
    const Case cases[] = {
        {QStringLiteral("answers"), QStringLiteral("ended")},
        {QStringLiteral("hangs"), QStringLiteral("running")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // Generous: the child needs a few seconds; a hang never ends.
        const test::TestProgramRun child =
            test::rerunTestProgram(QStringLiteral("RecordingLibraryExitChild.DISABLED_LeavesTheLibraryReadingATake"),
                                   QString::fromLatin1(kChildVariable), c.folder);
        ASSERT_TRUE(child.started);
        ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
        EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
        EXPECT_TRUE(child.output.contains(QStringLiteral("the library's reader at exit: ") + c.readerAtExit))
            << child.output.toStdString();
        EXPECT_FALSE(child.output.contains(QStringLiteral("work dropped"))) << child.output.toStdString();
    }
}

}  // namespace RecordingLibraryExitTest_cpp
