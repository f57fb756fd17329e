/*
 * Merges two edited copies of a note list against the list both started from. Each list is indexed
 * by id, then each id found locally or remotely is settled by comparing the stored forms: a side
 * equal to the ancestor gives way to the other, and two differing edits go to fieldMerge. That
 * helper settles the note's content and its completion separately, so ticking a note off on one
 * station and rewording it on the other both survive.
 */
#include "cues/MergeNotesThreeWay.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace corvallet {

namespace {

// Notes compare by their stored form (sorted keys, dates as stored), so a
// note read back from the file equals the one this station wrote even though
// the file keeps dates to the whole second.
QByteArray encoded(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray whole(const NoteEvent& note)
{
    return encoded(note.toJson());
}

QByteArray content(const NoteEvent& note)
{
    // With the completion fields left out, a note that was only ticked off counts as unchanged in
    // content.
    QJsonObject object = note.toJson();
    object.remove(QStringLiteral("isDone"));
    object.remove(QStringLiteral("completedBy"));
    object.remove(QStringLiteral("completedAt"));
    return encoded(object);
}

QHash<QUuid, NoteEvent> indexed(const QList<NoteEvent>& list)
{
    QHash<QUuid, NoteEvent> index;
    for (const NoteEvent& note : list) {
        // The first note of a repeated id wins, so duplicates collapse to one in the merged list.
        if (!index.contains(note.id))
            index.insert(note.id, note);
    }
    return index;
}

// The three fields move together, so a note does not end up with one side's tick and the other
// side's name or date.
void setCompletion(NoteEvent& target, const NoteEvent& from)
{
    target.isDone = from.isDone;
    target.completedBy = from.completedBy;
    target.completedAt = from.completedAt;
}

// Missing completion dates count as the distant future; ties keep local.
const NoteEvent& earlierCompletion(const NoteEvent& local, const NoteEvent& remote)
{
    if (!remote.completedAt)
        return local;
    if (!local.completedAt)
        return remote;
    return *remote.completedAt < *local.completedAt ? remote : local;
}

// Local content is the default and also wins a conflict, which is reported through the flag. For
// example, from text "A", a local "B" and a remote "A" marked done give "B" marked done, with no
// conflict.
NoteEvent fieldMerge(const NoteEvent* ancestor, const NoteEvent& local, const NoteEvent& remote, bool& conflict)
{
    NoteEvent result = local;
    const QByteArray localContent = content(local);
    const QByteArray remoteContent = content(remote);
    if (ancestor) {
        const QByteArray baseContent = content(*ancestor);
        const bool localChanged = localContent != baseContent;
        const bool remoteChanged = remoteContent != baseContent;
        if (remoteChanged && !localChanged)
            result = remote;
        // The same edit made on both sides is no conflict.
        conflict = localChanged && remoteChanged && localContent != remoteContent;

        // Only the done flag is compared here: a new name or date under an unchanged flag does not
        // count as a completion change.
        const bool remoteDoneChanged = remote.isDone != ancestor->isDone;
        const bool localDoneChanged = local.isDone != ancestor->isDone;
        if (!remoteDoneChanged)
            setCompletion(result, local);
        else if (!localDoneChanged)
            setCompletion(result, remote);
        else if (local.isDone && remote.isDone)
            setCompletion(result, earlierCompletion(local, remote));
        else
            // Both reopened: the completion fields of the side the content came from.
            setCompletion(result, remoteChanged && !localChanged ? remote : local);
    } else {
        // Without an ancestor nobody can tell which side changed, so differing content is a
        // conflict, and done wins over not done.
        conflict = localContent != remoteContent;
        if (local.isDone && remote.isDone)
            setCompletion(result, earlierCompletion(local, remote));
        else if (remote.isDone)
            setCompletion(result, remote);
        else
            setCompletion(result, local);
    }
    return result;
}

}  // namespace

NoteMergeResult mergeNotesThreeWay(const QList<NoteEvent>& ancestor, const QList<NoteEvent>& local,
                                   const QList<NoteEvent>& remote)
{
    const QHash<QUuid, NoteEvent> base = indexed(ancestor);
    const QHash<QUuid, NoteEvent> mine = indexed(local);
    const QHash<QUuid, NoteEvent> theirs = indexed(remote);

    QList<QUuid> order;
    QSet<QUuid> seen;
    for (const NoteEvent& note : local) {
        if (!seen.contains(note.id)) {
            seen.insert(note.id);
            order.append(note.id);
        }
    }
    for (const NoteEvent& note : remote) {
        if (!seen.contains(note.id)) {
            seen.insert(note.id);
            order.append(note.id);
        }
    }

    NoteMergeResult result;
    // An id that stands only in the ancestor was deleted on both sides and is not in the order, so
    // it stays out.
    for (const QUuid& id : order) {
        const auto a = base.constFind(id);
        const auto l = mine.constFind(id);
        const auto r = theirs.constFind(id);
        const bool hasA = a != base.constEnd();
        const bool hasL = l != mine.constEnd();
        const bool hasR = r != theirs.constEnd();
        if (hasL && hasR) {
            const QByteArray le = whole(*l);
            const QByteArray re = whole(*r);
            if (hasA) {
                const QByteArray ae = whole(*a);
                // Unchanged here, so the remote note is taken whole; it counts as taken only if it
                // differs.
                if (le == ae) {
                    result.merged.append(*r);
                    if (re != ae)
                        ++result.taken;
                } else if (re == ae || le == re) {
                    result.merged.append(*l);
                } else {
                    // Both sides differ from the ancestor and from each other, yet this is a
                    // conflict only if their contents clash, not when completion alone differs.
                    bool conflict = false;
                    result.merged.append(fieldMerge(&*a, *l, *r, conflict));
                    if (conflict)
                        ++result.editedOnBoth;
                }
            } else if (le == re) {
                result.merged.append(*l);
            } else {
                bool conflict = false;
                result.merged.append(fieldMerge(nullptr, *l, *r, conflict));
                if (conflict)
                    ++result.editedOnBoth;
            }
        } else if (hasL) {
            // Deleted on the other station: dropped unless edited here.
            if (!hasA || whole(*l) != whole(*a))
                result.merged.append(*l);
        } else if (hasR) {
            // Not in the ancestor means the note is new on the remote side.
            if (!hasA) {
                result.merged.append(*r);
                // Otherwise it was deleted here: a remote edit brings it back, while an unchanged
                // note stays deleted.
                ++result.taken;
            } else if (whole(*r) != whole(*a)) {
                result.merged.append(*r);
                ++result.taken;
            }
        }
    }
    return result;
}

}  // namespace corvallet
