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
};

}  // namespace corvallet
