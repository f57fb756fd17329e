/*
 * Shows a web page inside a widget and swaps in a notice with a retry button when the page cannot
 * be reached. The web view exists only between showEvent() and a hideEvent() caused by the
 * application, so m_view may be null and the methods that use it check first. A failed load goes
 * from the page's loadingChanged signal through isUnreachable() to showOfflineNotice(), which
 * remembers the address for tryAgain().
 */
#include "ui/help/DocsWebView.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/kit/WebEngineSandbox.h"

#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace corvallet {

namespace {
// Chromium's "aborted": a load stopped because another one began.
constexpr int kAbortedError = -3;

bool isUnreachable(const QWebEngineLoadingInfo& info)
{
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
        return false;
    // A server that answered with an error status shows its own page.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return false;
    // An aborted load is not a lost connection: following a link while a page is still loading
    // stops the first load with -3, and the notice must not cover the page that replaces it.
    return !(info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == kAbortedError);
}
}  // namespace

DocsWebView::DocsWebView(QUrl url, QWidget* parent) : QWidget(parent), m_url(std::move(url))
{
    setObjectName(QStringLiteral("docsWebView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_offline = new QWidget(this);
    m_offline->setObjectName(QStringLiteral("docsOffline"));
    auto* notice = new QVBoxLayout(m_offline);
    notice->setContentsMargins(24, 24, 24, 24);
    notice->setSpacing(10);
    notice->addStretch(1);
    m_offlineTitle = new PlainLabel(QStringLiteral("The online help needs an internet connection"), m_offline);
    m_offlineTitle->setFont(Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold));
    m_offlineTitle->setAlignment(Qt::AlignCenter);
    m_offlineTitle->setWordWrap(true);
    notice->addWidget(m_offlineTitle);
    m_offlineBody = new PlainLabel(m_offline);
    m_offlineBody->setObjectName(QStringLiteral("docsOfflineText"));
    m_offlineBody->setFont(Typography::font(Typography::TextStyle::Body, Typography::Weight::Regular));
    m_offlineBody->setAlignment(Qt::AlignCenter);
    m_offlineBody->setWordWrap(true);
    m_offlineBody->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette secondary = m_offlineBody->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_offlineBody->setPalette(secondary);
    notice->addWidget(m_offlineBody);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), m_offline);
    m_tryAgain->setObjectName(QStringLiteral("docsTryAgain"));
    connect(m_tryAgain, &QPushButton::clicked, this, &DocsWebView::tryAgain);
    notice->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    notice->addStretch(1);
    m_offline->hide();
    column->addWidget(m_offline);
}

void DocsWebView::refresh()
{
    if (m_view && m_view->url().isEmpty())
        m_view->load(m_url);
}

bool DocsWebView::showsOfflineNotice() const
{
    // Asks isHidden() and not isVisible(), so the answer depends on the notice's own state and
    // holds even while the tab around it is not on screen.
    return !m_offline->isHidden();
}

QString DocsWebView::offlineNoticeText() const
{
    return m_offlineTitle->text() + QLatin1Char('\n') + m_offlineBody->text();
}

void DocsWebView::showOfflineNotice(const QUrl& address, const QString& error)
{
    // The page that failed may be one reached by a link, so it is kept apart from m_url;
    // tryAgain() loads it again rather than the start page.
    m_failedURL = address;
    const QString shown = address.toDisplayString();
    QString body = QStringLiteral("This computer could not reach %1").arg(shown);
    if (!error.trimmed().isEmpty())
        body += QStringLiteral(" (%1)").arg(error.trimmed());
    // The first sentence names the page that failed, this one the start page of the documentation.
    body += QStringLiteral(".\nConnect it to the internet and try again, or open %1 on a device that is online.")
                .arg(DocsWebView::url().toDisplayString());
    m_offlineBody->setText(body);
    if (m_view)
        m_view->hide();
    m_offline->show();
}

void DocsWebView::tryAgain()
{
    m_offline->hide();
    if (!m_view)
        return;
    m_view->show();
    m_view->load(m_failedURL.isEmpty() ? m_url : m_failedURL);
}

void DocsWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A view that is still there, for instance after the window was minimised, keeps its page and
    // is not loaded again.
    if (m_view)
        return;
    // Made only while on show: a preferences window that never opens the
    // help tab starts no web engine.
    WebEngineSandbox::prepare();
    m_view = new QWebEngineView(this);
    connect(m_view->page(), &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (isUnreachable(info))
            showOfflineNotice(info.url(), info.errorString());
    });
    layout()->addWidget(m_view);
    m_view->load(m_url);
}

void DocsWebView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and leaves the view
    // alive with its page and scroll position. Only a hide from within the application drops it.
    if (event->spontaneous() || !m_view)
        return;
    m_view->deleteLater();
    // Cleared at once, though the view itself is deleted later, so that a showEvent() arriving in
    // between makes a new one.
    m_view = nullptr;
    m_offline->hide();
}

}  // namespace corvallet
