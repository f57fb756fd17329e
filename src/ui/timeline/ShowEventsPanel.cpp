#include "ui/timeline/ShowEventsPanel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/timeline/ShowEventsModel.h"
#include "ui/timeline/TimelinePaint.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {
using W = Typography::Weight;

QLabel* showEventsLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}
}  // namespace

ShowEventsRow::ShowEventsRow(Look look, QWidget* parent) : QWidget(parent), m_look(std::move(look))
{
    setToolTip(m_look.help);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize ShowEventsRow::sizeHint() const
{
    double h = QFontMetricsF(Typography::systemFont(13, W::Semibold)).height()
        + QFontMetricsF(Typography::monospacedFont(8, W::Bold)).height() + 2;
    if (!m_look.detail.isEmpty())
        h += QFontMetricsF(Typography::systemFont(12)).height() + 2;
    return QSize(240, int(std::ceil(std::max(h, 28.0) + 12)));
}

void ShowEventsRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_look.dimmed ? 0.45 : 1.0);
    const QRectF r = QRectF(rect()).adjusted(8, 6, -8, -6);
    double x = r.left();
    p.setPen(Qt::NoPen);
    p.setBrush(m_look.colour);
    p.drawRoundedRect(QRectF(x, r.center().y() - 14, 3, 28), 1.5, 1.5);
    x += 3 + 8;
    if (!m_look.symbol.isEmpty()) {
        SymbolIcon::paint(p, QRectF(x, r.center().y() - 6.5, 13, 13), m_look.symbol, m_look.colour);
        x += 13 + 8;
    }
    const QFont timeFont = Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2));
    const double timeW = QFontMetricsF(timeFont).horizontalAdvance(m_look.time);
    p.setFont(timeFont);
    p.setPen(Palette::secondary());
    p.drawText(QRectF(r.right() - timeW, r.top(), timeW, r.height()), Qt::AlignRight | Qt::AlignVCenter, m_look.time);
    const double textRight = r.right() - timeW - 4;
    const QFont badgeFont = Typography::monospacedFont(8, W::Bold);
    const QFont titleFont = Typography::systemFont(13, W::Semibold);
    double y = r.top();
    const bool eventRow = m_look.symbol.isEmpty();
    const double lineH = QFontMetricsF(titleFont).height();
    p.setFont(badgeFont);
    p.setPen(m_look.badgeColour);
    const double bw = QFontMetricsF(badgeFont).horizontalAdvance(m_look.badge);
    if (eventRow) {
        // Source and title on one line.
        p.drawText(QRectF(x, y, bw, lineH), Qt::AlignLeft | Qt::AlignVCenter, m_look.badge);
        p.setFont(titleFont);
        p.setPen(Palette::primary());
        p.drawText(QRectF(x + bw + 6, y, std::max(0.0, textRight - x - bw - 6), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(m_look.title, Qt::ElideRight, textRight - x - bw - 6));
        y += lineH + 2;
    } else {
        const double bh = QFontMetricsF(badgeFont).height();
        p.drawText(QRectF(x, y, bw + 1, bh), Qt::AlignLeft | Qt::AlignVCenter, m_look.badge);
        y += bh + 2;
        p.setFont(titleFont);
        p.setPen(Palette::primary());
        p.drawText(QRectF(x, y, std::max(0.0, textRight - x), lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(titleFont).elidedText(m_look.title, Qt::ElideRight, textRight - x));
        y += lineH + 2;
    }
    if (!m_look.detail.isEmpty()) {
        const QFont f = Typography::systemFont(12);
        p.setFont(f);
        p.setPen(Palette::secondary());
        p.drawText(QRectF(x, y, std::max(0.0, textRight - x), QFontMetricsF(f).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(m_look.detail, Qt::ElideRight, textRight - x));
    }
}

void ShowEventsRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick)
        onClick();
}

void ShowEventsRow::contextMenuEvent(QContextMenuEvent* e)
{
    if (menu.isEmpty())
        return;
    QMenu m(this);
    for (const MenuItem& item : menu) {
        QAction* a = m.addAction(SymbolIcon::icon(item.symbol, item.destructive ? Palette::red() : Palette::primary()),
                                 item.title);
        connect(a, &QAction::triggered, this, item.action);
    }
    m.exec(e->globalPos());
}

ShowEventsPanel::ShowEventsPanel(ShowEventsPanelInputs inputs, QWidget* parent) : QWidget(parent), m_in(std::move(inputs))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(12, 10, 12, 10);
    auto* icon = new QLabel(header);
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
    m_addButton->setPopupMode(QToolButton::InstantPopup);
    h->addWidget(m_addButton);
    m_count = showEventsLabel(QString(), Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2)),
                              Palette::tertiary(), header);
    h->addWidget(m_count);
    outer->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, TimelinePaint::white(0.1));
    divider->setPalette(dp);
    outer->addWidget(divider);

    m_empty = new QWidget(this);
    auto* e = new QVBoxLayout(m_empty);
    e->setSpacing(8);
    e->addStretch(1);
    auto* emptyIcon = new QLabel(m_empty);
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

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(m_scroll);
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(0, 6, 0, 6);
    m_list->setSpacing(4);
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll, 1);
    rebuild();
}

void ShowEventsPanel::setInputs(ShowEventsPanelInputs inputs)
{
    m_in = std::move(inputs);
    rebuild();
}

QString ShowEventsPanel::countText() const
{
    return m_count->isHidden() ? QString() : m_count->text();
}

bool ShowEventsPanel::showsEmptyState() const
{
    return !m_empty->isHidden();
}

ShowEventsRow* ShowEventsPanel::markerRow(const NoteEvent& note, int number, bool unrecorded)
{
    const bool cuepoint = note.markerKind == MarkerKind::cuepoint;
    ShowEventsRow::Look look;
    look.colour = cuepoint ? Palette::green() : resolvedColor(note.category, {});
    look.symbol = cuepoint ? QStringLiteral("megaphone.fill") : QStringLiteral("bookmark.fill");
    look.badge = cuepoint ? QStringLiteral("CUEPOINT ") + QString::number(number) : QStringLiteral("MARKER");
    look.badgeColour = cuepoint ? look.colour : Palette::tertiary();
    look.title = note.text;
    look.time = note.displayTimecode();
    look.dimmed = unrecorded;
    if (unrecorded)
        look.help = QStringLiteral("This cuepoint's timecode wasn't recorded in this take.");
    auto* row = new ShowEventsRow(look);
    if (!unrecorded) {
        const auto time = cuepoint ? (m_in.videoTimeForCuepoint ? m_in.videoTimeForCuepoint(note) : std::nullopt)
                                   : std::optional<double>(note.videoTimestamp);
        row->onClick = [this, time] {
            const auto seek = m_in.onSeek;
            if (time && seek)
                seek(*time);
        };
    }
    if (m_in.onEditMarker)
        row->menu.append({QStringLiteral("Edit…"), QStringLiteral("pencil"), false, [this, note] {
                              const auto edit = m_in.onEditMarker;
                              if (edit)
                                  edit(note);
                          }});
    if (m_in.onDeleteMarker)
        row->menu.append({cuepoint ? QStringLiteral("Delete Cuepoint") : QStringLiteral("Delete Marker"),
                          QStringLiteral("trash"), true, [this, id = note.id] {
                              const auto remove = m_in.onDeleteMarker;
                              if (remove)
                                  remove(id);
                          }});
    return row;
}

void ShowEventsPanel::rebuild()
{
    const ShowEventsModel model(m_in.events, m_in.markers, m_in.videoTimeForCuepoint);

    // The add menu.
    if (auto* old = m_addButton->menu())
        old->deleteLater();
    m_addButton->setVisible(m_in.onAddMarker || m_in.onAddCuepoint);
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

    m_count->setText(QString::number(model.allRows.size()));
    m_count->setVisible(!model.allRows.isEmpty());
    m_empty->setVisible(model.allRows.isEmpty());
    m_scroll->setVisible(!model.allRows.isEmpty());

    // Rows go later: a row's own click may be what rebuilt the panel.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_unrecordedRows.clear();
    for (const auto& r : model.visibleRows) {
        ShowEventsRow* row = nullptr;
        if (r.isEvent) {
            const ShowEvent& ev = m_in.events[r.index];
            ShowEventsRow::Look look;
            look.colour = ShowEventsModel::eventColor(ev.colour);
            look.badge = ev.source.toUpper();
            look.badgeColour = Palette::tertiary();
            look.title = ShowEventsModel::eventTitle(ev);
            look.detail = ev.detail;
            look.time = ev.ltcTimecode;
            row = new ShowEventsRow(look);
            const double t = ev.videoTimestamp;
            row->onClick = [this, t] {
                const auto seek = m_in.onSeek;
                if (seek)
                    seek(t);
            };
        } else {
            const NoteEvent& note = m_in.markers[r.index];
            row = markerRow(note, model.cuepointNumbers.value(note.id), false);
        }
        row->setObjectName(r.id);
        m_list->addWidget(row);
        m_rows.append(row);
    }
    if (!model.unrecordedCuepoints.isEmpty()) {
        auto* header = new QWidget;
        auto* hl = new QHBoxLayout(header);
        hl->setContentsMargins(8, 10, 8, 0);
        hl->setSpacing(6);
        auto* icon = new QLabel(header);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock.badge.questionmark"), 11, Palette::tertiary(),
                                           devicePixelRatioF()));
        hl->addWidget(icon);
        hl->addWidget(showEventsLabel(QStringLiteral("NOT IN THIS RECORDING"), Typography::monospacedFont(9, W::Bold),
                                      Palette::tertiary(), header));
        hl->addStretch(1);
        m_list->addWidget(header);
        auto* note = showEventsLabel(QStringLiteral("Cuepoints of this show whose timecode wasn't recorded in this take."),
                                     Typography::systemFont(10), Palette::tertiary(), nullptr);
        note->setWordWrap(true);
        note->setContentsMargins(8, 0, 8, 2);
        m_list->addWidget(note);
        for (qsizetype i : model.unrecordedCuepoints) {
            const NoteEvent& n = m_in.markers[i];
            auto* row = markerRow(n, model.cuepointNumbers.value(n.id), true);
            m_list->addWidget(row);
            m_unrecordedRows.append(row);
        }
    }
    m_list->addStretch(1);
}

void ShowEventsPanel::paintEvent(QPaintEvent*)
{
}

}  // namespace corvallet
