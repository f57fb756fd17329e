// The PocketSphinx backend at the end of a process: a model still loading
// for an owner that let go of the backend (a trainer window closed while
// its recogniser started) ends, and the decoder with it, as the application
// object goes, before exit tears down what that work uses.

#include "platform/speech/PocketSphinxSpeechBackend.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace PocketSphinxExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_SPEECH_EXIT_CHILD";

std::weak_ptr<PocketSphinxSpeechBackend> g_backend;

// Runs at exit, after the application object has gone and before the
// process' statics are torn down.
void tellWhetherTheBackendLives()
{
    std::fprintf(stderr, "the speech backend at exit: %s\n", g_backend.expired() ? "gone" : "held");
    std::fflush(stderr);
}

}  // namespace

// The child of the test below: lets go of a backend whose model is loading
// on its queue (the load holds the last share of it) and returns, so the
// application object goes with the load under way. It runs only when that
// test asks for it by name.
TEST(PocketSphinxExitChild, DISABLED_LetsGoWhileItsModelLoads)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of PocketSphinxExit";
    std::shared_ptr<PocketSphinxSpeechBackend> backend = PocketSphinxSpeechBackend::create();
    ASSERT_TRUE(backend->isAvailable());
    backend->startRecognition({});
    // The queue holds a share of the backend while it loads the model.
    ASSERT_TRUE(test::waitUntil([&] { return backend.use_count() > 1; }));
    g_backend = backend;
    backend.reset();
    std::atexit(tellWhetherTheBackendLives);
}

// Before, the load went on reading the model's files, and freed the decoder
// after it, on a thread nobody waited for, while exit closed the C library's
// open files and freed the statics under it: the trainer's test program
// aborted now and then at exit with a damaged heap.
TEST(PocketSphinxExit, AModelLoadingForABackendLetGoEndsAsTheApplicationObjectGoes)
{
    if (!PocketSphinxSpeechBackend::create()->isAvailable())
        CORVALLET_MISSING() << "pocketsphinx-en-us is not installed (scripts/install-deps)";
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("PocketSphinxExitChild.DISABLED_LetsGoWhileItsModelLoads"),
                               QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains(QStringLiteral("the speech backend at exit: gone"))) << child.output.toStdString();
}

}  // namespace PocketSphinxExitTest_cpp
