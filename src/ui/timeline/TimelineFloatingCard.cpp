/*
 * Floats a painted card over the owner's window: present() moves the card into that window, places
 * it and stores the painter that paintEvent then calls, and dismiss() only hides it.
 */
#include "ui/timeline/TimelineFloatingCard.h"

#include <QPainter>

namespace corvallet {

TimelineFloatingCard::TimelineFloatingCard(QWidget* owner) : QWidget(owner), m_owner(owner)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void TimelineFloatingCard::present(QPointF topLeft, QSize size, Painter painter)
{
    // The QPointer turns null once the owner is destroyed.
    if (!m_owner)
        return;
    QWidget* host = m_owner->window();
    if (parentWidget() != host) {
        // setParent hides the widget and makes its old geometry meaningless, so placing, raising
        // and showing have to follow it.
        setParent(host);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_painter = std::move(painter);
    const QPoint inHost = m_owner->mapTo(host, topLeft.toPoint());
    setGeometry(QRect(inHost, size));
    raise();
    show();
    update();
}

void TimelineFloatingCard::dismiss()
{
    hide();
}

QRect TimelineFloatingCard::geometryInOwner() const
{
    if (!m_owner || !parentWidget())
        return {};
    return QRect(m_owner->mapFrom(parentWidget(), geometry().topLeft()), size());
}

void TimelineFloatingCard::paintEvent(QPaintEvent*)
{
    if (!m_painter)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_painter(p, size());
}

}  // namespace corvallet
