/*
 * Lays out, paints and explains the rows of the flattened library lists. The static geometry
 * functions build on each other: rowArea cuts the item to the row, cardRect places the card in it,
 * and the tile, buttons and texts are placed from the card. Painting and tooltips call the same
 * functions, so a tip appears where its element was drawn, provided both pass the same hover
 * state. Card rows share one painting path, while sections, messages and folder chips draw their
 * own contents in paintRow. A row can also carry the rows of a closing group, which sizeHint makes
 * room for and paint draws beneath it.
 */
#include "ui/recordings/LibraryRowDelegate.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/LibraryRowElements.h"
#include "ui/recordings/LibraryTakeGroup.h"
#include "ui/recordings/LibraryThumbnail.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// Half of the gap goes above the card and half below, so a 52 point card sits in a 58 point row
// and neighbouring cards end up 6 apart.
constexpr int kRowGap = 6;
constexpr int kPadH = 12;

QColor rowWhite(qreal opacity)
{
    return Palette::withOpacity(Qt::white, opacity);
}

// Null when the view's model is not a LibraryRowModel or has no such row, so callers check the
// result before using it.
const LibraryRow* delegateRow(const QModelIndex& index)
{
    const auto* model = qobject_cast<const LibraryRowModel*>(index.model());
    return model ? model->row(index.row()) : nullptr;
}

// Decides which rows get the gap around the card, room for a chevron, and the title, badge and
// second line layout of paintText.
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
    // Mirrors how paintRow fills the button: the symbol starts 4 in and is 12 wide, the text
    // starts at 20, and 8 remain after it. Change both together.
    return 16 + 4 + metrics.horizontalAdvance(button.text) + 8;
}

// A folder chip: the folder symbol, the folder's name and the cross, on a
// capsule that hugs them.
QFont chipFont()
{
    return Typography::systemFont(10.5, Typography::Weight::Medium);
}

// The name's width rounded up from its exact advance (eliding measures the
// exact one: a chip of the rounded advance cut every name it held).
int chipTitleWidth(const QString& title)
{
    // An advance of 41.2 gives 42 + 1 = 43, which leaves the eliding a little slack.
    return int(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(title))) + 1;
}

int chipWidth(const LibraryRow& row)
{
    // Padding, symbol, gap, name, gap, cross, padding. chipTitle and buttonRects repeat these
    // numbers to find the name and the cross, so a change here has to be made there too.
    return 9 + 12 + 6 + chipTitleWidth(row.title) + 6 + 14 + 9;
}

// Measured in the font paintPill draws with. titleItems and textFrame reserve room by this width,
// so a different font there would make pills overlap or be cut.
int pillWidth(const LibraryPill& pill)
{
    const QFontMetrics metrics(Typography::systemFont(8.5, Typography::Weight::Bold));
    return 5 + (pill.symbol.isEmpty() ? 0 : 10 + 3) + metrics.horizontalAdvance(pill.text) + 5;
}

// The point is the left end at mid height, not the top left corner; the capsule reaches 8 above
// it.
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

// Where a card row's texts go: between the tile (and the selection tick)
// and the buttons, the trailing text or pill at the right end.
struct TextFrame {
    int textLeft = 0;
    int textRight = 0;  // before the buttons
    int right = 0;      // before the trailing text or pill
    // The y values are the middles of the lines, not baselines: texts, badges and pills are all
    // centred on them.
    int firstY = 0;
    int secondY = 0;
    bool threeLines = false;
};

// A pill wins over trailing text, in the same order as paintText draws them. Zero means nothing
// trails, and textFrame then leaves out the gap as well. The extra 12 is the capsule's padding, 6
// at each end.
int trailingWidth(const LibraryRow& row)
{
    if (row.trailingPill)
        return pillWidth(*row.trailingPill);
    if (row.trailing.isEmpty())
        return 0;
    const bool capsule = row.kind == LibraryRow::Kind::sessionHeader;
    const QFontMetrics metrics(capsule ? Typography::monospacedFont(10, Typography::Weight::Bold)
                                       : Typography::monospacedFont(10.5, Typography::Weight::Medium));
    return metrics.horizontalAdvance(row.trailing) + (capsule ? 12 : 0);
}

// Shared by titleItems and paintText: the badges start where the measured title ends, so both must
// use the same font.
QFont titleFont(const LibraryRow& row)
{
    return Typography::systemFont(13.5, row.kind == LibraryRow::Kind::sessionHeader ? Typography::Weight::Semibold
                                                                                     : Typography::Weight::Medium);
}

}  // namespace

LibraryRowDelegate::LibraryRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The height of the row alone, without any leaving rows. Card rows include kRowGap, giving 58, or
// 74 with a folder line; the chip's 24 is followed by 5 of space.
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

// The item is taller than its row while leaving rows hang below it. With two 58 point takes
// closing under a header the item is 174 high, yet the header keeps its top 58; otherwise
// everything centred on the card would slide down.
QRect LibraryRowDelegate::rowArea(const LibraryRow& row, const QRect& itemRect)
{
    return QRect(itemRect.topLeft(), QSize(itemRect.width(), std::min(itemRect.height(), rowHeight(row))));
}

QRect LibraryRowDelegate::cardRect(const LibraryRow& row, const QRect& itemRect)
{
    // The indent moves only the left edge, so buttons and chevrons of nested takes stay aligned
    // with those of their header.
    QRect card = itemRect.adjusted(row.indent, 0, 0, 0);
    if (rowIsCard(row))
        card.adjust(0, kRowGap / 2, 0, -kRowGap / 2);
    // The chip hugs its name but never exceeds the row; a name too long for that is elided by
    // chipTitle. The fixed 24 leaves the row's last 5 points empty.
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

// Expects the card from cardRect, whereas the other geometry functions take the item rectangle and
// derive the card themselves.
QRectF LibraryRowDelegate::chevronRect(const QRect& card)
{
    return QRectF(card.right() - kPadH - LibraryPlayChevron::kWidth, card.center().y() - 6, LibraryPlayChevron::kWidth,
                  12);
}

namespace {

// Hovering matters because hover-only buttons take room from the texts, so the title may be elided
// further while the pointer is on the row.
TextFrame textFrame(const LibraryRow& row, const QRect& itemRect, bool hovering)
{
    const QRect card = LibraryRowDelegate::cardRect(row, itemRect);
    const QList<std::pair<LibraryRowButton, QRect>> buttons = LibraryRowDelegate::buttonRects(row, itemRect, hovering);
    TextFrame frame;
    // The 22 hold the selection tick: paintTile draws it 8 after the tile and 14 wide.
    frame.textLeft = LibraryRowDelegate::tileRect(row, itemRect).right() + 12 + (row.picking ? 22 : 0);
    // Relies on buttonRects returning the leftmost button first. Without buttons, the 24 keep the
    // texts clear of the chevron: for a card whose right() is 399, textRight is 399 - 12 - 24 - 8
    // = 355.
    frame.textRight = (buttons.isEmpty() ? card.right() - kPadH - 24 : buttons.first().second.left()) - 8;
    const int trailing = trailingWidth(row);
    // Continuing with 355, a trailing text 60 wide leaves the title and pills up to 355 - 60 - 8 =
    // 287.
    frame.right = trailing > 0 ? frame.textRight - trailing - 8 : frame.textRight;
    frame.threeLines = !row.folderLine.isEmpty();
    frame.firstY = card.center().y() - (frame.threeLines ? 17 : 9);
    frame.secondY = card.center().y() + (frame.threeLines ? 17 : 10);
    return frame;
}

}  // namespace

std::pair<QRect, QString> LibraryRowDelegate::chipTitle(const LibraryRow& row, const QRect& itemRect)
{
    // Between the symbol and the cross, as chipWidth measures them: the
    // chip's right edge is its left plus its width (QRect::right() lies a
    // pixel inside, which left the name a pixel short and always elided).
    const QRect card = cardRect(row, itemRect);
    // A name measured at 43 makes a chip 99 wide. From a left edge of 0 the name then runs from 27
    // to 99 - 29 = 70, exactly the 43 it needs.
    const int textLeft = card.left() + 9 + 12 + 6;
    const int textRight = card.left() + card.width() - 9 - 14 - 6;
    const int room = std::max(0, textRight - textLeft);
    return {QRect(textLeft, card.top(), room, card.height()),
            QFontMetrics(chipFont()).elidedText(row.title, Qt::ElideMiddle, room)};
}

QList<LibraryRowDelegate::TitleItem> LibraryRowDelegate::titleItems(const LibraryRow& row, const QRect& itemRect,
                                                                    bool hovering)
{
    // The items follow the title as it is painted, so this elides it just as paintText does, with
    // the same font, width and minimum of 20, and places each item after the one before.
    QList<TitleItem> items;
    const TextFrame frame = textFrame(row, itemRect, hovering);
    const QFontMetrics metrics(titleFont(row));
    const QString title = metrics.elidedText(row.title, Qt::ElideRight, std::max(20, frame.right - frame.textLeft));
    int x = frame.textLeft + metrics.horizontalAdvance(title) + 8;
    // Captures x by reference: each badge moves the start of whatever comes next. Badges carry no
    // pill pointer, hence the nullptr.
    const auto badge = [&](TitleItem::Kind kind, const QString& help, int size) {
        items.append({kind, QRect(x, frame.firstY - size / 2, size, size), help, nullptr});
        x += size + 6;
    };
    if (row.sessionNote)
        badge(TitleItem::Kind::sessionNote, SessionNoteBadge::help(*row.sessionNote), SessionNoteBadge::kSize);
    if (row.takeNote)
        badge(TitleItem::Kind::takeNote, TakeNoteBadge::help(*row.takeNote), TakeNoteBadge::kSize);
    for (const LibraryPill& pill : row.pills) {
        // Stops at the first pill that does not fit instead of trying shorter ones after it, so
        // the pills shown are the leading ones in their given order. With x at 248 and the limit
        // at 290, a pill of 70 ends the row even if one of 20 follows.
        if (x + pillWidth(pill) > frame.right)
            break;
        // The item points into row.pills, so it may be used only as long as the row it came from
        // exists unchanged.
        items.append({TitleItem::Kind::pill, QRect(x, frame.firstY - 8, pillWidth(pill), 16), pill.help, &pill});
        x += pillWidth(pill) + 8;
    }
    return items;
}

// The most specific help wins: badges and pills, then buttons, then the row's own. An element with
// empty help does not block the search, so the row's text shows over it.
QString LibraryRowDelegate::helpAt(const LibraryRow& row, const QRect& itemRect, const QPoint& point, bool hovering)
{
    if (rowIsCard(row)) {
        for (const TitleItem& item : titleItems(row, itemRect, hovering)) {
            if (item.rect.contains(point) && !item.help.isEmpty())
                return item.help;
        }
    }
    for (const auto& [button, rect] : buttonRects(row, itemRect, hovering)) {
        if (rect.contains(point) && !button.help.isEmpty())
            return button.help;
    }
    return row.help;
}

bool LibraryRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const LibraryRow* row = delegateRow(index);
    if (!row || !event || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Leaving rows lie in the same item but outside this area, so they show no tip instead of
    // their header's.
    const QRect area = rowArea(*row, option.rect);
    const QString help = area.contains(event->pos()) ? helpAt(*row, area, event->pos(), index.row() == m_hoveredRow)
                                                     : QString();
    // Returning true marks the event as handled, which keeps the base class from showing a tip of
    // its own; a tip left from another element is hidden.
    if (help.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Qt hides the tip once the pointer leaves the given area, which is in the viewport's
    // coordinates like option.rect.
    QToolTip::showText(event->globalPos(), plainToolTip(help), view->viewport(), area);
    return true;
}

QList<std::pair<LibraryRowButton, QRect>> LibraryRowDelegate::buttonRects(const LibraryRow& row,
                                                                          const QRect& itemRect, bool hovering)
{
    QList<std::pair<LibraryRowButton, QRect>> rects;
    const QRect card = cardRect(row, itemRect);
    if (row.kind == LibraryRow::Kind::folderChip) {
        // Puts the cross in the 14 points that chipWidth reserves, whether or not the pointer is
        // over the chip. The 1 is added because QRect::right() is the last pixel inside the card,
        // not the edge after it.
        for (const LibraryRowButton& button : row.buttons)
            rects.append({button, QRect(card.right() - 9 - 14 + 1, card.center().y() - 7, 14, 14)});
        return rects;
    }
    int right = card.right() - kPadH;
    // Reserved even for a header in picking mode, which draws no chevron, so its buttons do not
    // jump when picking starts.
    if (rowIsCard(row))
        right -= 16 + 8;  // the chevron
    if (row.kind == LibraryRow::Kind::timecodeSection) {
        // The count capsule stays at the trailing edge.
        const QFontMetrics metrics(Typography::monospacedFont(10, Typography::Weight::Bold));
        // The width must match the capsule paintRow draws: same font, same padding of 12. The
        // final 8 separate it from the last button.
        right = card.right() - (metrics.horizontalAdvance(row.trailing) + 12) - 8;
    }
    // Places buttons from the right edge inwards, and prepends each so the list keeps the row's
    // order. Hidden ones take no room. With right at 375, two square buttons span 350 to 375 and
    // 319 to 344.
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
    if (!row)
        return QSize(option.rect.width(), 40);
    // Must add up the same rows at the same heights as paint stacks them, or the leaving takes
    // would be clipped or leave a hole. A key without leaving rows yields an empty list and adds
    // nothing.
    int height = rowHeight(*row);
    for (const LibraryRow& leaving : m_leavingRows.value(row->key))
        height += rowHeight(leaving);
    return QSize(option.rect.width(), height);
}

void LibraryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LibraryRow* row = delegateRow(index);
    if (!row)
        return;
    const QRect area = rowArea(*row, option.rect);
    // The base class is not called, so the view's usual selection and focus look is absent; hover
    // comes from m_hoveredRow, not from the option's state.
    paintRow(*painter, *row, area, index.row() == m_hoveredRow);
    // The takes of a closing group, fading out below their header.
    int top = area.bottom() + 1;
    for (const LibraryRow& leaving : m_leavingRows.value(row->key)) {
        const QRect leavingRect(area.left(), top, area.width(), rowHeight(leaving));
        // Never drawn as hovered, since m_hoveredRow refers to the header's item. Each leaving row
        // fades by its own key inside paintRow.
        paintRow(*painter, leaving, leavingRect, false);
        top = leavingRect.bottom() + 1;
    }
}

void LibraryRowDelegate::paintRow(QPainter& p, const LibraryRow& row, const QRect& itemRect, bool hovering) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies into the opacity the painter already has, so a fade set by the caller is kept.
    p.setOpacity(p.opacity() * rowOpacity(row.key));
    const QRect card = cardRect(row, itemRect);

    switch (row.kind) {
    case LibraryRow::Kind::section: {
        int x = card.left();
        if (!row.symbol.isEmpty()) {
            SymbolIcon::paint(p, QRectF(x, card.center().y() - 6, 12, 12), row.symbol,
                              Palette::withOpacity(Palette::accentBlue(), 0.9));
            x += 19;
        }
        p.setFont(Typography::systemFont(12.5, Typography::Weight::Bold));
        p.setPen(Palette::primary());
        const QFontMetrics metrics(p.font());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft, row.title);
        x += metrics.horizontalAdvance(row.title) + 7;
        // Zero is a real count and is shown; only a negative one hides the capsule.
        if (row.count >= 0) {
            const QString count = QString::number(row.count);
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
        // The half point inset centres the 1 point outline on whole pixels, which keeps the dashes
        // crisp.
        QPainterPath path;
        path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, rowWhite(0.03));
        QPen dashed(rowWhite(0.05), 1, Qt::DashLine);
        dashed.setDashPattern({4, 4});
        p.setPen(dashed);
        p.drawPath(path);
        if (!row.symbol.isEmpty())
            SymbolIcon::paint(p, QRectF(card.center().x() - 13, card.top() + 16, 26, 26), row.symbol,
                              Palette::quaternary());
        p.setFont(Typography::systemFont(12));
        p.setPen(Palette::secondary());
        // The text starts 6 below the symbol, which ends at 16 + 26 = 42. In a row of 96 that
        // leaves 96 - 48 - 6 = 42 for the wrapped lines.
        p.drawText(card.adjusted(16, 48, -16, -6), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, row.title);
        break;
    }
    case LibraryRow::Kind::timecodeSection: {
        int x = card.left();
        p.setPen(Qt::NoPen);
        p.setBrush(row.barColor.value_or(Palette::accentBlue()));
        p.drawRoundedRect(QRect(x, card.center().y() - 9, 4, 18), 2, 2);
        // From here x moves past each text by its measured width plus 9, so each advance has to be
        // taken while the painter still has that text's font.
        x += 4 + 9;
        p.setFont(Typography::systemFont(13.5, Typography::Weight::Bold));
        p.setPen(Palette::primary());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft, row.title);
        x += QFontMetrics(p.font()).horizontalAdvance(row.title) + 9;
        p.setFont(Typography::monospacedFont(11));
        p.setPen(Palette::secondary());
        p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   row.subtitle);
        x += QFontMetrics(p.font()).horizontalAdvance(row.subtitle) + 9;
        if (!row.monoSubtitle.isEmpty()) {
            p.setFont(Typography::monospacedFont(10, Typography::Weight::Medium));
            p.setPen(Palette::tertiary());
            p.drawText(QRect(x, card.top(), card.width(), card.height()), Qt::AlignVCenter | Qt::AlignLeft,
                       row.monoSubtitle);
        }
        // The count capsule at the trailing edge, the buttons before it.
        p.setFont(Typography::monospacedFont(10, Typography::Weight::Bold));
        // buttonRects computes this same width to end the section's buttons before the capsule.
        const int w = QFontMetrics(p.font()).horizontalAdvance(row.trailing) + 12;
        const QRect capsule(card.right() - w, card.center().y() - 8, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(rowWhite(0.08));
        p.drawRoundedRect(capsule, 8, 8);
        p.setPen(Palette::secondary());
        p.drawText(capsule, Qt::AlignCenter, row.trailing);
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
        const auto [titleRect, title] = chipTitle(row, itemRect);
        p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft, title);
        for (const auto& [button, rect] : buttonRects(row, itemRect, hovering))
            SymbolIcon::paint(p, QRectF(rect.center().x() - 4.5, rect.center().y() - 4.5, 9, 9), button.symbol,
                              Palette::tertiary());
        // Leaves early because the chip's cross is already painted, without the filled square the
        // shared button code below would give it. The early exit needs its own restore to balance
        // the save above.
        p.restore();
        return;
    }
    default:
        // A header lights up by highlightAsLoaded, not by loaded, so the background follows the
        // folded group's state; its tile and title still go by loaded.
        LibraryRowBackground::paint(p, card,
                                    row.kind == LibraryRow::Kind::sessionHeader ? row.highlightAsLoaded : row.loaded,
                                    hovering);
        paintTile(p, row, tileRect(row, itemRect));
        break;
    }

    // Buttons (header buttons always, row buttons while hovered).
    for (const auto& [button, rect] : buttonRects(row, itemRect, hovering)) {
        const QColor tint = button.tint.isValid() ? button.tint : Palette::secondary();
        // The 12 point symbol is centred in a square button but starts 4 in beside a text,
        // matching buttonWidth.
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
    if (rowIsCard(row)) {
        paintText(p, row, itemRect, hovering);
        // The trailing mark: a group's chevron, else the row's play chevron.
        if (row.kind == LibraryRow::Kind::sessionHeader) {
            // The turn comes from chevronTurn rather than straight from expanded, so the angle is
            // looked up by the row's key.
            if (!row.picking)
                LibraryTakeGroup::paintChevron(p, chevronRect(card), chevronTurn(row.key, row.expanded));
        } else {
            LibraryPlayChevron::paint(p, chevronRect(card), row.loaded, hovering);
        }
    }
    p.restore();
}

void LibraryRowDelegate::paintTile(QPainter& p, const LibraryRow& row, const QRect& tile) const
{
    if (row.kind == LibraryRow::Kind::sessionHeader) {
        LibraryTakeGroup::paintTile(p, tile, row.loaded);
    } else if (row.kind == LibraryRow::Kind::recording || row.kind == LibraryRow::Kind::otherFile) {
        // Without a thumbnail source the tile gets no picture, the same as when the source has
        // none for this file. Takes in the timecode list do not ask and get the film tile.
        LibraryThumbnail::paint(p, tile, m_thumbnail ? m_thumbnail(row.url) : std::nullopt, row.loaded);
    } else {
        LibraryFilmTile::paint(p, tile, row.loaded);
    }
    if (row.picking)
        LibraryTakeGroup::paintTick(p, QRectF(tile.right() + 8, tile.center().y() - 7, 14, 14), row.selected);
}

void LibraryRowDelegate::paintText(QPainter& p, const LibraryRow& row, const QRect& itemRect, bool hovering) const
{
    const QRect card = cardRect(row, itemRect);
    const TextFrame frame = textFrame(row, itemRect, hovering);
    const int textLeft = frame.textLeft;
    const int right = frame.right;
    // Trailing text or pill, right-aligned before the buttons.
    if (row.trailingPill) {
        // Ends at textRight, not at right: the latter already lies before the trailing element and
        // limits the title.
        paintPill(p, *row.trailingPill, QPoint(frame.textRight - pillWidth(*row.trailingPill), card.center().y()));
    } else if (!row.trailing.isEmpty()) {
        const bool capsule = row.kind == LibraryRow::Kind::sessionHeader;
        p.setFont(capsule ? Typography::monospacedFont(10, Typography::Weight::Bold)
                          : Typography::monospacedFont(10.5, Typography::Weight::Medium));
        const int w = trailingWidth(row);
        const QRect box(frame.textRight - w, card.center().y() - 8, w, 16);
        if (capsule) {
            p.setPen(Qt::NoPen);
            p.setBrush(rowWhite(0.08));
            p.drawRoundedRect(box, 8, 8);
        }
        p.setPen(Palette::secondary());
        p.drawText(box, Qt::AlignCenter, row.trailing);
    }

    // First line: title, note badges and pills.
    p.setFont(titleFont(row));
    // Loaded outranks dimmed: a row that is both is drawn in the accent colour.
    p.setPen(row.loaded ? Palette::accentBlue() : (row.dimmed ? Palette::tertiary() : Palette::primary()));
    const QFontMetrics titleMetrics(p.font());
    const QString title = titleMetrics.elidedText(row.title, Qt::ElideRight, std::max(20, right - textLeft));
    p.drawText(QRect(textLeft, frame.firstY - 9, right - textLeft, 18), Qt::AlignVCenter | Qt::AlignLeft, title);
    // Asks for the items with the same hover state as the frame above, so the badges follow the
    // title just drawn.
    for (const TitleItem& item : titleItems(row, itemRect, hovering)) {
        switch (item.kind) {
        case TitleItem::Kind::sessionNote: SessionNoteBadge::paint(p, item.rect); break;
        case TitleItem::Kind::takeNote: TakeNoteBadge::paint(p, item.rect); break;
        case TitleItem::Kind::pill: paintPill(p, *item.pill, QPoint(item.rect.left(), frame.firstY)); break;
        }
    }

    // An other file's folder: the symbol and the path, elided in the middle.
    if (frame.threeLines) {
        const int folderY = card.center().y();
        SymbolIcon::paint(p, QRectF(textLeft, folderY - 5, 10, 10), QStringLiteral("folder"), Palette::quaternary());
        p.setFont(Typography::monospacedFont(9.5));
        p.setPen(Palette::quaternary());
        // Past the 10 point folder symbol and a gap of 6.
        const int left = textLeft + 16;
        p.drawText(QRect(left, folderY - 8, std::max(0, right - left), 16), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row.folderLine, Qt::ElideMiddle, std::max(20, right - left)));
    }

    // Second line: the date and the monospaced part.
    const int secondY = frame.secondY;
    p.setPen(Palette::secondary());
    int x = textLeft;
    if (!row.subtitle.isEmpty()) {
        p.setFont(Typography::systemFont(10.5));
        const QString text = QFontMetrics(p.font()).elidedText(row.subtitle, Qt::ElideRight, std::max(20, right - x));
        p.drawText(QRect(x, secondY - 8, right - x, 16), Qt::AlignVCenter | Qt::AlignLeft, text);
        // Advances by the elided text, not the full one. With textLeft 70, right 287 and a date
        // 100 wide, the monospaced part starts at 176 and has 111 left.
        x += QFontMetrics(p.font()).horizontalAdvance(text) + 6;
    }
    // A date that fills the line leaves no width, and the monospaced part is then dropped.
    if (!row.monoSubtitle.isEmpty() && x < right) {
        p.setFont(Typography::monospacedFont(10));
        p.drawText(QRect(x, secondY - 8, right - x, 16), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(p.font()).elidedText(row.monoSubtitle, Qt::ElideRight, right - x));
    }
}

}  // namespace corvallet
