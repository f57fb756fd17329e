// The integrations' connection changes: a drop or return during a take is
// stamped into it.

#include "app/wiring/AppWiringConnections.h"

#include "app/live/LiveShowEvents.h"
#include "app/managers/AppManagers.h"
#include "foundation/Subscriptions.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "model/ShowEvent.h"
#include "video/NDIManager.h"

#include <QPointer>

namespace corvallet {

// Does nothing outside a recording. With the name "NDI", a drop is stamped as "NDI connection
// lost" in red and a return as "NDI reconnected" with no colour.
void recordIntegrationConnectionChange(AppManagers& managers, bool connected, const QString& name)
{
    AppState& state = managers.appState();
    if (!state.isRecording())
        return;
    stampLiveShowEvent(state, managers.cueManager(), name,
                       name + (connected ? QStringLiteral(" reconnected") : QStringLiteral(" connection lost")), {},
                       connected ? std::nullopt : std::make_optional(QStringLiteral("red")));
}

void wireConnectionEvents(AppManagers& managers, Subscriptions& subscriptions, QObject* context)
{
    // The state a link has at wiring time is no change.
    QPointer<QObject> self(context);
    AppManagers* app = &managers;
    // Values enter at the outermost stage, so repeats are removed before the first value is
    // dropped. For false, false, true only the true gets through. With the two stages swapped, the
    // second false would pass as a change.
    const auto watch = [self, app](const QString& name) {
        return pipeline::removeDuplicates<bool>(pipeline::dropFirst<bool>(pipeline::deliverOnMain<bool>(
            [self, app, name](const bool& connected) {
                // Once the context is gone the managers are left untouched, as they are held only
                // by a plain pointer.
                if (self)
                    recordIntegrationConnectionChange(*app, connected, name);
            },
            self.data())));
    };
    subscriptions += pipeline::observe(&managers.ndiManager(), &NDIManager::isConnectedChanged,
                                         &NDIManager::isConnected, context, watch(QStringLiteral("NDI")));
}

}  // namespace corvallet
