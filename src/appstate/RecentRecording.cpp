/*
 * Turns recent-recording entries into JSON and back, and builds the title shown for one. Encoding
 * leaves unset optional fields out; decoding checks the fields in turn and stops at the first bad
 * one with an error of code 1. The list functions wrap the single-entry ones, so one bad entry
 * fails the whole list.
 */
#include "appstate/RecentRecording.h"

#include <QFileInfo>
#include <QJsonDocument>

namespace corvallet {

namespace {

Error decodeError(const QString& message)
{
    return makeError(QStringLiteral("RecentRecording"), 1, message);
}

QString isoText(const QDateTime& date)
{
    // Milliseconds are dropped here, so an entry dated with them does not compare equal to itself
    // after a round trip.
    return date.toUTC().toString(Qt::ISODate);
}

}  // namespace

QString RecentRecording::displayTitle() const
{
    QString fileName = QFileInfo(url.path()).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 does not count: ".take" stays whole, while "Act1.final.mov" becomes
    // "Act1.final".
    if (dot > 0)
        fileName.truncate(dot);
    if (showName) {
        const QString show = showName->trimmed();
        // For "Hamlet_take2.mov" the show "hamlet" adds nothing, as the match ignores case; the
        // show "Macbeth" would be appended.
        if (!show.isEmpty() && !fileName.contains(show, Qt::CaseInsensitive))
            return fileName + QStringLiteral("  \u00B7  ") + show;
    }
    return fileName;
}

QJsonObject RecentRecording::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    if (showName)
        object.insert(QStringLiteral("showName"), *showName);
    if (recordingDate)
        object.insert(QStringLiteral("recordingDate"), isoText(*recordingDate));
    return object;
}

Expected<RecentRecording> RecentRecording::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return decodeError(QStringLiteral("entry is not an object"));
    const QJsonObject object = value.toObject();
    RecentRecording entry;

    const QJsonValue id = object.value(QStringLiteral("id"));
    if (!id.isString())
        return decodeError(QStringLiteral("\"id\" missing or not text"));
    entry.id = QUuid::fromString(id.toString());
    // fromString reports unreadable text as a null UUID, so this is the test for a failed parse.
    if (entry.id.isNull())
        return decodeError(QStringLiteral("\"id\" is not a UUID"));

    const QJsonValue url = object.value(QStringLiteral("url"));
    if (!url.isString())
        return decodeError(QStringLiteral("\"url\" missing or not text"));
    // StrictMode makes malformed text invalid instead of repairing it, so the check below can
    // refuse it.
    entry.url = QUrl(url.toString(), QUrl::StrictMode);
    if (!entry.url.isValid() || entry.url.isEmpty())
        return decodeError(QStringLiteral("\"url\" is not a URL"));

    const QJsonValue show = object.value(QStringLiteral("showName"));
    if (show.isString())
        entry.showName = show.toString();
    else if (!show.isUndefined() && !show.isNull())
        return decodeError(QStringLiteral("\"showName\" is not text"));

    const QJsonValue date = object.value(QStringLiteral("recordingDate"));
    if (date.isString()) {
        const QDateTime parsed = QDateTime::fromString(date.toString(), Qt::ISODate);
        if (!parsed.isValid())
            return decodeError(QStringLiteral("\"recordingDate\" is not an ISO 8601 date"));
        // Text with an offset is brought to UTC: 20:00:00+02:00 is kept as 18:00 UTC.
        entry.recordingDate = parsed.toUTC();
    } else if (!date.isUndefined() && !date.isNull()) {
        return decodeError(QStringLiteral("\"recordingDate\" is not text"));
    }
    return entry;
}

QByteArray RecentRecording::encodeList(const QList<RecentRecording>& list)
{
    QJsonArray array;
    for (const RecentRecording& entry : list)
        array.append(entry.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

Expected<QList<RecentRecording>> RecentRecording::decodeList(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return decodeError(QStringLiteral("not a JSON array"));
    QList<RecentRecording> list;
    for (const QJsonValue& value : document.array()) {
        auto entry = fromJson(value);
        if (!entry)
            return entry.error();
        list.append(std::move(*entry));
    }
    return list;
}

}  // namespace corvallet
