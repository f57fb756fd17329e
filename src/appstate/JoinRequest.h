#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

// A crew member's request to join the cloud show.
struct JoinRequest {
    QString id;  // the request's identifier at the cloud service
    QString email;
    std::optional<QString> name;
    std::optional<QDateTime> requestedAt;

    bool operator==(const JoinRequest&) const = default;

    // The name when present and not empty, else the e-mail address.
    QString displayName() const
    {
        return name && !name->isEmpty() ? *name : email;
    }
};

}  // namespace corvallet
