#pragma once

#include "library/LibraryOrdering.h"
#include "project/ProjectRecording.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The rules for arranging the project's takes into sessions and a hand-made
// order. Sessions exist only as keys on recordings and positions of ids in the
// saved custom order; these functions compute the new list and order, and the
// project manager stores them.
class LibrarySessions {
public:
    struct Move {
        QList<ProjectRecording> recordings;
        QList<QUuid> customOrder;
    };

    static LibraryOrdering::Item item(const ProjectRecording& recording);
    static QList<LibraryOrdering::Item> items(const QList<ProjectRecording>& recordings);
    // The key a take is grouped under: its stored key, else its file name's.
    static QString sessionKey(const ProjectRecording& recording);
    // "new-session-" and a fresh upper-case UUID.
    static QString newSessionKey();

    // The groups in custom order.
    static QList<LibraryOrdering::Group> groups(const QList<ProjectRecording>& recordings,
                                                const std::optional<QList<QUuid>>& customOrder);

    // Puts the take into session `targetKey`, right after that session's last
    // other take (at the top when it has none); none when nothing changes.
    static std::optional<Move> moveToSession(const QList<ProjectRecording>& recordings,
                                             const std::optional<QList<QUuid>>& customOrder, const QUuid& id,
                                             const QString& targetKey);
    // Exchanges the take with its neighbour `offset` places away in its
    // session (a take alone moves its session); none when that leaves the list.
    static std::optional<QList<QUuid>> moveWithinSession(const QList<ProjectRecording>& recordings,
                                                         const std::optional<QList<QUuid>>& customOrder,
                                                         const QUuid& id, int offset);
    static std::optional<QList<QUuid>> moveSession(const QList<ProjectRecording>& recordings,
                                                   const std::optional<QList<QUuid>>& customOrder,
                                                   const QString& key, int offset);
};

}  // namespace corvallet
