/*
 * Turns the model's running cues into drawable rows with timed motion. The ticker and setInputs
 * bring the model and the tick date up to date, updateRows stamps the rows with the scheduler time
 * at which they arrived, left or began finishing, and drawing derives opacities and offsets from
 * those stamps. While something still moves, updateRows books another frame whose callback runs it
 * again, so the chain ends by itself once all is at rest. Cue dates come from the wall clock and
 * animation ages from the scheduler's clock; the two are not mixed.
 */
#include "ui/overlays/QLabRunningCuesWidgetView.h"

#include "foundation/Clock.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Ticker.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

using std::chrono::nanoseconds;

// In seconds, except the spring's damping and the frame step. The fades are used both in the
// drawing formulas and in the waits in animating, so a change must reach both or frames stop
// before the motion ends.
constexpr double kPanicFade = 0.55;
constexpr double kLandDelay = 0.12;
constexpr double kLandFade = 0.6;
constexpr double kFinishingFade = 0.3;
constexpr double kLeaveSeconds = 0.18;
constexpr double kReducedFade = 0.2;
constexpr double kSpringResponse = 0.35;
constexpr double kSpringDamping = 0.8;
constexpr nanoseconds kFrame = std::chrono::milliseconds(16);

double secondsBetween(nanoseconds from, nanoseconds to)
{
    return Clock::toSeconds(to - from);
}

double easeOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return 1 - (1 - t) * (1 - t);
}

double easeIn(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t;
}

// Slow at both ends: 0.25 gives 2 × 0.0625 = 0.125, 0.75 gives 1 - 0.25 / 2 = 0.875. The clamp
// holds the result at 1 once the time is past the end.
double easeInOut(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2;
}

// How long a row's arrival runs before it rests.
double arrivalSeconds(bool reduceMotion)
{
    return reduceMotion ? kReducedFade : Motion::naturalDurationMs(Motion::spring(kSpringResponse, kSpringDamping)) / 1000.0;
}

}  // namespace

QLabRunningCuesWidgetView::QLabRunningCuesWidgetView(bool isPreview, Scheduler& scheduler, WallClock wallClock,
                                                     QObject* parent)
    : QObject(parent), m_isPreview(isPreview), m_scheduler(scheduler), m_wallClock(std::move(wallClock)),
      m_model(isPreview)
{
    // An empty std::function throws when called, so the fallback must be in place before the first
    // reading below.
    if (!m_wallClock)
        m_wallClock = [] { return QDateTime::currentDateTime(); };
    m_tickDate = m_wallClock();
    m_ticker = new Ticker(kTick, [this](nanoseconds) { tick(); }, &m_scheduler, this);
    m_ticker->start();
}

// Callbacks still waiting in the scheduler hold a weak pointer to m_alive and return early once it
// has gone with the view.
QLabRunningCuesWidgetView::~QLabRunningCuesWidgetView()
{
    *m_alive = false;
}

void QLabRunningCuesWidgetView::tick()
{
    m_tickDate = m_wallClock();
    updateRows();
    emit changed();
}

void QLabRunningCuesWidgetView::setInputs(const Inputs& inputs)
{
    // Inputs arrive at every redraw and changed() asks for a redraw, so answering equal inputs
    // with another signal would keep the widget repainting without end.
    if (m_hasInputs && inputs == m_inputs)
        return;
    // Compared before m_inputs is overwritten. A view whose very first inputs are already
    // panicking does not flash, because it has not seen the panic start.
    const bool panicStarts = inputs.isPanicking && (!m_hasInputs || !m_inputs.isPanicking);
    const bool first = !m_hasInputs;
    m_inputs = inputs;
    m_hasInputs = true;
    m_model.setMaxCues(inputs.maxCues);
    m_tickDate = m_wallClock();
    m_model.setCues(inputs.cues, m_tickDate);
    if (panicStarts && !first)
        startPanicFlash();
    updateRows();
    emit changed();
}

void QLabRunningCuesWidgetView::startPanicFlash()
{
    m_panicFlash = true;
    m_panicChangedAt = m_scheduler.clock().now();
    // Each start clears the flag after its own 550 ms; whichever comes first wins.
    m_scheduler.schedule(kPanicFlash, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        if (m_panicFlash) {
            m_panicFlash = false;
            m_panicChangedAt = m_scheduler.clock().now();
        }
        scheduleFrame();
        emit changed();
    });
    scheduleFrame();
    emit changed();
}

bool QLabRunningCuesWidgetView::reduceMotion() const
{
    return m_reduceMotion.value_or(Motion::reduceMotion());
}

bool QLabRunningCuesWidgetView::pulseOnLand(const QLabRunningCue& cue) const
{
    if (!m_inputs.hasLiveClock || reduceMotion() || m_isPreview || !cue.startedAt.isValid())
        return false;
    // Positive when the cue started before the tick date. The lower bound lets a start up to half
    // a second ahead of that date still count, as m_tickDate can lag behind the wall clock between
    // ticks.
    const double since = double(cue.startedAt.msecsTo(m_tickDate)) / 1000.0;
    return since > -0.5 && since < 1.5;
}

void QLabRunningCuesWidgetView::updateRows()
{
    const nanoseconds now = m_scheduler.clock().now();
    const bool motion = Motion::isEnabled();
    const QList<QLabRunningCuesModel::RenderItem> items = m_model.renderItems(m_tickDate);
    QSet<QString> present;
    QStringList order;
    for (const QLabRunningCuesModel::RenderItem& item : items) {
        present.insert(item.cue.id);
        order.append(item.cue.id);
        RowMotion& row = m_rows[item.cue.id];
        // A new id gets an empty entry from operator[], so a missing appearedAt marks a first
        // arrival.
        const bool arriving = !row.appearedAt || row.leftAt;
        if (arriving) {
            // A row coming back mid-leave arrives afresh.
            row = RowMotion{};
            row.appearedAt = now;
            if (motion && pulseOnLand(item.cue))
                row.landAt = now;
        }
        // Stamped once, so later passes do not restart the dimming; a row that stops finishing
        // loses the stamp and returns to full opacity.
        if (item.finishing && !row.finishingAt)
            row.finishingAt = now;
        else if (!item.finishing)
            row.finishingAt.reset();
        // Kept because the model no longer supplies the item once the row is leaving, while
        // drawing still needs its content.
        row.lastItem = item;
    }
    // Rows that left: slide out, then forget them.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        RowMotion& row = it.value();
        if (!present.contains(it.key())) {
            if (!row.leftAt)
                row.leftAt = now;
            const double leave = reduceMotion() ? kReducedFade : kLeaveSeconds;
            // With motion off a departed row goes at once; otherwise it stays until its slide or
            // fade has run its length.
            if (!motion || secondsBetween(*row.leftAt, now) >= leave) {
                it = m_rows.erase(it);
                continue;
            }
            order.append(it.key());
        }
        ++it;
    }
    m_rowOrder = order;
    const QString overflow = m_model.overflowText(m_tickDate);
    // An empty text does not replace the stored one, which is what drawing shows while the line
    // fades out.
    if (!overflow.isEmpty())
        m_overflowText = overflow;
    if (m_overflowShown != !overflow.isEmpty()) {
        m_overflowShown = !overflow.isEmpty();
        m_overflowChangedAt = now;
    }
    if (motion && animating(now))
        scheduleFrame();
}

// Eases from 0 to 1 after the flash starts and back after it ends. At 0.275 s, half of the fade,
// easeOut gives 0.75, so the level is 0.75 on the way in and 0.25 on the way out.
double QLabRunningCuesWidgetView::panicLevel(nanoseconds now) const
{
    const double target = m_panicFlash ? 1.0 : 0.0;
    if (!Motion::isEnabled() || !m_panicChangedAt)
        return target;
    const double t = easeOut(secondsBetween(*m_panicChangedAt, now) / kPanicFade);
    return m_panicFlash ? t : 1.0 - t;
}

bool QLabRunningCuesWidgetView::animating(nanoseconds now) const
{
    if (m_panicChangedAt && secondsBetween(*m_panicChangedAt, now) < kPanicFade)
        return true;
    if (m_overflowChangedAt && secondsBetween(*m_overflowChangedAt, now) < kReducedFade)
        return true;
    const double arrival = arrivalSeconds(reduceMotion());
    for (const RowMotion& row : m_rows) {
        // A leaving row counts as moving for as long as it is in m_rows, since it takes another
        // updateRows pass to erase it.
        if (row.leftAt || (row.appearedAt && secondsBetween(*row.appearedAt, now) < arrival))
            return true;
        if (row.landAt && secondsBetween(*row.landAt, now) < kLandDelay + kLandFade)
            return true;
        if (row.finishingAt && secondsBetween(*row.finishingAt, now) < kFinishingFade)
            return true;
    }
    return false;
}

void QLabRunningCuesWidgetView::scheduleFrame()
{
    // One pending frame at a time: ticks, inputs and flashes may all ask for one, and without the
    // flag each would start a chain of its own.
    if (m_frameScheduled || !Motion::isEnabled())
        return;
    m_frameScheduled = true;
    m_scheduler.schedule(kFrame, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // Cleared before updateRows, which may book the next frame; were it still set, the
        // animation would stop after one step.
        m_frameScheduled = false;
        updateRows();
        emit changed();
    });
}

QLabRunningCuesPainter::Input QLabRunningCuesWidgetView::drawing(double canvasHeight,
                                                                 const std::optional<QString>& fontFamily) const
{
    QLabRunningCuesPainter::Input in;
    const nanoseconds now = m_scheduler.clock().now();
    const bool motion = Motion::isEnabled();
    in.now = m_tickDate;
    in.canvasHeight = canvasHeight;
    in.showRemainingTime = m_inputs.showRemainingTime;
    in.fontFamily = fontFamily;
    in.panicLevel = panicLevel(now);
    // The line keeps its last count while it fades out.
    in.overflowText = m_overflowShown ? m_model.overflowText(m_tickDate) : m_overflowText;
    // Before the first change the fade counts as complete, so a line that was never shown gets
    // opacity 1 - 1 = 0.
    const double overflowFade = motion && m_overflowChangedAt
                                    ? easeInOut(secondsBetween(*m_overflowChangedAt, now) / kReducedFade)
                                    : 1.0;
    in.overflowOpacity = m_overflowShown ? overflowFade : 1.0 - overflowFade;
    in.items = m_model.renderItems(m_tickDate);
    for (const QString& id : m_rowOrder) {
        const auto found = m_rows.constFind(id);
        if (found == m_rows.cend())
            continue;
        const RowMotion& row = *found;
        // The model's items lack the leaving rows, so their last content is appended here to be
        // drawn until they are erased.
        if (row.leftAt)
            in.items.append(row.lastItem);
        QLabRunningCuesPainter::RowLook look;
        if (motion) {
            if (row.leftAt) {
                const double t = secondsBetween(*row.leftAt, now);
                if (reduceMotion()) {
                    look.opacity = 1 - easeInOut(t / kReducedFade);
                } else {
                    // Speeds up as it leaves: at 0.09 s, t is 0.5 and e is 0.25, giving opacity
                    // 0.75 and an offset of -2.5 points.
                    const double e = easeIn(t / kLeaveSeconds);
                    look.opacity = 1 - e;
                    look.offset = QPointF(-10 * e, 0);
                }
            } else if (row.appearedAt) {
                const double t = secondsBetween(*row.appearedAt, now);
                if (reduceMotion()) {
                    look.opacity = easeInOut(t / kReducedFade);
                } else {
                    // Capped at 1 so that the spring's overshoot does not lift the row above its
                    // resting place. At 0.5 the row is half opaque and 4 points low.
                    const double v = std::min(Motion::springValue(kSpringResponse, kSpringDamping, t), 1.0);
                    look.opacity = std::clamp(v, 0.0, 1.0);
                    look.offset = QPointF(0, 8 * (1 - v));
                }
            }
            if (row.landAt) {
                const double t = secondsBetween(*row.landAt, now);
                // Full tint for the first 0.12 s, then a fade: at 0.42 s, (0.42 - 0.12) / 0.6 =
                // 0.5, easeOut gives 0.75 and the level is 0.25.
                look.landLevel = t < kLandDelay ? 1.0 : 1.0 - easeOut((t - kLandDelay) / kLandFade);
            }
            if (row.finishingAt) {
                const double t = easeOut(secondsBetween(*row.finishingAt, now) / kFinishingFade);
                // Ends at half opacity and stays there while the stamp is set; halfway through the
                // fade it is 1 - 0.5 × 0.75 = 0.625.
                look.finishingOpacity = 1.0 - 0.5 * t;
            }
        }
        in.looks.insert(id, look);
    }
    return in;
}

}  // namespace corvallet
