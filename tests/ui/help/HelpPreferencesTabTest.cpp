// The help tab on a file:// documentation tree: the page loads when the tab
// shows, a page reached by a link stays when the view is refreshed, the
// web view goes with the tab and the next showing loads the root again; the
// links go to the browser.

#include "support/TestSupport.h"
#include "ui/help/DocsWebView.h"
#include "ui/help/HelpPreferencesTab.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <memory>

namespace HelpPreferencesTabTest_cpp {

using namespace corvallet;

namespace {

QUrl writePage(const QString& folder, const QString& name, const QByteArray& body)
{
    QFile file(QDir(folder).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(body);
    return QUrl::fromLocalFile(file.fileName());
}

}  // namespace

TEST(HelpPreferencesTabBrowser, TheDocumentationLoadsAndAPageOpenedByALinkStays)
{
    // The test machine runs as root, where Chromium's sandbox cannot start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    const QString folder = test::makeTempDir(QStringLiteral("docs"));
    const QUrl root = writePage(folder, QStringLiteral("index.html"),
                                "<html><head><title>Corvallet Docs</title></head><body><a href='cues.html'>Cues</a></body></html>");
    const QUrl cues = writePage(folder, QStringLiteral("cues.html"),
                                "<html><head><title>Cues</title></head><body>Cue list</body></html>");
    QList<QUrl> opened;
    HelpPreferencesTab tab(root, [&](const QUrl& url) { opened.append(url); });
    tab.resize(900, 800);
    tab.show();
    DocsWebView* docs = tab.docsView();
    ASSERT_NE(docs->webView(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return docs->webView()->title() == QStringLiteral("Corvallet Docs"); },
                                std::chrono::seconds(60)));
    EXPECT_EQ(docs->height(), 480);

    docs->webView()->load(cues);
    ASSERT_TRUE(test::waitUntil([&] { return docs->webView()->title() == QStringLiteral("Cues"); },
                                std::chrono::seconds(60)));
    docs->refresh();
    test::processEvents();
    EXPECT_EQ(docs->webView()->url(), cues);

    // Hidden, the web view goes; shown again, the root loads again.
    tab.hide();
    test::processEvents();
    EXPECT_EQ(docs->webView(), nullptr);
    tab.show();
    ASSERT_NE(docs->webView(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return docs->webView()->title() == QStringLiteral("Corvallet Docs"); },
                                std::chrono::seconds(60)));
    EXPECT_EQ(docs->webView()->url(), root);

    tab.findChild<QPushButton*>(QStringLiteral("openDocsInBrowser"))->click();
    EXPECT_EQ(opened, QList<QUrl>{root});
    QStringList lines;
    for (const QLabel* label : tab.findChildren<QLabel*>(QStringLiteral("helpLine")))
        lines.append(label->text());
    EXPECT_EQ(lines.size(), 13);
    EXPECT_EQ(lines.first(), QStringLiteral("Use Page and Cue range filters for long shows."));
    EXPECT_TRUE(lines.last().contains(QStringLiteral("Mozilla Public License 2.0")));
}

// A documentation address that cannot be reached (nothing listens there, as
// the site is out of reach of a show computer without internet) shows a
// notice with the address, never the browser's error page; Try Again loads
// the page once it answers.
TEST(HelpPreferencesTabBrowser, AnUnreachableSiteSaysTheOnlineHelpNeedsAConnectionAndTryAgainLoadsIt)
{
    // Only the GPU is left out; the sandbox is the engine's start's own
    // affair (it is off for root).
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QTcpServer site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    const quint16 port = site.serverPort();
    site.close();
    const QUrl root(QStringLiteral("http://127.0.0.1:%1/").arg(port));

    DocsWebView docs(root);
    docs.resize(800, 480);
    docs.show();
    ASSERT_NE(docs.webView(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return docs.showsOfflineNotice(); }, std::chrono::seconds(60)));
    EXPECT_FALSE(docs.webView()->isVisible());
    EXPECT_TRUE(docs.tryAgainButton()->isVisible());
    const QString text = docs.offlineNoticeText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The online help needs an internet connection\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("This computer could not reach http://127.0.0.1:%1/").arg(port)))
        << text.toStdString();

    // The site answers now.
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost, port));
    QObject::connect(&site, &QTcpServer::newConnection, &site, [&] {
        while (QTcpSocket* socket = site.nextPendingConnection()) {
            auto request = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                const bool whole = request->contains("\r\n\r\n");
                request->append(socket->readAll());
                if (whole || !request->contains("\r\n\r\n"))
                    return;
                const QByteArray page = "<html><head><title>Corvallet Docs</title></head><body>Help</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                              + QByteArray::number(page.size()) + "\r\n\r\n" + page);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    docs.tryAgainButton()->click();
    EXPECT_FALSE(docs.showsOfflineNotice());
    ASSERT_TRUE(test::waitUntil([&] { return docs.webView()->title() == QStringLiteral("Corvallet Docs"); },
                                std::chrono::seconds(60)));
    EXPECT_FALSE(docs.showsOfflineNotice());
    EXPECT_TRUE(docs.webView()->isVisible());
}

}  // namespace HelpPreferencesTabTest_cpp
