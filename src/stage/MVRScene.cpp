/*
 * Converts object types to and from their text names through one table, so both directions agree,
 * and applies and compares placements.
 */
#include "stage/MVRScene.h"

namespace corvallet {

namespace {

struct MVRTypeName {
    MVRObjectType type;
    const char16_t* raw;
};

constexpr MVRTypeName kMVRTypeNames[] = {
    {MVRObjectType::fixture, u"fixture"},         {MVRObjectType::sceneObject, u"sceneObject"},
    {MVRObjectType::truss, u"truss"},             {MVRObjectType::support, u"support"},
    {MVRObjectType::videoScreen, u"videoScreen"}, {MVRObjectType::projector, u"projector"},
    {MVRObjectType::group, u"group"},             {MVRObjectType::focusPoint, u"focusPoint"},
    {MVRObjectType::other, u"other"},
};

}  // namespace

// A type missing from the table gets the text "other", so a new enum value needs its own row to
// survive a round trip.
QString mvrObjectTypeRaw(MVRObjectType type)
{
    for (const MVRTypeName& entry : kMVRTypeNames) {
        if (entry.type == type)
            return QString::fromUtf16(entry.raw);
    }
    return QStringLiteral("other");
}

std::optional<MVRObjectType> mvrObjectTypeFromRaw(const QString& raw)
{
    for (const MVRTypeName& entry : kMVRTypeNames) {
        if (raw == QStringView(entry.raw))
            return entry.type;
    }
    return std::nullopt;
}

// The basis vectors act as matrix columns. With basisX (0, 1, 0) and origin (2, 0, 0), the point
// (1, 0, 0) lands at (2, 1, 0).
StageVector MVRTransform::apply(const StageVector& p) const
{
    StageVector out{};
    for (int i = 0; i < 3; ++i)
        out[i] = p[0] * basisX[i] + p[1] * basisY[i] + p[2] * basisZ[i] + origin[i];
    return out;
}

// There is no tolerance, so placements that differ by a rounding error are unequal.
bool MVRTransform::operator==(const MVRTransform& other) const
{
    // Element by element with floating-point equality: -0 equals 0, a NaN
    // equals nothing (not even itself).
    for (int i = 0; i < 3; ++i) {
        if (!(basisX[i] == other.basisX[i]) || !(basisY[i] == other.basisY[i]) || !(basisZ[i] == other.basisZ[i])
            || !(origin[i] == other.origin[i]))
            return false;
    }
    return true;
}

}  // namespace corvallet
