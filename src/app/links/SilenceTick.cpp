#include "app/links/SilenceTick.h"

#include "audio/AudioSetupManager.h"

namespace corvallet {

SilenceTick::Event SilenceTick::tick(AppMode mode, AudioSetupManager& audio, double now)
{
    if (mode != AppMode::live)
        audio.setLiveSince(std::nullopt);
    else if (!audio.liveSince())
        audio.setLiveSince(now);

    std::optional<double> silent;
    if (audio.silentAlertEnabled())
        silent = audio.secondsSinceAudibleSignal(now);
    if (silent && *silent > 0)
        audio.setSilenceLastSeconds(*silent);

    if (silent && *silent >= audio.silentAlertSeconds()) {
        if (audio.silenceAlertRaised())
            return Event::none;
        audio.setSilenceAlertRaised(true);
        return Event::silenceStarted;
    }
    if (!audio.silenceAlertRaised())
        return Event::none;
    audio.setSilenceAlertRaised(false);
    // Only a tick that hears the sound again says so; losing the measure
    // (live mode left, alert switched off) clears the alert quietly.
    return silent && *silent == 0 ? Event::soundReturned : Event::none;
}

}  // namespace corvallet
