// The preferences window's "Diagnostics" tab over the application's shared
// managers and its one output audit trail.
#include "app/wiring/AppWiringDiagnosticsPreferences.h"

#include "app/managers/AppManagers.h"
#include "log/OutputAuditLog.h"
#include "ui/diagnostics/DiagnosticsPreferencesTab.h"
#include "ui/preferences/PreferencesWindow.h"

namespace corvallet {

// The struct holds plain addresses of the managers, and the factory lambda keeps its own copy of
// it, so `managers` has to outlive the window's use of the factory. The audit trail is the one
// entry that comes from a shared instance instead of from `managers`. The factory leaves its
// widget argument unused and builds the tab without a parent.
void addDiagnosticsPreferencesTab(PreferencesWindow& window, AppManagers& managers)
{
    DiagnosticsPreferencesTab::Managers tab;
    tab.appState = &managers.appState();
    tab.cueManager = &managers.cueManager();
    tab.player = &managers.player();
    tab.oscManager = &managers.oscManager();
    tab.midiManager = &managers.midiInput();
    tab.projectManager = &managers.projectManager();
    tab.appLog = &managers.log();
    tab.outputAudit = &OutputAuditLog::shared();
    window.addTabFactory(DiagnosticsPreferencesTab::tabTitle(), DiagnosticsPreferencesTab::tabSymbol(),
                         [tab](QWidget*) { return new DiagnosticsPreferencesTab(tab); });
}

}  // namespace corvallet
