/*
 * Shows one source of the priority list and turns mouse input into requests to move it, without
 * changing the order itself. The arrows emit moveRequested with the row's current index, and a
 * drop goes to the handler with that same index. Both rely on the owner calling setState() after
 * each reordering. A drag carries the raw value of the source as plain text, and the row it lands
 * on leaves judging that text to the handler.
 */
#include "ui/preferences/SourcePriorityRow.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PositionBadge.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceChip.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QToolButton* arrow(const QString& symbol, const QString& tip, const QString& accessible, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    const int px = SymbolIcon::boxSizeForPointSize(10);
    button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    button->setIconSize(QSize(px, px));
    button->setToolTip(plainToolTip(tip));
    button->setAccessibleName(accessible);
    return button;
}

}  // namespace

SourcePriorityRow::SourcePriorityRow(TimecodeSource source, QWidget* parent) : QWidget(parent), m_source(source)
{
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    const QColor tint = TimecodePreferenceRules::sourceTint(source);
    const QString title = TimecodePreferenceRules::sourceTitle(source);
    setAccessibleName(title);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);

    auto* grip = new PlainLabel(this);
    const int gripPx = SymbolIcon::boxSizeForPointSize(11);
    grip->setPixmap(SymbolIcon::pixmap(QStringLiteral("line.3.horizontal"), gripPx, Palette::tertiary(), devicePixelRatioF()));
    grip->setFixedSize(gripPx, gripPx);
    grip->setToolTip(QStringLiteral("Drag to reorder"));
    row->addWidget(grip);

    m_badge = new PositionBadge(this);
    m_badge->setColor(tint);
    row->addWidget(m_badge);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* titleLabel = PreferenceWidgets::label(title, Typography::systemFont(12, Typography::Weight::Semibold),
                                                Palette::withOpacity(tint, 0.95), this);
    titleLabel->setObjectName(QStringLiteral("title"));
    titleRow->addWidget(titleLabel);
    m_status = new SourceChip(Typography::monospacedFont(10, Typography::Weight::Semibold), QMargins(6, 2, 6, 2), this);
    m_status->setObjectName(QStringLiteral("status"));
    titleRow->addWidget(m_status);
    titleRow->addStretch(1);
    text->addLayout(titleRow);
    m_subtitle = PreferenceWidgets::label(QString(), Typography::systemFont(10), Palette::secondary(), this);
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);

    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(2);
    m_up = arrow(QStringLiteral("chevron.up"), QStringLiteral("Move up"), QStringLiteral("Move ") + title + QStringLiteral(" up"), this);
    m_down = arrow(QStringLiteral("chevron.down"), QStringLiteral("Move down"),
                   QStringLiteral("Move ") + title + QStringLiteral(" down"), this);
    arrows->addWidget(m_up);
    arrows->addWidget(m_down);
    row->addLayout(arrows);

    // The index is read from m_index at the click and not captured, because a row keeps its widget
    // when its place changes.
    connect(m_up, &QToolButton::clicked, this, [this] { emit moveRequested(m_index, -1); });
    connect(m_down, &QToolButton::clicked, this, [this] { emit moveRequested(m_index, +1); });
}

// The index counts from 0 and the badge from 1. With a count of 3, index 0 shows 1 and can only
// move down, and index 2 shows 3 and can only move up. With canMove false both arrows are off.
void SourcePriorityRow::setState(int index, int count, const QString& status, bool live, bool followed, bool canMove)
{
    m_index = index;
    m_badge->setPosition(index + 1);
    m_status->setText(status);
    m_status->setTint(live ? TimecodePreferenceRules::sourceTint(m_source) : Palette::secondary());
    m_subtitle->setText(index == 0 ? QStringLiteral("First choice. Followed whenever it is live.")
                                   : QStringLiteral("Used when no source above it is live."));
    m_up->setEnabled(canMove && index > 0);
    m_down->setEnabled(canMove && index < count - 1);
    // The frame is painted by this widget from m_followed, so a change needs a repaint here. The
    // badge, chip and subtitle are widgets of their own.
    if (m_followed != followed) {
        m_followed = followed;
        QWidget::update();
    }
}

QString SourcePriorityRow::statusText() const
{
    return m_status->text();
}

QString SourcePriorityRow::subtitleText() const
{
    return m_subtitle->text();
}

void SourcePriorityRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = TimecodePreferenceRules::sourceTint(m_source);
    // The half-pixel inset keeps the 1-pixel outline inside the widget: the left edge runs along x
    // = 0.5 and covers 0 to 1, where at x = 0 half of it would be cut off.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 6, 6);
    painter.fillPath(path, Palette::withOpacity(Palette::white(), m_followed ? 0.07 : 0.03));
    painter.setPen(QPen(Palette::withOpacity(tint, m_followed ? 0.28 : 0.08), 1));
    painter.drawPath(path);
}

void SourcePriorityRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressAt = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void SourcePriorityRow::mouseMoveEvent(QMouseEvent* event)
{
    // A drag needs a left press noted on this row, the button still held, and enough travel summed
    // over both axes. With a start distance of 10, a move of 5 across and 4 down makes 9 and
    // starts nothing, while 6 and 4 starts the drag. The button test also covers a release, which
    // does not clear m_pressed.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton)
        || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Cleared before exec(), which does not return until the drag ends, so that later moves cannot
    // start a second drag from the same press.
    m_pressed = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(rawValue(m_source));
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(m_pressAt);
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void SourcePriorityRow::dragEnterEvent(QDragEnterEvent* event)
{
    // Text of whatever content is accepted while it hovers; the handler decides at the drop.
    // Without accepting here the row would get no drop event.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void SourcePriorityRow::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void SourcePriorityRow::dropEvent(QDropEvent* event)
{
    const QString text = event->mimeData()->text();
    // Empty text becomes an empty list, so the handler gets one text or none. With no handler set,
    // the drop is ignored.
    const QStringList texts = text.isEmpty() ? QStringList{} : QStringList{text};
    if (m_onDrop && m_onDrop(texts, m_index))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace corvallet
