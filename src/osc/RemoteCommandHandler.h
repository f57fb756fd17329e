#pragma once

#include "foundation/Clock.h"
#include "osc/OSCControlCommand.h"

#include <functional>
#include <memory>

namespace corvallet {

class LogRateLimiter;

// The onCommand handler the wiring installs on OSCManager: refuses, with a
// log line and without queueing anything, the commands that must not act on
// a running take, and queues every other command's application as one task
// on the main scheduler (so it takes effect after the parser has returned).
//
// Refused while a take is recorded or an encoder retry is pending: playback
// commands ("Ignored playback command while recording: <command>") and
// session commands ("Ignored session command while recording: <command>").
// Refused while a show take is recorded: stop ("Refused remote stop during a
// show recording: stop"); a show is stopped at the console or the keyboard.
//
// A refusal line is caused by a datagram, so the lines share the remote
// control's limit (25 a second on the main scheduler's clock, each at most
// 300 characters, then "remote commands refused (n more suppressed)"). Copies
// share that limit; use on the main scheduler's thread.
class RemoteCommandHandler {
public:
    struct State {
        bool recordingOrRetryPending = false;
        bool showRecording = false;
    };

    RemoteCommandHandler(Scheduler& main, std::function<State()> state,
                         std::function<void(const OSCControlCommand&)> apply);

    // Where the refusal lines go; default: INFO "osc" on the application log.
    std::function<void(const QString&)> log;

    void operator()(const OSCControlCommand& command) const;

    // The refusal line for a command in that state, or nothing.
    static std::optional<QString> refusal(const OSCControlCommand& command, const State& state);

private:
    Scheduler* m_main;
    std::shared_ptr<LogRateLimiter> m_refusalLog;
    std::function<State()> m_state;
    std::function<void(const OSCControlCommand&)> m_apply;
};

}  // namespace corvallet
