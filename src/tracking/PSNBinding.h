#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The link of one PosiStageNet tracker to one stage object, or to one attach
// corner of it. Carried by the project document under "psnBindings".
struct PSNBinding {
    QUuid id = QUuid::createUuid();
    qint64 psnTrackerID = 0;
    QString psnTrackerName;
    QString mvrObjectUUID;
    bool relative = true;
    std::optional<int> cornerIndex;

    bool operator==(const PSNBinding&) const = default;

    // Faults (a missing tracker id or object uuid, a wrong type) are recorded
    // on the reader's document.
    static PSNBinding readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
