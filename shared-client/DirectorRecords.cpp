#include "DirectorRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <limits>

namespace CorvalletKit {

namespace {

QString dirText(const QJsonObject& o, const char* key, const QString& fallback = QString())
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : fallback;
}

double dirNumber(const QJsonObject& o, const char* key, double fallback = 0)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : fallback;
}

bool dirFlag(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

QString dirID(const QJsonObject& o)
{
    const QJsonValue v = o.value(QLatin1String("id"));
    return v.isString() ? v.toString() : QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Every element an object, else none.
std::optional<QList<QJsonObject>> dirObjects(const QJsonValue& v)
{
    if (!v.isArray())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue& e : v.toArray()) {
        if (!e.isObject())
            return std::nullopt;
        out.append(e.toObject());
    }
    return out;
}

corvallet::Error dirDecodingError(const QString& what)
{
    return corvallet::makeError(QStringLiteral("DecodingError"), 1, what);
}

corvallet::Expected<QJsonObject> dirParse(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return dirDecodingError(error.errorString());
    if (!doc.isObject())
        return dirDecodingError(QStringLiteral("expected a JSON object"));
    return doc.object();
}

std::optional<qint64> dirInteger(const QString& piece)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    if (!pattern.match(piece).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = piece.startsWith(QLatin1Char('+')) ? piece.mid(1).toLongLong(&ok) : piece.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> DirectorTC::seconds(const QString& timecode)
{
    static const QRegularExpression separators(QStringLiteral("[:;.]"));
    const QStringList pieces = timecode.split(separators, Qt::SkipEmptyParts);
    if (pieces.size() < 3)
        return std::nullopt;
    const auto h = dirInteger(pieces[0]);
    const auto m = dirInteger(pieces[1]);
    const auto s = dirInteger(pieces[2]);
    if (!h || !m || !s)
        return std::nullopt;
    qint64 hours = 0, minutes = 0, total = 0;
    if (__builtin_mul_overflow(*h, qint64(3600), &hours) || __builtin_mul_overflow(*m, qint64(60), &minutes)
        || __builtin_add_overflow(hours, minutes, &total) || __builtin_add_overflow(total, *s, &total))
        return std::nullopt;
    return double(total);
}

DirectorRecording DirectorRecording::fromJson(const QJsonObject& o)
{
    DirectorRecording r;
    r.recordingStartedAt = dirNumber(o, "recordingStartedAt");
    r.sessionName = dirText(o, "sessionName");
    r.showNumberLabel = dirText(o, "showNumberLabel");
    r.duration = dirNumber(o, "duration");
    r.fps = dirNumber(o, "fps", 25);
    r.dropFrame = dirFlag(o, "dropFrame");
    r.isGuide = dirFlag(o, "isGuide");
    if (const QJsonValue d = o.value(QLatin1String("recordingDate")); d.isDouble())
        r.recordingDate = d.toDouble();
    return r;
}

DirectorSection DirectorSection::fromJson(const QJsonObject& o)
{
    return {dirID(o), dirText(o, "name"), dirNumber(o, "startSeconds"), dirNumber(o, "endSeconds"),
            dirText(o, "colorHex")};
}

DirectorCue DirectorCue::fromJson(const QJsonObject& o)
{
    DirectorCue c;
    c.id = dirID(o);
    if (const QJsonValue n = o.value(QLatin1String("cueNumber")); n.isDouble())
        c.cueNumber = n.toDouble();
    c.cueNumberLabel = dirText(o, "cueNumberLabel");
    c.label = dirText(o, "label");
    c.category = dirText(o, "category");
    c.source = dirText(o, "source");
    c.lxTrackKey = dirText(o, "lxTrackKey");
    c.videoTimestamp = dirNumber(o, "videoTimestamp");
    c.ltc = dirText(o, "ltc");
    return c;
}

DirectorMarker DirectorMarker::fromJson(const QJsonObject& o)
{
    DirectorMarker m;
    m.id = dirID(o);
    m.videoTimestamp = dirNumber(o, "videoTimestamp");
    m.ltc = dirText(o, "ltc");
    m.text = dirText(o, "text");
    m.category = dirText(o, "category", QStringLiteral("general"));
    m.anchorMode = dirText(o, "anchorMode", QStringLiteral("video"));
    m.markerKind = dirText(o, "markerKind", QStringLiteral("marker"));
    return m;
}

corvallet::Expected<DirectorIndex> DirectorIndex::decode(const QByteArray& body)
{
    const auto object = dirParse(body);
    if (!object)
        return object.error();
    DirectorIndex index;
    for (const QJsonObject& o : dirObjects(object->value(QLatin1String("recordings"))).value_or(QList<QJsonObject>()))
        index.recordings.append(DirectorRecording::fromJson(o));
    for (const QJsonObject& o : dirObjects(object->value(QLatin1String("sections"))).value_or(QList<QJsonObject>()))
        index.sections.append(DirectorSection::fromJson(o));
    for (const QJsonObject& o : dirObjects(object->value(QLatin1String("cuepoints"))).value_or(QList<QJsonObject>()))
        index.cuepoints.append(DirectorMarker::fromJson(o));
    return index;
}

corvallet::Expected<DirectorRecordingData> DirectorRecordingData::decode(const QByteArray& body)
{
    const auto object = dirParse(body);
    if (!object)
        return object.error();
    const auto cues = dirObjects(object->value(QLatin1String("cues")));
    const auto markers = dirObjects(object->value(QLatin1String("markers")));
    if (!cues)
        return dirDecodingError(QStringLiteral("cues: expected an array of objects"));
    if (!markers)
        return dirDecodingError(QStringLiteral("markers: expected an array of objects"));
    DirectorRecordingData data;
    for (const QJsonObject& o : *cues)
        data.cues.append(DirectorCue::fromJson(o));
    for (const QJsonObject& o : *markers)
        data.markers.append(DirectorMarker::fromJson(o));
    return data;
}

}  // namespace CorvalletKit
