#include "model/ClockSegment.h"

#include "model/SidecarJson.h"

namespace corvallet {

QJsonObject ClockSegment::toJson() const
{
    QJsonObject out{{QStringLiteral("offset"), offset}};
    // An unusable start is written as unknown, which the format allows.
    if (auto when = start ? sidecarDateText(*start) : std::nullopt)
        out.insert(QStringLiteral("start"), *when);
    return out;
}

ClockSegment ClockSegment::readJson(const JsonReader& r)
{
    ClockSegment segment;
    if (r.require(u"offset"))
        segment.offset = r.real(u"offset");
    segment.start = readOptionalSidecarDate(r.at(u"start"));
    return segment;
}

}  // namespace corvallet
