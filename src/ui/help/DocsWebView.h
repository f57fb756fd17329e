#pragma once

#include <QUrl>
#include <QWidget>

class QWebEngineView;

namespace corvallet {

// The documentation page inside the help tab: one web view that loads `url`
// when it is made. While shown, the web view lives; hidden, it is dropped,
// and the next showing loads `url` again. refresh() loads `url` only when the
// view has no page yet, so a page the user opened by a link stays.
class DocsWebView : public QWidget {
    Q_OBJECT

public:
    explicit DocsWebView(QUrl url, QWidget* parent = nullptr);

    QUrl url() const { return m_url; }
    void refresh();
    QWebEngineView* webView() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QUrl m_url;
    QWebEngineView* m_view = nullptr;
};

}  // namespace corvallet
