/*
 * Tracks which anchor's panel is open from hover reports and closes it through a single delayed
 * task. Entering an anchor or the panel, or a hold, cancels that task; a new close replaces the
 * pending one.
 */
#include "HoverHandOff.h"

namespace corvallet {

HoverHandOff::HoverHandOff(Scheduler& scheduler, std::function<void()> changed)
    : m_scheduler(scheduler), m_changed(std::move(changed))
{
}

HoverHandOff::~HoverHandOff()
{
    // The pending work captures this, so it must not run after destruction.
    m_close.cancel();
}

void HoverHandOff::anchorHoverChanged(bool inside, int index)
{
    if (inside) {
        m_close.cancel();
        setShown(index);
        return;
    }
    // If anchor 2 opened before the leave of anchor 1 is reported, that late leave must not close
    // panel 2.
    if (m_shown == index)
        scheduleClose();
}

void HoverHandOff::panelHoverChanged(bool inside)
{
    m_panelHovered = inside;
    if (inside)
        m_close.cancel();
    else
        scheduleClose();
}

void HoverHandOff::setHeld(bool held)
{
    if (m_held == held)
        return;
    m_held = held;
    if (held)
        m_close.cancel();
    else if (m_shown && !m_panelHovered)
        scheduleClose();
}

void HoverHandOff::dismissed()
{
    m_close.cancel();
    m_panelHovered = false;
    m_held = false;
    setShown(std::nullopt);
}

void HoverHandOff::scheduleClose()
{
    m_close.cancel();
    m_close = m_scheduler.schedule(kCloseDelay, [this] {
        // A leave schedules a close even while held, so the hold is tested when the delay ends.
        if (!m_panelHovered && !m_held)
            setShown(std::nullopt);
    });
}

void HoverHandOff::setShown(std::optional<int> index)
{
    if (m_shown == index)
        return;
    m_shown = index;
    // What held the old panel went with it.
    m_held = false;
    // Called last, so the callback sees the new index and the cleared hold.
    if (m_changed)
        m_changed();
}

}  // namespace corvallet
