// Remote control: each command from the OSC remote-control input is decided
// and carried out on the main thread, one at a time in arrival order
// (RemoteCommandHandler), by the actions on the managers
// (RemoteCommandActions).

#include "app/wiring/AppWiringRemote.h"

#include "app/managers/AppManagers.h"
#include "app/links/RemoteCommandActions.h"
#include "foundation/Clock.h"
#include "foundation/Subscriptions.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "osc/RemoteCommandHandler.h"

#include "shared-client/TelemetrySink.h"

#include <QPointer>

#include <utility>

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

    // The Record whose turn the handler is taking: the serial it was
    // credited with as it was routed (0: not the credited one) and its
    // sender.
    struct RecordTurn {
        quint64 credit = 0;
        QString sender;
    };
    const auto turn = std::make_shared<RecordTurn>();

    auto handler = std::make_unique<RemoteCommandHandler>(
        managers.mainScheduler(),
        [weakActions]() -> std::optional<RemoteCommandHandler::State> {
            if (const auto a = weakActions.lock())
                return a->state();
            return std::nullopt;
        },
        [weakActions, osc, turn](RemoteCommandHandler::Route route, const OSCControlCommand& command,
                                 const RemoteCommandHandler::Line& line,
                                 std::optional<std::chrono::nanoseconds> arrivedAt) {
            const auto a = weakActions.lock();
            if (!a)
                return true;
            const bool acted = a->act(route, command, line, arrivedAt);
            if (!osc || command.kind != OSCControlCommand::Case::record || route != RemoteCommandHandler::Route::act)
                return acted;
            const QString sender = turn->sender.isEmpty() ? QStringLiteral("this computer") : turn->sender;
            if (turn->credit != 0) {
                // The credited Record's own turn: its start is now on its
                // way (or already over), and a Record routed once it has
                // ended with no take is the next take's.
                osc->recordCarriedOut(turn->credit);
                const RemoteCommandHandler::State now = a->state();
                if (now.recordStarting)
                    line(QStringLiteral("INFO"),
                         QStringLiteral("Record from %1 starts the take: its cues are the take's desk's").arg(sender));
                else if (!now.isRecording)
                    line(QStringLiteral("INFO"), QStringLiteral("Record from %1 started no take").arg(sender));
            } else if (osc->creditedRecord() != 0 && !osc->creditedRecordCarriedOut()) {
                // Another Record, routed before the credited one had its
                // turn: it asks for the same take, whose desk stays that
                // one's sender.
                line(QStringLiteral("INFO"), QStringLiteral("Record from %1 joins the take the Record from %2 starts")
                                                 .arg(sender, osc->takeDesk()));
            }
            return acted;
        });
    AppLogManager* log = &managers.log();
    handler->setLog([log](const QString& level, const QString& message) {
        log->log(level, QStringLiteral("osc"), message);
        if (level == QLatin1String("WARN"))
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("osc"), message);
    });
    // A credited Record whose turn found its start on its way, and whose
    // start then ended with no take, tells its desk so as it ends, once.
    const auto saidNoTake = std::make_shared<quint64>(0);
    subscriptions.add(QObject::connect(
        &managers.appState(), &AppState::recordStartEndedWithoutTake, &managers.oscManager(), [osc, log, saidNoTake] {
            const quint64 credit = osc ? osc->creditedRecord() : 0;
            if (credit == 0 || !osc->creditedRecordCarriedOut() || osc->takeDesk().isEmpty()
                || std::exchange(*saidNoTake, credit) == credit)
                return;
            log->log(QStringLiteral("INFO"), QStringLiteral("osc"),
                     QStringLiteral("Record from %1 started no take").arg(osc->takeDesk()));
        }));
    // The arrival of the command's datagram is taken now: a note or marker
    // is stamped at it on the take's clock, however late its turn comes.
    // A Record's sender goes with it: as it is routed, before the handler
    // takes it up in its turn, one that starts the take (none under way)
    // makes its sender the take's desk, so a Record routed after it (the
    // same take's, which starts it no more) moves nothing while that one's
    // start is on its way; once it ended with no take, the Record that
    // starts the take is credited. The credit's serial goes with the
    // Record to its turn, so only that Record's turn marks it carried out.
    Scheduler* main = &managers.mainScheduler();
    subscriptions.add(QObject::connect(
        &managers.oscManager(), &OSCManager::commandReceived, &managers.oscManager(),
        [handler = *handler, osc, weakActions, turn, main](const OSCControlCommand& command) {
            quint64 credit = 0;
            QString sender;
            if (osc && command.kind == OSCControlCommand::Case::record) {
                sender = osc->messageSender();
                if (const auto a = weakActions.lock()) {
                    const RemoteCommandHandler::State state = a->state();
                    if (!state.isRecording && !state.encoderRetryPending
                        && RemoteCommandHandler::route(command, state) == RemoteCommandHandler::Route::act)
                        credit = osc->recordActedOn(sender, state.recordStarting);
                }
            }
            const std::optional<std::chrono::nanoseconds> arrivedAt = osc ? osc->messageArrival() : std::nullopt;
            main->post([handler, command, arrivedAt, credit, sender = std::move(sender), turn] {
                *turn = RecordTurn{credit, sender};
                handler.handle(command, arrivedAt);
                *turn = RecordTurn{};
            });
        }));
    remoteHandler = std::move(handler);
}

void applyRemoteCommand(RemoteCommandHandler* remoteHandler, const OSCControlCommand& command)
{
    if (remoteHandler)
        remoteHandler->handle(command);
}

}  // namespace corvallet
