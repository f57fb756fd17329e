/*
 * One object filters events in two places: on the card, whose show and hide events switch watching
 * on and off, and on the application while watching. A left or right press seen there is compared
 * with the previous one, tested against the card's grown frame and, if outside, answered by
 * posting the callback. The filter returns false on every path, so it withholds no event from its
 * target.
 */
#include "ui/mainwindow/OutsideClickDismisser.h"

#include "foundation/MainThread.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace corvallet {

OutsideClickDismisser::OutsideClickDismisser(QWidget* card, std::function<void()> onDismiss, Scheduler* scheduler)
    : QObject(card), m_card(card), m_onDismiss(std::move(onDismiss)),
      m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
    card->installEventFilter(this);
    // A card that is already visible sends no new show event, so the first state is read directly.
    setWatching(card->isVisible());
}

OutsideClickDismisser::~OutsideClickDismisser()
{
    setWatching(false);
}

void OutsideClickDismisser::setWatching(bool watching)
{
    if (watching == m_watching)
        return;
    m_watching = watching;
    if (watching)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool OutsideClickDismisser::isOutside(const QPointF& globalPosition) const
{
    if (!m_card)
        return false;
    const QRect frame(m_card->mapToGlobal(QPoint(0, 0)), m_card->size());
    // A card at (100, 100) of 200 by 50 grows to x 98 to 302 and y 98 to 152, so a press at x 301
    // still counts as inside.
    const QRectF grown = QRectF(frame).adjusted(-allowance, -allowance, allowance, allowance);
    return !grown.contains(globalPosition);
}

bool OutsideClickDismisser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_card) {
        if (event->type() == QEvent::Show)
            setWatching(true);
        else if (event->type() == QEvent::Hide)
            setWatching(false);
        return false;
    }
    // The application's filter sees events of every kind of object; the cast to QWidget below
    // relies on the widget test made here.
    if (!m_watching || event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
        return false;
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton && press->button() != Qt::RightButton)
        return false;
    // A press the widget under the pointer ignored is passed on to its
    // parents (as a copy): the same press, seen again.
    auto* widget = static_cast<QWidget*>(watched);
    const bool passedOn = m_lastReceiver && press->timestamp() == m_lastPressTime
                          && press->globalPosition() == m_lastPressPosition && widget->isAncestorOf(m_lastReceiver);
    m_lastReceiver = widget;
    m_lastPressTime = press->timestamp();
    m_lastPressPosition = press->globalPosition();
    if (passedOn)
        return false;
    if (!isOutside(press->globalPosition()))
        return false;
    // The posted call captures copies instead of `this`: the card, and this object as its child,
    // may be destroyed before it runs.
    const QPointer<QWidget> card = m_card;
    std::function<void()> dismiss = m_onDismiss;
    m_scheduler.post([card, dismiss] {
        if (card && dismiss)
            dismiss();
    });
    return false;
}

}  // namespace corvallet
