// The running application's settings window has an "Account" tab: "Sign In…"
// opens the sign-in page in the desktop's browser (a stand-in registered as
// QDesktopServices' http handler), the sign-in service is a fake on this
// computer, and the tab follows the account in and out.
#include "WiredApp.h"

#include "SignInBrowser.h"

#include "account/AccountManager.h"
#include "account/AccountSettingsKeys.h"
#include "shared-client/TestHttpServer.h"
#include "ui/preferences/AccountPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace corvallet {
namespace AppAccountPreferencesTest_cpp {

namespace {

// Shows the sign-in page and never comes back, as when the user leaves it.
class AccountTabForgottenPage : public QObject {
    Q_OBJECT

public:
    // Addresses in the order they were asked for; the cancel test waits for the first entry to
    // know that the sign-in has reached the browser.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls the handler by the slot name given as text, so renaming this slot
    // means changing the "openPage" strings as well.
    void openPage(const QUrl& url) { opened.append(url); }
};

// Builds an identity token in the three-part, dot-separated form of a JWT. The middle part carries
// the name and email that the tab must show later; the last is a placeholder, not a real
// signature.
QString accountTabIdentity()
{
    // JWT parts use the URL-safe Base64 alphabet without padding, hence both options.
    const QByteArray payload = QJsonDocument(QJsonObject{{"name", "Jo Deck"}, {"email", "jo@example.org"}})
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("e30.") + QString::fromLatin1(payload) + QStringLiteral(".sig");
}

TEST(AppAccountPreferences, TheAccountTabSignsInThroughTheBrowserAndOut)
{
    test::TestHttpServer identity;
    // Answers the token request alone; for another path it returns no reply of its own.
    identity.responder = [](const test::TestHttpServer::Request& request) -> std::optional<test::TestHttpServer::Reply> {
        if (request.path() != QLatin1String("/oauth/token"))
            return std::nullopt;
        // Each value is distinct so the checks below can tell where it ended up: the access token
        // in the account manager, the refresh token in the secrets store.
        const QJsonObject tokens{{"access_token", "AT-tab"}, {"id_token", accountTabIdentity()}, {"refresh_token", "RT-tab"}};
        return test::TestHttpServer::Reply{200, {}, QJsonDocument(tokens).toJson(QJsonDocument::Compact)};
    };
    test::SignInBrowser browser(QStringLiteral("code-7"));
    // The handler is registered for the whole process and for the http scheme only, which is why
    // the test removes it again once the sign-in is over.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openPage");
    test::WiredApp app(
        [&identity](UserDefaults& defaults) {
            // The server's address is known only at run time, so it is written into the
            // application's defaults here.
            defaults.set(AccountSettingsKeys::accountSignInBaseURL,
                         identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash).toString());
        },
        test::WiredApp::Windows::mainWindow);
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Account"));
    test::processEvents();
    // The cast gives null when another tab's page is current, so this also proves that the tab was
    // selected.
    auto* tab = qobject_cast<AccountPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    // A widget counts as visible only when its ancestors are shown too, so these checks need the
    // window open and the tab current.
    EXPECT_TRUE(tab->signedOutRow()->isVisible());
    EXPECT_FALSE(tab->signedInRow()->isVisible());

    tab->signInButton()->click();
    AccountManager& account = app.managers->accountManager();
    // Waits for both conditions, as the checks below need the account signed in and also the
    // button enabled again, with the attempt over.
    ASSERT_TRUE(test::waitUntil([&] { return account.isSignedIn() && !account.isSigningIn(); }, std::chrono::seconds(30)));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_TRUE(tab->signedInRow()->isVisible());
    EXPECT_FALSE(tab->signedOutRow()->isVisible());
    // Name and email come from the identity token's payload, so matching labels show that it was
    // decoded.
    EXPECT_EQ(tab->nameLabel()->text(), QStringLiteral("Jo Deck"));
    EXPECT_EQ(tab->emailLabel()->text(), QStringLiteral("jo@example.org"));
    EXPECT_TRUE(tab->signInButton()->isEnabled());
    EXPECT_FALSE(tab->errorLabel()->isVisible());
    EXPECT_EQ(account.accessToken(), QStringLiteral("AT-tab"));
    EXPECT_EQ(app.secrets.read(AccountManager::refreshTokenAccount()), QStringLiteral("RT-tab"));

    tab->signOutButton()->click();
    // Checked with no wait or event processing in between: the click itself must switch the row
    // and sign the account out.
    EXPECT_TRUE(tab->signedOutRow()->isVisible());
    EXPECT_FALSE(account.isSignedIn());
    // The read of the access token has to finish first, so that the empty result below is the
    // settled one.
    account.waitForAccessTokenRead();
    EXPECT_EQ(account.accessToken(), std::nullopt);
}

// "Cancel" shows only while a sign-in runs and ends it as the user left it.
TEST(AppAccountPreferences, CancelEndsASignInWhoseBrowserNeverCameBack)
{
    // No responder is set, because this sign-in should never get as far as asking for tokens.
    test::TestHttpServer identity;
    AccountTabForgottenPage browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "openPage");
    test::WiredApp app(
        [&identity](UserDefaults& defaults) {
            defaults.set(AccountSettingsKeys::accountSignInBaseURL,
                         identity.url(QStringLiteral("/")).adjusted(QUrl::StripTrailingSlash).toString());
        },
        test::WiredApp::Windows::mainWindow);
    auto* settings = app.window->findChild<QAction*>(QStringLiteral("openPreferences"));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    test::processEvents();
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.window(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(QStringLiteral("Account"));
    test::processEvents();
    auto* tab = qobject_cast<AccountPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->cancelSignInButton()->isVisible());

    tab->signInButton()->click();
    AccountManager& account = app.managers->accountManager();
    // Both are needed before cancelling: the page has been handed to the browser and the attempt
    // is still running.
    ASSERT_TRUE(test::waitUntil([&] { return browser.opened.size() == 1 && account.isSigningIn(); },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(tab->cancelSignInButton()->isVisible());
    // While one attempt runs, the button cannot start a second.
    EXPECT_FALSE(tab->signInButton()->isEnabled());

    tab->cancelSignInButton()->click();
    // Not fatal, so a timeout here still reaches the line that removes the handler.
    EXPECT_TRUE(test::waitUntil([&] { return !account.isSigningIn(); }, std::chrono::seconds(30)));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_FALSE(account.isSignedIn());
    EXPECT_FALSE(tab->cancelSignInButton()->isVisible());
    EXPECT_TRUE(tab->signInButton()->isEnabled());
    // Cancelling is the user's choice, so the tab goes back to its signed-out state without an
    // error message.
    EXPECT_FALSE(tab->errorLabel()->isVisible());
    // The page never returned a code, so there was nothing to exchange and the server must have
    // seen no request.
    EXPECT_TRUE(identity.requests().isEmpty());
}

}  // namespace

}  // namespace AppAccountPreferencesTest_cpp
}  // namespace corvallet

#include "AppAccountPreferencesTest.moc"
