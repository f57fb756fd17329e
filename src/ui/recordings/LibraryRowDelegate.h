#pragma once

#include "ui/recordings/LibraryRow.h"

#include <QHash>
#include <QPixmap>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

// Paints every kind of library row: the row background, the film tile or the
// take's thumbnail, titles, pills, trailing texts, buttons and the chevron.
// The list asks it where a row's buttons and tile lie, so a click and the
// picture always agree.
class LibraryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit LibraryRowDelegate(QObject* parent = nullptr);

    // Where the still of a take's file comes from (none: the film tile).
    void setThumbnailSource(std::function<std::optional<QPixmap>(const QUrl& file)> source)
    {
        m_thumbnail = std::move(source);
    }

    // The turn of a session header's chevron while the list turns it (by
    // row key, in degrees; none: at rest, 90 open or 0 closed).
    void setChevronTurn(const QString& key, std::optional<double> turn)
    {
        if (turn)
            m_chevronTurns.insert(key, *turn);
        else
            m_chevronTurns.remove(key);
    }
    // The opacity of a row fading in as its group opens (none: whole).
    void setRowOpacity(const QString& key, std::optional<double> opacity)
    {
        if (opacity)
            m_rowOpacities.insert(key, *opacity);
        else
            m_rowOpacities.remove(key);
    }
    double rowOpacity(const QString& key) const { return m_rowOpacities.value(key, 1.0); }
    // The takes of a closing group still drawn below its header (by the
    // header's key) while they fade out; they take their room until then
    // (none: gone). Their opacity is set as any row's.
    void setLeavingRows(const QString& headerKey, QList<LibraryRow> rows)
    {
        if (rows.isEmpty())
            m_leavingRows.remove(headerKey);
        else
            m_leavingRows.insert(headerKey, std::move(rows));
    }
    QList<LibraryRow> leavingRows(const QString& headerKey) const { return m_leavingRows.value(headerKey); }
    // The turn drawn for the header of `key` (at rest: 90 when `open`).
    double chevronTurn(const QString& key, bool open) const { return m_chevronTurns.value(key, open ? 90 : 0); }
    void setHoveredRow(int row) { m_hoveredRow = row; }
    int hoveredRow() const { return m_hoveredRow; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static int rowHeight(const LibraryRow& row);
    // The row itself inside its item rectangle: the item also holds the
    // rows leaving below a closing header.
    static QRect rowArea(const LibraryRow& row, const QRect& itemRect);
    // The card of the row inside its item rectangle (the gaps between rows lie outside).
    static QRect cardRect(const LibraryRow& row, const QRect& itemRect);
    // Where each button shown for the row lies (hovered: the hover-only ones too).
    static QList<std::pair<LibraryRowButton, QRect>> buttonRects(const LibraryRow& row, const QRect& itemRect,
                                                                 bool hovering);
    // The film tile or thumbnail.
    static QRect tileRect(const LibraryRow& row, const QRect& itemRect);
    static QRect withNotesRect(const QRect& itemRect);
    // The trailing mark (chevron or waveform) of a card row.
    static QRectF chevronRect(const QRect& card);

    // What the first line shows after the title: the note badges and the
    // pills, each with its place and help.
    struct TitleItem {
        enum class Kind { sessionNote, takeNote, pill } kind;
        QRect rect;
        QString help;
        const LibraryPill* pill = nullptr;
    };
    static QList<TitleItem> titleItems(const LibraryRow& row, const QRect& itemRect, bool hovering);
    // A folder chip's name as it is drawn and where: whole where the chip
    // holds it, elided in the middle where the list is narrower.
    static std::pair<QRect, QString> chipTitle(const LibraryRow& row, const QRect& itemRect);
    // The help of the point: a badge's or pill's, else the row's.
    static QString helpAt(const LibraryRow& row, const QRect& itemRect, const QPoint& point, bool hovering);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    std::function<std::optional<QPixmap>(const QUrl& file)> m_thumbnail;
    void paintRow(QPainter& p, const LibraryRow& row, const QRect& itemRect, bool hovering) const;
    void paintTile(QPainter& p, const LibraryRow& row, const QRect& tile) const;
    void paintText(QPainter& p, const LibraryRow& row, const QRect& itemRect, bool hovering) const;

    int m_hoveredRow = -1;
    QHash<QString, double> m_chevronTurns;
    QHash<QString, double> m_rowOpacities;
    QHash<QString, QList<LibraryRow>> m_leavingRows;
};

}  // namespace corvallet
