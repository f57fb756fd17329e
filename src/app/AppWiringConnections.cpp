// The integrations' connection changes: a drop or return during a take is
// stamped into it.

#include "app/AppDelegate.h"

#include "app/LiveShowEvents.h"
#include "app/AppManagers.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/Pipelines.h"
#include "model/ShowEvent.h"
#include "video/NDIManager.h"

#include <QPointer>

namespace corvallet {

void AppDelegate::recordIntegrationConnectionChange(bool connected, const QString& name)
{
    AppState& state = m_managers.appState();
    if (!state.isRecording())
        return;
    stampLiveShowEvent(state, m_managers.cueManager(), name,
                       name + (connected ? QStringLiteral(" reconnected") : QStringLiteral(" connection lost")), {},
                       connected ? std::nullopt : std::make_optional(QStringLiteral("red")));
}

void AppDelegate::wireConnectionEvents()
{
    // The state a link has at wiring time is no change.
    QPointer<AppDelegate> self(this);
    const auto watch = [self](const QString& name) {
        return pipeline::removeDuplicates<bool>(pipeline::dropFirst<bool>(pipeline::deliverOnMain<bool>(
            [self, name](const bool& connected) {
                if (self)
                    self->recordIntegrationConnectionChange(connected, name);
            },
            self.data())));
    };
    m_subscriptions += pipeline::observe(&m_managers.ndiManager(), &NDIManager::isConnectedChanged,
                                         &NDIManager::isConnected, this, watch(QStringLiteral("NDI")));
}

}  // namespace corvallet
