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

public slots:
    void openPage(const QUrl& url);

private:
    QString m_code;
    QNetworkAccessManager m_nam;
};

}  // namespace corvallet::test
