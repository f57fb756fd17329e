#pragma once

#include "foundation/Json.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace corvallet {

// A library session's own title and note, kept per session key in the
// project document.
struct SessionDetail {
    std::optional<QString> title;
    std::optional<QString> note;

    bool operator==(const SessionDetail&) const = default;

    // Both trimmed; blank counts as absent; none when both are absent.
    static std::optional<SessionDetail> normalized(const std::optional<QString>& title,
                                                   const std::optional<QString>& note);

    QJsonObject toJson() const;
    // Reading does not normalise.
    static SessionDetail readJson(const JsonReader& r);
};

// Stores the normalised detail under the key, or removes the key when nothing
// is left.
QMap<QString, SessionDetail> setSessionDetail(QMap<QString, SessionDetail> table, const QString& key,
                                              const std::optional<SessionDetail>& detail);

inline size_t qHash(const SessionDetail& detail, size_t seed = 0)
{
    return qHashMulti(seed, detail.title.value_or(QString()), detail.title.has_value(),
                      detail.note.value_or(QString()), detail.note.has_value());
}

}  // namespace corvallet
