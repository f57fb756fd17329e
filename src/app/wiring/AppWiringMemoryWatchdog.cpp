// The memory watchdog: its context text from the managers, and its sampling
// started once, when the wiring step runs.

#include "app/wiring/AppWiringMemoryWatchdog.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "diagnostics/MemoryWatchdog.h"
#include "links/CompanionManager.h"
#include "notesserver/NotesServer.h"

#include <QPointer>
#include <QStringList>

namespace corvallet {

QString memoryWatchdogContext(AppManagers& managers)
{
    QStringList parts;
    const AppState& state = managers.appState();
    parts.append(QStringLiteral("mode ") + modeName(state.modeState()).toLower());
    if (state.isRecording())
        parts.append(QStringLiteral("recording"));
    if (managers.notesServer().isListening())
        parts.append(QStringLiteral("live-notes listening"));
    if (const auto& code = managers.notesCloudClient().sessionCode(); code && !code->isEmpty())
        parts.append(QStringLiteral("cloud code set"));
    if (managers.companion().enabled())
        parts.append(QStringLiteral("companion polling"));
    return parts.join(QStringLiteral(", "));
}

void wireMemoryWatchdog(AppManagers& managers)
{
    MemoryWatchdog& watchdog = MemoryWatchdog::shared();
    // Held weakly: the managers go before the shared watchdog at quit.
    QPointer<AppState> state(&managers.appState());
    AppManagers* owner = &managers;
    watchdog.setContextProvider([state, owner]() -> QString {
        if (!state)
            return {};
        return memoryWatchdogContext(*owner);
    });
    watchdog.start();
}

}  // namespace corvallet
