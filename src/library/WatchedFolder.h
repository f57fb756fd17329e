#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// A folder the recording library watches for new takes.
struct WatchedFolder {
    QUuid id = QUuid::createUuid();
    QByteArray bookmarkData;
    QString displayPath;
    // When the last scan of all watched folders finished; none until then.
    std::optional<QDateTime> lastScanned;

    static WatchedFolder readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
