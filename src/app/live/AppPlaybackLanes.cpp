/*
 * Fills the playback screen's lane links with small closures over the application's shared
 * managers, and tells the screen when to ask them again. The closures keep no copy of a manager's
 * state: each reads it at the moment of the call, so a change signal only has to trigger a new
 * look. They hold their managers weakly, and once a manager is gone its links answer with "off",
 * an empty result or no action.
 */
#include "app/live/AppPlaybackLanes.h"

#include "account/AccountManager.h"
#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringNotesPanel.h"
#include "app/wiring/AppWiringNotesReel.h"
#include "links/QLabManager.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "osc/OSCManager.h"
#include "playback/FollowShowController.h"
#include "playback/PlayerManager.h"
#include "tracking/PSNPlaybackController.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

namespace corvallet {

void fillPlaybackLaneLinks(PlaybackLaneLinks& lanes, AppManagers& managers)
{
    lanes.openNotesReel = notesReelOpener(managers);
    const QPointer<FollowShowController> follow(&managers.followShow());
    // Turns one per-cue operation of the controller into a link, so the six fire buttons share a
    // single lifetime check. A cue fired after the controller is gone is dropped silently.
    const auto fire = [follow](void (FollowShowController::*operation)(const CueEvent&)) {
        return [follow, operation](const CueEvent& cue) {
            if (follow)
                (follow->*operation)(cue);
        };
    };
    lanes.fireLightingCueNow = fire(&FollowShowController::fireLightingCueNow);
    lanes.fireQLabCueNow = fire(&FollowShowController::fireQLabCueNow);
    lanes.fireQLabCueByNumberNow = fire(&FollowShowController::fireQLabCueByNumberNow);
    lanes.fireMilluminCueNow = fire(&FollowShowController::fireMilluminCueNow);
    lanes.firePixeraCueNow = fire(&FollowShowController::firePixeraCueNow);
    lanes.fireDisguiseCueNow = fire(&FollowShowController::fireDisguiseCueNow);

    const QPointer<OSCManager> osc(&managers.oscManager());
    lanes.consoleOutEnabled = [osc] { return osc && osc->consoleOutEnabled(); };
    const QPointer<QLabManager> qlab(&managers.qlab());
    lanes.qlabAnyLinkConnected = [qlab] { return qlab && qlab->anyConnected(); };
    // Keyed by cue id and limited to cues whose source is QLab. Should an id be listed twice, the
    // later entry replaces the earlier one.
    lanes.qlabProgressByUID = [qlab] {
        QHash<QString, double> progress;
        if (!qlab)
            return progress;
        for (const QLabRunningCue& cue : qlab->allRunningCues())
            if (cue.source == CueSource::qlab)
                progress.insert(cue.id, cue.percentElapsed);
        return progress;
    };
    const QPointer<PlayerManager> player(&managers.player());
    lanes.rebuildWaveform = [player] {
        if (player)
            player->buildWaveform();
    };

    const QPointer<AccountManager> account(&managers.accountManager());
    lanes.isSignedIn = [account] { return account && account->isSignedIn(); };
    // No token is the answer both when the manager is gone and when it has none to give.
    lanes.accessToken = [account]() -> std::optional<QString> { return account ? account->accessToken() : std::nullopt; };

    // The notes tab's cloud still folder: the notes server's own rule.
    const QPointer<NotesServer> notes(&managers.notesServer());
    lanes.cloudSnapshotFolder = [notes](const QString& code) -> std::optional<QString> {
        return notes ? notes->cloudSnapshotFolder(code) : std::nullopt;
    };

    const QPointer<PSNPlaybackController> tracking(&managers.psnPlayback());
    lanes.trackingLoaded = [tracking] { return tracking && tracking->isLoaded(); };

    // The Notes tab's list.
    fillNotesPanelLinks(lanes, managers);
}

void watchPlaybackLaneLinks(PlaybackView& view, AppManagers& managers)
{
    // The view is also the context object of the connections below, so they end with it and need
    // no disconnecting.
    const auto refresh = [screen = QPointer<PlaybackView>(&view)] {
        if (screen)
            screen->linksChanged();
    };
    QObject::connect(&managers.oscManager(), &OSCManager::settingsChanged, &view, refresh);
    QObject::connect(&managers.qlab(), &QLabManager::changed, &view, refresh);
    QObject::connect(&managers.accountManager(), &AccountManager::isSignedInChanged, &view, refresh);
    QObject::connect(&managers.psnPlayback(), &PSNPlaybackController::loadedChanged, &view, refresh);
    // The lanes' fire buttons report through the controller's toasts, which
    // the screen shows itself.
}

}  // namespace corvallet
