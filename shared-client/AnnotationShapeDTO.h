#pragma once

#include <foundation/Expected.h>

#include <QJsonObject>
#include <QList>
#include <QVariantMap>

#include <variant>

namespace CorvalletKit {

// Coordinates are fractions of the snapshot's width and height, origin top
// left; nothing checks their range, sign or finiteness.
struct AnnotationPointDTO {
    double x = 0;
    double y = 0;
    bool operator==(const AnnotationPointDTO&) const = default;

    QJsonObject toJson() const;
    static corvallet::Expected<AnnotationPointDTO> fromJson(const QJsonValue& value);
};

struct AnnotationRectDTO {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const AnnotationRectDTO&) const = default;

    QJsonObject toJson() const;
    static corvallet::Expected<AnnotationRectDTO> fromJson(const QJsonValue& value);
};

// One drawn shape in its tagged JSON form ({"type": "line", "a": ..., "b": ...}).
class AnnotationShapeDTO {
public:
    struct Freehand {
        QList<AnnotationPointDTO> points;
        bool operator==(const Freehand&) const = default;
    };
    struct Line {
        AnnotationPointDTO a, b;
        bool operator==(const Line&) const = default;
    };
    struct Arrow {
        AnnotationPointDTO a, b;  // tail, head
        bool operator==(const Arrow&) const = default;
    };
    struct Ellipse {
        AnnotationRectDTO rect;
        bool operator==(const Ellipse&) const = default;
    };
    struct Rect {
        AnnotationRectDTO rect;
        bool operator==(const Rect&) const = default;
    };
    using Value = std::variant<Freehand, Line, Arrow, Ellipse, Rect>;

    AnnotationShapeDTO(Value value) : m_value(std::move(value)) {}
    const Value& value() const { return m_value; }
    bool operator==(const AnnotationShapeDTO&) const = default;

    // Fails when a coordinate is not finite.
    corvallet::Expected<QJsonObject> toJson() const;
    // An unknown "type" fails with "unknown shape"; a freehand whose points do
    // not read has no points.
    static corvallet::Expected<AnnotationShapeDTO> fromJson(const QJsonValue& value);

    // Each shape as a generic map for request bodies; shapes that cannot be
    // written are left out, the rest keep their order.
    static QList<QVariantMap> jsonObjects(const QList<AnnotationShapeDTO>& shapes);

private:
    Value m_value;
};

}  // namespace CorvalletKit
