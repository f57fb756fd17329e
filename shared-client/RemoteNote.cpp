/*
 * Builds a note from the host's JSON and works out which file name its still goes by. Members are
 * read through the CrewJson helpers, and a bad one does not stop the rest from being filled in.
 * Reading only stores the snapshot members; which of them wins is decided later, on each lookup.
 */
#include "RemoteNote.h"

#include "CrewJson.h"

#include <QJsonArray>

namespace CorvalletKit {

std::optional<QString> RemoteNote::snapshotFileName() const
{
    // An empty name counts as none and falls through to the path.
    if (snapshot && !snapshot->isEmpty())
        return *snapshot;
    if (snapshotPath) {
        // Empty parts are dropped, so "shots/a.jpg/" still gives "a.jpg", while "/" leaves no part
        // and falls through to the flag.
        const QStringList parts = snapshotPath->split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            return parts.last();
    }
    if (hasSnapshot)
        return QStringLiteral("note_") + id.toLower() + QStringLiteral(".jpg");
    return std::nullopt;
}

RemoteNote RemoteNote::fromJson(const QJsonObject& object)
{
    RemoteNote note;
    note.id = CrewJson::identity(object.value(QLatin1String("id")));
    note.wallClockEpoch = CrewJson::optionalNumber(object, "wallClockEpoch");
    note.recordTimeSeconds = CrewJson::optionalNumber(object, "recordTimeSeconds");
    note.ltc = CrewJson::optionalText(object, "ltc");
    note.lightingCue = CrewJson::text(object, "lightingCue");
    note.timeSinceLightingCue = CrewJson::optionalNumber(object, "timeSinceLightingCue");
    note.department = CrewJson::text(object, "department", QStringLiteral("general"));
    note.departments = CrewJson::wholeList<QString>(object, "departments", [](const QJsonValue& v) -> std::optional<QString> {
        if (!v.isString())
            return std::nullopt;
        return v.toString();
    });
    note.author = CrewJson::text(object, "author");
    note.authorRole = CrewJson::text(object, "authorRole");
    note.text = CrewJson::text(object, "text");
    note.snapshot = CrewJson::optionalText(object, "snapshot");
    note.snapshotPath = CrewJson::optionalText(object, "snapshot_path");
    note.hasSnapshot = CrewJson::flag(object, "hasSnapshot");
    note.completedAt = CrewJson::optionalText(object, "completedAt");
    note.completedBy = CrewJson::optionalText(object, "completedBy");
    // isDone() looks at completedAt alone, so the flag has to leave a value there. This must
    // follow the read of completedAt, which would otherwise replace the value again. Since "done"
    // is not a time, completedAt cannot be assumed to parse as one.
    if (!note.completedAt && CrewJson::flag(object, "isDone"))
        note.completedAt = QStringLiteral("done");
    note.annotation = CrewJson::wholeList<AnnotationShapeDTO>(
        object, "annotation", [](const QJsonValue& v) -> std::optional<AnnotationShapeDTO> {
            auto shape = AnnotationShapeDTO::fromJson(v);
            if (!shape)
                return std::nullopt;
            return *shape;
        });
    note.comments = CrewJson::wholeList<NoteComment>(object, "comments", [](const QJsonValue& v) -> std::optional<NoteComment> {
        if (!v.isObject())
            return std::nullopt;
        return NoteComment::fromJson(v.toObject());
    });
    return note;
}

}  // namespace CorvalletKit
