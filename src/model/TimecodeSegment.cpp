/*
 * Converts a segment to its JSON object and back, strict about the four time fields and lenient
 * about the two source fields, so an odd source costs only that detail.
 */
#include "model/TimecodeSegment.h"

#include "model/SidecarJson.h"

namespace corvallet {

namespace {

// Tests the JSON type itself, so an absent, null or numeric value gives nullopt.
std::optional<QString> lenientString(const JsonReader& r, QStringView key)
{
    const QJsonValue value = r.object().value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

}  // namespace

QJsonObject TimecodeSegment::toJson() const
{
    QJsonObject out{
        {QStringLiteral("id"), uuidText(id)},
        {QStringLiteral("startTime"), startTime},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("startLTC"), startLTC},
        {QStringLiteral("endLTC"), endLTC},
    };
    // Without a source neither key is written, which reads back as none.
    if (source) {
        out.insert(*source == TimecodeSource::ndi ? QStringLiteral("sourceName") : QStringLiteral("source"),
                   rawValue(*source));
    }
    if (sourceDetail)
        out.insert(QStringLiteral("sourceDetail"), *sourceDetail);
    return out;
}

TimecodeSegment TimecodeSegment::readJson(const JsonReader& r)
{
    TimecodeSegment segment;
    segment.id = r.optionalUuid(u"id").value_or(QUuid::createUuid());
    // A time field that fails `require` keeps the struct's default, 0 or empty text.
    if (r.require(u"startTime"))
        segment.startTime = r.real(u"startTime");
    if (r.require(u"duration"))
        segment.duration = r.real(u"duration");
    if (r.require(u"startLTC"))
        segment.startLTC = r.string(u"startLTC");
    if (r.require(u"endLTC"))
        segment.endLTC = r.string(u"endLTC");
    // "source" is tried first; a text unknown to `fromRawValue` falls through to "sourceName", so
    // "source" wins when both are known.
    for (const QStringView key : {QStringView(u"source"), QStringView(u"sourceName")}) {
        if (auto text = lenientString(r, key)) {
            if (auto known = fromRawValue<TimecodeSource>(*text)) {
                segment.source = known;
                break;
            }
        }
    }
    segment.sourceDetail = lenientString(r, u"sourceDetail");
    return segment;
}

}  // namespace corvallet
