// The main of every test program: isolates the process' folders, starts the Qt
// application object the code under test expects, and runs GoogleTest.
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "NamespaceRerun.h"
#include "foundation/ChildSpawner.h"
#include "foundation/LeftBehindWork.h"

#ifdef CORVALLET_TEST_APP
#include "foundation/HeapPolicy.h"
#include "foundation/ThreadPoolPolicy.h"
#endif
#ifdef CORVALLET_TEST_GUI
#include "ui/kit/FrameOnScreen.h"
#include "ui/kit/ScrollAreaAccessible.h"
#include "ui/kit/ScrollWheelPolicy.h"
#include "ui/kit/WebEngineSandbox.h"

#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    // Started again with no arguments from within a test program: the crash
    // guard's relaunch of "the application" after a test's process with a
    // take ended without closing it (killed by the test or by a timeout)
    // names this program. That is no test run (it would run every test of
    // the program in the background): it ends here.
    if (argc == 1 && qEnvironmentVariableIsSet("CORVALLET_TESTING")) {
        std::fprintf(stderr, "%s: started again with no arguments from within a test program (a crash guard's "
                             "relaunch): no tests run\n", argv[0]);
        return 0;
    }
    // Before any thread starts, as the application's main() does: the child
    // spawner in a namespace re-run, whose test may hang a folder that the
    // code under test holds files of (elsewhere children start from this
    // process).
    if (qEnvironmentVariableIsSet(corvallet::test::kNamespaceRerunVariable))
        corvallet::ChildSpawner::startAtLaunch();
#ifdef CORVALLET_TEST_APP
    corvallet::HeapPolicy::applyAtStart();
    corvallet::ThreadPoolPolicy::applyAtStart();
#endif
    corvallet::test::isolateEnvironment();
    // Exit handlers run in the reverse order of their registration: the ones
    // the code under test registers later (the settings store writes what is
    // pending as the process exits) run before this one, so nothing they write
    // is left behind in the system's temporary folder. Only the first test
    // program's: a child's case may end in exit() and leave what its exit
    // handlers wrote for its parent to read, the first program removing the
    // child's folder as it ends.
    if (corvallet::test::isFirstTestProgram())
        std::atexit([] { corvallet::test::removeIsolatedRoot(); });
#ifdef CORVALLET_TEST_GUI
    corvallet::WebEngineSandbox::applyAtStart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    ::testing::InitGoogleMock(&argc, argv);
    int rc = 0;
    {
        TestApplication app(argc, argv);
        app.setOrganizationName(QStringLiteral("Corvallet"));
        app.setApplicationName(QStringLiteral("Corvallet"));
#ifdef CORVALLET_TEST_GUI
        // As the application's main() does.
        corvallet::ScrollAreaAccessible::install();
        corvallet::ScrollWheelPolicy::install();
        corvallet::FrameOnScreen::keepEveryDialog();
#endif
        rc = RUN_ALL_TESTS();
        // As the application's main ends, before its application object
        // goes: the process is ending whether or not work is left behind, so
        // a thread a test's application left waiting (a look at the sound
        // server queued behind one that hung) makes no call into a device
        // library from now on, while the exit handlers tear it down; one
        // still inside such a library ends the process without them, its
        // folder removed after the steps such an end makes (set up now, so
        // a child's case that ends itself that way keeps its folder).
        corvallet::LeftBehindWork::beforeEndingWithoutExitHandlers([] { corvallet::test::removeIsolatedRoot(); });
        corvallet::LeftBehindWork::endProcessIfStillRunning(rc);
    }
    corvallet::test::removeIsolatedRoot();
    return rc;
}
