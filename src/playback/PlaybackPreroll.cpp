#include "playback/PlaybackPreroll.h"

#include "foundation/UserDefaults.h"
#include "playback/PlaybackSettingsKeys.h"

#include <algorithm>

namespace corvallet {

PlaybackPreroll::PlaybackPreroll(UserDefaults& defaults) : m_defaults(defaults) {}

double PlaybackPreroll::prerollSeconds() const
{
    return m_defaults.doubleFor(QString::fromLatin1(PlaybackSettingsKeys::playbackPrerollSeconds));
}

double PlaybackPreroll::applyPreroll(double time, bool isPlaying)
{
    const double preroll = prerollSeconds();
    if (isPlaying && preroll > 0) {
        m_anchor = time;
        return std::max(time - preroll, 0.0);
    }
    m_anchor.reset();
    return time;
}

double PlaybackPreroll::navigationReferenceTime(double currentTime) const
{
    if (m_anchor && *m_anchor > currentTime && *m_anchor - std::max(prerollSeconds(), 0.0) - 0.5 < currentTime)
        return *m_anchor;
    return currentTime;
}

}  // namespace corvallet
