// The usage events that follow the application state: a take started and
// stopped (the flag's value at wiring time and repeats dropped), playback
// entered, the stage display and live notes servers switched on (their value
// at wiring time counts, so a server enabled at launch is used in this run);
// and the internal menus rewritten for every signed-in account. The cloud
// notes playback poll follows the same rule (AppWiringCloudNotes.cpp).

#include "app/wiring/AppWiringUsageEvents.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "app/managers/AppSettingsKeys.h"
#include "foundation/Subscriptions.h"
#include "app/links/UsageEventLinks.h"
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServer.h"
#include "stagedisplay/CorvalletLiveServer.h"

#include <QPointer>

#include <memory>

namespace corvallet {

namespace {

// A switch's last value, so a repeat changes nothing.
struct LastValue {
    bool value = false;
    bool changedTo(bool now)
    {
        if (now == value)
            return false;
        value = now;
        return true;
    }
};

}  // namespace

void wireUsageEvents(AppManagers& managers, Subscriptions& subscriptions)
{
    AppState& state = managers.appState();
    UsageEventLinks* links = &managers.usageEventLinks();
    const QPointer<AppState> stateRef(&state);

    // The recording flag: the value at wiring time only sets the start point
    // of the comparison.
    auto recording = std::make_shared<LastValue>(LastValue{state.isRecording()});
    subscriptions.add(QObject::connect(&state, &AppState::isRecordingChanged, &state, [links, stateRef, recording] {
        if (stateRef && recording->changedTo(stateRef->isRecording()))
            links->recordingChanged(recording->value, monotonicSeconds());
    }));

    // Every mode, the present one included.
    const auto mode = [links, stateRef] {
        if (stateRef)
            links->modeChanged(stateRef->modeState());
    };
    subscriptions.add(QObject::connect(&state, &AppState::modeStateChanged, &state, mode));
    mode();

    CorvalletLiveServer& stageDisplay = managers.stageDisplay();
    auto stageEnabled = std::make_shared<LastValue>();
    const auto stage = [links, server = QPointer<CorvalletLiveServer>(&stageDisplay), stageEnabled] {
        if (server && stageEnabled->changedTo(server->enabled()))
            links->stageDisplayEnabledChanged(stageEnabled->value);
    };
    subscriptions.add(QObject::connect(&stageDisplay, &CorvalletLiveServer::changed, &stageDisplay, stage));
    stage();

    NotesServer& notesServer = managers.notesServer();
    auto notesEnabled = std::make_shared<LastValue>();
    const auto notes = [links, server = QPointer<NotesServer>(&notesServer), notesEnabled] {
        if (server && notesEnabled->changedTo(server->enabled()))
            links->liveNotesEnabledChanged(notesEnabled->value);
    };
    subscriptions.add(QObject::connect(&notesServer, &NotesServer::enabledChanged, &notesServer, notes));
    notes();

    // The internal menus: written for every account, the present one included;
    // only an address the identity token vouches for counts.
    AccountManager& account = managers.accountManager();
    UserDefaults& defaults = managers.defaults();
    const auto internalMenus = [&defaults, accountRef = QPointer<AccountManager>(&account)] {
        if (!accountRef)
            return;
        UsageEventLinks::applyInternalMenus(
            defaults, accountRef->userEmailVerified() ? accountRef->userEmail() : std::nullopt,
            defaults.stringValue(QLatin1String(AppSettingsKeys::internalMenusAddress)).value_or(QString()));
    };
    subscriptions.add(QObject::connect(&account, &AccountManager::userEmailChanged, &account, internalMenus));
    internalMenus();
}

}  // namespace corvallet
