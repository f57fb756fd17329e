/*
 * Turns the number of open notices into a symbol, a label and a colour, and opens or closes a
 * popover with the notice list. Three signals of the alert centre lead to refresh(), which caches
 * the count; symbol, label, colour and size all derive from that cached number, so they agree with
 * each other between refreshes. The popover is created anew for each opening, and whether the list
 * shows is asked of the popover itself.
 */
#include "ui/mainwindow/NoticesButton.h"

#include "log/AlertCenter.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Popover.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notices/NoticeListView.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace corvallet {

namespace {
// The symbol at 9 points, in its box.
constexpr int kSymbolBox = 11;
constexpr int kSpacing = 4;
}  // namespace

NoticesButton::NoticesButton(AlertCenter& center, QWidget* parent) : QWidget(parent), m_center(&center)
{
    setObjectName(QStringLiteral("noticesButton"));
    setFont(Typography::systemFont(10, Typography::Weight::Medium));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Open points and recent messages"));
    setAccessibleName(tr("Messages"));
    connect(&center, &AlertCenter::bannersChanged, this, &NoticesButton::refresh);
    connect(&center, &AlertCenter::cardChanged, this, &NoticesButton::refresh);
    // A card queued behind the one shown changes only the history.
    connect(&center, &AlertCenter::historyChanged, this, &NoticesButton::refresh);
    refresh();
}

// Defined here, where Popover is a complete type, because the unique_ptr member has to be able to
// delete it.
NoticesButton::~NoticesButton() = default;

void NoticesButton::refresh()
{
    // A centre that has been destroyed counts as having no open notices.
    const int count = m_center ? int(m_center->openNotices().size()) : 0;
    if (count == m_openCount)
        return;
    m_openCount = count;
    updateGeometry();
    update();
}

QString NoticesButton::symbolName() const
{
    return m_openCount > 0 ? QStringLiteral("bell.badge.fill") : QStringLiteral("bell");
}

QString NoticesButton::labelText() const
{
    return m_openCount > 0 ? tr("Messages %1").arg(m_openCount) : tr("Messages");
}

QColor NoticesButton::labelColor() const
{
    return m_openCount > 0 ? Palette::orange() : Palette::white62();
}

bool NoticesButton::showsList() const
{
    // The pointer alone would not tell: a popover that closed by itself stays in m_popover until
    // the next setShowList() replaces it.
    return m_popover && m_popover->isOpen();
}

QWidget* NoticesButton::list() const
{
    return showsList() ? m_popover->content() : nullptr;
}

void NoticesButton::setShowList(bool shown)
{
    // This also guards the closing branch: with `shown` false it is reached only when the list
    // shows, and then m_popover is set.
    if (shown == showsList())
        return;
    if (!shown) {
        m_popover->close();
        m_popover.reset();
        return;
    }
    // The list follows the centre by itself while it shows.
    m_popover = std::make_unique<Popover>(this, new NoticeListView(*m_center), Popover::Trigger::Manual);
    m_popover->setPreferredEdge(Popover::Edge::Top);
    m_popover->open();
}

QSize NoticesButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A label 60 wide in a font 12 high gives 11 + 4 + 60 + 2 = 77 by max(12, 11) + 4 = 16.
    return {kSymbolBox + kSpacing + metrics.horizontalAdvance(labelText()) + 2,
            std::max(metrics.height(), kSymbolBox) + 4};
}

void NoticesButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = labelColor();
    SymbolIcon::paint(painter, QRectF(0, (height() - kSymbolBox) / 2.0, kSymbolBox, kSymbolBox), symbolName(), tint);
    painter.setPen(tint);
    painter.setFont(font());
    painter.drawText(rect().adjusted(kSymbolBox + kSpacing, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, labelText());
}

void NoticesButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must fall inside the button, so dragging off it before letting go leaves the
    // list as it was.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        setShowList(!showsList());
    QWidget::mouseReleaseEvent(event);
}

}  // namespace corvallet
