#pragma once

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class OSCManager;
class OutputAuditLog;

// The output safety gate: whether commands to consoles and media servers may
// go out now. The decision is a pure function of the conditions; the gate
// object reads them through a provider and writes each refusal to the output
// audit trail under the sender's target word ("OSC console", "OSC event").
class OutputSafetyGate {
public:
    struct Conditions {
        bool monitorOnly = false;
        bool timeshiftScrubbing = false;
        bool outputsArmed = false;
        bool isRecording = false;
        bool sessionIsShow = false;
        // The console output's "block during show recordings" setting; on
        // when the OSC manager no longer exists.
        bool blockDuringShowRecording = true;
    };

    // Checked in this order: "Monitor Only", "TimeWarp scrub", "outputs
    // disarmed", "show-recording lock"; nothing when output may go.
    static std::optional<QString> blockReason(const Conditions& conditions);

    // The provider answers nothing when the application state no longer
    // exists ("no app state").
    using ConditionsProvider = std::function<std::optional<Conditions>()>;
    OutputSafetyGate(ConditionsProvider conditions, OutputAuditLog& audit);

    // The gate over the application state and the OSC manager, both held
    // weakly.
    static OutputSafetyGate forApplication(QPointer<AppState> appState, QPointer<OSCManager> osc,
                                           OutputAuditLog& audit);

    std::optional<QString> blockReason() const;
    // True when output may go; otherwise writes "blocked, <reason>" for the
    // target to the audit trail (a repeat within a second adds nothing).
    bool allows(const QString& target) const;

private:
    ConditionsProvider m_conditions;
    OutputAuditLog* m_audit;
};

}  // namespace corvallet
