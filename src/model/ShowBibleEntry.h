#pragma once

#include "foundation/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// A standing note tied to a cue number that carries over from rehearsal to
// rehearsal.
struct ShowBibleEntry {
    // The container decides the date form: the project document stores seconds
    // since 2001, the list sent to the cloud notes service ISO 8601 text.
    enum class DateForm { secondsSince2001, iso8601 };

    QUuid id;
    std::optional<double> cueNumber;  // absent for a general note
    QString title;
    QString body;
    QDateTime updatedAt;

    bool operator==(const ShowBibleEntry&) const = default;

    // "Q47", "Q12.5"; none without a cue number.
    std::optional<QString> cueLabel() const;

    QJsonObject toJson(DateForm form) const;
    // id, title, body and updatedAt are required.
    static ShowBibleEntry readJson(const JsonReader& r, DateForm form);
};

}  // namespace corvallet
