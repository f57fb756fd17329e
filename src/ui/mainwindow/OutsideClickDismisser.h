#pragma once

#include "foundation/Clock.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class QWidget;

namespace corvallet {

// Closes a floating card when a mouse button goes down anywhere in the
// application outside it (more than 2 points from its edge), without taking
// the click: the press still reaches what it was aimed at, and the dismissal
// runs on a later turn of the scheduler. Watches only while the card is
// shown; key presses never dismiss.
class OutsideClickDismisser : public QObject {
    Q_OBJECT

public:
    // Owned by `card`. `scheduler` none: the main thread's.
    OutsideClickDismisser(QWidget* card, std::function<void()> onDismiss, Scheduler* scheduler = nullptr);
    ~OutsideClickDismisser() override;

    bool isWatching() const { return m_watching; }
    // Whether a press at `globalPosition` lies outside the card's frame grown
    // by the 2-point allowance.
    bool isOutside(const QPointF& globalPosition) const;

    static constexpr int allowance = 2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWatching(bool watching);

    QPointer<QWidget> m_card;
    std::function<void()> m_onDismiss;
    Scheduler& m_scheduler;
    bool m_watching = false;
    QPointer<QWidget> m_lastReceiver;
    QPointF m_lastPressPosition;
    quint64 m_lastPressTime = 0;
};

}  // namespace corvallet
