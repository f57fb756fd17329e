// The integrations' connection changes: a drop or return during a take is
// stamped into it.

#include "app/AppDelegate.h"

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
    CueManager& cues = m_managers.cueManager();
    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = state.recordingTimestamp;
    event.ltcTimecode = state.timecodeClock().currentLTC();
    event.wallClock = QDateTime::currentDateTimeUtc();
    event.source = name;
    event.title = name + (connected ? QStringLiteral(" reconnected") : QStringLiteral(" connection lost"));
    if (!connected)
        event.colour = QStringLiteral("red");
    QList<ShowEvent> events = cues.liveShowEvents();
    events.append(event);
    cues.setLiveShowEvents(events);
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
