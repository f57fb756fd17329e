#include "CueFire.h"

#include "CrewJson.h"

namespace CorvalletKit {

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
