/*
 * Converts drawn shapes to and from two JSON layouts that share the case names but treat bad input
 * differently. The keyed form goes through a JsonReader: readJson always returns a shape and
 * leaves the faults with the reader, so its caller has to ask the reader whether the result
 * counts. The flat form works on plain Qt JSON values and answers none for a shape it can't read,
 * which the list functions then skip. Both readers build their result through the factories, which
 * keep points and rectangle consistent with the kind.
 */
#include "model/AnnotationShape.h"

#include "model/SidecarJson.h"

#include <array>

namespace corvallet {

namespace {

// The order must match the Kind enumerators: caseName() indexes this table by the kind's number
// and readJson() casts a position back to a Kind. Position 2 is "arrow" and Kind::arrow is 2;
// reordering one side alone would store shapes under the wrong name.
constexpr std::array<const char*, 5> kCaseNames{"freehand", "line", "arrow", "ellipse", "rect"};

QString caseName(AnnotationShape::Kind kind)
{
    return QString::fromLatin1(kCaseNames[static_cast<size_t>(kind)]);
}

QJsonObject pointJson(const AnnotationPoint& point)
{
    return QJsonObject{{QStringLiteral("x"), point.x}, {QStringLiteral("y"), point.y}};
}

QJsonObject rectJson(const AnnotationRect& rect)
{
    return QJsonObject{{QStringLiteral("x"), rect.x},
                       {QStringLiteral("y"), rect.y},
                       {QStringLiteral("width"), rect.width},
                       {QStringLiteral("height"), rect.height}};
}

// A coordinate that is missing stays 0 and reading goes on with the next one, so the point
// returned for faulty input is only a filler.
AnnotationPoint readPoint(const JsonValueReader& value)
{
    const JsonReader r = value.toObject();
    AnnotationPoint point;
    if (r.require(u"x"))
        point.x = r.real(u"x");
    if (r.require(u"y"))
        point.y = r.real(u"y");
    return point;
}

AnnotationRect readRect(const JsonValueReader& value)
{
    const JsonReader r = value.toObject();
    AnnotationRect rect;
    if (r.require(u"x"))
        rect.x = r.real(u"x");
    if (r.require(u"y"))
        rect.y = r.real(u"y");
    if (r.require(u"width"))
        rect.width = r.real(u"width");
    if (r.require(u"height"))
        rect.height = r.real(u"height");
    return rect;
}

// Strict and without a reader: both members must be JSON numbers, so {"x": "0.5", "y": 0.2} gives
// none because x is text. The range isn't checked; values outside 0 … 1 pass.
std::optional<AnnotationPoint> pointFromDictionary(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue x = object.value(QLatin1String("x"));
    const QJsonValue y = object.value(QLatin1String("y"));
    if (!x.isDouble() || !y.isDouble())
        return std::nullopt;
    return AnnotationPoint{x.toDouble(), y.toDouble()};
}

std::optional<AnnotationRect> rectFromDictionary(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    std::array<double, 4> members{};
    // The names stand in the member order of AnnotationRect, since members[0] to members[3] fill
    // it by position below.
    const std::array<const char*, 4> names{"x", "y", "width", "height"};
    for (size_t i = 0; i < names.size(); ++i) {
        const QJsonValue member = object.value(QLatin1String(names[i]));
        if (!member.isDouble())
            return std::nullopt;
        members[i] = member.toDouble();
    }
    return AnnotationRect{members[0], members[1], members[2], members[3]};
}

}  // namespace

AnnotationShape AnnotationShape::freehand(QList<AnnotationPoint> points)
{
    return AnnotationShape(Kind::freehand, std::move(points), {});
}

AnnotationShape AnnotationShape::line(AnnotationPoint start, AnnotationPoint end)
{
    // Start goes first. The writers emit point 0 as "_0" or "a" and point 1 as "_1" or "b", so the
    // order carries the direction, which matters for an arrow.
    return AnnotationShape(Kind::line, {start, end}, {});
}

AnnotationShape AnnotationShape::arrow(AnnotationPoint tail, AnnotationPoint head)
{
    return AnnotationShape(Kind::arrow, {tail, head}, {});
}

AnnotationShape AnnotationShape::ellipse(AnnotationRect rect)
{
    return AnnotationShape(Kind::ellipse, {}, rect);
}

AnnotationShape AnnotationShape::rect(AnnotationRect rect)
{
    return AnnotationShape(Kind::rect, {}, rect);
}

QJsonObject AnnotationShape::toJson() const
{
    QJsonObject values;
    switch (m_kind) {
    case Kind::freehand: {
        QJsonArray stroke;
        for (const auto& point : m_points)
            stroke.append(pointJson(point));
        // A freehand shape has a single value, the whole stroke as one array under "_0"; an empty
        // stroke is written as an empty array.
        values.insert(QStringLiteral("_0"), stroke);
        break;
    }
    case Kind::line:
    case Kind::arrow:
        // value() gives a default point (0, 0) for an index past the end, where at() would assert.
        // The line and arrow factories supply exactly two points.
        values.insert(QStringLiteral("_0"), pointJson(m_points.value(0)));
        values.insert(QStringLiteral("_1"), pointJson(m_points.value(1)));
        break;
    case Kind::ellipse:
    case Kind::rect:
        values.insert(QStringLiteral("_0"), rectJson(m_rect));
        break;
    }
    return QJsonObject{{caseName(m_kind), values}};
}

AnnotationShape AnnotationShape::readJson(const JsonReader& r)
{
    std::optional<Kind> found;
    // Counts every known case name instead of stopping at the first, so that an object naming two
    // shapes is noticed. Keys that are no case name aren't counted: {"line": …, "note": …} still
    // has one, {"line": …, "arrow": …} has two.
    int caseKeys = 0;
    for (size_t i = 0; i < kCaseNames.size(); ++i) {
        if (r.object().contains(QLatin1String(kCaseNames[i]))) {
            ++caseKeys;
            found = static_cast<Kind>(i);
        }
    }
    if (caseKeys != 1) {
        r.fail(QStringLiteral("Invalid number of keys found, expected one."));
        // An empty freehand stands in for the unreadable shape because a value has to be returned;
        // the fault recorded just before is what tells it from a real empty stroke.
        return freehand({});
    }
    const JsonReader values = r.child(caseName(*found));
    switch (*found) {
    case Kind::freehand: {
        QList<AnnotationPoint> stroke;
        if (values.require(u"_0"))
            stroke = values.array(u"_0", [](const JsonValueReader& v) { return readPoint(v); });
        return freehand(std::move(stroke));
    }
    case Kind::line:
    case Kind::arrow: {
        AnnotationPoint a;
        AnnotationPoint b;
        if (values.require(u"_0"))
            a = readPoint(values.at(u"_0"));
        if (values.require(u"_1"))
            b = readPoint(values.at(u"_1"));
        return *found == Kind::line ? line(a, b) : arrow(a, b);
    }
    case Kind::ellipse:
    case Kind::rect: {
        AnnotationRect box;
        if (values.require(u"_0"))
            box = readRect(values.at(u"_0"));
        return *found == Kind::ellipse ? ellipse(box) : rect(box);
    }
    }
    // Each case above returns, so this is reached only by a value outside the enumeration; it also
    // gives the compiler a return on every path.
    return freehand({});
}

// The member names differ by kind: "points" for a stroke, "a" and "b" for a line or arrow, "rect"
// for both rectangle kinds. fromDictionary() looks for the same names, so the two have to change
// together.
QJsonObject AnnotationShape::dictionary() const
{
    QJsonObject out{{QStringLiteral("type"), caseName(m_kind)}};
    switch (m_kind) {
    case Kind::freehand: {
        QJsonArray stroke;
        for (const auto& point : m_points)
            stroke.append(pointJson(point));
        out.insert(QStringLiteral("points"), stroke);
        break;
    }
    case Kind::line:
    case Kind::arrow:
        out.insert(QStringLiteral("a"), pointJson(m_points.value(0)));
        out.insert(QStringLiteral("b"), pointJson(m_points.value(1)));
        break;
    case Kind::ellipse:
    case Kind::rect:
        out.insert(QStringLiteral("rect"), rectJson(m_rect));
        break;
    }
    return out;
}

QJsonArray AnnotationShape::dictionaries(const std::optional<QList<AnnotationShape>>& shapes)
{
    QJsonArray out;
    if (shapes) {
        for (const auto& shape : *shapes)
            out.append(shape.dictionary());
    }
    return out;
}

std::optional<AnnotationShape> AnnotationShape::fromDictionary(const QJsonObject& dictionary)
{
    const QJsonValue type = dictionary.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    const QString name = type.toString();
    if (name == QLatin1String("freehand")) {
        const QJsonValue points = dictionary.value(QLatin1String("points"));
        if (!points.isArray())
            return std::nullopt;
        QList<AnnotationPoint> stroke;
        for (const QJsonValue element : points.toArray()) {
            // Two grades of fault: an element that is no object rejects the whole shape, while an
            // object without numeric x and y loses only that point. [{"x": 0.1, "y": 0.2}, {"x":
            // 0.3}] becomes a stroke of one point; with 5 as the second element the shape is none.
            if (!element.isObject())
                return std::nullopt;
            if (auto point = pointFromDictionary(element))
                stroke.append(*point);
        }
        // The stroke may be empty here, from an empty array or because every point was dropped;
        // that still counts as a readable shape.
        return freehand(std::move(stroke));
    }
    if (name == QLatin1String("line") || name == QLatin1String("arrow")) {
        const auto a = pointFromDictionary(dictionary.value(QLatin1String("a")));
        const auto b = pointFromDictionary(dictionary.value(QLatin1String("b")));
        // A line needs both ends, so one bad point drops the shape, unlike in a stroke.
        if (!a || !b)
            return std::nullopt;
        return name == QLatin1String("line") ? line(*a, *b) : arrow(*a, *b);
    }
    if (name == QLatin1String("ellipse") || name == QLatin1String("rect")) {
        // The key is "rect" for an ellipse too: it names the bounding box, not the type.
        const auto box = rectFromDictionary(dictionary.value(QLatin1String("rect")));
        if (!box)
            return std::nullopt;
        return name == QLatin1String("ellipse") ? ellipse(*box) : rect(*box);
    }
    return std::nullopt;
}

QList<AnnotationShape> AnnotationShape::fromDictionaries(const QJsonArray& dictionaries)
{
    QList<AnnotationShape> shapes;
    for (const QJsonValue element : dictionaries) {
        if (!element.isObject())
            continue;
        if (auto shape = fromDictionary(element.toObject()))
            shapes.append(*shape);
    }
    return shapes;
}

std::optional<QList<AnnotationShape>> annotationShapesFromDictionaries(const std::optional<QJsonArray>& dictionaries)
{
    if (!dictionaries)
        return std::nullopt;
    QList<AnnotationShape> shapes = AnnotationShape::fromDictionaries(*dictionaries);
    // An empty list and a list with only unreadable shapes end up the same. As
    // annotationDictionaries() writes no drawing as [], reading that back gives none again.
    if (shapes.isEmpty())
        return std::nullopt;
    return shapes;
}

QJsonArray annotationDictionaries(const std::optional<QList<AnnotationShape>>& shapes)
{
    return AnnotationShape::dictionaries(shapes);
}

}  // namespace corvallet
