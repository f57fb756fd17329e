#include "model/ShowIntervalTiming.h"

namespace corvallet {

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
    interval.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    interval.startCue = r.optionalDouble(u"startCue");
    interval.endCue = r.optionalDouble(u"endCue");
    interval.durationSeconds = r.optionalDouble(u"durationSeconds");
    interval.observedStart = r.optionalDouble(u"observedStart");
    interval.observedEnd = r.optionalDouble(u"observedEnd");
    interval.detected = r.optionalBool(u"detected");
    return interval;
}

}  // namespace corvallet
