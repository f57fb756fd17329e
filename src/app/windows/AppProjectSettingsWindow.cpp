/*
 * Registers a factory that builds the project settings sheet when the registry asks for the
 * window. The sheet receives pointers to the shared managers, plus callbacks that open or close
 * windows through the registry. The list of OSC targets is passed as a callback too, so it is
 * built from the links' settings at the time it is called.
 */
#include "app/windows/AppProjectSettingsWindow.h"

#include "app/managers/AppManagers.h"
#include "account/AccountManager.h"
#include "appstate/AppState.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "links/CompanionManager.h"
#include "links/DisguiseManager.h"
#include "links/MilluminManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/preferences/PreferencesWindow.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QPointer>

namespace corvallet {

namespace {

// The links an OSC event action can be sent to, as the preferences set
// them: console output, QLab (and its other instances), Companion on its
// receive port, Millumin, Pixera and disguise, in that order.
QList<KnownTargets::Choice> configuredOSCTargets(AppManagers& all)
{
    QList<KnownTargets::Choice> candidates;
    // The port is optional, so a link without one is still listed; the title is made from name and
    // host.
    const auto add = [&candidates](const QString& name, const QString& host, std::optional<std::uint16_t> port) {
        candidates.append({host, port, KnownTargets::title(name, host)});
    };
    add(QStringLiteral("Console output"), all.oscManager().consoleOutHost(), all.oscManager().consoleOutPort());
    // The main instance goes first, then the extra ones in the order the manager gives them.
    std::vector<QLabManager*> qlabs{&all.qlab()};
    for (QLabManager* extra : all.qlab().extraInstances())
        qlabs.push_back(extra);
    // An instance without a label is listed as "QLab", one labelled "B" as "QLab B".
    for (QLabManager* qlab : qlabs)
        add(qlab->label().isEmpty() ? QStringLiteral("QLab") : QStringLiteral("QLab ") + qlab->label(), qlab->host(),
            qlab->qlabPort());
    // This port is a constant here, while the other links report theirs through their managers.
    add(QStringLiteral("Companion"), all.companion().host(), std::uint16_t(12321));
    add(QStringLiteral("Millumin"), all.millumin().host(), all.millumin().sendPort());
    add(QStringLiteral("Pixera"), all.pixera().host(), all.pixera().sendPort());
    add(QStringLiteral("disguise"), all.disguise().host(), all.disguise().sendPort());
    return candidates;
}

}  // namespace

void registerProjectSettingsWindow(WindowRegistry& registry, AppManagers& managers)
{
    // The factory runs later and copies this pointer, not the managers, which must therefore live
    // as long as the factory and the sheet's callbacks can be called.
    AppManagers* all = &managers;
    // Becomes null when the registry is destroyed, which is why the callbacks test it before each
    // use.
    QPointer<WindowRegistry> windows(&registry);
    registry.registerWindow(QStringLiteral("project-settings"), [all, windows]() -> QWidget* {
        ProjectSettingsSheet::Managers shared;
        shared.appState = &all->appState();
        shared.project = &all->projectManager();
        shared.cues = &all->cueManager();
        shared.osc = &all->oscManager();
        shared.cloud = &all->notesCloudClient();
        shared.account = &all->accountManager();
        shared.configuredTargets = [all] { return configuredOSCTargets(*all); };
        shared.close = [windows] {
            if (windows)
                windows->close(QStringLiteral("project-settings"));
        };
        // Decided when the sheet is built: if "new-show" is not registered by then, newShow stays
        // empty for that sheet.
        if (windows && windows->isRegistered(QStringLiteral("new-show")))
            shared.newShow = [windows] {
                if (windows)
                    windows->open(QStringLiteral("new-show"));
            };
        shared.openSettings = [windows] {
            if (windows)
                windows->open(PreferencesWindow::windowID());
        };
        // Created anew on each call of the factory, with no parent passed here.
        return new ProjectSettingsSheet(shared);
    });
}

}  // namespace corvallet
