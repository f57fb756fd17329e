#include "cloudnotes/CloudNoteComment.h"

#include "shared-client/NoteComment.h"


namespace corvallet {

QList<CloudNoteComment> CloudNoteComment::threadedComments(const QList<CloudNoteComment>& comments)
{
    // The crew library holds the threading rule for its own comment type;
    // each comment's place in the list travels through it as its text, so
    // nothing of ours is lost on the way.
    QList<CorvalletKit::NoteComment> shared;
    shared.reserve(comments.size());
    for (qsizetype i = 0; i < comments.size(); ++i) {
        CorvalletKit::NoteComment c;
        c.id = comments.at(i).id;
        c.parentId = comments.at(i).parentId;
        c.text = QString::number(i);
        shared.append(c);
    }
    QList<CloudNoteComment> ordered;
    ordered.reserve(comments.size());
    for (const CorvalletKit::NoteComment& c : CorvalletKit::threadedComments(shared)) {
        CloudNoteComment comment = comments.at(c.text.toLongLong());
        comment.isReply = c.isReply;
        ordered.append(comment);
    }
    return ordered;
}

}  // namespace corvallet
