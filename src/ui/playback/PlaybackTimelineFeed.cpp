/*
 * Builds one snapshot of the open take for the timeline: plain values read from the player, cue
 * manager, audio setup and project, plus callbacks that carry the user's actions back. The values
 * are fixed when inputs() runs, while the callbacks look the view and its managers up again when
 * they fire, so a stale snapshot still acts on current objects. showSpans() works out the acts and
 * intervals separately and can be called without building the rest. Both return an empty result
 * while the player or the cue manager is missing.
 */
#include "ui/playback/PlaybackTimelineFeed.h"

#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "library/ThumbnailProvider.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>

#include <algorithm>

namespace corvallet {

TimelineScrubberInputs PlaybackTimelineFeed::inputs() const
{
    TimelineScrubberInputs in;
    PlayerManager* player = m_view.links().player;
    CueManager* cues = m_view.links().cueManager;
    if (!player || !cues)
        return in;
    // The callbacks stored below can outlive the view, so they hold this guarded pointer, which
    // turns null when the view is destroyed, and not m_view itself.
    QPointer<PlaybackView> self(&m_view);
    const auto ready = [self] { return self && self->isPlaybackReady(); };
    // The timeline never writes the time: its seeks come back through onSeek.
    in.currentTime = player->currentTime();
    in.isPlaying = player->isPlaying();
    in.duration = player->duration();
    in.cues = cues->lightingCues();
    // The main track key is filled in from two tracks upwards; with one track or none the field
    // keeps its default.
    if (cues->lxTracks().size() >= 2)
        in.mainLXTrackKey = cues->mainLXTrackKey();
    in.notes = cues->notes();
    in.fps = player->fps();
    in.waveformBins = player->waveformBins();
    // This is the address of the player's own data and not a copy, so the snapshot may be read
    // only while that data lives.
    in.waveformDetail = &player->waveformDetail();

    // Audio lanes of rows 0, 1 and 2 with a name that is not the LTC track.
    const QSet<int> shown = m_view.shownAudioLaneRows();
    // Without an audio setup both sets are empty, so no lane counts as muted, soloed or silenced.
    const QSet<int> muted = m_view.links().audioSetup ? m_view.links().audioSetup->playbackMutedRows() : QSet<int>();
    const QSet<int> solo = m_view.links().audioSetup ? m_view.links().audioSetup->playbackSoloRows() : QSet<int>();
    const QStringList names = player->playbackSourceNames();
    const QMap<int, QList<float>> trackBins = player->trackWaveforms();
    for (int row = 0; row < 3 && row < names.size(); ++row) {
        const QString name = names[row];
        // The match ignores case and finds the letters anywhere in the name. Skipped rows keep
        // their number: names "Band", "LTC", "Click" give lanes with row 0 and row 2, which keeps
        // the mute, solo and bin lookups by row correct.
        if (name.isEmpty() || name.toUpper().contains(QLatin1String("LTC")))
            continue;
        TimelineAudioLane lane;
        lane.row = row;
        lane.name = name;
        lane.shown = shown.contains(row);
        lane.muted = muted.contains(row);
        lane.solo = solo.contains(row);
        // A solo on one row silences the others. With solo = {1}, row 0 is silenced though not
        // muted; a row that is both muted and soloed stays silenced.
        lane.silenced = lane.muted || (!solo.isEmpty() && !lane.solo);
        // A row without computed bins gets an empty list here.
        lane.bins = trackBins.value(row);
        const QStringList buses = m_view.links().audioSetup ? m_view.links().audioSetup->busNames(row) : QStringList();
        lane.routeText = buses.isEmpty() ? QStringLiteral("Not routed to any output")
                                         : QStringLiteral("Routed to ") + buses.join(QStringLiteral(", "));
        in.audioLanes.append(lane);
    }
    in.onToggleLaneShown = [self](int row) {
        if (self)
            self->toggleAudioLaneShown(row);
    };
    // Mute and solo share one view call; the flag picks solo when true and mute when false.
    const auto toggleRow = [self](int row, bool soloRow) {
        if (self)
            self->toggleAudioLaneMix(row, soloRow);
    };
    in.onToggleLaneMute = [toggleRow](int row) { toggleRow(row, false); };
    in.onToggleLaneSolo = [toggleRow](int row) { toggleRow(row, true); };
    // ready() also proves that the view still exists, so self is used without a second check. The
    // view is told the new position after the seek.
    in.onSeek = [self, ready](double time) {
        if (!ready())
            return;
        self->links().player->seek(time, true);
        self->movedPlayheadTo(time);
    };
    in.onScrubPreview = [self, ready](double time) {
        if (ready())
            self->links().player->previewSeek(time);
    };
    in.trackpadScrub = m_view.trackpadScrubConfiguration();
    // The provider is set only when a take is ready at snapshot time; otherwise the function stays
    // empty, and a caller must test it before use.
    if (m_view.isPlaybackReady()) {
        in.thumbnailProvider = [self](double time, std::function<void(std::optional<QImage>)> done) {
            ThumbnailProvider* provider = self && self->links().player ? self->links().player->thumbnailProvider() : nullptr;
            // The player or its provider may have gone since the snapshot. The request is then
            // answered at once with no image, so the caller is not left waiting.
            if (!provider) {
                done(std::nullopt);
                return;
            }
            provider->requestFrame(time, std::move(done));
        };
    }
    in.hoverTimecode = [self](double time) {
        return self && self->links().player ? self->links().player->timecodeString(time)
                                            : QString::fromLatin1(PlayerManager::kNoTimecode);
    };
    // Cues are sorted into lanes by source. A media cue needs an end time to form a span, and
    // unnumbered QLab cues drop out while the view shows numbered ones only.
    for (const CueEvent& cue : cues->cues()) {
        if (isMediaServerSource(cue.source) && cue.endVideoTimestamp
            && !(m_view.qlabNumberedOnly() && PlaybackScreenRules::isUnnumberedQLabCue(cue)))
            in.mediaSpans.append(cue);
        if (isAudioSource(cue.source))
            in.audioCues.append(cue);
        if (cue.source == CueSource::psn)
            in.psnCues.append(cue);
    }
    const auto byTime = [](const CueEvent& a, const CueEvent& b) { return a.videoTimestamp < b.videoTimestamp; };
    // The stable sort keeps cues with equal times in the cue manager's order, so their sequence
    // does not change between snapshots. The media spans are left in the order they were found.
    std::stable_sort(in.audioCues.begin(), in.audioCues.end(), byTime);
    std::stable_sort(in.psnCues.begin(), in.psnCues.end(), byTime);
    for (const auto& [time, ltc] : player->ltcMarkers())
        in.ltcMarkers.append(LTCMarker{time, ltc});
    in.ltcSections = player->ltcSections();
    if (m_view.links().projectManager)
        in.timecodeSections = m_view.links().projectManager->timecodeSections();

    in.showSpans = showSpans();

    in.onMoveCuepoint = m_view.links().moveCuepoint;
    in.cuepointVideoTime = [self](const NoteEvent& note) -> std::optional<double> {
        return self && self->links().cueManager ? self->links().cueManager->cuepointVideoTime(note) : std::nullopt;
    };
    in.loopIn = player->loopIn();
    in.loopOut = player->loopOut();
    in.isLooping = player->isLooping();
    in.lastPlayStart = player->lastPlayStart();
    // The mark is taken from the player's position at the moment of the call, not from the
    // currentTime stored in this snapshot.
    in.onSetLoopIn = [self, ready] {
        if (ready())
            self->links().player->setLoopIn(self->links().player->currentTime());
    };
    in.onSetLoopOut = [self, ready] {
        if (ready())
            self->links().player->setLoopOut(self->links().player->currentTime());
    };
    // The source is checked before the loop point is read, and an unset loop point makes the call
    // do nothing.
    in.onGoToLoopIn = [self, ready] {
        if (ready() && self->links().player->checkSourceAvailable())
            if (const auto time = self->links().player->loopIn())
                self->links().player->seek(*time, true);
    };
    in.onGoToLoopOut = [self, ready] {
        if (ready() && self->links().player->checkSourceAvailable())
            if (const auto time = self->links().player->loopOut())
                self->links().player->seek(*time, true);
    };
    in.onToggleLoop = [self, ready] {
        if (ready())
            self->links().player->toggleLoop();
    };
    // Stopping and clearing the loop need a player but no ready take, unlike setting or toggling
    // it.
    in.onStopLoop = [self] {
        if (self && self->links().player)
            self->links().player->setLooping(false);
    };
    in.onClearLoop = [self] {
        if (self && self->links().player)
            self->links().player->clearLoop();
    };
    // Picking a cue opens the cues tab and then selects the lane that belongs to the cue's source.
    in.onSelectCue = [self](const CueEvent& cue) {
        if (!self)
            return;
        self->setRightPanelTab(PlaybackRightTab::cues);
        self->setCueLane(PlaybackScreenRules::laneForSource(cue.source));
    };
    in.onSelectNote = [self](const NoteEvent& note) {
        if (!self)
            return;
        self->setRightPanelTab(PlaybackRightTab::notes);
        self->setSelectedNoteID(note.id);
    };
    in.labelMode = m_view.timelineLabelMode();
    in.recordingDate = cues->recordingDate();
    for (const LXTrackInfo& track : cues->lxTracks())
        in.lxTrackLabels.insert(track.key, cues->lxTrackLabel(track.key, track.label));
    // A project that has not been given a file has no URL, and the fold scope then keeps its
    // default.
    if (m_view.links().projectManager && m_view.links().projectManager->projectURL())
        in.lxFoldScope = m_view.links().projectManager->projectURL()->toLocalFile();
    return in;
}

// Project timings are loaded first as the fallback and the take's sidecar then overwrites them, so
// the order of the two blocks sets the precedence.
QList<ShowSpan> PlaybackTimelineFeed::showSpans() const
{
    const PlayerManager* player = m_view.links().player;
    const CueManager* cues = m_view.links().cueManager;
    if (!player || !cues)
        return {};
    // Acts and intervals: the recording's own timing cues win over the project's.
    std::optional<double> startCue, endCue;
    QList<ShowIntervalTiming> intervals;
    if (m_view.links().projectManager) {
        startCue = m_view.links().projectManager->showStartCue();
        endCue = m_view.links().projectManager->showEndCue();
        intervals = m_view.links().projectManager->timingIntervals();
    }
    if (const std::optional<SidecarData>& sidecar = cues->sidecarMeta) {
        // The three timings are replaced independently. A sidecar holding just a start cue changes
        // the start and leaves the project's end cue and intervals in force.
        if (sidecar->showStartCue)
            startCue = sidecar->showStartCue;
        if (sidecar->showEndCue)
            endCue = sidecar->showEndCue;
        // An empty interval list counts as absent, so it does not wipe out the project's
        // intervals.
        if (sidecar->timingIntervals && !sidecar->timingIntervals->isEmpty())
            intervals = *sidecar->timingIntervals;
    }
    return ShowSpan::compute(cues->cues(), startCue, intervals, endCue, cues->mainLXTrackKey(), player->duration());
}

}  // namespace corvallet
