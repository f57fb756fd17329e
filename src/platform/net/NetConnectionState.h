#pragma once

#include <QString>

#include <functional>

namespace corvallet {

// The life of a network connection or listener, as its owner sees it:
// preparing (looking the host up, connecting, binding) → ready → failed or
// cancelled. failed and cancelled are final; a connection never comes back
// from them, its owner makes a new one.
enum class NetConnectionState {
    preparing,
    ready,
    // Carries the reason: the system's error text, "cannot resolve <host>",
    // "connection timed out", "connection closed by the peer", …
    failed,
    // Reported once, as the last call, after cancel().
    cancelled,
};

// Called on the owner's SerialQueue; `error` is empty except for failed.
using NetStateHandler = std::function<void(NetConnectionState state, const QString& error)>;

QString netConnectionStateName(NetConnectionState state);

}  // namespace corvallet
