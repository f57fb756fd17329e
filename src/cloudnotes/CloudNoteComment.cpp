#include "cloudnotes/CloudNoteComment.h"

#include <QSet>

namespace corvallet {

QList<CloudNoteComment> CloudNoteComment::threadedComments(const QList<CloudNoteComment>& comments)
{
    if (comments.isEmpty())
        return {};
    QSet<QString> known;
    for (const CloudNoteComment& comment : comments)
        known.insert(comment.id);
    const auto isReply = [&](const CloudNoteComment& comment) {
        return comment.parentId && *comment.parentId != comment.id && known.contains(*comment.parentId);
    };
    QList<CloudNoteComment> ordered;
    QSet<QString> placed;
    for (const CloudNoteComment& top : comments) {
        if (isReply(top))
            continue;
        ordered.append(top);
        placed.insert(top.id);
        for (const CloudNoteComment& reply : comments) {
            if (isReply(reply) && *reply.parentId == top.id) {
                CloudNoteComment marked = reply;
                marked.isReply = true;
                ordered.append(marked);
                placed.insert(reply.id);
            }
        }
    }
    for (const CloudNoteComment& rest : comments) {
        if (placed.contains(rest.id))
            continue;
        CloudNoteComment marked = rest;
        marked.isReply = true;
        ordered.append(marked);
        placed.insert(rest.id);
    }
    return ordered;
}

}  // namespace corvallet
