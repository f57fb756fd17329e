/*
 * Turns the application state, OSC manager and audit log into self-contained closures that senders
 * can keep and call before each output.
 */
#include "app/links/AppOutputGate.h"

#include "appstate/AppState.h"
#include "osc/OSCManager.h"
#include "log/OutputAuditLog.h"
#include "osc/OutputSafetyGate.h"

namespace corvallet {

AppOutputGate::AppOutputGate(QPointer<AppState> appState, QPointer<OSCManager> osc, OutputAuditLog& audit)
    : m_appState(std::move(appState)), m_osc(std::move(osc)), m_audit(&audit)
{
}

std::function<std::optional<QString>()> AppOutputGate::blockReason() const
{
    return [gate = OutputSafetyGate::forApplication(m_appState, m_osc, *m_audit)] { return gate.blockReason(); };
}

std::function<bool()> AppOutputGate::canFireCue(const QString& target) const
{
    // Gate and target are captured by value, so the closure needs neither this object nor the
    // caller's string afterwards.
    return [gate = OutputSafetyGate::forApplication(m_appState, m_osc, *m_audit), target] {
        return gate.allows(target);
    };
}

}  // namespace corvallet
