// The show-control and media-server links of the running application: the
// media servers' cues reach the take through one cue recording bridge, every
// command they fire back passes the output gate, disguise timecode reaches
// the timecode input, audio-console scenes and TheatreMix cues reach the cue
// intake; the DMX record tally follows the recording flag and is never read
// back as a desk by the DMX record trigger. Enabled links start here, once.

#include "app/wiring/AppWiringMediaLinks.h"
#include "app/wiring/AppWiringCues.h"

#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "app/links/AppOutputGate.h"
#include "app/links/MediaLinkEvents.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "links/AudioConsoleManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/TheatreMixManager.h"
#include "log/AppLogManager.h"
#include "model/CueSource.h"
#include "model/RecordText.h"
#include "timecode/NetworkTimecodeManager.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

void wireMediaLinks(AppManagers& managers, AppOutputGate& outputGate, Subscriptions& subscriptions, QObject* context)
{
    AppState& state = managers.appState();
    DMXRecordTally& tally = managers.dmxRecordTally();
    DMXRecordTrigger& trigger = managers.dmxRecordTrigger();
    QPointer<DMXRecordTally> weakTally(&tally);
    QPointer<DMXRecordTrigger> weakTrigger(&trigger);

    subscriptions += pipeline::observe(&state, &AppState::isRecordingChanged, &AppState::isRecording, context,
                                         pipeline::removeDuplicates<bool>([weakTally](const bool& recording) {
                                             if (weakTally)
                                                 weakTally->setRecording(recording);
                                         }));
    // The tally's identity changes with every start of its socket.
    const auto tellTrigger = [weakTally, weakTrigger] {
        if (weakTally && weakTrigger)
            weakTrigger->setOwnOutput(weakTally->cid(), weakTally->localPort());
    };
    tellTrigger();
    subscriptions += QObject::connect(&tally, &DMXRecordTally::sendingChanged, context, tellTrigger);

    // The media servers' cues go through the application's one bridge.
    auto* events = context->findChild<MediaLinkEvents*>(QString(), Qt::FindDirectChildrenOnly);
    if (!events)
        events = new MediaLinkEvents(managers.cueRecordingBridge(), context);
    PixeraManager& pixera = managers.pixera();
    DisguiseManager& disguise = managers.disguise();
    MilluminManager& millumin = managers.millumin();
    pixera.setDelegate(events);
    disguise.setDelegate(events);
    millumin.setDelegate(events);
    // Every fire, the wizard's test fires included, asks the gate; a locked
    // show recording refuses them all.
    pixera.setCanFireCue(outputGate.canFireCue(displayName(CueSource::pixera)));
    disguise.setCanFireCue(outputGate.canFireCue(displayName(CueSource::disguise)));
    millumin.setCanFireCue(outputGate.canFireCue(displayName(CueSource::millumin)));

    // A take that starts while a Pixera cue or a disguise section runs opens
    // with it.
    QPointer<PixeraManager> weakPixera(&pixera);
    QPointer<DisguiseManager> weakDisguise(&disguise);
    subscriptions += pipeline::observe(&state, &AppState::isRecordingChanged, &AppState::isRecording, context,
                                         pipeline::removeDuplicates<bool>([weakPixera, weakDisguise](const bool& recording) {
                                             if (!recording)
                                                 return;
                                             if (weakPixera)
                                                 weakPixera->reportRunningCue();
                                             if (weakDisguise)
                                                 weakDisguise->announceOpenSection();
                                         }));

    QPointer<NetworkTimecodeManager> weakTimecode(&managers.networkTimecode());
    const auto disguiseTimecode = [weakTimecode](const QString& text) {
        if (weakTimecode)
            weakTimecode->ingestDisguiseText(text);
    };
    subscriptions += QObject::connect(&disguise, &DisguiseManager::timecodeReceived, context, disguiseTimecode);

    AudioConsoleManager& console = managers.audioConsole();
    subscriptions += QObject::connect(&console, &AudioConsoleManager::sceneRecalled, context,
                                      audioConsoleSceneHandler(managers, context));

    QPointer<AppState> weakState(&state);
    QPointer<CueManager> weakCues(&managers.cueManager());
    AppLogManager* log = &managers.log();
    const auto theatreMixCue = [weakState, weakCues, log](const QString& number, const QString& text,
                                                          const std::optional<QString>&, const QStringList&) {
        if (!weakState || !weakCues || !weakState->isRecording())
            return;
        bool ok = false;
        double value = QLocale::c().toDouble(number.trimmed(), &ok);
        if (!ok || !std::isfinite(value))
            value = 0;
        LXCue cue;
        cue.page = 1;
        cue.cueNumber = std::clamp(value, -1'000'000'000.0, 1'000'000'000.0);
        cue.label = singleLineLabel(text);
        const QString ltc = weakState->timecodeClock().currentLTC();
        weakCues->addCue({.cue = cue, .timecode = ltc, .source = CueSource::theatreMix,
                          .videoTime = weakState->recordingTimestamp});
        log->info(QStringLiteral("cue"), QStringLiteral("TheatreMix \u2192 Cue ") + number + QStringLiteral(" | LTC ") + ltc);
    };
    subscriptions += QObject::connect(&managers.theatreMix(), &TheatreMixManager::cueFired, context, theatreMixCue);

    // The links start once every handler is in place; each opens nothing
    // while it is switched off.
    if (disguise.enabled())
        disguise.start();
    if (pixera.enabled() || pixera.pollEnabled())
        pixera.restart();
    if (millumin.enabled())
        millumin.start();
    if (managers.theatreMix().enabled())
        managers.theatreMix().start();
    console.restart();
    if (managers.companion().enabled())
        managers.companion().startPolling();
}

}  // namespace corvallet
