#pragma once

#include "library/LibrarySort.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// Orders library entries and groups them into sessions (takes of one base name
// or one stored session key).
struct LibraryOrdering {
    struct Item {
        QUuid id;
        QString filename;
        std::optional<QDateTime> madeAt;
        std::optional<QString> sessionKey;
    };

    struct Group {
        QString key;
        QList<QUuid> ids;

        bool operator==(const Group&) const = default;
    };

    // The take base and suffix of a file name without extension:
    // "Hamlet_Tech_03B (2)" gives base "Hamlet_Tech_03", letters "B", counter " (2)".
    struct TakeName {
        QString base;
        QString letters;
        QString counter;
    };
    static TakeName takeName(const QString& filename);

    static QList<Group> order(const QList<Item>& items, LibrarySort sort,
                              const std::optional<QList<QUuid>>& customOrder);

    // Every item's id once: the items the saved order lacks first (newest
    // first, undated last), then the saved ids that still have an item, in
    // saved order. Gone and repeated ids are dropped.
    static QList<QUuid> customOrderIDs(const QList<Item>& items, const std::optional<QList<QUuid>>& saved);
    // The key a take put into session `key` stores: none when that is the
    // session its own file name implies.
    static std::optional<QString> sessionKeyOverride(const QString& key, const QString& filename);
    // The session a take is listed under: its stored key, else its file name's.
    static QString sessionKey(const Item& item);
    // The lists with the one at `index` and the one `offset` places away
    // exchanged; none when either lies outside.
    static std::optional<QList<QList<QUuid>>> swappingGroup(const QList<QList<QUuid>>& groupIDs, qsizetype index,
                                                            qsizetype offset);
    static QList<QUuid> flattened(const QList<QList<QUuid>>& groupIDs);
};

}  // namespace corvallet
