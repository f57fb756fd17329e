// The programme audio's silence, once a second: a long silence and the sound
// coming back are stamped into the take, and the surface sees the silent
// time on every tick.

#include "app/wiring/AppWiringSilence.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/Subscriptions.h"
#include "foundation/TextFormat.h"
#include "model/ShowEvent.h"
#include "osc/OSCManager.h"

#include <QPointer>

#include <cmath>

namespace corvallet {

// Both effects hang on one connection, made with managers as its context. The managers are held as
// QPointer, so a tick that comes after one of them has gone finds null instead of a dead object.
void wireSilence(AppManagers& managers, Subscriptions& subscriptions)
{
    QPointer<AppState> state(&managers.appState());
    QPointer<AudioSetupManager> audio(&managers.audioSetup());
    QPointer<CueManager> cues(&managers.cueManager());
    QPointer<OSCManager> osc(&managers.oscManager());
    subscriptions += QObject::connect(&managers, &AppManagers::silenceTicked, &managers,
                                      [state, audio, cues, osc](SilenceTick::Event event, double now) {
        // Losing either of these ends the tick, the OSC value included; a missing cue manager only
        // drops the stamp.
        if (!state || !audio)
            return;
        if (event != SilenceTick::Event::none && state->isRecording() && cues) {
            ShowEvent stamped;
            stamped.id = QUuid::createUuid();
            stamped.videoTimestamp = state->recordingTimestamp;
            stamped.ltcTimecode = state->timecodeClock().currentLTC();
            stamped.wallClock = QDateTime::currentDateTimeUtc();
            stamped.source = QStringLiteral("Recording");
            if (event == SilenceTick::Event::silenceStarted) {
                stamped.title = QStringLiteral("Audio silent");
                stamped.detail = QStringLiteral("No audio on the program tracks.");
            } else {
                // The event is dated when the sound returns, so the length of the silence before
                // it has to go into the title.
                stamped.title = QStringLiteral("Audio returned after ") + formatClockDuration(audio->silenceLastSeconds());
            }
            // The list is taken as a copy and handed back whole, which keeps the events already
            // there ahead of the new one.
            QList<ShowEvent> events = cues->liveShowEvents();
            events.append(stamped);
            cues->setLiveShowEvents(events);
        }
        // Also with the alert switched off and between takes.
        if (osc) {
            // No value counts as 0, a negative one is raised to 0 and the fraction is cut, not
            // rounded: 12.9 goes out as "12".
            const double silent = audio->secondsSinceAudibleSignal(now).value_or(0);
            osc->sendCompanionState(QStringLiteral("audio_silent_seconds"),
                                    QString::number(qint64(std::trunc(std::max(0.0, silent)))));
        }
    });
}

}  // namespace corvallet
