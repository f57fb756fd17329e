#pragma once

#include <QString>

namespace corvallet {

// The answer to a stop request: stop now, ask the operator first (then call
// again with a held-or-confirmed reason), or refuse (never queued).
enum class StopDecision { stop, confirm, refuse };

inline QString stopDecisionText(StopDecision decision)
{
    switch (decision) {
    case StopDecision::stop:
        return QStringLiteral("stop");
    case StopDecision::confirm:
        return QStringLiteral("confirm");
    case StopDecision::refuse:
        return QStringLiteral("refuse");
    }
    return {};
}

}  // namespace corvallet
