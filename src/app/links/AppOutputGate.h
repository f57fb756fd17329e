#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class OSCManager;
class OutputAuditLog;

// The application's one output safety gate: the block-reason closure that
// AppState, the project OSC event router and the timecode output share, and
// the gate closures (canFireCue) handed to every sender, each bound to the
// target name its refusals are written under in the output audit trail.
// Holds the state and the OSC manager weakly; nothing is cached, so each
// command sees the mode, arming and recording state of that moment.
class AppOutputGate {
public:
    AppOutputGate(QPointer<AppState> appState, QPointer<OSCManager> osc, OutputAuditLog& audit);

    // Why nothing may go out now ("Monitor Only", "TimeWarp scrub", "outputs
    // disarmed", "show-recording lock", "no app state"); none when it may.
    std::function<std::optional<QString>()> blockReason() const;
    // True when output to `target` may go; otherwise the refusal is written
    // to the audit trail under `target` and the answer is false.
    std::function<bool()> canFireCue(const QString& target) const;

private:
    QPointer<AppState> m_appState;
    QPointer<OSCManager> m_osc;
    OutputAuditLog* m_audit;
};

}  // namespace corvallet
