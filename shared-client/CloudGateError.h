#pragma once

#include <foundation/Expected.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace CorvalletKit {

// The cloud request gate's refusal. A refusal means nothing reached the network;
// the request can be sent again later.
struct CloudGateError {
    enum class Kind {
        backingOff,   // the endpoint failed recently; `until` is when it is admitted again
        paused,       // the network edge refused this network; `until` is the pause end
        rateLimited,  // the request budget is exhausted; no date (it refills steadily)
    };

    Kind kind = Kind::rateLimited;
    QDateTime until;   // wall-clock date, for display; invalid for rateLimited
    QString hostName;  // the cloud service's host, named in the paused description

    static QString errorDomain() { return QStringLiteral("CloudGate"); }

    QString description() const;
    // The same refusal as a plain error (domain "CloudGate", code = kind).
    corvallet::Error toError() const;
    static bool isGateError(const corvallet::Error& error) { return error.domain == errorDomain(); }

    bool operator==(const CloudGateError&) const = default;
};

}  // namespace CorvalletKit
