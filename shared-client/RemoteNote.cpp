#include "RemoteNote.h"

#include "CrewJson.h"

#include <QJsonArray>

namespace CorvalletKit {

namespace {

// A list member read as a whole: one element that cannot be read empties it.
template <typename T, typename Read>
QList<T> remoteNoteList(const QJsonObject& object, const char* key, Read read)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray())
        return {};
    QList<T> out;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<T> item = read(element);
        if (!item)
            return {};
        out.append(std::move(*item));
    }
    return out;
}

}  // namespace

std::optional<QString> RemoteNote::snapshotFileName() const
{
    if (snapshot && !snapshot->isEmpty())
        return *snapshot;
    if (snapshotPath) {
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
    note.departments = remoteNoteList<QString>(object, "departments", [](const QJsonValue& v) -> std::optional<QString> {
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
    if (!note.completedAt && CrewJson::flag(object, "isDone"))
        note.completedAt = QStringLiteral("done");
    note.annotation = remoteNoteList<AnnotationShapeDTO>(
        object, "annotation", [](const QJsonValue& v) -> std::optional<AnnotationShapeDTO> {
            auto shape = AnnotationShapeDTO::fromJson(v);
            if (!shape)
                return std::nullopt;
            return *shape;
        });
    note.comments = remoteNoteList<NoteComment>(object, "comments", [](const QJsonValue& v) -> std::optional<NoteComment> {
        if (!v.isObject())
            return std::nullopt;
        return NoteComment::fromJson(v.toObject());
    });
    return note;
}

}  // namespace CorvalletKit
