#include "foundation/InputThreadBudget.h"

#include <algorithm>

namespace corvallet {

InputThreadBudget::Step InputThreadBudget::note(std::chrono::nanoseconds now, std::chrono::nanoseconds used)
{
    if (!m_last || now < m_last->now || used < m_last->used) {
        // The first look (or a clock that went back): nothing to charge.
        m_last = Look{now, used};
        return Step::none;
    }
    const std::chrono::nanoseconds elapsed = now - m_last->now;
    // What ran at normal scheduling is not charged: it took no one's turn.
    const std::chrono::nanoseconds charged = m_lowered ? std::chrono::nanoseconds{0} : used - m_last->used;
    m_last = Look{now, used};
    m_reserve = std::min<std::chrono::nanoseconds>(kReserve, m_reserve + elapsed * kBudget.count() / kWindow.count()
                                                                 - charged);
    if (!m_lowered && m_reserve < std::chrono::nanoseconds{0}) {
        m_lowered = true;
        return Step::lower;
    }
    if (m_lowered && m_reserve >= kBudget) {
        m_lowered = false;
        return Step::restore;
    }
    return Step::none;
}

}  // namespace corvallet
