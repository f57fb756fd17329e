/*
 * Carries a remote command to the main scheduler, picks a route for it from the state read there,
 * and then refuses it with a log line, passes it to the action callback or drops it silently.
 * operator() only posts; handle() does the work, asking route() for the decision and refusal() for
 * its wording. Both of those depend on nothing but their arguments, so the rules can be followed
 * without a scheduler.
 */
#include "osc/RemoteCommandHandler.h"

#include "foundation/LogRateLimiter.h"
#include "log/AppLog.h"

namespace corvallet {

namespace {

// A command kind that is not listed here yields false and so falls through to the recording checks
// in route(), even while scrubbing.
bool remoteHandlerSteersBuffer(OSCControlCommand::Case kind)
{
    using C = OSCControlCommand::Case;
    switch (kind) {
    case C::forward:
    case C::back:
    case C::stop:
    case C::play:
    case C::pause:
    case C::nextCue:
    case C::previousCue:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Wraps the callback in one that discards the arrival time. An empty callback stays empty instead
// of being wrapped, because handle() tests for that before calling.
RemoteCommandHandler::RemoteCommandHandler(Scheduler& main, std::function<std::optional<State>()> state, Act act)
    : RemoteCommandHandler(main, std::move(state),
                           act ? ActAt([act = std::move(act)](Route route, const OSCControlCommand& command,
                                                               const Line& line, std::optional<std::chrono::nanoseconds>) {
                               return act(route, command, line);
                           })
                               : ActAt())
{
}

RemoteCommandHandler::RemoteCommandHandler(Scheduler& main, std::function<std::optional<State>()> state, ActAt act)
    : m_main(&main)
    , m_lineLimit(std::make_shared<LogRateLimiter>(main, LogRateLimiter::Limit{25, std::chrono::seconds(1)}, 300))
    , m_state(std::move(state))
    , m_act(std::move(act))
{
}

RemoteCommandHandler::Route RemoteCommandHandler::route(const OSCControlCommand& command, const State& state)
{
    using C = OSCControlCommand::Case;
    // A pending encoder retry alone is not enough to begin a scrub, although it counts as
    // recording for the refusals below.
    if (command.kind == C::enterTimeshift)
        return state.isRecording ? Route::beginScrub : Route::none;
    if (command.kind == C::exitTimeshift) {
        if (state.timeshiftScrubbing)
            return Route::endScrub;
        if (!state.isRecording && !state.encoderRetryPending && state.mode == AppMode::playback)
            return Route::leavePlayback;
        return Route::none;
    }
    // Has to come before the recording checks: scrubbing back happens during a take, so a steering
    // command could otherwise be refused. Stop here ends the scrub, not the take.
    if (state.timeshiftScrubbing && state.canSteerTimeshift && remoteHandlerSteersBuffer(command.kind))
        return command.kind == C::stop ? Route::endScrub : Route::steerBuffer;
    const bool recording = state.isRecording || state.encoderRetryPending;
    if (recording && command.isSessionCommand())
        return Route::refuseSession;
    if (recording && command.isPlaybackCommand())
        return Route::refusePlayback;
    return Route::act;
}

std::optional<QString> RemoteCommandHandler::refusal(Route route, const OSCControlCommand& command)
{
    if (route == Route::refuseSession)
        return QStringLiteral("Ignored session command while recording: ") + command.description();
    if (route == Route::refusePlayback)
        return QStringLiteral("Ignored playback command while recording: ") + command.description();
    return std::nullopt;
}

void RemoteCommandHandler::operator()(const OSCControlCommand& command,
                                      std::optional<std::chrono::nanoseconds> arrivedAt) const
{
    // The posted task owns a copy of the handler, so this object may be gone by its turn; the
    // scheduler, held as a plain pointer, must still exist.
    m_main->post([handler = *this, command, arrivedAt] { handler.handle(command, arrivedAt); });
}

void RemoteCommandHandler::handle(const OSCControlCommand& command,
                                  std::optional<std::chrono::nanoseconds> arrivedAt) const
{
    // A missing state function is treated like a state that is gone.
    const std::optional<State> state = m_state ? m_state() : std::nullopt;
    if (!state)
        return;
    const Route chosen = route(command, *state);
    if (chosen == Route::none)
        return;
    if (const auto line = refusal(chosen, command)) {
        write(QStringLiteral("INFO"), *line);
        return;
    }
    // Captures a copy, so an action that finishes later can still write under the shared limit.
    const Line line = [handler = *this](const QString& level, const QString& message) {
        handler.write(level, message);
    };
    // A missing callback and one that returns false end in the same line.
    if (!m_act || !m_act(chosen, command, line, arrivedAt))
        write(QStringLiteral("INFO"), QStringLiteral("Remote command not carried out (nothing on this computer "
                                                     "handles it yet): ")
                                          + command.description());
}

void RemoteCommandHandler::write(const QString& level, const QString& message) const
{
    m_lineLimit->log(QStringLiteral("remote commands refused"), message,
                     [log = m_log, level](const QString& bounded) {
                         if (log)
                             log(level, bounded);
                         else if (level == QLatin1String("WARN"))
                             applog::warn(QStringLiteral("osc"), bounded, true);
                         else
                             applog::info(QStringLiteral("osc"), bounded);
                     });
}

}  // namespace corvallet
