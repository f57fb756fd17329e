/*
 * Paints the timeline's lanes into a cached picture and turns clicks, drags, wheel and pinch into
 * seeks, scrubs, folds and zooms. Data comes in through setInputs, which updates the derived
 * lists, the window and the layout and then marks the whole picture or just some rows as stale.
 * Nothing is painted at that point: ensureHits brings the picture and the clickable areas up to
 * date together, on the next paint or hit test. m_viewport holds the window the user asked for,
 * while shownViewport gives the one on its way during a zoom. Host callbacks are copied before
 * they run, because they may replace the inputs.
 */
#include "ui/timeline/TimelineScrubber.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/ScrollWheelPolicy.h"

#include "cues/CueText.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "foundation/UserDefaults.h"
#include "library/HoverThumbnails.h"
#include "log/AppNotifications.h"
#include "playback/FrameTimeSlot.h"
#include "playback/WaveformDetailStore.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Ticker.h"
#include "ui/timeline/CueTooltip.h"
#include "ui/timeline/MediaSpanTooltip.h"
#include "ui/timeline/NotesLaneModel.h"
#include "ui/timeline/TimelineCards.h"
#include "ui/timeline/TimelineControlBar.h"
#include "ui/timeline/TimelineFloatingCard.h"
#include "ui/timeline/TimelineLanePainter.h"
#include "ui/timeline/TimelinePlayheadLayer.h"
#include "ui/timeline/TimelineSettingsKeys.h"
#include "ui/timeline/TimelineText.h"
#include "ui/timeline/TimelineTracksPopover.h"
#include "ui/timeline/TrackpadScrubCatcher.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRegion>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {
using Kind = TimelineLaneLayout::Kind;

// The millisecond of slack at both ends keeps a cue on a section's edge inside it despite
// rounding. For a section from 10 to 20 s, a cue at 9.9995 counts and one at 9.998 does not.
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

// Only the addresses of the defaults and the scheduler are kept, so both must outlive the widget.
// The shorter constructor passes the application's own.
TimelineScrubber::TimelineScrubber(UserDefaults& defaults, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_defaults(&defaults), m_scheduler(&scheduler), m_activity(&scheduler)
{
    init();
}

TimelineScrubber::~TimelineScrubber()
{
    // The task, the wheel monitor and the child widgets are ended by hand here, while the members
    // still exist. Left to the QWidget destructor, the children would go only after this class's
    // members were destroyed, and their last callbacks could reach them.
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

// Builds the child widgets once and wires them up. The children call back into this object, which
// looks up the current inputs at that moment, so new inputs need no new connections.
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
    // Takes a pointer to the member rather than the function stored in it. The hook is therefore
    // looked up at each click and belongs to the inputs of that moment, and an unset hook makes
    // the button do nothing.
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

    // One tick every 16,666,667 ns is about 60 a second. The callback is left empty because the
    // playhead layer listens to the ticker's signal and also becomes its owner.
    auto* ticker = new Ticker(std::chrono::nanoseconds(16'666'667), {}, m_scheduler);
    // Runs only while a look eases; each tick paints the eased rows again.
    m_easeTicker = new Ticker(std::chrono::nanoseconds(16'666'667), [this](std::chrono::nanoseconds) { easedTick(); },
                              m_scheduler, this);
    m_playhead = new TimelinePlayheadLayer(ticker, this);
    m_playhead->setTimeAt([this](double t) { return animatedPlayheadTime(t); });
    // The playhead is mapped through the shown window, not the target one, so it stays in line
    // with the lanes while a zoom eases.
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
    // Keeps the flag in step when the list closes by itself. Otherwise the next press on the pill
    // would count as closing a list that is already gone.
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
    // Has to come after the control bar and the playhead layer are created, since relayout places
    // both without testing for them.
    relayout();
}

// ---- Inputs -------------------------------------------------------------------

namespace {
// Whether two inputs draw the same lanes apart from the play position.
bool timelineSameContent(const TimelineScrubberInputs& a, const TimelineScrubberInputs& b)
{
    // A change in a field compared here leads to a full repaint; a change in one that is missing
    // repaints only the time rows, so a new input that alters other lanes must be added. Hooks
    // count only as set or unset, because two std::function values cannot be compared with each
    // other.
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

// Takes over a new set of inputs, often just a new play position. The order matters: sorted notes,
// rows and packings come first because relayout and the painter read them, then the window and the
// active cue, and only then the choice between a partial and a full repaint.
void TimelineScrubber::setInputs(TimelineScrubberInputs in)
{
    const TimelineScrubberInputs old = std::exchange(m_in, std::move(in));
    // Sorting is skipped while the notes are the same, which is the usual case when just the clock
    // moves. The hits of note flags index this sorted list, not the list in the inputs.
    if (old.notes != m_in.notes || m_sortedNotes.size() != m_in.notes.size())
        m_sortedNotes = NotesLaneModel::sortedByTime(m_in.notes);
    if (old.cues != m_in.cues || old.mainLXTrackKey != m_in.mainLXTrackKey || old.lxTrackLabels != m_in.lxTrackLabels
        || m_cueRow.size() != m_in.cues.size())
        rebuildLXRows();
    m_mediaPacking = lanePacking(m_in.mediaSpans);
    m_psnPacking = lanePacking(m_in.psnCues);
    // A new duration makes the old window meaningless, so the view returns to the whole length.
    // The wheel monitor is registered afresh only if it was active, so a hidden timeline does not
    // gain one here.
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
    // The active cue, the flash and the window's start are noted before currentTimeChanged, which
    // can change them all. A step from 10.00 to 10.02 s within one cue leaves them equal and
    // repaints the time rows; a step that activates another cue repaints everything.
    const auto activeBefore = std::make_tuple(m_activity.activeCueID(), m_activity.activeMediaID(),
                                              m_activity.flashCueID());
    const double startBefore = m_viewport.viewStart;
    if (old.currentTime != m_in.currentTime)
        currentTimeChanged();
    // A new play position alone redraws only the rows that show it.
    const bool onlyTime = timelineSameContent(old, m_in) && startBefore == m_viewport.viewStart
        && activeBefore == std::make_tuple(m_activity.activeCueID(), m_activity.activeMediaID(), m_activity.flashCueID());
    // Play and pause set a new anchor even if the reported time is the same. Without it, resuming
    // at 30 s after a pause of 10 s with no update would put the playhead at 40 s, as the pause
    // would count as playing time.
    if (old.isPlaying != m_in.isPlaying) {
        m_anchorTime = m_in.currentTime;
        m_anchorDate = now();
    }
    if (m_in.trackpadScrub) {
        TrackpadScrubConfig config = *m_in.trackpadScrub;
        // Zoomed in, the wheel pans the window; the host is not even asked.
        QPointer<TimelineScrubber> self(this);
        // The host's own test is captured before it is replaced, so the new test can still ask it.
        // The guarded pointer makes the answer no once the timeline is gone.
        config.isEnabled = [self, hostEnabled = config.isEnabled] {
            return self && self->m_viewport.zoomLevel <= 1 && hostEnabled && hostEnabled();
        };
        // The catcher is kept and only reconfigured while the inputs ask for one, since deleting
        // it would end a scrub that is under way. A newly made one gets its geometry from relayout
        // below: gaining the config counts as changed content, so the full branch runs.
        if (!m_catcher) {
            m_catcher = new TrackpadScrubCatcher(config, this, m_scheduler);
            m_catcher->lower();
            m_catcher->show();
        } else {
            m_catcher->setConfig(config);
        }
    } else if (m_catcher) {
        // Losing the config removes the catcher at once, and the pointer is cleared because
        // relayout tests it before placing the catcher.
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
    // These refreshes run on both paths. The control bar, the playhead, the detail request and the
    // cards are not part of the cached picture, so repainting rows does not update them.
    refreshControlBar();
    refreshPlayheadRunning();
    refreshDetailRequest();
    refreshFloatingCards();
}

void TimelineScrubber::currentTimeChanged()
{
    const double t = m_in.currentTime;
    // The window may follow the play position, and is told whether a scrub is running. If it
    // moves, other waveform detail may be needed.
    if (m_viewport.follow(t, m_scrubTime.has_value(), now()))
        refreshDetailRequest();
    m_activity.update(t, m_in.cues, m_in.mediaSpans);
    // Each reported time becomes the new base for animatedPlayheadTime, so drift between the
    // display clock and the player is dropped at every report instead of adding up.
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
    // A missing value, or one that is not a boolean, reads as collapsed.
    return v && v->typeId() == QMetaType::Bool ? v->toBool() : true;
}

void TimelineScrubber::toggleMediaFold()
{
    // The fold lives in the defaults alone and is read back whenever it is needed, so there is no
    // member to keep in step.
    m_defaults->set(QString::fromLatin1(TimelineSettingsKeys::mediaCollapsed), !mediaCollapsed());
    relayout();
    invalidate();
}

// Unlike the media fold, this one is held in a member and stored per scope. It is read again when
// the scope changes and when the timeline is shown, so a fold stored elsewhere appears here at
// those moments.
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
        // The list opens at the pill's rectangle, which is known only from painting, so the hits
        // have to be current before they are searched.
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
    // A cue's entry stays -1 if no row holds it. The row lists hold positions in the inputs' cue
    // list: if row 1 lists cues 0 and 3, entries 0 and 3 become 1. The lists are as long as the
    // cue list, which is what the size test in setInputs relies on.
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
    // Row 0 is left out even when it is marked as shown, so it adds nothing to the count of track
    // lanes in the layout.
    for (const auto& lane : m_in.audioLanes)
        if (lane.shown && lane.row != 0)
            out.append(lane);
    return out;
}

WaveformDetailStore& TimelineScrubber::detailStore() const
{
    // Falls back to a shared empty store, so callers can use the result without a test, and
    // refreshDetailRequest can tell a change of store by its address.
    return m_in.waveformDetail ? *m_in.waveformDetail : WaveformDetailStore::emptyDetailStore();
}

// ---- Zoom -------------------------------------------------------------------

void TimelineScrubber::animateTo(const TimelineViewport& target, const Motion::Animation& animation)
{
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    const int ms = Motion::durationMs(animation);
    // A duration of zero skips the easing: the window jumps and all that depends on it is
    // refreshed at once.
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
        // Blends from the start values to the target: from zoom 1 to 2, f = 0.5 shows 1.5. The
        // start values are members, not captures, because one animation object and this one
        // handler serve every later zoom.
        connect(m_zoomAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double f = v.toDouble();
            m_shownZoom = m_animFromZoom + (m_viewport.zoomLevel - m_animFromZoom) * f;
            m_shownStart = m_animFromStart + (m_viewport.viewStart - m_animFromStart) * f;
            invalidate();
        });
        // Clearing the shown values makes shownViewport return the target again. The waveform
        // detail, the cards and the viewChanged signal are left until now, so they are not worked
        // out for each frame of the ease.
        connect(m_zoomAnimation, &QVariantAnimation::finished, this, [this] {
            m_shownZoom.reset();
            m_shownStart.reset();
            viewMoved();
        });
    }
    // Set before start, because the handler reads them as soon as the first value arrives.
    m_animFromZoom = fromZoom;
    m_animFromStart = fromStart;
    m_zoomAnimation->setDuration(ms);
    m_zoomAnimation->setEasingCurve(Motion::easingCurve(animation));
    // The control bar reads m_viewport, so it shows the target zoom straight away instead of
    // easing along with the lanes.
    refreshControlBar();
    m_zoomAnimation->start();
}

// This and the three steps below change a copy of the window, because animateTo still needs the
// present one as its starting point. The play position is handed over as the point to zoom around;
// fit needs none.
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

// The two factors are inverses, 1.5 × 2/3 = 1, so zooming in and then out asks for the zoom it
// began with. Any other action is ignored.
void TimelineScrubber::handleZoomNotification(const QString& action)
{
    if (action == QStringLiteral("in"))
        zoomBy(1.5);
    else if (action == QStringLiteral("out"))
        zoomBy(2.0 / 3.0);
    else if (action == QStringLiteral("fit"))
        fit();
}

// The common end of a strip drag, a wheel step, a pinch and a finished ease. Code that changes
// m_viewport directly should call it, or the picture, the control bar, the waveform detail and the
// cards go on showing the old window.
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
    // Showing the timeline and changing the duration both lead here, and the test keeps one widget
    // from registering twice and handling each wheel event double.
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

// Sees wheel events through the monitor, not through the widget's own handler, and returns true to
// say the event is used up. Each early exit leaves the event to others and does not touch the
// window.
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
    // The zoom and the window's pan follow the wheel once the person clicked
    // (or tabbed) into the timeline, as any value the wheel changes.
    if (!ScrollWheelPolicy::takesTheWheelOver(this))
        return false;
    // The reader is asked only after all the tests above, so events meant for other widgets never
    // pass through it. Command and option set the same flag.
    const WheelReading r = m_wheelReader.read(*wheel);
    TimelineViewport::Wheel w{r.sample.dx, r.sample.dy, r.sample.precise, r.command || r.option};
    const double zoom = m_viewport.zoomLevel;
    const double start = m_viewport.viewStart;
    const bool consumed = m_viewport.handleWheel(w, m_hover.isHovering, m_hover.hoverX, m_hover.hoverW, now());
    // Whether the window changed is judged apart from whether the event was consumed, so a
    // consumed event that leaves the window where it was costs no repaint.
    if (zoom != m_viewport.zoomLevel || start != m_viewport.viewStart)
        viewMoved();
    return consumed;
}

// ---- Life cycle ---------------------------------------------------------------

void TimelineScrubber::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The anchor may be old by the time the timeline is shown again, so it starts afresh. The fold
    // is read again because another timeline may have stored a new one in the meantime.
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
    // A hidden timeline must not take wheel events, and its cards and tracks list would have
    // nothing left to point at.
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
    // How much waveform detail is wanted depends on the width in pixels, so a resize can change
    // the request even though the window of time is the same.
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

// Works out which rows exist from the inputs, lets the layout place them, fixes the widget's
// height to the result and positions the children. It reads the packings, the rows and both folds,
// so those must be up to date before it is called.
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
    // Notes and cuepoints share one list in the inputs but have separate rows, so a list holding
    // only cuepoints opens no notes row.
    c.notes = std::any_of(m_in.notes.cbegin(), m_in.notes.cend(), [](const NoteEvent& n) { return !NotesLaneModel::isCuepoint(n); });
    c.cuepoints = std::any_of(m_in.notes.cbegin(), m_in.notes.cend(), [](const NoteEvent& n) { return NotesLaneModel::isCuepoint(n); });
    c.psn = !m_in.psnCues.isEmpty();
    c.psnLaneCount = m_psnPacking.rowCount;
    c.shownTrackLanes = int(shownTrackLanes().size());
    m_layout = TimelineLaneLayout::build(m, c);
    // Rounded up so that a fractional last row is not cut off: 100.2 gives 101. Setting the height
    // can send a resize, which calls relayout again; the test ends that loop, as the second pass
    // finds the height already right.
    const int h = int(std::ceil(m_layout.height));
    if (height() != h || minimumHeight() != h)
        setFixedHeight(h);
    // Every layout has to contain a controls row, as the result is used without a test. The
    // playhead layer spans the track area alone, while the catcher covers the whole widget.
    const auto* controls = m_layout.find(Kind::controls);
    m_controlBar->setGeometry(0, int(controls->y), width(), int(controls->height));
    m_playhead->setGeometry(0, 0, width(), int(std::ceil(m_layout.trackAreaHeight)));
    if (m_catcher)
        m_catcher->setGeometry(rect());
}

// Only marks the picture and the hits as stale. The painting waits for ensureHits, so several
// calls in a row cost one repaint. The playhead is refreshed here because it sits on its own layer
// and may have to move with the window.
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
    // The copy keeps everything but the zoom and the start from the target. The pointer code
    // converts with m_viewport instead, so a click during an ease is read against the target
    // window.
    if (m_shownZoom && m_shownStart) {
        v.zoomLevel = *m_shownZoom;
        v.viewStart = *m_shownStart;
    }
    return v;
}

// Picks rows as positions in the layout's list. Time rows are those that show the play position,
// eased rows those whose look fades. rowsRegion and repaintRows both use this choice, so the area
// sent for update and the rows painted follow the same rule.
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
        // Rounded outwards to whole pixels: a row from 20.5 to 50.5 gives 20 to 51, so no
        // half-covered edge is left stale.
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
    // Leaves the rest of the cached picture valid. If a full repaint is already due, ensureHits
    // does that instead and clears this mark as well.
    m_timeDirty = true;
    update(timeRegion());
    m_playhead->refresh();
}

// Repaints just the marked rows inside the existing picture. It relies on the rest of the picture
// and of the hits being valid, so ensureHits calls it only when neither is marked as stale.
void TimelineScrubber::repaintRows()
{
    const QList<qsizetype> rows = rowsToRepaint(m_timeDirty, m_easedDirty);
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
    // The clip keeps a row from painting over neighbours that were not cleared. It also confines
    // the overlays below: outside these rows they are still in the picture, and painting them
    // twice would thicken their translucent parts.
    p.setClipRegion(region);
    // Painting transparent over the old pixels in the normal mode would change nothing, so they
    // are cleared first. Otherwise translucent lanes would grow darker or brighter with each
    // update.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    for (const QRect& r : region)
        p.fillRect(r, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const TimelineViewport shown = shownViewport();
    const QList<TimelineAudioLane> lanes = shownTrackLanes();
    TimelineLanePainter painter = lanePainter(shown, lanes);
    for (qsizetype i : rows) {
        // Saving and restoring around each row stops its pen, transform or tighter clip from
        // reaching the next, while the clip set above stays in force.
        p.save();
        painter.paintRow(p, m_layout.rows[i]);
        p.restore();
    }
    painter.paintOverlays(p);
    m_timeDirty = false;
    m_easedDirty = false;
}

bool TimelineScrubber::isEasing() const
{
    return m_easeTicker->isRunning();
}

// Only marks the eased rows and asks for an update. The paint that follows repaints them and then
// calls refreshEaseTicker, which is what stops this ticker in the end.
void TimelineScrubber::easedTick()
{
    m_easedDirty = true;
    update(rowsRegion(false, true));
}

// Called after every pass of ensureHits, because painting can start a transition. The ticker so
// starts with the first paint that finds one running and stops after the first paint that finds
// none.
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
    // The readout uses the playhead's own time, so it has to be refreshed whenever a scrub moves
    // or ends, not just when new inputs arrive.
    s.readout = TimelineText::recordingTimecodeText(playheadTime(), m_in.fps);
    s.scrubbing = m_scrubTime.has_value();
    s.isLooping = m_in.isLooping;
    m_controlBar->refresh(s);
}

void TimelineScrubber::refreshPlayheadRunning()
{
    m_playhead->setRunning(m_in.isPlaying && !m_scrubTime);
    // With the ticker stopped nothing else moves the playhead, so each change of state or position
    // needs this one refresh.
    m_playhead->refresh();
}

// Asks the store for the waveform tiles of the present window. The result is not used here: when
// tiles arrive the store's signal marks the picture as stale, and the next paint reads them from
// the store.
void TimelineScrubber::refreshDetailRequest()
{
    WaveformDetailStore* store = &detailStore();
    const auto request = WaveformLane::detailRequest(m_in.waveformBins, m_in.duration, m_viewport.viewStart,
                                                          m_viewport.viewEnd(), width());
    // With a new store the old signal is dropped and the remembered request forgotten. Otherwise
    // the same range would look as if it had already been asked for, and the new store would never
    // be filled.
    if (m_connectedStore != store) {
        disconnect(m_detailConnection);
        m_detailConnection = connect(store, &WaveformDetailStore::windowChanged, this, [this] { invalidate(); });
        m_connectedStore = store;
        m_detailRequest.reset();
    }
    // This runs with every clock update, and without the test each call would cancel the load in
    // progress and start it again. An empty request still gets past it once, to cancel the former
    // load.
    if (request == m_detailRequest)
        return;
    m_detailRequest = request;
    if (m_detailTask)
        m_detailTask->cancel();
    m_detailTask.reset();
    if (!request)
        return;
    // The task can run after the inputs have changed, so it works on copies and on a guarded
    // pointer to the store, not on members of this widget.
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
        // Keeps the card's centre 90 from either side: at a width of 800, a pointer at 20 gives 90
        // and one at 780 gives 710.
        const double cx = std::min(W - 90, std::max(m_hover.hoverX, 90.0));
        // The drawing function is kept by the card and runs later, so the picture and the text are
        // captured by value. The other cards below do the same.
        m_hoverCard->present(QPointF(cx - s.width() / 2.0, -62 - s.height() / 2.0), s,
                             [thumb, text](QPainter& p, const QSize& size) {
                                 TimelineCards::paintHoverCard(p, size, thumb, text);
                             });
    } else {
        m_hoverCard->dismiss();
    }
    // The cue tooltip, lifted above the stack.
    const auto& cue = m_hover.hoverCue;
    // A tooltip needs something to tell: either a timecode section around the cue, or a cue number
    // other than 0 from the source tested here.
    const bool showsTC = cue && cueShowsTimecode(*cue, m_in.ltcSections);
    if (cue && (showsTC || (cue->source == CueSource::qlab && cue->cueNumber != 0))) {
        const CueTooltip tooltip{*cue, showsTC};
        const QSize s = tooltip.size();
        const double tw = s.width();
        // Centred on the hover position and kept 4 from the edges. At a width of 800 a tooltip 200
        // wide starts between 4 and 596; if it is wider than the timeline it starts at 4 and runs
        // over the right edge.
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
        // The card starts 120 left of the hover position, held between 0 and the width less 240.
        // At a width of 800, a hover at 50 starts it at 0 and one at 700 at 560.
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
    // Only the note's id is remembered, so a note that is missing from new inputs simply takes its
    // card down, and an edited one shows its new text.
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
        // At a width of 800, a card 200 wide for a flag at x = 30 would start at -70. It is held
        // at 4, and the arrow then sits 26 into the card, still over the flag.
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

// Works out what lies under the pointer and compares it with what did before, so that moving
// within one cue or lane does not repaint the lanes. The old ids are taken first because the steps
// below overwrite them.
void TimelineScrubber::handleHover(QPointF p)
{
    const auto oldCue = m_hover.hoverCue ? std::optional<QUuid>(m_hover.hoverCue->id) : std::nullopt;
    const auto oldLane = m_hoveredLaneRow;
    const auto oldMedia = m_hoverMediaSpan ? std::optional<QUuid>(m_hoverMediaSpan->id) : std::nullopt;
    m_hover.moved(p.x(), width(), m_viewport.viewStart, m_viewport.visibleSpan(), m_in.duration, m_in.cues,
                  m_in.thumbnailProvider);
    const auto hit = hitAt(p);
    const auto kind = hit ? std::optional<HitKind>(hit->kind) : std::nullopt;
    // A cue block under the pointer overrides the cue chosen by the call above, and the hover
    // position moves to the block's own x. The hit's index fits the current cue list because hitAt
    // brings the hits up to date first.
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
    // Only these three changes affect the painted lanes. Note flags and automation spans change
    // just their cards, so they need the refresh below but no repaint.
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
        // The help text comes with the hit, so a tooltip follows what is painted at that spot and
        // not a child widget. Where there is none, a tooltip still showing is hidden.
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
            // Each gesture event brings only the change since the last one, so the changes are
            // added to 1. Steps of 0.1 and 0.2 give 1.3, the scale since the gesture began, which
            // is what the viewport is handed.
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
    // Searched from the end, as later hits were painted on top: an overlay is found before the
    // lane under it. The hit is returned as a copy, so it stays valid when a callback causes the
    // list to be rebuilt.
    for (auto it = m_hits.crbegin(); it != m_hits.crend(); ++it)
        if (it->rect.contains(point))
            return *it;
    return std::nullopt;
}

// Lands slightly after the span's start. Known frame times near it decide the exact spot; without
// them the step is 2.5 frames, at most 0.2 s. That gives 0.1 s at 25 fps and 0.2 s at 10 fps,
// where 2.5 frames would be 0.25. Rates of 1 or less, zero included, take the fixed 0.2 and avoid
// the division.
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
    // The time and both callbacks are fetched before the first call, since seeking may replace the
    // inputs that hold them.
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
    // Any left press starts as handled, which mutes hovering and makes the release do nothing.
    // Only a press on a cuepoint flag or on a free spot changes it to a state that moves and
    // releases act on.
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
        // The note is copied first, because seeking can bring new inputs and rebuild the sorted
        // list before the note is selected.
        const NoteEvent note = m_sortedNotes[hit->index];
        const auto select = in.onSelectNote;
        if (in.onSeek)
            in.onSeek(note.videoTimestamp);
        if (select)
            select(note);
    } else if (kind == HitKind::cuepointFlag) {
        // Nothing happens yet, as the press may be a click or the start of a drag. The flag's own
        // x is kept so that the drop can be measured from it.
        m_press = Press::cuepoint;
        m_pressCuepoint = hit->index;
        m_pressCuepointX = hit->x;
    } else {
        m_press = Press::scrub;
        const double t = m_viewport.timeForX(e->position().x(), width());
        // While this is set it overrides the play position, and the playhead's ticker stops. Moves
        // during the scrub only preview; the real seek comes on release.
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
        // The widget's own state is brought up to date before the host is called, because the host
        // may hand in new inputs from inside the preview.
        refreshControlBar();
        invalidate();
        if (preview)
            preview(t);
        return;
    }
    if (m_press == Press::cuepoint) {
        const double dx = e->position().x() - m_pressPoint.x();
        // A drag begins after 3 pixels in any direction: 2 across and 2 down is about 2.8 and
        // still a click. Once begun it goes on even if the pointer returns to its start. Without a
        // move hook no drag begins and the release counts as a click. The index is tested again
        // because the notes may have changed since the press.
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
    // The state is reset before anything else, so a callback that leads back into this widget
    // finds no press under way.
    const Press press = std::exchange(m_press, Press::none);
    if (press == Press::scrub) {
        // Clearing the scrub before the refreshes lets the playhead run again if the player is
        // playing. Everything the callbacks need is copied before the seek.
        m_scrubTime.reset();
        const double t = m_viewport.timeForX(e->position().x(), width());
        const auto select = m_in.onSelectCue;
        const auto seek = m_in.onSeek;
        const QList<CueEvent> cues = m_in.cues;
        // The reach for picking a cue is 1.8 % of the visible time: 1.8 s with 100 s in view and
        // 0.18 s with 10 s. It so covers the same distance on screen at every zoom.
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
            // The new time is taken from the flag's x plus the distance dragged, not from the
            // pointer. A flag at 200 gripped at 204 and dragged to 254 lands at 250, so an
            // off-centre grip does not shift it.
            const double t = m_viewport.timeForX(m_pressCuepointX + drag->second, width());
            const auto move = m_in.onMoveCuepoint;
            m_pressCuepoint = -1;
            invalidate();
            if (move)
                move(drag->first, t);
        } else if (m_pressCuepoint >= 0 && m_pressCuepoint < m_sortedNotes.size()) {
            // A cuepoint may not resolve to a time, and then the click seeks nowhere.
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
    // The picture is sized in device pixels, so 900 wide at a ratio of 1.5 takes 1350. At least
    // one pixel is kept each way, since an image of size 0 cannot be painted on.
    const QSize px(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    if (m_cache.size() != px)
        m_cache = QImage(px, QImage::Format_ARGB32_Premultiplied);
    // Set on every pass, not just for a new image. It lets the lanes be painted in the widget's
    // own coordinates whatever the screen's ratio.
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter p(&m_cache);
    // While a zoom eases, the lanes show the window on its way.
    const TimelineViewport shown = shownViewport();
    const QList<TimelineAudioLane> lanes = shownTrackLanes();
    // The full scene includes the time and the eased rows, so all four marks can be cleared after
    // it.
    lanePainter(shown, lanes).paintScene(p);
    m_cacheDirty = false;
    m_hitsDirty = false;
    m_timeDirty = false;
    m_easedDirty = false;
    refreshEaseTicker();
}

TimelineLanePainter TimelineScrubber::lanePainter(const TimelineViewport& shown,
                                                  const QList<TimelineAudioLane>& trackLanes)
{
    // The scene carries both the window to draw and the zoom being headed for, which differ while
    // a zoom eases. The second argument holds the members the painter works on: the hits, the
    // transitions and the badge, which rowsToRepaint reads later.
    const TimelineLanePainter::Scene scene{
        .in = m_in,
        .viewport = shown,
        .width = double(width()),
        .targetZoomLevel = m_viewport.zoomLevel,
        .playheadTime = playheadTime(),
        .clock = m_scheduler->clock(),
        .layout = m_layout,
        .activity = m_activity,
        .hover = m_hover,
        .sortedNotes = m_sortedNotes,
        .lxRows = m_lxRows,
        .backward = m_backward,
        .cueRow = m_cueRow,
        .titleLength = m_titleLength,
        .mediaPacking = m_mediaPacking,
        .psnPacking = m_psnPacking,
        .mediaCollapsed = mediaCollapsed(),
        .lxSecondaryCollapsed = m_lxSecondaryCollapsed,
        .hoveredLaneRow = m_hoveredLaneRow,
        .cuepointDrag = m_cuepointDrag,
        .detailWindow = detailStore().window(),
        .shownTrackLanes = trackLanes,
    };
    return TimelineLanePainter(scene, {m_hits, m_transitions, m_badgeRect, m_badgeText});
}

void TimelineScrubber::paintEvent(QPaintEvent* event)
{
    const qreal dpr = devicePixelRatioF();
    // The screen's pixel ratio can change without a resize of the widget, for example on a move to
    // another screen. The size test catches that and forces a full repaint.
    if (m_cache.size() != QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))))
        m_cacheDirty = true;
    ensureHits();
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRect r = event->rect();
    // Copies just the exposed part, so a playhead tick costs one narrow strip. The source is given
    // in device pixels: at a ratio of 2, a strip at x = 10 and 17 wide is read from x = 20 and 34
    // wide.
    p.drawImage(r, m_cache, QRectF(r.topLeft() * dpr, r.size() * dpr));
}

}  // namespace corvallet
