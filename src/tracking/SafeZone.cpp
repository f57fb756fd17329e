#include "tracking/SafeZone.h"

namespace corvallet {

namespace {

float requiredFloat(const JsonReader& reader, QStringView key)
{
    if (!reader.contains(key)) {
        reader.fail(key, QStringLiteral("required key is missing"));
    }
    return static_cast<float>(reader.real(key));
}

}  // namespace

bool SafeZone::Shape::operator==(const Shape& other) const
{
    if (kind != other.kind) {
        return false;
    }
    if (kind == Kind::box) {
        return hx == other.hx && hy == other.hy && hz == other.hz;
    }
    return radius == other.radius && halfHeight == other.halfHeight;
}

SafeZone SafeZone::readJson(const JsonReader& reader)
{
    SafeZone zone;
    if (!reader.contains(u"id")) {
        reader.fail(u"id", QStringLiteral("required key is missing"));
    }
    zone.id = reader.uuid(u"id");
    if (!reader.contains(u"name")) {
        reader.fail(u"name", QStringLiteral("required key is missing"));
    }
    zone.name = reader.string(u"name");
    zone.cx = requiredFloat(reader, u"cx");
    zone.cy = requiredFloat(reader, u"cy");
    zone.cz = requiredFloat(reader, u"cz");
    zone.margin = requiredFloat(reader, u"margin");

    if (!reader.contains(u"shape")) {
        reader.fail(u"shape", QStringLiteral("required key is missing"));
        return zone;
    }
    const JsonReader shape = reader.child(u"shape");
    const QStringList cases = shape.keys();
    if (cases.size() != 1) {
        reader.fail(u"shape", QStringLiteral("Invalid number of keys found, expected one."));
        return zone;
    }
    const JsonReader payload = shape.child(cases.first());
    if (cases.first() == QLatin1String("box")) {
        zone.shape.kind = Shape::Kind::box;
        zone.shape.hx = requiredFloat(payload, u"hx");
        zone.shape.hy = requiredFloat(payload, u"hy");
        zone.shape.hz = requiredFloat(payload, u"hz");
    } else if (cases.first() == QLatin1String("cylinder")) {
        zone.shape.kind = Shape::Kind::cylinder;
        zone.shape.radius = requiredFloat(payload, u"radius");
        zone.shape.halfHeight = requiredFloat(payload, u"halfHeight");
    } else {
        reader.fail(u"shape", QStringLiteral("unknown shape \"%1\"").arg(cases.first()));
    }
    return zone;
}

QJsonObject SafeZone::toJson() const
{
    QJsonObject shapeObject;
    if (shape.kind == Shape::Kind::box) {
        shapeObject.insert(QStringLiteral("box"),
                           QJsonObject{{QStringLiteral("hx"), shape.hx},
                                       {QStringLiteral("hy"), shape.hy},
                                       {QStringLiteral("hz"), shape.hz}});
    } else {
        shapeObject.insert(QStringLiteral("cylinder"),
                           QJsonObject{{QStringLiteral("radius"), shape.radius},
                                       {QStringLiteral("halfHeight"), shape.halfHeight}});
    }
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name},
        {QStringLiteral("shape"), shapeObject}, {QStringLiteral("cx"), cx},
        {QStringLiteral("cy"), cy},           {QStringLiteral("cz"), cz},
        {QStringLiteral("margin"), margin},
    };
}

}  // namespace corvallet
