/*
 * Keeps a box placed by the user as a centre and half extents, and converts it to and from JSON
 * and into a scene object. Its setters hold back values an edit should not store. sceneObjects()
 * joins the converted boxes with an imported scene's objects, so that callers get one list of one
 * type.
 */
#include "stage/StageObject.h"

#include "foundation/JsonInteger.h"
#include "tracking/StageBox.h"

#include <cmath>

namespace corvallet {

// Changing an accessor so that the type no longer meets StageBox stops the build here.
static_assert(StageBox<StageObject>);

float StageObject::center(SafeZone::Axis axis) const
{
    switch (axis) {
    case SafeZone::Axis::x:
        return cx;
    case SafeZone::Axis::y:
        return cy;
    case SafeZone::Axis::z:
        return cz;
    }
    // Reached only by an axis value that none of the cases names.
    return 0.0f;
}

void StageObject::setCenter(SafeZone::Axis axis, float value)
{
    // As for zones: a centre that is not a finite number could not be saved.
    if (!std::isfinite(value))
        return;
    (axis == SafeZone::Axis::x ? cx : axis == SafeZone::Axis::y ? cy : cz) = value;
}

float StageObject::halfExtent(SafeZone::Axis axis) const
{
    switch (axis) {
    case SafeZone::Axis::x:
        return hx;
    case SafeZone::Axis::y:
        return hy;
    case SafeZone::Axis::z:
        return hz;
    }
    return 0.0f;
}

void StageObject::setHalfExtent(SafeZone::Axis axis, float value)
{
    // NaN needs its own test because std::max(NaN, 0.05f) returns NaN. An input of -1 becomes
    // 0.05, which makes the full edge 0.1.
    const float limited = std::isnan(value) ? 0.05f : std::max(value, 0.05f);
    (axis == SafeZone::Axis::x ? hx : axis == SafeZone::Axis::y ? hy : hz) = limited;
}

MVRSceneObject StageObject::asSceneObject() const
{
    MVRSceneObject object;
    object.uuid = id.toString(QUuid::WithoutBraces).toUpper();  // the bindings' key
    object.name = name;
    // A raw type with no mapping becomes a plain scene object here, while typeRaw itself is kept
    // and saved unchanged.
    object.type = mvrObjectTypeFromRaw(typeRaw).value_or(MVRObjectType::sceneObject);
    object.layer = QStringLiteral("Authored");
    object.transform.origin = {cx, cy, cz};
    // Dimensions are full edges, so a half extent of 0.5 becomes 1.
    object.dimensions = StageVector{2.0f * hx, 2.0f * hy, 2.0f * hz};
    object.customModelData = modelData;
    object.customModelExt = modelExt;
    return object;
}

StageObject StageObject::readJson(const JsonReader& reader)
{
    // modelData and modelExt are not in this list, since an object without a custom model has
    // neither.
    for (QStringView key : {u"id", u"name", u"typeRaw", u"cx", u"cy", u"cz", u"hx", u"hy", u"hz"}) {
        if (!reader.contains(key)) {
            reader.fail(key, QStringLiteral("required key is missing"));
        }
    }
    StageObject object;
    object.id = reader.uuid(u"id");
    object.name = reader.string(u"name");
    object.typeRaw = reader.string(u"typeRaw");
    // A number past a float's range keeps the default.
    object.cx = floatOf(reader.real(u"cx")).value_or(object.cx);
    object.cy = floatOf(reader.real(u"cy")).value_or(object.cy);
    object.cz = floatOf(reader.real(u"cz")).value_or(object.cz);
    object.hx = floatOf(reader.real(u"hx")).value_or(object.hx);
    object.hy = floatOf(reader.real(u"hy")).value_or(object.hy);
    object.hz = floatOf(reader.real(u"hz")).value_or(object.hz);
    object.modelData = reader.optionalData(u"modelData");
    object.modelExt = reader.optionalString(u"modelExt");
    return object;
}

QJsonObject StageObject::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uuidText(id)}, {QStringLiteral("name"), name},
        {QStringLiteral("typeRaw"), typeRaw}, {QStringLiteral("cx"), cx},
        {QStringLiteral("cy"), cy},           {QStringLiteral("cz"), cz},
        {QStringLiteral("hx"), hx},           {QStringLiteral("hy"), hy},
        {QStringLiteral("hz"), hz},
    };
    // Written only when set, so an unset value is an absent key, which readJson() accepts.
    if (modelData) {
        object.insert(QStringLiteral("modelData"), QString::fromLatin1(modelData->toBase64()));
    }
    if (modelExt) {
        object.insert(QStringLiteral("modelExt"), *modelExt);
    }
    return object;
}

std::vector<MVRSceneObject> StageObject::sceneObjects(const MVRScene* imported, const QList<StageObject>& authored)
{
    std::vector<MVRSceneObject> objects;
    // Imported objects come first and keep their order and indices; with no imported scene the
    // list holds the authored ones alone.
    if (imported)
        objects = imported->objects;
    objects.reserve(objects.size() + std::size_t(authored.size()));
    for (const StageObject& object : authored)
        objects.push_back(object.asSceneObject());
    return objects;
}

}  // namespace corvallet
