#pragma once

#include <QHostAddress>
#include <QString>

namespace corvallet {

// The host a remote address counts as where a cap is shared among hosts: an
// IPv4 address (also one an IPv6 socket saw IPv4-mapped) is one host; an IPv6
// address counts with its whole /64 ("2001:db8:1:2::/64"), as one machine may
// take any number of addresses in its own /64. A link-local address counts
// with its scope left out. The null address is "".
QString shareHostKey(const QHostAddress& address);
// The same for an address in text; a text that is no address (a name) is
// its own host.
QString shareHostKey(const QString& host);
// The same for a sender's address as a socket reader writes it (inet_ntop's
// text): an IPv4 text is its own key, shared as it is (no text is made, as a
// reader keys every datagram); an IPv6 one is parsed as above.
QString senderShareKey(const QString& sender);

// The key one address is counted under where every address is a host of its
// own (a lock, a station's place): an IPv4-mapped IPv6 address as its IPv4
// address, no scope, in Qt's one text (lower case, shortest form). The null
// address is "".
QString exactHostKey(const QHostAddress& address);
// The same for an address in text; a text that is no address (a name) is
// its own key, as it is.
QString exactHostKey(const QString& host);

}  // namespace corvallet
