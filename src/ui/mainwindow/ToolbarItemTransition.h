#pragma once

#include "ui/kit/Motion.h"

#include <QObject>
#include <QPointer>

#include <chrono>

namespace corvallet {

class Scheduler;
class Ticker;
class ToolbarScaleFadeEffect;

// How a toolbar item that comes and goes with the recording state appears and
// leaves: it grows from almost nothing about its centre while it fades in,
// and shrinks and fades the same way out, on the application's scheduler (so
// tests move a manual clock). At rest no effect is installed and the item is
// plainly shown or hidden; with motion switched off it changes at once.
class ToolbarItemTransition : public QObject {
public:
    // The scale the item starts from and shrinks to.
    static constexpr double minimumScale = 0.00001;

    ToolbarItemTransition(QWidget* target, Scheduler& scheduler,
                          Motion::Animation animation = Motion::easeInOut020());
    ~ToolbarItemTransition() override;

    // The first call places the item at once (the row is being built); later
    // changes run the transition.
    void setPresent(bool present);
    bool isPresent() const { return m_present; }
    // 0 gone ... 1 fully there, as drawn now.
    double progress() const;
    bool isAnimating() const;
    QWidget* target() const { return m_target; }

    // The scale and opacity drawn at `progress`.
    static double scaleAt(double progress);

private:
    void step();
    void settle();

    QPointer<QWidget> m_target;
    Scheduler& m_scheduler;
    Motion::Animation m_animation;
    Ticker* m_ticker;
    QPointer<ToolbarScaleFadeEffect> m_effect;
    bool m_present = false;
    bool m_placed = false;
    double m_from = 0;
    std::chrono::nanoseconds m_startedAt{0};
};

}  // namespace corvallet
