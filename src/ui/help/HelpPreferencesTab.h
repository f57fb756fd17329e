#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

namespace corvallet {

class DocsWebView;

// The "Help" tab: the documentation inside the window with a link that
// opens it in the browser, three cards of usage tips and the
// acknowledgements of outside components, as cards in a scroll view.
class HelpPreferencesTab : public QWidget {
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QUrl& url)>;

    static QString tabTitle() { return QStringLiteral("Help"); }
    static QString tabSymbol() { return QStringLiteral("questionmark.circle"); }
    static inline const QUrl ndiWebsite{QStringLiteral("https://ndi.video")};
    static inline const QUrl libsrtSource{QStringLiteral("https://github.com/Haivision/srt")};

    // `openURL` opens a link in the desktop's browser.
    HelpPreferencesTab(QUrl docsURL, OpenURL openURL, QWidget* parent = nullptr);

    DocsWebView* docsView() const { return m_docs; }

private:
    DocsWebView* m_docs = nullptr;
};

}  // namespace corvallet
