#pragma once

#include <QNetworkRequest>
#include <QStringList>

namespace corvallet {

// `request` sent to one of `addresses` (what HostLookup::addresses() gave for
// its URL's host: the first IPv4 one, as a venue network without IPv6 routes
// still reaches it, else the first) in the place of the name, so Qt never looks the name up: the name
// stays in the Host header and, over TLS, is the name the certificate is
// checked against and the server name sent. HTTP/2 is not offered (its
// authority would carry the address), and only redirects on the same origin
// are followed (another host would be a name for Qt to look up), unless the
// request follows none.
QNetworkRequest requestAtAddress(QNetworkRequest request, const QStringList& addresses);

}  // namespace corvallet
