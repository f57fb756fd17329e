#pragma once

#include "foundation/Clock.h"
#include "ui/kit/EventMonitor.h"
#include "ui/timeline/ScrollSampleReader.h"
#include "ui/timeline/TrackpadScrubGesture.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace corvallet {

// Catches two-finger sideways swipes (and sideways wheels) over its bounds
// and turns them into scrub previews and one commit, through an
// application-wide wheel monitor. It draws nothing and takes no clicks: the
// host places it behind the area to scrub over. Events that are not a scrub
// pass on untouched; once a scrub runs, its events are taken wherever the
// pointer goes, so a scrub always ends with a commit: at the end of a phased
// gesture, 0.2 s after the last phase-less event (the usual end under X11),
// or when the catcher goes away.
class TrackpadScrubCatcher : public QWidget {
    Q_OBJECT
public:
    explicit TrackpadScrubCatcher(TrackpadScrubConfig config, QWidget* parent = nullptr, Scheduler* scheduler = nullptr);
    ~TrackpadScrubCatcher() override;

    // The latest closures and sensitivity; the gesture goes on.
    void setConfig(TrackpadScrubConfig config) { m_config = std::move(config); }
    const TrackpadScrubConfig& config() const { return m_config; }
    const TrackpadScrubGesture& gesture() const { return m_gesture; }
    bool isMonitoring() const { return m_monitor.isActive(); }
    bool hasIdleCommit() const { return m_idleWork.isPending(); }

    // The monitor's handler; true swallows the event.
    bool handleEvent(const EventMonitor::Event& event);
    // Unregisters the monitor and commits a running scrub.
    void teardown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void installMonitor();
    void scheduleIdleCommit();
    void perform(const TrackpadScrubAction& action);

    TrackpadScrubConfig m_config;
    Scheduler* m_scheduler;
    TrackpadScrubGesture m_gesture;
    EventMonitor::Token m_monitor;
    DelayedWork m_idleWork;
    ScrollSampleReader m_reader;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
