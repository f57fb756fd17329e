#include "PlaybackScreenSettings.h"

#include "foundation/UserDefaults.h"

#include <cmath>

namespace corvallet {

namespace {
// A stored number that is not finite (a hand-edited file) is no width.
double playbackScreenNumber(const UserDefaults& defaults, const QString& key, double fallback)
{
    const std::optional<double> value = defaults.doubleValue(key);
    return value && std::isfinite(*value) ? *value : fallback;
}
}  // namespace

PlaybackScreenSettings PlaybackScreenSettings::read(const UserDefaults& defaults)
{
    PlaybackScreenSettings s;
    s.shownLaneRows = defaults.stringValue(shownLaneRowsKey()).value_or(s.shownLaneRows);
    s.skipIntervals = defaults.boolValue(skipIntervalsKey()).value_or(s.skipIntervals);
    s.sidePanelWidth = playbackScreenNumber(defaults, sidePanelWidthKey(), s.sidePanelWidth);
    s.qlabNumberedOnly = defaults.boolValue(qlabNumberedOnlyKey()).value_or(s.qlabNumberedOnly);
    s.trackpadScrubEnabled = defaults.boolValue(trackpadScrubEnabledKey()).value_or(s.trackpadScrubEnabled);
    s.trackpadScrubSensitivity =
        playbackScreenNumber(defaults, trackpadScrubSensitivityKey(), s.trackpadScrubSensitivity);
    s.trackpadScrubInvert = defaults.boolValue(trackpadScrubInvertKey()).value_or(s.trackpadScrubInvert);
    return s;
}

void PlaybackScreenSettings::write(UserDefaults& defaults) const
{
    defaults.set(shownLaneRowsKey(), shownLaneRows);
    defaults.set(skipIntervalsKey(), skipIntervals);
    defaults.set(sidePanelWidthKey(), sidePanelWidth);
    defaults.set(qlabNumberedOnlyKey(), qlabNumberedOnly);
    defaults.set(trackpadScrubEnabledKey(), trackpadScrubEnabled);
    defaults.set(trackpadScrubSensitivityKey(), trackpadScrubSensitivity);
    defaults.set(trackpadScrubInvertKey(), trackpadScrubInvert);
}

}  // namespace corvallet
