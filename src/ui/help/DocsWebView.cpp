#include "ui/help/DocsWebView.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace corvallet {

DocsWebView::DocsWebView(QUrl url, QWidget* parent) : QWidget(parent), m_url(std::move(url))
{
    setObjectName(QStringLiteral("docsWebView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

void DocsWebView::refresh()
{
    if (m_view && m_view->url().isEmpty())
        m_view->load(m_url);
}

void DocsWebView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_view)
        return;
    // Made only while on show: a preferences window that never opens the
    // help tab starts no web engine.
    m_view = new QWebEngineView(this);
    layout()->addWidget(m_view);
    m_view->load(m_url);
}

void DocsWebView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !m_view)
        return;
    m_view->deleteLater();
    m_view = nullptr;
}

}  // namespace corvallet
