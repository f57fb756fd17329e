#pragma once

#include "foundation/Expected.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// One entry of the recent-recordings list ("corvallet.recents_v2").
struct RecentRecording {
    QUuid id;
    QUrl url;
    std::optional<QString> showName;
    std::optional<QDateTime> recordingDate;

    bool operator==(const RecentRecording&) const = default;

    // File name without extension, then "  ·  " and the trimmed show name,
    // unless the show name is blank or already part of the file name.
    QString displayTitle() const;

    // JSON object with "id", "url" (absolute file URL text), and, when set,
    // "showName" and "recordingDate" (ISO 8601, whole seconds, UTC).
    QJsonObject toJson() const;
    static Expected<RecentRecording> fromJson(const QJsonValue& value);

    static QByteArray encodeList(const QList<RecentRecording>& list);
    static Expected<QList<RecentRecording>> decodeList(const QByteArray& data);
};

}  // namespace corvallet
