#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace corvallet {

// A region of the stage that trackers should keep out of, with a warning
// margin around it. Carried by the project document under "safeZones".
struct SafeZone {
    enum class Axis { x = 0, y = 1, z = 2 };

    struct Shape {
        enum class Kind { box, cylinder };
        Kind kind = Kind::box;
        // box: half-extents
        float hx = 1.0f;
        float hy = 1.0f;
        float hz = 1.0f;
        // cylinder
        float radius = 1.0f;
        float halfHeight = 1.0f;

        bool operator==(const Shape& other) const;
    };

    QUuid id = QUuid::createUuid();
    QString name;
    Shape shape;
    float cx = 0.0f;
    float cy = 0.0f;
    float cz = 0.0f;
    float margin = 0.0f;

    bool operator==(const SafeZone&) const = default;

    // Every key is required; faults are recorded on the reader's document.
    static SafeZone readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
