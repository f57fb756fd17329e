#include "model/ShowIntervalTiming.h"

#include <QJsonDocument>

namespace corvallet {

namespace {

// The id of an interval stored without one: name-based, from its fields.
QUuid showIntervalIdOf(const ShowIntervalTiming& interval)
{
    static const QUuid space = QUuid::createUuidV5(QUuid(), QStringLiteral("com.corvallet.show-interval-timing"));
    QJsonObject fields = interval.toJson();
    fields.remove(QStringLiteral("id"));
    return QUuid::createUuidV5(space, QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

}  // namespace

QJsonObject ShowIntervalTiming::toJson() const
{
    QJsonObject out{{QStringLiteral("id"), uuidText(id)}};
    auto put = [&out](const char* key, const std::optional<double>& value) {
        if (value)
            out.insert(QLatin1String(key), *value);
    };
    put("startCue", startCue);
    put("endCue", endCue);
    put("durationSeconds", durationSeconds);
    put("observedStart", observedStart);
    put("observedEnd", observedEnd);
    if (detected)
        out.insert(QStringLiteral("detected"), *detected);
    return out;
}

ShowIntervalTiming ShowIntervalTiming::readJson(const JsonReader& r)
{
    ShowIntervalTiming interval;
    interval.startCue = r.optionalDouble(u"startCue");
    interval.endCue = r.optionalDouble(u"endCue");
    interval.durationSeconds = r.optionalDouble(u"durationSeconds");
    interval.observedStart = r.optionalDouble(u"observedStart");
    interval.observedEnd = r.optionalDouble(u"observedEnd");
    interval.detected = r.optionalBool(u"detected");
    // One without an id has the same one at every read of it: a name-based
    // id of what it holds.
    if (const std::optional<QUuid> id = r.optionalUuid(u"id"))
        interval.id = *id;
    else
        interval.id = showIntervalIdOf(interval);
    return interval;
}

}  // namespace corvallet
