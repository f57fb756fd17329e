// Remote control: each command from the OSC remote-control input is decided
// and carried out on the main thread, one at a time in arrival order
// (RemoteCommandHandler), by the actions on the managers
// (RemoteCommandActions).

#include "app/wiring/AppWiringRemote.h"

#include "app/managers/AppManagers.h"
#include "app/links/RemoteCommandActions.h"
#include "appstate/AppState.h"
#include "foundation/Subscriptions.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "osc/RemoteCommandHandler.h"

#include "shared-client/TelemetrySink.h"

#include <QPointer>

namespace corvallet {

void wireRemoteControl(AppManagers& managers, std::shared_ptr<RemoteCommandActions>& remoteCommands, std::unique_ptr<RemoteCommandHandler>& remoteHandler, Subscriptions& subscriptions)
{
    // The neighbours plugged in so far stay plugged in when the wiring runs
    // again.
    auto actions = std::make_shared<RemoteCommandActions>(managers);
    if (remoteCommands) {
        actions->player = remoteCommands->player;
        actions->timeshift = remoteCommands->timeshift;
        actions->stageDisplay = remoteCommands->stageDisplay;
    }
    remoteCommands = actions;
    std::weak_ptr<RemoteCommandActions> weakActions = actions;
    QPointer<OSCManager> osc(&managers.oscManager());

    auto handler = std::make_unique<RemoteCommandHandler>(
        managers.mainScheduler(),
        [weakActions]() -> std::optional<RemoteCommandHandler::State> {
            if (const auto a = weakActions.lock())
                return a->state();
            return std::nullopt;
        },
        [weakActions, osc](RemoteCommandHandler::Route route, const OSCControlCommand& command,
                           const RemoteCommandHandler::Line& line, std::optional<std::chrono::nanoseconds> arrivedAt) {
            const auto a = weakActions.lock();
            if (!a)
                return true;
            const bool acted = a->act(route, command, line, arrivedAt);
            // The credited Record's start is now on its way (or already
            // refused): a Record routed once it has ended with no take is
            // the next take's.
            if (osc && command.kind == OSCControlCommand::Case::record && route == RemoteCommandHandler::Route::act)
                osc->recordCarriedOut();
            return acted;
        });
    AppLogManager* log = &managers.log();
    handler->setLog([log](const QString& level, const QString& message) {
        log->log(level, QStringLiteral("osc"), message);
        if (level == QLatin1String("WARN"))
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("osc"), message);
    });
    // The arrival of the command's datagram is taken now: a note or marker
    // is stamped at it on the take's clock, however late its turn comes.
    // A Record's sender goes with it: as it is routed, before the handler
    // takes it up in its turn, one that starts the take (none under way)
    // makes its sender the take's desk, so a Record routed after it (the
    // same take's, which starts it no more) moves nothing while that one's
    // start is on its way; once it ended with no take, the Record that
    // starts the take is credited.
    AppState* appState = &managers.appState();
    subscriptions.add(QObject::connect(
        &managers.oscManager(), &OSCManager::commandReceived, &managers.oscManager(),
        [handler = *handler, osc, weakActions, appState](const OSCControlCommand& command) {
            if (osc && command.kind == OSCControlCommand::Case::record) {
                if (const auto a = weakActions.lock()) {
                    const RemoteCommandHandler::State state = a->state();
                    if (!state.isRecording && !state.encoderRetryPending
                        && RemoteCommandHandler::route(command, state) == RemoteCommandHandler::Route::act)
                        osc->recordActedOn(osc->messageSender(),
                                           appState->requestRaiser().isRecordPending() || appState->requestRecord()
                                               || appState->recordPreparing || appState->recordAwaitsShow());
                }
            }
            handler(command, osc ? osc->messageArrival() : std::nullopt);
        }));
    remoteHandler = std::move(handler);
}

void applyRemoteCommand(RemoteCommandHandler* remoteHandler, const OSCControlCommand& command)
{
    if (remoteHandler)
        remoteHandler->handle(command);
}

}  // namespace corvallet
