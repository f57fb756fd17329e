/*
 * Keeps row widgets in a vertical layout by key, with an optional lazy mode. Each key in m_keys
 * has either a widget in m_rows or, in a lazy list, a spacer in m_gaps that reserves its place.
 * setKeys reconciles both maps with the new order; in lazy mode, scrolling, resizing and layout
 * events then queue makeVisibleRows, which swaps nearby gaps for rows through makeRow. The empty
 * view, when set, takes layout index 0 and shifts the rows by one.
 */
#include "RowList.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSpacerItem>
#include <QTimer>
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
    // The trailing stretch takes up spare height, so a short list stays at the top; rows are
    // inserted before it.
    m_layout->addStretch(1);
    setWidget(m_container);
    // The viewport paints the window colour it inherits, so the rows always
    // stand on a cleared background (a child widget cannot be see-through
    // without something painting beneath it).
    viewport()->setBackgroundRole(QPalette::Window);
    viewport()->setAutoFillBackground(true);
}

void RowList::setLazy(int estimatedHeight)
{
    // Only the first call counts; a later one changes neither the mode nor the estimate.
    if (m_lazy)
        return;
    m_lazy = true;
    m_estimate = std::max(1, estimatedHeight);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RowList::queueVisibleRows);
    viewport()->installEventFilter(this);
    m_container->installEventFilter(this);
}

bool RowList::eventFilter(QObject* watched, QEvent* event)
{
    if (m_lazy && (watched == viewport() || watched == m_container)) {
        const QEvent::Type type = event->type();
        if (type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest)
            queueVisibleRows();
    }
    return QScrollArea::eventFilter(watched, event);
}

void RowList::queueVisibleRows()
{
    if (m_makeQueued)
        return;
    m_makeQueued = true;
    QTimer::singleShot(0, this, [self = QPointer<RowList>(this)] {
        if (!self)
            return;
        // Cleared before the work, so that events raised while rows are made can queue another
        // pass.
        self->m_makeQueued = false;
        self->makeVisibleRows();
    });
}

void RowList::layOutNow()
{
    // The first pass brings the size hints up to date, the scroll area then resizes the container
    // from them, and the second pass places the rows in the new size.
    m_layout->activate();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);  // the scroll area resizes the rows' container
    m_layout->activate();
}

void RowList::makeVisibleRows()
{
    // A hidden list makes nothing here; the Show event seen by eventFilter queues the work again.
    if (!m_lazy || m_gaps.isEmpty() || !isVisible())
        return;
    // Rows made may be lower than their gaps and bring more into reach.
    for (int round = 0; round < 16 && !m_gaps.isEmpty(); ++round) {
        layOutNow();
        QScrollBar* bar = verticalScrollBar();
        const int top = bar->value();
        const int height = viewport()->height();
        // Rows are made half a viewport beyond each edge, or one estimated row if that is more. At
        // scroll position 1000 with a height of 600, the range is 700 to 1900.
        const int ahead = std::max(height / 2, m_estimate);
        const int from = top - ahead;
        const int to = top + height + ahead;
        // The first row on screen that is made already stays where it is.
        QWidget* anchor = nullptr;
        for (const QString& key : std::as_const(m_keys)) {
            QWidget* row = m_rows.value(key);
            if (row && row->geometry().bottom() >= top && row->y() < top + height) {
                anchor = row;
                break;
            }
        }
        const int anchorOffset = anchor ? anchor->y() - top : 0;
        int made = 0;
        for (int i = 0; i < m_keys.size(); ++i) {
            QSpacerItem* gap = m_gaps.value(m_keys[i]);
            if (!gap)
                continue;
            const QRect place = gap->geometry();
            if (place.bottom() < from || place.top() > to)
                continue;
            makeRow(m_keys[i], i);
            ++made;
        }
        // A pass that finds no gap in range ends the work; otherwise up to 16 passes follow the
        // changing heights.
        if (made == 0)
            return;
        // Say the anchor stood at 980 with the view at 1000, an offset of -20. If a 48 high gap
        // above it becomes an 80 high row, the anchor moves to 1012 and the bar to 1032, so the
        // row looks still.
        if (anchor) {
            layOutNow();
            bar->setValue(anchor->y() - anchorOffset);
        }
    }
}

// Turns a key into a widget and puts it where its gap was. A missing factory, or one that returns
// null, yields a plain QWidget, so the key still has a row. rowCreated is emitted before the
// updater fills the row.
QWidget* RowList::makeRow(const QString& key, int index)
{
    QWidget* w = m_factory ? m_factory(key, index) : nullptr;
    if (!w)
        w = new QWidget;
    w->setParent(m_container);
    m_rows.insert(key, w);
    int at = -1;
    if (QSpacerItem* gap = m_gaps.take(key)) {
        // The index is read before the gap is removed, because the widget must take the same
        // place. removeItem only detaches the spacer, so it is deleted by hand.
        at = m_layout->indexOf(gap);
        m_layout->removeItem(gap);
        delete gap;
    }
    if (at < 0)
        at = (m_empty ? 1 : 0) + index;
    m_layout->insertWidget(at, w);
    w->show();
    emit rowCreated(key, w);
    if (m_updater)
        m_updater(w, key, index);
    return w;
}

QWidget* RowList::ensureRow(const QString& key)
{
    // A row that exists is returned as it is, without running the updater.
    if (QWidget* made = m_rows.value(key))
        return made;
    const qsizetype index = m_keys.indexOf(key);
    if (index < 0 || !m_gaps.contains(key))
        return nullptr;
    return makeRow(key, int(index));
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

// Going from A, B, C to C, A, D drops B, detaches A and C, then inserts C, A and a new D in turn.
// The signals sent on the way fire before m_keys is replaced, so keys() in their handlers still
// gives the old list.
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
            // The widget is hidden at once but deleted later, so a row whose own signal led to
            // this call outlives its handler.
            w->deleteLater();
        }
        if (QSpacerItem* gap = m_gaps.take(old)) {
            m_layout->removeItem(gap);
            delete gap;
        }
        // This is emitted for a lazy key as well, even if its row was never made.
        emit rowRemoved(old);
    }
    // New order: detach every row, then insert in order before the stretch.
    for (const QString& k : unique) {
        if (QWidget* w = m_rows.value(k))
            m_layout->removeWidget(w);
        if (QSpacerItem* gap = m_gaps.value(k))
            m_layout->removeItem(gap);
    }
    const int base = m_empty ? 1 : 0;
    for (int i = 0; i < unique.size(); ++i) {
        const QString& k = unique[i];
        QWidget* w = m_rows.value(k);
        // A row already made is kept and updated below, wherever it now stands; only keys without
        // one get a gap.
        if (!w && m_lazy) {
            // Its place until it comes near the view.
            QSpacerItem* gap = m_gaps.value(k);
            if (!gap) {
                gap = new QSpacerItem(0, m_estimate, QSizePolicy::Minimum, QSizePolicy::Fixed);
                m_gaps.insert(k, gap);
            }
            m_layout->insertItem(base + i, gap);
            continue;
        }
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
    if (m_lazy)
        queueVisibleRows();
}

bool RowList::scrollTo(const QString& key, Anchor anchor)
{
    // A lazy row must exist before it can be measured, so it is made here even when far from the
    // view.
    QWidget* w = m_lazy ? ensureRow(key) : m_rows.value(key);
    if (!w)
        return false;
    // Lay the rows out now, so positions are those of the new keys.
    m_layout->activate();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);  // the scroll area resizes the rows' container
    if (anchor == Anchor::Nearest) {
        // Scrolls only as far as needed, and not at all if the row is already in full view.
        ensureWidgetVisible(w, 0, 0);
        return true;
    }
    const int viewH = viewport()->height();
    // For a row at 900 that is 40 high in a view of 600, Top gives 900, Center 620 and Bottom 340.
    int value = w->y();
    if (anchor == Anchor::Center)
        value = w->y() + w->height() / 2 - viewH / 2;
    else if (anchor == Anchor::Bottom)
        value = w->y() + w->height() - viewH;
    QScrollBar* bar = verticalScrollBar();
    // Near the ends of the list the wanted value can fall outside the bar's range, so the row then
    // stops short of its anchor.
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
    return true;
}

}  // namespace corvallet
