/*
 * Computes how takes are grouped into sessions and what a move does to the saved order. Recordings
 * are reduced to the items LibraryOrdering works on, which does the grouping; the move functions
 * then edit plain lists of ids. Nothing passed in is modified: a move returns a new list or order
 * for the caller to store, or none.
 */
#include "project/LibrarySessions.h"


namespace corvallet {

namespace {

QList<QList<QUuid>> librarySessionsGroupIDs(const QList<LibraryOrdering::Group>& groups)
{
    QList<QList<QUuid>> ids;
    for (const LibraryOrdering::Group& group : groups) {
        ids.append(group.ids);
    }
    return ids;
}

}  // namespace

LibraryOrdering::Item LibrarySessions::item(const ProjectRecording& recording)
{
    LibraryOrdering::Item item;
    item.id = recording.id;
    item.filename = recording.filename;
    item.sessionKey = recording.sessionKey;
    item.madeAt = recording.madeAt();
    return item;
}

QList<LibraryOrdering::Item> LibrarySessions::items(const QList<ProjectRecording>& recordings)
{
    QList<LibraryOrdering::Item> list;
    list.reserve(recordings.size());
    for (const ProjectRecording& recording : recordings) {
        list.append(item(recording));
    }
    return list;
}

QString LibrarySessions::sessionKey(const ProjectRecording& recording)
{
    return LibraryOrdering::sessionKey(item(recording));
}

QString LibrarySessions::newSessionKey()
{
    return QStringLiteral("new-session-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QList<LibraryOrdering::Group> LibrarySessions::groups(const QList<ProjectRecording>& recordings,
                                                      const std::optional<QList<QUuid>>& customOrder)
{
    return LibraryOrdering::order(items(recordings), LibrarySort::custom, customOrder);
}

std::optional<LibrarySessions::Move> LibrarySessions::moveToSession(const QList<ProjectRecording>& recordings,
                                                                    const std::optional<QList<QUuid>>& customOrder,
                                                                    const QUuid& id, const QString& targetKey)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < recordings.size(); ++i) {
        if (recordings[i].id == id) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        return std::nullopt;
    }
    // The key to store depends on the file name as well as the target and may be none, so the
    // comparison below is between stored values, not between the keys the takes are grouped under.
    const std::optional<QString> stored = LibraryOrdering::sessionKeyOverride(targetKey, recordings[index].filename);
    if (recordings[index].sessionKey == stored) {
        return std::nullopt;
    }

    const QList<LibraryOrdering::Item> all = items(recordings);
    QList<QUuid> order = LibraryOrdering::customOrderIDs(all, customOrder);
    QList<QUuid> members;
    // Grouped with the take still under its old key. Its id is removed from the members anyway, so
    // that it can't serve as its own anchor.
    for (const LibraryOrdering::Group& group : LibraryOrdering::order(all, LibrarySort::custom, customOrder)) {
        if (group.key == targetKey) {
            members = group.ids;
            members.removeAll(id);
            break;
        }
    }
    // Removed before the anchor is looked up, because removal shifts later positions. With order
    // A, B, C, D and a target session of C and D, moving A leaves B, C, D; D is at 2, A goes in at
    // 3, giving B, C, D, A.
    order.removeAll(id);
    const qsizetype last = members.isEmpty() ? -1 : order.indexOf(members.last());
    order.insert(last >= 0 ? last + 1 : 0, id);

    // The move holds its own copy of the list, so setting the key leaves the caller's recordings
    // as they were.
    Move move{recordings, order};
    move.recordings[index].sessionKey = stored;
    return move;
}

std::optional<QList<QUuid>> LibrarySessions::moveWithinSession(const QList<ProjectRecording>& recordings,
                                                               const std::optional<QList<QUuid>>& customOrder,
                                                               const QUuid& id, int offset)
{
    const QList<LibraryOrdering::Group> all = groups(recordings, customOrder);
    for (const LibraryOrdering::Group& group : all) {
        const qsizetype position = group.ids.indexOf(id);
        if (position < 0) {
            continue;
        }
        // A lone take has no neighbour to change places with, so the offset is applied to its
        // whole session.
        if (group.ids.size() == 1) {
            return moveSession(recordings, customOrder, group.key, offset);
        }
        // The two takes swap and those between stay put: in A, B, C, moving A by 2 gives C, B, A.
        // A target outside the session gives none; the take does not cross into the next one.
        const qsizetype target = position + offset;
        if (target < 0 || target >= group.ids.size()) {
            return std::nullopt;
        }
        QList<QList<QUuid>> ids = librarySessionsGroupIDs(all);
        // The group's index is its address less the start of the list, which holds only because
        // the loop runs by reference over `all` itself.
        ids[&group - all.data()].swapItemsAt(position, target);
        return LibraryOrdering::flattened(ids);
    }
    return std::nullopt;
}

std::optional<QList<QUuid>> LibrarySessions::moveSession(const QList<ProjectRecording>& recordings,
                                                         const std::optional<QList<QUuid>>& customOrder,
                                                         const QString& key, int offset)
{
    const QList<LibraryOrdering::Group> all = groups(recordings, customOrder);
    for (qsizetype j = 0; j < all.size(); ++j) {
        if (all[j].key == key) {
            const auto swapped = LibraryOrdering::swappingGroup(librarySessionsGroupIDs(all), j, offset);
            if (!swapped) {
                return std::nullopt;
            }
            // The result is the full order of every session's takes, not just the two sessions
            // that changed places.
            return LibraryOrdering::flattened(*swapped);
        }
    }
    return std::nullopt;
}

}  // namespace corvallet
