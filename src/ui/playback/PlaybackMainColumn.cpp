/*
 * Lays out the playback screen's main column once in the constructor and afterwards brings it up
 * to date through refresh(). Each refresh reads the player, the cue manager, the application state
 * and the view again and sets texts and visibility from them, so the column keeps hardly any state
 * of its own. Buttons, keys and dropped files go the other way, as calls on the PlaybackView. The
 * picture and the expanded stage share one place in the column, and fullscreen leaves just the
 * picture area visible.
 */
#include "ui/playback/PlaybackMainColumn.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "playback/PlaybackAnnotationOverlay.h"
#include "playback/PlayerManager.h"
#include "ui/kit/KeyMap.h"
#include "ui/kit/OverlayHost.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/playback/MissingFileCard.h"
#include "ui/playback/PlaybackKeyCommands.h"
#include "ui/playback/PlaybackLoadingCard.h"
#include "ui/playback/PlaybackPlayerView.h"
#include "ui/playback/PlaybackRestoredBanner.h"
#include "ui/playback/PlaybackRulerRow.h"
#include "ui/playback/PlaybackToolbar.h"
#include "ui/playback/PlaybackView.h"
#include "ui/timeline/TrackpadScrubCatcher.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The suffix is compared in lower case, so "Take.MOV" passes, while "take.mov.part" has the suffix
// "part" and is refused. Remote URLs are refused whatever their ending.
bool mainColumnAcceptsFile(const QUrl& url)
{
    const QString suffix = QFileInfo(url.toLocalFile()).suffix().toLower();
    return url.isLocalFile() && (suffix == QLatin1String("mov") || suffix == QLatin1String("mp4"));
}

// The timeline section's ultra-thin ground.
class TimelineSectionGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill is slightly transparent, so a little of what lies behind the section shows through.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::withOpacity(Palette::gray10(), 0.9));
    }
};

}  // namespace

// The view is held by reference and has to outlive the column. Both cards come from the caller and
// must not be null, as refresh() uses them without a test.
PlaybackMainColumn::PlaybackMainColumn(PlaybackView& view, MissingFileCard* missingCard,
                                       PlaybackLoadingCard* preparingCard, QWidget* parent)
    : QWidget(parent), m_view(view), m_missingCard(missingCard), m_preparingCard(preparingCard)
{
    setObjectName(QStringLiteral("playbackMainColumn"));
    // Focus arrives by click as well as by Tab, which keyPressEvent() depends on; the focus ring
    // macOS would draw is switched off below.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topBar = new QWidget;
    topBar->setObjectName(QStringLiteral("playbackTopBar"));
    // A plain QWidget does not paint its palette's Window colour unless this is set.
    topBar->setAutoFillBackground(true);
    QPalette barPalette = topBar->palette();
    barPalette.setColor(QPalette::Window, QColor::fromRgbF(0.07, 0.07, 0.07));
    topBar->setPalette(barPalette);
    auto* topRow = new QHBoxLayout(topBar);
    topRow->setContentsMargins(12, 5, 12, 5);
    topRow->setSpacing(8);
    m_library = new QPushButton(QStringLiteral("Library"));
    m_library->setObjectName(QStringLiteral("libraryButton"));
    m_library->setFlat(true);
    m_library->setIcon(SymbolIcon::icon(QStringLiteral("chevron.left"), Palette::secondary()));
    m_library->setIconSize(QSize(10, 10));
    m_library->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    m_library->setToolTip(QStringLiteral("Close recording and return to library"));
    connect(m_library, &QPushButton::clicked, this, [this] { m_view.closeRecording(); });
    topRow->addWidget(m_library);
    topRow->addStretch(1);
    m_fileName = new PlainLabel;
    m_fileName->setObjectName(QStringLiteral("playbackFileName"));
    m_fileName->setFont(Typography::monospacedFont(11));
    // The same 400 pixels that refresh() shortens the name to; keep the two equal.
    m_fileName->setMaximumWidth(400);
    QPalette tertiary = m_fileName->palette();
    tertiary.setColor(QPalette::WindowText, Palette::tertiary());
    m_fileName->setPalette(tertiary);
    topRow->addWidget(m_fileName);
    topRow->addStretch(1);
    column->addWidget(topBar);

    m_backupBanner = new PlaybackRestoredBanner(PlaybackRestoredBanner::Kind::backup);
    m_healBanner = new PlaybackRestoredBanner(PlaybackRestoredBanner::Kind::sidecar);
    column->addWidget(m_backupBanner);
    column->addWidget(m_healBanner);
    // The outer widget carries the margins and the inner one the border and fill. Hiding the outer
    // one therefore takes the spacing out of the column too.
    m_projectCard = new QWidget;
    m_projectCard->setObjectName(QStringLiteral("projectSuggestionCard"));
    auto* cardMargins = new QVBoxLayout(m_projectCard);
    cardMargins->setContentsMargins(12, 10, 12, 4);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("projectSuggestion"));
    // The id selector keeps the border and fill on the card itself instead of on each child. Each
    // arg() replaces every occurrence of its placeholder, so three values serve both colours.
    card->setStyleSheet(QStringLiteral("#projectSuggestion { background: rgba(%1,%2,%3,0.12); border: 1px solid rgba(%1,%2,%3,0.35); "
                                       "border-radius: 8px; } QLabel { background: transparent; }")
                            .arg(Palette::accentBlue().red())
                            .arg(Palette::accentBlue().green())
                            .arg(Palette::accentBlue().blue()));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(12, 8, 12, 8);
    cardRow->setSpacing(10);
    auto* cardIcon = new PlainLabel;
    cardIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("rectangle.on.rectangle.angled"),
                                           SymbolIcon::boxSizeForPointSize(14), Palette::accentBlue()));
    cardRow->addWidget(cardIcon);
    auto* cardTexts = new QVBoxLayout;
    cardTexts->setSpacing(2);
    m_projectTitle = new PlainLabel;
    m_projectTitle->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    m_projectDetail = new PlainLabel;
    m_projectDetail->setFont(Typography::systemFont(11));
    m_projectDetail->setWordWrap(true);
    QPalette detailPalette = m_projectDetail->palette();
    detailPalette.setColor(QPalette::WindowText, Palette::secondary());
    m_projectDetail->setPalette(detailPalette);
    cardTexts->addWidget(m_projectTitle);
    cardTexts->addWidget(m_projectDetail);
    cardRow->addLayout(cardTexts, 1);
    cardRow->addSpacing(8);
    auto* openProject = new QPushButton(QStringLiteral("Open Project"));
    openProject->setObjectName(QStringLiteral("openSuggestedProject"));
    openProject->setDefault(true);
    auto* stay = new QPushButton(QStringLiteral("Stay Here"));
    stay->setObjectName(QStringLiteral("stayInProject"));
    connect(openProject, &QPushButton::clicked, this, [this] { m_view.openSuggestedProject(); });
    connect(stay, &QPushButton::clicked, this, [this] { m_view.dismissProjectSuggestion(); });
    cardRow->addWidget(openProject);
    cardRow->addWidget(stay);
    cardMargins->addWidget(card);
    // Stays hidden until refresh() finds a suggested project.
    m_projectCard->hide();
    column->addWidget(m_projectCard);

    m_followBanner = new QWidget;
    m_followBanner->setObjectName(QStringLiteral("followShowBanner"));
    m_followBanner->setStyleSheet(QStringLiteral("#followShowBanner { background: rgb(%1,%2,%3); border: 1px solid rgba(0,0,0,0.18); "
                                                 "border-radius: 10px; } QLabel { color: black; background: transparent; }")
                                      .arg(Palette::accentBlue().red())
                                      .arg(Palette::accentBlue().green())
                                      .arg(Palette::accentBlue().blue()));
    auto* followRow = new QHBoxLayout(m_followBanner);
    followRow->setContentsMargins(14, 10, 14, 10);
    followRow->setSpacing(10);
    auto* bolt = new PlainLabel;
    bolt->setPixmap(SymbolIcon::pixmap(QStringLiteral("bolt.trianglebadge.exclamationmark.fill"),
                                       SymbolIcon::boxSizeForPointSize(16), Qt::black));
    followRow->addWidget(bolt);
    auto* followTexts = new QVBoxLayout;
    followTexts->setSpacing(2);
    auto* followTitle = new PlainLabel(QStringLiteral("FOLLOW SHOW ACTIVE"));
    followTitle->setFont(Typography::monospacedFont(11, Typography::Weight::Black));
    followTexts->addWidget(followTitle);
    auto* followDetail = new PlainLabel(QStringLiteral("Live cues are being sent to connected devices"));
    followDetail->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
    followTexts->addWidget(followDetail);
    followRow->addLayout(followTexts);
    followRow->addStretch(1);
    m_disableFollow = new QPushButton(QStringLiteral("DISABLE"));
    m_disableFollow->setObjectName(QStringLiteral("disableFollowShow"));
    m_disableFollow->setFont(Typography::monospacedFont(10, Typography::Weight::Black));
    m_disableFollow->setStyleSheet(QStringLiteral("QPushButton { color: black; background: rgba(0,0,0,0.16); "
                                                  "border: none; border-radius: 11px; padding: 5px 10px; }"));
    // Goes through the view, whose followShowEnabled() decides in refresh() whether the banner is
    // shown.
    connect(m_disableFollow, &QPushButton::clicked, this, [this] { m_view.setFollowShowEnabled(false); });
    followRow->addWidget(m_disableFollow);
    auto* followHolder = new QWidget;
    auto* followMargins = new QVBoxLayout(followHolder);
    followMargins->setContentsMargins(12, 10, 12, 8);
    followMargins->addWidget(m_followBanner);
    // From here on the member names the holder with its margins, not the coloured banner inside
    // it, so that hiding it leaves no gap. The style sheet still finds the inner widget by its
    // object name.
    m_followBanner = followHolder;
    column->addWidget(followHolder);

    m_pictureArea = new QWidget;
    m_pictureArea->setObjectName(QStringLiteral("playbackPictureArea"));
    // Lets the picture give up its height first when the window gets small or several banners are
    // showing.
    m_pictureArea->setMinimumHeight(0);
    // The scrub catcher shares the picture's cell, behind it: sideways swipes
    // over the picture scrub the take, everything else reaches the picture.
    auto* pictureStack = new QGridLayout(m_pictureArea);
    pictureStack->setContentsMargins(0, 0, 0, 0);
    m_scrubCatcher = new TrackpadScrubCatcher(view.trackpadScrubConfiguration(), nullptr, view.links().scheduler);
    m_scrubCatcher->setObjectName(QStringLiteral("playbackPictureScrubCatcher"));
    pictureStack->addWidget(m_scrubCatcher, 0, 0);
    m_player = new PlaybackPlayerView(view.links().player);
    pictureStack->addWidget(m_player, 0, 0);
    m_scrubCatcher->lower();
    m_pictureOverlays = new OverlayHost(m_pictureArea);
    // Both cards use the same centred placement over the picture; refresh() decides which is
    // presented.
    OverlayHost::Placement centred;
    centred.alignment = Qt::AlignCenter;
    centred.sideDistance = 24;
    m_pictureOverlays->addOverlay(m_missingCard, centred);
    m_pictureOverlays->addOverlay(m_preparingCard, centred);
    column->addWidget(m_pictureArea, 1);
    // Has the same stretch as the picture area. As refresh() shows one of the two at a time, the
    // stage gets the room the picture had.
    m_stageArea = new QWidget;
    m_stageArea->setObjectName(QStringLiteral("playbackStageArea"));
    auto* stageStack = new QVBoxLayout(m_stageArea);
    stageStack->setContentsMargins(0, 0, 0, 0);
    m_stageArea->hide();
    column->addWidget(m_stageArea, 1);

    // Groups the waveform row, the timeline, the ruler and the toolbar, so fullscreen can hide
    // them with one call.
    m_timelineSection = new TimelineSectionGround;
    m_timelineSection->setObjectName(QStringLiteral("playbackTimelineSection"));
    auto* section = new QVBoxLayout(m_timelineSection);
    section->setContentsMargins(16, 10, 16, 10);
    section->setSpacing(8);
    m_waveformRow = new QWidget;
    auto* waveformRow = new QHBoxLayout(m_waveformRow);
    waveformRow->setContentsMargins(4, 0, 4, 0);
    waveformRow->setSpacing(8);
    auto* spinner = new Spinner(Spinner::Size::Mini);
    spinner->setColor(Palette::accentBlue());
    waveformRow->addWidget(spinner);
    auto* building = new PlainLabel(QStringLiteral("Building waveform…"));
    building->setFont(Typography::monospacedFont(10, Typography::Weight::Semibold));
    QPalette accent = building->palette();
    accent.setColor(QPalette::WindowText, Palette::accentBlue());
    building->setPalette(accent);
    waveformRow->addWidget(building);
    waveformRow->addStretch(1);
    // Shown by refresh() while the player is building a waveform.
    m_waveformRow->hide();
    section->addWidget(m_waveformRow);
    // The timeline comes from a factory that may be unset or return null. The section then simply
    // has no timeline, and updateTimeline() returns early.
    if (view.links().timeline.make)
        m_timeline = view.links().timeline.make(m_timelineSection);
    if (m_timeline)
        section->addWidget(m_timeline);
    m_ruler = new PlaybackRulerRow(view);
    section->addWidget(m_ruler);
    m_toolbar = new PlaybackToolbar(view);
    section->addWidget(m_toolbar);
    column->addWidget(m_timelineSection);
}

// Can be called on its own, without the rest of refresh(). The counter goes up only when inputs
// were really handed over, not on the early return.
void PlaybackMainColumn::updateTimeline()
{
    if (!m_timeline || !m_view.links().timeline.update)
        return;
    // The timeline takes no mouse or key input until the view reports playback as ready.
    m_timeline->setEnabled(m_view.isPlaybackReady());
    m_view.links().timeline.update(m_timeline, m_view.timelineInputs());
    ++m_timelineUpdates;
}

// Safe to repeat, since it sets everything from current values. Without a player or a cue manager
// it returns before changing anything; a missing AppState merely means no fullscreen, no open show
// name and no loading URL.
void PlaybackMainColumn::refresh()
{
    PlayerManager* player = m_view.links().player;
    CueManager* cues = m_view.links().cueManager;
    AppState* state = m_view.links().appState;
    if (!player || !cues)
        return;
    const bool fullscreen = state && state->isFullscreenOverlay();

    // The expanded stage takes the picture's place (with the tracking
    // services only); the picture, its overlays and its scrub go with it.
    const auto& makeStage = m_view.links().lanes.makeStagePanel;
    const bool stage = m_view.stageExpanded() && makeStage && !fullscreen;
    // The stage is made on first use and then kept, so collapsing hides it and expanding again
    // shows the same widget. If the factory returns null, the next refresh with the stage expanded
    // tries again.
    if (stage && !m_stage) {
        m_stage = makeStage(m_view, false, m_stageArea);
        if (m_stage)
            m_stageArea->layout()->addWidget(m_stage);
    }
    // Both lines ask for an existing stage as well, so a factory that returned nothing leaves the
    // picture in place instead of an empty area.
    m_stageArea->setVisible(stage && m_stage);
    m_pictureArea->setVisible(!(stage && m_stage));

    const std::optional<QUrl> loaded = player->loadedURL();
    // Drops only the last suffix, so "Show.01.mov" is shown as "Show.01". With nothing loaded the
    // text is empty and the label is hidden.
    const QString stem = loaded ? QFileInfo(loaded->toLocalFile()).completeBaseName() : QString();
    m_fileName->setText(m_fileName->fontMetrics().elidedText(stem, Qt::ElideMiddle, 400));
    m_fileName->setVisible(loaded.has_value());
    const std::optional<CueBackupStore::Backup> backup = cues->restoredFromBackup();
    m_backupBanner->setNotice(backup ? std::optional<QString>(backup->summary()) : std::nullopt);
    const std::optional<QString> heal = cues->healNotice();
    m_healBanner->setNotice(heal);
    // The top bar is not kept as a member and is reached as the label's parent. Moving the label
    // into another container would make this line show and hide that container instead.
    const QWidget* top = m_fileName->parentWidget();
    const_cast<QWidget*>(top)->setVisible(!fullscreen);
    // Set after the notices, so that fullscreen has the last word on whether the banners appear.
    m_backupBanner->setVisible(!fullscreen && backup.has_value());
    m_healBanner->setVisible(!fullscreen && heal.has_value());
    m_followBanner->setVisible(!fullscreen && m_view.followShowEnabled());
    const std::optional<ProjectSuggestion::Match> suggestion = m_view.suggestedProject();
    m_projectCard->setVisible(!fullscreen && suggestion.has_value());
    // The texts are written only while there is a suggestion; without one the card is hidden and
    // may keep its earlier wording.
    if (suggestion) {
        const QString openShow = state ? state->showName() : QString();
        m_projectTitle->setText(QStringLiteral("This recording is from ") + suggestion->showName);
        m_projectDetail->setText(openShow + QStringLiteral(" is open. Opening ") + suggestion->showName
                                 + QStringLiteral(" loads its venue, layouts and team, and sends any notes you write to the right place."));
    }

    // The picture: dimmed under the missing-file card, the note's drawing
    // only while the Notes tab is shown.
    const std::optional<QString> missing = player->sourceUnavailableMessage();
    // One message drives the card, its presentation and the picture's opacity, so all three change
    // together.
    m_missingCard->setMessage(missing);
    m_pictureOverlays->setPresented(m_missingCard, missing.has_value());
    m_preparingCard->setFileName([&]() -> std::optional<QString> {
        if (state && state->playbackLoadingURL())
            return QFileInfo(state->playbackLoadingURL()->toLocalFile()).fileName();
        if (loaded)
            return QFileInfo(loaded->toLocalFile()).fileName();
        return std::nullopt;
    }());
    // Depends on the player's metadata loading alone; the name chosen above has no say in whether
    // the card appears.
    m_pictureOverlays->setPresented(m_preparingCard, player->isLoadingMetadata());
    m_player->setWindowOpacity(missing ? 0.18 : 1.0);
    m_player->setProperty("pictureOpacity", missing ? 0.18 : 1.0);
    // Worked out for the playhead's current time, so the drawing changes when refresh() runs after
    // the time or the right-hand tab has changed.
    const PlaybackAnnotationOverlay::Overlay overlay = PlaybackAnnotationOverlay::overlayAt(
        cues->notes(), player->currentTime(), m_view.rightPanelTab() == PlaybackRightTab::notes);
    m_player->setAnnotation(overlay.shapes, overlay.opacity);

    // The constructor handed over the configuration of that moment; this keeps the catcher in step
    // with the view.
    m_scrubCatcher->setConfig(m_view.trackpadScrubConfiguration());
    m_timelineSection->setVisible(!fullscreen);
    m_waveformRow->setVisible(player->isBuildingWaveform());
    m_ruler->refresh();
    m_toolbar->refresh();
    // Comes last, after the section's own visibility and rows are settled.
    updateTimeline();
}

// The key commands get the first say. A key they do not handle goes to QWidget, which ignores it
// so that it can travel on to the parent widget.
void PlaybackMainColumn::keyPressEvent(QKeyEvent* event)
{
    PlaybackKeyCommands::Key key;
    key.qtKey = event->key();
    // Characters are taken without the modifiers, which travel separately, so a command can test
    // the two independently.
    key.characters = KeyMap::charactersIgnoringModifiers(*event);
    key.modifiers = event->modifiers();
    // Tells the commands whether a key is being held down, so they can treat repeats differently
    // from a first press.
    key.isRepeat = event->isAutoRepeat();
    if (PlaybackKeyCommands::handle(m_view, key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Asks just for at least one URL; the file type is looked at in dropEvent().
void PlaybackMainColumn::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls() && !event->mimeData()->urls().isEmpty())
        event->acceptProposedAction();
}

// Takes the first URL and ignores the rest. Anything but a local mov or mp4 file ends here without
// opening a recording.
void PlaybackMainColumn::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    event->acceptProposedAction();
    const QUrl first = urls.first();
    if (!mainColumnAcceptsFile(first))
        return;
    // The column may be destroyed before the queued call runs; the pointer is then null and the
    // view is not reached through it.
    QPointer<PlaybackMainColumn> self(this);
    // Opened on a later turn, once the drop itself is over.
    QMetaObject::invokeMethod(
        this, [self, first] {
            if (self)
                self->m_view.loadRecording(first);
        },
        Qt::QueuedConnection);
}

}  // namespace corvallet
