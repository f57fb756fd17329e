#pragma once

#include "foundation/Clock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

// Which hover panel is open for a row of anchors (meter bars, the LTC chip):
// entering an anchor opens its panel at once (switching from another one);
// leaving the anchor or the panel closes it a quarter of a second later
// unless the pointer reached the anchor or the panel meanwhile, so moving
// from one to the other keeps it open. The delayed close runs on an injected
// scheduler and is cancelled when the hand-off is destroyed.
class HoverHandOff {
public:
    static constexpr std::chrono::milliseconds kCloseDelay{250};

    HoverHandOff(Scheduler& scheduler, std::function<void()> changed = {});
    ~HoverHandOff();
    HoverHandOff(const HoverHandOff&) = delete;
    HoverHandOff& operator=(const HoverHandOff&) = delete;

    std::optional<int> shown() const { return m_shown; }
    bool panelHovered() const { return m_panelHovered; }
    bool closePending() const { return m_close.isPending(); }

    void anchorHoverChanged(bool inside, int index);
    void panelHoverChanged(bool inside);
    // While held (a window opened from the panel, such as a popover that
    // takes the pointer), the panel stays whatever the pointer does; let go,
    // it closes a quarter second later unless the pointer is over it.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // The panel was closed from outside (a click elsewhere, the anchor hidden).
    void dismissed();

private:
    void scheduleClose();
    void setShown(std::optional<int> index);

    Scheduler& m_scheduler;
    std::function<void()> m_changed;
    std::optional<int> m_shown;
    bool m_panelHovered = false;
    bool m_held = false;
    DelayedWork m_close;
};

}  // namespace corvallet
