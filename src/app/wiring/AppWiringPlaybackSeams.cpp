/*
 * Fills the playback screen's links with calls into the trainer client, the notes cloud client and
 * the account manager, and turns their answers into the screen's own types. Calls that wait run as
 * coroutines started through spawnOnMain; the token and access requests report through `done`, the
 * sign-in reports nothing. A minted token is also copied into the cue manager's metadata before
 * `done` hears of it. The links hold managers as QPointers, so one that outlives its manager finds
 * null and does nothing or gives a fallback.
 */
#include "app/wiring/AppWiringPlaybackSeams.h"

#include "app/managers/AppManagers.h"
#include "account/AccountManager.h"
#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "foundation/Tasks.h"
#include "trainer/TrainerTokenClient.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

namespace corvallet {

namespace {

// The message travels with `failed` alone; the other outcomes carry an empty one. The return after
// the switch reports a value that matches no case as failed too.
OnlineTrainingRequest::Result appTrainingResult(const TrainerTokenClient::EnableOutcome& outcome)
{
    using From = TrainerTokenClient::Outcome;
    using To = OnlineTrainingRequest::Outcome;
    switch (outcome.outcome) {
    case From::enabled: return {To::enabled, {}};
    case From::alreadyEnabled: return {To::alreadyEnabled, {}};
    case From::noCues: return {To::noCues, {}};
    case From::notSignedIn: return {To::notSignedIn, {}};
    case From::failed: return {To::failed, outcome.message};
    }
    return {To::failed, outcome.message};
}

// The cue manager holds the open take's metadata and saves it whole: what the
// trainer client appended must be in it too, or the next save of the take
// would drop the token again.
void appTrainingAdopt(CueManager& cues, const QUrl& recording, const SidecarData& written)
{
    // Another take may have been opened while the request ran: with take B open, the token written
    // for take A must not land in B's metadata. An unset metadataVideoURL equals no path, so it
    // stops here as well.
    if (!cues.sidecarMeta || cues.metadataVideoURL != std::optional<QString>(recording.toLocalFile()))
        return;
    cues.sidecarMeta->trainerToken = written.trainerToken;
    cues.sidecarMeta->timingIntervals = written.timingIntervals;
    cues.sidecarMeta->showStartCue = written.showStartCue;
    cues.sidecarMeta->showEndCue = written.showEndCue;
}

}  // namespace

void fillAppPlaybackSeamLinks(PlaybackScreenLinks& links, AppManagers& managers)
{
    const QPointer<CueManager> cues(&managers.cueManager());
    links.lanes.mintTrainingToken = [cues](const QUrl& recording, const std::optional<QString>& accessToken,
                                           const OnlineTrainingRequest::Timing& timing,
                                           std::function<void(OnlineTrainingRequest::Result)> done) {
        TrainerTokenClient::ShowTiming show;
        show.intervals = timing.intervals;
        show.showStartCue = timing.showStartCue;
        show.showEndCue = timing.showEndCue;
        spawnOnMain([cues, recording, accessToken, show, done]() -> QCoro::Task<void> {
            QCoro::Task<TrainerTokenClient::EnableOutcome> enabling =
                TrainerTokenClient::enableOnlineTraining(recording, accessToken, show);
            const TrainerTokenClient::EnableOutcome outcome = co_await enabling;
            // The manager can be destroyed during the wait, so it is tested after the co_await.
            // Adopting comes first, so a save set off by `done` already carries the token.
            if (outcome.written && cues)
                appTrainingAdopt(*cues, recording, *outcome.written);
            done(appTrainingResult(outcome));
        });
    };

    const QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    links.lanes.cloudAccessDenial = [cloud]() -> std::optional<CloudAccessDenial> {
        if (!cloud || !cloud->cloudAccessDenial())
            return std::nullopt;
        const NotesCloudClient::CloudAccessDenial& denial = *cloud->cloudAccessDenial();
        return CloudAccessDenial{denial.code, denial.status, denial.noteCount};
    };
    links.lanes.requestAccess = [cloud](const QString& code, std::function<void(const QString&)> done) {
        spawnOnMain([cloud, code, done]() -> QCoro::Task<void> {
            // Stays the answer when the client is gone; otherwise the text half of the client's
            // reply replaces it, whether the bool half is true or false.
            QString answer = QStringLiteral("Network error, try again.");
            if (cloud) {
                QCoro::Task<std::pair<bool, QString>> asking = cloud->requestAccess(code);
                answer = (co_await asking).second;
            }
            done(answer);
        });
    };
    // The banner's "Sign in": the browser sign-in; the banner follows the
    // account's signed-in state when it ends.
    const QPointer<AccountManager> account(&managers.accountManager());
    links.lanes.signIn = [account] {
        spawnOnMain([account]() -> QCoro::Task<void> {
            if (!account)
                co_return;
            QCoro::Task<void> signingIn = account->signIn();
            co_await signingIn;
        });
    };
    links.clearCloudAccessDenial = [cloud] {
        // The code to clear is read from the denial itself, so the denial has to be there first.
        if (cloud && cloud->cloudAccessDenial())
            cloud->clearAccessDenial(cloud->cloudAccessDenial()->code);
    };
}

void watchAppPlaybackSeams(PlaybackView& view, AppManagers& managers)
{
    // The view is the connection's context, so Qt drops the connection when the view is destroyed.
    QObject::connect(&managers.notesCloudClient(), &NotesCloudClient::cloudAccessDenialChanged, &view,
                     [screen = QPointer<PlaybackView>(&view)] {
                         if (screen)
                             screen->linksChanged();
                     });
}

}  // namespace corvallet
