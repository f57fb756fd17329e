/*
 * Builds crew notes, turns them into stored JSON and back, and reads the host's draft answer. make
 * gives a note its identity and time, toJson writes it, and fromJson reads it, stopping at the
 * first member that does not fit and naming it in the error. The draft reader is lenient instead:
 * a member that is not a string is simply left empty. Writer and reader spell out their keys
 * separately, so a new member has to be added to both.
 */
#include "NoteSubmission.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace CorvalletKit {

namespace {

// The code is 1 whichever member failed; only the message tells them apart.
corvallet::Error noteSubmissionError(const QString& key)
{
    return corvallet::makeError(QStringLiteral("NoteSubmission"), 1, QStringLiteral("Missing or wrong member: ") + key);
}

// Missing or null: none; another type: fails the read.
template <typename T, typename Is, typename To>
bool noteSubmissionOptional(const QJsonObject& object, const char* key, std::optional<T>& out, Is is, To to)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!is(value))
        return false;
    out = to(value);
    return true;
}

}  // namespace

NoteSubmission NoteSubmission::make(QString text, QString category, QStringList extraCategories,
                                    std::optional<QString> author, std::optional<QString> authorRole,
                                    std::optional<QString> draftId)
{
    NoteSubmission note;
    // QUuid writes its hex digits in lower case. The id is compared as case-sensitive text, so the
    // upper-casing keeps to one spelling.
    note.clientId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    note.text = std::move(text);
    note.category = std::move(category);
    note.extraCategories = std::move(extraCategories);
    note.author = std::move(author);
    note.authorRole = std::move(authorRole);
    note.draftId = std::move(draftId);
    // Seconds with the milliseconds as a fraction: 1700000000250 ms becomes 1700000000.25. The
    // video and take members stay unset here and are left to the caller.
    note.clientEpoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    return note;
}

QJsonObject NoteSubmission::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("clientId"), clientId);
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("category"), category);
    // Written even when the list is empty, because fromJson refuses an object without an array
    // under this key.
    object.insert(QStringLiteral("extraCategories"), QJsonArray::fromStringList(extraCategories));
    // An absent author writes no key, while a present but empty one writes "" and reads back as
    // present, so the two stay distinct.
    if (author)
        object.insert(QStringLiteral("author"), *author);
    if (authorRole)
        object.insert(QStringLiteral("authorRole"), *authorRole);
    if (draftId)
        object.insert(QStringLiteral("draftId"), *draftId);
    object.insert(QStringLiteral("clientEpoch"), clientEpoch);
    // JSON holds no infinity or NaN: such a time is left out rather than
    // written as something another reader would take for a real moment.
    if (videoEpoch && std::isfinite(*videoEpoch))
        object.insert(QStringLiteral("videoEpoch"), *videoEpoch);
    if (videoTimestamp && std::isfinite(*videoTimestamp))
        object.insert(QStringLiteral("videoTimestamp"), *videoTimestamp);
    if (takeId)
        object.insert(QStringLiteral("takeId"), *takeId);
    if (takeTime && std::isfinite(*takeTime))
        object.insert(QStringLiteral("takeTime"), *takeTime);
    return object;
}

corvallet::Expected<NoteSubmission> NoteSubmission::fromJson(const QJsonObject& object)
{
    NoteSubmission note;
    // Only the type is checked: an empty string passes, and a missing key fails because an
    // undefined value is not a string.
    for (const char* key : {"clientId", "text", "category"})
        if (!object.value(QLatin1String(key)).isString())
            return noteSubmissionError(QLatin1String(key));
    note.clientId = object.value(QLatin1String("clientId")).toString();
    note.text = object.value(QLatin1String("text")).toString();
    note.category = object.value(QLatin1String("category")).toString();
    const QJsonValue extra = object.value(QLatin1String("extraCategories"));
    if (!extra.isArray())
        return noteSubmissionError(QStringLiteral("extraCategories"));
    // One entry that is not a string rejects the whole note. An empty array gives an empty list;
    // order and duplicates are kept.
    for (const QJsonValue& value : extra.toArray()) {
        if (!value.isString())
            return noteSubmissionError(QStringLiteral("extraCategories"));
        note.extraCategories.append(value.toString());
    }
    const QJsonValue epoch = object.value(QLatin1String("clientEpoch"));
    // isDouble() holds for JSON numbers written without a fraction too, so 1700000000 is accepted.
    if (!epoch.isDouble())
        return noteSubmissionError(QStringLiteral("clientEpoch"));
    note.clientEpoch = epoch.toDouble();
    auto isText = [](const QJsonValue& v) { return v.isString(); };
    auto toText = [](const QJsonValue& v) { return v.toString(); };
    auto isNumber = [](const QJsonValue& v) { return v.isDouble(); };
    auto toNumber = [](const QJsonValue& v) { return v.toDouble(); };
    // The order of these checks decides only which member the error names when several are wrong.
    if (!noteSubmissionOptional(object, "author", note.author, isText, toText))
        return noteSubmissionError(QStringLiteral("author"));
    if (!noteSubmissionOptional(object, "authorRole", note.authorRole, isText, toText))
        return noteSubmissionError(QStringLiteral("authorRole"));
    if (!noteSubmissionOptional(object, "draftId", note.draftId, isText, toText))
        return noteSubmissionError(QStringLiteral("draftId"));
    if (!noteSubmissionOptional(object, "videoEpoch", note.videoEpoch, isNumber, toNumber))
        return noteSubmissionError(QStringLiteral("videoEpoch"));
    if (!noteSubmissionOptional(object, "videoTimestamp", note.videoTimestamp, isNumber, toNumber))
        return noteSubmissionError(QStringLiteral("videoTimestamp"));
    if (!noteSubmissionOptional(object, "takeId", note.takeId, isText, toText))
        return noteSubmissionError(QStringLiteral("takeId"));
    if (!noteSubmissionOptional(object, "takeTime", note.takeTime, isNumber, toNumber))
        return noteSubmissionError(QStringLiteral("takeTime"));
    return note;
}

std::optional<NoteDraft> NoteDraft::fromJsonBytes(const QByteArray& bytes)
{
    // Malformed bytes give a null document, so the object test below covers both a parse failure
    // and a top-level array.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto text = [&](const char* key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    // The values are matched to NoteDraft's members by position. All three have the same type, so
    // the compiler would not notice a changed order. An empty object gives a draft with three
    // empty members, not nullopt.
    return NoteDraft{text("draftId"), text("ltc"), text("lastCueLabel")};
}

}  // namespace CorvalletKit
