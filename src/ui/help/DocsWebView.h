#pragma once

#include <QUrl>
#include <QWidget>

class QPushButton;
class QWebEngineView;

namespace corvallet {

class PlainLabel;

// The documentation page inside the help tab: one web view that loads `url`
// when it is made. While shown, the web view lives; hidden, it is dropped,
// and the next showing loads `url` again. refresh() loads `url` only when the
// view has no page yet, so a page the user opened by a link stays.
// A page that cannot be reached (no internet, as on most show computers)
// never shows the browser's error page: a notice says the online help needs
// a connection, names the address, and offers to try again.
class DocsWebView : public QWidget {
    Q_OBJECT

public:
    explicit DocsWebView(QUrl url, QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    void refresh();
    QWebEngineView* webView() const { return m_view; }

    // The notice in place of the page that could not be reached.
    bool showsOfflineNotice() const;
    QString offlineNoticeText() const;
    QPushButton* tryAgainButton() const { return m_tryAgain; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showOfflineNotice(const QUrl& address, const QString& error);
    void tryAgain();

    QUrl m_url;
    QUrl m_failedURL;
    QWebEngineView* m_view = nullptr;
    QWidget* m_offline = nullptr;
    PlainLabel* m_offlineTitle = nullptr;
    PlainLabel* m_offlineBody = nullptr;
    QPushButton* m_tryAgain = nullptr;
};

}  // namespace corvallet
