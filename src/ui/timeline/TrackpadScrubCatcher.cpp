/*
 * Feeds wheel events from an application-wide monitor through the gesture and hands the resulting
 * previews and commits to the configured perform closure. The monitor runs from construction or
 * showing until hiding or destruction. Gestures with phases commit through their own end event;
 * phase-less ones need the delayed commit scheduled here, and teardown() commits whatever is still
 * running.
 */
#include "ui/timeline/TrackpadScrubCatcher.h"

#include "foundation/MainThread.h"
#include "ui/kit/ScrollWheelPolicy.h"

#include <QWheelEvent>

#include <chrono>

namespace corvallet {

TrackpadScrubCatcher::TrackpadScrubCatcher(TrackpadScrubConfig config, QWidget* parent, Scheduler* scheduler)
    : QWidget(parent), m_config(std::move(config)), m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    installMonitor();
}

TrackpadScrubCatcher::~TrackpadScrubCatcher()
{
    teardown();
}

void TrackpadScrubCatcher::installMonitor()
{
    if (m_monitor.isActive())
        return;
    QPointer<TrackpadScrubCatcher> self(this);
    m_monitor = EventMonitor::addLocalMonitor(EventMonitor::ScrollWheel, [self](const EventMonitor::Event& e) {
        return self ? self->handleEvent(e) : false;
    });
}

void TrackpadScrubCatcher::teardown()
{
    m_monitor.remove();
    m_idleWork.cancel();
    m_idleWork = DelayedWork();
    // finish() clears the running state, so hiding and then destroying the catcher commits once.
    if (const auto commit = m_gesture.finish())
        perform(*commit);
}

void TrackpadScrubCatcher::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    installMonitor();
}

void TrackpadScrubCatcher::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    teardown();
}

bool TrackpadScrubCatcher::handleEvent(const EventMonitor::Event& e)
{
    if (e.type != EventMonitor::Type::ScrollWheel)
        return false;
    auto* wheel = dynamic_cast<QWheelEvent*>(e.event);
    if (!wheel || !e.window || e.window != window())
        return false;
    const QPointF local = mapFromGlobal(e.globalPosition);
    const bool inside = rect().contains(local.toPoint());
    // While this holds, the tests for position, focus and isEnabled are skipped, so a scrub that
    // leaves the bounds or is disabled midway can still reach its commit.
    const bool running = m_gesture.isScrubbing || m_gesture.swallowingMomentum;
    // A scrub moves the playhead: it starts only where the person clicked
    // (or tabbed) into, as any value the wheel changes.
    if (!running && !(inside && ScrollWheelPolicy::takesTheWheelOver(this) && m_config.isEnabled && m_config.isEnabled()))
        return false;
    const ScrollSample sample = m_reader.read(*wheel).sample;
    // A new event outdates the pending commit. Phase-less previews at 0, 100 and 250 ms thus lead
    // to one commit at 450 ms.
    m_idleWork.cancel();
    m_idleWork = DelayedWork();
    // An unset closure counts as 0; a duration of 0 holds the scrub position at 0.
    const double playhead = m_config.playhead ? m_config.playhead() : 0;
    const double duration = m_config.duration ? m_config.duration() : 0;
    const TrackpadScrubStep step = m_gesture.handle(sample, playhead, duration, m_config.sensitivity);
    if (step.kind == TrackpadScrubStep::Kind::action) {
        perform(step.action);
        if (step.action.kind == TrackpadScrubAction::Kind::preview && sample.phase == ScrollPhase::none
            && !sample.inMomentum)
            scheduleIdleCommit();
    }
    return step.swallows();
}

void TrackpadScrubCatcher::scheduleIdleCommit()
{
    // The weak pointer expires with the catcher, so a late callback returns before it touches any
    // member.
    std::weak_ptr<int> alive = m_alive;
    m_idleWork = m_scheduler->schedule(std::chrono::milliseconds(200), [this, alive] {
        if (alive.expired())
            return;
        if (const auto commit = m_gesture.finish())
            perform(*commit);
    });
}

void TrackpadScrubCatcher::perform(const TrackpadScrubAction& action)
{
    if (m_config.perform)
        m_config.perform(action);
}

}  // namespace corvallet
