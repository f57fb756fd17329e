#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace corvallet {

using StageVector = std::array<float, 3>;

enum class MVRObjectType { fixture, sceneObject, truss, support, videoScreen, projector, group, focusPoint, other };

QString mvrObjectTypeRaw(MVRObjectType type);
// Exact, case-sensitive; any other text is none.
std::optional<MVRObjectType> mvrObjectTypeFromRaw(const QString& raw);

// An object's placement as the file writes it: the u, v and w vectors of its
// Matrix (rotation and scale, not normalised) and its origin in metres.
//
// The MVR and GDTF texts give the u, v and w vectors as the object's own x, y
// and z axes seen in the stage: a point p of the object lands at
// p.x * u + p.y * v + p.z * w + origin. `apply` and the scene follow that.
struct MVRTransform {
    StageVector basisX{1.0f, 0.0f, 0.0f};
    StageVector basisY{0.0f, 1.0f, 0.0f};
    StageVector basisZ{0.0f, 0.0f, 1.0f};
    StageVector origin{0.0f, 0.0f, 0.0f};

    static MVRTransform identity() { return MVRTransform{}; }
    StageVector apply(const StageVector& point) const;
    bool operator==(const MVRTransform& other) const;
};

struct MVRSceneObject {
    QUuid id = QUuid::createUuid();
    QString uuid;
    QString name;
    MVRObjectType type = MVRObjectType::sceneObject;
    QString layer;
    MVRTransform transform;
    std::optional<QString> gdtfSpec;
    std::optional<QString> geometryFile;
    // Where the geometry file sits within the object (its Geometry3D's own
    // Matrix); none: at the object's origin.
    std::optional<MVRTransform> geometryTransform;
    std::optional<StageVector> dimensions;
    std::optional<QByteArray> customModelData;
    std::optional<QString> customModelExt;
};

struct MVRImportSummary {
    int totalParsed = 0;
    int skipped = 0;
    QStringList layers;
    QStringList notes;
};

struct MVRScene {
    std::vector<MVRSceneObject> objects;
    MVRImportSummary summary;
};

}  // namespace corvallet
