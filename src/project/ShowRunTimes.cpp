/*
 * Converts a show's measured times to JSON and back. Reading goes from fromJson through readJson,
 * which pulls each key from a shared reader. Both directions must spell the four keys alike, or a
 * written value is lost on reading.
 */
#include "project/ShowRunTimes.h"

#include <QJsonArray>

namespace corvallet {

namespace {

QJsonArray numbers(const QList<double>& values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

}  // namespace

QJsonObject ShowRunTimes::toJson() const
{
    QJsonObject o;
    if (totalSeconds)
        o.insert(QStringLiteral("totalSeconds"), *totalSeconds);
    // The two lists are written even when empty; only the optionals can be absent from the object.
    o.insert(QStringLiteral("actSeconds"), numbers(actSeconds));
    o.insert(QStringLiteral("intervalSeconds"), numbers(intervalSeconds));
    if (lateStartSeconds)
        o.insert(QStringLiteral("lateStartSeconds"), *lateStartSeconds);
    return o;
}

ShowRunTimes ShowRunTimes::readJson(const JsonReader& r)
{
    ShowRunTimes times;
    times.totalSeconds = r.optionalDouble(u"totalSeconds");
    times.actSeconds = r.array(u"actSeconds", [](const JsonValueReader& v) { return v.toDouble(); });
    times.intervalSeconds = r.array(u"intervalSeconds", [](const JsonValueReader& v) { return v.toDouble(); });
    times.lateStartSeconds = r.optionalDouble(u"lateStartSeconds");
    return times;
}

Expected<ShowRunTimes> ShowRunTimes::fromJson(const QJsonObject& object)
{
    const JsonReader r(object);
    ShowRunTimes times = readJson(r);
    // The result is asked for after all keys are read, so that a failure met at any key counts.
    return r.result(std::move(times));
}

}  // namespace corvallet
