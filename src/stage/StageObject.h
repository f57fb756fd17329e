#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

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

    // Every key but the model is required; faults are recorded on the
    // reader's document. Values are not limited on reading.
    static StageObject readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
