#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// One comment of a cloud note's thread.
struct CloudNoteComment {
    QString id{};
    std::optional<QString> author{};
    QString body{};
    std::optional<QDateTime> createdAt{};
    std::optional<QString> parentId{};
    // Set by threadedComments only: the views indent replies.
    bool isReply = false;

    bool operator==(const CloudNoteComment&) const = default;

    // Reading order: each top-level comment followed by its direct replies
    // (marked), then whatever is left (replies to replies, cycles), marked,
    // in list order. A comment whose parent is not in the list, or that names
    // itself, is top-level. Identifiers compare exactly.
    static QList<CloudNoteComment> threadedComments(const QList<CloudNoteComment>& comments);
};

}  // namespace corvallet
