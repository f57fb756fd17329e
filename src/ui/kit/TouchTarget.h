#pragma once

#include <QWidget>

class QPointF;

namespace corvallet {

// A transparent layer over a control that turns the raw input of a touch
// screen into a press and a release. Only the beginning of a contact
// presses: a left mouse press (a touch on the rack panel may arrive as one,
// also in a window that is not active), a pen press or a touch beginning.
// Its end releases: the left mouse release, the pen lifting, the touch
// ending or being cancelled. Moves, other buttons and the wheel do nothing.
// Every press writes one line to the log (category "rack.touch") before
// `pressed` is emitted, so the log shows what reached the application.
class TouchTarget : public QWidget {
    Q_OBJECT

public:
    explicit TouchTarget(QWidget* parent = nullptr);

    // The log line of a press: "<kind> type=<event type> subtype=<device
    // type> at <x>,<y>", the place in the window's coordinates with the
    // fractions dropped (towards zero).
    static QString pressLine(const QString& kind, int type, int subtype, const QPointF& inWindow);

signals:
    // The beginning of a contact.
    void pressed();
    // Its end (or its cancellation).
    void released();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    void press(const QString& kind, const QEvent* event, const QPointF& inWindow);
};

}  // namespace corvallet
