#include "ui/director/DirectorView.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "director/DirectorFollow.h"
#include "foundation/UserDefaults.h"
#include "playback/PlayerManager.h"
#include "ui/director/DirectorParts.h"
#include "ui/director/DirectorSettingsKeys.h"
#include "model/NoteCategory.h"
#include "model/SidecarData.h"
#include "model/TimecodeSection.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/SettingBinding.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackPlayerView.h"

#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace corvallet {

namespace {

QString directorKey(const char* name)
{
    return QString::fromLatin1(name);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(255,255,255,30);"));
    return line;
}

constexpr int kTextSliderSteps = 120;  // 0.8 ... 2.0 in hundredths

}  // namespace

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

DirectorView::FeedMode DirectorView::feedModeFromRaw(const QString& raw)
{
    if (raw == QLatin1String("live"))
        return FeedMode::live;
    if (raw == QLatin1String("both"))
        return FeedMode::both;
    return FeedMode::recorded;
}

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

    m_layers = new QStackedLayout(this);
    m_layers->setContentsMargins(0, 0, 0, 0);

    m_loaded = new QWidget(this);
    m_loaded->setObjectName(QStringLiteral("directorLoaded"));
    auto* column = new QVBoxLayout(m_loaded);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(divider(m_loaded));

    m_timeline = new DirectorTimeline(m_loaded);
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
    m_beatList->setUniformItemSizes(true);
    m_beatList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_beatList->setFrameShape(QFrame::NoFrame);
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

    m_rebuild = new RefreshCoalescer([this] { rebuildBeats(); }, this);
    m_tick = new RefreshCoalescer([this] { tick(); }, this);
    for (SettingBinding* setting : {m_showLX.get(), m_showNotes.get(), m_showMedia.get(), m_showCuepoints.get()})
        connect(setting, &SettingBinding::valueChanged, m_rebuild, &RefreshCoalescer::schedule);
    connect(m_textScale.get(), &SettingBinding::valueChanged, m_rebuild, &RefreshCoalescer::schedule);
    connect(m_feedPaneHeight.get(), &SettingBinding::valueChanged, this,
            [this] { m_feedPane->setFixedHeight(int(std::lround(feedPaneHeight()))); });
    connect(m_feedModeRaw.get(), &SettingBinding::valueChanged, this,
            [this] { m_feedPicker->setCurrentIndex(int(feedMode())); });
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
        m_rebuild->watch(m_player.data(), &PlayerManager::ltcSectionsChanged);
        m_rebuild->watch(m_player.data(), &PlayerManager::durationChanged);
        connect(m_player.data(), &PlayerManager::loadedURLChanged, this, [this] {
            applyLoadedState();
            syncCueMetadata();
        });
    }
    if (m_state) {
        connect(m_state.data(), &AppState::isFinalizingRecordingChanged, this, &DirectorView::syncCueMetadata);
        connect(m_state.data(), &AppState::lightingCueUpdatedAtChanged, this, &DirectorView::followLightingCue);
    }
    // The timecode follower: each new reading of the live clock.
    if (TimecodeClock* timecode = clock())
        connect(timecode, &TimecodeClock::currentLTCChanged, this, &DirectorView::chaseTimecode);

    applyLoadedState();
    rebuildBeats();
}

DirectorView::~DirectorView() = default;

TimecodeClock* DirectorView::clock() const
{
    if (m_links.timecodeClock)
        return m_links.timecodeClock;
    return m_state ? &m_state->timecodeClock() : nullptr;
}

QWidget* DirectorView::buildHeader()
{
    m_header = new QWidget(m_loaded);
    m_header->setObjectName(QStringLiteral("directorHeader"));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(18, 10, 18, 10);
    row->setSpacing(12);
    m_title = new PlainLabel(m_header);
    m_title->setFont(Typography::font(Typography::TextStyle::Headline));
    row->addWidget(m_title, 1);
    if (m_state) {
        if (TimecodeClock* timecode = clock()) {
            m_chip = new DirectorTimecodeChip(*m_state, *timecode, m_header);
            row->addWidget(m_chip);
        }
    }
    m_followSwitch = new ToggleSwitch(QStringLiteral("Follow"), m_header);
    m_followSwitch->setChecked(m_following);
    connect(m_followSwitch, &QAbstractButton::toggled, this, &DirectorView::setFollowing);
    row->addWidget(m_followSwitch);

    m_filterButton = new QToolButton(m_header);
    m_filterButton->setText(QStringLiteral("Show"));
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_filterButton);
    const std::pair<const char*, SettingBinding*> switches[] = {
        {"LX cues", m_showLX.get()}, {"Notes", m_showNotes.get()},
        {"Media cues", m_showMedia.get()}, {"Cuepoints", m_showCuepoints.get()}};
    for (const auto& [title, setting] : switches) {
        QAction* action = menu->addAction(QString::fromLatin1(title));
        action->setCheckable(true);
        action->setChecked(setting->boolValue());
        connect(action, &QAction::toggled, setting, [setting](bool on) { setting->setValue(on); });
        connect(setting, &SettingBinding::valueChanged, action, [action, setting] {
            const QSignalBlocker block(action);
            action->setChecked(setting->boolValue());
        });
    }
    m_filterButton->setMenu(menu);
    row->addWidget(m_filterButton);
    return m_header;
}

QWidget* DirectorView::buildSidePane()
{
    m_sidePane = new QWidget(m_loaded);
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
    auto* picture = new PlaybackPlayerView(m_player.data(), m_feedPane);
    picture->setObjectName(QStringLiteral("directorRecordedPicture"));
    feed->addWidget(picture, 1);
    column->addWidget(m_feedPane);

    m_handle = new QWidget(m_sidePane);
    m_handle->setObjectName(QStringLiteral("directorFeedPaneHandle"));
    m_handle->setFixedHeight(11);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* grip = new QFrame(m_handle);
    grip->setFixedSize(46, 5);
    grip->setStyleSheet(QStringLiteral("background: rgba(255,255,255,46); border-radius: 2px;"));
    auto* gripRow = new QHBoxLayout(m_handle);
    gripRow->setContentsMargins(0, 3, 0, 3);
    gripRow->addWidget(grip, 0, Qt::AlignCenter);
    m_handle->installEventFilter(this);
    column->addWidget(m_handle);

    m_nextCard = new QWidget(m_sidePane);
    m_nextCard->setObjectName(QStringLiteral("directorNextCard"));
    auto* card = new QVBoxLayout(m_nextCard);
    card->setContentsMargins(14, 12, 14, 12);
    card->setSpacing(8);
    auto* nextTitle = new PlainLabel(QStringLiteral("NEXT"), m_nextCard);
    nextTitle->setFont(Typography::systemFont(11, Typography::Weight::Bold));
    card->addWidget(nextTitle);
    m_nextCueText = new PlainLabel(m_nextCard);
    m_nextCueText->setWordWrap(true);
    m_nextNoteText = new PlainLabel(m_nextCard);
    m_nextNoteText->setWordWrap(true);
    card->addWidget(m_nextCueText);
    card->addWidget(m_nextNoteText);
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
    row->addStretch(1);
    struct Step {
        const char* title;
        const char* tip;
        Qt::Key keyCode;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"\u2190 LX", "Previous LX cue (\u2190)", Qt::Key_Left, [this] { stepCue(-1); }},
        {"LX \u2192", "Next LX cue (\u2192)", Qt::Key_Right, [this] { stepCue(1); }},
        {"\u2191 Note", "Previous note (\u2191)", Qt::Key_Up, [this] { stepNote(-1); }},
        {"Note \u2193", "Next note (\u2193)", Qt::Key_Down, [this] { stepNote(1); }},
    };
    for (const Step& step : steps) {
        auto* button = new QPushButton(QString::fromUtf8(step.title), m_transportBar);
        button->setToolTip(plainToolTip(QString::fromUtf8(step.tip)));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, step.run);
        auto* shortcut = new QShortcut(QKeySequence(step.keyCode), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, step.run);
        row->addWidget(button);
    }
    row->addStretch(1);
    return m_transportBar;
}

// ---- State ----

void DirectorView::setFollowing(bool on)
{
    m_following = on;
    if (m_followSwitch && m_followSwitch->isChecked() != on) {
        const QSignalBlocker block(m_followSwitch);
        m_followSwitch->setChecked(on);
    }
}

DirectorView::FeedMode DirectorView::feedMode() const
{
    return feedModeFromRaw(m_feedModeRaw->stringValue());
}

void DirectorView::setFeedMode(FeedMode mode)
{
    m_feedModeRaw->setValue(rawValue(mode));
}

double DirectorView::feedPaneHeight() const
{
    const double stored = m_feedPaneHeight->doubleValue();
    return std::isfinite(stored) ? std::clamp(stored, 140.0, 620.0) : 140.0;
}

void DirectorView::dragFeedPane(double translation)
{
    if (!m_dragStartHeight)
        m_dragStartHeight = m_feedPaneHeight->doubleValue();
    m_feedPaneHeight->setValue(DirectorFollow::feedPaneHeight(*m_dragStartHeight, translation));
}

void DirectorView::endFeedPaneDrag()
{
    m_dragStartHeight.reset();
}

bool DirectorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            m_pressY = static_cast<QMouseEvent*>(event)->globalPosition().y();
            return true;
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            // Screen coordinates: the handle itself moves as the pane grows.
            const double translation = move->globalPosition().y() - m_pressY;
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
    return {m_showLX->boolValue(), m_showNotes->boolValue(), m_showMedia->boolValue(), m_showCuepoints->boolValue()};
}

DirectorTimecodeMap DirectorView::timecodeMap() const
{
    if (!m_cues)
        return {};
    return {m_cues->takeTimecodeSegments(), m_cues->takeFrameRate(), m_cues->isDropFrame()};
}

QString DirectorView::categoryLabel(NoteCategory category) const
{
    if (m_cues && m_cues->sidecarMeta) {
        const SidecarData& meta = *m_cues->sidecarMeta;
        if (meta.departmentLabels || meta.departmentColors || meta.departmentIcons)
            return resolvedLabel(category, meta.departmentLabels.value_or(QMap<QString, QString>()));
    }
    return displayName(category);
}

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
}

void DirectorView::applyLoadedState()
{
    const bool loaded = m_player && m_player->loadedURL().has_value();
    if (!loaded && !m_cloud) {
        m_cloud = m_links.makeCloudDirector ? m_links.makeCloudDirector(this) : new QWidget(this);
        m_cloud->setObjectName(m_cloud->objectName().isEmpty() ? QStringLiteral("directorCloud") : m_cloud->objectName());
        m_layers->addWidget(m_cloud);
    }
    m_layers->setCurrentWidget(loaded ? m_loaded : m_cloud);
    if (loaded)
        m_title->setText(QFileInfo(m_player->loadedURL()->toLocalFile()).completeBaseName());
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
    if (m_loadingMetadataFor == path)
        return;
    m_player->setCueManager(PlaybackCueManager::of(m_cues.data()));
    m_loadingMetadataFor = path;
    // The record is read on Qt's pool; the main thread only publishes it,
    // and only for the recording still loaded.
    auto* watcher = new QFutureWatcher<CueManager::MetadataRead>(this);
    connect(watcher, &QFutureWatcher<CueManager::MetadataRead>::finished, this, [this, watcher, path] {
        const CueManager::MetadataRead read = watcher->result();
        watcher->deleteLater();
        m_loadingMetadataFor.reset();
        if (!m_player || !m_cues || !m_state || !m_player->loadedURL() || m_player->loadedURL()->toLocalFile() != path)
            return;
        if (m_state->isFinalizingRecording())
            return;
        m_cues->applyMetadataRead(read);
        if (m_player->reloadLTCMarkers)
            m_player->reloadLTCMarkers();
    });
    watcher->setFuture(QtConcurrent::run(
        [path, backups = m_cues->cueBackupStore(), store = m_cues->sharedMetadataStore()] {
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
        QPointer<CueManager> cues = m_cues;
        m_beats.rebuild(m_cues->directorCues(), m_cues->notes(), filter(), [cues](const NoteEvent& note) {
            return cues ? cues->cuepointVideoTime(note) : std::nullopt;
        });
    } else {
        m_beats.rebuild({}, {}, filter(), {});
    }
    const double scale = std::clamp(m_textScale->doubleValue(), 0.8, 2.0);
    // The text size scales the rows' and the NEXT card's fonts and paddings.
    QFont rowFont = Typography::systemFont(13 * scale, Typography::Weight::Medium);
    m_beatList->setFont(rowFont);
    m_beatList->setSpacing(int(std::lround(3 * scale)));
    m_nextCueText->setFont(Typography::systemFont(15 * scale, Typography::Weight::Semibold));
    m_nextNoteText->setFont(Typography::systemFont(13 * scale));
    m_nextCard->layout()->setContentsMargins(14, int(std::lround(12 * scale)), 14, int(std::lround(12 * scale)));
    m_beatList->setUpdatesEnabled(false);
    m_beatList->clear();
    for (const DirBeat& beat : m_beats.beats()) {
        QString text = beat.label.isEmpty() ? QStringLiteral("\u2014") : beat.label;
        if (!beat.sublabel.isEmpty())
            text += QStringLiteral("   ") + beat.sublabel;
        text += QStringLiteral("   ") + formatSecondsHMS(beat.time);
        auto* item = new QListWidgetItem(text, m_beatList);
        if (beat.isCuepoint)
            item->setForeground(Palette::orange());
    }
    m_beatList->setUpdatesEnabled(true);
    m_shownCurrent.reset();
    if (m_player) {
        m_timeline->setDuration(m_player->duration());
        m_timeline->setSections(m_player->ltcSections());
    }
    m_timeline->setBeats(m_beats.beats());
    QList<DirectorTimeline::Band> bands;
    QList<std::pair<double, QColor>> dots;
    if (m_cues) {
        const DirectorTimecodeMap map = timecodeMap();
        for (const TimecodeSection& section : m_cues->timecodeSections)
            if (const std::optional<std::pair<double, double>> range = map.sectionVideoRange(section))
                bands.append({range->first, range->second, section.name, QColor(section.colorHex)});
        for (const NoteEvent& note : m_beats.visibleNotes())
            dots.append({note.videoTimestamp, categoryColor(note.category)});
    }
    m_timeline->setBands(bands);
    m_timeline->setNoteDots(dots);
    m_events->setEvents(m_cues ? m_cues->showEvents() : QList<ShowEvent>());
    emit beatsRebuilt();
    tick();
}

void DirectorView::tick()
{
    ++m_ticks;
    if (!m_player)
        return;
    const double playhead = m_player->currentTime();
    const QList<LTCSection> sections = m_player->ltcSections();
    m_timeline->setPlayhead(playhead);

    const std::optional<int> current = m_beats.currentBeatIndex(playhead);
    if (current != m_shownCurrent) {
        m_shownCurrent = current;
        const QSignalBlocker block(m_beatList);
        if (current) {
            m_beatList->setCurrentRow(*current);
            m_beatList->scrollToItem(m_beatList->item(*current), QAbstractItemView::PositionAtCenter);
        } else {
            m_beatList->setCurrentRow(-1);
        }
    }

    const std::optional<DirBeat> next = m_beats.nextBeat(playhead, sections);
    if (next)
        m_countdown->show(next->label, next->sublabel, next->isCuepoint, next->time - playhead, QString());
    else
        m_countdown->show(std::nullopt, QString(), false, std::nullopt, m_beats.idleText(playhead));

    const std::optional<CueEvent> nextCue = m_beats.nextCue(playhead);
    QString cueText = QStringLiteral("No upcoming cue");
    if (nextCue) {
        cueText = nextCue->sourceDisplayName() + QStringLiteral("  ") + nextCue->displayTitle();
        if (!nextCue->cleanLabel().isEmpty())
            cueText += QStringLiteral("  ") + nextCue->cleanLabel();
        if (const std::optional<QString> countdown = m_beats.nextCountdownText(playhead, sections))
            cueText += QStringLiteral("  \u00b7  ") + *countdown;
    }
    if (m_nextCueText->text() != cueText)
        m_nextCueText->setText(cueText);
    const std::optional<NoteEvent> nextNote = m_beats.nextNote(playhead);
    const QString noteText =
        nextNote ? categoryLabel(nextNote->category) + QStringLiteral(": ") + nextNote->text : QString();
    if (m_nextNoteText->text() != noteText)
        m_nextNoteText->setText(noteText);
    m_nextNoteText->setVisible(m_showNotes->boolValue() && nextNote.has_value());
}

void DirectorView::seekToBeat(int row)
{
    if (!m_player || row < 0 || row >= m_beats.beats().size())
        return;
    m_player->seek(m_beats.beats()[row].time);
}

void DirectorView::stepCue(int direction)
{
    if (!m_player)
        return;
    const double playhead = m_player->currentTime();
    std::optional<CueEvent> target;
    for (const CueEvent& cue : m_beats.visibleCues()) {
        if (!DirectorBeats::isLightingConsoleCue(cue))
            continue;
        if (direction > 0 && cue.videoTimestamp > playhead + DirectorBeats::tolerance
            && (!target || cue.videoTimestamp < target->videoTimestamp))
            target = cue;
        if (direction < 0 && cue.videoTimestamp < playhead - 0.25
            && (!target || cue.videoTimestamp >= target->videoTimestamp))
            target = cue;
    }
    if (target)
        m_player->jumpToCue(*target);
}

void DirectorView::stepNote(int direction)
{
    if (!m_player)
        return;
    const double playhead = m_player->currentTime();
    std::optional<double> target;
    if (direction > 0) {
        if (const std::optional<NoteEvent> next = m_beats.nextNote(playhead))
            target = next->videoTimestamp;
    } else {
        for (const NoteEvent& note : m_beats.visibleNotes())
            if (note.videoTimestamp < playhead - 0.25 && (!target || note.videoTimestamp > *target))
                target = note.videoTimestamp;
    }
    if (target)
        m_player->seek(*target);
}

}  // namespace corvallet
