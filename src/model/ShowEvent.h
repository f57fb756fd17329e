#pragma once

#include "foundation/Json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvallet {

// One raw show-control event of a take, with a title and a detail.
struct ShowEvent {
    QUuid id;
    double videoTimestamp = 0;
    QString ltcTimecode;
    QDateTime wallClock;
    QString source;
    QString title;
    QString detail;
    std::optional<QString> colour;  // e.g. "green", "yellow"
    std::optional<QString> rawAddress;
    QStringList rawArgs;

    bool operator==(const ShowEvent&) const = default;

    QJsonObject toJson() const;
    static ShowEvent readJson(const JsonReader& r);
};

}  // namespace corvallet
