/*
 * Copies the settings between the store and a plain struct, using the same keys in both
 * directions. A setting added to the struct needs a line in read() and one in write().
 */
#include "PlaybackScreenSettings.h"

#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "playback/PlaybackSettingsKeys.h"

#include <cmath>

namespace corvallet {

namespace {
// A stored number that is not finite (a hand-edited file) is no width.
double playbackScreenNumber(const UserDefaults& defaults, const QString& key, double fallback)
{
    // A finite number is returned as stored, with no range applied.
    const std::optional<double> value = defaults.doubleValue(key);
    return value && std::isfinite(*value) ? *value : fallback;
}
}  // namespace

PlaybackScreenSettings PlaybackScreenSettings::read(const UserDefaults& defaults)
{
    PlaybackScreenSettings s;
    // Each fallback is the member's own initial value, so the defaults stand only in the struct:
    // with nothing stored, skipIntervals stays true.
    s.shownLaneRows = defaults.stringValue(PlaybackSettingsKeys::timelineAudioLanes).value_or(s.shownLaneRows);
    s.skipIntervals = defaults.boolValue(skipIntervalsKey()).value_or(s.skipIntervals);
    s.sidePanelWidth = playbackScreenNumber(defaults, sidePanelWidthKey(), s.sidePanelWidth);
    s.qlabNumberedOnly = defaults.boolValue(LinksSettingsKeys::qlabNumberedOnly).value_or(s.qlabNumberedOnly);
    s.trackpadScrubEnabled = defaults.boolValue(trackpadScrubEnabledKey()).value_or(s.trackpadScrubEnabled);
    s.trackpadScrubSensitivity =
        playbackScreenNumber(defaults, trackpadScrubSensitivityKey(), s.trackpadScrubSensitivity);
    s.trackpadScrubInvert = defaults.boolValue(trackpadScrubInvertKey()).value_or(s.trackpadScrubInvert);
    return s;
}

void PlaybackScreenSettings::write(UserDefaults& defaults) const
{
    // All members are written, unchanged ones too. Defaults thus become stored values, and a key
    // changed elsewhere since the read is overwritten.
    defaults.set(PlaybackSettingsKeys::timelineAudioLanes, shownLaneRows);
    defaults.set(skipIntervalsKey(), skipIntervals);
    defaults.set(sidePanelWidthKey(), sidePanelWidth);
    defaults.set(LinksSettingsKeys::qlabNumberedOnly, qlabNumberedOnly);
    defaults.set(trackpadScrubEnabledKey(), trackpadScrubEnabled);
    defaults.set(trackpadScrubSensitivityKey(), trackpadScrubSensitivity);
    defaults.set(trackpadScrubInvertKey(), trackpadScrubInvert);
}

}  // namespace corvallet
