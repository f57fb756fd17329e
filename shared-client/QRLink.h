#pragma once

#include "ServerEndpoint.h"

#include <QUrl>

#include <optional>

namespace CorvalletKit {

// Reads a join link a crew member scanned or clicked: corvallet://?code=..&password=..
// or corvallet://?host=..&port=..&pin=.., an https link on the cloud service's
// web domain with /livenotes/<code> in its path, or the http address of a LAN
// host's notes page. Anything else gives none.
class QRLink {
public:
    static constexpr qint64 kDefaultPort = 8888;

    // Schemes compare exactly, so the text form is the one to pass: a parsed
    // QUrl has already lower-cased its scheme.
    static std::optional<ServerEndpoint> parse(const QString& link);
    // As above, against a given cloud address (its domain decides cloud links).
    static std::optional<ServerEndpoint> parse(const QString& link, const QUrl& cloudBaseURL);
};

}  // namespace CorvalletKit
