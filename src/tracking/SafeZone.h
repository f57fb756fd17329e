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

    // The box operations through which the stage plan and section canvas
    // moves and resizes a zone. A cylinder reports half-extents of 1 on every
    // axis; resizing any axis makes it a box. A centre that is not a finite
    // number is not taken (it could not be saved with the show).
    float center(Axis axis) const;
    void setCenter(Axis axis, float value);
    float halfExtent(Axis axis) const;
    // Stores the larger of the value and 0.05 (0.05 for a value that is not
    // a number or is infinite).
    void setHalfExtent(Axis axis, float value);

    // Every key is required; faults are recorded on the reader's document.
    // Values that are not finite numbers are written as 0, so a zone never
    // makes the document unreadable.
    static SafeZone readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
