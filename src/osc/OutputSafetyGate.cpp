/*
 * Decides whether console output may go out, and refuses when the conditions cannot be read.
 * allows() asks blockReason(), which has the provider read the conditions afresh on each call and
 * hands them to the static check; a reason found there goes to the audit log and the answer is
 * false.
 */
#include "osc/OutputSafetyGate.h"

#include "appstate/AppState.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"

namespace corvallet {

std::optional<QString> OutputSafetyGate::blockReason(const Conditions& c)
{
    if (c.monitorOnly)
        return QStringLiteral("Monitor Only");
    if (c.timeshiftScrubbing)
        return QStringLiteral("TimeWarp scrub");
    if (!c.outputsArmed)
        return QStringLiteral("outputs disarmed");
    // All three must hold: recording in a session of another type does not block.
    if (c.blockDuringShowRecording && c.isRecording && c.sessionIsShow)
        return QStringLiteral("show-recording lock");
    return std::nullopt;
}

OutputSafetyGate::OutputSafetyGate(ConditionsProvider conditions, OutputAuditLog& audit)
    : m_conditions(std::move(conditions))
    , m_audit(&audit)
{
}

OutputSafetyGate OutputSafetyGate::forApplication(QPointer<AppState> appState, QPointer<OSCManager> osc,
                                                  OutputAuditLog& audit)
{
    return OutputSafetyGate(
        [appState, osc]() -> std::optional<Conditions> {
            // The QPointer turns null once the state is destroyed, so a gate that outlives it
            // refuses.
            if (!appState)
                return std::nullopt;
            Conditions c;
            c.monitorOnly = appState->monitorOnly();
            c.timeshiftScrubbing = appState->timeshiftScrubbing();
            c.outputsArmed = appState->outputsArmed();
            c.isRecording = appState->isRecording();
            c.sessionIsShow = appState->sessionType() == SessionType::show;
            c.blockDuringShowRecording = !osc || osc->blockConsoleOutDuringShowRecording();
            return c;
        },
        audit);
}

std::optional<QString> OutputSafetyGate::blockReason() const
{
    // An empty provider counts as one that answers nothing, since calling an empty std::function
    // would throw.
    const auto conditions = m_conditions ? m_conditions() : std::nullopt;
    if (!conditions)
        return QStringLiteral("no app state");
    return blockReason(*conditions);
}

bool OutputSafetyGate::allows(const QString& target) const
{
    const auto reason = blockReason();
    if (!reason)
        return true;
    m_audit->recordBlocked(target, *reason);
    return false;
}

}  // namespace corvallet
