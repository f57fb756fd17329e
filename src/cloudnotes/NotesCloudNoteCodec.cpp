/*
 * Translates notes between NoteEvent and the JSON objects exchanged with the cloud service. One
 * method builds the outgoing object; three decoders read incoming ones and differ in what they
 * demand and which keys they look at. Strings and numbers pass through small helpers that turn a
 * missing key or a wrong JSON type into none, after which the decoder picks a default or rejects
 * the note. Nothing is kept between calls, so the methods can be used in any order.
 */
#include "cloudnotes/NotesCloudNoteCodec.h"

#include "foundation/JsonInteger.h"
#include "model/AnnotationShape.h"
#include "model/NoteCategory.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace corvallet {

namespace {

// An empty string is still a value here; callers for which empty means absent have to test for it
// themselves.
std::optional<QString> noteCodecString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// JSON has a single number type, so whole numbers pass too, while a number written as a string
// counts as absent.
std::optional<double> noteCodecNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<QUuid> noteCodecID(const QJsonObject& object)
{
    const std::optional<QString> text = noteCodecString(object, "id");
    if (!text)
        return std::nullopt;
    // fromString() answers malformed text with the null UUID, so the test below rejects both
    // unreadable ids and an id made of zeros only.
    const QUuid id = QUuid::fromString(*text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

QDateTime noteCodecDate(double seconds)
{
    // Seconds that millisecondsOf() cannot convert become 0, so the result is then the start of
    // 1970 in UTC and not an invalid date.
    return QDateTime::fromMSecsSinceEpoch(millisecondsOf(seconds).value_or(0), Qt::UTC);
}

// Trimmed; none when nothing is left.
std::optional<QString> noteCodecTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QList<AnnotationShape>> noteCodecAnnotation(const QJsonObject& object)
{
    const QJsonValue value = object.value(QLatin1String("annotation"));
    if (!value.isArray())
        return std::nullopt;
    const QList<AnnotationShape> shapes = AnnotationShape::fromDictionaries(value.toArray());
    // An empty array, or one from which no shape could be read, gives none, so a note never
    // carries an annotation with an empty list.
    if (shapes.isEmpty())
        return std::nullopt;
    return shapes;
}

}  // namespace

QString NotesCloudNoteCodec::wireID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject NotesCloudNoteCodec::cloudNoteObject(const NoteEvent& note, bool snapshotsShared)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), wireID(note.id));
    // Seconds with the milliseconds as a fraction: 1500 ms is written as 1.5. noteCodecDate() does
    // the reverse on reading.
    object.insert(QStringLiteral("wallClockEpoch"), double(note.wallClock.toMSecsSinceEpoch()) / 1000.0);
    object.insert(QStringLiteral("recordTimeSeconds"), note.videoTimestamp);
    object.insert(QStringLiteral("ltc"), note.ltcTimecode);
    object.insert(QStringLiteral("lockedTime"), note.lockedTime);
    // A missing cue label is written as an empty string but a missing time as null.
    // decodeSyncBackNote() reads both back as none: it skips an empty label, and null is not a
    // number.
    object.insert(QStringLiteral("lightingCue"), note.lastLXCueLabel.value_or(QString()));
    object.insert(QStringLiteral("timeSinceLightingCue"),
                  note.timeSinceLastLXCue ? QJsonValue(*note.timeSinceLastLXCue) : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("department"), rawValue(note.category));
    // The main category goes out alone under "department" and the note's whole set under
    // "departments". decodeSyncBackNote() prefers the list, while the other two decoders read only
    // the single key.
    QJsonArray departments;
    for (const NoteCategory category : note.allCategories())
        departments.append(rawValue(category));
    object.insert(QStringLiteral("departments"), departments);
    object.insert(QStringLiteral("author"), note.author.value_or(QString()));
    object.insert(QStringLiteral("authorRole"), note.authorRole.value_or(QString()));
    object.insert(QStringLiteral("text"), note.text);
    // True only if the note has a still and sharing is on, so switching sharing off changes this
    // key for every note that has one.
    object.insert(QStringLiteral("hasSnapshot"), snapshotsShared && note.snapshotFilename.has_value());
    object.insert(QStringLiteral("annotation"), AnnotationShape::dictionaries(note.annotation));
    return object;
}

std::optional<NoteEvent> NotesCloudNoteCodec::decodeSyncBackNote(const QJsonObject& object)
{
    const std::optional<QString> idText = noteCodecString(object, "id");
    const std::optional<QString> text = noteCodecString(object, "text");
    // The text is tested untrimmed, so one made only of spaces is accepted and kept as it came.
    if (!idText || !text || text->isEmpty())
        return std::nullopt;
    const std::optional<QUuid> id = noteCodecID(object);
    if (!id)
        return std::nullopt;
    NoteEvent note;
    note.id = *id;
    note.text = *text;
    note.wallClock = noteCodecDate(noteCodecNumber(object, "wallClockEpoch").value_or(0.0));
    note.ltcTimecode = noteCodecString(object, "ltc").value_or(QStringLiteral("--:--:--:--"));
    // Three cases: a missing key gives "--", a blank string falls back to the note's timecode, and
    // other text is used trimmed. The fallback needs ltcTimecode to be set first, as it is just
    // above.
    if (const std::optional<QString> locked = noteCodecString(object, "lockedTime")) {
        const QString trimmed = locked->trimmed();
        note.lockedTime = trimmed.isEmpty() ? note.ltcTimecode : trimmed;
    } else {
        note.lockedTime = QStringLiteral("--");
    }
    note.videoTimestamp = noteCodecNumber(object, "recordTimeSeconds").value_or(0.0);
    QStringList keys;
    const QJsonValue departments = object.value(QLatin1String("departments"));
    // The list counts only as a whole: a single entry that is not a string discards it in favour
    // of "department". An empty list passes the test and yields no keys, so the note ends up as
    // general without "department" being read.
    bool allText = departments.isArray();
    if (allText)
        for (const QJsonValue& entry : departments.toArray())
            allText = allText && entry.isString();
    if (allText) {
        for (const QJsonValue& entry : departments.toArray())
            keys.append(entry.toString());
    } else {
        keys.append(noteCodecString(object, "department").value_or(QStringLiteral("general")));
    }
    QList<NoteCategory> matched;
    // Unknown names are dropped before the main category is chosen, so the first name that is
    // known becomes the main one even if it was not first in the list.
    for (const QString& key : keys)
        if (const std::optional<NoteCategory> category = noteCategoryFromRawValue(key))
            matched.append(*category);
    note.category = matched.isEmpty() ? NoteCategory::general : matched.first();
    // Starts at 1 because entry 0 is already the main category, which is also left out if it
    // appears again: A, B, A gives category A with B as the only extra.
    for (qsizetype i = 1; i < matched.size(); ++i)
        if (matched[i] != note.category)
            note.extraCategories.append(matched[i]);
    if (const std::optional<QString> cue = noteCodecString(object, "lightingCue"); cue && !cue->isEmpty())
        note.lastLXCueLabel = cue;
    note.timeSinceLastLXCue = noteCodecNumber(object, "timeSinceLightingCue");
    note.author = noteCodecTrimmed(noteCodecString(object, "author"));
    note.authorRole = noteCodecTrimmed(noteCodecString(object, "authorRole"));
    note.annotation = noteCodecAnnotation(object);
    const bool hasSnapshot = object.value(QLatin1String("hasSnapshot")).toBool(false);
    // Either a path or the flag is enough. The file name keeps the id's letters as they were sent,
    // whereas the other two decoders put them in lower case.
    if (object.value(QLatin1String("snapshot_path")).isString() || hasSnapshot)
        note.snapshotFilename = QStringLiteral("note_") + *idText + QStringLiteral(".jpg");
    return note;
}

bool NotesCloudNoteCodec::syncBackIsMarker(const QJsonObject& object)
{
    if (object.value(QLatin1String("isMarker")).toBool(false))
        return true;
    // Any kind that is not empty makes the object a marker, including one that
    // decodePlaybackNote() does not recognise.
    const std::optional<QString> kind = noteCodecString(object, "markerKind");
    return kind && !kind->isEmpty();
}

// More lenient than the sync-back: a note with missing or empty text is kept. It also reads the
// done state and the marker fields, but not "lockedTime", "departments" or the lighting cue keys.
std::optional<NoteEvent> NotesCloudNoteCodec::decodePlaybackNote(const QJsonObject& object)
{
    const std::optional<QUuid> id = noteCodecID(object);
    if (!id)
        return std::nullopt;
    // The dereference holds because noteCodecID() has just read a string from the same key. The
    // text is kept for the file name, as sent rather than as QUuid would print it.
    const QString idText = *noteCodecString(object, "id");
    NoteEvent note;
    note.id = *id;
    note.text = noteCodecString(object, "text").value_or(QString());
    note.ltcTimecode = noteCodecString(object, "ltc").value_or(QStringLiteral("--:--:--:--"));
    note.lockedTime = note.ltcTimecode;
    note.videoTimestamp = noteCodecNumber(object, "recordTimeSeconds").value_or(0.0);
    note.wallClock = noteCodecDate(noteCodecNumber(object, "wallClockEpoch").value_or(0.0));
    note.category = noteCategoryFromRawValue(noteCodecString(object, "department").value_or(QStringLiteral("general")))
                        .value_or(NoteCategory::general);
    note.author = noteCodecTrimmed(noteCodecString(object, "author"));
    note.authorRole = noteCodecTrimmed(noteCodecString(object, "authorRole"));
    // Any text in "completedAt" marks the note as done. If it cannot be read as a date, the note
    // stays done and merely has no completion time.
    if (const std::optional<QString> completed = noteCodecString(object, "completedAt"); completed && !completed->isEmpty()) {
        note.isDone = true;
        // The form with milliseconds is tried first, then the plain one, so both kinds of ISO 8601
        // time are accepted.
        QDateTime parsed = QDateTime::fromString(*completed, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(*completed, Qt::ISODate);
        if (parsed.isValid())
            note.completedAt = parsed;
    }
    note.completedBy = noteCodecString(object, "completedBy");
    note.annotation = noteCodecAnnotation(object);
    // Only a path counts here; "hasSnapshot" is not consulted, unlike in the sync-back.
    if (object.value(QLatin1String("snapshot_path")).isString())
        note.snapshotFilename = QStringLiteral("note_") + idText.toLower() + QStringLiteral(".jpg");
    note.isMarker = syncBackIsMarker(object);
    // An empty optional equals none of the strings below, so a missing or unknown mode leaves
    // NoteEvent's default in place. The same goes for the marker kind.
    const std::optional<QString> anchor = noteCodecString(object, "anchorMode");
    if (anchor == QStringLiteral("video"))
        note.anchorMode = MarkerAnchor::video;
    else if (anchor == QStringLiteral("ltc"))
        note.anchorMode = MarkerAnchor::ltc;
    const std::optional<QString> kind = noteCodecString(object, "markerKind");
    if (kind == QStringLiteral("marker"))
        note.markerKind = MarkerKind::marker;
    else if (kind == QStringLiteral("cuepoint"))
        note.markerKind = MarkerKind::cuepoint;
    return note;
}

std::optional<OutstandingBibleNote> NotesCloudNoteCodec::decodeOutstandingNote(const QJsonObject& object)
{
    const std::optional<QUuid> id = noteCodecID(object);
    if (!id)
        return std::nullopt;
    const QString idText = *noteCodecString(object, "id");
    OutstandingBibleNote outstanding;
    // A reference into the result, so the fields set through it need no copy back before the
    // return.
    NoteEvent& note = outstanding.note;
    note.id = *id;
    note.category = noteCategoryFromRawValue(noteCodecString(object, "department").value_or(QStringLiteral("general")))
                        .value_or(NoteCategory::general);
    note.wallClock = noteCodecDate(noteCodecNumber(object, "wallClockEpoch").value_or(0.0));
    note.videoTimestamp = noteCodecNumber(object, "recordTimeSeconds").value_or(0.0);
    note.ltcTimecode = noteCodecString(object, "ltc").value_or(QStringLiteral("--:--:--:--"));
    note.lockedTime = note.ltcTimecode;
    note.text = noteCodecString(object, "text").value_or(QString());
    note.timeSinceLastLXCue = noteCodecNumber(object, "timeSinceLightingCue");
    // Taken over as it is: an empty label stays an empty string here, where decodeSyncBackNote()
    // would leave it unset.
    note.lastLXCueLabel = noteCodecString(object, "lightingCue");
    note.author = noteCodecTrimmed(noteCodecString(object, "author"));
    note.authorRole = noteCodecTrimmed(noteCodecString(object, "authorRole"));
    if (object.value(QLatin1String("snapshot_path")).isString())
        note.snapshotFilename = QStringLiteral("note_") + idText.toLower() + QStringLiteral(".jpg");
    // A start too far out for whole milliseconds in 64 bits (or NaN) is no
    // date: the cast would be undefined and the group key meaningless.
    if (const std::optional<double> started = noteCodecNumber(object, "recordingStartedAt");
        started && std::fabs(*started) < 9.0e15)
        outstanding.recordingDate = noteCodecDate(*started);
    // White space only: a line break in the label is kept.
    QString label = noteCodecString(object, "sessionName").value_or(QString());
    // The two indices close in on the text from both ends: a space, a tab, "Act 1" and a line
    // break give "Act 1" with its line break. If all is blank, start reaches end and the label is
    // empty.
    qsizetype start = 0, end = label.size();
    while (start < end && (label[start] == QLatin1Char(' ') || label[start] == QLatin1Char('\t')))
        ++start;
    while (end > start && (label[end - 1] == QLatin1Char(' ') || label[end - 1] == QLatin1Char('\t')))
        --end;
    outstanding.recordingLabel = label.mid(start, end - start);
    return outstanding;
}

}  // namespace corvallet
