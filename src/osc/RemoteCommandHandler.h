#pragma once

#include "foundation/Clock.h"
#include "model/AppStateTypes.h"
#include "osc/OSCControlCommand.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvallet {

class LogRateLimiter;

// The handler the wiring connects to OSCManager::commandReceived. Every command is
// carried to a later turn of the main scheduler as it arrives, and decided
// and carried out there, one at a time in arrival order, each seeing the
// state the one before it left:
//
//  1. the time-shift commands (scrub back into the live take, return to live);
//  2. while the operator scrubs back, transport commands steer the time-shift
//     buffer instead of playback;
//  3. while a take is recorded or an encoder retry is pending, session and
//     playback commands are refused with a log line;
//  4. every other command is carried out.
//
// Nothing is queued beyond that one hop: a refused command is dropped, never
// retried. The stop command is not refused here: it is a desk stop, and the
// application state's stop rule decides it (a show session's lock refuses
// remote stops only).
//
// The lines a command causes are caused by a datagram, so they share the
// remote control's limit (25 a second on the main scheduler's clock, each at
// most 300 characters, then "remote commands refused (n more suppressed)").
// Copies share the limit and the state; use on the main scheduler's thread.
class RemoteCommandHandler {
public:
    // What the decision reads, at the moment the command's turn comes.
    struct State {
        bool isRecording = false;
        bool encoderRetryPending = false;
        bool timeshiftScrubbing = false;
        // A time-shift buffer that transport commands can steer.
        bool canSteerTimeshift = false;
        AppMode mode = AppMode::live;
        // A Record's start is under way and has not ended: asked for (the
        // main window coming back first), held for the show the launch
        // reopens, or being prepared; not yet a take, nor refused or dropped.
        bool recordStarting = false;
    };

    enum class Route {
        beginScrub,      // enterTimeshift while a take records
        endScrub,        // exitTimeshift or stop while scrubbing back
        leavePlayback,   // exitTimeshift in Playback with nothing recording
        steerBuffer,     // a transport command while scrubbing back
        refuseSession,   // a session command while recording
        refusePlayback,  // a playback command while recording
        act,             // the command's own action
        none,            // a time-shift command with nothing to do
    };

    // One log line of a command: level "INFO" or "WARN", category "osc".
    using Line = std::function<void(const QString& level, const QString& message)>;
    // Carries out a route other than the refusals and none; `line` writes
    // within the limit. False when nothing in this build acts on the command.
    using Act = std::function<bool(Route route, const OSCControlCommand& command, const Line& line)>;
    // As Act, also told when the command's datagram arrived (host monotonic
    // clock; none: not known), so a note or marker is stamped at its arrival
    // on the take's clock, not at its later turn.
    using ActAt = std::function<bool(Route route, const OSCControlCommand& command, const Line& line,
                                     std::optional<std::chrono::nanoseconds> arrivedAt)>;

    // `state` answers none when the application state is gone: the command
    // then does nothing.
    RemoteCommandHandler(Scheduler& main, std::function<std::optional<State>()> state, Act act);
    RemoteCommandHandler(Scheduler& main, std::function<std::optional<State>()> state, ActAt act);

    // Where the lines go; default: the application log, WARN lines also to
    // telemetry.
    void setLog(Line log) { m_log = std::move(log); }

    // From the OSC input: the command's turn on the main scheduler.
    // `arrivedAt`: when its datagram arrived (OSCManager::messageArrival).
    void operator()(const OSCControlCommand& command,
                    std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt) const;
    // The command's turn: decides and acts now.
    void handle(const OSCControlCommand& command,
                std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt) const;

    static Route route(const OSCControlCommand& command, const State& state);
    // The refusal line of a refusing route, or nothing.
    static std::optional<QString> refusal(Route route, const OSCControlCommand& command);

private:
    void write(const QString& level, const QString& message) const;

    Scheduler* m_main;
    std::shared_ptr<LogRateLimiter> m_lineLimit;
    std::function<std::optional<State>()> m_state;
    ActAt m_act;
    Line m_log;
};

}  // namespace corvallet
