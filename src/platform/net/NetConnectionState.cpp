/*
 * Turns a connection state into its lower-case name through a switch without a default case, so a
 * value outside the four enumerators gives a null QString.
 */
#include "platform/net/NetConnectionState.h"

namespace corvallet {

QString netConnectionStateName(NetConnectionState state)
{
    switch (state) {
    case NetConnectionState::preparing:
        return QStringLiteral("preparing");
    case NetConnectionState::ready:
        return QStringLiteral("ready");
    case NetConnectionState::failed:
        return QStringLiteral("failed");
    case NetConnectionState::cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

}  // namespace corvallet
