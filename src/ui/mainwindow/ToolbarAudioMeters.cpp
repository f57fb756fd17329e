/*
 * Draws the toolbar's level meters and opens a details panel for the hovered bar. Level signals go
 * through one throttle per stream into refreshWith(), which advances the shared peak state and
 * schedules a repaint; paintEvent() then reads bars, levels and peaks afresh through shownBars().
 * Geometry is computed on demand from the same helpers for size hint, painting and hit testing, so
 * the three agree. Pointer moves go through pointerAt() to m_hover, whose callback hoverChanged()
 * replaces the panel. A mode change switches between tracks and buses, so it dismisses the panel
 * and lays the strip out again.
 */
#include "ToolbarAudioMeters.h"

#include "ui/audio/OutputMixerView.h"

#include "HoverPanel.h"
#include "LiveOutputMixerButton.h"
#include "OutputBusInfoPopover.h"
#include "SilentInputBadge.h"
#include "TrackInfoPopover.h"
#include "ToolbarChipPainter.h"
#include "ToolbarColors.h"
#include "VUMeterSegments.h"
#include "appstate/AppState.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "playback/PlayerManager.h"
#include "ui/audio/OutputMixerView.h"
#include "ui/environment/Environment.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvallet {

namespace {
constexpr int kMetersPadX = 6;
constexpr int kMetersPadY = 4;
constexpr int kMetersSpacing = 8;
constexpr int kMetersCaptionGap = 2;
constexpr int kMetersBarSpacing = 3;
constexpr int kMetersSegmentSpacing = 2;

// Measuring and painting share this font; if they differed, the caption and bars would no longer
// line up with the reserved space.
QFont toolbarMetersCaptionFont()
{
    return Typography::monospacedFont(8, Typography::Weight::Bold);
}
}  // namespace

// Dereferences the environment's appState, which must therefore be set; the player is passed on as
// a pointer and may be null.
ToolbarAudioMeters::ToolbarAudioMeters(const Environment& environment, AudioSetupManager& audioSetup, QWidget* parent)
    : ToolbarAudioMeters(*environment.appState, audioSetup, environment.player, parent)
{
}

ToolbarAudioMeters::ToolbarAudioMeters(AppState& appState, AudioSetupManager& audioSetup, PlayerManager* player,
                                       QWidget* parent)
    : QWidget(parent),
      m_appState(appState),
      m_audioSetup(audioSetup),
      m_meters(audioSetup.meters()),
      m_player(player),
      m_scheduler(appState.scheduler()),
      m_peaks(appState.scheduler().clock().now()),
      m_trackThrottle(kThrottle, m_scheduler,
                      [this](const QList<float>& levels) {
                          // The mode is tested on delivery, not on push: a throttled value can
                          // arrive after a mode change, and track levels must not enter m_peaks
                          // while it follows the buses.
                          if (!ToolbarMeterSelection::readsOutputBuses(mode()))
                              refreshWith(levels);
                      }),
      m_busThrottle(kThrottle, m_scheduler,
                    [this](const QList<float>& levels) {
                        if (ToolbarMeterSelection::readsOutputBuses(mode()))
                            refreshWith(levels);
                    }),
      m_hover(m_scheduler, [this] { hoverChanged(); }),
      m_silentBadge(new SilentInputBadge(audioSetup, m_scheduler, this)),
      m_lastMode(appState.modeState())
{
    // A track panel's OUTPUT header opens the compact output mixer.
    m_outputMixer = [&audioSetup] { return new OutputMixerView(audioSetup, true); };
    // Bars are hovered without a button pressed, and Qt sends such moves only with tracking on.
    setMouseTracking(true);
    // The background is a translucent rounded rectangle, so whatever lies behind the strip has to
    // be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Levels are dropped while hidden; showEvent() catches up with the current ones.
    connect(&m_meters, &AudioMeters::trackLevelsChanged, this, [this] {
        if (isVisible())
            m_trackThrottle.push(m_meters.trackLevels());
    });
    connect(&m_meters, &AudioMeters::outputBusLevelsChanged, this, [this] {
        if (isVisible())
            m_busThrottle.push(m_meters.outputBusLevels());
    });
    connect(&m_appState, &AppState::modeStateChanged, this, [this] {
        // A repeated signal for the same mode must not close an open panel.
        if (m_appState.modeState() == m_lastMode)
            return;
        m_lastMode = m_appState.modeState();
        // The hovered index counts tracks in one mode and buses in the other, so a panel kept
        // across the change would describe the wrong thing.
        m_hover.dismissed();
        updateGeometry();
        placeSilentBadge();
        refresh();
    });
    auto relayout = [this] {
        updateGeometry();
        placeSilentBadge();
        update();
    };
    // Recording adds or removes the REC chip and therefore changes the size hint; a plain repaint
    // would leave the chip without room.
    connect(&m_appState, &AppState::isRecordingChanged, this, relayout);
    // The LTC status affects just the chip's colour, so no new layout is needed. qOverload picks
    // the update() without arguments.
    connect(&m_appState, &AppState::ltcStatusChanged, this, qOverload<>(&QWidget::update));
    connect(&m_audioSetup, &AudioSetupManager::tracksChanged, this, relayout);
    connect(&m_audioSetup, &AudioSetupManager::outputBusesChanged, this, relayout);
    if (m_player)
        connect(m_player, &PlayerManager::isPlayingChanged, this, [this] { playingChanged(); });
    placeSilentBadge();
}

void ToolbarAudioMeters::placeSilentBadge()
{
    // Over the centre of the input group; the output group has none. The
    // input column is as wide as the badge at its widest, so the badge never
    // reaches the REC pill beside it.
    m_silentBadge->setVisible(mode() != AppMode::playback);
    const QSize badge = m_silentBadge->sizeHint();
    // The strip can be narrower than its ideal width until the layout has followed a change, so
    // the badge is limited to the real width.
    const int column = std::min(inputColumnWidth(), this->width());
    const int width = std::min(badge.width(), column);
    m_silentBadge->setGeometry((column - width) / 2, std::max(0, (height() - badge.height()) / 2), width, badge.height());
}

// For three bars the group is 42 wide unless the caption is wider, giving a column of 6 + 42 + 6 =
// 54. A silence badge 80 wide would raise it to 80. Playback shows no badge and keeps the plain
// group.
int ToolbarAudioMeters::inputColumnWidth() const
{
    const int group = kMetersPadX * 2 + groupWidth();
    return mode() == AppMode::playback ? group : std::max(group, m_silentBadge->sizeHint().width());
}

int ToolbarAudioMeters::groupLeft() const
{
    // Column 54 and group 42 give 6, the normal padding; a column widened to 80 gives 19.
    return (inputColumnWidth() - groupWidth()) / 2;
}

bool ToolbarAudioMeters::event(QEvent* event)
{
    // The badge asks for more room once its time grows longer.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeSilentBadge();
    }
    return QWidget::event(event);
}

void ToolbarAudioMeters::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSilentBadge();
}

ToolbarAudioMeters::~ToolbarAudioMeters()
{
    // Deleted here, while m_hover still exists, because the panel's callback uses it. The QPointer
    // is null if the panel has already gone, and deleting null does nothing.
    delete m_panel;
}

AppMode ToolbarAudioMeters::mode() const
{
    return m_appState.modeState();
}

bool ToolbarAudioMeters::showsRecChip() const
{
    return mode() != AppMode::playback && m_appState.isRecording();
}

QList<ToolbarMeterBar> ToolbarAudioMeters::shownBars() const
{
    return ToolbarMeterSelection::bars(mode(), m_audioSetup.tracks(), m_audioSetup.outputBuses(),
                                       m_meters.trackLevels(), m_meters.outputBusLevels(), m_peaks);
}

void ToolbarAudioMeters::refresh()
{
    refreshWith(ToolbarMeterSelection::readsOutputBuses(mode()) ? m_meters.outputBusLevels() : m_meters.trackLevels());
}

void ToolbarAudioMeters::refreshWith(const QList<float>& levels)
{
    // Without a player this counts as not playing.
    const bool playing = m_player && m_player->isPlaying();
    // The tick takes the hold time for the present mode and play state, so a change in either
    // takes effect with the next levels.
    m_peaks.tick(levels, ToolbarMeterSelection::holdSeconds(mode(), playing), m_scheduler.clock().now());
    update();
}

void ToolbarAudioMeters::playingChanged()
{
    // Acts when playback stops in playback mode. Starting needs nothing here, since the next
    // levels are ticked with the new hold time.
    if (!m_player || m_player->isPlaying() || mode() != AppMode::playback)
        return;
    // Holds are released before refresh(), so that its tick already works on the released peaks.
    m_peaks.releaseHolds();
    refresh();
}

// The width without padding. Three bars take 3 * 8 + 2 * 3 = 30 and four take 41; the minimum of
// 42 or 34 keeps the group from collapsing with few or no bars.
int ToolbarAudioMeters::groupWidth() const
{
    const bool playback = mode() == AppMode::playback;
    const int bars = int(shownBars().size());
    const int row = bars > 0 ? bars * kBarWidth + (bars - 1) * kMetersBarSpacing : 0;
    const QFontMetrics metrics(toolbarMetersCaptionFont());
    const int caption = metrics.horizontalAdvance(playback ? QStringLiteral("OUT") : QStringLiteral("INPUT"));
    return std::max({row, caption, playback ? 34 : 42});
}

QSize ToolbarAudioMeters::sizeHint() const
{
    const QFontMetrics metrics(toolbarMetersCaptionFont());
    int width = inputColumnWidth();
    int height = kMetersPadY * 2 + metrics.height() + kMetersCaptionGap + kBarHeight;
    if (showsRecChip()) {
        const QSize chip = ToolbarChipPainter::statusChipSize(QStringLiteral("REC"));
        // The chip starts 6 before the column's end plus the spacing (see recChipRect()), so
        // adding the full column, the spacing and the chip leaves 6 of padding on its right.
        width += kMetersSpacing + chip.width();
        height = std::max(height, kMetersPadY * 2 + chip.height());
    }
    return {width, height};
}

// The row is centred in the group. With a column of 54, a group of 42 and three bars, the first
// starts at 6 + (42 - 30) / 2 = 12 and the others at 23 and 34. The position counts shown bars and
// is not a track or bus index.
QRect ToolbarAudioMeters::barRect(int position) const
{
    const int bars = int(shownBars().size());
    const int row = bars > 0 ? bars * kBarWidth + (bars - 1) * kMetersBarSpacing : 0;
    const int left = groupLeft() + (groupWidth() - row) / 2;
    const QFontMetrics metrics(toolbarMetersCaptionFont());
    const int groupHeight = metrics.height() + kMetersCaptionGap + kBarHeight;
    const int top = (height() - groupHeight) / 2 + metrics.height() + kMetersCaptionGap;
    return {left + position * (kBarWidth + kMetersBarSpacing), top, kBarWidth, kBarHeight};
}

QRect ToolbarAudioMeters::recChipRect() const
{
    if (!showsRecChip())
        return {};
    const QSize chip = ToolbarChipPainter::statusChipSize(QStringLiteral("REC"));
    // The column already ends in padding, which the spacing replaces: 54 - 6 + 8 puts the chip at
    // 56.
    return {inputColumnWidth() - kMetersPadX + kMetersSpacing, (height() - chip.height()) / 2, chip.width(), chip.height()};
}

void ToolbarAudioMeters::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(clip, Palette::withOpacity(Palette::white(), 0.05));

    const bool playback = mode() == AppMode::playback;
    const QFontMetrics metrics(toolbarMetersCaptionFont());
    const int groupHeight = metrics.height() + kMetersCaptionGap + kBarHeight;
    // Same vertical centring as in barRect(), so the caption sits directly above the bars.
    const QRect caption(groupLeft(), (height() - groupHeight) / 2, groupWidth(), metrics.height());
    painter.setFont(toolbarMetersCaptionFont());
    painter.setPen(Palette::secondary());
    painter.drawText(caption, Qt::AlignCenter, playback ? QStringLiteral("OUT") : QStringLiteral("INPUT"));

    const QList<ToolbarMeterBar> bars = shownBars();
    // The gaps are taken off first and the rest is shared out, so segments and gaps together fill
    // the 27 exactly. The height may be fractional, hence qreal.
    const qreal segmentHeight =
        (kBarHeight - (VUMeterSegments::kCount - 1) * kMetersSegmentSpacing) / qreal(VUMeterSegments::kCount);
    for (int position = 0; position < bars.size(); ++position) {
        const ToolbarMeterBar& bar = bars[position];
        const QRectF frame = barRect(position);
        // The clip and the marker's pen belong to one bar; without restore() they would carry over
        // to the next bar and to the REC chip.
        painter.save();
        QPainterPath barClip;
        barClip.addRoundedRect(frame, 3, 3);
        painter.setClipPath(barClip);
        const int lit = VUMeterSegments::litSegments(bar.level, bar.isMuted);
        const int marker = VUMeterSegments::peakMarkerSegment(bar.level, bar.peak, bar.isMuted);
        for (int n = 1; n <= VUMeterSegments::kCount; ++n) {
            const QColor colour = VUMeterSegments::segmentColor(n);
            // Segment 1 rests on the bottom edge and n grows upwards; each step up adds one
            // segment height and one gap.
            const qreal y = frame.bottom() - n * segmentHeight - (n - 1) * kMetersSegmentSpacing;
            const QRectF segment(frame.left(), y, frame.width(), segmentHeight);
            QPainterPath path;
            path.addRoundedRect(segment, 1.5, 1.5);
            painter.fillPath(path, n <= lit ? colour : Palette::withOpacity(colour, 0.16));
            if (n == marker) {
                painter.setPen(QPen(Palette::withOpacity(colour, 0.9), 1));
                painter.drawPath(path);
            }
        }
        painter.restore();
    }

    if (showsRecChip())
        ToolbarChipPainter::statusChip(painter, recChipRect(), QStringLiteral("REC"),
                                       QStringLiteral("record.circle.fill"),
                                       ToolbarColors::ltcStatusColor(m_appState.ltcStatus()));
}

void ToolbarAudioMeters::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

void ToolbarAudioMeters::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Values still waiting in the throttles would otherwise be delivered to a hidden strip.
    m_trackThrottle.reset();
    m_busThrottle.reset();
    // Forgotten so that the same bar counts as newly entered when the strip is shown again.
    m_pointerIndex.reset();
    m_hover.dismissed();
}

void ToolbarAudioMeters::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const QList<ToolbarMeterBar> bars = shownBars();
    std::optional<int> index;
    for (int position = 0; position < bars.size(); ++position) {
        // The target grows by one pixel on each side. Bars are 3 apart, so one free pixel remains
        // between neighbours and no point hits two bars.
        if (barRect(position).adjusted(-1, -1, 1, 1).contains(event->position().toPoint()))
            index = bars[position].index;
    }
    pointerAt(index);
}

void ToolbarAudioMeters::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    pointerAt(std::nullopt);
}

void ToolbarAudioMeters::pointerAt(std::optional<int> index)
{
    // Moves within one bar, or outside the bars, end here and do not disturb the hover timing.
    if (index == m_pointerIndex)
        return;
    // The old bar is left before the new one is entered, so m_hover sees the two changes in order.
    if (m_pointerIndex)
        m_hover.anchorHoverChanged(false, *m_pointerIndex);
    m_pointerIndex = index;
    if (index)
        m_hover.anchorHoverChanged(true, *index);
}

void ToolbarAudioMeters::hoverChanged()
{
    if (m_panel) {
        m_panel->hide();
        // Deletion waits for the event loop, because the panel's own callback leads into m_hover
        // and the panel may still be on the call stack.
        m_panel->deleteLater();
        m_panel = nullptr;
    }
    const std::optional<int> index = m_hover.shown();
    if (!index || !isVisible())
        return;
    QWidget* content = m_detailsFactory ? m_detailsFactory(mode(), *index) : defaultDetails(mode(), *index);
    if (!content)
        return;
    m_panel = new HoverPanel(this, content, [this](bool inside) { m_hover.panelHoverChanged(inside); });
    // The output mixer opened from the panel takes the pointer while it is
    // up: the panel, which holds the mixer's button, stays until it closes.
    for (LiveOutputMixerButton* mixer : content->findChildren<LiveOutputMixerButton*>())
        connect(mixer, &LiveOutputMixerButton::showingChanged, this, [this](bool showing) { m_hover.setHeld(showing); });
    const QList<ToolbarMeterBar> bars = shownBars();
    for (int position = 0; position < bars.size(); ++position) {
        if (bars[position].index == *index)
            m_panel->openAt(barRect(position));
    }
}

QWidget* ToolbarAudioMeters::defaultDetails(AppMode mode, int index) const
{
    if (mode == AppMode::playback) {
        const QList<OutputBus> buses = m_audioSetup.outputBuses();
        // The lists can change while a bar is hovered, so the index is checked again; null makes
        // hoverChanged() open nothing.
        if (index < 0 || index >= buses.size())
            return nullptr;
        return new OutputBusInfoPopover(m_audioSetup, buses[index], index);
    }
    const QList<AudioTrack> tracks = m_audioSetup.tracks();
    if (index < 0 || index >= tracks.size())
        return nullptr;
    return new TrackInfoPopover(m_audioSetup, tracks[index], index, nullptr, m_outputMixer);
}

HoverPanel* ToolbarAudioMeters::detailsPanel() const
{
    return m_panel;
}

}  // namespace corvallet
