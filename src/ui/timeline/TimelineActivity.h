#pragma once

#include "foundation/Clock.h"
#include "model/CueEvent.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Which lighting cue stands at the play position and which media span runs
// there, and the half-second flash of whichever just became current. One
// flash slot serves both; a media span changing in the same step keeps it.
// Main thread; the flash ends on `scheduler`.
class TimelineActivity {
public:
    explicit TimelineActivity(Scheduler* scheduler = nullptr);

    // Runs on every change of the play position.
    void update(double t, const QList<CueEvent>& cues, const QList<CueEvent>& mediaSpans);
    void flashCue(const QUuid& id);

    const std::optional<QUuid>& activeCueID() const { return m_activeCueID; }
    const std::optional<QUuid>& activeMediaID() const { return m_activeMediaID; }
    const std::optional<QUuid>& flashCueID() const { return m_flashCueID; }

    // Called after the flash ends, so the view redraws.
    void setOnFlashEnded(std::function<void()> handler) { m_onFlashEnded = std::move(handler); }

private:
    Scheduler* m_scheduler;
    std::function<void()> m_onFlashEnded;
    std::optional<QUuid> m_activeCueID;
    std::optional<QUuid> m_activeMediaID;
    std::optional<QUuid> m_flashCueID;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

}  // namespace corvallet
