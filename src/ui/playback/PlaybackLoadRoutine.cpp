/*
 * Loads one recording in three hops: start() fills a shared LoadRun and posts to the main loop, a
 * folder queue reads the metadata off the main thread, and loadRoutineAfterRead() carries on back
 * on the main thread. The URL in AppState acts as the ticket for the whole run. It is compared
 * after each hop and after the calls that publish cues or load the player, and a run that lost it
 * stops there. Past the player load there is no further check, so the remaining steps run through
 * to finish().
 */
#include "ui/playback/PlaybackLoadRoutine.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLog.h"
#include "model/SidecarData.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "project/ProjectSuggestion.h"
#include "ui/kit/HandBackOf.h"
#include "ui/playback/PlaybackView.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <memory>

namespace corvallet {

namespace {

// Compares local paths, so nothing loaded counts as a different file. The delayed seek and
// auto-play use it to notice that another recording was loaded during their wait.
bool loadSameFile(const std::optional<QUrl>& loaded, const QUrl& url)
{
    return loaded && loaded->toLocalFile() == url.toLocalFile();
}

// Everything one opening needs, held weakly: the screen may go (a mode
// change) while the read runs, and the managers outlive it.
struct LoadRun {
    QPointer<PlaybackView> view;
    QPointer<AppState> state;
    QPointer<PlayerManager> player;
    QPointer<CueManager> cues;
    QPointer<ProjectManager> project;
    QPointer<AudioSetupManager> audio;
    PlaybackScreenLinks links;
    Scheduler* scheduler = nullptr;
    QUrl url;
    std::optional<double> startAt;
    bool autoPlay = false;

    // A vanished AppState counts as stale too, so a run that passed this test may dereference
    // state directly afterwards.
    bool stale() const { return !state || state->playbackLoadingURL() != std::optional<QUrl>(url); }
    // Called on every way out of the posted steps. An overtaken run may call it as well, because
    // the clearing leaves a marker that names another URL alone.
    void finish() const
    {
        if (state)
            PlaybackLoadRoutine::clearPlaybackLoadingMarker(*state, url);
    }
};

// Declared ahead because the hand-back in start() calls it before its definition further down.
void loadRoutineAfterRead(const std::shared_ptr<LoadRun>& run, const CueManager::MetadataRead& read);

}  // namespace

bool PlaybackLoadRoutine::hasMetadata(const SidecarData* sidecar)
{
    if (!sidecar)
        return false;
    // A list that is present but empty does not count: with no tracks, an empty show name and no
    // channel map the answer is false. A channel map counts by being present, whatever it holds.
    if (sidecar->audioTracks && !sidecar->audioTracks->isEmpty())
        return true;
    return !sidecar->showName.isEmpty() || sidecar->audioChannelMap.has_value();
}

void PlaybackLoadRoutine::clearPlaybackLoadingMarker(AppState& state, const QUrl& url)
{
    if (state.playbackLoadingURL() == std::optional<QUrl>(url))
        state.setPlaybackLoadingURL(std::nullopt);
}

void PlaybackLoadRoutine::start(PlaybackView& view, const QUrl& url, std::optional<double> startAt, bool autoPlay)
{
    // Shared by the lambdas of each hop, which keeps the run alive until the last of them is done,
    // even when the view is gone.
    auto run = std::make_shared<LoadRun>();
    run->view = &view;
    run->links = view.links();
    run->state = run->links.appState;
    run->player = run->links.player;
    run->cues = run->links.cueManager;
    run->project = run->links.projectManager;
    run->audio = run->links.audioSetup;
    run->scheduler = &view.scheduler();
    run->url = url;
    run->startAt = startAt;
    run->autoPlay = autoPlay;
    if (!run->cues || !run->player)
        return;
    // Step 1 yields once: the routine starts on a later turn of the main loop.
    run->scheduler->post([run] {
        // The marker may have moved to another file between start() and this turn, so nothing is
        // read for a run already overtaken.
        if (run->stale() || !run->cues) {
            run->finish();
            return;
        }
        // The metadata is read (and healed from copies) off the main thread;
        // only its publication happens here.
        const QString path = run->url.toLocalFile();
        // Both are fetched here on the main thread and captured, so the worker lambda need not
        // touch the CueManager itself.
        const CueBackupStore backups = run->cues->cueBackupStore();
        const std::shared_ptr<const EmbeddedCueMetadataStore> store = run->cues->sharedMetadataStore();
        // Handed back while the application's state lives (the opening's
        // marker is its), whatever became of the screen meanwhile.
        FolderQueues::run(FolderQueues::folderOf(path), [run, path, backups, store, back = handBackOf(*run->state)] {
            CueManager::MetadataRead read = CueManager::readMetadata(path, backups, store);
            back.post([run, read = std::move(read)] { loadRoutineAfterRead(run, read); });
        });
    });
}

namespace {

void loadRoutineAfterRead(const std::shared_ptr<LoadRun>& run, const CueManager::MetadataRead& read)
{
    if (run->stale() || !run->cues || !run->player) {
        run->finish();
        return;
    }
    // Publishing comes before the player load. The marker is compared again afterwards, so that a
    // file opened meanwhile is not replaced in the player by this one.
    const QList<CueEvent> cues = run->cues->applyMetadataRead(read);
    if (run->stale()) {
        run->finish();
        return;
    }
    // A copy taken after the publication, so the later steps all work from the same sidecar.
    const std::optional<SidecarData> sidecar = run->cues->sidecarMeta;
    if (run->audio)
        run->audio->setPlaybackSourceNames(sidecar && sidecar->audioTracks ? *sidecar->audioTracks : QStringList());
    // The cue list and the timecode markers below follow the load, and the stale check between
    // them keeps this run's cues off the screen of another file.
    run->player->load(run->url);
    if (run->stale()) {
        run->finish();
        return;
    }
    if (run->view)
        run->view->setLoadedCues(PlaybackScreenRules::firableCues(cues));
    run->player->reloadLTCMarkers();

    // The deferred start: a transport action of the operator within the
    // 0.4 s moves the generation on and so cancels the auto-play.
    const QUrl url = run->url;
    // The delayed lambdas capture these weak pointers and the URL instead of the run, and test
    // them again when they fire.
    QPointer<PlayerManager> player = run->player;
    QPointer<AppState> state = run->state;
    // A start position wins over auto-play: when both are given, the seek alone is scheduled.
    if (run->startAt) {
        const double time = *run->startAt;
        run->scheduler->schedule(std::chrono::milliseconds(400), [player, url, time] {
            if (player && loadSameFile(player->loadedURL(), url))
                player->seek(time, true);
        });
    } else if (run->autoPlay) {
        // Taken after load(), so changes made by the load are already counted. With 7 noted here,
        // a transport action that moves it to 8 makes the comparison fail and playback does not
        // start.
        const int generation = player->transportGeneration();
        run->scheduler->schedule(std::chrono::milliseconds(400), [player, state, url, generation] {
            if (!player || !state || !loadSameFile(player->loadedURL(), url))
                return;
            if (player->transportGeneration() != generation || state->modeState() != AppMode::playback
                || state->isRecording())
                return;
            player->play(false);
        });
    }

    // Channel routing, or the scan of a take that carries nothing at all.
    const bool metadata = PlaybackLoadRoutine::hasMetadata(sidecar ? &*sidecar : nullptr);
    // A channel sheet already waiting for this very file opens the routing even when the metadata
    // is complete.
    const bool sheetPending = run->view && run->view->pendingChannelSheetURL()
                           && loadSameFile(run->view->pendingChannelSheetURL(), url);
    // The two branches exclude each other. No sidecar leads to the routing and no scan; a sidecar
    // with a show name but no cues, notes or timecode sections leads to the scan.
    if (!metadata || sheetPending) {
        if (run->links.openChannelRouting)
            run->links.openChannelRouting(url);
    } else if (cues.isEmpty() && run->cues->notes().isEmpty() && run->cues->ltcSections().isEmpty()) {
        if (run->view)
            run->view->showInfoToast(QStringLiteral("No cue data found. Scanning the audio for timecode…"));
        if (run->links.scanAudioForTimecode)
            run->links.scanAudioForTimecode(url);
    }

    // A sidecar without a show name yields an empty string here, while no sidecar at all yields
    // nullopt.
    const std::optional<QString> showName = sidecar ? std::optional<QString>(sidecar->showName) : std::nullopt;
    if (run->state)
        run->state->addRecentRecording(url, showName, run->cues->recordingDate());

    if (run->project && run->state) {
        const QString fileName = QFileInfo(url.toLocalFile()).fileName();
        // Recordings are matched by file name alone, not by folder.
        bool listed = false;
        for (const ProjectRecording& recording : run->project->recordings())
            listed = listed || recording.filename == fileName;
        if (!listed) {
            QPointer<AppState> weakState = run->state;
            run->project->addRecordingFile(url, fileName, run->state->showName(), true,
                                           [weakState](const QString& notice) {
                                               if (weakState)
                                                   weakState->showTopBanner(notice, false, 15);
                                           });
        }
        if (const auto match = ProjectSuggestion::match(showName, run->state->showName(),
                                                        run->project->recentProjectURLs());
            match && run->view)
            run->view->setSuggestedProject(match);

        // The recording's timecode sections join the project's (by id).
        if (sidecar && sidecar->timecodeSections) {
            // Starts with the project's ids and grows with each addition, so a repeated id in the
            // sidecar is taken once. With A and B in the project and B, C, C in the sidecar, just
            // one C is added.
            QSet<QUuid> known;
            for (const TimecodeSection& section : run->project->timecodeSections())
                known.insert(section.id);
            QList<TimecodeSection> added;
            for (const TimecodeSection& section : *sidecar->timecodeSections)
                if (!known.contains(section.id)) {
                    added.append(section);
                    known.insert(section.id);
                }
            // Opening the same recording again finds its ids known, adds nothing and leaves the
            // project's dirty flag as it was.
            if (!added.isEmpty()) {
                run->project->setTimecodeSections(run->project->timecodeSections() + added);
                run->project->setIsDirty(true);
                applog::info(QStringLiteral("timecode"), QStringLiteral("Merged %1 section(s) from %2 into the project")
                                                             .arg(QString::number(added.size()),
                                                                  QFileInfo(url.toLocalFile()).fileName()));
            }
        }
    }

    if (run->view)
        run->view->setFocused();
    // Without a recording date no cloud notes are requested; a missing sidecar merely leaves out
    // the show code.
    if (const std::optional<QDateTime> date = run->cues->recordingDate(); date && run->links.fetchCloudNotes)
        run->links.fetchCloudNotes(sidecar ? sidecar->showCode : std::nullopt, *date);
    run->finish();
}

}  // namespace

}  // namespace corvallet
