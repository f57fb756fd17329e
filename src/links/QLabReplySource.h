#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// Which QLab link a reply on the shared reply port belongs to, from the
// address it came from, the links' host settings (as typed: an address, a
// name, or this computer in one of its forms) and this computer's own
// addresses. Pure functions.
struct QLabReplySource {
    // Host texts that mean this computer: 127.0.0.1, ::1, localhost, 0.0.0.0
    // and the empty text.
    static const QSet<QString>& loopbackHosts();

    // The host of a reply's source address text, cut at the first "%" (an
    // interface suffix); none for an empty text.
    static std::optional<QString> replySourceHost(const QString& address);

    // An IPv6 address (contains ":") or four dot-separated decimal pieces of
    // at most 255; anything else is a host name.
    static bool isIPAddressLiteral(const QString& host);

    // The index of the candidate link the reply goes to, or none.
    static std::optional<int> instanceIndexForReplySource(const QString& source, const QStringList& candidateHosts,
                                                          const QSet<QString>& localAddresses);
};

}  // namespace corvallet
