// The show-control and media-server links of the running application: the
// DMX record tally follows the recording flag and is never read back as a desk
// by the DMX record trigger.

#include "app/AppDelegate.h"

#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "foundation/Pipelines.h"
#include "links/DMXRecordTally.h"
#include "links/DMXRecordTrigger.h"

namespace corvallet {

void AppDelegate::wireMediaLinks()
{
    AppState& state = m_managers.appState();
    DMXRecordTally& tally = m_managers.dmxRecordTally();
    DMXRecordTrigger& trigger = m_managers.dmxRecordTrigger();
    QPointer<DMXRecordTally> weakTally(&tally);
    QPointer<DMXRecordTrigger> weakTrigger(&trigger);

    m_subscriptions += pipeline::observe(&state, &AppState::isRecordingChanged, &AppState::isRecording, this,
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
    m_subscriptions += QObject::connect(&tally, &DMXRecordTally::sendingChanged, this, tellTrigger);
}

}  // namespace corvallet
