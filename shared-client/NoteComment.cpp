/*
 * Reads note comments from JSON and flattens their reply tree into a list with two levels, roots
 * and replies. Threading takes three passes: collect the ids, place each root with its direct
 * replies, then append what no root reached. Input order is kept within each group.
 */
#include "NoteComment.h"

#include "CrewJson.h"

#include <QSet>

namespace CorvalletKit {

NoteComment NoteComment::fromJson(const QJsonObject& object)
{
    NoteComment comment;
    comment.id = CrewJson::identity(object.value(QLatin1String("id")));
    comment.author = CrewJson::optionalText(object, "author").value_or(CrewJson::text(object, "author_name"));
    comment.authorEmail = CrewJson::optionalText(object, "author_email");
    comment.text = CrewJson::optionalText(object, "text").value_or(CrewJson::text(object, "body"));
    comment.createdAt = CrewJson::optionalText(object, "created_at");
    comment.editedAt = CrewJson::optionalText(object, "edited_at");
    comment.parentId = CrewJson::optionalText(object, "parent_id");
    return comment;
}

QList<NoteComment> threadedComments(const QList<NoteComment>& comments)
{
    QSet<QString> ids;
    for (const NoteComment& comment : comments)
        ids.insert(comment.id);
    QList<NoteComment> result;
    QSet<QString> placed;
    for (const NoteComment& root : comments) {
        // A comment whose parent is not in the list counts as a root, as does one that names
        // itself as parent.
        const bool isRoot = !root.parentId || *root.parentId == root.id || !ids.contains(*root.parentId);
        if (!isRoot)
            continue;
        result.append(root);
        placed.insert(root.id);
        for (const NoteComment& reply : comments) {
            if (reply.parentId && *reply.parentId == root.id && reply.id != root.id && reply.id != *reply.parentId) {
                NoteComment threaded = reply;
                threaded.isReply = true;
                result.append(threaded);
                placed.insert(reply.id);
            }
        }
    }
    // With A, B replying to A and C replying to B, the pass above places A and B, and C lands
    // here, after all roots. Two comments that name each other as parent have no root and also end
    // up here.
    for (const NoteComment& comment : comments) {
        if (placed.contains(comment.id))
            continue;
        NoteComment threaded = comment;
        threaded.isReply = true;
        result.append(threaded);
        placed.insert(comment.id);
    }
    return result;
}

}  // namespace CorvalletKit
