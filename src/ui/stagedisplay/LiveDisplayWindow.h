#pragma once

#include "stagedisplay/LiveDisplaySurface.h"

#include <QWidget>

class QWebEngineView;

namespace corvallet {

// The live display's borderless window: a black, frameless top-level window
// whose only content is a web view showing the stage display page; sound and
// video may start without a click. Made on first show, dropped on hide.
class LiveDisplayWindow final : public QWidget, public LiveDisplaySurface {
    Q_OBJECT
public:
    explicit LiveDisplayWindow(QWidget* parent = nullptr);
    ~LiveDisplayWindow() override;

    void setFrame(const QRect& frame) override;
    QUrl currentURL() const override;
    void load(const QUrl& url) override;
    void bringToFront() override;

    QWebEngineView* webView() const { return m_webView; }
    int loadCount() const { return m_loads; }

signals:
    void pageLoaded(bool ok);

private:
    // Chromium's net::ERR_ABORTED: a navigation replaced by a newer one.
    static constexpr int kAbortedError = -3;

    QWebEngineView* m_webView = nullptr;
    QUrl m_requested;
    int m_loads = 0;
};

}  // namespace corvallet
