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
    // moves and resizes a zone. A cylinder answers its radius on x and y and
    // its half height on z, and stays a cylinder when resized: x or y sets
    // its radius, z its half height. A centre that is not a finite number is
    // not taken (it could not be saved with the show).
    float center(Axis axis) const;
    void setCenter(Axis axis, float value);
    float halfExtent(Axis axis) const;
    // Stores the larger of the value and 0.05 (0.05 for a value that is not
    // a number or is infinite).
    void setHalfExtent(Axis axis, float value);
    // A cylinder: round seen from above (the plan canvas keeps it round).
    bool isRound() const { return shape.kind == Shape::Kind::cylinder; }
    // The same zone with the other shape, of the same footprint and height:
    // a box's larger horizontal half-extent becomes the radius; a cylinder
    // becomes the box around it.
    SafeZone withShape(Shape::Kind kind) const;

    // Every key is required; faults are recorded on the reader's document.
    // Values that are not finite numbers are written as 0, so a zone never
    // makes the document unreadable.
    static SafeZone readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
