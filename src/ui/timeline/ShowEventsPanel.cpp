/*
 * Shows the take's events, markers and cuepoints as a scrolling list under a header with an add
 * menu and a count. The constructor builds the widgets once; rebuild() then derives all lines from
 * m_in through a ShowEventsModel and runs again after each setInputs(). The lines live in m_lines,
 * which the delegate reads by row number while the item model supplies just the rows and tooltips,
 * so both must have the same length and order. Clicks and menu choices go back to the host through
 * the callbacks in m_in.
 */
#include "ui/timeline/ShowEventsPanel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/timeline/ShowEventsModel.h"
#include "ui/timeline/TimelinePaint.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QListView>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {
using W = Typography::Weight;

QLabel* showEventsLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new PlainLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    // WindowText is the palette role a QLabel draws its text with.
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}
}  // namespace

// Paints the panel's lines from their ShowEventsRow.
class ShowEventsRowDelegate : public QStyledItemDelegate {
public:
    // Keeps a pointer to the panel's list and not a copy, so a new list assigned to m_lines is
    // picked up without touching the delegate. The list has to outlive it.
    ShowEventsRowDelegate(const QList<ShowEventsRow>* lines, QObject* parent)
        : QStyledItemDelegate(parent), m_lines(lines)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ShowEventsRow& r = (*m_lines)[index.row()];
        // The option may come without a width, in which case 240 stands in. The width matters for
        // the section note, whose height depends on where it wraps.
        const int w = option.rect.width() > 0 ? option.rect.width() : 240;
        switch (r.kind) {
        case ShowEventsRow::Kind::sectionHeader:
            return QSize(w, int(std::ceil(QFontMetricsF(Typography::monospacedFont(9, W::Bold)).height())) + 10);
        case ShowEventsRow::Kind::sectionNote: {
            const QFontMetricsF fm(Typography::systemFont(10));
            // Wraps at the row's width less 8 on either side, as paint() does. The floor of 40
            // keeps a very narrow view from giving a useless wrap width.
            const QRectF b = fm.boundingRect(QRectF(0, 0, std::max(40, w - 16), 1000), Qt::TextWordWrap, r.title);
            return QSize(w, int(std::ceil(b.height())) + 2);
        }
        default:
            break;
        }
        // Adds up the badge and title lines, which a marker stacks. Event rows get the same
        // allowance although they paint both on one line.
        double h = QFontMetricsF(Typography::systemFont(13, W::Semibold)).height()
            + QFontMetricsF(Typography::monospacedFont(8, W::Bold)).height() + 2;
        if (!r.detail.isEmpty())
            h += QFontMetricsF(Typography::systemFont(12)).height() + 2;
        // 28 is the height of the colour bar, 12 the padding of 6 above and below, and 4 the gap
        // of 2 on either side that paint() takes off again. Text 25 high gives 28 + 12 + 4 = 44.
        return QSize(w, int(std::ceil(std::max(h, 28.0) + 12)) + 4);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ShowEventsRow& r = (*m_lines)[index.row()];
        QPainter& p = *painter;
        // The painter is shared by the rows, so each way out of this function has to restore it.
        // Otherwise the opacity of a dimmed row would carry over to the next one.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF line = QRectF(option.rect).adjusted(0, 2, 0, -2);
        if (r.kind == ShowEventsRow::Kind::sectionHeader) {
            const QRectF a = line.adjusted(8, 8, -8, 0);
            SymbolIcon::paint(p, QRectF(a.left(), a.top(), 11, 11), QStringLiteral("clock.badge.questionmark"),
                              Palette::tertiary());
            p.setFont(Typography::monospacedFont(9, W::Bold));
            p.setPen(Palette::tertiary());
            p.drawText(QRectF(a.left() + 17, a.top() - 2, a.width() - 17, 16), Qt::AlignLeft | Qt::AlignVCenter, r.title);
            p.restore();
            return;
        }
        if (r.kind == ShowEventsRow::Kind::sectionNote) {
            p.setFont(Typography::systemFont(10));
            p.setPen(Palette::tertiary());
            p.drawText(QRectF(option.rect).adjusted(8, 0, -8, -2), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, r.title);
            p.restore();
            return;
        }
        // Filled before the opacity is set, so the hover tint is equally strong on dimmed rows.
        if (option.state & QStyle::State_MouseOver)
            p.fillRect(line, TimelinePaint::white(0.04));
        p.setOpacity(r.dimmed ? 0.45 : 1.0);
        const QRectF rr = line.adjusted(8, 6, -8, -6);
        double x = rr.left();
        p.setPen(Qt::NoPen);
        p.setBrush(r.colour);
        p.drawRoundedRect(QRectF(x, rr.center().y() - 14, 3, 28), 1.5, 1.5);
        x += 3 + 8;
        // Events carry no symbol, so their text begins 19 from the row's left edge (8 + 3 + 8). A
        // marker's begins at 40, after another 13 + 8.
        if (!r.symbol.isEmpty()) {
            SymbolIcon::paint(p, QRectF(x, rr.center().y() - 6.5, 13, 13), r.symbol, r.colour);
            x += 13 + 8;
        }
        const QFont timeFont = Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2));
        // The time is measured first because it takes its full width at the right. Badge and title
        // get what is left, less a gap of 4, and the title is elided to fit.
        const double timeW = QFontMetricsF(timeFont).horizontalAdvance(r.time);
        p.setFont(timeFont);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(rr.right() - timeW, rr.top(), timeW, rr.height()), Qt::AlignRight | Qt::AlignVCenter, r.time);
        const double textRight = rr.right() - timeW - 4;
        const QFont badgeFont = Typography::monospacedFont(8, W::Bold);
        const QFont titleFont = Typography::systemFont(13, W::Semibold);
        const double lineH = QFontMetricsF(titleFont).height();
        const double bw = QFontMetricsF(badgeFont).horizontalAdvance(r.badge);
        double y = rr.top();
        p.setFont(badgeFont);
        p.setPen(r.badgeColour);
        if (r.kind == ShowEventsRow::Kind::event) {
            // Source and title share one line.
            p.drawText(QRectF(x, y, bw, lineH), Qt::AlignLeft | Qt::AlignVCenter, r.badge);
            const double tx = x + bw + 6;
            p.setFont(titleFont);
            p.setPen(Palette::primary());
            // A long source name can push tx past textRight; the width is then held at 0 and never
            // negative.
            p.drawText(QRectF(tx, y, std::max(0.0, textRight - tx), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(titleFont).elidedText(r.title, Qt::ElideRight, textRight - tx));
        } else {
            const double bh = QFontMetricsF(badgeFont).height();
            p.drawText(QRectF(x, y, bw + 1, bh), Qt::AlignLeft | Qt::AlignVCenter, r.badge);
            y += bh + 2;
            p.setFont(titleFont);
            p.setPen(Palette::primary());
            p.drawText(QRectF(x, y, std::max(0.0, textRight - x), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetricsF(titleFont).elidedText(r.title, Qt::ElideRight, textRight - x));
        }
        // y now stands below the title in both layouts, so the detail line needs no case of its
        // own.
        y += lineH + 2;
        if (!r.detail.isEmpty()) {
            const QFont f = Typography::systemFont(12);
            p.setFont(f);
            p.setPen(Palette::secondary());
            p.drawText(QRectF(x, y, std::max(0.0, textRight - x), QFontMetricsF(f).height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(f).elidedText(r.detail, Qt::ElideRight, textRight - x));
        }
        p.restore();
    }

private:
    const QList<ShowEventsRow>* m_lines;
};

ShowEventsPanel::ShowEventsPanel(ShowEventsPanelInputs inputs, QWidget* parent) : QWidget(parent), m_in(std::move(inputs))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 10, 12, 10);
    auto* icon = new PlainLabel(header);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 13, Palette::secondary(),
                                       devicePixelRatioF()));
    h->addWidget(icon);
    h->addWidget(showEventsLabel(QStringLiteral("EVENTS"), Typography::monospacedFont(11, W::Bold), Palette::secondary(),
                                 header));
    h->addStretch(1);
    m_addButton = new QToolButton(header);
    m_addButton->setAutoRaise(true);
    m_addButton->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Palette::primary()));
    m_addButton->setToolTip(QStringLiteral("Add a marker (a flag to look at) or a cuepoint (a show moment you can call)"));
    // The button has no click action of its own; a press opens the menu that rebuild() attaches.
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    h->addWidget(m_addButton);
    m_count = showEventsLabel(QString(), Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2)),
                              Palette::tertiary(), header);
    h->addWidget(m_count);
    outer->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    // A plain child widget does not paint its palette's Window colour unless this is set, and the
    // divider would be invisible.
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, TimelinePaint::white(0.1));
    divider->setPalette(dp);
    outer->addWidget(divider);

    // The empty state and the list share the space below the divider. Both are in the layout with
    // stretch 1, and rebuild() shows one and hides the other.
    m_empty = new QWidget(this);
    auto* e = new QVBoxLayout(m_empty);
    e->setSpacing(8);
    e->addStretch(1);
    auto* emptyIcon = new PlainLabel(m_empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 28, Palette::tertiary(),
                                            devicePixelRatioF()));
    e->addWidget(emptyIcon);
    auto* emptyTitle = showEventsLabel(QStringLiteral("No events or markers"), Typography::systemFont(12),
                                       Palette::secondary(), m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    e->addWidget(emptyTitle);
    auto* emptyHelp = showEventsLabel(QStringLiteral("Press M to drop a named marker. Cuepoints live under Cues. "
                                                     "TheatreMix cues also appear here once you subscribe."),
                                      Typography::font(Typography::TextStyle::Caption), Palette::tertiary(), m_empty);
    emptyHelp->setAlignment(Qt::AlignCenter);
    emptyHelp->setWordWrap(true);
    emptyHelp->setMaximumWidth(240);
    e->addWidget(emptyHelp, 0, Qt::AlignHCenter);
    e->addStretch(1);
    outer->addWidget(m_empty, 1);

    m_model = new QStandardItemModel(this);
    m_view = new QListView(this);
    m_view->setModel(m_model);
    // The view does not take ownership of a delegate, so the view is also passed as its parent.
    // The address of m_lines stays valid because rebuild() assigns to that member.
    m_view->setItemDelegate(new ShowEventsRowDelegate(&m_lines, m_view));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setMouseTracking(true);
    // Lays the rows out again on resize, which the section note needs because its wrapped height
    // follows the width. For the same reason, and because the kinds differ in height, uniform
    // sizes are off.
    m_view->setResizeMode(QListView::Adjust);
    m_view->setUniformItemSizes(false);
    m_view->setContentsMargins(0, 6, 0, 6);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette vp = m_view->palette();
    vp.setColor(QPalette::Base, Qt::transparent);
    m_view->setPalette(vp);
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The row number is checked against m_lines because the click is looked up there and not
        // in the item model.
        if (!index.isValid() || index.row() >= m_lines.size())
            return;
        // A copy: the host may rebuild the panel from inside the call.
        const auto click = m_lines[index.row()].onClick;
        if (click)
            click();
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, &ShowEventsPanel::showMenu);
    outer->addWidget(m_view, 1);
    rebuild();
}

void ShowEventsPanel::setInputs(ShowEventsPanelInputs inputs)
{
    // Replaces lists and callbacks together, so a callback left empty in the new inputs also
    // removes its button or menu entry.
    m_in = std::move(inputs);
    rebuild();
}

QString ShowEventsPanel::countText() const
{
    // isHidden() reports the panel's own choice to hide the label. isVisible() would also be false
    // while the panel itself is not on screen.
    return m_count->isHidden() ? QString() : m_count->text();
}

bool ShowEventsPanel::showsEmptyState() const
{
    return !m_empty->isHidden();
}

QList<ShowEventsRow> ShowEventsPanel::rows() const
{
    // The lines up to the first section header, or all of them when there is no unrecorded
    // section.
    QList<ShowEventsRow> out;
    for (const ShowEventsRow& r : m_lines) {
        if (r.kind == ShowEventsRow::Kind::sectionHeader)
            break;
        out.append(r);
    }
    return out;
}

QList<ShowEventsRow> ShowEventsPanel::unrecordedRows() const
{
    QList<ShowEventsRow> out;
    bool below = false;
    for (const ShowEventsRow& r : m_lines) {
        // The explanatory note below the header is neither a header nor a marker, so it is left
        // out of the result.
        if (r.kind == ShowEventsRow::Kind::sectionHeader)
            below = true;
        else if (below && r.kind == ShowEventsRow::Kind::marker)
            out.append(r);
    }
    return out;
}

int ShowEventsPanel::lineOfRow(int row) const
{
    return row;
}

ShowEventsRow ShowEventsPanel::markerRow(const NoteEvent& note, int number, bool unrecorded)
{
    // Builds the line for both kinds of note and for both parts of the list. The number is shown
    // just for cuepoints; plain markers pass 0, the hash's default for an id without a number.
    const bool cuepoint = note.markerKind == MarkerKind::cuepoint;
    ShowEventsRow row;
    row.kind = ShowEventsRow::Kind::marker;
    // Unrecorded lines use the bare id, while those in the main list carry the "m-" prefix.
    row.id = unrecorded ? ShowEventsModel::uuidText(note.id) : QStringLiteral("m-") + ShowEventsModel::uuidText(note.id);
    row.colour = cuepoint ? Palette::green() : resolvedColor(note.category, {});
    row.symbol = cuepoint ? QStringLiteral("megaphone.fill") : QStringLiteral("bookmark.fill");
    row.badge = cuepoint ? QStringLiteral("CUEPOINT ") + QString::number(number) : QStringLiteral("MARKER");
    row.badgeColour = cuepoint ? row.colour : Palette::tertiary();
    row.title = note.text;
    row.time = note.displayTimecode();
    row.dimmed = unrecorded;
    if (unrecorded)
        row.help = QStringLiteral("This cuepoint's timecode wasn't recorded in this take.");
    // An unrecorded cuepoint has no time to seek to, so its line gets no click action and merely
    // explains itself in a tooltip.
    if (!unrecorded) {
        // The time is resolved here, once per rebuild, and stored in the click. If the host's
        // resolver starts to give other answers, the line keeps its old target until setInputs()
        // is called.
        const auto time = cuepoint ? (m_in.videoTimeForCuepoint ? m_in.videoTimeForCuepoint(note) : std::nullopt)
                                   : std::optional<double>(note.videoTimestamp);
        if (time)
            row.onClick = [this, t = *time] {
                // The callback is read at the time of the click and copied to a local. The host
                // may call setInputs() from inside it, which replaces m_in while the call is still
                // running. The other actions follow the same pattern.
                const auto seek = m_in.onSeek;
                if (seek)
                    seek(t);
            };
    }
    // A menu entry exists just where its callback is set. Editing captures the whole note and
    // deleting the id alone, so neither depends on an index into m_in, which could be out of date
    // by then.
    if (m_in.onEditMarker)
        row.menu.append({QStringLiteral("Edit…"), QStringLiteral("pencil"), false, [this, note] {
                             const auto edit = m_in.onEditMarker;
                             if (edit)
                                 edit(note);
                         }});
    if (m_in.onDeleteMarker)
        row.menu.append({cuepoint ? QStringLiteral("Delete Cuepoint") : QStringLiteral("Delete Marker"),
                         QStringLiteral("trash"), true, [this, id = note.id] {
                             const auto remove = m_in.onDeleteMarker;
                             if (remove)
                                 remove(id);
                         }});
    return row;
}

void ShowEventsPanel::rebuild()
{
    // The model lives for this call alone. Its indexes refer to m_in.events and m_in.markers,
    // which must not change before the lines are built.
    const ShowEventsModel model(m_in.events, m_in.markers, m_in.videoTimeForCuepoint);

    // The add menu.
    if (auto* old = m_addButton->menu())
        old->deleteLater();
    m_addButton->setVisible(m_in.onAddMarker || m_in.onAddCuepoint);
    // A new menu is made each time because its entries depend on the callbacks. The old one is
    // released with deleteLater() since this call may come from one of its own actions, when the
    // host answers an add with new inputs.
    auto* menu = new QMenu(m_addButton);
    if (m_in.onAddMarker)
        connect(menu->addAction(SymbolIcon::icon(QStringLiteral("bookmark"), Palette::primary()), QStringLiteral("Add Marker")),
                &QAction::triggered, this, [this] {
                    const auto add = m_in.onAddMarker;
                    if (add)
                        add();
                });
    if (m_in.onAddCuepoint)
        connect(menu->addAction(SymbolIcon::icon(QStringLiteral("megaphone"), Palette::primary()),
                                QStringLiteral("Add Cuepoint")),
                &QAction::triggered, this, [this] {
                    const auto add = m_in.onAddCuepoint;
                    if (add)
                        add();
                });
    m_addButton->setMenu(menu);

    // Counts unrecorded cuepoints too, so 5 visible rows and 2 unrecorded cuepoints show 7.
    m_count->setText(QString::number(model.allRows.size()));
    m_count->setVisible(!model.allRows.isEmpty());
    // Tested on all rows and not on the visible ones: a take with nothing but unrecorded cuepoints
    // still shows the list with its lower section.
    m_empty->setVisible(model.allRows.isEmpty());
    m_view->setVisible(!model.allRows.isEmpty());

    QList<ShowEventsRow> lines;
    // The 2 are the section's header and its note, so 5 visible rows and 2 unrecorded cuepoints
    // need 9 lines.
    lines.reserve(model.visibleRows.size() + model.unrecordedCuepoints.size() + 2);
    for (const auto& r : model.visibleRows) {
        if (r.isEvent) {
            const ShowEvent& ev = m_in.events[r.index];
            ShowEventsRow row;
            row.kind = ShowEventsRow::Kind::event;
            row.id = r.id;
            row.colour = ShowEventsModel::eventColor(ev.colour);
            row.badge = ev.source.toUpper();
            row.badgeColour = Palette::tertiary();
            row.title = ShowEventsModel::eventTitle(ev);
            row.detail = ev.detail;
            row.time = ev.ltcTimecode;
            // An event seeks to its stored video time, captured by value, while the row displays
            // its timecode text.
            row.onClick = [this, t = ev.videoTimestamp] {
                const auto seek = m_in.onSeek;
                if (seek)
                    seek(t);
            };
            lines.append(row);
        } else {
            const NoteEvent& note = m_in.markers[r.index];
            lines.append(markerRow(note, model.cuepointNumbers.value(note.id), false));
        }
    }
    // The header must come before the unrecorded lines, because rows() and unrecordedRows() use it
    // to tell the two parts of the list apart.
    if (!model.unrecordedCuepoints.isEmpty()) {
        ShowEventsRow header;
        header.kind = ShowEventsRow::Kind::sectionHeader;
        header.title = QStringLiteral("NOT IN THIS RECORDING");
        lines.append(header);
        ShowEventsRow note;
        note.kind = ShowEventsRow::Kind::sectionNote;
        note.title = QStringLiteral("Cuepoints of this show whose timecode wasn't recorded in this take.");
        lines.append(note);
        for (qsizetype i : model.unrecordedCuepoints) {
            const NoteEvent& n = m_in.markers[i];
            lines.append(markerRow(n, model.cuepointNumbers.value(n.id), true));
        }
    }
    // The model only counts lines; the delegate paints them from m_lines.
    m_lines = std::move(lines);
    // Emptied after m_lines has its new content and then filled with one item per line, so an
    // item's row is always an index into the new list.
    m_model->clear();
    for (const ShowEventsRow& r : std::as_const(m_lines)) {
        auto* item = new QStandardItem;
        item->setEditable(false);
        if (!r.help.isEmpty())
            item->setToolTip(plainToolTip(r.help));
        m_model->appendRow(item);
    }
    m_view->doItemsLayout();
}

void ShowEventsPanel::showMenu(const QPoint& at)
{
    // For a scroll area the signal gives the position in viewport coordinates, which is what
    // indexAt() expects and why the viewport maps it to the screen below.
    const QModelIndex index = m_view->indexAt(at);
    if (!index.isValid() || index.row() >= m_lines.size())
        return;
    // A copy, because the menu runs its own event loop and the host may have m_lines rebuilt while
    // it is open. Events and section lines have no entries and open nothing.
    const QList<ShowEventsRow::MenuItem> items = m_lines[index.row()].menu;
    if (items.isEmpty())
        return;
    QMenu m(this);
    for (const auto& item : items) {
        QAction* a = m.addAction(SymbolIcon::icon(item.symbol, item.destructive ? Palette::red() : Palette::primary()),
                                 item.title);
        connect(a, &QAction::triggered, this, item.action);
    }
    m.exec(m_view->viewport()->mapToGlobal(at));
}

}  // namespace corvallet
