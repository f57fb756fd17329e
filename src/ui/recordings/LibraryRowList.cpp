/*
 * Shows the library rows in a list view, turns pointer events into signals by row, and animates
 * session headers as they open and close. Painting and geometry come from the delegate, so hit
 * tests ask it for the same rectangles it draws. A model change first saves the old rows, then
 * runs followChevrons, which compares each header with its last known state and starts a turn
 * where they differ. The running turn lives in the delegate as angles, opacities and leaving rows,
 * which must be cleared when a turn ends or is cut short.
 */
#include "ui/recordings/LibraryRowList.h"

#include "ui/kit/DisclosureChevron.h"
#include "ui/kit/Motion.h"
#include "ui/recordings/LibraryRowDelegate.h"
#include "ui/recordings/LibraryRowModel.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

namespace corvallet {

LibraryRowList::LibraryRowList(QWidget* parent)
    : QListView(parent), m_model(new LibraryRowModel(this)), m_delegate(new LibraryRowDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    // Without tracking, move events come only while a button is held, and hovering would not
    // follow the pointer.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setSpacing(0);
    // Rows are painted, never made into widgets; keep the model's change
    // signals from scrolling the view to the top.
    setLayoutMode(QListView::Batched);
    setBatchSize(64);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { setHovered(-1); });
    // The copy must be taken before the model swaps its rows; rowsLeaving later looks in it for
    // the rows a closed group had.
    connect(m_model, &LibraryRowModel::rowsAboutToBeSet, this, [this] { m_rowsBefore = m_model->rows(); });
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, change, this, &LibraryRowList::followChevrons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &LibraryRowList::followChevrons);
}

void LibraryRowList::followChevrons()
{
    // Built anew on each pass, so a header that has left the list is forgotten and shows at rest
    // if it returns.
    QHash<QString, bool> open;
    const QList<LibraryRow>& rows = m_model->rows();
    for (qsizetype at = 0; at < rows.size(); ++at) {
        const LibraryRow& row = rows.at(at);
        if (row.kind != LibraryRow::Kind::sessionHeader)
            continue;
        open.insert(row.key, row.expanded);
        const auto seen = m_headersOpen.constFind(row.key);
        // A header seen for the first time shows at rest.
        if (seen == m_headersOpen.cend() || *seen == row.expanded)
            continue;
        const QString name = QStringLiteral("chevronTurn:") + row.key;
        // A turn under way gives its current angle, so a reversal continues from there; otherwise
        // this is the old resting angle, 0 when opening and 90 when closing.
        const double from = m_delegate->chevronTurn(row.key, !row.expanded);  // where it shows now
        // The name holds the row key, so only this header's turn is stopped. Deleting an animation
        // does not emit finished, so the opacities and leaving rows it had set are cleared by hand
        // below.
        delete findChild<QVariantAnimation*>(name, Qt::FindDirectChildrenOnly);
        for (const QString& faded : m_fading.take(row.key))
            m_delegate->setRowOpacity(faded, std::nullopt);
        setLeavingRows(row.key, {});
        const Motion::Animation turn = DisclosureChevron::turnAnimation();
        const int ms = Motion::durationMs(turn);
        // Without motion the header goes straight to rest; the earlier fades are already cleared
        // by now.
        if (ms <= 0 || Motion::reduceMotion()) {
            m_delegate->setChevronTurn(row.key, std::nullopt);
            continue;
        }
        auto* animation = new QVariantAnimation(this);
        animation->setObjectName(name);
        animation->setStartValue(from);
        animation->setEndValue(row.expanded ? 90.0 : 0.0);
        animation->setDuration(ms);
        animation->setEasingCurve(Motion::easingCurve(turn));
        const QString key = row.key;
        // The group's rows (indented under it) fade in as it opens; those
        // it had fade out as it closes, drawn below it until they are gone.
        QStringList fading;
        // Takes the run of deeper rows right after the header: with indents 0, 1, 1, 0 it collects
        // two. A closed header collects none here.
        for (qsizetype next = at + 1; row.expanded && next < rows.size() && rows.at(next).indent > row.indent; ++next)
            fading.append(rows.at(next).key);
        if (!row.expanded) {
            const QList<LibraryRow> leaving = rowsLeaving(row);
            for (const LibraryRow& gone : leaving)
                fading.append(gone.key);
            setLeavingRows(key, leaving);
        }
        // Opacity follows the angle, so 45 degrees means 0.5. The same formula fades rows in on
        // the way to 90 and out on the way to 0.
        connect(animation, &QVariantAnimation::valueChanged, this, [this, key, fading](const QVariant& value) {
            m_delegate->setChevronTurn(key, value.toDouble());
            for (const QString& faded : fading)
                m_delegate->setRowOpacity(faded, value.toDouble() / 90.0);
            viewport()->update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this, key, fading, animation] {
            m_delegate->setChevronTurn(key, std::nullopt);
            for (const QString& faded : fading)
                m_delegate->setRowOpacity(faded, std::nullopt);
            m_fading.remove(key);
            setLeavingRows(key, {});
            // Deletion waits for the event loop; without a parent, the finished animation can't be
            // found by name and deleted a second time meanwhile.
            animation->setParent(nullptr);
            animation->deleteLater();
            viewport()->update();
        });
        // The starting angle and opacities are set before the start, so no paint in between shows
        // the resting state.
        m_delegate->setChevronTurn(key, from);
        for (const QString& faded : fading)
            m_delegate->setRowOpacity(faded, from / 90.0);
        // Kept so that a turn cut short can still reset these rows' opacities.
        m_fading.insert(key, fading);
        animation->start();
    }
    m_headersOpen = open;
}

QList<LibraryRow> LibraryRowList::rowsLeaving(const LibraryRow& header) const
{
    // The rows that followed the header, indented under it, before this
    // change and no longer in the list.
    QList<LibraryRow> leaving;
    qsizetype at = 0;
    while (at < m_rowsBefore.size() && m_rowsBefore.at(at).key != header.key)
        ++at;
    // Steps past the header itself. If the header was not in the old list, the index is already
    // beyond the end and the result is empty.
    for (++at; at < m_rowsBefore.size() && m_rowsBefore.at(at).indent > header.indent; ++at) {
        if (m_model->indexOfKey(m_rowsBefore.at(at).key) < 0)
            leaving.append(m_rowsBefore.at(at));
    }
    return leaving;
}

void LibraryRowList::setLeavingRows(const QString& headerKey, QList<LibraryRow> rows)
{
    // Nothing held and nothing to hold: skips a needless layout.
    if (rows.isEmpty() && m_delegate->leavingRows(headerKey).isEmpty())
        return;
    m_delegate->setLeavingRows(headerKey, std::move(rows));
    doItemsLayout();  // the header's item holds their room
}

// A header's item also covers the rows fading out below it. Checking against the row's own area
// makes points there, like points on no item, give -1.
int LibraryRowList::rowAt(const QPoint& viewportPoint) const
{
    const int row = indexAt(viewportPoint).row();
    return rowRect(row).contains(viewportPoint) ? row : -1;
}

int LibraryRowList::hoveredRow() const
{
    return m_delegate->hoveredRow();
}

QRect LibraryRowList::rowRect(int row) const
{
    const LibraryRow* r = m_model->row(row);
    return r ? LibraryRowDelegate::rowArea(*r, visualRect(m_model->index(row))) : QRect();
}

// Includes buttons shown only on hover. An unknown row or action gives a null point.
QPoint LibraryRowList::buttonCentre(int row, const QString& action) const
{
    const LibraryRow* r = m_model->row(row);
    if (!r)
        return {};
    for (const auto& [button, rect] : LibraryRowDelegate::buttonRects(*r, rowRect(row), true)) {
        if (button.action == action)
            return rect.center();
    }
    return {};
}

// Repaints just the row left and the row entered, and nothing when the row is unchanged.
void LibraryRowList::setHovered(int row)
{
    const int old = m_delegate->hoveredRow();
    if (old == row)
        return;
    m_delegate->setHoveredRow(row);
    if (old >= 0)
        viewport()->update(rowRect(old));
    if (row >= 0)
        viewport()->update(rowRect(row));
}

// Reports how far across the tile the pointer is: 23 points into a 46-point tile gives 0.5, and
// the left edge gives 0. Leaving the tile sends -1 once, because m_tileRow remembers whether a
// tile was being reported.
void LibraryRowList::trackTile(const QPoint& point)
{
    const int row = rowAt(point);
    const LibraryRow* r = m_model->row(row);
    if (r && (r->kind == LibraryRow::Kind::recording || r->kind == LibraryRow::Kind::otherFile)) {
        const QRect tile = LibraryRowDelegate::tileRect(*r, rowRect(row));
        if (tile.contains(point)) {
            m_tileRow = row;
            emit tileHover(row, double(point.x() - tile.left()) / std::max(1, tile.width()));
            return;
        }
    }
    if (m_tileRow >= 0) {
        m_tileRow = -1;
        emit tileHover(-1, 0);
    }
}

void LibraryRowList::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    setHovered(rowAt(point));
    trackTile(point);
    QListView::mouseMoveEvent(event);
}

// The base class is not called, so the view starts no press handling of its own; clicks act on
// release.
void LibraryRowList::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

// A double click arrives as press, release, double click, release. The first release has already
// clicked, so the flag drops the second one.
void LibraryRowList::mouseReleaseEvent(QMouseEvent* event)
{
    // The release that ends a double click is not a click of its own.
    if (event->button() == Qt::LeftButton && !m_afterDoubleClick)
        clickAt(event->position().toPoint());
    m_afterDoubleClick = false;
    event->accept();
}

void LibraryRowList::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_afterDoubleClick = true;
        clickAt(event->position().toPoint(), true);
    }
    event->accept();
}

// Buttons are tested before the row, so a click on one never counts as a row click. A double click
// on a button is swallowed, since its first click has already been sent.
void LibraryRowList::clickAt(const QPoint& point, bool doubleClick)
{
    const int row = rowAt(point);
    const LibraryRow* r = m_model->row(row);
    if (!r)
        return;
    for (const auto& [button, rect] : LibraryRowDelegate::buttonRects(*r, rowRect(row), true)) {
        if (rect.contains(point)) {
            if (!doubleClick)
                emit buttonClicked(row, button.action);
            return;
        }
    }
    if (doubleClick)
        emit rowDoubleClicked(row);
    else
        emit rowClicked(row);
}

// No move event follows once the pointer is outside, so the hover and the tile are cleared here.
void LibraryRowList::leaveEvent(QEvent* event)
{
    setHovered(-1);
    if (m_tileRow >= 0) {
        m_tileRow = -1;
        emit tileHover(-1, 0);
    }
    QListView::leaveEvent(event);
}

void LibraryRowList::setPreviewShowing(bool showing)
{
    // Repainted on every change: the preview's picture follows the pointer.
    m_previewShowing = showing;
    viewport()->update();
}

// The preview is painted after the rows and so lies over them, in viewport coordinates.
void LibraryRowList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (!m_previewShowing || !m_paintPreview)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    m_paintPreview(painter);
}

void LibraryRowList::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = rowAt(event->pos());
    if (row >= 0)
        emit contextMenuRequested(row, event->globalPos());
    event->accept();
}

}  // namespace corvallet
