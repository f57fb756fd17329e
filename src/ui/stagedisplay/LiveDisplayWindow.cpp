#include "ui/stagedisplay/LiveDisplayWindow.h"

#include "ui/kit/WebEngineSandbox.h"

#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace corvallet {

LiveDisplayWindow::LiveDisplayWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Stage Display"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);

    WebEngineSandbox::prepare();
    m_webView = new QWebEngineView(this);
    m_webView->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_webView->page()->setBackgroundColor(Qt::black);
    connect(m_webView, &QWebEngineView::loadFinished, this, &LiveDisplayWindow::pageLoaded);
    // Only the ends of a navigation count: one stopped or aborted because
    // the page was asked for again is not the end of the new one.
    connect(m_webView->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        const bool succeeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus
                            && !(info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain
                                 && info.errorCode() == kAbortedError);
        if (succeeded || failed)
            reportLoadFinished(succeeded);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
}

LiveDisplayWindow::~LiveDisplayWindow()
{
    hide();
}

void LiveDisplayWindow::setFrame(const QRect& frame)
{
    setGeometry(frame);
    if (!isVisible())
        show();
    update();
}

QUrl LiveDisplayWindow::currentURL() const
{
    // The address asked for, not the view's: until the navigation commits
    // the view reports none, and a refit then must not load again.
    return m_requested;
}

void LiveDisplayWindow::load(const QUrl& url)
{
    ++m_loads;
    m_requested = url;
    m_webView->load(url);
}

void LiveDisplayWindow::bringToFront()
{
    raise();
    activateWindow();
}

}  // namespace corvallet
