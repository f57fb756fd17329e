#include "platform/media/SoundStormGuard.h"

#include <algorithm>

namespace corvallet {

bool SoundStormGuard::admit(std::int64_t nowNs, std::int64_t stampNs, std::int64_t lengthNs)
{
    // A storm is over once a read waited for its sound (see the header).
    if (m_storming && nowNs - m_doneNs >= lengthNs / kStormEnds) {
        m_storming = false;
        m_fromNs = 0;
    }
    if (m_fromNs == 0) {
        m_fromNs = nowNs;
        if (stampNs > 0 && stampNs < nowNs)
            m_fromNs = std::max(stampNs, nowNs - kCreditMost);
        m_soundSeconds = 0;
    }
    const double length = double(lengthNs) / 1e9;
    const double covered = double(nowNs - m_fromNs) / 1e9 * (1.0 + kFastest);
    // What a silence left as cover is bounded.
    const double credit = covered - m_soundSeconds;
    if (credit > double(kCreditMost) / 1e9)
        m_soundSeconds = covered - double(kCreditMost) / 1e9;
    const double after = m_soundSeconds + length;
    m_storming = m_storming || after - covered - kAhead > 0;
    if (m_storming)
        return false;
    m_soundSeconds = after;
    m_doneNs = nowNs;
    return true;
}

}  // namespace corvallet
