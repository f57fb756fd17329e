#include "osc/RemoteCommandHandler.h"

#include "foundation/LogRateLimiter.h"
#include "log/AppLog.h"

namespace corvallet {

RemoteCommandHandler::RemoteCommandHandler(Scheduler& main, std::function<State()> state,
                                           std::function<void(const OSCControlCommand&)> apply)
    : m_main(&main)
    , m_refusalLog(std::make_shared<LogRateLimiter>(main, LogRateLimiter::Limit{25, std::chrono::seconds(1)}, 300))
    , m_state(std::move(state))
    , m_apply(std::move(apply))
{
}

std::optional<QString> RemoteCommandHandler::refusal(const OSCControlCommand& command, const State& state)
{
    if (state.recordingOrRetryPending && command.isPlaybackCommand())
        return QStringLiteral("Ignored playback command while recording: ") + command.description();
    if (state.recordingOrRetryPending && command.isSessionCommand())
        return QStringLiteral("Ignored session command while recording: ") + command.description();
    if (state.showRecording && command.kind == OSCControlCommand::Case::stop)
        return QStringLiteral("Refused remote stop during a show recording: ") + command.description();
    return std::nullopt;
}

void RemoteCommandHandler::operator()(const OSCControlCommand& command) const
{
    const State state = m_state ? m_state() : State{};
    if (const auto line = refusal(command, state)) {
        m_refusalLog->log(QStringLiteral("remote commands refused"), *line, [log = log](const QString& l) {
            if (log)
                log(l);
            else
                applog::info(QStringLiteral("osc"), l);
        });
        return;
    }
    m_main->post([apply = m_apply, command] {
        if (apply)
            apply(command);
    });
}

}  // namespace corvallet
