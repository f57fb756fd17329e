#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

namespace corvallet::test {

// The desktop's web browser as the application reaches it (QDesktopServices'
// handler for http, through `openPage`): it notes each page and, as the
// sign-in service's page would after the user signed in, sends the browser
// back to the address it was given with `code` and the state it was given.
class SignInBrowser : public QObject {
    Q_OBJECT

public:
    explicit SignInBrowser(QString code = QStringLiteral("code-1")) : m_code(std::move(code)) {}

    QList<QUrl> opened;
    // False: the user leaves the page, the browser never comes back.
    bool comesBack = true;

    // The user finishes signing in on the page opened last (one left open
    // while `comesBack` was false).
    void comeBackFromLastPage();

public slots:
    void openPage(const QUrl& url);

private:
    void answer(const QUrl& url);

    QString m_code;
    QNetworkAccessManager m_nam;
};

}  // namespace corvallet::test
