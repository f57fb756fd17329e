// Settings > Help in the running application as kiosk and container machines
// run it, as root, and as most show computers are, without internet (a
// private network namespace with only loopback): the web engine starts with
// its sandbox off and says so once in the log, the process lives, and the tab
// says that the online help needs a connection, with its address, in place of
// the browser's error page.
#include "WiredApp.h"

#include "app/windows/DocumentationSite.h"
#include "support/LogCapture.h"
#include "support/PrivateNetwork.h"
#include "ui/help/DocsWebView.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <unistd.h>

namespace AppHelpTabTest_cpp {

using namespace corvallet;

TEST(AppHelpTabBrowser, AsRootWithoutInternetTheHelpTabLivesAndSaysTheOnlineHelpNeedsAConnection)
{
    CORVALLET_RUN_IN_PRIVATE_NETWORK();
    ASSERT_EQ(::geteuid(), 0u) << "the private network namespace is made as root";
    // The program's start switched the sandbox off before any thread, as
    // the application's main() does; the first web view says so in the log.
    ASSERT_TRUE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    test::LogCapture log(QStringLiteral("webengine"));
    test::WiredApp app({}, test::WiredApp::Windows::mainWindow);
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);

    const QString address = DocumentationSite::baseAddress() + QLatin1Char('/');
    for (int visit = 0; visit < 2; ++visit) {
        preferences->selectTab(QStringLiteral("Help"));
        test::processEvents();
        auto* docs = preferences->pages()->currentWidget()->findChild<DocsWebView*>();
        ASSERT_NE(docs, nullptr);
        ASSERT_NE(docs->webView(), nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return docs->showsOfflineNotice(); }, std::chrono::seconds(120)))
            << "visit " << visit;
        EXPECT_TRUE(docs->offlineNoticeText().startsWith(QStringLiteral("The online help needs an internet connection")));
        EXPECT_TRUE(docs->offlineNoticeText().contains(address)) << docs->offlineNoticeText().toStdString();
        EXPECT_FALSE(docs->webView()->isVisible());
        EXPECT_TRUE(docs->tryAgainButton()->isVisible());
        preferences->selectTab(QStringLiteral("General"));
        test::processEvents();
    }
    log.settle();
    EXPECT_EQ(log.lines(),
              QStringList{QStringLiteral("INFO Running as root: the web engine starts with its sandbox switched off "
                                         "(Chromium refuses root otherwise)")});
}

}  // namespace AppHelpTabTest_cpp
