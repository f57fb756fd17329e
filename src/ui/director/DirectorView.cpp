/*
 * Builds the director screen and keeps it in step with the player, the cue manager and the app
 * state. Changes in those models reach the screen on two paths: rebuildBeats recomputes the beats
 * and refills the list, the timeline and the show event strip, while tick moves the parts that
 * depend on the playhead. Input runs the other way: a click, a key or a followed live cue asks the
 * player to move, and the screen changes when the player reports its new time. Settings work the
 * same way, as controls write a SettingBinding and its valueChanged signal updates the widgets.
 * The models may be absent, so code checks for them before use.
 */
#include "ui/director/DirectorView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "chat/CuepointCaller.h"
#include "director/DirectorControls.h"
#include "director/DirectorFollow.h"
#include "playback/FrameTimeSlot.h"
#include "playback/PlaybackNavigation.h"
#include "project/ProjectManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "ui/director/DirectorBlocks.h"
#include "ui/director/DirectorFeedPane.h"
#include "ui/director/DirectorParts.h"
#include "ui/director/DirectorSettingsKeys.h"
#include "model/NoteCategory.h"
#include "model/SidecarData.h"
#include "model/Timecode.h"
#include "model/TimecodeSection.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/TextEditingFocus.h"
#include "ui/kit/Typography.h"

#include <QApplication>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QPushButton>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QString directorKey(const char* name)
{
    return QString::fromLatin1(name);
}

// The colour is set by style sheet, so the line is a faint white whatever the application palette
// is.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    return line;
}

constexpr int kTextSliderSteps = 120;  // 0.8 ... 2.0 in hundredths

}  // namespace

// The stored text for a mode. Recorded is returned after the switch, so a value outside the enum
// is stored as "recorded" too.
QString DirectorView::rawValue(FeedMode mode)
{
    switch (mode) {
    case FeedMode::live:
        return QStringLiteral("live");
    case FeedMode::both:
        return QStringLiteral("both");
    case FeedMode::recorded:
        break;
    }
    return QStringLiteral("recorded");
}

// The inverse of rawValue. The match is exact, so an unknown, empty or differently cased text such
// as "Live" gives recorded, which is also the setting's default.
DirectorView::FeedMode DirectorView::feedModeFromRaw(const QString& raw)
{
    if (raw == QLatin1String("live"))
        return FeedMode::live;
    if (raw == QLatin1String("both"))
        return FeedMode::both;
    return FeedMode::recorded;
}

// The order of the steps matters. The setting bindings come first because buildHeader and
// buildSidePane read them and keep pointers to them; the widgets come next because the connected
// handlers use them without a null check; the first refresh comes last. Player, cue manager and
// app state may be null, and then their signals are simply not connected.
DirectorView::DirectorView(Links links, QWidget* parent)
    : QWidget(parent), m_links(std::move(links)), m_player(m_links.player), m_cues(m_links.cueManager),
      m_state(m_links.appState)
{
    setObjectName(QStringLiteral("directorView"));
    UserDefaults& defaults = m_links.defaults ? *m_links.defaults : UserDefaults::standard();
    m_feedModeRaw = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::feedMode), QStringLiteral("recorded"));
    m_textScale = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::textScale), 1.0);
    m_showLX = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::showLX), true);
    m_showNotes = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::showNotes), true);
    m_showMedia = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::showMedia), false);
    m_showCuepoints = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::showCuepoints), true);
    m_sidePaneWidth = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::sidePaneWidth), 380.0);
    m_feedPaneHeight = std::make_unique<SettingBinding>(defaults, directorKey(DirectorSettingsKeys::feedPaneHeight), 250.0);

    // Two layers share the whole area: the loaded screen, added below, and the cloud page, which
    // applyLoadedState adds the first time it is needed.
    m_layers = new QStackedLayout(this);
    m_layers->setContentsMargins(0, 0, 0, 0);

    m_loaded = new QWidget(this);
    m_loaded->setObjectName(QStringLiteral("directorLoaded"));
    auto* column = new QVBoxLayout(m_loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(m_loaded));

    // The strip keeps a reference to m_rulerCache, a member of this view, so the ruler ticks it
    // has worked out are held here and not in the strip.
    m_timeline = new DirectorTimeline(m_rulerCache, m_loaded);
    column->addWidget(m_timeline);

    m_events = new DirectorShowEventStrip(m_loaded);
    auto* eventsRow = new QHBoxLayout;
    eventsRow->setContentsMargins(16, 10, 16, 0);
    eventsRow->addWidget(m_events);
    column->addLayout(eventsRow);
    connect(m_events, &DirectorShowEventStrip::seekRequested, this, [this](double time) {
        if (m_player)
            m_player->seek(time);
    });

    m_countdown = new DirectorCountdownBand(m_loaded);
    auto* bandRow = new QHBoxLayout;
    bandRow->setContentsMargins(16, 8, 16, 0);
    bandRow->addWidget(m_countdown);
    column->addLayout(bandRow);

    auto* main = new QHBoxLayout;
    main->setContentsMargins(16, 16, 16, 16);
    main->setSpacing(14);
    m_beatList = new QListWidget(m_loaded);
    m_beatList->setObjectName(QStringLiteral("directorBeatList"));
    // Lets the list measure one row and use that height for the rest, so the delegate must give
    // each row the same size.
    m_beatList->setUniformItemSizes(true);
    m_beatList->setSelectionMode(QAbstractItemView::NoSelection);
    // A click or Tab never gives the list the keyboard focus, so it cannot take the arrow keys,
    // which step through cues and notes in handleKey.
    m_beatList->setFocusPolicy(Qt::NoFocus);
    m_beatList->setFrameShape(QFrame::NoFrame);
    m_beatList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // scrollBeatToCentre adds pixel distances to the scroll bar's value. That works only in this
    // mode; scrolling per item would make the bar count rows.
    m_beatList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_beatList->setStyleSheet(QStringLiteral("QListWidget { background: rgba(0,0,0,71); border: 1px solid rgba(255,255,255,15);"
                                             " border-radius: 14px; padding: 8px 0; }"));
    m_rows = new DirectorBeatRowDelegate(m_beatList);
    m_beatList->setItemDelegate(m_rows);
    // The row number alone identifies the beat, because rebuildBeats adds one item per beat in the
    // order of m_beats.
    connect(m_beatList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { seekToBeat(m_beatList->row(item)); });
    main->addWidget(m_beatList, 1);
    connect(m_timeline, &DirectorTimeline::seekRequested, this, [this](double time) {
        if (m_player)
            m_player->seek(time);
    });
    main->addWidget(buildSidePane(), 0, Qt::AlignTop);
    column->addLayout(main, 1);
    column->addWidget(buildTransportBar());

    m_layers->addWidget(m_loaded);

    // rebuildBeats is the costly refresh, for changes to the cues, the filter or the timecode
    // sections. tick is the light one, for a moving playhead. Signals go through these two objects
    // instead of calling the methods directly.
    m_rebuild = new RefreshCoalescer([this] { rebuildBeats(); }, this);
    m_tick = new RefreshCoalescer([this] { tick(); }, this);
    for (SettingBinding* setting : {m_showLX.get(), m_showNotes.get(), m_showMedia.get(), m_showCuepoints.get()})
        connect(setting, &SettingBinding::valueChanged, m_rebuild, &RefreshCoalescer::schedule);
    // The text size changes sizes only: the lists stay as they are.
    connect(m_textScale.get(), &SettingBinding::valueChanged, this, [this] {
        // tick passes the new scale to the row delegate, so it has to run before doItemsLayout;
        // the other way round the rows would be laid out with the old scale.
        applyTextScale();
        tick();
        m_beatList->doItemsLayout();
    });
    connect(m_feedPaneHeight.get(), &SettingBinding::valueChanged, this,
            [this] { m_feedPane->setFixedHeight(int(std::lround(feedPaneHeight()))); });
    // The single place where a change of feed mode reaches the widgets. The picker only writes the
    // setting, so a change made elsewhere shows up here in the same way.
    connect(m_feedModeRaw.get(), &SettingBinding::valueChanged, this, [this] {
        m_feedPicker->setCurrentIndex(int(feedMode()));
        m_feedContent->setFeedLayout(DirectorFeedPane::Layout(int(feedMode())));
    });
    if (m_cues) {
        m_rebuild->watch(m_cues.data(), &CueManager::cuesChanged);
        m_rebuild->watch(m_cues.data(), &CueManager::notesChanged);
        m_rebuild->watch(m_cues.data(), &CueManager::mainLXTrackKeyChanged);
        m_rebuild->watch(m_cues.data(), &CueManager::metadataURLChanged);
        m_rebuild->watch(m_cues.data(), &CueManager::cueLoadRevisionChanged);
        m_rebuild->watch(m_cues.data(), &CueManager::showEventsChanged);
    }
    if (m_player) {
        m_tick->watch(m_player.data(), &PlayerManager::currentTimeChanged);
        m_tick->watch(m_player.data(), &PlayerManager::ltcSectionsChanged);
        connect(m_player.data(), &PlayerManager::isPlayingChanged, this, &DirectorView::refreshTransport);
        connect(m_player.data(), &PlayerManager::currentTimeChanged, this, &DirectorView::refreshTransport);
        connect(m_player.data(), &PlayerManager::fpsChanged, this, &DirectorView::refreshTransport);
        QPointer<PlayerManager> player = m_player;
        // Both functions are kept by child widgets and called later, so they hold a guarded
        // pointer and return 0.0 once the player is gone.
        const auto pictureTime = [player] { return player ? player->playerTimeSeconds() : 0.0; };
        const auto publishedTime = [player] { return player ? player->currentTime() : 0.0; };
        m_timeline->setPlayerTime(pictureTime);
        m_countdown->setClock(pictureTime, publishedTime);
        // The sections are watched by both refreshes, since they affect the lists built by
        // rebuildBeats as well as the next beat that tick looks up.
        m_rebuild->watch(m_player.data(), &PlayerManager::ltcSectionsChanged);
        m_rebuild->watch(m_player.data(), &PlayerManager::durationChanged);
        // A new recording first selects the layer and the title, then starts reading its cue
        // record. When that read is applied, the cue manager's signals bring the next rebuild.
        connect(m_player.data(), &PlayerManager::loadedURLChanged, this, [this] {
            applyLoadedState();
            syncCueMetadata();
        });
    }
    if (m_state) {
        // syncCueMetadata does nothing while a recording is being finalized, so it has to be
        // called again when that state changes, or the finished take would stay without its cues.
        connect(m_state.data(), &AppState::isFinalizingRecordingChanged, this, &DirectorView::syncCueMetadata);
        connect(m_state.data(), &AppState::lightingCueUpdatedAtChanged, this, &DirectorView::followLightingCue);
        connect(m_state.data(), &AppState::showNameChanged, this, &DirectorView::refreshTitle);
    }
    // The timecode follower: each new reading of the live clock.
    if (TimecodeClock* timecode = clock())
        m_follower = new DirectorTimecodeFollower(*timecode, [this](const QString& text) { chaseTimecode(text); }, this);
    if (m_links.caller) {
        connect(m_links.caller, &CuepointCaller::nextNameChanged, this, &DirectorView::refreshCaller);
        connect(m_links.caller, &CuepointCaller::mutedChanged, this, &DirectorView::refreshCaller);
    }
    if (m_links.projectManager)
        connect(m_links.projectManager, &ProjectManager::callerEnabledChanged, this, &DirectorView::refreshCaller);
    refreshCaller();
    refreshTransport();

    applyLoadedState();
    // Called directly, although applyLoadedState has just scheduled a rebuild, so that the list
    // and the timeline are filled before the constructor returns.
    rebuildBeats();
}

DirectorView::~DirectorView() = default;

// A clock passed in the links wins over the app state's own. The result is null when there is
// neither, and callers must check it.
TimecodeClock* DirectorView::clock() const
{
    if (m_links.timecodeClock)
        return m_links.timecodeClock;
    return m_state ? &m_state->timecodeClock() : nullptr;
}

// The header registers itself with this view's event filter at its end, so that each resize can
// choose again between full labels and icons.
QWidget* DirectorView::buildHeader()
{
    m_header = new QWidget(m_loaded);
    m_header->setObjectName(QStringLiteral("directorHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(10);
    auto* live = new PlainLabel(m_header);
    live->setPixmap(SymbolIcon::pixmap(QStringLiteral("dot.radiowaves.left.and.right"), 14, Palette::green(), devicePixelRatioF()));
    row->addWidget(live);
    m_title = new PlainLabel(m_header);
    m_title->setObjectName(QStringLiteral("directorTitle"));
    m_title->setFont(Typography::systemFont(14, Typography::Weight::Semibold));
    // With the Ignored policy the length of the title adds nothing to the header's minimum width;
    // only the 60 pixels below count. Otherwise a long show name would push the buttons into their
    // icon form in applyCompactLabels.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(60);
    row->addWidget(m_title, 1);
    if (m_state) {
        if (TimecodeClock* timecode = clock()) {
            m_chip = new DirectorTimecodeChip(*m_state, *timecode, m_header);
            row->addWidget(m_chip);
        }
    }
    row->addStretch(1);
    const auto headerButton = [this](const QString& name) {
        auto* button = new QToolButton(m_header);
        button->setObjectName(name);
        button->setFont(Typography::systemFont(11));
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        return button;
    };
    m_callNow = headerButton(QStringLiteral("directorCallNow"));
    m_callNow->setIcon(SymbolIcon::icon(QStringLiteral("megaphone.fill"), Palette::primary()));
    m_callNow->setToolTip(plainToolTip(QStringLiteral("Speak the next cuepoint's go now, regardless of the clock")));
    connect(m_callNow, &QToolButton::clicked, this, [this] {
        if (m_links.caller)
            m_links.caller->callNow();
    });
    row->addWidget(m_callNow);
    m_mute = headerButton(QStringLiteral("directorCallerMute"));
    m_mute->setCheckable(true);
    m_mute->setToolTip(plainToolTip(QStringLiteral("Mute the spoken caller (Call now still speaks)")));
    connect(m_mute, &QToolButton::toggled, this, [this](bool on) {
        // The comparison stops a round trip: when the caller already has this state there is
        // nothing to set and no further change to report.
        if (m_links.caller && m_links.caller->muted() != on)
            m_links.caller->setMuted(on);
    });
    row->addWidget(m_mute);

    m_filterButton = headerButton(QStringLiteral("directorLaneMenu"));
    m_filterButton->setText(QStringLiteral("Show"));
    m_filterButton->setIcon(SymbolIcon::icon(QStringLiteral("line.3.horizontal.decrease.circle"), Palette::primary()));
    m_filterButton->setToolTip(plainToolTip(QStringLiteral("Choose what the NOW / NEXT panel, timeline and countdown list")));
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_filterButton);
    const std::pair<const char*, SettingBinding*> switches[] = {
        {"LX cues", m_showLX.get()}, {"Notes", m_showNotes.get()},
        {"Media cues", m_showMedia.get()}, {"Cuepoints", m_showCuepoints.get()}};
    for (const auto& [title, setting] : switches) {
        QAction* action = menu->addAction(QString::fromLatin1(title));
        action->setCheckable(true);
        action->setChecked(setting->boolValue());
        // The binding is the context object, so this connection ends with it. That is needed
        // because the bindings are members of the view and are destroyed before the child widgets,
        // this menu among them.
        connect(action, &QAction::toggled, setting, [setting](bool on) { setting->setValue(on); });
        connect(setting, &SettingBinding::valueChanged, action, [action, setting] {
            // Without the blocker, showing the new value would emit toggled and write the same
            // setting again.
            const QSignalBlocker block(action);
            action->setChecked(setting->boolValue());
        });
    }
    m_filterButton->setMenu(menu);
    row->addWidget(m_filterButton);

    m_followButton = headerButton(QStringLiteral("directorFollow"));
    m_followButton->setCheckable(true);
    m_followButton->setChecked(m_following);
    m_followButton->setToolTip(plainToolTip(QStringLiteral("Follow incoming LX cues")));
    m_followButton->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(Palette::cssRgba(Palette::green())));
    connect(m_followButton, &QToolButton::toggled, this, &DirectorView::setFollowing);
    row->addWidget(m_followButton);
    // Called once by hand, because the button's text and icon are set only in setFollowing and
    // setting the checked state above came before the connection.
    setFollowing(m_following);
    m_header->installEventFilter(this);
    return m_header;
}

QLabel* DirectorView::titleLabel() const
{
    return m_title;
}

// With no app state the show name is empty, and with nothing loaded the path is absent;
// DirectorControls::title picks the text from what there is.
void DirectorView::refreshTitle()
{
    const std::optional<QUrl> url = m_player ? m_player->loadedURL() : std::nullopt;
    m_title->setText(DirectorControls::title(m_state ? m_state->showName() : QString(),
                                             url ? std::optional<QString>(url->toLocalFile()) : std::nullopt));
}

// Brings both caller buttons in line with the caller. They are shown only when there is a caller
// and a project that has it enabled; without a caller the method stops once they are hidden.
void DirectorView::refreshCaller()
{
    const bool shown = m_links.caller && m_links.projectManager && m_links.projectManager->callerEnabled();
    m_callNow->setVisible(shown);
    m_mute->setVisible(shown);
    if (!m_links.caller)
        return;
    const QString next = m_links.caller->nextName();
    m_callNow->setText(DirectorControls::callNowLabel(next));
    // With no next cuepoint there is nothing to speak, so the button stays visible but cannot be
    // pressed.
    m_callNow->setEnabled(!next.isEmpty());
    const bool muted = m_links.caller->muted();
    {
        // The button follows the caller here, so its toggled signal is held back; it would
        // otherwise be taken for a click by the user.
        const QSignalBlocker block(m_mute);
        m_mute->setChecked(muted);
    }
    m_mute->setText(muted ? QStringLiteral("Caller muted") : QStringLiteral("Caller"));
    m_mute->setIcon(SymbolIcon::icon(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
                                     muted ? Palette::red() : Palette::primary()));
    m_mute->setStyleSheet(muted ? QStringLiteral("QToolButton { color: %1; }").arg(Palette::cssRgba(Palette::red())) : QString());
    // The texts and the visibility have changed, so the width the header needs may have changed
    // with them.
    applyCompactLabels();
}

// Chooses between labels and icons by trying the labels first. For example, if the row needs at
// least 700 pixels with labels and the header is 640 wide, the four buttons go to icons; at 720
// they keep their text. Call it after any change to a button's text or visibility.
void DirectorView::applyCompactLabels()
{
    if (!m_header)
        return;
    // The full labels first; icons only when they do not fit.
    const QList<QToolButton*> buttons{m_callNow, m_mute, m_filterButton, m_followButton};
    for (QToolButton* button : buttons)
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The layout caches its size hints. Without this the minimum width below could still be the
    // one for icons, and the labels would come back in a header too narrow for them.
    m_header->layout()->invalidate();
    // A width of 0 means that the header has no size yet, so the labels stay until a resize or a
    // show event asks again.
    const bool compact = m_header->width() > 0 && m_header->layout()->minimumSize().width() > m_header->width();
    m_compact = compact;
    if (compact)
        for (QToolButton* button : buttons)
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}


QWidget* DirectorView::buildSidePane()
{
    m_sidePane = new QWidget(m_loaded);
    // The stored width is held to 200 ... 900 pixels, so a setting of 50 gives 200 and one of 2000
    // gives 900.
    m_sidePane->setFixedWidth(int(std::lround(std::clamp(m_sidePaneWidth->doubleValue(), 200.0, 900.0))));
    auto* column = new QVBoxLayout(m_sidePane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_feedPane = new QWidget(m_sidePane);
    m_feedPane->setObjectName(QStringLiteral("directorFeedPane"));
    m_feedPane->setFixedHeight(int(std::lround(feedPaneHeight())));
    auto* feed = new QVBoxLayout(m_feedPane);
    feed->setContentsMargins(0, 0, 0, 0);
    feed->setSpacing(8);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(12);
    // The position in this list is cast to FeedMode, and FeedMode is cast to
    // DirectorFeedPane::Layout. The three orders must stay the same, so a new mode has to be added
    // at the same place in each.
    m_feedPicker = new SegmentedControl({QStringLiteral("Recorded"), QStringLiteral("Live"), QStringLiteral("Both")},
                                        m_feedPane);
    m_feedPicker->setCurrentIndex(int(feedMode()));
    m_feedPicker->setToolTip(QStringLiteral("Recording, live camera, or both"));
    connect(m_feedPicker, &SegmentedControl::activated, this, [this](int index) { setFeedMode(FeedMode(index)); });
    headerRow->addWidget(m_feedPicker);
    auto* small = new PlainLabel(QStringLiteral("A"), m_feedPane);
    small->setFont(Typography::systemFont(10, Typography::Weight::Semibold));
    m_textSlider = new QSlider(Qt::Horizontal, m_feedPane);
    m_textSlider->setRange(0, kTextSliderSteps);
    m_textSlider->setFixedWidth(110);
    m_textSlider->setToolTip(QStringLiteral("Text size for the NOW / NEXT panel"));
    // Turns the scale into steps of a hundredth from 0.8: 1.0 gives 20 and 2.0 gives 120, the
    // slider's end. Rounding is needed because (1.0 - 0.8) * 100 comes out just below 20 and a
    // plain cast would give 19. The value is set before the connection below, so opening the
    // screen does not write the setting.
    m_textSlider->setValue(int(std::lround((std::clamp(m_textScale->doubleValue(), 0.8, 2.0) - 0.8) * 100)));
    connect(m_textSlider, &QSlider::valueChanged, this,
            [this](int value) { m_textScale->setValue(0.8 + double(value) / 100.0); });
    auto* large = new PlainLabel(QStringLiteral("A"), m_feedPane);
    large->setFont(Typography::systemFont(15, Typography::Weight::Semibold));
    headerRow->addWidget(small);
    headerRow->addWidget(m_textSlider);
    headerRow->addWidget(large);
    headerRow->addStretch(1);
    feed->addLayout(headerRow);
    m_feedContent = new DirectorFeedPane({m_player.data(), m_state.data(), m_links.camera, m_links.ndi}, m_feedPane);
    m_feedContent->setFeedLayout(DirectorFeedPane::Layout(int(feedMode())));
    feed->addWidget(m_feedContent, 1);
    column->addWidget(m_feedPane);

    m_handle = new QWidget(m_sidePane);
    m_handle->setObjectName(QStringLiteral("directorFeedPaneHandle"));
    // Three pixels above and below the 5 pixel grip make 11, which gives the pointer more to catch
    // than the visible bar.
    m_handle->setFixedHeight(11);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* grip = new QFrame(m_handle);
    grip->setFixedSize(46, 5);
    grip->setStyleSheet(QStringLiteral("background: rgba(255,255,255,46); border-radius: 2px;"));
    auto* gripRow = new QHBoxLayout(m_handle);
    gripRow->setContentsMargins(0, 3, 0, 3);
    gripRow->addWidget(grip, 0, Qt::AlignCenter);
    // The handle is a plain widget with no mouse code of its own; its presses, moves and releases
    // are handled in eventFilter.
    m_handle->installEventFilter(this);
    column->addWidget(m_handle);

    m_nextCard = new QWidget(m_sidePane);
    m_nextCard->setObjectName(QStringLiteral("directorNextCard"));
    // The rule is tied to the object name, so the border and background stay on the card. Without
    // a selector, the child widgets would take them on as well.
    m_nextCard->setStyleSheet(QStringLiteral("#directorNextCard { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                  .arg(Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.06)),
                                       Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.30))));
    m_nextCard->setAttribute(Qt::WA_StyledBackground);
    auto* card = new QVBoxLayout(m_nextCard);
    card->setContentsMargins(16, 16, 16, 16);
    card->setSpacing(12);
    m_nextHeading = new DirectorHeadingRow(QStringLiteral("NEXT"), Palette::accentBlue(), m_nextCard);
    card->addWidget(m_nextHeading);
    m_noMoreCues = new PlainLabel(QStringLiteral("No more cues"), m_nextCard);
    m_noMoreCues->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    card->addWidget(m_noMoreCues);
    m_nextCueBlock = new DirectorCueBlock(m_nextCard);
    card->addWidget(m_nextCueBlock);
    m_nextNoteBlock = new DirectorNoteBlock(m_nextCard);
    card->addWidget(m_nextNoteBlock);
    column->addWidget(m_nextCard);
    column->addStretch(1);
    return m_sidePane;
}

QWidget* DirectorView::buildTransportBar()
{
    m_transportBar = new QWidget(m_loaded);
    m_transportBar->setObjectName(QStringLiteral("directorTransportBar"));
    auto* row = new QHBoxLayout(m_transportBar);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(14);
    m_play = new QToolButton(m_transportBar);
    m_play->setObjectName(QStringLiteral("directorPlayPause"));
    m_play->setFocusPolicy(Qt::NoFocus);
    m_play->setAutoRaise(true);
    m_play->setIconSize(QSize(16, 16));
    connect(m_play, &QToolButton::clicked, this, &DirectorView::togglePlayback);
    row->addWidget(m_play);
    m_readout = new PlainLabel(m_transportBar);
    m_readout->setObjectName(QStringLiteral("directorReadout"));
    m_readout->setFont(Typography::monospacedDigitFont(13));
    row->addWidget(m_readout);
    row->addStretch(1);
    // One direction of a stepper: its icon, its tooltip and what a click runs.
    struct Step {
        const char* symbol;
        const char* tip;
        std::function<void()> run;
    };
    // Adds a pair of buttons with a tinted mark between them. The steps are temporaries of the
    // call, which is fine because connect stores its own copy of run.
    const auto stepper = [this, row](const char* symbol, const QColor& tint, const Step& back, const Step& forward) {
        auto* group = new QHBoxLayout;
        group->setSpacing(4);
        for (const Step* step : {&back, &forward}) {
            auto* button = new QPushButton(SymbolIcon::icon(QString::fromLatin1(step->symbol), Palette::primary()), QString(),
                                           m_transportBar);
            // The tooltips contain arrow characters, so they are read as UTF-8; read as Latin-1
            // each arrow would turn into several wrong characters. The symbol names are plain
            // ASCII.
            button->setToolTip(plainToolTip(QString::fromUtf8(step->tip)));
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QPushButton::clicked, this, step->run);
            group->addWidget(button);
            // The mark is added straight after the first button, which places it in the middle of
            // the group.
            if (step == &back) {
                auto* mark = new PlainLabel(m_transportBar);
                mark->setPixmap(SymbolIcon::pixmap(QString::fromLatin1(symbol), 12, tint, devicePixelRatioF()));
                group->addWidget(mark);
            }
        }
        row->addLayout(group);
    };
    stepper("lightbulb", Palette::accentBlue(), {"chevron.left", "Previous LX cue (\u2190)", [this] { stepLXCue(false); }},
            {"chevron.right", "Next LX cue (\u2192)", [this] { stepLXCue(true); }});
    stepper("note.text", Palette::yellow(), {"chevron.left", "Previous note (\u2191)", [this] { stepNote(false); }},
            {"chevron.right", "Next note (\u2193)", [this] { stepNote(true); }});
    return m_transportBar;
}

// Runs at each published time, not only when playback starts or stops, so the steps below avoid
// work that would change nothing.
void DirectorView::refreshTransport()
{
    if (!m_player)
        return;
    const bool playing = m_player->isPlaying();
    m_play->setIcon(SymbolIcon::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), Palette::primary()));
    m_play->setToolTip(plainToolTip(playing ? QStringLiteral("Pause (Space)") : QStringLiteral("Play (Space)")));
    const QString readout = fileTimecodeText(m_player->currentTime(), m_player->fps());
    if (m_readout->text() != readout)
        m_readout->setText(readout);
    // The frame clocks of the timeline's playhead and the band run while playing.
    if (playing != m_framesRunning) {
        // m_framesRunning remembers what the two widgets were last told, so they hear only of a
        // real start or stop and not of each new time.
        m_framesRunning = playing;
        m_timeline->setPlaying(playing);
        m_countdown->setPlaying(playing);
    }
}

void DirectorView::togglePlayback()
{
    if (!m_player)
        return;
    m_player->setShuttleRate(0);
    if (m_player->isPlaying())
        m_player->pause();
    else
        m_player->play(false);
}

// The cue times are first turned into the times where a seek lands at this frame rate, because the
// player's current time is compared with them. The stored time may lie between two frames, so it
// need not equal the time the playhead shows after a jump.
void DirectorView::stepLXCue(bool forward)
{
    if (!m_player || !m_cues)
        return;
    const double fps = m_player->fps();
    const QList<double> landings = DirectorControls::lightingCueLandings(m_cues->cues(), [fps](double time) {
        return PlaybackNavigation::landingTime(time, fps, FrameTimeSlot::frameTimesNear(time));
    });
    seekToNeighbour(landings, forward);
}

void DirectorView::stepNote(bool forward)
{
    if (!m_player || !m_cues)
        return;
    seekToNeighbour(DirectorControls::noteTimes(m_cues->notes()), forward);
}

// Does nothing when there is no neighbour in that direction, as at either end of the list or with
// an empty one. The player is used unchecked, so callers must have made sure that there is one.
void DirectorView::seekToNeighbour(const QList<double>& times, bool forward)
{
    if (const std::optional<double> target = DirectorControls::neighbour(times, m_player->currentTime(), forward))
        m_player->seek(*target, true);
}

// Returns true when the key was used here, and false to leave it to others. Plain Space and the
// bare arrows count as used even if there was no player or no neighbour to go to.
bool DirectorView::handleKey(const EventMonitor::Event& event)
{
    // Bare keys belong to this screen only while it is on display in the
    // active window, no modal sheet is up and no text field takes typing.
    if (!isVisible() || m_layers->currentWidget() != m_loaded || event.window != window())
        return false;
    // The application has no focus widget at times, even though the window remembers one; that one
    // is then asked, so a remembered text field still keeps its keys.
    const QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window()->focusWidget();
    if (QApplication::activeModalWidget() || focusTakesTypedText(focus))
        return false;
    // Only these four modifiers are looked at. Other flags, such as the keypad flag that macOS
    // sets on arrow keys, are dropped here and do not stop a bare key from matching.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const Qt::KeyboardModifiers arrows = modifiers & ~Qt::KeypadModifier;
    switch (event.key) {
    case Qt::Key_Space:
        if (modifiers == Qt::NoModifier)
            togglePlayback();
        else if (modifiers == Qt::ShiftModifier && m_player)
            m_player->returnToLastPlayStart();
        else
            return false;
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (arrows != Qt::NoModifier)
            return false;
        stepLXCue(event.key == Qt::Key_Right);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (arrows != Qt::NoModifier)
            return false;
        stepNote(event.key == Qt::Key_Down);
        return true;
    default:
        return false;
    }
}


// ---- State ----

void DirectorView::setFollowing(bool on)
{
    m_following = on;
    if (!m_followButton)
        return;
    if (m_followButton->isChecked() != on) {
        // Keeps setChecked from emitting toggled, which would call this method again from within
        // itself.
        const QSignalBlocker block(m_followButton);
        m_followButton->setChecked(on);
    }
    m_followButton->setText(on ? QStringLiteral("Following live cues") : QStringLiteral("Not following"));
    m_followButton->setIcon(SymbolIcon::icon(on ? QStringLiteral("antenna.radiowaves.left.and.right") : QStringLiteral("pause.circle"),
                                             Palette::green()));
    applyCompactLabels();
}

DirectorView::FeedMode DirectorView::feedMode() const
{
    return feedModeFromRaw(m_feedModeRaw->stringValue());
}

// Writes the setting and touches no widget; the handler connected to m_feedModeRaw in the
// constructor updates the picker and the feed.
void DirectorView::setFeedMode(FeedMode mode)
{
    m_feedModeRaw->setValue(rawValue(mode));
}

// The height to show, held to 140 ... 620 pixels: a stored 250 stays 250 and 900 becomes 620. A
// value that is not finite is caught first, because std::clamp lets NaN through and rounding NaN
// to an integer gives no defined result.
double DirectorView::feedPaneHeight() const
{
    const double stored = m_feedPaneHeight->doubleValue();
    return std::isfinite(stored) ? std::clamp(stored, 140.0, 620.0) : 140.0;
}

// The translation counts from the press and not from the last move, so the height at the start is
// kept for the whole drag. Adding the same translation to the current height would count earlier
// movement again. The pane itself is resized by the setting's valueChanged handler.
void DirectorView::dragFeedPane(double translation)
{
    if (!m_dragStartHeight)
        m_dragStartHeight = m_feedPaneHeight->doubleValue();
    m_feedPaneHeight->setValue(DirectorFollow::feedPaneHeight(*m_dragStartHeight, translation));
}

// Must run when a drag ends; a start height left over would make the next drag begin from the old
// height.
void DirectorView::endFeedPaneDrag()
{
    m_dragStartHeight.reset();
}

bool DirectorView::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: returning false lets the header and its layout handle the resize
    // as usual.
    if (watched == m_header && event->type() == QEvent::Resize) {
        applyCompactLabels();
        return false;
    }
    if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressY = static_cast<QMouseEvent*>(event)->globalPosition().y();
            return true;
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            // Screen coordinates: the handle itself moves as the pane grows.
            const double translation = move->globalPosition().y() - m_pressY;
            // A drag begins after one whole pixel, so a click with a slight tremor leaves the
            // setting alone. Once m_dragStartHeight is set the threshold no longer applies: after
            // a move from 400 to 430, going back to 400 gives a translation of 0 and still has to
            // be passed on.
            if ((move->buttons() & Qt::LeftButton) && (m_dragStartHeight || std::abs(translation) >= 1))
                dragFeedPane(translation);
            return true;
        }
        case QEvent::MouseButtonRelease:
            endFeedPaneDrag();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

DirectorFilter DirectorView::filter() const
{
    // The values are matched by position, so their order must be that of DirectorFilter's fields.
    return {m_showLX->boolValue(), m_showNotes->boolValue(), m_showMedia->boolValue(), m_showCuepoints->boolValue()};
}

DirectorTimecodeMap DirectorView::timecodeMap() const
{
    if (!m_cues)
        return {};
    return {m_cues->takeTimecodeSegments(), m_cues->takeFrameRate(), m_cues->isDropFrame()};
}

// As soon as the take's record overrides a department's label, colour or icon, the name is
// resolved against that record, with an empty map if it overrides no labels. Otherwise the
// built-in name is used.
QString DirectorView::categoryLabel(NoteCategory category) const
{
    if (m_cues && m_cues->sidecarMeta) {
        const SidecarData& meta = *m_cues->sidecarMeta;
        if (meta.departmentLabels || meta.departmentColors || meta.departmentIcons)
            return resolvedLabel(category, meta.departmentLabels.value_or(QMap<QString, QString>()));
    }
    return displayName(category);
}

// Unlike the label, the colour looks only at the record's colours; without them the default colour
// of the category is used.
QColor DirectorView::categoryColor(NoteCategory category) const
{
    if (m_cues && m_cues->sidecarMeta && m_cues->sidecarMeta->departmentColors)
        return QColor(resolvedHexColor(category, &*m_cues->sidecarMeta->departmentColors));
    return QColor(resolvedHexColor(category));
}

void DirectorView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    syncCueMetadata();
    // A widget can get several show events without a hide between them, for example when its
    // window is restored. The test keeps a second monitor from being added.
    if (!m_keys)
        m_keys = EventMonitor::addLocalMonitor(EventMonitor::KeyDown,
                                               [this](const EventMonitor::Event& key) { return handleKey(key); });
    applyCompactLabels();
}

void DirectorView::hideEvent(QHideEvent* event)
{
    // The monitor's callback holds this view, and it is wanted only while the screen is shown; the
    // next show event adds a new one.
    m_keys.remove();
    QWidget::hideEvent(event);
}

void DirectorView::applyLoadedState()
{
    const bool loaded = m_player && m_player->loadedURL().has_value();
    // The cloud page is made the first time nothing is loaded, so a view that always has a
    // recording never builds it. After that it is kept and only switched. Without a factory an
    // empty widget takes its place.
    if (!loaded && !m_cloud) {
        m_cloud = m_links.makeCloudDirector ? m_links.makeCloudDirector(this) : new QWidget(this);
        // A name given by the factory is kept; only an unnamed page gets the default one.
        m_cloud->setObjectName(m_cloud->objectName().isEmpty() ? QStringLiteral("directorCloud") : m_cloud->objectName());
        m_layers->addWidget(m_cloud);
    }
    m_layers->setCurrentWidget(loaded ? m_loaded : m_cloud);
    refreshTitle();
    m_rebuild->schedule();
}

// ---- Binding the take's cue record ----

void DirectorView::syncCueMetadata()
{
    if (!m_player || !m_cues || !m_state || m_state->isFinalizingRecording() || !m_player->loadedURL())
        return;
    const QString path = m_player->loadedURL()->toLocalFile();
    if (path.isEmpty() || (m_cues->metadataVideoURL && *m_cues->metadataVideoURL == path))
        return;
    // Covers the time until the read is applied: the cue manager does not name this path yet, so
    // without the mark a second call would start the same read again.
    if (m_loadingMetadataFor == path)
        return;
    m_player->setCueManager(PlaybackCueManager::of(m_cues.data()));
    m_loadingMetadataFor = path;
    // The record is read on its folder's queue; the main thread only publishes it,
    // and only for the recording still loaded.
    auto* watcher = new QFutureWatcher<CueManager::MetadataRead>(this);
    // Connected before setFuture, so a read that finishes at once cannot be missed. The watcher is
    // a child of the view and goes with it if the view is destroyed first.
    connect(watcher, &QFutureWatcher<CueManager::MetadataRead>::finished, this, [this, watcher, path] {
        const CueManager::MetadataRead read = watcher->result();
        watcher->deleteLater();
        // Cleared ahead of the checks below, so a read that is dropped there can be started again,
        // for example when finalizing ends.
        m_loadingMetadataFor.reset();
        if (!m_player || !m_cues || !m_state || !m_player->loadedURL() || m_player->loadedURL()->toLocalFile() != path)
            return;
        if (m_state->isFinalizingRecording())
            return;
        m_cues->applyMetadataRead(read);
        // Comes after the record has been applied, so the player reloads its markers with the new
        // record in place.
        m_player->reloadLTCMarkers();
    });
    watcher->setFuture(FolderQueues::future(
        FolderQueues::folderOf(path), [path, backups = m_cues->cueBackupStore(), store = m_cues->sharedMetadataStore()] {
            return CueManager::readMetadata(path, backups, store);
        }));
}

// ---- Follow ----

void DirectorView::followLightingCue()
{
    if (!m_following || !m_player || !m_cues || !m_state || !m_player->loadedURL())
        return;
    const std::optional<LXCue> live = m_state->lightingCue();
    if (!live)
        return;
    if (const std::optional<CueEvent> recorded = DirectorFollow::recordedCueFor(*live, m_cues->cues()))
        m_player->jumpToCue(*recorded);
}

// Moves the player to the place where the take recorded this timecode. It acts only while the
// timecode is locked, and a reading that maps to no position in the take is ignored.
// DirectorFollow::shouldChase compares the target with the current time, so not each reading has
// to cause a seek.
void DirectorView::chaseTimecode(const QString& text)
{
    if (!m_following || !m_player || !m_state || !m_player->loadedURL())
        return;
    if (m_state->ltcStatus() != LTCStatus::locked)
        return;
    const std::optional<double> position = timecodeMap().videoTimeForTimecodeText(text);
    if (position && DirectorFollow::shouldChase(*position, m_player->currentTime()))
        m_player->seek(*position);
}

// ---- Lists ----

void DirectorView::rebuildBeats()
{
    ++m_rebuilds;
    if (m_cues) {
        // The lookup holds a guarded pointer and gives no time if the cue manager is gone when it
        // is called.
        QPointer<CueManager> cues = m_cues;
        m_beats.rebuild(m_cues->directorCues(), m_cues->notes(), filter(), [cues](const NoteEvent& note) {
            return cues ? cues->cuepointVideoTime(note) : std::nullopt;
        });
    } else {
        m_beats.rebuild({}, {}, filter(), {});
    }
    applyTextScale();

    // Each row's readout: show timecode where the take recorded it, else the
    // position in the file.
    const DirectorTimecodeMap map = timecodeMap();
    const double fps = m_player ? m_player->fps() : 25;
    // The map is captured by value because the timeline keeps this function after the rebuild has
    // returned; the next rebuild replaces it. A text of seven characters or fewer counts as no
    // timecode, so "10:00:04:12" with its eleven passes, and the row falls back to the file
    // position otherwise.
    const auto showTimecode = [map](double t) -> std::optional<QString> {
        std::optional<QString> text = timecodeTextAtVideoTime(map.segments, map.dropFrame, t, map.frameRate);
        if (text && text->size() > 7)
            return text;
        return std::nullopt;
    };
    // Painting is held back while the rows are removed and added, so the list does not flicker or
    // redraw for each item.
    m_beatList->setUpdatesEnabled(false);
    m_beatList->clear();
    for (const DirBeat& beat : m_beats.beats()) {
        auto* item = new QListWidgetItem(m_beatList);
        item->setData(Qt::DisplayRole, beat.label);
        item->setData(DirectorBeatRole::label, beat.label);
        item->setData(DirectorBeatRole::sublabel, beat.sublabel);
        item->setData(DirectorBeatRole::time, beat.time);
        item->setData(DirectorBeatRole::isCuepoint, beat.isCuepoint);
        const std::optional<QString> code = showTimecode(beat.time);
        item->setData(DirectorBeatRole::readout, code ? *code : fileTimecodeText(beat.time, fps));
        item->setData(DirectorBeatRole::readoutIsShowTimecode, code.has_value());
        item->setToolTip(plainToolTip(code ? QStringLiteral("Show timecode (inside a recorded section)")
                                           : QStringLiteral("Position in this file; no timecode was recorded here.")));
    }
    m_beatList->setUpdatesEnabled(true);
    // Clearing the list also lost its current row. Forgetting the shown index makes tick see a
    // change and set the row and the scroll position again, even if the index is the same as
    // before.
    m_shownCurrent.reset();

    if (m_player)
        m_timeline->setDuration(m_player->duration());
    QList<DirectorTimeline::Band> bands;
    QList<double> cueMarks;
    QList<std::pair<double, QColor>> dots;
    QList<DirectorTimeline::Chip> chips;
    if (m_cues) {
        // A section that has no place in this recording gives no range and so gets no band.
        for (const TimecodeSection& section : m_cues->timecodeSections)
            if (const std::optional<std::pair<double, double>> range = map.sectionVideoRange(section))
                bands.append({range->first, range->second, section.name});
        for (const CueEvent& cue : m_beats.visibleCues())
            cueMarks.append(cue.videoTimestamp);
        for (const NoteEvent& note : m_beats.visibleNotes())
            dots.append({note.videoTimestamp, categoryColor(note.category)});
        for (const auto& [note, time] : m_beats.timedCuepoints())
            chips.append({time, note.text});
    }
    // These are set even when empty, so marks from an earlier take or a wider filter disappear.
    m_timeline->setBands(bands);
    m_timeline->setCueMarks(cueMarks);
    m_timeline->setNoteDots(dots);
    m_timeline->setCuepointChips(chips);
    m_timeline->setTimecodeText(showTimecode);
    m_events->setEvents(m_cues ? m_cues->showEvents() : QList<ShowEvent>());
    emit beatsRebuilt();
    tick();
}

// Sizes the NEXT card from its base values: at scale 1.5 the margins go from 16 to 24, the spacing
// from 12 to 18 and the font from 22 to 33. The list's rows are not handled here; they get the
// scale through tick.
void DirectorView::applyTextScale()
{
    const double scale = std::clamp(m_textScale->doubleValue(), 0.8, 2.0);
    m_nextCard->layout()->setContentsMargins(int(std::lround(16 * scale)), int(std::lround(16 * scale)),
                                             int(std::lround(16 * scale)), int(std::lround(16 * scale)));
    m_nextCard->layout()->setSpacing(int(std::lround(12 * scale)));
    m_nextHeading->setScale(scale);
    m_nextCueBlock->setScale(scale);
    m_nextNoteBlock->setScale(scale);
    m_noMoreCues->setFont(Typography::systemFont(22 * scale, Typography::Weight::Semibold));
}

void DirectorView::tick()
{
    ++m_ticks;
    if (!m_player)
        return;
    // Read once, so that the timeline, the list, the countdown and the NEXT card all speak of the
    // same moment.
    const double playhead = m_player->currentTime();
    const QList<LTCSection> sections = m_player->ltcSections();
    m_timeline->setPlayhead(playhead);

    const std::optional<int> current = m_beats.currentBeatIndex(playhead);
    m_rows->setState({m_beats.beats(), current, playhead, std::clamp(m_textScale->doubleValue(), 0.8, 2.0)});
    // The delegate's state is not part of the list's model, so the view cannot know that it has
    // changed and has to be told to repaint.
    m_beatList->viewport()->update();
    // The list scrolls only when the current beat changes. Doing it at each tick would pull the
    // list back while someone scrolls through it by hand. With no current beat it stays where it
    // is.
    if (current != m_shownCurrent) {
        m_shownCurrent = current;
        const QSignalBlocker block(m_beatList);
        if (current) {
            m_beatList->setCurrentRow(*current);
            scrollBeatToCentre(*current);
        }
    }

    // The countdown and the card can name different things: the band takes the next beat of any
    // kind the filter lets through, while the card shows the next cue and the next note
    // separately.
    const std::optional<DirBeat> next = m_beats.nextBeat(playhead, sections);
    if (next)
        m_countdown->setBeat(next->label, next->sublabel, next->isCuepoint, next->time, m_beats.idleText(playhead));
    else
        m_countdown->setBeat(std::nullopt, QString(), false, std::nullopt, m_beats.idleText(playhead));

    const std::optional<CueEvent> nextCue = m_beats.nextCue(playhead);
    m_nextHeading->setDetail(m_beats.nextCountdownText(playhead, sections));
    // The text and the cue block take turns: one of the two is visible. The note block is
    // independent of them.
    m_noMoreCues->setVisible(!nextCue);
    m_nextCueBlock->setVisible(nextCue.has_value());
    if (nextCue)
        m_nextCueBlock->setCue(*nextCue);
    const std::optional<NoteEvent> nextNote = m_beats.nextNote(playhead);
    if (nextNote)
        m_nextNoteBlock->setNote(*nextNote, categoryLabel(nextNote->category), categoryColor(nextNote->category));
    m_nextNoteBlock->setVisible(nextNote.has_value());
}

void DirectorView::scrollBeatToCentre(int row)
{
    // Eased over a quarter second, so the eye can follow the list moving.
    QScrollBar* bar = m_beatList->verticalScrollBar();
    const QRect rect = m_beatList->visualItemRect(m_beatList->item(row));
    // The row's rectangle is relative to the viewport, so the bar's value is added to get a
    // position in the list. With the bar at 400, a row centre at 500 and a viewport 600 high, the
    // target is 400 + 500 - 300 = 600. The clamp keeps the first and last rows from asking for
    // more than the bar allows.
    const int target = std::clamp(bar->value() + rect.center().y() - m_beatList->viewport()->height() / 2,
                                  bar->minimum(), bar->maximum());
    if (!m_scrollFollow) {
        m_scrollFollow = new QPropertyAnimation(bar, "value", this);
        m_scrollFollow->setDuration(250);
        m_scrollFollow->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Starting a running animation has no effect, so it is stopped first. The new run begins at
    // the bar's present value, which lets a change of beat in mid-scroll carry on without a jump.
    m_scrollFollow->stop();
    m_scrollFollow->setStartValue(bar->value());
    m_scrollFollow->setEndValue(target);
    m_scrollFollow->start();
}

void DirectorView::seekToBeat(int row)
{
    // Also rejects -1, which QListWidget::row returns for an item it does not hold.
    if (!m_player || row < 0 || row >= m_beats.beats().size())
        return;
    m_player->seek(m_beats.beats()[row].time);
}

}  // namespace corvallet
