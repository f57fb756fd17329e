#pragma once

#include "foundation/Json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace corvallet {

// A position as fractions of the still's width and height from its top-left
// corner (0 … 1 inside the picture).
struct AnnotationPoint {
    double x = 0;
    double y = 0;

    bool operator==(const AnnotationPoint&) const = default;
};

// (x, y) is the top-left corner; same units as AnnotationPoint.
struct AnnotationRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const AnnotationRect&) const = default;
};

// A shape drawn over a note's still. Stored in the sidecar in a keyed form
// ({"line": {"_0": a, "_1": b}}) and exchanged with the notes pages and crew
// devices in a flat dictionary form ({"type": "line", "a": …, "b": …}).
class AnnotationShape {
public:
    enum class Kind { freehand, line, arrow, ellipse, rect };

    static AnnotationShape freehand(QList<AnnotationPoint> points);
    static AnnotationShape line(AnnotationPoint start, AnnotationPoint end);
    static AnnotationShape arrow(AnnotationPoint tail, AnnotationPoint head);
    static AnnotationShape ellipse(AnnotationRect rect);
    static AnnotationShape rect(AnnotationRect rect);

    Kind kind() const { return m_kind; }
    // The stroke of a freehand shape, or the two points of a line or arrow.
    const QList<AnnotationPoint>& points() const { return m_points; }
    // The rectangle of an ellipse or rectangle.
    const AnnotationRect& rectangle() const { return m_rect; }

    bool operator==(const AnnotationShape&) const = default;

    // Keyed sidecar form.
    QJsonObject toJson() const;
    // Reads the keyed form; faults are recorded on the document of the reader.
    static AnnotationShape readJson(const JsonReader& r);

    // Flat dictionary form.
    QJsonObject dictionary() const;
    static QJsonArray dictionaries(const std::optional<QList<AnnotationShape>>& shapes);
    static std::optional<AnnotationShape> fromDictionary(const QJsonObject& dictionary);
    // The shapes that could be read; others are left out.
    static QList<AnnotationShape> fromDictionaries(const QJsonArray& dictionaries);

private:
    AnnotationShape(Kind kind, QList<AnnotationPoint> points, AnnotationRect rect)
        : m_kind(kind), m_points(std::move(points)), m_rect(rect) {}

    Kind m_kind = Kind::freehand;
    QList<AnnotationPoint> m_points;
    AnnotationRect m_rect;
};

// A note's drawing as it arrives from a client: unreadable shapes are dropped,
// and a list with nothing readable (or none at all) is no drawing.
std::optional<QList<AnnotationShape>> annotationShapesFromDictionaries(const std::optional<QJsonArray>& dictionaries);
// A note's drawing for a client; no drawing is an empty list.
QJsonArray annotationDictionaries(const std::optional<QList<AnnotationShape>>& shapes);

}  // namespace corvallet
