#include "foundation/InputThreadBudget.h"

namespace corvallet {

InputThreadBudget::Step InputThreadBudget::note(std::chrono::nanoseconds now, std::chrono::nanoseconds used)
{
    if (!m_windowStart || now - *m_windowStart >= kWindow || now < *m_windowStart) {
        m_windowStart = now;
        m_usedAtStart = used;
        if (m_lowered) {
            m_lowered = false;
            return Step::restore;
        }
        return Step::none;
    }
    if (!m_lowered && used - m_usedAtStart > kBudget) {
        m_lowered = true;
        return Step::lower;
    }
    return Step::none;
}

}  // namespace corvallet
