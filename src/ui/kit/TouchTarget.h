#pragma once

#include <QWidget>

#include <functional>

namespace corvallet {

// A transparent layer over a control that hears touches: a mouse-down (a
// touch on a touch screen arrives as one, also in a window that is not
// active) and a tablet press call `onPress`, a mouse-up `onRelease`.
// `onTouch` hears a description of each event first (for the caller's log).
class TouchTarget : public QWidget {
    Q_OBJECT

public:
    explicit TouchTarget(QWidget* parent = nullptr);

    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void(const QString& description)> onTouch;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
};

}  // namespace corvallet
