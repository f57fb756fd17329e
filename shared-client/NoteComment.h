#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CorvalletKit {

// A comment on a host's note. `isReply` is not read: threadedComments sets it.
struct NoteComment {
    QString id;
    QString author;
    std::optional<QString> authorEmail;
    QString text;
    std::optional<QString> createdAt;
    std::optional<QString> editedAt;
    std::optional<QString> parentId;
    bool isReply = false;

    bool operator==(const NoteComment&) const = default;

    // "author" before "author_name", "text" before "body": the second key only
    // when the first is missing or not a string.
    static NoteComment fromJson(const QJsonObject& object);
};

// The comments in display order: each root followed by its direct replies,
// then every comment not yet placed (replies to replies, parent cycles).
QList<NoteComment> threadedComments(const QList<NoteComment>& comments);

}  // namespace CorvalletKit
