/*
 * Reads and writes the monitor settings as stored and, as a separate step, brings them into range.
 * Reading applies no limits, so a caller that needs bounded values has to use corrected(), which
 * returns a changed copy and leaves the original alone.
 */
#include "model/ProjectMonitorSettings.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

ProjectMonitorSettings ProjectMonitorSettings::corrected() const
{
    ProjectMonitorSettings settings = *this;
    if (settings.outputChannel)
        settings.outputChannel = std::clamp(*settings.outputChannel, 0, 1023);
    if (settings.volume) {
        // Tested before clamping because NaN compares false with both limits and would come
        // through std::clamp unchanged. Finite values are pulled in: 3.5 becomes 2, -1 becomes 0.
        if (!std::isfinite(*settings.volume))
            settings.volume.reset();
        else
            settings.volume = std::clamp(*settings.volume, 0.0, 2.0);
    }
    return settings;
}

QJsonObject ProjectMonitorSettings::toJson() const
{
    QJsonObject object;
    if (outputUID) object.insert(QStringLiteral("outputUID"), *outputUID);
    if (outputChannel) object.insert(QStringLiteral("outputChannel"), *outputChannel);
    if (volume) object.insert(QStringLiteral("volume"), *volume);
    if (postDSP) object.insert(QStringLiteral("postDSP"), *postDSP);
    return object;
}

ProjectMonitorSettings ProjectMonitorSettings::readJson(const JsonReader& r)
{
    ProjectMonitorSettings settings;
    settings.outputUID = r.optionalString(u"outputUID");
    settings.outputChannel = r.optionalInt(u"outputChannel");
    settings.volume = r.optionalDouble(u"volume");
    settings.postDSP = r.optionalBool(u"postDSP");
    return settings;
}

}  // namespace corvallet
