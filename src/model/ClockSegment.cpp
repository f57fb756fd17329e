#include "model/ClockSegment.h"

#include "model/SidecarJson.h"

namespace corvallet {

QJsonObject ClockSegment::toJson() const
{
    QJsonObject out{{QStringLiteral("offset"), offset}};
    if (start)
        out.insert(QStringLiteral("start"), isoDateText(*start));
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
