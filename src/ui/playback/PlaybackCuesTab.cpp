/*
 * Stacks one page for each cue lane under a picker and keeps both in step with the playback view.
 * The picker lists the lanes on offer while the stack holds them all, so a lane can have a
 * different index in the two. A pick goes to the view as a lane value, and the page itself is
 * switched in refresh(), which also refills the lane being shown. A panel's fire button comes back
 * through fireCueNow(), which looks up the matching function in the view's links.
 */
#include "ui/playback/PlaybackCuesTab.h"
#include "ui/kit/PlainToolTip.h"

#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackCueLanePanel.h"
#include "ui/playback/PlaybackCuepointsLane.h"
#include "ui/playback/PlaybackView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

PlaybackCuesTab::PlaybackCuesTab(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackCuesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_picker = new SegmentedControl;
    m_picker->setObjectName(QStringLiteral("cueLanePicker"));
    auto* pickerRow = new QWidget;
    pickerRow->setObjectName(QStringLiteral("cueLanePickerRow"));
    auto* pickerLayout = new QVBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(8, 6, 8, 6);
    pickerLayout->addWidget(m_picker);
    // The picker sits on the card colour over a hairline.
    pickerRow->setAutoFillBackground(true);
    QPalette rowPalette = pickerRow->palette();
    rowPalette.setColor(QPalette::Window, Palette::gray10());
    pickerRow->setPalette(rowPalette);
    auto* hairline = new QWidget(pickerRow);
    hairline->setFixedHeight(1);
    hairline->setAutoFillBackground(true);
    QPalette hairlinePalette = hairline->palette();
    hairlinePalette.setColor(QPalette::Window, Palette::white10());
    hairline->setPalette(hairlinePalette);
    pickerLayout->addSpacing(6);
    pickerLayout->addWidget(hairline);
    // Drops the bottom margin so that the hairline lies on the row's lower edge; the gap it gave
    // now sits above the hairline through addSpacing(6).
    pickerLayout->setContentsMargins(8, 6, 8, 0);
    column->addWidget(pickerRow);
    m_lanes = new QStackedWidget;
    // Pages are added in the order of allCueLanes(), one per lane without gaps. laneContent() and
    // refresh() use a lane's position in that list as its page index, so skipping or reordering a
    // page here would show the wrong lane.
    for (PlaybackCueLane lane : PlaybackScreenRules::allCueLanes()) {
        // A view from the links wins. With no factory, or when it returns null for this lane, the
        // tab builds its own content below.
        QWidget* content = view.links().makeCueLane ? view.links().makeCueLane(lane, view, m_lanes) : nullptr;
        if (!content && lane == PlaybackCueLane::cuepoints) {
            content = new PlaybackCuepointsLane(view);
        } else if (!content) {
            PlaybackCueLanePanel::Actions actions;
            actions.onJump = [this](const CueEvent& cue) { jumpToCue(cue); };
            actions.onFire = [this](PlaybackCueLaneSetup::Fire fire, const CueEvent& cue) { fireCueNow(fire, cue); };
            actions.onExportClip = [this](const CueEvent& cue) { m_view.requestCueClipExport(cue); };
            actions.onRegenerateWaveform = [this] {
                if (!m_view.isPlaybackReady())
                    return;
                // The link's rebuild takes precedence, and the player builds the waveform itself
                // when that link is empty. With neither, the request does nothing.
                if (m_view.links().lanes.rebuildWaveform)
                    m_view.links().lanes.rebuildWaveform();
                else if (m_view.links().player)
                    m_view.links().player->buildWaveform();
            };
            auto* panel = new PlaybackCueLanePanel(actions);
            panel->setObjectName(QStringLiteral("cueLanePanel") + PlaybackScreenRules::label(lane));
            panel->setToolTip(plainToolTip(PlaybackScreenRules::laneHelp(lane)));
            content = panel;
        }
        m_lanes->addWidget(content);
    }
    column->addWidget(m_lanes, 1);
    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        // The index counts the offered segments, not the stack's pages, so it is looked up in
        // m_offered.
        if (index >= 0 && index < m_offered.size())
            m_view.setCueLane(m_offered[index]);
    });
    refresh();
}

QWidget* PlaybackCuesTab::laneContent(PlaybackCueLane lane) const
{
    // A lane missing from the list gives index -1, for which the stack returns null.
    return m_lanes->widget(PlaybackScreenRules::allCueLanes().indexOf(lane));
}

PlaybackCueLanePanel* PlaybackCuesTab::lanePanel(PlaybackCueLane lane) const
{
    // The cast also gives null for the cuepoints lane and for a supplied view of another type, so
    // callers must test the result.
    return qobject_cast<PlaybackCueLanePanel*>(laneContent(lane));
}

PlaybackCuepointsLane* PlaybackCuesTab::cuepointsLane() const
{
    return qobject_cast<PlaybackCuepointsLane*>(laneContent(PlaybackCueLane::cuepoints));
}

void PlaybackCuesTab::refresh()
{
    const CueManager* cues = m_view.links().cueManager;
    // Without a cue manager the picker, the page and the lane's content stay as they were.
    if (!cues)
        return;
    const QList<PlaybackCueLane> offered =
        PlaybackScreenRules::availableCueLanes(m_view.loadedCues(), cues->cues(), cues->notes(), m_view.qlabNumberedOnly());
    if (offered != m_offered) {
        // m_offered has to change together with the segments, because the picker's handler reads
        // it by segment index.
        m_offered = offered;
        QList<SegmentedControl::Segment> segments;
        for (PlaybackCueLane lane : offered) {
            SegmentedControl::Segment segment;
            segment.title = PlaybackScreenRules::label(lane);
            segment.tag = QVariant(static_cast<int>(lane));
            segment.toolTip = PlaybackScreenRules::laneHelp(lane);
            segments.append(segment);
        }
        m_picker->setSegments(segments);
    }
    // Hides the whole row, hairline included, when there are no lanes or just one to choose from.
    m_picker->parentWidget()->setVisible(offered.size() > 1);
    // The view's lane may not be on offer. The picker then keeps its selection, while the stack
    // below still shows the view's lane.
    const int shown = offered.indexOf(m_view.cueLane());
    if (shown >= 0 && m_picker->currentIndex() != shown)
        m_picker->setCurrentIndex(shown);
    // Page indexes come from the full list. With lanes A, B and C of which A and C are offered, C
    // is segment 1 but page 2.
    m_lanes->setCurrentIndex(PlaybackScreenRules::allCueLanes().indexOf(m_view.cueLane()));
    // Hidden lanes are not refreshed here; they catch up when a later refresh finds them chosen.
    refreshLane(m_view.cueLane());
}

// Gathers the state of the view, cue manager, player and links, lets PlaybackCueLaneSetup::of()
// decide from it, then withdraws the fire actions that have no function behind them. Without a cue
// manager the cue list and the active IDs keep their defaults.
PlaybackCueLaneSetup PlaybackCuesTab::laneSetup(PlaybackCueLane lane) const
{
    const PlaybackScreenLinks& links = m_view.links();
    const PlaybackLaneLinks& lanes = links.lanes;
    PlaybackCueLaneSetup::Inputs in;
    in.lane = lane;
    in.loadedCues = m_view.loadedCues();
    if (links.cueManager) {
        in.cues = links.cueManager->cues();
        in.activeCueID = links.cueManager->activeCueID();
        in.activeAudioCueID = links.cueManager->activeAudioCueID();
        in.activeMediaCueID = links.cueManager->activeMediaCueID();
        in.activeFlyCueID = links.cueManager->activeFlyCueID();
    }
    in.qlabNumberedOnly = m_view.qlabNumberedOnly();
    // A fire button shows only where its operation is wired.
    in.consoleOutEnabled = lanes.fireLightingCueNow && lanes.consoleOutEnabled && lanes.consoleOutEnabled();
    // Each link is tested before it is called, since calling an empty std::function throws.
    in.qlabAnyLinkConnected = lanes.qlabAnyLinkConnected && lanes.qlabAnyLinkConnected();
    in.sourceAvailable = links.player && !links.player->sourceUnavailableMessage();
    in.playbackReady = m_view.isPlaybackReady();
    in.followShowEnabled = m_view.followShowEnabled();
    in.revision = m_view.cueListRevision();
    PlaybackCueLaneSetup setup = PlaybackCueLaneSetup::of(in);
    // A missing function turns the fire kind to none and does not switch to the other one: if qlab
    // was chosen and fireQLabCueNow is empty, no QLab button is offered even when
    // fireQLabCueByNumberNow is set.
    if (setup.qlabFire == PlaybackCueLaneSetup::Fire::qlab && !lanes.fireQLabCueNow)
        setup.qlabFire = PlaybackCueLaneSetup::Fire::none;
    if (setup.qlabFire == PlaybackCueLaneSetup::Fire::qlabByNumber && !lanes.fireQLabCueByNumberNow)
        setup.qlabFire = PlaybackCueLaneSetup::Fire::none;
    setup.offersMillumin = setup.offersMillumin && lanes.fireMilluminCueNow;
    setup.offersPixera = setup.offersPixera && lanes.firePixeraCueNow;
    setup.offersDisguise = setup.offersDisguise && lanes.fireDisguiseCueNow;
    return setup;
}

void PlaybackCuesTab::refreshLane(PlaybackCueLane lane)
{
    // The cuepoints lane reads its own rows and takes no setup.
    if (lane == PlaybackCueLane::cuepoints) {
        if (PlaybackCuepointsLane* points = cuepointsLane())
            points->refresh();
        return;
    }
    PlaybackCueLanePanel* panel = lanePanel(lane);
    if (!panel)
        return;
    const PlaybackCueLaneSetup setup = laneSetup(lane);
    const PlaybackLaneLinks& lanes = m_view.links().lanes;
    // Progress is asked for when the setup shows it and the link exists; otherwise the panel gets
    // an empty table.
    panel->setSetup(setup, setup.showsQLabProgress && lanes.qlabProgressByUID ? lanes.qlabProgressByUID()
                                                                              : QHash<QString, double>());
}

void PlaybackCuesTab::fireCueNow(PlaybackCueLaneSetup::Fire fire, const CueEvent& cue)
{
    const PlaybackLaneLinks& lanes = m_view.links().lanes;
    // Stays null for a value that matches no case, which then fires nothing.
    const std::function<void(const CueEvent&)>* operation = nullptr;
    switch (fire) {
    case PlaybackCueLaneSetup::Fire::none: return;
    case PlaybackCueLaneSetup::Fire::consoleGo: operation = &lanes.fireLightingCueNow; break;
    case PlaybackCueLaneSetup::Fire::qlab: operation = &lanes.fireQLabCueNow; break;
    case PlaybackCueLaneSetup::Fire::qlabByNumber: operation = &lanes.fireQLabCueByNumberNow; break;
    case PlaybackCueLaneSetup::Fire::millumin: operation = &lanes.fireMilluminCueNow; break;
    case PlaybackCueLaneSetup::Fire::pixera: operation = &lanes.firePixeraCueNow; break;
    case PlaybackCueLaneSetup::Fire::disguise: operation = &lanes.fireDisguiseCueNow; break;
    }
    // A copy: the operation may rebuild the screen.
    const std::function<void(const CueEvent&)> run = operation ? *operation : nullptr;
    // An operation that was never wired is empty and is skipped. Since the call may rebuild the
    // screen, no member of this tab should be used after it.
    if (run)
        run(cue);
}

void PlaybackCuesTab::jumpToCue(const CueEvent& cue)
{
    if (!m_view.isPlaybackReady())
        return;
    m_view.links().player->jumpToCue(cue);
    m_view.setFocused();
}

}  // namespace corvallet
