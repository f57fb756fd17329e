/*
 * Turns drawn shapes into tagged JSON objects and back. Reading takes the variant's alternative
 * from the "type" string and leaves the coordinates to the point and rect readers, whose first
 * error is passed up unchanged for lines, arrows, ellipses and rects. A freehand is read more
 * leniently: bad points cost it its points, not the whole shape. Writing builds the complete
 * object first and then searches it for numbers JSON cannot hold, so a caller gets either a
 * complete object or an error.
 */
#include "AnnotationShapeDTO.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace CorvalletKit {

namespace {

// The member's name leads the text, as in "width: expected a number". The domain and the code are
// the same for every decoding failure here, so only the text tells them apart.
corvallet::Error annotationDecodingError(const QString& member, const QString& what)
{
    return corvallet::makeError(QStringLiteral("DecodingError"), 1, member + QStringLiteral(": ") + what);
}

corvallet::Expected<double> annotationNumber(const QJsonObject& o, const char* key)
{
    // A missing key gives an undefined value, which is no double either. Missing, null and
    // mistyped members therefore share one error, and a text such as "0.5" is not converted.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return annotationDecodingError(QLatin1String(key), QStringLiteral("expected a number"));
    return v.toDouble();
}

// Walks nested objects by calling itself. In an array only the elements that are objects are
// looked into; a bare number there would pass unchecked. That is enough for the shapes written
// here, whose one array holds point objects.
bool annotationFinite(const QJsonObject& o)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isDouble() && !std::isfinite(v.toDouble()))
            return false;
        if (v.isObject() && !annotationFinite(v.toObject()))
            return false;
        if (v.isArray()) {
            for (const QJsonValue& e : v.toArray()) {
                if (e.isObject() && !annotationFinite(e.toObject()))
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

QJsonObject AnnotationPointDTO::toJson() const
{
    return QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

corvallet::Expected<AnnotationPointDTO> AnnotationPointDTO::fromJson(const QJsonValue& value)
{
    // An absent key arrives here as an undefined value. A line without "b" thus fails with "point:
    // expected an object", which does not say which end was missing.
    if (!value.isObject())
        return annotationDecodingError(QStringLiteral("point"), QStringLiteral("expected an object"));
    const QJsonObject o = value.toObject();
    const auto x = annotationNumber(o, "x");
    if (!x)
        return x.error();
    const auto y = annotationNumber(o, "y");
    if (!y)
        return y.error();
    return AnnotationPointDTO{*x, *y};
}

QJsonObject AnnotationRectDTO::toJson() const
{
    return QJsonObject{{QStringLiteral("x"), x},
                       {QStringLiteral("y"), y},
                       {QStringLiteral("width"), width},
                       {QStringLiteral("height"), height}};
}

corvallet::Expected<AnnotationRectDTO> AnnotationRectDTO::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return annotationDecodingError(QStringLiteral("rect"), QStringLiteral("expected an object"));
    const QJsonObject o = value.toObject();
    AnnotationRectDTO r;
    // Each key is paired with the address of the field it fills. They are read in the order
    // written, so a rect lacking both "y" and "height" reports "y".
    for (const auto& [key, field] : {std::pair{"x", &r.x}, std::pair{"y", &r.y}, std::pair{"width", &r.width},
                                     std::pair{"height", &r.height}}) {
        const auto v = annotationNumber(o, key);
        if (!v)
            return v.error();
        *field = *v;
    }
    return r;
}

// Ellipse and rect both keep their box under "rect", so the "type" tag alone tells them apart when
// read back.
corvallet::Expected<QJsonObject> AnnotationShapeDTO::toJson() const
{
    QJsonObject o;
    if (const auto* f = std::get_if<Freehand>(&m_value)) {
        o.insert(QStringLiteral("type"), QStringLiteral("freehand"));
        QJsonArray points;
        for (const AnnotationPointDTO& p : f->points)
            points.append(p.toJson());
        // Written even when there are no points, so a freehand's object has a "points" array in
        // every case.
        o.insert(QStringLiteral("points"), points);
    } else if (const auto* l = std::get_if<Line>(&m_value)) {
        o = {{QStringLiteral("type"), QStringLiteral("line")}, {QStringLiteral("a"), l->a.toJson()},
             {QStringLiteral("b"), l->b.toJson()}};
    } else if (const auto* a = std::get_if<Arrow>(&m_value)) {
        o = {{QStringLiteral("type"), QStringLiteral("arrow")}, {QStringLiteral("a"), a->a.toJson()},
             {QStringLiteral("b"), a->b.toJson()}};
    } else if (const auto* e = std::get_if<Ellipse>(&m_value)) {
        o = {{QStringLiteral("type"), QStringLiteral("ellipse")}, {QStringLiteral("rect"), e->rect.toJson()}};
    } else if (const auto* r = std::get_if<Rect>(&m_value)) {
        o = {{QStringLiteral("type"), QStringLiteral("rect")}, {QStringLiteral("rect"), r->rect.toJson()}};
    }
    // JSON cannot hold an infinity or a NaN; refuse rather than write null.
    if (!annotationFinite(o))
        return corvallet::makeError(QStringLiteral("EncodingError"), 1, QStringLiteral("Invalid number in shape"));
    return o;
}

corvallet::Expected<AnnotationShapeDTO> AnnotationShapeDTO::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return annotationDecodingError(QStringLiteral("shape"), QStringLiteral("expected an object"));
    const QJsonObject o = value.toObject();
    const QJsonValue type = o.value(QLatin1String("type"));
    if (!type.isString())
        return annotationDecodingError(QStringLiteral("type"), QStringLiteral("expected a string"));
    const QString t = type.toString();
    if (t == QLatin1String("freehand")) {
        Freehand f;
        const QJsonValue points = o.value(QLatin1String("points"));
        // One bad point empties the list: of three points with the second lacking "y", the first
        // is cleared and the third is not read. An absent "points" gives the same empty freehand.
        if (points.isArray()) {
            for (const QJsonValue& e : points.toArray()) {
                const auto p = AnnotationPointDTO::fromJson(e);
                if (!p) {
                    f.points.clear();
                    break;
                }
                f.points.append(*p);
            }
        }
        return AnnotationShapeDTO(f);
    }
    if (t == QLatin1String("line") || t == QLatin1String("arrow")) {
        const auto a = AnnotationPointDTO::fromJson(o.value(QLatin1String("a")));
        if (!a)
            return a.error();
        const auto b = AnnotationPointDTO::fromJson(o.value(QLatin1String("b")));
        if (!b)
            return b.error();
        if (t == QLatin1String("line"))
            return AnnotationShapeDTO(Line{*a, *b});
        return AnnotationShapeDTO(Arrow{*a, *b});
    }
    if (t == QLatin1String("ellipse") || t == QLatin1String("rect")) {
        const auto r = AnnotationRectDTO::fromJson(o.value(QLatin1String("rect")));
        if (!r)
            return r.error();
        if (t == QLatin1String("ellipse"))
            return AnnotationShapeDTO(Ellipse{*r});
        return AnnotationShapeDTO(Rect{*r});
    }
    return annotationDecodingError(QStringLiteral("type"), QStringLiteral("unknown shape"));
}

// The result can be shorter than the input, so positions in the two lists need not match. Of three
// shapes with a NaN in the second, the third ends up at index 1.
QList<QVariantMap> AnnotationShapeDTO::jsonObjects(const QList<AnnotationShapeDTO>& shapes)
{
    QList<QVariantMap> out;
    for (const AnnotationShapeDTO& shape : shapes) {
        const auto json = shape.toJson();
        if (!json)
            continue;
        out.append(json->toVariantMap());
    }
    return out;
}

}  // namespace CorvalletKit
