/*
 * Runs a widget's appearance or departure as a scale and fade computed from the scheduler's clock.
 * setPresent stores the starting value and time, installs the effect and starts the ticker; step
 * then passes the current progress to the effect, and settle removes it at the end value. Because
 * progress comes from elapsed time and is not accumulated per tick, a late tick costs smoothness
 * but does not lengthen the transition.
 */
#include "ui/mainwindow/ToolbarItemTransition.h"

#include "foundation/Clock.h"
#include "ui/kit/Ticker.h"

#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace corvallet {

// Draws its widget scaled about the centre and faded by one progress value.
class ToolbarScaleFadeEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setProgress(double progress)
    {
        if (progress == m_progress)
            return;
        m_progress = progress;
        update();
    }

protected:
    void draw(QPainter* painter) override
    {
        if (m_progress <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        const QRectF bounds(offset, pixmap.deviceIndependentSize());
        const double scale = ToolbarItemTransition::scaleAt(m_progress);
        painter->save();
        painter->setOpacity(painter->opacity() * m_progress);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the origin to the centre, scaling and moving back keeps the centre fixed; scaling
        // alone would pull the item towards the widget's top left corner.
        painter->translate(bounds.center());
        painter->scale(scale, scale);
        painter->translate(-bounds.center());
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_progress = 1;
};

namespace {
// About 60 steps a second while running; nothing at rest.
constexpr std::chrono::nanoseconds kItemTransitionFrame{16'666'667};
}  // namespace

ToolbarItemTransition::ToolbarItemTransition(QWidget* target, Scheduler& scheduler, Motion::Animation animation)
    : QObject(target),
      m_target(target),
      m_scheduler(scheduler),
      m_animation(animation),
      m_ticker(new Ticker(kItemTransitionFrame, [this](std::chrono::nanoseconds) { step(); }, &scheduler, this))
{
}

ToolbarItemTransition::~ToolbarItemTransition() = default;

// Progress 0.5 gives about 0.500005, and values outside 0 to 1 are clamped, so the scale stays
// above zero.
double ToolbarItemTransition::scaleAt(double progress)
{
    return minimumScale + (1.0 - minimumScale) * std::clamp(progress, 0.0, 1.0);
}

double ToolbarItemTransition::progress() const
{
    const double to = m_present ? 1.0 : 0.0;
    const int ms = Motion::durationMs(m_animation);
    // This also keeps a zero duration out of the division below.
    if (!m_placed || ms <= 0)
        return to;
    const double t =
        std::chrono::duration<double, std::milli>(m_scheduler.clock().now() - m_startedAt).count() / ms;
    // Returning the exact end value lets step detect the end with a plain equality test.
    if (t >= 1.0)
        return to;
    const double eased = Motion::easingCurve(m_animation).valueForProgress(std::max(0.0, t));
    // An item reversed at 0.4 on its way in starts from there: with eased at 0.5 and a target of 0
    // it is drawn at 0.2.
    return m_from + (to - m_from) * eased;
}

bool ToolbarItemTransition::isAnimating() const
{
    return m_effect != nullptr;
}

void ToolbarItemTransition::setPresent(bool present)
{
    if (!m_target)
        return;
    if (m_placed && present == m_present)
        return;
    const bool first = !m_placed;
    // This must be read before m_present changes, since progress() takes its target from that
    // flag; read afterwards, a reversal would jump.
    const double from = progress();
    m_present = present;
    m_placed = true;
    // Under a missing or hidden parent nobody would see the motion, so the item goes straight to
    // its final state.
    if (first || Motion::durationMs(m_animation) <= 0 || !m_target->parentWidget()
        || !m_target->parentWidget()->isVisible()) {
        settle();
        return;
    }
    m_from = from;
    m_startedAt = m_scheduler.clock().now();
    if (!m_effect) {
        m_effect = new ToolbarScaleFadeEffect(m_target);
        // The widget takes ownership of the effect here; a reversal midway reuses the installed
        // one.
        m_target->setGraphicsEffect(m_effect);
    }
    m_effect->setProgress(from);
    m_target->show();
    m_ticker->stop();
    m_ticker->start();
}

void ToolbarItemTransition::step()
{
    const double now = progress();
    if (now == (m_present ? 1.0 : 0.0)) {
        settle();
        return;
    }
    if (m_effect)
        m_effect->setProgress(now);
}

void ToolbarItemTransition::settle()
{
    m_ticker->stop();
    if (!m_target)
        return;
    if (m_effect) {
        // Drops and deletes the effect: at rest the item paints directly.
        m_target->setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
    m_target->setVisible(m_present);
}

}  // namespace corvallet
