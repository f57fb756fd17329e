#include "RowList.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

namespace corvallet {

RowList::RowList(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_container = new QWidget;
    m_layout = new QVBoxLayout(m_container);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setWidget(m_container);
    // The viewport paints the window colour it inherits, so the rows always
    // stand on a cleared background (a child widget cannot be see-through
    // without something painting beneath it).
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

QWidget* RowList::rowAt(int index) const
{
    return index >= 0 && index < count() ? m_rows.value(m_keys[index]) : nullptr;
}

void RowList::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

void RowList::setRowMargins(const QMargins& margins)
{
    m_layout->setContentsMargins(margins);
}

void RowList::setEmptyView(QWidget* view)
{
    delete m_empty;
    m_empty = view;
    if (view) {
        view->setParent(m_container);
        m_layout->insertWidget(0, view);
        view->setVisible(m_keys.isEmpty());
    }
}

void RowList::setKeys(const QStringList& keys)
{
    QStringList unique;
    QSet<QString> seen;
    bool warned = false;
    for (const QString& k : keys) {
        if (seen.contains(k)) {
            if (!warned)
                qWarning("RowList: duplicate row key \"%s\"; keeping the first", qPrintable(k));
            warned = true;
            continue;
        }
        seen.insert(k);
        unique.append(k);
    }
    // Rows of keys that are gone.
    for (const QString& old : std::as_const(m_keys)) {
        if (seen.contains(old))
            continue;
        if (QWidget* w = m_rows.take(old)) {
            m_layout->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
        emit rowRemoved(old);
    }
    // New order: detach every row, then insert in order before the stretch.
    for (const QString& k : unique) {
        if (QWidget* w = m_rows.value(k))
            m_layout->removeWidget(w);
    }
    const int base = m_empty ? 1 : 0;
    for (int i = 0; i < unique.size(); ++i) {
        const QString& k = unique[i];
        QWidget* w = m_rows.value(k);
        if (!w) {
            w = m_factory ? m_factory(k, i) : nullptr;
            if (!w)
                w = new QWidget;
            w->setParent(m_container);
            m_rows.insert(k, w);
            emit rowCreated(k, w);
        }
        m_layout->insertWidget(base + i, w);
        w->show();
        if (m_updater)
            m_updater(w, k, i);
    }
    m_keys = unique;
    if (m_empty)
        m_empty->setVisible(m_keys.isEmpty());
}

bool RowList::scrollTo(const QString& key, Anchor anchor)
{
    QWidget* w = m_rows.value(key);
    if (!w)
        return false;
    // Lay the rows out now, so positions are those of the new keys.
    m_layout->activate();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);  // the scroll area resizes the rows' container
    if (anchor == Anchor::Nearest) {
        ensureWidgetVisible(w, 0, 0);
        return true;
    }
    const int viewH = viewport()->height();
    int value = w->y();
    if (anchor == Anchor::Center)
        value = w->y() + w->height() / 2 - viewH / 2;
    else if (anchor == Anchor::Bottom)
        value = w->y() + w->height() - viewH;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    return true;
}

}  // namespace corvallet
