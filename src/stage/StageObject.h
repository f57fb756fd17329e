#pragma once

#include "foundation/Json.h"
#include "stage/MVRScene.h"
#include "tracking/SafeZone.h"

#include <QByteArray>
#include <QList>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace corvallet {

// A named box on the stage, optionally carrying a user 3-D model. Carried by
// the project document under "stageObjects".
struct StageObject {
    QUuid id = QUuid::createUuid();
    QString name = QStringLiteral("Object");
    QString typeRaw = QStringLiteral("sceneObject");
    float cx = 0.0f;
    float cy = 0.0f;
    float cz = 0.5f;
    float hx = 0.5f;
    float hy = 0.5f;
    float hz = 0.5f;
    std::optional<QByteArray> modelData;
    std::optional<QString> modelExt;

    bool operator==(const StageObject&) const = default;

    // The box operations of the plan and section canvas. Half-extents set
    // here are at least 0.05 (0.05 for a value that is not a number); a
    // centre that is not a finite number is not taken.
    float center(SafeZone::Axis axis) const;
    void setCenter(SafeZone::Axis axis, float value);
    float halfExtent(SafeZone::Axis axis) const;
    void setHalfExtent(SafeZone::Axis axis, float value);

    // The object as the scene draws it beside the imported ones: its
    // identifier in upper case as `uuid`, layer "Authored", never rotated,
    // dimensions twice the half-extents, a `typeRaw` that names no type drawn
    // as a scene object.
    MVRSceneObject asSceneObject() const;
    // What a stage view shows: the imported scene's objects in order (none
    // without a scene), then the authored ones as scene objects.
    static std::vector<MVRSceneObject> sceneObjects(const MVRScene* imported, const QList<StageObject>& authored);

    // Every key but the model is required; faults are recorded on the
    // reader's document. Values are not limited on reading.
    static StageObject readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
