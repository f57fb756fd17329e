/*
 * Lays a scrub-back panel over its area, with a picture, a timeline with marker ticks and
 * transport buttons, in a full, side or corner layout. User actions go out to the buffer, its
 * player, the coordinator or the app state, and the widgets are brought up to date by the signals
 * that come back and by a timer that runs while the surface is shown. Two methods carry most of
 * the work: refresh copies playback state into the controls, and relayout places the children and
 * records the panel rectangle that painting uses. The static functions hold the rules for texts,
 * widths and marker stepping.
 */
#include "ui/timeshift/ScrubSurfaceView.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/CueSourceDescriptor.h"
#include "timeshift/TimeshiftBuffer.h"
#include "timeshift/TimeshiftCoordinator.h"
#include "timeshift/TimeshiftQueuePlayer.h"
#include "ui/timeshift/ScrubMarkerStrip.h"
#include "ui/timeshift/ScrubPlayerView.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

// For each resizable layout: the least panel width in points, the lowest and highest share of the
// container a drag may store, and the share used when there is no usable value.
constexpr double kSideMinimum = 560, kSideLo = 0.35, kSideHi = 0.8, kSideDefault = 0.5;
constexpr double kCornerMinimum = 360, kCornerLo = 0.25, kCornerHi = 0.6, kCornerDefault = 0.3;
// The slider holds whole numbers, so the time span is cut into this many steps; over one hour a
// step is 0.36 s.
constexpr int kTimelineSteps = 10000;

// The resize handle on the panel's leading edge: reports the horizontal part
// of a drag once it has gone 10 points.
class ScrubResizeHandle : public QWidget {
public:
    explicit ScrubResizeHandle(ScrubSurfaceView* surface) : QWidget(surface), m_surface(surface)
    {
        setToolTip(QStringLiteral("Drag to resize"));
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor colour = Qt::white;
        colour.setAlphaF(0.35);
        p.setBrush(colour);
        const QRectF capsule(width() / 2.0 - 2, height() / 2.0 - 28, 4, 56);
        p.drawRoundedRect(capsule, 2, 2);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Taken in global coordinates because the handle moves with the panel during the drag,
        // which would shift local positions under the pointer.
        m_start = event->globalPosition();
        m_dragging = false;
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPointF delta = event->globalPosition() - m_start;
        // The threshold counts movement in any direction and applies until the drag has begun;
        // after that, coming back within 10 points still reports, so the panel can return to its
        // starting width.
        if (!m_dragging && std::hypot(delta.x(), delta.y()) < 10)
            return;
        m_dragging = true;
        // The distance is the total since the press, not since the last move, and
        // resizeDragChanged relies on that.
        m_surface->resizeDragChanged(delta.x());
    }
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // A press that did not become a drag ends nothing, so a plain click stores no width.
        if (m_dragging)
            m_surface->resizeDragEnded();
        m_dragging = false;
    }

private:
    ScrubSurfaceView* m_surface;
    QPointF m_start;
    bool m_dragging = false;
};

QColor scrubWithAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

}  // namespace

// Builds the children, connects them and ends with a first refresh and relayout. The cue manager
// may be null: the tick strip then stays empty and marker stepping does nothing.
ScrubSurfaceView::ScrubSurfaceView(AppState& appState, TimeshiftBuffer& buffer, TimeshiftCoordinator& coordinator,
                                   CueManager* cues, QWidget* parent)
    : QWidget(parent), m_appState(&appState), m_buffer(&buffer), m_coordinator(&coordinator), m_cues(cues)
{
    setObjectName(QStringLiteral("ScrubSurfaceView"));
    // The whole area takes the clicks: the live picture beside a side or
    // corner panel is not for clicking while scrubbing back.
    setAttribute(Qt::WA_NoSystemBackground);

    m_picture = new ScrubPlayerView(this);

    // Created after the picture, since later siblings stack on top and the full layout lays the
    // controls over the picture.
    m_controls = new QWidget(this);
    auto* stack = new QVBoxLayout(m_controls);
    stack->setSpacing(8);
    m_readout = new PlainLabel(m_controls);
    m_readout->setAlignment(Qt::AlignCenter);
    QFont mono = m_readout->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_readout->setFont(mono);
    stack->addWidget(m_readout);
    m_markerStrip = new ScrubMarkerStrip(m_controls);
    // A tick carries a time of the recording, not a wall time, so this goes through
    // jumpToRecordingTime rather than seekToWall.
    connect(m_markerStrip, &ScrubMarkerStrip::markerPicked, this, [this](double time) {
        if (m_buffer)
            m_buffer->jumpToRecordingTime(time);
    });
    stack->addWidget(m_markerStrip);
    m_timeline = new QSlider(Qt::Horizontal, m_controls);
    m_timeline->setRange(0, kTimelineSteps);
    stack->addWidget(m_timeline);
    auto* ends = new QHBoxLayout;
    m_spanLabel = new PlainLabel(m_controls);
    m_liveLabel = new PlainLabel(QStringLiteral("LIVE"), m_controls);
    for (QLabel* label : {m_spanLabel, m_liveLabel}) {
        QFont small = mono;
        small.setPixelSize(10);
        label->setFont(small);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondary().name()));
    }
    ends->addWidget(m_spanLabel);
    ends->addStretch(1);
    ends->addWidget(m_liveLabel);
    stack->addLayout(ends);
    m_audioBadge = new PlainLabel(QStringLiteral("Scrub audio is muted. Live capture is using the output device. Change "
                                             "TimeWarp Monitor Device in Settings."),
                              m_controls);
    m_audioBadge->setWordWrap(true);
    m_audioBadge->setStyleSheet(QStringLiteral("background: rgba(255,204,0,46); color: rgb(255,204,0); padding: 8px; "
                                               "border-radius: 6px;"));
    stack->addWidget(m_audioBadge);

    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    m_previousMarker = makeButton(QStringLiteral("previousMarker"), QStringLiteral("backward.end.fill"), {});
    m_nextMarker = makeButton(QStringLiteral("nextMarker"), QStringLiteral("forward.end.fill"), {});
    m_stepKindMenu = makeButton(QStringLiteral("stepKind"), stepKindSymbol(StepKind::all), {});
    m_backFrame = makeButton(QStringLiteral("backFrame"), QStringLiteral("backward.frame.fill"),
                             QStringLiteral("Back one frame (← ; Alt+← ten frames, Shift+← one second)"));
    m_backTen = makeButton(QStringLiteral("backTen"), QStringLiteral("gobackward.10"), {});
    m_playPause = makeButton(QStringLiteral("playPause"), QStringLiteral("play.fill"), {});
    m_forwardTen = makeButton(QStringLiteral("forwardTen"), QStringLiteral("goforward.10"), {});
    m_forwardFrame = makeButton(QStringLiteral("forwardFrame"), QStringLiteral("forward.frame.fill"),
                                QStringLiteral("Forward one frame (→ ; Alt+→ ten frames, Shift+→ one second)"));
    m_mute = makeButton(QStringLiteral("mute"), QStringLiteral("speaker.slash.fill"), {});
    m_layoutMenu = makeButton(QStringLiteral("layout"), QStringLiteral("rectangle.split.2x1"),
                              QStringLiteral("TimeWarp layout"));
    for (QToolButton* b : {m_previousMarker, m_backFrame, m_backTen, m_playPause, m_forwardTen, m_forwardFrame,
                           m_nextMarker, m_stepKindMenu})
        row->addWidget(b);
    auto* kinds = new QMenu(m_stepKindMenu);
    for (StepKind kind : {StepKind::all, StepKind::lighting, StepKind::media, StepKind::notes}) {
        QAction* action = kinds->addAction(stepKindTitle(kind));
        action->setCheckable(true);
        action->setData(static_cast<int>(kind));
        connect(action, &QAction::triggered, this, [this, kind] { setStepKind(kind); });
    }
    // The ticks are set from m_stepKind each time the menu opens, because a checkable action flips
    // its own mark when it is triggered and these actions belong to no exclusive group.
    connect(kinds, &QMenu::aboutToShow, this, [this, kinds] {
        for (QAction* action : kinds->actions())
            action->setChecked(action->data().toInt() == static_cast<int>(m_stepKind));
    });
    m_stepKindMenu->setMenu(kinds);
    m_stepKindMenu->setPopupMode(QToolButton::InstantPopup);
    connect(m_previousMarker, &QToolButton::clicked, this, [this] { stepToMarker(-1); });
    connect(m_nextMarker, &QToolButton::clicked, this, [this] { stepToMarker(+1); });
    // Gives the three marker buttons their icon and tooltips, so it has to run after they have
    // been made.
    setStepKind(StepKind::all);
    row->addStretch(1);
    row->addWidget(m_mute);
    row->addWidget(m_layoutMenu);
    m_returnToLive = new QPushButton(QStringLiteral("RETURN TO LIVE"), m_controls);
    m_returnToLive->setObjectName(QStringLiteral("returnToLive"));
    m_returnToLive->setIcon(SymbolIcon::icon(QStringLiteral("dot.radiowaves.left.and.right"), Qt::white));
    m_returnToLive->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; "
                                                 "padding: 6px 10px; border-radius: 6px; }")
                                      .arg(Palette::red().name()));
    row->addWidget(m_returnToLive);
    stack->addLayout(row);

    auto* menu = new QMenu(m_layoutMenu);
    auto* group = new QActionGroup(menu);
    const std::pair<TimeWarpLayout, QString> entries[] = {{TimeWarpLayout::full, QStringLiteral("Full")},
                                                          {TimeWarpLayout::side, QStringLiteral("Side by Side")},
                                                          {TimeWarpLayout::corner, QStringLiteral("Picture in Picture")}};
    menu->addSection(QStringLiteral("Layout"));
    for (const auto& [kind, title] : entries) {
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setData(static_cast<int>(kind));
        group->addAction(action);
        // Stores the choice and nothing more; the new geometry follows when the app state
        // announces the layout change, which is connected to relayout below.
        connect(action, &QAction::triggered, this, [this, kind = kind] {
            if (m_appState)
                m_appState->setTimeWarpLayout(kind);
        });
    }
    m_layoutMenu->setMenu(menu);
    m_layoutMenu->setPopupMode(QToolButton::InstantPopup);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // The section heading is an action in this list too. It is not checkable and carries no
        // data, so it is passed over.
        for (QAction* action : menu->actions())
            if (action->isCheckable())
                action->setChecked(action->data().toInt() == static_cast<int>(layoutKind()));
    });

    m_handle = new ScrubResizeHandle(this);

    // ---- Actions ----
    connect(m_backFrame, &QToolButton::clicked, this, [this] {
        if (m_buffer)
            m_buffer->stepFrames(FrameStepSize::frame, -1);
    });
    connect(m_forwardFrame, &QToolButton::clicked, this, [this] {
        if (m_buffer)
            m_buffer->stepFrames(FrameStepSize::frame, +1);
    });
    // Steps by ten seconds of wall time, measured from the current scrub position, and does so
    // only while a scrub is running.
    connect(m_backTen, &QToolButton::clicked, this, [this] {
        if (m_buffer && m_buffer->isScrubbing())
            m_buffer->seekToWall(m_buffer->scrubWallTime() - 10);
    });
    connect(m_forwardTen, &QToolButton::clicked, this, [this] {
        if (m_buffer && m_buffer->isScrubbing())
            m_buffer->seekToWall(m_buffer->scrubWallTime() + 10);
    });
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_buffer)
            return;
        if (m_buffer->player().rate() != 0)
            m_buffer->player().pause();
        else
            m_buffer->player().play();
    });
    connect(m_mute, &QToolButton::clicked, this, [this] {
        if (m_buffer)
            m_buffer->setUserMuted(!m_buffer->userMuted());
    });
    connect(m_returnToLive, &QPushButton::clicked, this, [this] {
        if (m_coordinator)
            m_coordinator->endScrub();
    });
    // While this flag is set, refresh leaves the slider alone; otherwise the timer would pull the
    // knob back from under the pointer four times a second.
    connect(m_timeline, &QSlider::sliderPressed, this, [this] { m_draggingTimeline = true; });
    connect(m_timeline, &QSlider::sliderReleased, this, [this] {
        m_draggingTimeline = false;
        if (!m_buffer)
            return;
        // The seek happens once, on release, with the ends read at that moment because the live
        // edge has moved on during the drag. With oldest 1000, live 1600 and the slider at 2500,
        // the target is 1000 + 600 * 0.25 = 1150.
        const double oldest = m_buffer->oldestWall();
        const double live = std::max(m_buffer->liveEdgeWall(), oldest + 1);
        m_buffer->seekToWall(oldest + (live - oldest) * m_timeline->value() / kTimelineSteps);
    });

    // ---- What it follows ----
    for (auto signal : {&TimeshiftBuffer::isScrubbingChanged, &TimeshiftBuffer::scrubWallTimeChanged,
                        &TimeshiftBuffer::audioMutedChanged, &TimeshiftBuffer::userMutedChanged})
        connect(&buffer, signal, this, &ScrubSurfaceView::refresh);
    connect(&buffer.player(), &TimeshiftQueuePlayer::rateChanged, this, &ScrubSurfaceView::refresh);
    m_picture->setPlayer(&buffer.player());
    connect(&appState, &AppState::timeWarpLayoutChanged, this, &ScrubSurfaceView::relayout);
    connect(&appState, &AppState::timeWarpSideFractionChanged, this, &ScrubSurfaceView::relayout);
    connect(&appState, &AppState::timeWarpCornerFractionChanged, this, &ScrubSurfaceView::relayout);
    // The end of a scrub withdraws the side inset at once, without waiting for this widget to be
    // hidden.
    connect(&appState, &AppState::timeshiftScrubbingChanged, this, [this] {
        if (m_appState && !m_appState->timeshiftScrubbing())
            reportSideInset(0);
        else
            relayout();
    });
    // The readout moves with the live edge even while the picture stands.
    m_readoutTimer = new QTimer(this);
    // Only set up here; showEvent starts the timer and hideEvent stops it, so a hidden surface
    // does no periodic work.
    m_readoutTimer->setInterval(250);
    connect(m_readoutTimer, &QTimer::timeout, this, &ScrubSurfaceView::refresh);
    // Runs before relayout because it fills the labels and shows or hides the audio badge, which
    // change the size hint that relayout reads.
    refresh();
    relayout();
}

ScrubSurfaceView::~ScrubSurfaceView() = default;

// Makes a button inside m_controls, which must therefore exist already. The object name is what
// button() searches for, and the "symbol" property records which icon is shown, since a QIcon
// cannot be compared by the name it came from.
QToolButton* ScrubSurfaceView::makeButton(const QString& name, const QString& symbol, const QString& toolTip)
{
    auto* b = new QToolButton(m_controls);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(SymbolIcon::icon(symbol, Qt::white));
    b->setIconSize(QSize(22, 22));
    b->setProperty("symbol", symbol);
    b->setToolTip(plainToolTip(toolTip));
    return b;
}

// Gives null for an unknown name, and also for "returnToLive", which is a QPushButton and not a
// QToolButton.
QToolButton* ScrubSurfaceView::button(const QString& name) const
{
    return m_controls->findChild<QToolButton*>(name);
}

// ---- Pure rules ---------------------------------------------------------------------

QString ScrubSurfaceView::readoutText(double behind)
{
    // Negated so that a NaN distance, like a negative one, reads as the live edge.
    if (!(behind >= 0.5))
        return QStringLiteral("● LIVE EDGE");
    // Fractions are cut off and minutes do not roll over into hours: 75.9 s shows 01:15 and 3700 s
    // shows 61:40.
    const auto whole = static_cast<long long>(behind);
    return QStringLiteral("\u2212%1:%2 from live")
        .arg(whole / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

double ScrubSurfaceView::panelWidth(double containerWidth, double fraction, double minimumWidth)
{
    if (containerWidth <= 0)
        return 0;
    // A fraction that is not finite counts as 0, which leaves the panel at its minimum width.
    const double f = std::isfinite(fraction) ? fraction : 0.0;
    // The container wins over the minimum: with a share of 0.5 and a minimum of 560, a container
    // of 1000 gives 560 and one of 400 gives 400.
    return std::min(containerWidth, std::max(minimumWidth, containerWidth * f));
}

// Turns a drag into a new share of the container. The panel hangs on the right with its handle on
// the left edge, so a move to the right, a positive dx, makes it narrower.
double ScrubSurfaceView::resizedFraction(double stored, double containerWidth, double dx, double lo, double hi,
                                         double fallback, double minimumWidth)
{
    if (containerWidth <= 0)
        return stored;
    const double f0 = std::isfinite(stored) ? stored : 0.0;
    // Starts from the width on screen, not the stored share, so the edge follows the pointer from
    // the first move. With container 1000, stored 0.3 and minimum 560, the start is 560, and a
    // drag of -100 gives 0.66 rather than 0.4.
    const double start = std::max(minimumWidth, containerWidth * f0);
    const double raw = (std::min(containerWidth, start) - dx) / containerWidth;
    if (!std::isfinite(raw))
        return fallback;
    return std::clamp(raw, lo, hi);
}

QString ScrubSurfaceView::muteSymbol(bool userMuted, bool audioMuted)
{
    // Either kind of mute crosses out the speaker; the tint chosen in refresh tells the two apart.
    return userMuted || audioMuted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill");
}

QString ScrubSurfaceView::muteToolTip(bool userMuted, bool audioMuted)
{
    // Tested first because the button is disabled in this state, so an offer to un-mute by
    // clicking would not hold even if the user has muted too.
    if (audioMuted)
        return QStringLiteral("Scrub audio unavailable (output device in use by live capture)");
    if (userMuted)
        return QStringLiteral("Click to un-mute scrub audio");
    return QStringLiteral("Mute scrub audio");
}

// ---- Markers ---------------------------------------------------------------------------

QString ScrubSurfaceView::stepKindTitle(StepKind kind)
{
    // There is no default label, which lets a compiler warn when a new kind is left out; the empty
    // return after the switch serves values outside the enumerators.
    switch (kind) {
    case StepKind::all:
        return QStringLiteral("Everything");
    case StepKind::lighting:
        return QStringLiteral("Lighting cues");
    case StepKind::media:
        return QStringLiteral("Media server cues");
    case StepKind::notes:
        return QStringLiteral("Notes");
    }
    return {};
}

QString ScrubSurfaceView::stepKindSymbol(StepKind kind)
{
    switch (kind) {
    case StepKind::all:
        return QStringLiteral("line.3.horizontal.decrease.circle");
    case StepKind::lighting:
        return QStringLiteral("lightbulb");
    case StepKind::media:
        return QStringLiteral("play.rectangle");
    case StepKind::notes:
        return QStringLiteral("note.text");
    }
    return {};
}

QString ScrubSurfaceView::stepKindWord(StepKind kind)
{
    switch (kind) {
    case StepKind::all:
        return QStringLiteral("cue or note");
    // Both cue kinds share one word, so their step buttons read the same; the filter button's own
    // tooltip names the exact kind.
    case StepKind::lighting:
    case StepKind::media:
        return QStringLiteral("cue");
    case StepKind::notes:
        return QStringLiteral("note");
    }
    return {};
}

// Lists the cues first and then the notes, without sorting by time. The strip paints in this order
// and searches from the end, so a note lies over a cue at the same spot and is the one picked.
QList<ScrubSurfaceView::TimelineMarker> ScrubSurfaceView::timelineMarkers(
    const QList<CueEvent>& cues, const QList<NoteEvent>& notes,
    const std::function<QColor(NoteCategory)>& departmentColour)
{
    QList<TimelineMarker> list;
    for (const CueEvent& cue : cues) {
        TimelineMarker marker;
        // The letter in front keeps cue and note identifiers apart within the one list.
        marker.id = QStringLiteral("c") + cue.id.toString(QUuid::WithoutBraces);
        marker.videoTime = cue.videoTimestamp;
        marker.label = cue.cleanLabel();
        const CueSourceDescriptor& source = descriptorOf(cue.source);
        if (source.isMedia()) {
            marker.kind = StepKind::media;
            marker.color = QColor::fromRgbF(0.62f, 0.40f, 0.95f);
        } else {
            // The kind is not set on this branch, so both lighting cues and those from other
            // sources keep the default kind of TimelineMarker; the colour alone separates them.
            marker.color = source.isLighting() ? Palette::yellow() : Palette::gray();
        }
        list.append(marker);
    }
    for (const NoteEvent& note : notes) {
        TimelineMarker marker;
        marker.id = QStringLiteral("n") + note.id.toString(QUuid::WithoutBraces);
        marker.videoTime = note.videoTimestamp;
        marker.kind = StepKind::notes;
        marker.label = note.text.isEmpty() ? QStringLiteral("Note") : note.text;
        // A cuepoint keeps one fixed colour whatever its category. For other notes the colour
        // function is tested first, because calling an empty std::function throws.
        if (note.markerKind == MarkerKind::cuepoint)
            marker.color = Palette::green();
        else
            marker.color = departmentColour ? departmentColour(note.category) : Palette::secondary();
        list.append(marker);
    }
    return list;
}

QList<double> ScrubSurfaceView::stepTimes(StepKind kind, const QList<CueEvent>& cues, const QList<NoteEvent>& notes)
{
    QList<double> times;
    for (const TimelineMarker& marker : timelineMarkers(cues, notes))
        if (kind == StepKind::all || kind == marker.kind)
            times.append(marker.videoTime);
    // The markers come as cues followed by notes, and markerTarget needs ascending times to find
    // the nearest one.
    std::sort(times.begin(), times.end());
    return times;
}

// Expects times in ascending order. The 0.3 s gap on both sides stops a step from landing again on
// the marker the playhead has just jumped to. With times 10, 20, 20.2 and 30 and now at 20.1,
// forward gives 30 and back gives 10.
std::optional<double> ScrubSurfaceView::markerTarget(const QList<double>& times, double now, int direction)
{
    std::optional<double> target;
    if (direction > 0) {
        for (double t : times)
            if (t > now + 0.3)
                return t;
    } else {
        // Runs to the end and keeps the latest match, which in ascending order is the nearest
        // earlier marker.
        for (double t : times)
            if (t < now - 0.3)
                target = t;
    }
    return target;
}

void ScrubSurfaceView::setStepKind(StepKind kind)
{
    m_stepKind = kind;
    // A blue icon shows that a filter narrows the stepping; the muted tint stands for everything.
    const QColor tint = kind == StepKind::all ? Palette::secondary() : Palette::accentBlue();
    m_stepKindMenu->setIcon(SymbolIcon::icon(stepKindSymbol(kind), tint));
    m_stepKindMenu->setProperty("symbol", stepKindSymbol(kind));
    m_stepKindMenu->setToolTip(plainToolTip(QStringLiteral("Previous and next step between: ") + stepKindTitle(kind)));
    m_previousMarker->setToolTip(plainToolTip(QStringLiteral("Previous ") + stepKindWord(kind)));
    m_nextMarker->setToolTip(plainToolTip(QStringLiteral("Next ") + stepKindWord(kind)));
}

void ScrubSurfaceView::stepToMarker(int direction)
{
    if (!m_buffer || !m_cues)
        return;
    // Collected afresh for each press, so cues and notes added during the scrub take part. When
    // nothing lies in the chosen direction, the position stays as it is.
    const QList<double> times = stepTimes(m_stepKind, m_cues->cues(), m_cues->notes());
    if (const std::optional<double> target = markerTarget(times, m_buffer->currentRecordingTime(), direction))
        m_buffer->jumpToRecordingTime(*target);
}

// ---- State -----------------------------------------------------------------------------

TimeWarpLayout ScrubSurfaceView::layoutKind() const
{
    return m_appState ? m_appState->timeWarpLayout() : TimeWarpLayout::full;
}

QString ScrubSurfaceView::spanText(double seconds)
{
    // A negative span counts as zero; 125 s becomes -02:05.
    const auto whole = static_cast<long long>(std::max(seconds, 0.0));
    return QStringLiteral("-%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString ScrubSurfaceView::spanLabel() const
{
    return m_spanLabel->text();
}

QString ScrubSurfaceView::readout() const
{
    return m_readout->text();
}

QRect ScrubSurfaceView::pictureRect() const
{
    return m_picture->geometry();
}

QImage ScrubSurfaceView::currentPicture() const
{
    return m_picture->currentImage();
}

// Copies the buffer's state into the controls. It runs on every connected signal and on each timer
// tick, so it has to give the same result when nothing has changed and must not disturb a slider
// drag.
void ScrubSurfaceView::refresh()
{
    if (!m_buffer)
        return;
    const double behind = m_buffer->liveEdgeWall() - m_buffer->scrubWallTime();
    m_readout->setText(readoutText(behind));
    // Uses the same half second as readoutText, and treats NaN as live as well, so the red colour
    // and the live text go together.
    m_readout->setStyleSheet(behind < 0.5 || !std::isfinite(behind)
                                 ? QStringLiteral("color: %1;").arg(Palette::red().name())
                                 : QStringLiteral("color: %1;").arg(Palette::secondary().name()));
    const bool playing = m_buffer->player().rate() != 0;
    const QString play = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    // The icon is rebuilt only when the symbol differs, since this runs several times a second.
    if (m_playPause->property("symbol").toString() != play) {
        m_playPause->setProperty("symbol", play);
        m_playPause->setIcon(SymbolIcon::icon(play, Qt::white));
    }
    const bool user = m_buffer->userMuted();
    const bool audio = m_buffer->audioMuted();
    // The unavailable output takes precedence over the user's own mute, in the same order as in
    // muteToolTip; green means the scrub can be heard.
    const QColor tint = audio ? Palette::secondary() : user ? Palette::accentBlue() : Palette::green();
    const QString symbol = muteSymbol(user, audio);
    m_mute->setProperty("symbol", symbol);
    m_mute->setProperty("tint", tint);
    m_mute->setIcon(SymbolIcon::icon(symbol, tint));
    m_mute->setToolTip(plainToolTip(muteToolTip(user, audio)));
    m_mute->setEnabled(!audio);
    m_audioBadge->setVisible(audio);
    const double lower = m_buffer->oldestWall();
    // The same one-second floor as in the slider's release handler, so the knob, the ticks and the
    // seek agree on the ends, and the span cannot be zero just after recording starts.
    const double upper = std::max(m_buffer->liveEdgeWall(), lower + 1);
    m_spanLabel->setText(spanText(upper - lower));
    if (PreviewSegmentWriter* writer = m_buffer->writer(); writer && m_cues) {
        const QList<TimelineMarker> markers = timelineMarkers(m_cues->cues(), m_cues->notes());
        // One wall time for each marker in the same order, as the strip pairs the two lists by
        // index. The conversion needs the writer's segments, so without a writer the strip is
        // cleared instead.
        QList<double> walls;
        walls.reserve(markers.size());
        for (const TimelineMarker& marker : markers)
            walls.append(TimeshiftBuffer::wallForRecordingTime(marker.videoTime, writer->segments(),
                                                               writer->startedAtMediaTime()));
        m_markerStrip->setMarkers(markers, walls, lower, upper);
    } else {
        m_markerStrip->setMarkers({}, {}, lower, upper);
    }
    if (!m_draggingTimeline) {
        const double oldest = lower;
        const double live = upper;
        const double span = live - oldest;
        // The inverse of the seek on release: with ends 1000 and 1600, a scrub position of 1150
        // gives 0.25 and slider value 2500.
        const double share = span > 0 ? (m_buffer->scrubWallTime() - oldest) / span : 1.0;
        // Keeps this move from being announced as a value change, as it follows playback and does
        // not come from the user.
        const QSignalBlocker quiet(m_timeline);
        m_timeline->setValue(static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * kTimelineSteps)));
    }
}

// ---- Layout -------------------------------------------------------------------------------

void ScrubSurfaceView::reportSideInset(double inset)
{
    // Writes only a changed value, because relayout reports the inset on every pass, including
    // each step of a window resize.
    if (m_appState && m_appState->timeWarpSideInset() != inset)
        m_appState->setTimeWarpSideInset(inset);
}

// Keeps the new share in a temporary value for the length of the drag. The stored share stays
// untouched, which makes it a fixed base for dx, the total distance since the press; writing it on
// each move would add the same distance again and again.
void ScrubSurfaceView::resizeDragChanged(double dx)
{
    if (!m_appState)
        return;
    const double W = width();
    if (layoutKind() == TimeWarpLayout::side)
        m_sideDragFraction = resizedFraction(m_appState->timeWarpSideFraction(), W, dx, kSideLo, kSideHi,
                                             kSideDefault, kSideMinimum);
    else if (layoutKind() == TimeWarpLayout::corner)
        m_cornerDragFraction = resizedFraction(m_appState->timeWarpCornerFraction(), W, dx, kCornerLo, kCornerHi,
                                               kCornerDefault, kCornerMinimum);
    relayout();
}

void ScrubSurfaceView::resizeDragEnded()
{
    if (m_appState) {
        // Only the layout that was dragged has a value here, so the other layout's stored share is
        // left alone.
        if (m_sideDragFraction)
            m_appState->setTimeWarpSideFraction(*m_sideDragFraction);
        if (m_cornerDragFraction)
            m_appState->setTimeWarpCornerFraction(*m_cornerDragFraction);
    }
    // Cleared after storing, so a relayout set off by the setters still sees the dragged width and
    // the panel does not jump; the relayout below then works from the stored share.
    m_sideDragFraction.reset();
    m_cornerDragFraction.reset();
    relayout();
}

// Gives the largest 16:9 rectangle centred in the area. An area of 1600 by 1200 gives 1600 by 900,
// moved down 150; one of 1600 by 450 is limited by its height and gives 800 by 450, moved right
// 400. An area without width or height gives an empty rectangle.
static QRect scrubFitted169(const QRect& within)
{
    if (within.width() <= 0 || within.height() <= 0)
        return {within.topLeft(), QSize(0, 0)};
    int w = within.width();
    int h = w * 9 / 16;
    if (h > within.height()) {
        h = within.height();
        w = h * 16 / 9;
    }
    return {within.x() + (within.width() - w) / 2, within.y() + (within.height() - h) / 2, w, h};
}

// Places the picture, controls and handle for the current layout and stores the panel rectangle
// for paintEvent. Each branch also reports the side inset, and the full and corner layouts report
// 0, so a width left from the side layout does not linger after a switch.
void ScrubSurfaceView::relayout()
{
    const QRect all = rect();
    const TimeWarpLayout kind = layoutKind();
    const bool compact = kind == TimeWarpLayout::corner;
    // The corner layout has no mute switch, no marker stepping and a short
    // way back to live.
    m_mute->setVisible(!compact);
    m_previousMarker->setVisible(!compact);
    m_nextMarker->setVisible(!compact);
    m_stepKindMenu->setVisible(!compact);
    m_returnToLive->setText(compact ? QStringLiteral("Live") : QStringLiteral("RETURN TO LIVE"));
    m_returnToLive->setToolTip(plainToolTip(compact ? QStringLiteral("Return to live") : QString()));
    m_handle->setVisible(kind != TimeWarpLayout::full);
    // Read after the visibility and text changes above, as hidden buttons take no room in the
    // hint.
    const QSize controlsHint = m_controls->sizeHint();
    if (kind == TimeWarpLayout::full) {
        reportSideInset(0);
        const QRect area = all.adjusted(28, 28, -28, -28);
        const QRect card = scrubFitted169(area);
        m_panelRect = card;
        m_picture->setGeometry(card);
        // At most 720 wide, with 20 points free on each side of a smaller card: a card of 700
        // gives 660.
        const int w = std::min(720, std::max(0, card.width() - 40));
        const int h = controlsHint.height() + 28;
        // QRect::bottom() is one less than top plus height, hence the + 1; the controls end 18
        // points above the card's lower edge.
        m_controls->setGeometry(card.center().x() - w / 2, card.bottom() + 1 - 18 - h, w, h);
    } else if (kind == TimeWarpLayout::side) {
        // A drag in progress takes precedence over the stored share, which is how the panel
        // follows the pointer before anything is saved.
        const double fraction = m_sideDragFraction.value_or(m_appState ? m_appState->timeWarpSideFraction() : kSideDefault);
        const int w = static_cast<int>(std::lround(panelWidth(all.width(), fraction, kSideMinimum)));
        // Flush with the right edge; in an area 1000 wide, a panel of 560 starts at 440.
        m_panelRect = QRect(all.right() + 1 - w, all.top(), w, all.height());
        const int controlsHeight = controlsHint.height() + 20;
        // If the window is lower than the controls, the height left is negative and scrubFitted169
        // answers with an empty picture.
        m_picture->setGeometry(scrubFitted169(m_panelRect.adjusted(0, 0, 0, -controlsHeight)));
        m_controls->setGeometry(m_panelRect.x(), m_panelRect.bottom() + 1 - controlsHeight, w, controlsHeight);
        m_handle->setGeometry(m_panelRect.x(), m_panelRect.y(), 16, m_panelRect.height());
        // A hidden surface claims no width. The constructor's relayout therefore reports 0, and
        // showEvent lays out again to report the real one.
        reportSideInset(isVisible() ? w : 0);
    } else {
        reportSideInset(0);
        const double fraction =
            m_cornerDragFraction.value_or(m_appState ? m_appState->timeWarpCornerFraction() : kCornerDefault);
        const int w = static_cast<int>(std::lround(panelWidth(all.width(), fraction, kCornerMinimum)));
        // The picture is inset by 12 points on both sides, so a panel of 360 gives 336 * 9 / 16 =
        // 189.
        const int pictureHeight = std::max(0, (w - 24) * 9 / 16);
        // The 32 is made up of 12 points above, 12 below and the gap of 8 between picture and
        // controls. When the window is too low for this, the panel stops at its height and the
        // controls give up the room.
        const int h = std::min(all.height(), pictureHeight + controlsHint.height() + 32);
        m_panelRect = QRect(all.right() + 1 - 16 - w, all.bottom() + 1 - 16 - h, w, h);
        const QRect inner = m_panelRect.adjusted(12, 12, -12, -12);
        m_picture->setGeometry(inner.x(), inner.y(), inner.width(), pictureHeight);
        m_controls->setGeometry(inner.x(), inner.y() + pictureHeight + 8, inner.width(),
                                std::max(0, inner.height() - pictureHeight - 8));
        // A square over the top left corner, reaching 8 points outside the panel so that it is
        // easier to grab.
        m_handle->setGeometry(m_panelRect.x() - 8, m_panelRect.y() - 8, 24, 24);
    }
    // The handle overlaps the panel's other children, which would otherwise be able to take its
    // presses.
    m_handle->raise();
    update();
}

void ScrubSurfaceView::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ScrubSurfaceView::showEvent(QShowEvent*)
{
    // Every scrub-back starts stepping between everything.
    setStepKind(StepKind::all);
    // The readout goes on ageing against the live edge with no signal to say so, hence the timer
    // for as long as the surface is shown.
    m_readoutTimer->start();
    refresh();
    // The picture skips frames while hidden, so with a paused player it would keep an old one;
    // this fetches the current frame. It works here because Qt shows the children before the
    // parent's show event.
    m_picture->showCurrentFrame();
    relayout();
}

void ScrubSurfaceView::hideEvent(QHideEvent*)
{
    m_readoutTimer->stop();
    // Takes back the width last reported, as relayout may not run again while the surface is
    // hidden.
    reportSideInset(0);
}

void ScrubSurfaceView::mousePressEvent(QMouseEvent* event)
{
    // The tap catcher: clicks beside the panel do nothing.
    event->accept();
}

// Paints just the backdrop, and the child widgets draw themselves over it. The rectangles come
// from the last relayout, which is why that ends with an update.
void ScrubSurfaceView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TimeWarpLayout kind = layoutKind();
    if (kind == TimeWarpLayout::full) {
        // The full layout dims the whole area; the other two paint only their panel and leave the
        // rest of the surface unpainted, so what lies behind it stays visible.
        p.fillRect(rect(), scrubWithAlpha(Qt::black, 0.38));
        QPainterPath card;
        card.addRoundedRect(QRectF(m_panelRect), 16, 16);
        p.setPen(QPen(scrubWithAlpha(Qt::white, 0.14), 1));
        p.setBrush(Qt::black);
        p.drawPath(card);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(m_controls->geometry()), 18, 18);
        p.setPen(QPen(scrubWithAlpha(Qt::white, 0.16), 1));
        p.setBrush(scrubWithAlpha(QColor(40, 40, 44), 0.85));
        p.drawPath(panel);
    } else if (kind == TimeWarpLayout::side) {
        p.fillRect(m_panelRect, scrubWithAlpha(Qt::black, 0.92));
        const QRect controls = m_controls->geometry();
        p.fillRect(controls, scrubWithAlpha(QColor(40, 40, 44), 0.85));
        // A line one point high that marks off the controls from the picture above them.
        p.fillRect(QRect(controls.x(), controls.y(), controls.width(), 1), scrubWithAlpha(Qt::white, 0.16));
    } else {
        QPainterPath panel;
        panel.addRoundedRect(QRectF(m_panelRect), 10, 10);
        p.setPen(QPen(scrubWithAlpha(Qt::white, 0.18), 1));
        p.setBrush(scrubWithAlpha(Qt::black, 0.92));
        p.drawPath(panel);
    }
}

}  // namespace corvallet
