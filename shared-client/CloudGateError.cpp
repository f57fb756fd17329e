/*
 * Turns a gate refusal into display text and a plain error whose code is the numeric kind, so
 * reordering the kinds changes the codes.
 */
#include "CloudGateError.h"

namespace CorvalletKit {

QString CloudGateError::description() const
{
    switch (kind) {
    case Kind::backingOff:
        return QStringLiteral("Cloud endpoint backing off after failures, request not sent.");
    case Kind::paused:
        return hostName + QStringLiteral(" is refusing this network's connections, cloud sync is paused.");
    case Kind::rateLimited:
        return QStringLiteral("Cloud request budget exceeded, request not sent.");
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

corvallet::Error CloudGateError::toError() const
{
    return corvallet::makeError(errorDomain(), static_cast<int>(kind), description());
}

}  // namespace CorvalletKit
