/*
 * Hosts a content widget in a frameless tool-tip window, places it by its anchor in openAt(), and
 * passes the pointer's enter and leave on to a callback. It only reports the pointer and never
 * hides itself, so closing is left to its user.
 */
#include "HoverPanel.h"

#include "ui/kit/Palette.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace corvallet {

namespace {
constexpr int kHoverPanelGap = 6;
constexpr int kHoverPanelPadding = 12;
}  // namespace

HoverPanel::HoverPanel(QWidget* anchor, QWidget* content, std::function<void(bool)> hovered)
    : QWidget(anchor ? anchor->window() : nullptr,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_anchor(anchor),
      m_content(content),
      m_hovered(std::move(hovered))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Leaves the corners outside the rounded shape see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kHoverPanelPadding, kHoverPanelPadding, kHoverPanelPadding, kHoverPanelPadding);
    layout->addWidget(content);
}

void HoverPanel::openAt(const QRect& anchorRect)
{
    if (!m_anchor)
        return;
    // Settles the size first, since the centring and the room check below use width() and
    // height().
    adjustSize();
    const QRect local = anchorRect.isEmpty() ? m_anchor->rect() : anchorRect;
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge below
    // it.
    const QPoint bottomCentre = m_anchor->mapToGlobal(QPoint(local.center().x(), local.bottom() + 1));
    QPoint topLeft(bottomCentre.x() - width() / 2, bottomCentre.y() + kHoverPanelGap);
    if (const QScreen* screen = m_anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // With the area's bottom at 1000, a panel 200 high wanted at 850 would end at 1050. It
        // goes above instead: for an anchor top at 820, to 820 - 6 - 200 = 614.
        if (topLeft.y() + height() > area.bottom())
            topLeft.setY(m_anchor->mapToGlobal(local.topLeft()).y() - kHoverPanelGap - height());
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // does not allow; a panel wider than the screen starts at the left edge.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(topLeft);
    show();
    raise();
}

void HoverPanel::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (m_hovered)
        m_hovered(true);
}

void HoverPanel::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (m_hovered)
        m_hovered(false);
}

void HoverPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the 1-wide outline on pixels, so it is not cut at the widget's
    // edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, QColor(30, 30, 32, 245));
    painter.setPen(QPen(Palette::white10(), 1));
    painter.drawPath(path);
}

}  // namespace corvallet
