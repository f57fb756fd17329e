#include "ui/recordings/LibraryRowDelegate.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/recordings/LibraryRowModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

namespace {

constexpr int kRowGap = 6;
constexpr int kPadH = 12;

QColor rowWhite(qreal opacity)
{
    return Palette::withOpacity(Qt::white, opacity);
}

const LibraryRow* delegateRow(const QModelIndex& index)
{
    const auto* model = qobject_cast<const LibraryRowModel*>(index.model());
    return model ? model->row(index.row()) : nullptr;
}

bool rowIsCard(const LibraryRow& row)
{
    return row.kind == LibraryRow::Kind::recording || row.kind == LibraryRow::Kind::otherFile ||
           row.kind == LibraryRow::Kind::sessionHeader || row.kind == LibraryRow::Kind::timecodeTake;
}

int buttonWidth(const LibraryRowButton& button)
{
    if (button.text.isEmpty())
        return 26;
    const QFontMetrics metrics(Typography::systemFont(10.5, Typography::Weight::Semibold));
    return 16 + 4 + metrics.horizontalAdvance(button.text) + 8;
}

// A folder chip: the folder symbol, the folder's name and the cross, on a
// capsule that hugs them.
QFont chipFont()
{
    return Typography::systemFont(10.5, Typography::Weight::Medium);
}

int chipWidth(const LibraryRow& row)
{
    return 9 + 12 + 6 + QFontMetrics(chipFont()).horizontalAdvance(row.title) + 6 + 14 + 9;
}

int pillWidth(const LibraryPill& pill)
{
    const QFontMetrics metrics(Typography::systemFont(8.5, Typography::Weight::Bold));
    return 5 + (pill.symbol.isEmpty() ? 0 : 10 + 3) + metrics.horizontalAdvance(pill.text) + 5;
}

void paintPill(QPainter& p, const LibraryPill& pill, const QPoint& leftCentre)
{
    const int width = pillWidth(pill);
    const QRect capsule(leftCentre.x(), leftCentre.y() - 8, width, 16);
    p.setPen(Qt::NoPen);
    p.setBrush(Palette::withOpacity(pill.tint, 0.14));
    p.drawRoundedRect(capsule, 8, 8);
    int x = capsule.left() + 5;
    if (!pill.symbol.isEmpty()) {
        SymbolIcon::paint(p, QRectF(x, capsule.center().y() - 5, 10, 10), pill.symbol, pill.tint);
        x += 13;
    }
    p.setFont(Typography::systemFont(8.5, Typography::Weight::Bold));
    p.setPen(pill.tint);
    p.drawText(QRect(x, capsule.top(), capsule.right() - x, capsule.height()), Qt::AlignVCenter | Qt::AlignLeft,
               pill.text);
}

}  // namespace

LibraryRowDelegate::LibraryRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

int LibraryRowDelegate::rowHeight(const LibraryRow& row)
{
    switch (row.kind) {
    case LibraryRow::Kind::section: return 34;
    case LibraryRow::Kind::timecodeSection: return 40;
    case LibraryRow::Kind::message: return 96;
    case LibraryRow::Kind::folderChip: return 24 + 5;
    default: return (row.folderLine.isEmpty() ? 52 : 68) + kRowGap;
    }
}

QRect LibraryRowDelegate::cardRect(const LibraryRow& row, const QRect& itemRect)
{
    QRect card = itemRect.adjusted(row.indent, 0, 0, 0);
    if (rowIsCard(row))
        card.adjust(0, kRowGap / 2, 0, -kRowGap / 2);
    if (row.kind == LibraryRow::Kind::folderChip)
        card = QRect(card.left(), card.top(), std::min(card.width(), chipWidth(row)), 24);
    return card;
}

QRect LibraryRowDelegate::tileRect(const LibraryRow& row, const QRect& itemRect)
{
    const QRect card = cardRect(row, itemRect);
    return QRect(card.left() + kPadH, card.center().y() - 16, 46, 32);
}

QRect LibraryRowDelegate::withNotesRect(const QRect& itemRect)
{
    return QRect(itemRect.left(), itemRect.top(), 110, 24);
}

QList<std::pair<LibraryRowButton, QRect>> LibraryRowDelegate::buttonRects(const LibraryRow& row,
                                                                          const QRect& itemRect, bool hovering)
{
    QList<std::pair<LibraryRowButton, QRect>> rects;
    const QRect card = cardRect(row, itemRect);
    if (row.kind == LibraryRow::Kind::folderChip) {
        for (const LibraryRowButton& button : row.buttons)
            rects.append({button, QRect(card.right() - 9 - 14 + 1, card.center().y() - 7, 14, 14)});
        return rects;
    }
    int right = card.right() - kPadH;
    if (rowIsCard(row))
        right -= 16 + 8;  // the chevron
    if (row.kind == LibraryRow::Kind::timecodeSection) {
        // The count capsule stays at the trailing edge.
        const QFontMetrics metrics(Typography::monospacedFont(10, Typography::Weight::Bold));
        right = card.right() - (metrics.horizontalAdvance(row.trailing) + 12) - 8;
    }
    for (qsizetype i = row.buttons.size() - 1; i >= 0; --i) {
        const LibraryRowButton& button = row.buttons[i];
        if (button.hoverOnly && !hovering)
            continue;
        const int width = buttonWidth(button);
        const QRect rect(right - width + 1, card.center().y() - 13, width, 26);
        rects.prepend({button, rect});
        right = rect.left() - 6;
    }
    return rects;
}

QSize LibraryRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LibraryRow* row = delegateRow(index);
    return QSize(option.rect.width(), row ? rowHeight(*row) : 40);
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LibraryRow* row = delegateRow(index);
    if (!row)
        return;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool hovering = index.row() == m_hoveredRow;
    const QRect card = cardRect(*row, option.rect);

    switch (row->kind) {
    case LibraryRow::Kind::section: {
        int x = card.left();
        if (!row->symbol.isEmpty()) {
            SymbolIcon::paint(p, QRectF(x, card.center().y() - 6, 12, 12), row->symbol,
                              Palette::withOpacity(Palette::accentBlue(), 0.9));
            x += 19;
        }
        p.setFont(Typography::systemFont(12.5, Typography::Weight::Bold));
        p.setPen(Palette::primary());
        const QFontMetrics metrics(p.font());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft, row->title);
        x += metrics.horizontalAdvance(row->title) + 7;
        if (row->count >= 0) {
            const QString count = QString::number(row->count);
            p.setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
            const int w = QFontMetrics(p.font()).horizontalAdvance(count) + 12;
            const QRect capsule(x, card.center().y() - 8, w, 16);
            p.setPen(Qt::NoPen);
            p.setBrush(rowWhite(0.08));
            p.drawRoundedRect(capsule, 8, 8);
            p.setPen(Palette::secondary());
            p.drawText(capsule, Qt::AlignCenter, count);
        }
        break;
    }
    case LibraryRow::Kind::message: {
        QPainterPath path;
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, rowWhite(0.03));
        QPen dashed(rowWhite(0.05), 1, Qt::DashLine);
        dashed.setDashPattern({4, 4});
        p.setPen(dashed);
        p.drawPath(path);
        if (!row->symbol.isEmpty())
            SymbolIcon::paint(p, QRectF(card.center().x() - 13, card.top() + 16, 26, 26), row->symbol,
                              Palette::quaternary());
        p.setFont(Typography::systemFont(12));
        p.setPen(Palette::secondary());
        p.drawText(card.adjusted(16, 48, -16, -6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, row->title);
        break;
    }
    case LibraryRow::Kind::timecodeSection: {
        int x = card.left();
        p.setPen(Qt::NoPen);
        p.setBrush(row->barColor.value_or(Palette::accentBlue()));
        p.drawRoundedRect(QRect(x, card.center().y() - 9, 4, 18), 2, 2);
        x += 4 + 9;
        p.setFont(Typography::systemFont(13.5, Typography::Weight::Bold));
        p.setPen(Palette::primary());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft, row->title);
        x += QFontMetrics(p.font()).horizontalAdvance(row->title) + 9;
        p.setFont(Typography::monospacedFont(11));
        p.setPen(Palette::secondary());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   row->subtitle);
        x += QFontMetrics(p.font()).horizontalAdvance(row->subtitle) + 9;
        if (!row->monoSubtitle.isEmpty()) {
            p.setFont(Typography::monospacedFont(10, Typography::Weight::Medium));
            p.setPen(Palette::tertiary());
            p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       row->monoSubtitle);
        }
        // The count capsule at the trailing edge, the buttons before it.
        p.setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
        const int w = QFontMetrics(p.font()).horizontalAdvance(row->trailing) + 12;
        const QRect capsule(card.right() - w, card.center().y() - 8, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(rowWhite(0.08));
        p.drawRoundedRect(capsule, 8, 8);
        p.setPen(Palette::secondary());
        p.drawText(capsule, Qt::AlignCenter, row->trailing);
        break;
    }
    case LibraryRow::Kind::folderChip: {
        p.setPen(Qt::NoPen);
        p.setBrush(rowWhite(0.06));
        p.drawRoundedRect(card, card.height() / 2.0, card.height() / 2.0);
        SymbolIcon::paint(p, QRectF(card.left() + 9, card.center().y() - 6, 12, 12), QStringLiteral("folder.fill"),
                          Palette::secondary());
        p.setFont(chipFont());
        p.setPen(Palette::secondary());
        const int textLeft = card.left() + 9 + 12 + 6;
        const int textRight = card.right() - 9 - 14 - 6;
        p.drawText(QRect(textLeft, card.top(), std::max(0, textRight - textLeft), card.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row->title, Qt::ElideMiddle, std::max(0, textRight - textLeft)));
        for (const auto& [button, rect] : buttonRects(*row, option.rect, hovering))
            SymbolIcon::paint(p, QRectF(rect.center().x() - 4.5, rect.center().y() - 4.5, 9, 9), button.symbol,
                              Palette::tertiary());
        p.restore();
        return;
    }
    default:
        paintCard(p, *row, card, hovering);
        paintTile(p, *row, tileRect(*row, option.rect));
        break;
    }

    // Buttons (header buttons always, row buttons while hovered).
    for (const auto& [button, rect] : buttonRects(*row, option.rect, hovering)) {
        const QColor tint = button.tint.isValid() ? button.tint : Palette::secondary();
        if (button.text.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(rowWhite(0.06));
            p.drawRoundedRect(rect, 6, 6);
            SymbolIcon::paint(p, QRectF(rect.center().x() - 6, rect.center().y() - 6, 12, 12), button.symbol, tint);
        } else {
            SymbolIcon::paint(p, QRectF(rect.left() + 4, rect.center().y() - 6, 12, 12), button.symbol, tint);
            p.setFont(Typography::systemFont(10.5, Typography::Weight::Semibold));
            p.setPen(tint);
            p.drawText(rect.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, button.text);
        }
    }
    if (rowIsCard(*row)) {
        const QList<std::pair<LibraryRowButton, QRect>> buttons = buttonRects(*row, option.rect, hovering);
        const int textRight = (buttons.isEmpty() ? card.right() - kPadH - 24 : buttons.first().second.left()) - 8;
        paintText(p, *row, card, tileRect(*row, option.rect).right() + 12 + (row->picking ? 22 : 0), textRight,
                  hovering);
        // The trailing mark: the loaded take's waveform, else the chevron while hovered.
        const QRectF mark(card.right() - kPadH - 16, card.center().y() - 6, 16, 12);
        if (row->kind == LibraryRow::Kind::sessionHeader) {
            if (!row->picking) {
                p.save();
                p.translate(mark.center());
                if (row->expanded)
                    p.rotate(90);
                SymbolIcon::paint(p, QRectF(-5, -5, 10, 10), QStringLiteral("chevron.right"), Palette::secondary());
                p.restore();
            }
        } else if (row->loaded) {
            SymbolIcon::paint(p, mark, QStringLiteral("waveform"), Palette::accentBlue());
        } else if (hovering) {
            SymbolIcon::paint(p, mark.adjusted(3, 1, -3, -1), QStringLiteral("chevron.right"), Palette::secondary());
        }
    }
    p.restore();
}

void LibraryRowDelegate::paintCard(QPainter& p, const LibraryRow& row, const QRect& card, bool hovering) const
{
    const bool loaded = row.kind == LibraryRow::Kind::sessionHeader ? row.highlightAsLoaded : row.loaded;
    QPainterPath path;
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    p.fillPath(path, loaded ? Palette::withOpacity(Palette::accentBlue(), 0.12) : rowWhite(hovering ? 0.05 : 0.025));
    p.setPen(QPen(loaded ? Palette::withOpacity(Palette::accentBlue(), 0.5) : rowWhite(0.05), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void LibraryRowDelegate::paintTile(QPainter& p, const LibraryRow& row, const QRect& tile) const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), 7, 7);
    if (row.kind == LibraryRow::Kind::sessionHeader) {
        p.fillPath(path, rowWhite(0.07));
        SymbolIcon::paint(p, QRectF(tile.center().x() - 7, tile.center().y() - 7, 14, 14), QStringLiteral("film.stack"),
                          row.loaded ? Palette::accentBlue() : Palette::secondary());
    } else {
        std::optional<QPixmap> picture;
        if (row.kind == LibraryRow::Kind::recording || row.kind == LibraryRow::Kind::otherFile) {
            if (hoverFrame)
                picture = hoverFrame(row.url);
            if (!picture && thumbnail)
                picture = thumbnail(row.url);
        }
        if (picture && !picture->isNull()) {
            p.save();
            p.setClipPath(path);
            const QSize scaled = picture->size().scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            const QRect target(tile.center().x() - scaled.width() / 2, tile.center().y() - scaled.height() / 2,
                               scaled.width(), scaled.height());
            p.drawPixmap(target, *picture);
            p.restore();
        } else {
            QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
            gradient.setColorAt(0, row.loaded ? Palette::withOpacity(Palette::accentBlue(), 0.55) : rowWhite(0.10));
            gradient.setColorAt(1, row.loaded ? Palette::withOpacity(Palette::accentBlue(), 0.30) : rowWhite(0.04));
            p.fillPath(path, gradient);
            SymbolIcon::paint(p, QRectF(tile.center().x() - 6.5, tile.center().y() - 6.5, 13, 13),
                              row.loaded ? QStringLiteral("play.fill") : QStringLiteral("film.fill"),
                              row.loaded ? Qt::white : Palette::secondary());
        }
        p.setPen(QPen(rowWhite(0.08), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    if (row.picking) {
        const QRectF tick(tile.right() + 8, tile.center().y() - 7, 14, 14);
        SymbolIcon::paint(p, tick, row.selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                          row.selected ? Palette::accentBlue() : Palette::secondary());
    }
}

void LibraryRowDelegate::paintText(QPainter& p, const LibraryRow& row, const QRect& card, int textLeft,
                                   int textRight, bool hovering) const
{
    Q_UNUSED(hovering);
    const bool accent = row.kind == LibraryRow::Kind::sessionHeader ? row.loaded : row.loaded;
    // Trailing text or pill, right-aligned before the buttons.
    int right = textRight;
    if (row.trailingPill) {
        const int w = pillWidth(*row.trailingPill);
        paintPill(p, *row.trailingPill, QPoint(right - w, card.center().y()));
        right -= w + 8;
    } else if (!row.trailing.isEmpty()) {
        const bool capsule = row.kind == LibraryRow::Kind::sessionHeader;
        p.setFont(capsule ? Typography::monospacedFont(10, Typography::Weight::Bold)
                          : Typography::monospacedFont(10.5, Typography::Weight::Medium));
        const int w = QFontMetrics(p.font()).horizontalAdvance(row.trailing) + (capsule ? 12 : 0);
        const QRect box(right - w, card.center().y() - 8, w, 16);
        if (capsule) {
            p.setPen(Qt::NoPen);
            p.setBrush(rowWhite(0.08));
            p.drawRoundedRect(box, 8, 8);
        }
        p.setPen(Palette::secondary());
        p.drawText(box, Qt::AlignCenter, row.trailing);
        right = box.left() - 8;
    }

    // First line: title, pills and the note badge.
    const bool threeLines = !row.folderLine.isEmpty();
    const int firstY = card.center().y() - (threeLines ? 17 : 9);
    p.setFont(Typography::systemFont(13.5, row.kind == LibraryRow::Kind::sessionHeader ? Typography::Weight::Semibold
                                                                                          : Typography::Weight::Medium));
    p.setPen(accent ? Palette::accentBlue() : (row.dimmed ? Palette::tertiary() : Palette::primary()));
    const QFontMetrics titleMetrics(p.font());
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(20, right - textLeft));
    p.drawText(QRect(textLeft, firstY - 9, right - textLeft, 18), Qt::AlignVCenter | Qt::AlignLeft, title);
    int x = textLeft + titleMetrics.horizontalAdvance(title) + 8;
    if (row.note) {
        SymbolIcon::paint(p, QRectF(x, firstY - 5, 10, 10), QStringLiteral("note.text"), Palette::secondary());
        x += 16;
    }
    for (const LibraryPill& pill : row.pills) {
        if (x + pillWidth(pill) > right)
            break;
        paintPill(p, pill, QPoint(x, firstY));
        x += pillWidth(pill) + 8;
    }

    // An other file's folder: the symbol and the path, elided in the middle.
    if (threeLines) {
        const int folderY = card.center().y();
        SymbolIcon::paint(p, QRectF(textLeft, folderY - 5, 10, 10), QStringLiteral("folder"), Palette::quaternary());
        p.setFont(Typography::monospacedFont(9.5));
        p.setPen(Palette::quaternary());
        const int left = textLeft + 16;
        p.drawText(QRect(left, folderY - 8, std::max(0, right - left), 16), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row.folderLine, Qt::ElideMiddle, std::max(20, right - left)));
    }

    // Second line: the date and the monospaced part.
    const int secondY = card.center().y() + (threeLines ? 17 : 10);
    p.setPen(Palette::secondary());
    x = textLeft;
    if (!row.subtitle.isEmpty()) {
        p.setFont(Typography::systemFont(10.5));
        const QString text = QFontMetrics(p.font()).elidedText(row.subtitle, Qt::ElideRight, std::max(20, right - x));
        p.drawText(QRect(x, secondY - 8, right - x, 16), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += QFontMetrics(p.font()).horizontalAdvance(text) + 6;
    }
    if (!row.monoSubtitle.isEmpty() && x < right) {
        p.setFont(Typography::monospacedFont(10));
        p.drawText(QRect(x, secondY - 8, right - x, 16), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row.monoSubtitle, Qt::ElideRight, right - x));
    }
}

}  // namespace corvallet
