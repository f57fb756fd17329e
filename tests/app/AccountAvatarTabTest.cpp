// The settings window's Account tab shows the account's own picture, fetched
// from the address its identity names (a server on 127.0.0.1), and its symbol
// again once the account has none.
#include "WiredApp.h"
#include "account/AccountAvatarLoader.h"
#include "account/AccountManager.h"
#include "shared-client/TestHttpServer.h"
#include "support/TestSupport.h"
#include "ui/preferences/AccountPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace AccountAvatarTabTest_cpp {

using namespace corvallet;

namespace {

// Builds a token of three parts joined by dots, in the layout of a JWT. Only the middle part is
// made here, as base64url without padding; the outer two are fixed text, so the signature proves
// nothing.
QString identityWithPicture(const QString& picture)
{
    const QJsonObject claims{{"name", "Sam Stage"}, {"email", "sam@example.org"}, {"picture", picture}};
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJSUzI1NiJ9.") + QString::fromLatin1(payload) + QStringLiteral(".c2ln");
}

// The middle pixel tells picture from symbol without comparing whole images. A label with no
// pixmap gives 0.
QRgb centreOf(const QLabel& label)
{
    const QImage image = label.pixmap().toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

TEST(AccountAvatarTab, TheAccountsPictureReplacesTheSymbol)
{
    test::TestHttpServer server;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(QColor(0, 128, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.enqueue(200, {{"Content-Type", "image/png"}}, bytes);

    // Declared after the server, so the application is destroyed first and never outlives the
    // address it fetches from.
    test::WiredApp app{{}, test::WiredApp::Windows::mainWindow};
    auto* preferences = qobject_cast<PreferencesWindow*>(app.registry.open(PreferencesWindow::windowID()));
    ASSERT_NE(preferences, nullptr);
    preferences->selectTab(AccountPreferencesTab::tabTitle());
    test::processEvents();
    auto* tab = qobject_cast<AccountPreferencesTab*>(preferences->pages()->currentWidget());
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->avatarLabel(), nullptr);
    // Taken before the account has a picture, to show later that the label really changed.
    const QRgb symbol = centreOf(*tab->avatarLabel());

    app.managers->accountManager().applyIdentityToken(identityWithPicture(server.url(QStringLiteral("/sam.png")).toString()));
    // The loader having the image is not yet the label showing it, so events are run once more
    // before the pixel is read.
    ASSERT_TRUE(test::waitUntil([&] { return !tab->avatarLoader()->image().isNull(); }));
    test::processEvents();
    EXPECT_EQ(server.requestCount(), 1);
    const QRgb shown = centreOf(*tab->avatarLabel());
    // The picture is drawn at the label's size, so each colour channel may be off by up to 8.
    EXPECT_NEAR(qRed(shown), 0, 8);
    EXPECT_NEAR(qGreen(shown), 128, 8);
    EXPECT_NEAR(qBlue(shown), 128, 8);
    EXPECT_NE(shown, symbol);
}

}  // namespace

}  // namespace AccountAvatarTabTest_cpp
