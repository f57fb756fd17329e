/*
 * Converts a note to and from a JSON object and builds the cue, timecode and department views that
 * are derived from its fields. Both cue texts come from one label-cleaning helper, so they agree
 * on when a label counts as empty. Writing leaves out optional fields that are unset. Reading goes
 * key by key into a fresh note, and some steps lean on earlier ones: the locked time falls back to
 * the timecode, and the extra departments are filtered against the main one.
 */
#include "model/NoteEvent.h"

#include "model/RecordText.h"
#include "model/SidecarJson.h"

#include <QJsonArray>

namespace corvallet {

namespace {

// The label trimmed of spaces, a leading "LX" in any case dropped, trimmed
// again; none when nothing remains.
std::optional<QString> lxCueRest(const std::optional<QString>& label)
{
    if (!label)
        return std::nullopt;
    QString rest = trimmedOfSpaces(*label);
    if (rest.isEmpty())
        return std::nullopt;
    // Only a temporary copy is upper-cased, so the rest keeps its own case: " lx 12a " is trimmed
    // to "lx 12a" and gives "12a". A label without the prefix passes through unchanged.
    if (rest.toUpper().startsWith(QLatin1String("LX")))
        rest = trimmedOfSpaces(QStringView(rest).mid(2));
    // Tested a second time because a label of just "LX" becomes empty only after the prefix is
    // dropped.
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

}  // namespace

QList<NoteCategory> NoteEvent::allCategories() const
{
    // Seeding the list with the main category puts it first and lets the same contains test drop a
    // repeat of it. Category A with extras B, A, B gives A, B.
    QList<NoteCategory> all{category};
    for (NoteCategory extra : extraCategories) {
        if (!all.contains(extra))
            all.append(extra);
    }
    return all;
}

std::optional<QString> NoteEvent::lastLXCueText() const
{
    const auto rest = lxCueRest(lastLXCueLabel);
    if (!rest)
        return std::nullopt;
    // The prefix is put back in one fixed form, so the labels "lx12", "LX 12" and "12" all read
    // "LX 12".
    QString text = QStringLiteral("LX ") + *rest;
    // The limit is tested on the unrounded seconds, while elapsedOffsetText rounds: 0.5 adds
    // nothing, 0.6 adds "+1s". A negative time or NaN fails the test and adds nothing.
    if (timeSinceLastLXCue && *timeSinceLastLXCue > 0.5)
        text += QLatin1Char(' ') + elapsedOffsetText(*timeSinceLastLXCue);
    return text;
}

std::optional<QString> NoteEvent::lastLXCueNumberText() const
{
    return lxCueRest(lastLXCueLabel);
}

QString NoteEvent::displayTimecode() const
{
    // Trimmed before the test, so a locked time of nothing but white space falls through to the
    // LTC timecode.
    const QString locked = trimmedText(lockedTime);
    if (!locked.isEmpty())
        return locked;
    const QString ltc = trimmedText(ltcTimecode);
    if (!ltc.isEmpty())
        return ltc;
    return QStringLiteral("--:--:--:--");
}

QJsonObject NoteEvent::toJson() const
{
    QJsonArray extras;
    for (NoteCategory extra : extraCategories)
        extras.append(rawValue(extra));
    // These keys are written whatever their value, including empty texts and an empty extras
    // array. The reader calls require for videoTimestamp, ltcTimecode and text.
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("videoTimestamp"), videoTimestamp},
        {QStringLiteral("ltcTimecode"), ltcTimecode},
        {QStringLiteral("lockedTime"), lockedTime},
        {QStringLiteral("text"), text},
        {QStringLiteral("category"), rawValue(category)},
        {QStringLiteral("extraCategories"), extras},
        {QStringLiteral("isDone"), isDone},
        {QStringLiteral("isMarker"), isMarker},
    };
    // A date the reader would refuse is never written: without a usable one
    // the key is left out, which readers take as "unknown" (SidecarData
    // writes a stand-in from the take instead).
    if (auto when = sidecarDateText(wallClock))
        out.insert(QStringLiteral("wallClock"), *when);
    if (timeSinceLastLXCue)
        out.insert(QStringLiteral("timeSinceLastLXCue"), *timeSinceLastLXCue);
    if (lastLXCueLabel)
        out.insert(QStringLiteral("lastLXCueLabel"), *lastLXCueLabel);
    if (author)
        out.insert(QStringLiteral("author"), *author);
    if (authorRole)
        out.insert(QStringLiteral("authorRole"), *authorRole);
    if (completedBy)
        out.insert(QStringLiteral("completedBy"), *completedBy);
    if (auto when = completedAt ? sidecarDateText(*completedAt) : std::nullopt)
        out.insert(QStringLiteral("completedAt"), *when);
    if (snapshotFilename)
        out.insert(QStringLiteral("snapshotFilename"), *snapshotFilename);
    // An annotation that is set but holds no shapes is still written, as an empty array; only an
    // unset one has no key.
    if (annotation) {
        QJsonArray shapes;
        for (const auto& shape : *annotation)
            shapes.append(shape.toJson());
        out.insert(QStringLiteral("annotation"), shapes);
    }
    if (anchorMode)
        out.insert(QStringLiteral("anchorMode"), rawValue(*anchorMode));
    if (markerKind)
        out.insert(QStringLiteral("markerKind"), rawValue(*markerKind));
    if (fadeSeconds)
        out.insert(QStringLiteral("fadeSeconds"), *fadeSeconds);
    if (callerLeadSeconds)
        out.insert(QStringLiteral("callerLeadSeconds"), *callerLeadSeconds);
    if (pronunciation)
        out.insert(QStringLiteral("pronunciation"), *pronunciation);
    return out;
}

NoteEvent NoteEvent::readJson(const JsonReader& r)
{
    NoteEvent note;
    note.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    // A required value is read only when require returns true. Otherwise the field keeps its
    // default and the remaining keys are still read.
    if (r.require(u"videoTimestamp"))
        note.videoTimestamp = r.real(u"videoTimestamp");
    if (r.require(u"ltcTimecode"))
        note.ltcTimecode = r.string(u"ltcTimecode");
    // Has to follow the read of ltcTimecode, which is the fallback when no locked time is stored.
    note.lockedTime = r.optionalString(u"lockedTime").value_or(note.ltcTimecode);
    if (r.require(u"text"))
        note.text = r.string(u"text");

    // Used for the single key and for each element of the extras array. It returns a category on
    // every path, with general standing in after a failure, so the caller can go on reading.
    auto readCategory = [](const JsonValueReader& v) {
        if (v.isMissing()) {
            v.fail(QStringLiteral("expected a department"));
            return NoteCategory::general;
        }
        const QString text = v.toString();
        const auto category = noteCategoryFromRawValue(text);
        // Limited to strings, so a value of another type is not reported as an unknown department
        // as well. The quoted text is cut to 64 characters to keep the message short.
        if (v.raw().isString() && !category)
            v.fail(QStringLiteral("unknown department \"%1\"").arg(text.left(64)));
        return category.value_or(NoteCategory::general);
    };
    // The key is optional: without this test the missing-value branch of readCategory would report
    // a failure for a note that simply stays general.
    if (r.contains(u"category"))
        note.category = readCategory(r.at(u"category"));
    const QList<NoteCategory> extras = r.array(u"extraCategories", readCategory);
    // Needs note.category to be final. Repeats among the extras themselves are kept here;
    // allCategories drops them when the list is asked for.
    for (NoteCategory extra : extras) {
        if (extra != note.category)
            note.extraCategories.append(extra);
    }

    if (auto when = readOptionalSidecarDate(r.at(u"wallClock")))
        note.wallClock = *when;
    else
        note.wallClock = QDateTime::currentDateTimeUtc();
    note.timeSinceLastLXCue = r.optionalDouble(u"timeSinceLastLXCue");
    note.lastLXCueLabel = r.optionalString(u"lastLXCueLabel");
    note.author = r.optionalString(u"author");
    note.authorRole = r.optionalString(u"authorRole");
    note.isDone = r.boolean(u"isDone", false);
    note.completedBy = r.optionalString(u"completedBy");
    // Unlike wallClock, this gets no substitute: without a date the completion time stays unset.
    note.completedAt = readOptionalSidecarDate(r.at(u"completedAt"));
    note.snapshotFilename = r.optionalString(u"snapshotFilename");
    note.annotation = r.optionalArray(u"annotation", objectElements<AnnotationShape>());
    note.isMarker = r.boolean(u"isMarker", false);
    // The lookup result is stored before it is tested, so an unknown anchor leaves the field unset
    // and is reported through fail. The marker kind below follows the same pattern.
    if (auto text = r.optionalString(u"anchorMode")) {
        note.anchorMode = markerAnchorFromRawValue(*text);
        if (!note.anchorMode)
            r.fail(u"anchorMode", QStringLiteral("unknown marker anchor \"%1\"").arg(text->left(64)));
    }
    if (auto text = r.optionalString(u"markerKind")) {
        note.markerKind = markerKindFromRawValue(*text);
        if (!note.markerKind)
            r.fail(u"markerKind", QStringLiteral("unknown marker kind \"%1\"").arg(text->left(64)));
    }
    note.fadeSeconds = r.optionalDouble(u"fadeSeconds");
    note.callerLeadSeconds = r.optionalDouble(u"callerLeadSeconds");
    note.pronunciation = r.optionalString(u"pronunciation");
    return note;
}

}  // namespace corvallet
