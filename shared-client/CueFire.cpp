#include "CueFire.h"

#include "CrewJson.h"

#include <charconv>
#include <cmath>

namespace CorvalletKit {

QString crewNumberText(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString CueFire::id() const
{
    return cue + QLatin1Char('@') + crewNumberText(t) + QLatin1Char('@') + crewNumberText(epoch);
}

CueFire CueFire::fromJson(const QJsonObject& object)
{
    CueFire fire;
    fire.cue = CrewJson::text(object, "cue");
    fire.t = CrewJson::number(object, "t");
    fire.epoch = CrewJson::number(object, "epoch");
    return fire;
}

}  // namespace CorvalletKit
