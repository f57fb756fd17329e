#pragma once

#include "AnnotationShapeDTO.h"
#include "NoteComment.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace CorvalletKit {

// A note as the show's host publishes it in its state document. Read
// leniently; the one snake_case key is "snapshot_path".
struct RemoteNote {
    QString id;
    std::optional<double> wallClockEpoch;
    std::optional<double> recordTimeSeconds;
    std::optional<QString> ltc;
    QString lightingCue;
    std::optional<double> timeSinceLightingCue;
    QString department = QStringLiteral("general");
    QStringList departments;
    QString author;
    QString authorRole;
    QString text;
    std::optional<QString> snapshot;
    std::optional<QString> snapshotPath;
    bool hasSnapshot = false;
    std::optional<QString> completedAt;
    std::optional<QString> completedBy;
    QList<AnnotationShapeDTO> annotation;
    QList<NoteComment> comments;

    bool isDone() const { return completedAt.has_value(); }
    // The still's file name: "snapshot", else the last part of
    // "snapshot_path", else note_<id lower-cased>.jpg when the note has one.
    std::optional<QString> snapshotFileName() const;

    bool operator==(const RemoteNote&) const = default;

    // A missing "id" gives a fresh random id; "isDone" true without
    // "completedAt" marks the note completed ("done").
    static RemoteNote fromJson(const QJsonObject& object);
};

}  // namespace CorvalletKit
