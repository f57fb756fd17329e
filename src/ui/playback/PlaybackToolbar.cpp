/*
 * Lays out the playback controls in one row and turns clicks into calls on the view, the player or
 * the app state. The constructor builds and connects the widgets once; refresh() then pulls the
 * current state and sets what is visible, enabled, coloured and described. Nothing here observes
 * the player or the view, so refresh() has to be called after a change for the row to show it. The
 * recent menu is the exception: it is rebuilt each time it is about to open.
 */
#include "ui/playback/PlaybackToolbar.h"
#include "ui/kit/PlainToolTip.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/ShowSpan.h"
#include "platform/desktop/Workspace.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/PlainLabel.h"
#include "ui/playback/PlaybackView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace corvallet {

PlaybackToolbar::PlaybackToolbar(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    // Buttons are made without a parent; adding them to the row, which is this widget's layout,
    // hands their ownership to the toolbar.
    const auto plain = [](const QString& symbol, const QString& tooltip, const QString& name) {
        auto* button = new QPushButton;
        button->setObjectName(name);
        button->setFlat(true);
        button->setIcon(SymbolIcon::icon(symbol, Palette::secondary()));
        button->setToolTip(plainToolTip(tooltip));
        return button;
    };
    m_open = plain(QStringLiteral("folder"), QStringLiteral("Open Recording (Ctrl+O)"), QStringLiteral("openRecording"));
    connect(m_open, &QPushButton::clicked, this, [this] { m_view.setShowFilePanel(true); });
    m_summary = plain(QStringLiteral("doc.richtext"), QStringLiteral("Export Session Summary PDF…"),
                      QStringLiteral("sessionSummary"));
    connect(m_summary, &QPushButton::clicked, this, [this] { m_view.openSessionSummary(); });
    // The tooltip is left empty because refresh() sets it, with wording that depends on whether
    // the in/out range is valid.
    m_clip = plain(QStringLiteral("scissors"), {}, QStringLiteral("clipExport"));
    connect(m_clip, &QPushButton::clicked, this, [this] { m_view.exportInOutClip(); });
    row->addWidget(m_open);
    row->addWidget(m_summary);
    row->addWidget(m_clip);
    // This stretch and the equal one after the transport share the spare width, which keeps the
    // transport between the left and right groups.
    row->addStretch(1);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(18);
    m_previousRecording = transportButton(QStringLiteral("chevron.left.2"), 14, QStringLiteral("Previous Recording in the Library"));
    m_previousNote = transportButton(QStringLiteral("text.bubble"), 14, QStringLiteral("Previous Note ([)"));
    m_previousCue = transportButton(QStringLiteral("backward.end.fill"), 20, QStringLiteral("Previous LX Cue ( < or , )"));
    m_playPause = transportButton(QStringLiteral("play.fill"), 22, QStringLiteral("Play / Pause (Space)"));
    // The fixed size keeps the neighbouring buttons in place when refresh() swaps the play and
    // pause icons.
    m_playPause->setFixedSize(40, 40);
    m_nextCue = transportButton(QStringLiteral("forward.end.fill"), 20, QStringLiteral("Next LX Cue ( > or . )"));
    m_nextNote = transportButton(QStringLiteral("text.bubble.fill"), 14, QStringLiteral("Next Note (])"));
    m_nextRecording = transportButton(QStringLiteral("chevron.right.2"), 14, QStringLiteral("Next Recording in the Library"));
    m_previousRecording->setObjectName(QStringLiteral("previousRecording"));
    m_previousNote->setObjectName(QStringLiteral("previousNote"));
    m_previousCue->setObjectName(QStringLiteral("previousCue"));
    m_playPause->setObjectName(QStringLiteral("playPause"));
    m_nextCue->setObjectName(QStringLiteral("nextCue"));
    m_nextNote->setObjectName(QStringLiteral("nextNote"));
    m_nextRecording->setObjectName(QStringLiteral("nextRecording"));
    for (QPushButton* button : {m_previousRecording, m_previousNote, m_previousCue, m_playPause, m_nextCue, m_nextNote,
                                m_nextRecording})
        transport->addWidget(button);
    row->addLayout(transport);

    // These pointers are read once and captured by the note and cue handlers below, so the view's
    // links must be filled in before the toolbar is built. Replacing a manager later would not
    // reach those handlers.
    PlayerManager* player = m_view.links().player;
    CueManager* cues = m_view.links().cueManager;
    // The argument is the direction of the step: -1 for the previous recording, 1 for the next.
    connect(m_previousRecording, &QPushButton::clicked, this, [this] { m_view.stepLibrary(-1); });
    connect(m_nextRecording, &QPushButton::clicked, this, [this] { m_view.stepLibrary(1); });
    // The notes are fetched when the button is clicked, so notes added since construction are
    // taken into account. The cue buttons do the same with the main lighting cues.
    connect(m_previousNote, &QPushButton::clicked, this, [player, cues] { player->jumpToPreviousNote(cues->notes()); });
    connect(m_nextNote, &QPushButton::clicked, this, [player, cues] { player->jumpToNextNote(cues->notes()); });
    connect(m_previousCue, &QPushButton::clicked, this,
            [player, cues] { player->jumpToPreviousCue(cues->mainLightingCues()); });
    connect(m_nextCue, &QPushButton::clicked, this, [player, cues] { player->jumpToNextCue(cues->mainLightingCues()); });
    connect(m_playPause, &QPushButton::clicked, this, [this] { m_view.togglePlayPause(); });
    row->addStretch(1);

    m_recent = new QToolButton;
    m_recent->setObjectName(QStringLiteral("recentRecordings"));
    m_recent->setAutoRaise(true);
    m_recent->setIcon(SymbolIcon::icon(QStringLiteral("clock.arrow.circlepath"), Palette::secondary()));
    m_recent->setFixedWidth(26);
    m_recent->setToolTip(QStringLiteral("Recordings you have opened lately"));
    // With InstantPopup a press opens the menu directly; the button has no action of its own.
    m_recent->setPopupMode(QToolButton::InstantPopup);
    m_recent->setMenu(new QMenu(m_recent));
    // Filling the menu just before it shows keeps it current without tracking changes to the
    // recent list.
    connect(m_recent->menu(), &QMenu::aboutToShow, this, &PlaybackToolbar::fillRecentMenu);
    // A right-click on an entry offers its export and its folder.
    m_recent->menu()->setContextMenuPolicy(Qt::CustomContextMenu);
    // This signal is emitted only because the menu's policy is set to CustomContextMenu above.
    connect(m_recent->menu(), &QWidget::customContextMenuRequested, this, &PlaybackToolbar::showRecentEntryMenu);
    row->addWidget(m_recent);

    m_outputs = badge(QStringLiteral("outputsBadge"));
    connect(m_outputs, &QPushButton::clicked, this, [this] { m_view.toggleOutputsArmed(); });
    m_skip = badge(QStringLiteral("skipIntervalsBadge"));
    // The setting is read at click time and inverted, so a badge drawn from an older state still
    // toggles correctly.
    connect(m_skip, &QPushButton::clicked, this, [this] { m_view.setSkipIntervals(!m_view.skipIntervals()); });
    m_follow = badge(QStringLiteral("followShowBadge"));
    // The switch reads the state when it is clicked, never the state it
    // was drawn with.
    connect(m_follow, &QPushButton::clicked, this, [this] { m_view.toggleFollowShow(); });
    m_removeAndNext = new QPushButton;
    m_removeAndNext->setObjectName(QStringLiteral("removeAndNext"));
    m_removeAndNext->setFlat(true);
    m_removeAndNext->setIcon(SymbolIcon::icon(QStringLiteral("trash"), Palette::secondary()));
    m_removeAndNext->setIconSize(QSize(13, 13));
    m_removeAndNext->setToolTip(plainToolTip(QStringLiteral("Remove this recording from the library and open the next. The file "
                                               "stays on disk. Edit > Undo puts it back.")));
    connect(m_removeAndNext, &QPushButton::clicked, this, [this] { m_view.removeRecordingAndOpenNext(); });
    row->addWidget(m_outputs);
    row->addWidget(m_skip);
    row->addWidget(m_removeAndNext);
    row->addWidget(m_follow);
    // This must stay last: refresh() uses the buttons without null checks, and it gives the badges
    // their first text, icon and colours.
    refresh();
}

// The pixel size applies to the icon alone. The button has no object name or connection yet; the
// constructor adds both.
QPushButton* PlaybackToolbar::transportButton(const QString& symbol, int pixelSize, const QString& tooltip)
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setIcon(SymbolIcon::icon(symbol, Palette::white92()));
    button->setIconSize(QSize(pixelSize, pixelSize));
    button->setToolTip(plainToolTip(tooltip));
    return button;
}

// The result is blank until setBadge() runs, since text, icon and colours all depend on state.
QPushButton* PlaybackToolbar::badge(const QString& objectName)
{
    auto* button = new QPushButton;
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setFont(Typography::monospacedFont(9, Typography::Weight::Black));
    return button;
}

// Restyles an existing badge completely, so a switch between two states leaves nothing of the
// earlier look behind. The colour is used for both the text and the icon.
void PlaybackToolbar::setBadge(QPushButton* badge, const QString& symbol, const QString& text, const QColor& colour,
                               const QColor& fill, const QColor& outline, int radius)
{
    badge->setText(text);
    badge->setIcon(SymbolIcon::icon(symbol, colour));
    badge->setIconSize(QSize(9, 9));
    const auto css = &Palette::cssRgba;
    // The four values go into one arg() call, which fills the placeholders in a single pass. That
    // overload takes strings, hence the conversion of the radius.
    badge->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 0.5px solid %3; "
                                        "border-radius: %4px; padding: 3px 7px; }")
                             .arg(css(colour), css(fill), css(outline), QString::number(radius)));
}

void PlaybackToolbar::fillRecentMenu()
{
    QMenu* menu = m_recent->menu();
    // Clearing first prevents duplicates, as this runs at every opening. Without an app state the
    // menu then stays empty.
    menu->clear();
    AppState* state = m_view.links().appState;
    if (!state)
        return;
    const QList<RecentRecording> recents = state->recentRecordings();
    if (recents.isEmpty()) {
        // The placeholder is disabled and carries no data, so a right-click on it opens no export
        // menu.
        menu->addAction(QStringLiteral("No recent recordings"))->setEnabled(false);
        return;
    }
    for (const RecentRecording& recent : recents) {
        // The handler captures this copy by value, because the loop's list is gone by the time an
        // entry is clicked.
        const QUrl url = recent.url;
        QAction* entry = menu->addAction(plainButtonText(recent.displayTitle()), this, [this, url] { m_view.loadRecording(url); });
        // showRecentEntryMenu() reads the URL back from here to learn which recording was
        // right-clicked.
        entry->setData(url);
    }
}

// The menu frees itself on closing, so a caller must not keep the pointer beyond that. The actions
// hold their own copy of the URL.
QMenu* PlaybackToolbar::recentEntryMenu(const QUrl& url, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The app state is looked up when the action runs; if there is none, the click does nothing.
    menu->addAction(QStringLiteral("Export Recording\u2026"), this, [this, url] {
        if (AppState* state = m_view.links().appState)
            state->setRequestOnlineExport(url);
    });
    menu->addAction(QStringLiteral("Show in Folder"), this,
                    [url] { Workspace::shared().revealFile(url.toLocalFile()); });
    return menu;
}

void PlaybackToolbar::showRecentEntryMenu(const QPoint& position)
{
    QMenu* recent = m_recent->menu();
    const QAction* entry = recent->actionAt(position);
    // Three cases end here: no entry under the pointer, an entry without a URL such as the
    // placeholder, and a URL that is not valid.
    if (!entry || !entry->data().canConvert<QUrl>() || !entry->data().toUrl().isValid())
        return;
    // The position is relative to the recent menu and must be mapped to the screen. popup()
    // returns at once, and the entry menu deletes itself later.
    recentEntryMenu(entry->data().toUrl(), recent)->popup(recent->mapToGlobal(position));
}

// Missing links are tolerated: a null player, cue manager or app state counts as not loaded,
// without notes, or not armed.
void PlaybackToolbar::refresh()
{
    PlayerManager* player = m_view.links().player;
    CueManager* cues = m_view.links().cueManager;
    AppState* state = m_view.links().appState;
    const bool ready = m_view.isPlaybackReady();
    // Loaded means that the player has a URL, which is a separate test from ready. Removal and the
    // clip button follow loaded, while the transport and the summary follow ready.
    const bool loaded = player && player->loadedURL().has_value();
    m_summary->setVisible(ready);
    m_removeAndNext->setEnabled(loaded);
    m_clip->setVisible(loaded);
    const bool rangeValid = m_view.isInOutRangeValid();
    // For a loaded take the clip button stays visible with an invalid range, but disabled, with
    // its icon faded to 0.35 and a tooltip that tells what to set.
    m_clip->setEnabled(rangeValid);
    m_clip->setIcon(SymbolIcon::icon(QStringLiteral("scissors"), rangeValid ? Palette::secondary()
                                                                             : Palette::withOpacity(Palette::secondary(), 0.35)));
    m_clip->setToolTip(plainToolTip(rangeValid ? QStringLiteral("Export in/out range as standalone clip…")
                                  : QStringLiteral("Set valid in and out points before exporting a clip")));

    // The note buttons need a ready take and at least one note; the cue buttons need just the
    // ready take.
    const bool hasNotes = cues && !cues->notes().isEmpty();
    const bool canStep = m_view.canStepLibrary();
    m_previousRecording->setEnabled(canStep);
    m_nextRecording->setEnabled(canStep);
    m_previousNote->setEnabled(ready && hasNotes);
    m_nextNote->setEnabled(ready && hasNotes);
    m_previousCue->setEnabled(ready);
    m_nextCue->setEnabled(ready);
    m_playPause->setEnabled(ready);
    const bool playing = player && player->isPlaying();
    m_playPause->setIcon(SymbolIcon::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                          Palette::white92()));
    // The property records which icon is shown, so the state can be read from the button without
    // comparing icons.
    m_playPause->setProperty("showsPause", playing);

    // Without an app state the badge shows the outputs as off.
    const bool armed = state && state->outputsArmed();
    if (armed)
        setBadge(m_outputs, QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("ARMED"), Qt::black,
                 Palette::red(), Qt::transparent, 8);
    else
        setBadge(m_outputs, QStringLiteral("lock.fill"), QStringLiteral("OUTPUTS OFF"), Palette::secondary(),
                 Palette::withOpacity(Palette::gray(), 0.15), Palette::withOpacity(Palette::secondary(), 0.4), 8);
    m_outputs->setToolTip(plainToolTip(armed ? QStringLiteral("Outputs ARMED. Corvallet can fire cues to consoles / media servers. Click to disarm.")
                                : QStringLiteral("Outputs disarmed (safe), no cue fireback can reach the desk. Click to arm.")));
    m_outputs->setAutoFillBackground(false);

    // The skip badge appears only if at least one span is an interval. A take with acts alone
    // hides it, though its look and tooltip are still updated below.
    bool hasInterval = false;
    for (const ShowSpan& span : m_view.showSpans())
        hasInterval = hasInterval || span.kind == ShowSpan::Kind::interval;
    m_skip->setVisible(hasInterval);
    const bool skipping = m_view.skipIntervals();
    // The radius of 4 gives this badge squarer corners than the 8 used for the outputs and follow
    // badges.
    setBadge(m_skip, skipping ? QStringLiteral("forward.fill") : QStringLiteral("forward"), QStringLiteral("SKIP INT"),
             skipping ? QColor(Qt::black) : Palette::secondary(),
             skipping ? QColor::fromRgbF(0.69, 0.42, 1.0) : Palette::withOpacity(Qt::white, 0.08), Qt::transparent, 4);
    m_skip->setToolTip(plainToolTip(skipping ? QStringLiteral("Playback jumps the interval. Scrub into it yourself and it stays put.")
                                : QStringLiteral("Play the interval in full")));

    const bool following = m_view.followShowEnabled();
    // One blue serves both states. Following fills the badge solidly with black text and an
    // outline of opacity 0; otherwise the text is blue on a 0.12 tint with a 0.45 outline.
    setBadge(m_follow, QStringLiteral("bolt.fill"), QStringLiteral("FOLLOW"),
             following ? QColor(Qt::black) : Palette::accentBlue(),
             following ? Palette::accentBlue() : Palette::withOpacity(Palette::accentBlue(), 0.12),
             Palette::withOpacity(Palette::accentBlue(), following ? 0.0 : 0.45), 8);
    m_follow->setToolTip(plainToolTip(following ? QStringLiteral("Follow Show active, firing cues live. Click to disable.")
                                   : QStringLiteral("Follow Show: fire all recorded cues during playback")));
}

}  // namespace corvallet
