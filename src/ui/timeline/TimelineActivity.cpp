/*
 * Looks up the cue and the media span at each play position and flashes one when it becomes
 * current. update stores the new id before calling flashCue, which overwrites the shared slot and
 * schedules its clearing.
 */
#include "ui/timeline/TimelineActivity.h"

#include "foundation/MainThread.h"
#include "ui/timeline/TimelineCueIndex.h"

#include <chrono>

namespace corvallet {

TimelineActivity::TimelineActivity(Scheduler* scheduler)
    : m_scheduler(scheduler ? scheduler : &mainThreadScheduler())
{
}

void TimelineActivity::update(double t, const QList<CueEvent>& cues, const QList<CueEvent>& mediaSpans)
{
    std::optional<QUuid> cue;
    if (const auto i = TimelineCueIndex::activeCue(cues, t))
        cue = cues[*i].id;
    if (cue != m_activeCueID) {
        m_activeCueID = cue;
        // A gap between cues resets the id without a flash, so coming back to the same cue flashes
        // it again.
        if (cue)
            flashCue(*cue);
    }
    std::optional<QUuid> media;
    if (const auto i = TimelineCueIndex::activeSpan(mediaSpans, t))
        media = mediaSpans[*i].id;
    if (media != m_activeMediaID) {
        m_activeMediaID = media;
        if (media)
            flashCue(*media);
    }
}

void TimelineActivity::flashCue(const QUuid& id)
{
    m_flashCueID = id;
    // A timer that outlives this object finds the pointer expired and returns before touching a
    // member.
    std::weak_ptr<int> alive = m_alive;
    m_scheduler->schedule(std::chrono::milliseconds(500), [this, alive, id] {
        if (alive.expired())
            return;
        // An older timer never clears a newer flash.
        if (m_flashCueID == id) {
            m_flashCueID.reset();
            if (m_onFlashEnded)
                m_onFlashEnded();
        }
    });
}

}  // namespace corvallet
