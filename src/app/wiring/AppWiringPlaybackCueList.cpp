// The cue list of the take under review in the running application: the
// playback screen's lighting lane is the cue list panel (search, track
// filter, sections, exports), fed the lane's cues every time the screen's
// state changes, following the active cue while Follow Show is on, with a
// playhead label under it that reads the player four times a second.

#include "app/wiring/AppWiringPlaybackCueList.h"

#include "app/managers/AppManagers.h"
#include "cues/CueManager.h"
#include "playback/PlaybackScreenRules.h"
#include "playback/PlayerManager.h"
#include "ui/cuepanels/CueListPanel.h"
#include "ui/cuepanels/PlayheadLabel.h"
#include "ui/playback/PlaybackScreenLinks.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The panel's inputs from the screen as it is now.
CueListPanel::Inputs appPlaybackCueListInputs(PlaybackView& view, PlayerManager& player, CueManager& cues)
{
    QPointer<PlaybackView> screen(&view);
    CueListPanel::Inputs in;
    in.revision = view.cueListRevision();
    in.cues = PlaybackScreenRules::laneCues(PlaybackCueLane::lx, view.loadedCues(), cues.cues(), view.qlabNumberedOnly());
    in.onJump = [screen, &player](const CueEvent& cue) {
        if (!screen || !screen->isPlaybackReady())
            return;
        player.jumpToCue(cue);
        screen->setFocused();
    };
    in.onExportClip = [screen](const CueEvent& cue) {
        if (screen)
            screen->requestCueClipExport(cue);
    };
    in.canExportCues = view.isPlaybackReady();
    in.isFollowingShow = view.followShowEnabled();
    in.scrollTargetID = in.isFollowingShow ? cues.activeCueID() : std::nullopt;
    in.playheadNow = [&player] { return player.currentTime(); };
    const PlaybackLaneLinks& lanes = view.links().lanes;
    if (lanes.fireLightingCueNow && lanes.consoleOutEnabled && lanes.consoleOutEnabled())
        in.onGoToCueConsole = lanes.fireLightingCueNow;
    if (lanes.rebuildWaveform) {
        const std::function<void()> rebuild = lanes.rebuildWaveform;
        in.onRegenerateWaveform = [screen, rebuild] {
            if (screen && screen->isPlaybackReady())
                rebuild();
        };
    }
    return in;
}

}  // namespace

void fillAppPlaybackCueListLinks(PlaybackScreenLinks& links, AppManagers& managers)
{
    AppManagers* shared = &managers;
    links.makeCueLane = [shared](PlaybackCueLane lane, PlaybackView& view, QWidget* parent) -> QWidget* {
        if (lane != PlaybackCueLane::lx)
            return nullptr;
        PlayerManager* player = &shared->player();
        CueManager* cues = &shared->cueManager();
        auto* host = new QWidget(parent);
        host->setObjectName(QStringLiteral("playbackCueList"));
        auto* column = new QVBoxLayout(host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* panel = new CueListPanel(*cues, &shared->mainScheduler(), host);
        column->addWidget(panel, 1);
        auto* playhead = new PlayheadLabel([player] { return player->currentTime(); },
                                           [](double seconds) { return PlaybackScreenRules::formatElapsedTime(seconds); },
                                           &shared->mainScheduler(), host);
        playhead->setObjectName(QStringLiteral("playbackPlayheadLabel"));
        playhead->setContentsMargins(8, 0, 8, 4);
        column->addWidget(playhead, 0, Qt::AlignRight);
        QPointer<PlaybackView> screen(&view);
        const auto refresh = [screen, panel, player, cues] {
            if (screen)
                panel->setInputs(appPlaybackCueListInputs(*screen, *player, *cues));
        };
        QObject::connect(&view, &PlaybackView::stateChanged, panel, refresh);
        QObject::connect(cues, &CueManager::activeCueIDChanged, panel, refresh);
        QObject::connect(cues, &CueManager::cuesChanged, panel, refresh);
        refresh();
        return host;
    };
}

}  // namespace corvallet
