#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace corvallet {

// The link of one PosiStageNet tracker to one stage object, or to one attach
// corner of it. Carried by the project document under "psnBindings".
struct PSNBinding {
    QUuid id = QUuid::createUuid();
    qint64 psnTrackerID = 0;
    QString psnTrackerName;
    QString mvrObjectUUID;
    bool relative = true;
    std::optional<int> cornerIndex;

    bool operator==(const PSNBinding&) const = default;

    // An object of the imported scene, as name matching reads it.
    struct SceneObject {
        QString uuid;
        QString name;
    };
    // A tracker to match, by id and name.
    struct Tracker {
        qint64 id = 0;
        QString name;
    };

    // The binding's target: the object UUID text, followed by "#c" and the
    // corner index when there is one.
    QString targetText() const;
    // The object UUID text and the corner index of a target text (none when
    // the text after the first "#c" is not a decimal integer).
    static std::pair<QString, std::optional<int>> parseTarget(const QString& text);
    // Tracker id to its target texts, in binding order; bindings that point
    // nowhere are left out.
    static QMap<qint64, QStringList> targetsByTracker(const QList<PSNBinding>& bindings);
    // The trackers with a relative binding (they move their objects from
    // the objects' rest poses).
    static QSet<qint64> relativeTrackerIDs(const QList<PSNBinding>& bindings);
    // The current bindings followed by new ones: each unbound tracker (by
    // ascending id) bound to the first unbound object whose trimmed,
    // lower-cased name equals, contains or is contained in its own.
    static QList<PSNBinding> autoMatch(const QList<Tracker>& trackers, const QList<SceneObject>& objects,
                                       const QList<PSNBinding>& current);

    // Faults (a missing tracker id or object uuid, a wrong type) are recorded
    // on the reader's document.
    static PSNBinding readJson(const JsonReader& reader);
    QJsonObject toJson() const;
};

}  // namespace corvallet
