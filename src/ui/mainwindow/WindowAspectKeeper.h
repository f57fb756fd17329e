#pragma once

#include "foundation/Clock.h"
#include "ui/mainwindow/WindowAspectModel.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QVariantAnimation;
class QWidget;
class QWindow;

namespace corvallet {

// Applies WindowAspectModel to a top-level window: the minimum size that
// fits the screen, the height that follows every resize while the lock
// applies, and the re-fits after a change of screen, after the window
// manager framed the window (its frame's room comes off the screen's), after
// leaving full screen, after the mode area's height or the side dock's width
// changed.
// Every deferred re-fit goes through the scheduler (a later turn of the
// main thread by default) and does nothing once the keeper is gone.
class WindowAspectKeeper : public QObject {
    Q_OBJECT

public:
    // The area the window (inside its frame) may use; by default its
    // screen's available geometry less the window manager's frame around the
    // window, or a title bar's room before it is framed (an empty rectangle
    // without a screen).
    using VisibleArea = std::function<QRect(const QWidget& window)>;

    explicit WindowAspectKeeper(Scheduler* scheduler = nullptr, QObject* parent = nullptr);
    ~WindowAspectKeeper() override;

    WindowAspectModel& model() { return m_model; }
    const WindowAspectModel& model() const { return m_model; }
    QWidget* window() const { return m_window; }

    void setVisibleArea(VisibleArea area) { m_visibleArea = std::move(area); }
    QRect visibleArea() const;

    // Installs the keeper on `window`: minimum size, then a snap, and two
    // more snaps 0.15 s and 0.6 s later (the window manager may still move
    // it after showing). Attaching to the same window again does nothing.
    void attach(QWidget* window);

    void snapToAspect();
    void updateMinimumSize();
    // The mode area's laid-out height; a chrome change of more than a point
    // re-fits the window on a later turn.
    void updateMeasuredContentHeight(double modeAreaHeight);
    // The side dock's width: the window grows or shrinks sideways by the
    // change (animated over 0.18 s, at once with animations off), then snaps.
    void updateDockWidth(double width);

    int snapCount() const { return m_snapCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleSnap(std::chrono::nanoseconds delay = std::chrono::nanoseconds(0));
    void followResize();
    void setFrame(const QRect& frame);
    // The window now has the size this keeper asked for; the window system's
    // answer to that request may come later.
    void noteAskedSize();
    // A resize to `size` arrived: true when it is the window system's late
    // answer to a request of this keeper's that a later request of its own
    // replaced (nothing to follow). The requests it answers are forgotten, and
    // all of them on a size none asked for (a person's resize).
    bool isStaleAnswer(QSize size);
    bool isFullScreen() const;
    void watchScreen();
    // The window manager's frame around the window (FrameOnScreen's reading:
    // the frame last seen while the toolkit reads none, a title bar's room
    // before the manager framed the window).
    QMargins frameMargins() const;
    // The frame came or changed: the room for the window changed with it.
    void followFrame();

    WindowAspectModel m_model;
    Scheduler* m_scheduler;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_watchedHandle;
    VisibleArea m_visibleArea;
    QList<DelayedWork> m_pending;
    QPointer<QVariantAnimation> m_dockAnimation;
    // The sizes this keeper asked the window to take, oldest first, whose
    // answers from the window system (a window manager answers in its own
    // time) may still come; forgotten 2 s after the last request.
    QList<QSize> m_askedSizes;
    DelayedWork m_forgetAskedSizes;
    QMargins m_frameMargins;
    bool m_snapping = false;
    bool m_resizeFollowPending = false;
    int m_snapCount = 0;
};

}  // namespace corvallet
