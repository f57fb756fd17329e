/*
 * Keeps a zone's geometry for two shapes behind one set of per-axis calls, and carries it to and
 * from JSON. The kind of its Shape decides which dimensions count; the others may hold leftovers,
 * which resizing, comparing and writing pass over. readJson returns a zone even when something is
 * missing or wrong and records the faults on the reader, so a caller has to look there before it
 * uses the result.
 */
#include "tracking/SafeZone.h"

#include "foundation/JsonInteger.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// A number past a float's range gives `fallback` (the field's default).
float requiredFloat(const JsonReader& reader, QStringView key, float fallback)
{
    // The fault is recorded and reading goes on, so one pass can report several missing keys.
    if (!reader.contains(key)) {
        reader.fail(key, QStringLiteral("required key is missing"));
    }
    return floatOf(reader.real(key)).value_or(fallback);
}

// JSON has no form for NaN or the infinities; Qt would write null, which then
// fails the whole document on reading.
double safeZoneFinite(float value)
{
    return std::isfinite(value) ? double(value) : 0.0;
}

}  // namespace

float SafeZone::center(Axis axis) const
{
    switch (axis) {
    case Axis::x: return cx;
    case Axis::y: return cy;
    case Axis::z: return cz;
    }
    // Reached just for an Axis value outside the three named ones.
    return cx;
}

void SafeZone::setCenter(Axis axis, float value)
{
    if (!std::isfinite(value))
        return;
    switch (axis) {
    case Axis::x: cx = value; break;
    case Axis::y: cy = value; break;
    case Axis::z: cz = value; break;
    }
}

float SafeZone::halfExtent(Axis axis) const
{
    if (shape.kind == Shape::Kind::cylinder)
        return axis == Axis::z ? shape.halfHeight : shape.radius;
    switch (axis) {
    case Axis::x: return shape.hx;
    case Axis::y: return shape.hy;
    case Axis::z: return shape.hz;
    }
    return shape.hx;
}

void SafeZone::setHalfExtent(Axis axis, float value)
{
    // Finiteness is tested first because std::max(NaN, 0.05f) would return the NaN, and infinity
    // would pass. So 0.02 becomes 0.05 and 2 stays 2.
    const float taken = std::isfinite(value) ? std::max(value, 0.05f) : 0.05f;
    if (shape.kind == Shape::Kind::cylinder) {
        if (axis == Axis::z)
            shape.halfHeight = taken;
        else
            shape.radius = taken;
        return;
    }
    switch (axis) {
    case Axis::x: shape.hx = taken; break;
    case Axis::y: shape.hy = taken; break;
    case Axis::z: shape.hz = taken; break;
    }
}

// A box with half-extents 2, 1 and 3 becomes a cylinder of radius 2 and half height 3; turned back
// it is 2, 2 and 3, so going there and back can widen a zone. Id, name, centre and margin are
// kept.
SafeZone SafeZone::withShape(Shape::Kind kind) const
{
    SafeZone zone = *this;
    // Without this a box asked to be a box would take the lower branch and get its size from the
    // unused radius and halfHeight.
    if (kind == shape.kind)
        return zone;
    Shape changed;
    changed.kind = kind;
    if (kind == Shape::Kind::cylinder) {
        changed.radius = std::max(shape.hx, shape.hy);
        changed.halfHeight = shape.hz;
    } else {
        changed.hx = shape.radius;
        changed.hy = shape.radius;
        changed.hz = shape.halfHeight;
    }
    zone.shape = changed;
    return zone;
}

// Two boxes that differ just in a leftover radius are equal. The defaulted comparison of SafeZone
// goes through here.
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
    zone.cx = requiredFloat(reader, u"cx", zone.cx);
    zone.cy = requiredFloat(reader, u"cy", zone.cy);
    zone.cz = requiredFloat(reader, u"cz", zone.cz);
    zone.margin = requiredFloat(reader, u"margin", zone.margin);

    if (!reader.contains(u"shape")) {
        reader.fail(u"shape", QStringLiteral("required key is missing"));
        return zone;
    }
    const JsonReader shape = reader.child(u"shape");
    // Only the known cases count: a shape with one of them and an unknown
    // key is that shape.
    QStringList cases;
    for (const QString& key : shape.keys()) {
        if (key == QLatin1String("box") || key == QLatin1String("cylinder"))
            cases.append(key);
    }
    // Neither name, or both at once, leaves no single shape to read, so the zone goes back with
    // its default box.
    if (cases.size() != 1) {
        reader.fail(u"shape", QStringLiteral("Invalid number of keys found, expected one."));
        return zone;
    }
    const JsonReader payload = shape.child(cases.first());
    if (cases.first() == QLatin1String("box")) {
        zone.shape.kind = Shape::Kind::box;
        zone.shape.hx = requiredFloat(payload, u"hx", zone.shape.hx);
        zone.shape.hy = requiredFloat(payload, u"hy", zone.shape.hy);
        zone.shape.hz = requiredFloat(payload, u"hz", zone.shape.hz);
    } else if (cases.first() == QLatin1String("cylinder")) {
        zone.shape.kind = Shape::Kind::cylinder;
        zone.shape.radius = requiredFloat(payload, u"radius", zone.shape.radius);
        zone.shape.halfHeight = requiredFloat(payload, u"halfHeight", zone.shape.halfHeight);
    } else {
        reader.fail(u"shape", QStringLiteral("unknown shape \"%1\"").arg(cases.first()));
    }
    return zone;
}

QJsonObject SafeZone::toJson() const
{
    // The dimensions go under one key that names the shape, the form readJson expects. Those of
    // the other shape are not written, so they return to 1 after a save and load, which the
    // comparison does not notice.
    QJsonObject shapeObject;
    if (shape.kind == Shape::Kind::box) {
        shapeObject.insert(QStringLiteral("box"),
                           QJsonObject{{QStringLiteral("hx"), safeZoneFinite(shape.hx)},
                                       {QStringLiteral("hy"), safeZoneFinite(shape.hy)},
                                       {QStringLiteral("hz"), safeZoneFinite(shape.hz)}});
    } else {
        shapeObject.insert(QStringLiteral("cylinder"),
                           QJsonObject{{QStringLiteral("radius"), safeZoneFinite(shape.radius)},
                                       {QStringLiteral("halfHeight"), safeZoneFinite(shape.halfHeight)}});
    }
    return QJsonObject{
        {QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name},
        {QStringLiteral("shape"), shapeObject},
        {QStringLiteral("cx"), safeZoneFinite(cx)},
        {QStringLiteral("cy"), safeZoneFinite(cy)},
        {QStringLiteral("cz"), safeZoneFinite(cz)},
        {QStringLiteral("margin"), safeZoneFinite(margin)},
    };
}

}  // namespace corvallet
