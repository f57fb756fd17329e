// The main of every test program: isolates the process' folders, starts the Qt
// application object the code under test expects, and runs GoogleTest.
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef CORVALLET_TEST_APP
#include "foundation/HeapPolicy.h"
#endif
#ifdef CORVALLET_TEST_GUI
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
#ifdef CORVALLET_TEST_APP
    // Before any thread starts, as the application's main() does.
    corvallet::HeapPolicy::applyAtStart();
#endif
    corvallet::test::isolateEnvironment();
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
#endif
        rc = RUN_ALL_TESTS();
    }
    corvallet::test::removeIsolatedRoot();
    return rc;
}
