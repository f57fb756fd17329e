#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QUuid>

namespace corvallet {

// A lighting cue from which a safe zone is switched on or off. Carried by the
// project document under "safeZoneRules".
struct SafeZoneCueRule {
    enum class Action { activate, deactivate };

    QUuid id = QUuid::createUuid();
    double cueNumber = 0.0;
    QUuid zoneID;
    Action action = Action::activate;

    bool operator==(const SafeZoneCueRule&) const = default;

    // The zones in force at cue number `cueNumber`: the rules at or before it
    // (NaN cue numbers never), by ascending cue number with ties in stored
    // order, applied to an empty set. No rule means no zone.
    static QSet<QUuid> activeZoneIDs(const QList<SafeZoneCueRule>& rules, double cueNumber);

    // Every key is required; faults are recorded on the reader's document.
    static SafeZoneCueRule readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
