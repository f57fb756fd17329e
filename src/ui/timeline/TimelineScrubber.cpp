#include "ui/timeline/TimelineScrubber.h"
#include "ui/kit/PlainToolTip.h"

#include "cues/CueText.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "library/HoverThumbnails.h"
#include "log/AppNotifications.h"
#include "playback/FrameTimeSlot.h"
#include "playback/WaveformDetailStore.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Ticker.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"
#include "ui/timeline/CueTooltip.h"
#include "ui/timeline/MediaSpanTooltip.h"
#include "ui/timeline/NoteFlagShape.h"
#include "ui/timeline/NotesLaneModel.h"
#include "ui/timeline/TimelineCards.h"
#include "ui/timeline/TimelineControlBar.h"
#include "ui/timeline/TimelineFloatingCard.h"
#include "ui/timeline/TimelinePaint.h"
#include "ui/timeline/TimelinePlayheadLayer.h"
#include "ui/timeline/TimelineSettingsKeys.h"
#include "ui/timeline/TimelineText.h"
#include "ui/timeline/TimelineTracksPopover.h"
#include "ui/timeline/TrackpadScrubCatcher.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRegion>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <tuple>

namespace corvallet {

namespace {
using TP = TimelinePaint;
using W = Typography::Weight;
using Kind = TimelineLaneLayout::Kind;


QFont scrubberFont(double size, W weight, bool mono = false)
{
    return TP::font(size, int(weight), mono);
}

QColor lxGreen()
{
    return QColor::fromRgbF(0.55f, 0.88f, 0.55f);
}
QColor backwardFill()
{
    return QColor::fromRgbF(0.9f, 0.23f, 0.19f);
}
QColor backwardHighlight()
{
    return QColor::fromRgbF(1.0f, 0.34f, 0.28f);
}

bool cueShowsTimecode(const CueEvent& c, const QList<LTCSection>& sections)
{
    return std::any_of(sections.cbegin(), sections.cend(), [&](const LTCSection& s) {
        return s.startTime - 0.001 <= c.videoTimestamp && c.videoTimestamp <= s.endTime + 0.001;
    });
}
}  // namespace

TimelineScrubber::TimelineScrubber(QWidget* parent)
    : TimelineScrubber(UserDefaults::standard(), mainThreadScheduler(), parent)
{
}

TimelineScrubber::TimelineScrubber(UserDefaults& defaults, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_defaults(&defaults), m_scheduler(&scheduler), m_activity(&scheduler)
{
    init();
}

TimelineScrubber::~TimelineScrubber()
{
    if (m_detailTask)
        m_detailTask->cancel();
    removeWheelMonitor();
    // The catcher commits a running scrub while the inputs still hold.
    delete m_catcher;
    m_catcher = nullptr;
    delete m_hoverCard;
    delete m_cueTooltip;
    delete m_spanTooltip;
    delete m_psnTooltip;
    delete m_noteCard;
    delete m_tracks;
}

void TimelineScrubber::init()
{
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    m_activity.setOnFlashEnded([this] { invalidate(); });
    m_hover.setOnThumbChanged([this] { refreshFloatingCards(); });

    m_controlBar = new TimelineControlBar(this);
    connect(m_controlBar, &TimelineControlBar::zoomOutRequested, this, [this] { zoomOutStep(); });
    connect(m_controlBar, &TimelineControlBar::zoomInRequested, this, [this] { zoomInStep(); });
    connect(m_controlBar, &TimelineControlBar::fitRequested, this, [this] { fit(); });
    connect(m_controlBar, &TimelineControlBar::stripDragged, this, [this](double x, double w) {
        m_viewport.dragStrip(x, w);
        viewMoved();
    });
    auto loop = [this](std::function<void()> TimelineScrubberInputs::*hook) {
        return [this, hook] {
            // A copy: the host may hand in new inputs from inside the call.
            const auto command = m_in.*hook;
            if (command)
                command();
        };
    };
    connect(m_controlBar, &TimelineControlBar::setLoopInRequested, this, loop(&TimelineScrubberInputs::onSetLoopIn));
    connect(m_controlBar, &TimelineControlBar::setLoopOutRequested, this, loop(&TimelineScrubberInputs::onSetLoopOut));
    connect(m_controlBar, &TimelineControlBar::goToLoopInRequested, this, loop(&TimelineScrubberInputs::onGoToLoopIn));
    connect(m_controlBar, &TimelineControlBar::goToLoopOutRequested, this, loop(&TimelineScrubberInputs::onGoToLoopOut));
    connect(m_controlBar, &TimelineControlBar::toggleLoopRequested, this, loop(&TimelineScrubberInputs::onToggleLoop));
    connect(m_controlBar, &TimelineControlBar::stopLoopRequested, this, loop(&TimelineScrubberInputs::onStopLoop));
    connect(m_controlBar, &TimelineControlBar::clearLoopRequested, this, loop(&TimelineScrubberInputs::onClearLoop));

    auto* ticker = new Ticker(std::chrono::nanoseconds(16'666'667), {}, m_scheduler);
    // Runs only while a look eases; each tick paints the eased rows again.
    m_easeTicker = new Ticker(std::chrono::nanoseconds(16'666'667), [this](std::chrono::nanoseconds) { easedTick(); },
                              m_scheduler, this);
    m_playhead = new TimelinePlayheadLayer(ticker, this);
    m_playhead->setTimeAt([this](double t) { return animatedPlayheadTime(t); });
    m_playhead->setXForTime([this](double t) { return shownViewport().xForTime(t, width()); });
    m_playhead->setClock([this] { return now(); });

    m_hoverCard = new TimelineFloatingCard(this);
    m_cueTooltip = new TimelineFloatingCard(this);
    m_spanTooltip = new TimelineFloatingCard(this);
    m_psnTooltip = new TimelineFloatingCard(this);
    m_noteCard = new TimelineFloatingCard(this);
    m_tracks = new TimelineTracksPopover(this);
    connect(m_tracks, &TimelineTracksPopover::toggleRequested, this, [this](int row) {
        const auto toggle = m_in.onToggleLaneShown;
        if (toggle)
            toggle(row);
    });
    connect(m_tracks, &TimelineTracksPopover::dismissed, this, [this] { m_showTracksList = false; });

    m_zoomConnection = connect(&AppNotifications::shared(), &AppNotifications::timelineZoom, this,
                               [this](const QString& action) { handleZoomNotification(action); });
    // The two stored switches may change elsewhere (the preferences, another
    // timeline): the card goes at once, the media lanes fold or unfold.
    connect(m_defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        if (keys.contains(hoverThumbnailsKey()))
            refreshFloatingCards();
        if (keys.contains(QLatin1String(TimelineSettingsKeys::mediaCollapsed))) {
            relayout();
            invalidate();
        }
    });
    relayout();
}

// ---- Inputs -------------------------------------------------------------------

namespace {
// Whether two inputs draw the same lanes apart from the play position.
bool timelineSameContent(const TimelineScrubberInputs& a, const TimelineScrubberInputs& b)
{
    return a.duration == b.duration && a.cues == b.cues && a.mainLXTrackKey == b.mainLXTrackKey && a.notes == b.notes
        && a.fps == b.fps && a.waveformBins == b.waveformBins && a.waveformDetail == b.waveformDetail
        && a.audioLanes == b.audioLanes && a.mediaSpans == b.mediaSpans && a.audioCues == b.audioCues
        && a.psnCues == b.psnCues && a.ltcMarkers == b.ltcMarkers && a.ltcSections == b.ltcSections
        && a.timecodeSections == b.timecodeSections && a.showSpans == b.showSpans && a.loopIn == b.loopIn
        && a.loopOut == b.loopOut && a.isLooping == b.isLooping && a.lastPlayStart == b.lastPlayStart
        && a.labelMode == b.labelMode && a.recordingDate == b.recordingDate && a.lxTrackLabels == b.lxTrackLabels
        && a.lxFoldScope == b.lxFoldScope && a.metrics == b.metrics
        && bool(a.onMoveCuepoint) == bool(b.onMoveCuepoint) && bool(a.cuepointVideoTime) == bool(b.cuepointVideoTime)
        && bool(a.trackpadScrub) == bool(b.trackpadScrub);
}
}  // namespace

void TimelineScrubber::setInputs(TimelineScrubberInputs in)
{
    const TimelineScrubberInputs old = std::exchange(m_in, std::move(in));
    if (old.notes != m_in.notes || m_sortedNotes.size() != m_in.notes.size())
        m_sortedNotes = NotesLaneModel::sortedByTime(m_in.notes);
    if (old.cues != m_in.cues || old.mainLXTrackKey != m_in.mainLXTrackKey || old.lxTrackLabels != m_in.lxTrackLabels
        || m_cueRow.size() != m_in.cues.size())
        rebuildLXRows();
    m_mediaPacking = lanePacking(m_in.mediaSpans);
    m_psnPacking = lanePacking(m_in.psnCues);
    if (old.duration != m_in.duration) {
        m_viewport.duration = m_in.duration;
        m_viewport.fit();
        if (m_wheelMonitor.isActive()) {
            removeWheelMonitor();
            installWheelMonitor();
        }
    }
    if (old.lxFoldScope != m_in.lxFoldScope)
        m_lxSecondaryCollapsed = LXLaneModel::loadFold(m_in.lxFoldScope, *m_defaults);
    const auto activeBefore = std::make_tuple(m_activity.activeCueID(), m_activity.activeMediaID(),
                                              m_activity.flashCueID());
    const double startBefore = m_viewport.viewStart;
    if (old.currentTime != m_in.currentTime)
        currentTimeChanged();
    // A new play position alone redraws only the rows that show it.
    const bool onlyTime = timelineSameContent(old, m_in) && startBefore == m_viewport.viewStart
        && activeBefore == std::make_tuple(m_activity.activeCueID(), m_activity.activeMediaID(), m_activity.flashCueID());
    if (old.isPlaying != m_in.isPlaying) {
        m_anchorTime = m_in.currentTime;
        m_anchorDate = now();
    }
    if (m_in.trackpadScrub) {
        TrackpadScrubConfig config = *m_in.trackpadScrub;
        // Zoomed in, the wheel pans the window; the host is not even asked.
        QPointer<TimelineScrubber> self(this);
        config.isEnabled = [self, hostEnabled = config.isEnabled] {
            return self && self->m_viewport.zoomLevel <= 1 && hostEnabled && hostEnabled();
        };
        if (!m_catcher) {
            m_catcher = new TrackpadScrubCatcher(config, this, m_scheduler);
            m_catcher->lower();
            m_catcher->show();
        } else {
            m_catcher->setConfig(config);
        }
    } else if (m_catcher) {
        delete m_catcher;
        m_catcher = nullptr;
    }
    if (m_tracks)
        m_tracks->setLanes(m_in.audioLanes);
    if (onlyTime) {
        invalidateTime();
    } else {
        relayout();
        invalidate();
    }
    refreshControlBar();
    refreshPlayheadRunning();
    refreshDetailRequest();
    refreshFloatingCards();
}

void TimelineScrubber::currentTimeChanged()
{
    const double t = m_in.currentTime;
    if (m_viewport.follow(t, m_scrubTime.has_value(), now()))
        refreshDetailRequest();
    m_activity.update(t, m_in.cues, m_in.mediaSpans);
    m_anchorTime = t;
    m_anchorDate = now();
}

double TimelineScrubber::animatedPlayheadTime(double moment) const
{
    if (m_scrubTime)
        return *m_scrubTime;
    if (m_in.isPlaying && m_anchorDate) {
        double t = std::max(m_anchorTime + (moment - *m_anchorDate), 0.0);
        if (m_in.duration > 0 && t > m_in.duration)
            t = m_in.duration;
        return t;
    }
    return m_in.currentTime;
}

bool TimelineScrubber::mediaCollapsed() const
{
    const auto v = m_defaults->object(QString::fromLatin1(TimelineSettingsKeys::mediaCollapsed));
    return v && v->typeId() == QMetaType::Bool ? v->toBool() : true;
}

void TimelineScrubber::toggleMediaFold()
{
    m_defaults->set(QString::fromLatin1(TimelineSettingsKeys::mediaCollapsed), !mediaCollapsed());
    relayout();
    invalidate();
}

void TimelineScrubber::toggleLXFold()
{
    m_lxSecondaryCollapsed = !m_lxSecondaryCollapsed;
    LXLaneModel::storeFold(m_lxSecondaryCollapsed, m_in.lxFoldScope, *m_defaults);
    relayout();
    invalidate();
}

bool TimelineScrubber::hoverThumbsOn() const
{
    return hoverThumbnailsEnabled(*m_defaults);
}

void TimelineScrubber::setShowTracksList(bool shown)
{
    if (shown == m_showTracksList)
        return;
    m_showTracksList = shown;
    if (!m_tracks)
        return;
    if (shown) {
        ensureHits();
        for (const Hit& h : m_hits)
            if (h.kind == HitKind::tracksPill)
                m_tracks->present(h.rect);
    } else {
        m_tracks->dismiss();
    }
}

QList<LXLaneModel::Row> TimelineScrubber::lxRows() const
{
    return m_lxRows;
}

void TimelineScrubber::rebuildLXRows()
{
    // The rows, the backward set and each cue's row depend on the cues alone;
    // the clock updates many times a second with the same cues.
    m_lxRows = LXLaneModel::rows(m_in.cues, m_in.mainLXTrackKey, m_in.lxTrackLabels);
    m_backward = LXLaneModel::backwardCueIDs(m_in.cues);
    m_cueRow = QList<int>(m_in.cues.size(), -1);
    m_titleLength = QList<qsizetype>(m_in.cues.size(), 0);
    for (qsizetype k = 0; k < m_in.cues.size(); ++k)
        m_titleLength[k] = m_in.cues[k].displayTitle().size();
    for (int r = 0; r < m_lxRows.size(); ++r)
        for (qsizetype k : m_lxRows[r].cues)
            m_cueRow[k] = r;
}

QList<TimelineAudioLane> TimelineScrubber::shownTrackLanes() const
{
    QList<TimelineAudioLane> out;
    for (const auto& lane : m_in.audioLanes)
        if (lane.shown && lane.row != 0)
            out.append(lane);
    return out;
}

std::optional<TimelineAudioLane> TimelineScrubber::programmeLane() const
{
    for (const auto& lane : m_in.audioLanes)
        if (lane.row == 0)
            return lane;
    return std::nullopt;
}

WaveformDetailStore& TimelineScrubber::detailStore() const
{
    return m_in.waveformDetail ? *m_in.waveformDetail : WaveformDetailStore::emptyDetailStore();
}

// ---- Zoom -------------------------------------------------------------------

void TimelineScrubber::animateTo(const TimelineViewport& target, const Motion::Animation& animation)
{
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    const int ms = Motion::durationMs(animation);
    if (ms <= 0) {
        m_viewport = target;
        viewMoved();
        return;
    }
    // The window eases from where it stands; the state itself is the
    // target at once, so a second step or a wheel event builds on it.
    const double fromZoom = m_viewport.zoomLevel;
    const double fromStart = m_viewport.viewStart;
    m_viewport = target;
    if (!m_zoomAnimation) {
        m_zoomAnimation = new QVariantAnimation(this);
        m_zoomAnimation->setStartValue(0.0);
        m_zoomAnimation->setEndValue(1.0);
        connect(m_zoomAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double f = v.toDouble();
            m_shownZoom = m_animFromZoom + (m_viewport.zoomLevel - m_animFromZoom) * f;
            m_shownStart = m_animFromStart + (m_viewport.viewStart - m_animFromStart) * f;
            invalidate();
        });
        connect(m_zoomAnimation, &QVariantAnimation::finished, this, [this] {
            m_shownZoom.reset();
            m_shownStart.reset();
            viewMoved();
        });
    }
    m_animFromZoom = fromZoom;
    m_animFromStart = fromStart;
    m_zoomAnimation->setDuration(ms);
    m_zoomAnimation->setEasingCurve(Motion::easingCurve(animation));
    refreshControlBar();
    m_zoomAnimation->start();
}

void TimelineScrubber::zoomBy(double factor)
{
    TimelineViewport v = m_viewport;
    v.zoomBy(factor, m_in.currentTime);
    animateTo(v, Motion::easeOut(0.15));
}

void TimelineScrubber::fit()
{
    TimelineViewport v = m_viewport;
    v.fit();
    animateTo(v, Motion::easeOut(0.2));
}

void TimelineScrubber::zoomInStep()
{
    TimelineViewport v = m_viewport;
    v.zoomInStep(m_in.currentTime);
    animateTo(v, Motion::easeOut(0.15));
}

void TimelineScrubber::zoomOutStep()
{
    TimelineViewport v = m_viewport;
    v.zoomOutStep(m_in.currentTime);
    animateTo(v, Motion::easeOut(0.15));
}

void TimelineScrubber::handleZoomNotification(const QString& action)
{
    if (action == QStringLiteral("in"))
        zoomBy(1.5);
    else if (action == QStringLiteral("out"))
        zoomBy(2.0 / 3.0);
    else if (action == QStringLiteral("fit"))
        fit();
}

void TimelineScrubber::viewMoved()
{
    invalidate();
    refreshControlBar();
    refreshDetailRequest();
    refreshFloatingCards();
    emit viewChanged();
}

// ---- Wheel ------------------------------------------------------------------

void TimelineScrubber::installWheelMonitor()
{
    if (m_wheelMonitor.isActive())
        return;
    QPointer<TimelineScrubber> self(this);
    m_wheelMonitor = EventMonitor::addLocalMonitor(EventMonitor::ScrollWheel, [self](const EventMonitor::Event& e) {
        return self ? self->handleWheelEvent(e) : false;
    });
}

void TimelineScrubber::removeWheelMonitor()
{
    m_wheelMonitor.remove();
}

bool TimelineScrubber::handleWheelEvent(const EventMonitor::Event& e)
{
    auto* wheel = dynamic_cast<QWheelEvent*>(e.event);
    if (e.type != EventMonitor::Type::ScrollWheel || !wheel)
        return false;
    // Only events over this very window and this timeline: a hover state
    // left behind must never zoom another window.
    if (!e.window || e.window != window())
        return false;
    if (!rect().contains(mapFromGlobal(e.globalPosition).toPoint()))
        return false;
    const WheelReading r = m_wheelReader.read(*wheel);
    TimelineViewport::Wheel w{r.sample.dx, r.sample.dy, r.sample.precise, r.command || r.option};
    const double zoom = m_viewport.zoomLevel;
    const double start = m_viewport.viewStart;
    const bool consumed = m_viewport.handleWheel(w, m_hover.isHovering, m_hover.hoverX, m_hover.hoverW, now());
    if (zoom != m_viewport.zoomLevel || start != m_viewport.viewStart)
        viewMoved();
    return consumed;
}

// ---- Life cycle ---------------------------------------------------------------

void TimelineScrubber::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_anchorTime = m_in.currentTime;
    m_anchorDate = now();
    installWheelMonitor();
    m_lxSecondaryCollapsed = LXLaneModel::loadFold(m_in.lxFoldScope, *m_defaults);
    relayout();
    invalidate();
}

void TimelineScrubber::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    removeWheelMonitor();
    for (TimelineFloatingCard* card :
         {m_hoverCard.data(), m_cueTooltip.data(), m_spanTooltip.data(), m_psnTooltip.data(), m_noteCard.data()})
        if (card)
            card->dismiss();
    setShowTracksList(false);
}

void TimelineScrubber::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
    invalidate();
    refreshDetailRequest();
}

QSize TimelineScrubber::sizeHint() const
{
    return QSize(900, int(m_layout.height));
}

QSize TimelineScrubber::minimumSizeHint() const
{
    return QSize(200, int(m_layout.height));
}

void TimelineScrubber::relayout()
{
    const TimelineLaneLayout::Metrics& m = m_in.metrics;
    TimelineLaneLayout::Content c;
    c.showSpans = !m_in.showSpans.isEmpty();
    c.ltcSections = !m_in.ltcSections.isEmpty();
    c.lxLaneCount = LXLaneModel::laneCount(int(lxRows().size()), m_lxSecondaryCollapsed);
    c.media = !m_in.mediaSpans.isEmpty();
    c.mediaLaneCount = TimelineLaneLayout::mediaLaneCount(m_mediaPacking.rowCount, mediaCollapsed(), m.mediaCollapsedLanes);
    c.audioCues = !m_in.audioCues.isEmpty();
    c.notes = std::any_of(m_in.notes.cbegin(), m_in.notes.cend(), [](const NoteEvent& n) { return !NotesLaneModel::isCuepoint(n); });
    c.cuepoints = std::any_of(m_in.notes.cbegin(), m_in.notes.cend(), [](const NoteEvent& n) { return NotesLaneModel::isCuepoint(n); });
    c.psn = !m_in.psnCues.isEmpty();
    c.psnLaneCount = m_psnPacking.rowCount;
    c.shownTrackLanes = int(shownTrackLanes().size());
    m_layout = TimelineLaneLayout::build(m, c);
    const int h = int(std::ceil(m_layout.height));
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
    const auto* controls = m_layout.find(Kind::controls);
    m_controlBar->setGeometry(0, int(controls->y), width(), int(controls->height));
    m_playhead->setGeometry(0, 0, width(), int(std::ceil(m_layout.trackAreaHeight)));
    if (m_catcher)
        m_catcher->setGeometry(rect());
}

void TimelineScrubber::invalidate()
{
    m_cacheDirty = true;
    m_hitsDirty = true;
    update();
    m_playhead->refresh();
}

TimelineViewport TimelineScrubber::shownViewport() const
{
    TimelineViewport v = m_viewport;
    if (m_shownZoom && m_shownStart) {
        v.zoomLevel = *m_shownZoom;
        v.viewStart = *m_shownStart;
    }
    return v;
}

QList<qsizetype> TimelineScrubber::rowsToRepaint(bool timeRows, bool easedRows) const
{
    QList<qsizetype> rows;
    // Fading, the zoom badge shows whatever row lies under it.
    const QRectF badge = easedRows ? m_badgeRect.adjusted(-2, -2, 2, 2) : QRectF();
    for (qsizetype i = 0; i < m_layout.rows.size(); ++i) {
        const auto& row = m_layout.rows[i];
        const bool time = row.kind == Kind::ruler || row.kind == Kind::waveform || row.kind == Kind::trackLane
            || row.kind == Kind::labels;
        const bool eased = row.kind == Kind::lx || row.kind == Kind::media;
        const QRectF r(0, row.y, width(), row.height);
        if ((timeRows && time) || (easedRows && eased) || (!badge.isEmpty() && r.intersects(badge)))
            rows.append(i);
    }
    return rows;
}

QRegion TimelineScrubber::rowsRegion(bool timeRows, bool easedRows) const
{
    QRegion region;
    for (qsizetype i : rowsToRepaint(timeRows, easedRows)) {
        const auto& row = m_layout.rows[i];
        region += QRectF(0, row.y, width(), row.height).toAlignedRect();
    }
    return region;
}

QRegion TimelineScrubber::timeRegion() const
{
    return rowsRegion(true, false);
}

void TimelineScrubber::invalidateTime()
{
    m_timeDirty = true;
    update(timeRegion());
    m_playhead->refresh();
}

void TimelineScrubber::repaintRows()
{
    const QList<qsizetype> rows = rowsToRepaint(m_timeDirty, m_easedDirty);
    const TimelineViewport target = m_viewport;
    m_targetZoomLevel = target.zoomLevel;
    m_viewport = shownViewport();
    QList<QRectF> rects;
    QRegion region;
    for (qsizetype i : rows) {
        const auto& row = m_layout.rows[i];
        rects.append(QRectF(0, row.y, width(), row.height));
        region += rects.back().toAlignedRect();
    }
    // The hits of the rows painted again (a hit belongs to the row holding
    // its centre), and of the overlays painted over them.
    m_hits.removeIf([&rects](const Hit& h) {
        if (h.kind == HitKind::lastPlayButton || h.kind == HitKind::zoomBadge)
            return true;
        const QPointF c = h.rect.center();
        return std::any_of(rects.cbegin(), rects.cend(), [&c](const QRectF& r) {
            return c.y() >= r.top() && c.y() < r.bottom();
        });
    });
    QPainter p(&m_cache);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(region);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QRect& r : region)
        p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (qsizetype i : rows) {
        p.save();
        paintRow(p, m_layout.rows[i]);
        p.restore();
    }
    paintOverlays(p);
    m_viewport = target;
    m_timeDirty = false;
    m_easedDirty = false;
}

bool TimelineScrubber::isEasing() const
{
    return m_easeTicker->isRunning();
}

void TimelineScrubber::easedTick()
{
    m_easedDirty = true;
    update(rowsRegion(false, true));
}

void TimelineScrubber::refreshEaseTicker()
{
    const bool running = m_transitions.isRunning(now());
    if (running && !m_easeTicker->isRunning())
        m_easeTicker->start();
    else if (!running && m_easeTicker->isRunning())
        m_easeTicker->stop();
}

void TimelineScrubber::refreshControlBar()
{
    TimelineControlBar::State s;
    s.viewport = m_viewport;
    s.readout = TimelineText::recordingTimecodeText(playheadTime(), m_in.fps);
    s.scrubbing = m_scrubTime.has_value();
    s.isLooping = m_in.isLooping;
    m_controlBar->refresh(s);
}

void TimelineScrubber::refreshPlayheadRunning()
{
    m_playhead->setRunning(m_in.isPlaying && !m_scrubTime);
    m_playhead->refresh();
}

void TimelineScrubber::refreshDetailRequest()
{
    WaveformDetailStore* store = &detailStore();
    const auto request = WaveformLane::detailRequest(m_in.waveformBins, m_in.duration, m_viewport.viewStart,
                                                          m_viewport.viewEnd(), width());
    if (m_connectedStore != store) {
        disconnect(m_detailConnection);
        m_detailConnection = connect(store, &WaveformDetailStore::windowChanged, this, [this] { invalidate(); });
        m_connectedStore = store;
        m_detailRequest.reset();
    }
    if (request == m_detailRequest)
        return;
    m_detailRequest = request;
    if (m_detailTask)
        m_detailTask->cancel();
    m_detailTask.reset();
    if (!request)
        return;
    const QList<float> bins = m_in.waveformBins;
    const WaveformLane::Request r = *request;
    QPointer<WaveformDetailStore> target(store);
    m_detailTask = std::make_shared<TaskHandle>(spawnOnMain([target, r, bins](CancelToken token) -> QCoro::Task<void> {
        if (!target)
            co_return;
        const auto loaded = co_await target->ensureTiles(r.rangeLo, r.rangeHi, r.visibleLo, r.visibleHi, bins,
                                                         r.duration, token);
        Q_UNUSED(loaded);
    }));
}

// ---- Hover and cards ------------------------------------------------------------

void TimelineScrubber::refreshFloatingCards()
{
    if (!m_hoverCard || !m_cueTooltip || !m_spanTooltip || !m_psnTooltip || !m_noteCard)
        return;
    const double W = width();
    // The hover preview, 62 points above the track.
    if (m_hover.isHovering && hoverThumbsOn()) {
        std::optional<QString> tc;
        if (m_in.hoverTimecode)
            tc = m_in.hoverTimecode(m_hover.hoverThumbTime);
        const QString text = TimelineText::hoverReadoutText(m_hover.hoverCue, m_hover.hoverThumbTime, tc);
        const auto thumb = m_in.thumbnailProvider && m_in.duration > 0 ? m_hover.hoverThumb : std::nullopt;
        const QSize s = TimelineCards::hoverCardSize(thumb, text);
        const double cx = std::min(W - 90, std::max(m_hover.hoverX, 90.0));
        m_hoverCard->present(QPointF(cx - s.width() / 2.0, -62 - s.height() / 2.0), s,
                             [thumb, text](QPainter& p, const QSize& size) {
                                 TimelineCards::paintHoverCard(p, size, thumb, text);
                             });
    } else {
        m_hoverCard->dismiss();
    }
    // The cue tooltip, lifted above the stack.
    const auto& cue = m_hover.hoverCue;
    const bool showsTC = cue && cueShowsTimecode(*cue, m_in.ltcSections);
    if (cue && (showsTC || (cue->source == CueSource::qlab && cue->cueNumber != 0))) {
        const CueTooltip tooltip{*cue, showsTC};
        const QSize s = tooltip.size();
        const double tw = s.width();
        const double x = std::min(std::max(W - tw - 4, 4.0), std::max(m_hover.hoverX - tw / 2, 4.0));
        m_cueTooltip->present(QPointF(x, -(m_in.metrics.rulerH + 8)), s, [tooltip](QPainter& p, const QSize& size) {
            tooltip.paint(p, size);
        });
    } else {
        m_cueTooltip->dismiss();
    }
    // The media and the automation span cards, just below the ruler; each
    // follows its own hover, so both may stand at once.
    auto spanCard = [&](TimelineFloatingCard* card, const std::optional<CueEvent>& span, double hx, bool psn) {
        if (!span) {
            card->dismiss();
            return;
        }
        const MediaSpanTooltip media{*span};
        const PSNSpanTooltip automation{*span};
        const QSize s = psn ? automation.size() : media.size();
        const double x = std::min(std::max(W - 240, 0.0), std::max(hx - 120, 0.0));
        const double fps = m_in.fps;
        card->present(QPointF(x, m_in.metrics.rulerH + m_in.metrics.dividerH + 8), s,
                      [media, automation, psn, fps](QPainter& p, const QSize& size) {
                          if (psn)
                              automation.paint(p, size, fps);
                          else
                              media.paint(p, size, fps);
                      });
    };
    spanCard(m_spanTooltip, m_hoverMediaSpan, m_hoverMediaX, false);
    spanCard(m_psnTooltip, m_hoverPSNSpan, m_hoverPSNX, true);
    // The note card over its flag.
    std::optional<NoteEvent> note;
    if (m_hoverNoteID)
        for (const NoteEvent& n : m_sortedNotes)
            if (n.id == *m_hoverNoteID)
                note = n;
    const auto* notesRow = m_layout.find(Kind::notes);
    if (note && notesRow) {
        // The arrow's tip rests on the flag's top edge; the card stays over
        // the timeline and the arrow moves to keep pointing at the flag.
        const QSize s = TimelineCards::noteCardSize(*note);
        const double x = xForTime(note->videoTimestamp);
        const double flagTop = notesRow->y + (m_in.metrics.noteH - 16) / 2;
        const double left = std::max(4.0, std::min(x - s.width() / 2.0, W - s.width() - 4.0));
        const NoteEvent n = *note;
        const double arrowX = x - left;
        m_noteCard->present(QPointF(left, flagTop - s.height()), s, [n, arrowX](QPainter& p, const QSize& size) {
            TimelineCards::paintNoteCard(p, size, n, arrowX);
        });
    } else {
        m_noteCard->dismiss();
    }
}

void TimelineScrubber::handleHover(QPointF p)
{
    const auto oldCue = m_hover.hoverCue ? std::optional<QUuid>(m_hover.hoverCue->id) : std::nullopt;
    const auto oldLane = m_hoveredLaneRow;
    const auto oldMedia = m_hoverMediaSpan ? std::optional<QUuid>(m_hoverMediaSpan->id) : std::nullopt;
    m_hover.moved(p.x(), width(), m_viewport.viewStart, m_viewport.visibleSpan(), m_in.duration, m_in.cues,
                  m_in.thumbnailProvider);
    const auto hit = hitAt(p);
    const auto kind = hit ? std::optional<HitKind>(hit->kind) : std::nullopt;
    if (kind == HitKind::cueBlock) {
        m_hover.hoverCue = m_in.cues[hit->index];
        m_hover.hoverX = hit->x;
    }
    if (kind == HitKind::mediaSpan) {
        m_hoverMediaSpan = m_in.mediaSpans[hit->index];
        m_hoverMediaX = hit->x;
    } else {
        m_hoverMediaSpan.reset();
    }
    // Leaving an automation span clears its card only when it still shows
    // that span; leaving the timeline from it does not (the card stays until
    // the pointer next leaves a span).
    if (kind == HitKind::psnSpan) {
        m_hoverPSNSpan = m_in.psnCues[hit->index];
        m_hoverPSNX = hit->x;
        m_pointerPSN = m_hoverPSNSpan->id;
    } else {
        if (m_pointerPSN && m_hoverPSNSpan && m_hoverPSNSpan->id == *m_pointerPSN)
            m_hoverPSNSpan.reset();
        m_pointerPSN.reset();
    }
    if (kind == HitKind::noteFlag)
        m_hoverNoteID = m_sortedNotes[hit->index].id;
    else
        m_hoverNoteID.reset();
    if (kind == HitKind::laneHeader || kind == HitKind::muteBadge || kind == HitKind::soloBadge)
        m_hoveredLaneRow = hit->row;
    else
        m_hoveredLaneRow.reset();
    const auto newCue = m_hover.hoverCue ? std::optional<QUuid>(m_hover.hoverCue->id) : std::nullopt;
    const auto newMedia = m_hoverMediaSpan ? std::optional<QUuid>(m_hoverMediaSpan->id) : std::nullopt;
    if (oldCue != newCue || oldLane != m_hoveredLaneRow || oldMedia != newMedia)
        invalidate();
    refreshFloatingCards();
}

void TimelineScrubber::endHover()
{
    const bool hadCue = m_hover.hoverCue.has_value();
    m_hover.ended();
    m_hoverMediaSpan.reset();
    m_pointerPSN.reset();
    m_hoverNoteID.reset();
    m_hoveredLaneRow.reset();
    if (hadCue)
        invalidate();
    refreshFloatingCards();
}

void TimelineScrubber::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    endHover();
}

bool TimelineScrubber::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto hit = hitAt(help->pos());
        if (hit && !hit->help.isEmpty())
            QToolTip::showText(help->globalPos(), plainToolTip(hit->help), this);
        else
            QToolTip::hideText();
        return true;
    }
    case QEvent::NativeGesture: {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        if (g->gestureType() == Qt::BeginNativeGesture) {
            m_pinch = 1;
        } else if (g->gestureType() == Qt::ZoomNativeGesture) {
            m_pinch += g->value();
            m_viewport.pinchChanged(m_pinch, m_in.currentTime);
            viewMoved();
        } else if (g->gestureType() == Qt::EndNativeGesture) {
            m_viewport.pinchEnded();
        }
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

// ---- Pointer ------------------------------------------------------------------

std::optional<TimelineScrubber::Hit> TimelineScrubber::hitAt(QPointF point)
{
    ensureHits();
    for (auto it = m_hits.crbegin(); it != m_hits.crend(); ++it)
        if (it->rect.contains(point))
            return *it;
    return std::nullopt;
}

double TimelineScrubber::spanSeekTime(double t0) const
{
    if (const auto times = FrameTimeSlot::frameTimesNear(t0))
        return cueJumpLandingTime(QList<double>(times->begin(), times->end()), t0, m_in.fps);
    if (m_in.fps <= 1)
        return t0 + 0.2;
    return t0 + std::min(0.2, 2.5 / m_in.fps);
}

void TimelineScrubber::clickSpan(const CueEvent& cue)
{
    const double t = spanSeekTime(cue.videoTimestamp);
    const auto seek = m_in.onSeek;
    const auto select = m_in.onSelectCue;
    if (seek)
        seek(t);
    if (select)
        select(cue);
}

void TimelineScrubber::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_press = Press::handled;
    m_pressPoint = e->position();
    const auto hit = hitAt(e->position());
    const auto kind = hit ? std::optional<HitKind>(hit->kind) : std::nullopt;
    // Callbacks run from a copy: the host may hand in new inputs from inside one.
    const TimelineScrubberInputs in = m_in;
    if (kind == HitKind::zoomBadge) {
        fit();
    } else if (kind == HitKind::lxChevron || kind == HitKind::lxSummaryPill) {
        toggleLXFold();
    } else if (kind == HitKind::mediaChevron) {
        toggleMediaFold();
    } else if (kind == HitKind::muteBadge) {
        if (in.onToggleLaneMute)
            in.onToggleLaneMute(hit->row);
    } else if (kind == HitKind::soloBadge) {
        if (in.onToggleLaneSolo)
            in.onToggleLaneSolo(hit->row);
    } else if (kind == HitKind::tracksPill) {
        setShowTracksList(!m_showTracksList);
    } else if (kind == HitKind::lastPlayButton || kind == HitKind::ltcCard) {
        if (in.onSeek)
            in.onSeek(hit->time);
    } else if (kind == HitKind::mediaSpan) {
        clickSpan(CueEvent(in.mediaSpans[hit->index]));
    } else if (kind == HitKind::psnSpan) {
        clickSpan(CueEvent(in.psnCues[hit->index]));
    } else if (kind == HitKind::audioBlock) {
        clickSpan(CueEvent(in.audioCues[hit->index]));
    } else if (kind == HitKind::noteFlag) {
        const NoteEvent note = m_sortedNotes[hit->index];
        const auto select = in.onSelectNote;
        if (in.onSeek)
            in.onSeek(note.videoTimestamp);
        if (select)
            select(note);
    } else if (kind == HitKind::cuepointFlag) {
        m_press = Press::cuepoint;
        m_pressCuepoint = hit->index;
        m_pressCuepointX = hit->x;
    } else {
        m_press = Press::scrub;
        const double t = m_viewport.timeForX(e->position().x(), width());
        m_scrubTime = t;
        if (in.onScrubPreview)
            in.onScrubPreview(t);
        refreshPlayheadRunning();
        refreshControlBar();
        invalidate();
    }
    e->accept();
}

void TimelineScrubber::mouseMoveEvent(QMouseEvent* e)
{
    if (m_press == Press::scrub) {
        const double t = m_viewport.timeForX(e->position().x(), width());
        m_scrubTime = t;
        const auto preview = m_in.onScrubPreview;
        refreshControlBar();
        invalidate();
        if (preview)
            preview(t);
        return;
    }
    if (m_press == Press::cuepoint) {
        const double dx = e->position().x() - m_pressPoint.x();
        if (m_in.onMoveCuepoint && m_pressCuepoint >= 0 && m_pressCuepoint < m_sortedNotes.size()
            && (m_cuepointDrag || std::hypot(dx, e->position().y() - m_pressPoint.y()) >= 3)) {
            m_cuepointDrag = std::make_pair(m_sortedNotes[m_pressCuepoint].id, dx);
            invalidate();
        }
        return;
    }
    if (m_press == Press::none)
        handleHover(e->position());
}

void TimelineScrubber::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const Press press = std::exchange(m_press, Press::none);
    if (press == Press::scrub) {
        m_scrubTime.reset();
        const double t = m_viewport.timeForX(e->position().x(), width());
        const auto select = m_in.onSelectCue;
        const auto seek = m_in.onSeek;
        const QList<CueEvent> cues = m_in.cues;
        const double tolerance = m_viewport.visibleSpan() * 0.018;
        refreshPlayheadRunning();
        refreshControlBar();
        invalidate();
        if (seek)
            seek(t);
        if (const auto c = TimelineCueIndex::nearestCue(cues, t, tolerance); c && select)
            select(cues[*c]);
    } else if (press == Press::cuepoint) {
        const auto drag = std::exchange(m_cuepointDrag, std::nullopt);
        if (drag) {
            const double t = m_viewport.timeForX(m_pressCuepointX + drag->second, width());
            const auto move = m_in.onMoveCuepoint;
            m_pressCuepoint = -1;
            invalidate();
            if (move)
                move(drag->first, t);
        } else if (m_pressCuepoint >= 0 && m_pressCuepoint < m_sortedNotes.size()) {
            const auto t = NotesLaneModel::resolvedTime(m_sortedNotes[m_pressCuepoint], m_in.cuepointVideoTime);
            const auto seek = m_in.onSeek;
            m_pressCuepoint = -1;
            if (t && seek)
                seek(*t);
        }
        m_pressCuepoint = -1;
    }
}

// ---- Painting -----------------------------------------------------------------

void TimelineScrubber::ensureHits()
{
    if (!m_hitsDirty && !m_cacheDirty) {
        if (m_timeDirty || m_easedDirty)
            repaintRows();
        refreshEaseTicker();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize px(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    if (m_cache.size() != px)
        m_cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter p(&m_cache);
    // While a zoom eases, the lanes show the window on its way.
    const TimelineViewport target = m_viewport;
    m_targetZoomLevel = target.zoomLevel;
    m_viewport = shownViewport();
    paintScene(p);
    m_viewport = target;
    m_cacheDirty = false;
    m_hitsDirty = false;
    m_timeDirty = false;
    m_easedDirty = false;
    refreshEaseTicker();
}

void TimelineScrubber::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    if (m_cache.size() != QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))))
        m_cacheDirty = true;
    ensureHits();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect r = event->rect();
    p.drawImage(r, m_cache, QRectF(r.topLeft() * dpr, r.size() * dpr));
}

void TimelineScrubber::paintScene(QPainter& p)
{
    m_hits.clear();
    m_hits.reserve(256);
    p.setRenderHint(QPainter::Antialiasing);
    m_transitions.beginSweep();
    for (const auto& row : m_layout.rows)
        paintRow(p, row);
    paintOverlays(p);
    m_transitions.endSweep();
}

void TimelineScrubber::paintRow(QPainter& p, const TimelineLaneLayout::Row& row)
{
    switch (row.kind) {
    case Kind::divider:
        p.fillRect(QRectF(0, row.y, width(), row.height), TP::white(row.dividerOpacity));
        break;
    case Kind::showSpans:
        paintShowSpans(p, row);
        break;
    case Kind::ruler:
        paintRuler(p, row);
        break;
    case Kind::ltcBand:
        paintLTCBand(p, row);
        break;
    case Kind::lx:
        paintLXLanes(p, row);
        break;
    case Kind::media:
        paintMediaLanes(p, row);
        break;
    case Kind::audio:
        paintAudioLane(p, row);
        break;
    case Kind::notes:
        paintNotesLane(p, row);
        break;
    case Kind::cuepoints:
        paintCuepointsLane(p, row);
        break;
    case Kind::psn:
        paintPSNLanes(p, row);
        break;
    case Kind::waveform:
        paintWaveformRow(p, row);
        break;
    case Kind::trackLane:
        paintTrackLane(p, row);
        break;
    case Kind::labels:
        paintTimeLabels(p, row);
        break;
    case Kind::controls:
        break;
    }
}

void TimelineScrubber::paintShowSpans(QPainter& p, const TimelineLaneLayout::Row& row)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, row.y, W, row.height));
    const QFont f = scrubberFont(7, W::Bold, true);
    for (const ShowSpan& s : m_in.showSpans) {
        const double x0 = xForTime(s.start);
        const double x1 = xForTime(std::min(m_in.duration, s.end));
        const double w = std::max(x1 - x0, 0.0);
        if (w <= 0.5)
            continue;
        const double left = std::max(x0, 0.0);
        const double right = std::min(x1, W);
        if (right <= left)
            continue;
        const QRectF bar(left, row.y + 2, right - left, row.height - 4);
        const QColor c = s.kind == ShowSpan::Kind::act ? QColor::fromRgbF(0.30f, 0.66f, 1.0f, 0.85f)
                                                       : QColor::fromRgbF(0.69f, 0.42f, 1.0f, 0.85f);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(bar, 2, 2);
        if (w > 46) {
            p.setFont(f);
            p.setPen(TP::black(0.75));
            const QRectF textRect = bar.adjusted(4, -2, -4, 2);
            p.drawText(textRect, Qt::AlignCenter,
                       QFontMetricsF(f).elidedText(s.label.toUpper(), Qt::ElideRight, textRect.width()));
        }
        Hit h{HitKind::showSpan, bar};
        h.help = s.label + QStringLiteral(" · ") + TimelineText::recordingTimecodeText(s.start, m_in.fps)
            + QStringLiteral(" – ") + TimelineText::recordingTimecodeText(s.end, m_in.fps);
        m_hits.append(h);
    }
    p.restore();
}

void TimelineScrubber::paintRuler(QPainter& p, const TimelineLaneLayout::Row& row)
{
    const double W = width();
    p.fillRect(QRectF(0, row.y, W, row.height), TP::white(0.025));
    if (m_in.duration > 0) {
        p.fillRect(QRectF(0, row.y + 2, W, 2), QColor::fromRgbF(0.29f, 0.52f, 0.98f, 0.55f));
        const double xp = xForTime(playheadTime());
        if (xp > 0)
            p.fillRect(QRectF(0, row.y + 2, std::min(W, xp), 2), QColor::fromRgbF(0.44f, 0.64f, 1.0f));
        QList<double> xs;
        QList<const LTCMarker*> shown;
        const double lo = m_viewport.viewStart - 0.001;
        const double hi = m_viewport.viewEnd() + 0.001;
        for (const LTCMarker& m : m_in.ltcMarkers) {
            if (m.time >= lo && m.time <= hi) {
                xs.append(xForTime(m.time));
                shown.append(&m);
            }
        }
        const auto labels = TimelineText::placeRulerLabels(xs, W, 76);
        const QFont f = scrubberFont(8, W::Regular, true);
        p.setFont(f);
        const double ascent = QFontMetricsF(f).ascent();
        for (qsizetype i = 0; i < xs.size(); ++i) {
            p.setPen(QPen(TP::white(0.2), 1));
            p.drawLine(QPointF(xs[i], row.y + 11), QPointF(xs[i], row.y + row.height - 1));
            if (!labels[i].hidden) {
                p.setPen(TP::white(0.48));
                p.drawText(QPointF(labels[i].x, row.y + 12 + ascent), shown[i]->ltc);
            }
        }
    }
    TP::laneTag(p, QStringLiteral("TC"), QColor::fromRgbF(0.44f, 0.64f, 1.0f), 0, row.y + row.height / 2);
}

void TimelineScrubber::paintLTCBand(QPainter& p, const TimelineLaneLayout::Row& row)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, row.y, W, row.height));
    p.fillRect(QRectF(0, row.y, W, row.height), TP::black(0.2));
    for (qsizetype i : TimelineText::visibleLTCSections(m_in.ltcSections, m_viewport.viewStart, m_viewport.viewEnd(),
                                                        m_viewport.visibleSpan())) {
        const LTCSection& s = m_in.ltcSections[i];
        const auto colour = TimelineText::ltcCardColour(s, i, m_in.timecodeSections);
        const QColor c = TimelineText::sectionPalette(colour.key);
        const double a = std::max(xForTime(s.startTime), 0.0);
        const double cw = std::min(xForTime(std::min(m_in.duration, s.endTime)), W) - a;
        if (cw <= 2)
            continue;
        const QRectF card(a, row.y + 2, cw, row.height - 4);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.8), 1));
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        if (colour.section && cw > 40) {
            QFont f = scrubberFont(15, W::Heavy);
            const double full = TP::textWidth(f, colour.section->name);
            if (full > cw)
                f.setPixelSize(std::max(6, int(15 * std::max(0.4, cw / full))));
            p.setFont(f);
            p.setPen(TP::withOpacity(c, 0.28));
            p.drawText(card, Qt::AlignCenter,
                       QFontMetricsF(f).elidedText(colour.section->name, Qt::ElideRight, cw));
        }
        if (cw > 28) {
            double x = a + 5;
            const double cy = card.center().y();
            const QFont badgeFont = scrubberFont(8, W::Black, true);
            const QString number = QString::number(i + 1);
            const double bh = QFontMetricsF(badgeFont).height() + 2;
            const QRectF badge = TP::pill(p, number, badgeFont, TP::black(0.85), c, QPointF(x, cy - bh / 2), 3, 1, 2);
            x = badge.right() + 5;
            if (cw > 80) {
                const QFont f = scrubberFont(9, W::Semibold, true);
                p.setFont(f);
                p.setPen(c);
                const double tw = TP::textWidth(f, s.startLTC);
                p.drawText(QRectF(x, card.top() + 4, std::min(tw + 1, card.right() - 5 - x), card.height() - 8),
                           Qt::AlignLeft | Qt::AlignVCenter, s.startLTC);
                x += tw + 5;
            }
            if (cw > 150) {
                const QFont f = scrubberFont(8, W::Regular, true);
                p.setFont(f);
                p.setPen(TP::withOpacity(c, 0.75));
                p.drawText(QRectF(x, card.top() + 4, std::max(0.0, card.right() - 5 - x), card.height() - 8),
                           Qt::AlignLeft | Qt::AlignVCenter, TimelineText::formatSectionLength(s.endTime - s.startTime));
            }
        }
        Hit h{HitKind::ltcCard, card, i};
        h.time = s.startTime;
        m_hits.append(h);
    }
    p.restore();
}

void TimelineScrubber::paintLXLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_in.metrics.cueLaneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::white(0.02));
    const QList<LXLaneModel::Row>& rows = m_lxRows;
    const int n = int(rows.size());
    const bool multi = n > 1;
    const int shown = LXLaneModel::shownRowCount(n, m_lxSecondaryCollapsed);
    const auto slice = LXLaneModel::visibleCues(m_in.cues, m_in.duration, m_viewport.zoomLevel, m_viewport.viewStart,
                                                m_viewport.viewEnd());
    const QSet<QUuid>& backward = m_backward;
    const auto hoverID = m_hover.hoverCue ? std::optional<QUuid>(m_hover.hoverCue->id) : std::nullopt;
    const QFont textFont = scrubberFont(9, W::Medium, true);
    const QFontMetricsF textMetrics(textFont);

    for (int i = 0; i < shown; ++i) {
        const double rowY = band.y + laneH * i;
        const LXLaneModel::Row& lane = rows[i];
        QList<qsizetype> rowCues;
        for (qsizetype k = slice.begin; k < slice.end; ++k) {
            if (m_cueRow[k] < 0)
                continue;
            if (multi && m_cueRow[k] != i)
                continue;
            rowCues.append(k);
        }
        QList<double> xs, widths, eos;
        for (qsizetype k : rowCues) {
            const CueEvent& c = m_in.cues[k];
            const double x = xForTime(c.videoTimestamp);
            double span = 0;
            if (c.source == CueSource::eos && c.endVideoTimestamp && *c.endVideoTimestamp > c.videoTimestamp) {
                span = xForTime(*c.endVideoTimestamp) - x;
                span = std::isfinite(span) ? std::max(span, 0.0) : 0;
            }
            xs.append(x);
            eos.append(span);
            widths.append(LXLaneModel::blockWidth(m_titleLength[k], span));
        }
        const QList<bool> labelled = LXLaneModel::labelFit(xs, widths);
        p.setOpacity(multi && i != 0 ? 0.6 : 1.0);
        // Lower z first: ticks, plain blocks, then active, flashing, hovered.
        struct Item {
            qsizetype j;
            double z;
        };
        // Five layers, lowest first: plain ticks, plain blocks, active,
        // flashing, hovered (an active tick sits with the active blocks).
        std::array<QList<qsizetype>, 5> layers;
        layers[0].reserve(rowCues.size());
        const std::optional<QUuid>& activeID = m_activity.activeCueID();
        const std::optional<QUuid>& flashID = m_activity.flashCueID();
        for (qsizetype j = 0; j < rowCues.size(); ++j) {
            const QUuid& id = m_in.cues[rowCues[j]].id;
            const bool active = activeID == id;
            int layer = 0;
            if (labelled[j])
                layer = hoverID == id ? 4 : flashID == id ? 3 : active ? 2 : 1;
            else
                layer = active ? 2 : 0;
            layers[size_t(layer)].append(j);
        }
        QList<Item> order;
        order.reserve(rowCues.size());
        for (const auto& layer : layers)
            for (qsizetype j : layer)
                order.append({j, 0});
        // Zoomed out, thousands of ticks share a few hundred point columns:
        // a tick over the same column in the same colour adds nothing.
        int lastTickColumn = std::numeric_limits<int>::min();
        QRgb lastTickColour = 0;
        for (const Item& item : order) {
            const qsizetype j = item.j;
            const CueEvent& c = m_in.cues[rowCues[j]];
            const double x = xs[j];
            const bool active = m_activity.activeCueID() == c.id;
            const bool flash = m_activity.flashCueID() == c.id;
            const bool hovered = hoverID == c.id;
            const bool back = backward.contains(c.id);
            if (!labelled[j]) {
                if (x < -4 || x > W + 4)
                    continue;
                const QColor tick = back ? backwardHighlight()
                                         : (flash || active) ? Palette::accentBlue() : TP::white(0.45);
                const int column = int(std::floor(x));
                if (column == lastTickColumn && tick.rgba() == lastTickColour)
                    continue;
                lastTickColumn = column;
                lastTickColour = tick.rgba();
                p.fillRect(QRectF(x, rowY + 3, 2, 16), tick);
                Hit h{HitKind::cueBlock, QRectF(x - 2, rowY + 3, 6, 16), rowCues[j]};
                h.x = x;
                m_hits.append(h);
                continue;
            }
            // Each look eases: the hover in 0.15 s, the flash in 0.45 s, the
            // active outline in 0.2 s; an unlit block costs no lookup.
            double hv = hovered ? 1 : 0, f = flash ? 1 : 0, a = active ? 1 : 0;
            if (hovered || flash || active || m_transitions.size() > 0) {
                const double t = now();
                hv = m_transitions.value(c.id, TimelineTransitions::Channel::hover, hovered, t, Motion::easeOut(0.15));
                f = m_transitions.value(c.id, TimelineTransitions::Channel::flash, flash, t, Motion::easeOut(0.45));
                a = m_transitions.value(c.id, TimelineTransitions::Channel::active, active, t, Motion::easeOut(0.2));
            }
            const QString text = TimelineText::lxCueBlockText(c, hovered);
            double bw = LXLaneModel::blockWidth(text.size(), eos[j]);
            if (hv > 0 && hv < 1) {
                // The block widens to its hovered label, or narrows back.
                const double plain = LXLaneModel::blockWidth(TimelineText::lxCueBlockText(c, false).size(), eos[j]);
                const double wide = LXLaneModel::blockWidth(TimelineText::lxCueBlockText(c, true).size(), eos[j]);
                bw = plain + (wide - plain) * hv;
            }
            if (x + bw < -20 || x > W + 20)
                continue;
            QRectF block(x, rowY + 3, bw, laneH - 8);
            const QColor hoverBg = back ? backwardHighlight() : Palette::accentBlue();
            const QColor plainBg = back ? backwardFill() : TP::white(0.12);
            const QColor plainInk = back ? QColor(Qt::white) : Palette::primary();
            const QColor plainOutline = back ? backwardHighlight() : TP::white(0.2);
            const double baseW = back ? 1 : 0.5;
            const QColor bg = TP::mix(plainBg, hoverBg, hv);
            const QColor ink = TP::mix(plainInk, QColor(Qt::black), hv);
            QColor outline = TP::mix(plainOutline, hoverBg, hv);
            // A flashing or active block keeps its fill and ink; its outline
            // turns blue and thickens (1.5 active, 2 flashing).
            outline = TP::mix(outline, Palette::accentBlue(), std::max(a, f));
            const double outlineW = (baseW + (1.5 - baseW) * a) * (1 - f) + 2 * f;
            p.save();
            if (f > 0) {
                const QPointF centre = block.center();
                const double scale = 1 + 0.18 * f;
                p.translate(centre);
                p.scale(scale, scale);
                p.translate(-centre);
            }
            p.setPen(Qt::NoPen);
            const double glow = 0.2 * a * (1 - f) + 0.35 * f;
            if (glow > 0.004) {
                p.setBrush(TP::withOpacity(Palette::accentBlue(), glow));
                p.drawRoundedRect(block.adjusted(-3, -3, 3, 3), 6, 6);
            }
            p.setBrush(TP::black(0.35));
            p.drawRoundedRect(block.translated(0, 1), 4, 4);
            p.setBrush(bg);
            p.setPen(QPen(outline, outlineW));
            p.drawRoundedRect(block, 4, 4);
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 6, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("play.fill"), ink);
            p.setFont(textFont);
            p.setPen(ink);
            p.drawText(QRectF(icon.right() + 4, block.top(), block.width(), block.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
            p.restore();
            Hit h{HitKind::cueBlock, block, rowCues[j]};
            h.x = x;
            m_hits.append(h);
        }
        p.setOpacity(1);
        if (multi) {
            const QFont f = scrubberFont(8, W::Semibold);
            TP::pill(p, lane.label, f, i == 0 ? Palette::accentBlue() : TP::white(0.45), TP::tagGrey(),
                     QPointF(44, rowY + 5), 4, 1, 3);
        }
    }
    // The summary row of folded tracks.
    if (shown < n) {
        QStringList hiddenKeys, hiddenLabels;
        QSet<int> hidden;
        for (int i = shown; i < n; ++i) {
            hiddenKeys << rows[i].key;
            hiddenLabels << rows[i].label;
            hidden.insert(i);
        }
        const double rowY = band.y + laneH;
        for (qsizetype k = slice.begin; k < slice.end; ++k) {
            const CueEvent& c = m_in.cues[k];
            if (!hidden.contains(m_cueRow[k]))
                continue;
            const double x = xForTime(c.videoTimestamp);
            if (x >= -2 && x <= W + 2)
                p.fillRect(QRectF(x, rowY + 6, 1.5, laneH - 12), TP::white(0.35));
        }
        const QRectF pill = TP::pill(p, LXLaneModel::foldSummaryText(hiddenKeys), scrubberFont(8, W::Semibold),
                                     TP::white(0.55), TP::tagGrey(), QPointF(44, rowY + 5), 4, 1, 3);
        Hit h{HitKind::lxSummaryPill, pill};
        h.help = hiddenLabels.join(QLatin1Char('\n'));
        m_hits.append(h);
    }
    const double tagCentre = multi ? band.y + 7 + 7 : band.y + band.height / 2;
    TP::laneTag(p, QStringLiteral("LX"), lxGreen(), 0, tagCentre);
    if (multi) {
        const QRectF chevron(28, band.y + 5, 12, 14);
        TP::chevron(p, chevron, !m_lxSecondaryCollapsed, TP::white(0.7));
        Hit h{HitKind::lxChevron, chevron};
        h.help = m_lxSecondaryCollapsed ? QStringLiteral("Show secondary sequences")
                                        : QStringLiteral("Hide secondary sequences");
        m_hits.append(h);
    }
    p.restore();
}

void TimelineScrubber::paintMediaLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_in.metrics.laneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const int laneCount = TimelineLaneLayout::mediaLaneCount(m_mediaPacking.rowCount, mediaCollapsed(),
                                                             m_in.metrics.mediaCollapsedLanes);
    struct Item {
        qsizetype i;
        int z;
    };
    QList<Item> order;
    for (qsizetype i = 0; i < m_in.mediaSpans.size(); ++i) {
        const CueEvent& s = m_in.mediaSpans[i];
        const int z = m_activity.flashCueID() == s.id ? 3 : m_activity.activeMediaID() == s.id ? 2 : 1;
        order.append({i, z});
    }
    std::stable_sort(order.begin(), order.end(), [](const Item& a, const Item& b) { return a.z < b.z; });
    const QFont f = scrubberFont(8, W::Medium);
    for (const Item& item : order) {
        const CueEvent& s = m_in.mediaSpans[item.i];
        const double a = xForTime(s.videoTimestamp);
        const double b = xForTime(std::min(m_in.duration, spanEnd(s)));
        const double left = std::max(0.0, std::min(a, b));
        const double right = std::min(W, std::max(a, b));
        const double w = right - left;
        if (w <= 1)
            continue;
        const int row = std::min(m_mediaPacking.rowOf(s.id), laneCount - 1);
        QRectF block(left, band.y + laneH * row + 2, w, laneH - 2);
        const QColor c = TimelineText::mediaSourceColor(s.source);
        const bool flashOn = item.z == 3;
        const bool activeOn = m_activity.activeMediaID() == s.id;
        // The flash eases in 0.45 s, the active look in 0.2 s.
        double fl = flashOn ? 1 : 0, ac = activeOn ? 1 : 0;
        if (flashOn || activeOn || m_transitions.size() > 0) {
            const double t = now();
            fl = m_transitions.value(s.id, TimelineTransitions::Channel::flash, flashOn, t, Motion::easeOut(0.45));
            ac = m_transitions.value(s.id, TimelineTransitions::Channel::active, activeOn, t, Motion::easeOut(0.2));
        }
        const double lit = std::max(ac, fl);
        p.save();
        if (fl > 0) {
            const QPointF centre = block.center();
            const double scale = 1 + 0.12 * fl;
            p.translate(centre);
            p.scale(scale, scale);
            p.translate(-centre);
            p.setPen(Qt::NoPen);
            p.setBrush(TP::withOpacity(c, 0.3 * fl));
            p.drawRoundedRect(block.adjusted(-3, -3, 3, 3), 5, 5);
        }
        p.setBrush(TP::withOpacity(c, 0.22 + 0.12 * lit));
        p.setPen(QPen(TP::withOpacity(c, 0.65 + 0.35 * lit), (1 + 0.6 * ac) * (1 - fl) + 2 * fl));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (w > 24) {
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 4, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("play.rectangle.fill"), TP::withOpacity(c, 0.9));
            if (w > 50) {
                p.setFont(f);
                p.setPen(c);
                const QRectF tr(icon.right() + 3, block.top(), block.right() - 4 - icon.right() - 3, block.height());
                p.drawText(tr, Qt::AlignLeft | Qt::AlignVCenter,
                           QFontMetricsF(f).elidedText(TimelineText::mediaLabelText(s), Qt::ElideRight, tr.width()));
            }
        }
        p.restore();
        Hit h{HitKind::mediaSpan, block, item.i};
        h.x = left + w / 2;
        h.help = TimelineText::mediaHelpText(s);
        m_hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("MEDIA"), TimelineText::mediaSourceColor(CueSource::qlab), 0,
                band.y + band.height / 2);
    const int packed = std::max(m_mediaPacking.rowCount, 1);
    if (packed > m_in.metrics.mediaCollapsedLanes) {
        const QRectF chevron(34, band.y + 3, 12, 14);
        TP::chevron(p, chevron, !mediaCollapsed(), TP::white(0.7));
        Hit h{HitKind::mediaChevron, chevron};
        h.help = mediaCollapsed() ? QStringLiteral("Show every media lane") : QStringLiteral("Fold media lanes");
        m_hits.append(h);
        if (mediaCollapsed()) {
            const QString text = QStringLiteral("+") + QString::number(packed - m_in.metrics.mediaCollapsedLanes)
                + QStringLiteral(" lanes");
            const QFont pf = scrubberFont(7, W::Semibold, true);
            const double ph = QFontMetricsF(pf).height() + 4;
            TP::pill(p, text, pf, TP::withOpacity(TimelineText::mediaSourceColor(CueSource::qlab), 0.85), TP::tagGrey(),
                     QPointF(chevron.right() + 3, chevron.center().y() - ph / 2), 4, 2, 3);
        }
    }
    p.restore();
}

void TimelineScrubber::paintPSNLanes(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const double laneH = m_in.metrics.laneH;
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const QColor c = Palette::cyan();
    const QFont f = scrubberFont(8, W::Medium);
    for (qsizetype i = 0; i < m_in.psnCues.size(); ++i) {
        const CueEvent& s = m_in.psnCues[i];
        const double a = xForTime(s.videoTimestamp);
        const double b = xForTime(std::min(m_in.duration, spanEnd(s)));
        // A move wholly before the window is not piled up at its leading edge.
        if (std::max(a, b) < 0)
            continue;
        const double left = std::max(0.0, std::min(a, b));
        const double right = std::min(W, std::max(a, b));
        const double w = std::max(6.0, right - left);
        const int row = m_psnPacking.rowOf(s.id);
        const QRectF block(left, band.y + laneH * row + 2, w, laneH - 2);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.7), 1));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        if (w > 26) {
            p.save();
            p.setClipRect(block, Qt::IntersectClip);
            const QRectF icon(block.left() + 4, block.center().y() - 3.5, 7, 7);
            SymbolIcon::paint(p, icon, QStringLiteral("move.3d"), c);
            if (w > 52) {
                p.setFont(f);
                p.setPen(c);
                p.drawText(QRectF(icon.right() + 3, block.top(), w, block.height()), Qt::AlignLeft | Qt::AlignVCenter,
                           TimelineText::psnLabelText(s));
            }
            p.restore();
        }
        Hit h{HitKind::psnSpan, block, i};
        h.x = left + w / 2;
        h.help = TimelineText::psnHelpText(s);
        m_hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("PSN"), c, 0, band.y + band.height / 2);
    p.restore();
}

void TimelineScrubber::paintAudioLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::black(0.15));
    const QColor c = TimelineText::audioSceneColor();
    const QFont f = scrubberFont(8, W::Medium);
    for (qsizetype i = 0; i < m_in.audioCues.size(); ++i) {
        const CueEvent& s = m_in.audioCues[i];
        const double x = xForTime(s.videoTimestamp);
        // Recalls outside the window are not piled up at its edges.
        if (x + 23 < 0 || x - 23 > W)
            continue;
        const double left = std::max(0.0, std::min(W - 46, x - 23));
        const QRectF block(left, band.y + 1, 46, band.height - 2);
        p.setBrush(TP::withOpacity(c, 0.22));
        p.setPen(QPen(TP::withOpacity(c, 0.7), 1));
        p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.save();
        p.setClipRect(block, Qt::IntersectClip);
        const QString text = TimelineText::audioSceneLabelText(s);
        const double tw = TP::textWidth(f, text);
        const double total = 7 + 3 + tw;
        const double x0 = block.center().x() - total / 2;
        SymbolIcon::paint(p, QRectF(x0, block.center().y() - 3.5, 7, 7), QStringLiteral("slider.horizontal.3"), c);
        p.setFont(f);
        p.setPen(c);
        p.drawText(QRectF(x0 + 10, block.top(), tw + 2, block.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        p.restore();
        Hit h{HitKind::audioBlock, block, i};
        h.x = left + 23;
        h.help = TimelineText::audioSceneHelpText(s);
        m_hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("AUDIO"), c, 0, band.y + band.height / 2);
    p.restore();
}

void TimelineScrubber::paintNotesLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::white(0.015));
    int lastColumn = std::numeric_limits<int>::min();
    QRgb lastColour = 0;
    for (qsizetype i : NotesLaneModel::visibleNotes(m_sortedNotes, m_viewport.viewStart, m_viewport.viewEnd(),
                                                    m_viewport.visibleSpan())) {
        const NoteEvent& n = m_sortedNotes[i];
        const double x = xForTime(n.videoTimestamp);
        const QColor c = resolvedColor(n.category, {});
        const QRectF r(x - 5.5, band.y + (band.height - 16) / 2, 11, 16);
        if (r.right() < -NoteFlagShape::margin || r.left() > W + NoteFlagShape::margin)
            continue;
        // Flags of one colour on the same point column look the same.
        const int column = int(std::floor(x));
        if (column == lastColumn && c.rgba() == lastColour)
            continue;
        lastColumn = column;
        lastColour = c.rgba();
        p.drawImage(r.topLeft() - QPointF(NoteFlagShape::margin, NoteFlagShape::margin), NoteFlagShape::image(c, 0.5, p.device()->devicePixelRatioF()));
        Hit h{HitKind::noteFlag, r, i};
        h.x = x;
        h.time = n.videoTimestamp;
        m_hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("NOTES"), QColor::fromRgbF(1.0f, 0.85f, 0.45f), 0, band.y + band.height / 2);
    p.restore();
}

void TimelineScrubber::paintCuepointsLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const QColor green = Palette::green();
    p.save();
    p.setClipRect(QRectF(0, band.y, W, band.height));
    p.fillRect(QRectF(0, band.y, W, band.height), TP::withOpacity(green, 0.03));
    const bool movable = static_cast<bool>(m_in.onMoveCuepoint);
    for (const auto& placed : NotesLaneModel::visibleCuepoints(m_sortedNotes, m_in.cuepointVideoTime,
                                                               m_viewport.viewStart, m_viewport.viewEnd(),
                                                               m_viewport.visibleSpan())) {
        const NoteEvent& n = m_sortedNotes[placed.index];
        const double x = xForTime(placed.time);
        const bool dragged = m_cuepointDrag && m_cuepointDrag->first == n.id;
        const double dx = dragged ? m_cuepointDrag->second : 0;
        const QRectF r(x - 5.5 + dx, band.y + (band.height - 16) / 2, 11, 16);
        p.drawImage(r.topLeft() - QPointF(NoteFlagShape::margin, NoteFlagShape::margin),
                    NoteFlagShape::image(green, dragged ? 0.9 : 0.5, p.device()->devicePixelRatioF()));
        Hit h{HitKind::cuepointFlag, r, placed.index};
        h.x = x;
        h.time = placed.time;
        h.help = NotesLaneModel::cuepointHelpText(n, movable);
        m_hits.append(h);
    }
    TP::laneTag(p, QStringLiteral("CUES"), green, 0, band.y + band.height / 2);
    p.restore();
}

void TimelineScrubber::paintLaneHeader(QPainter& p, const TimelineAudioLane& lane, const QString& title, double x,
                                       double centreY)
{
    const QFont badgeFont = scrubberFont(8, W::Bold, true);
    const double x0 = x;
    auto badge = [&](const QString& text, bool on, const QColor& onColour, HitKind kind) {
        const QRectF r(x, centreY - 7, 14, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(on ? onColour : TP::withOpacity(TP::tagGrey(), 0.7));
        p.drawRoundedRect(r, 3, 3);
        p.setFont(badgeFont);
        p.setPen(on ? QColor(Qt::black) : TP::white(0.75));
        p.drawText(r, Qt::AlignCenter, text);
        Hit h{kind, r};
        h.row = lane.row;
        m_hits.append(h);
        x = r.right() + 3;
    };
    badge(QStringLiteral("M"), lane.muted, Palette::orange(), HitKind::muteBadge);
    badge(QStringLiteral("S"), lane.solo, Palette::yellow(), HitKind::soloBadge);
    const QFont nameFont = scrubberFont(7, W::Semibold, true);
    const double nh = QFontMetricsF(nameFont).height() + 4;
    const QRectF name = TP::pill(p, title.toUpper(), nameFont, TP::withOpacity(Palette::orange(), 0.85),
                                 TP::withOpacity(TP::tagGrey(), 0.7), QPointF(x, centreY - nh / 2), 4, 2, 3);
    x = name.right() + 3;
    if (m_hoveredLaneRow == lane.row) {
        const QFont f = scrubberFont(9, W::Medium);
        const double h = QFontMetricsF(f).height() + 4;
        const QRectF route = TP::pill(p, lane.routeText, f, TP::white(0.9), TP::black(0.75), QPointF(x, centreY - h / 2),
                                      6, 2, 3);
        x = route.right();
    }
    Hit header{HitKind::laneHeader, QRectF(x0, centreY - 8, x - x0, 16)};
    header.row = lane.row;
    // Behind the badges, so a badge takes its own clicks.
    m_hits.insert(m_hits.size() - 2, header);
}

void TimelineScrubber::paintWaveformRow(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const double W = width();
    const QRectF r(0, band.y, W, band.height);
    const auto programme = programmeLane();
    WaveformLane{m_in.waveformBins, detailStore().window(), m_in.duration, m_viewport.viewStart, m_viewport.viewEnd(),
                 playheadTime()}
        .paint(p, r, programme && programme->silenced ? 0.3 : 1.0);
    const double cy = r.center().y();
    if (programme)
        paintLaneHeader(p, *programme, QStringLiteral("AUDIO"), 4, cy);
    else
        TP::laneTag(p, QStringLiteral("AUDIO"), TP::withOpacity(Palette::orange(), 0.85), 0, cy);
    const bool anyTrack = std::any_of(m_in.audioLanes.cbegin(), m_in.audioLanes.cend(),
                                      [](const TimelineAudioLane& l) { return l.row != 0; });
    if (anyTrack) {
        const QFont f = scrubberFont(7, W::Semibold, true);
        const QString text = QStringLiteral("TRACKS");
        const double pw = TP::textWidth(f, text) + 8;
        const double ph = QFontMetricsF(f).height() + 4;
        const QRectF pill = TP::pill(p, text, f, TP::withOpacity(Palette::orange(), 0.85), TP::tagGrey(),
                                     QPointF(W - 4 - pw, cy - ph / 2), 4, 2, 3);
        Hit h{HitKind::tracksPill, pill};
        h.help = QStringLiteral("Show a waveform lane for each audio track");
        m_hits.append(h);
    }
}

void TimelineScrubber::paintTrackLane(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const auto lanes = shownTrackLanes();
    if (band.trackIndex < 0 || band.trackIndex >= lanes.size())
        return;
    const TimelineAudioLane& lane = lanes[band.trackIndex];
    const QRectF r(0, band.y, width(), band.height);
    WaveformLane{lane.bins, std::nullopt, m_in.duration, m_viewport.viewStart, m_viewport.viewEnd(), playheadTime()}
        .paint(p, r, lane.silenced ? 0.3 : 1.0);
    p.save();
    p.setClipRect(r);
    paintLaneHeader(p, lane, lane.name, 4, r.center().y());
    if (lane.bins.isEmpty()) {
        p.setFont(scrubberFont(8, W::Regular));
        p.setPen(TP::white(0.35));
        p.drawText(r, Qt::AlignCenter, QStringLiteral("loading…"));
    }
    p.restore();
}

void TimelineScrubber::paintTimeLabels(QPainter& p, const TimelineLaneLayout::Row& band)
{
    const QRectF r = QRectF(0, band.y, width(), band.height).adjusted(2, 2, -2, 0);
    const QFont f = scrubberFont(11, W::Regular, true);
    p.setFont(f);
    auto text = [&](double t) { return TimelineText::timeLabelText(t, m_in.labelMode, m_in.recordingDate, m_in.fps); };
    const bool zoomed = m_viewport.zoomLevel > 1.05;
    p.setPen(TP::white(0.65));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text(m_viewport.viewStart));
    if (zoomed)
        p.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, text(m_in.currentTime));
    p.setPen(TP::white(0.38));
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, text(zoomed ? m_viewport.viewEnd() : m_in.duration));
}

void TimelineScrubber::paintOverlays(QPainter& p)
{
    const double W = width();
    const double H = m_layout.trackAreaHeight;
    const QColor accent = Palette::accentBlue();
    // Loop region.
    if (m_in.loopIn && m_in.loopOut && *m_in.loopIn < *m_in.loopOut) {
        const double xi = xForTime(*m_in.loopIn);
        const double xo = xForTime(*m_in.loopOut);
        const double left = std::max(std::min(xi, xo), 0.0);
        const double w = std::max(std::min(std::max(xi, xo), W) - left, 0.0);
        if (w > 0.5)
            p.fillRect(QRectF(left, 0, w, H), TP::withOpacity(accent, m_in.isLooping ? 0.14 : 0.08));
    }
    // Loop In and Out marks.
    const QColor fill = TP::withOpacity(accent, m_in.isLooping ? 0.88 : 0.62);
    const QColor glow = TP::withOpacity(accent, m_in.isLooping ? 0.55 : 0.25);
    auto edge = [&](std::optional<double> point, double d) {
        if (!point)
            return;
        const double x = xForTime(*point);
        if (x < -8 || x > W + 8)
            return;
        const double centre = std::max(x - 1, 0.0) + 4;
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRoundedRect(QRectF(centre - 2, 0, 4, H), 2, 2);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(centre - 1, 0, 2, H), 1, 1);
        p.setBrush(TP::white(0.95));
        p.drawRoundedRect(QRectF(centre - 3, 1, 6, 3), 1.5, 1.5);
        p.setBrush(fill);
        p.drawPath(TP::triangle(QRectF(centre - 4 + d, 4, 8, 5)));
    };
    edge(m_in.loopIn, -1);
    edge(m_in.loopOut, 1);
    // Last play start with its return button.
    if (m_in.lastPlayStart) {
        const double x = xForTime(m_in.lastPlayStart->time);
        if (x >= -6 && x <= W + 6) {
            const QColor c = QColor::fromRgbF(0.78f, 0.78f, 0.78f);
            const double y0 = m_in.showSpans.isEmpty() ? 0 : m_in.metrics.spanBarH;
            QPen dash(TP::withOpacity(c, 0.45), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            dash.setDashPattern({3, 3});
            p.setPen(dash);
            p.drawLine(QPointF(x, y0), QPointF(x, H));
            const QRectF button(x - 8, y0, 16, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(TP::withOpacity(c, 0.9));
            p.drawPath(TP::triangle(QRectF(x - 4.5, y0, 9, 6)));
            Hit h{HitKind::lastPlayButton, button};
            h.time = m_in.lastPlayStart->time;
            h.help = QStringLiteral("Last played from ") + m_in.lastPlayStart->label;
            m_hits.append(h);
        }
    }
    // The zoom badge comes and goes with a fade and a scale about its centre;
    // going, it keeps the last zoom it showed.
    static const QUuid badgeID = QUuid::createUuidV5(QUuid(), QStringLiteral("timeline.zoomBadge"));
    // The badge follows the zoom asked for, not the window on its way there.
    const bool badgeOn = m_targetZoomLevel > 1.05;
    const double shown = m_transitions.value(badgeID, TimelineTransitions::Channel::zoomBadge, badgeOn, now(),
                                             badgeOn ? Motion::easeOut(0.15) : Motion::easeOut(0.2));
    if (badgeOn)
        m_badgeText = TimelineText::zoomBadgeText(m_targetZoomLevel);
    m_badgeRect = QRectF();
    if (badgeOn || shown > 0) {
        const QFont f = scrubberFont(9, W::Semibold, true);
        const double bw = TP::textWidth(f, m_badgeText) + 12;
        const double bh = QFontMetricsF(f).height() + 4;
        const QRectF badge(W - 5 - bw, 3, bw, bh);
        // Present, it answers at once; going, never.
        if (badgeOn)
            m_hits.append(Hit{HitKind::zoomBadge, badge});
        if (shown > 0) {
            m_badgeRect = badge;
            p.save();
            if (shown < 1) {
                const QPointF centre = badge.center();
                const double scale = std::max(shown, 0.00001);
                p.translate(centre);
                p.scale(scale, scale);
                p.translate(-centre);
                p.setOpacity(shown);
            }
            p.setBrush(TP::white(0.1));
            p.setPen(QPen(TP::white(0.22), 0.5));
            p.drawRoundedRect(badge, bh / 2, bh / 2);
            p.setFont(f);
            p.setPen(TP::white(0.9));
            p.drawText(badge, Qt::AlignCenter, m_badgeText);
            p.restore();
        }
    }
}

}  // namespace corvallet
