/*
 * Sizes, paints and handles the mouse for the rows of the show bible's list, choosing by the kind
 * of row the model reports. Note rows are handed to OutstandingNoteRow, while headers, the loading
 * row and entries are drawn here. Painting, clicks and tooltips inset the row's rectangle by the
 * same 6 pixels, so the buttons react where they are drawn. Rows are looked up in the model given
 * to the constructor by plain row number, so the view must show that model directly, without a
 * sorting or filtering proxy between.
 */
#include "ui/showbible/ShowBibleListDelegate.h"
#include "ui/kit/PlainToolTip.h"

#include "foundation/DateByteText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/showbible/ShowBibleListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace corvallet {

namespace {

constexpr int kBibleHeaderHeight = 24;
constexpr int kBibleLoadingHeight = 24;

QFont bibleCaptionFont(Typography::Weight weight = Typography::Weight::Regular)
{
    return Typography::font(Typography::TextStyle::Caption, weight);
}

}  // namespace

ShowBibleListDelegate::ShowBibleListDelegate(ShowBibleListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QSize ShowBibleListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A view that has no proper width yet still gets a usable one of 200 for the text
    // measurements.
    const int width = std::max(200, option.rect.width());
    const ShowBibleListModel::Row& row = m_model.row(index.row());
    switch (row.kind) {
    case ShowBibleListModel::Kind::loadingHeader:
    case ShowBibleListModel::Kind::groupHeader:
    case ShowBibleListModel::Kind::bibleHeader:
        return QSize(width, kBibleHeaderHeight);
    case ShowBibleListModel::Kind::loadingRow:
        return QSize(width, kBibleLoadingHeight);
    case ShowBibleListModel::Kind::note:
        return QSize(width, OutstandingNoteRow::height(OutstandingNoteRow::content(row.note, row.hasFile), width));
    case ShowBibleListModel::Kind::entry: {
        const int first = QFontMetrics(Typography::systemFont(13, Typography::Weight::Medium)).lineSpacing();
        // The second line and its gap of 2 count only when there is a body. With line spacings of
        // 16 and 14 an entry is 16 + 16 + 10 = 42 high, or 26 without a body. The 10 is the margin
        // of 5 above and below that paint starts from.
        const int second = row.entry.body.isEmpty() ? 0 : 2 + QFontMetrics(bibleCaptionFont()).lineSpacing();
        return QSize(width, first + second + 10);
    }
    }
    // Reached only by a kind outside the cases above; it keeps a defined result on that path.
    return QSize(width, kBibleHeaderHeight);
}

void ShowBibleListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const ShowBibleListModel::Row& row = m_model.row(index.row());
    // The content is inset by 6 on each side: a row 300 wide at 0 draws from 6 to 293. editorEvent
    // and helpEvent must use the same inset.
    const QRect rect = option.rect.adjusted(6, 0, -6, 0);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The base class's paint is never called, so the selection has to be drawn here, and first, to
    // lie beneath the text.
    if (option.state & QStyle::State_Selected) {
        p->setPen(Qt::NoPen);
        p->setBrush(Palette::selection());
        p->drawRoundedRect(option.rect.adjusted(2, 1, -2, -1), 5, 5);
    }
    switch (row.kind) {
    case ShowBibleListModel::Kind::loadingHeader:
    case ShowBibleListModel::Kind::groupHeader:
    case ShowBibleListModel::Kind::bibleHeader: {
        int x = rect.left();
        const QFont font = bibleCaptionFont(Typography::Weight::Semibold);
        const QFontMetrics metrics(font);
        if (row.kind != ShowBibleListModel::Kind::bibleHeader) {
            SymbolIcon::paint(*p, QRectF(x, rect.center().y() - 6, 12, 12), QStringLiteral("tray.full"), Palette::secondary());
            x += 12 + 6;
        }
        QString label = row.kind == ShowBibleListModel::Kind::loadingHeader ? QStringLiteral("Carried over")
                        : row.kind == ShowBibleListModel::Kind::bibleHeader ? QStringLiteral("Show Bible")
                                                                              : row.group.label;
        QString count;
        if (row.kind == ShowBibleListModel::Kind::groupHeader)
            count = QString::number(row.group.notes.size());
        // The count's width plus a gap of 6 is set aside before the label is laid out, so a long
        // label is elided before it can run into the number.
        const int countWidth = count.isEmpty() ? 0 : metrics.horizontalAdvance(count) + 6;
        p->setFont(font);
        p->setPen(Palette::secondary());
        // In a row 300 wide the label of a group starts at 6 + 18 = 24. With a count 14 wide the
        // room is 293 - 24 - 20 = 249.
        const int room = rect.right() - x - countWidth;
        const QString shown = metrics.elidedText(label, Qt::ElideRight, std::max(0, room));
        p->drawText(QRect(x, rect.top(), std::max(0, room), rect.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // The date follows the label as shown, after eliding, and gets only what is left. A label
        // 100 wide moves x from 24 to 130, leaving 293 - 130 - 20 = 143. A label that fills its
        // room leaves less than nothing, hence the clamp to 0 below.
        x += metrics.horizontalAdvance(shown) + 6;
        if (row.kind == ShowBibleListModel::Kind::groupHeader && row.group.date) {
            const QDateTime nowTime = m_model.now();
            const QString when = QStringLiteral("\u00B7 ") + relativeNamedDateText(nowTime, *row.group.date);
            p->setFont(bibleCaptionFont());
            p->setPen(Palette::tertiary());
            const int left = rect.right() - x - countWidth;
            p->drawText(QRect(x, rect.top(), std::max(0, left), rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(bibleCaptionFont()).elidedText(when, Qt::ElideRight, std::max(0, left)));
        }
        if (!count.isEmpty()) {
            p->setFont(font);
            p->setPen(Palette::secondary());
            p->drawText(rect, Qt::AlignRight | Qt::AlignVCenter, count);
        }
        break;
    }
    case ShowBibleListModel::Kind::loadingRow:
        p->setFont(Typography::systemFont(13));
        p->setPen(Palette::secondary());
        p->drawText(rect.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Loading\u2026"));
        p->setPen(QPen(Palette::secondary(), 1.5));
        p->setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc starts at the top and runs 270 degrees, leaving the upper right quarter open.
        // It is a still picture, not an animation.
        p->drawArc(QRectF(rect.left() + 2, rect.center().y() - 6, 12, 12), 90 * 16, 270 * 16);
        break;
    case ShowBibleListModel::Kind::note: {
        OutstandingNoteRow::Part hovered = OutstandingNoteRow::Part::none;
        // The state only says that the pointer is somewhere over the row. To find the button under
        // it, the global cursor position is mapped into the viewport, whose coordinates
        // option.rect uses. Without an item view as the widget, no button is highlighted.
        if (option.state & QStyle::State_MouseOver) {
            if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
                const QPoint cursor = view->viewport()->mapFromGlobal(QCursor::pos());
                hovered = OutstandingNoteRow::partAt(rect, OutstandingNoteRow::content(row.note, row.hasFile), cursor);
            }
        }
        OutstandingNoteRow::paint(*p, rect, OutstandingNoteRow::content(row.note, row.hasFile), hovered);
        break;
    }
    case ShowBibleListModel::Kind::entry: {
        int y = rect.top() + 5;
        int x = rect.left() + 4;
        const QFont titleFont = Typography::systemFont(13, Typography::Weight::Medium);
        const QFontMetrics titleMetrics(titleFont);
        // The cue takes its full width and the title moves right by that plus 6, so a cue 30 wide
        // costs the title 36 pixels. Both use the title's line height, which keeps them centred on
        // each other.
        if (const std::optional<QString> cue = row.entry.cueLabel()) {
            const QFont cueFont = Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption),
                                                             Typography::Weight::Bold);
            p->setFont(cueFont);
            p->setPen(Palette::accentBlue());
            const int w = QFontMetrics(cueFont).horizontalAdvance(*cue);
            p->drawText(QRect(x, y, w, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, *cue);
            x += w + 6;
        }
        p->setFont(titleFont);
        p->setPen(Palette::primary());
        // The model's display text uses the same fallback, so the two should change together.
        const QString title = row.entry.title.isEmpty() ? QStringLiteral("Untitled") : row.entry.title;
        p->drawText(QRect(x, y, rect.right() - x, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(title, Qt::ElideRight, rect.right() - x));
        if (!row.entry.body.isEmpty()) {
            y += titleMetrics.lineSpacing() + 2;
            const QFontMetrics bodyMetrics(bibleCaptionFont());
            p->setFont(bibleCaptionFont());
            p->setPen(Palette::secondary());
            // Only the text before the first line break is shown, because sizeHint reserves a
            // single line: "Preset\nCheck props" appears as "Preset".
            const QString body = row.entry.body.section(QLatin1Char('\n'), 0, 0);
            p->drawText(QRect(rect.left() + 4, y, rect.width() - 4, bodyMetrics.lineSpacing()),
                        Qt::AlignLeft | Qt::AlignVCenter, bodyMetrics.elidedText(body, Qt::ElideRight, rect.width() - 4));
        }
        break;
    }
    }
    p->restore();
}

bool ShowBibleListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // Only presses and releases on a note's button are handled here. Everything else, including a
    // click on the open symbol of a note without a file, goes to the base class at the end.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        const ShowBibleListModel::Row& row = m_model.row(index.row());
        if (row.kind == ShowBibleListModel::Kind::note) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QRect rect = option.rect.adjusted(6, 0, -6, 0);
            const auto part =
                OutstandingNoteRow::partAt(rect, OutstandingNoteRow::content(row.note, row.hasFile), mouse->pos());
            if (part != OutstandingNoteRow::Part::none) {
                // The press is taken too, so a button never changes the selection.
                if (event->type() == QEvent::MouseButtonRelease) {
                    // The row number is copied before the signal, and neither row nor index is
                    // read after it, because a slot that rebuilds the model would leave the index
                    // stale.
                    const int at = index.row();
                    if (part == OutstandingNoteRow::Part::open)
                        emit openRequested(at);
                    else if (part == OutstandingNoteRow::Part::done)
                        emit doneRequested(at);
                }
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ShowBibleListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    const ShowBibleListModel::Row& row = m_model.row(index.row());
    if (row.kind == ShowBibleListModel::Kind::note) {
        const QRect rect = option.rect.adjusted(6, 0, -6, 0);
        // The rectangles are tested directly instead of through partAt, which reports no open
        // button when the file is unknown. The dimmed symbol thus still has a tooltip, one that
        // says the recording is not in the Library.
        if (OutstandingNoteRow::doneRect(rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), plainToolTip(OutstandingNoteRow::doneHelp()), view);
            return true;
        }
        if (OutstandingNoteRow::openRect(rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), plainToolTip(OutstandingNoteRow::openHelp(row.hasFile)), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace corvallet
