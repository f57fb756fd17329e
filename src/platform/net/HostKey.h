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

}  // namespace corvallet
