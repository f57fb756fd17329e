#pragma once

#include "ui/recordings/LibraryRow.h"

#include <QHash>
#include <QList>
#include <QListView>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

namespace corvallet {

class LibraryRowDelegate;
class LibraryRowModel;

// The one scrolling view of a library list: the flattened rows of a
// LibraryRowModel painted by a LibraryRowDelegate. It tracks the row under
// the pointer and tells the list what was clicked: a row, one of its
// buttons, its tile, or its context menu. A session header's chevron turns
// over 0.15 s (eased in and out) when its group opens or closes, the rows of
// an opening group fading in with it and those of a closing group fading out
// in their places before they leave; at once with motion off or reduced.
class LibraryRowList : public QListView {
    Q_OBJECT

public:
    explicit LibraryRowList(QWidget* parent = nullptr);

    LibraryRowModel* rowModel() const { return m_model; }
    LibraryRowDelegate* rowDelegate() const { return m_delegate; }
    int hoveredRow() const;
    // The row's rectangle in viewport coordinates (tests click there); the
    // rows leaving below a closing header are not part of it.
    QRect rowRect(int row) const;
    // The row at the point, -1 where none is (or only leaving rows show).
    int rowAt(const QPoint& viewportPoint) const;
    QPoint buttonCentre(int row, const QString& action) const;

    // The merged LibraryPreviewShowingKey of the list's thumbnails: while
    // true, the preview painter draws the open preview above every row.
    bool previewShowing() const { return m_previewShowing; }
    void setPreviewShowing(bool showing);
    void setPreviewPainter(std::function<void(QPainter& painter)> paint) { m_paintPreview = std::move(paint); }

    // Acts as a click at that point would (the pointer's own path uses it too).
    void clickAt(const QPoint& viewportPoint, bool doubleClick = false);

signals:
    void rowClicked(int row);
    void rowDoubleClicked(int row);
    void buttonClicked(int row, const QString& action);
    void contextMenuRequested(int row, const QPoint& globalPos);
    // The pointer over a row's tile at a fraction of its width (0 to 1), or
    // left it (row -1).
    void tileHover(int row, double fraction);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(int row);
    void followChevrons();
    QList<LibraryRow> rowsLeaving(const LibraryRow& header) const;
    void setLeavingRows(const QString& headerKey, QList<LibraryRow> rows);
    void trackTile(const QPoint& viewportPoint);

    LibraryRowModel* m_model;
    LibraryRowDelegate* m_delegate;
    int m_tileRow = -1;
    bool m_afterDoubleClick = false;
    bool m_previewShowing = false;
    std::function<void(QPainter& painter)> m_paintPreview;
    // Whether each session header (by key) was last seen open.
    QHash<QString, bool> m_headersOpen;
    // The rows fading in or out under each turning header.
    QHash<QString, QStringList> m_fading;
    // The rows as they were before the change being followed.
    QList<LibraryRow> m_rowsBefore;
};

}  // namespace corvallet
