/*
 * Builds show events and appends them to a take's record, either the one being recorded or one
 * that has already stopped. Both paths copy the cue manager's event list, append to the copy and
 * hand the whole list back, because changing the copy alone would leave the manager's take as it
 * was.
 */
#include "app/live/LiveShowEvents.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "model/ShowEvent.h"
#include "ui/live/LiveTakeController.h"

#include <QDateTime>
#include <QUuid>

namespace corvallet {

void stampLiveShowEvent(AppState& state, CueManager& cues, const QString& source, const QString& title,
                        const QString& detail, const std::optional<QString>& colour)
{
    ShowEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = state.recordingTimestamp;
    event.ltcTimecode = state.timecodeClock().currentLTC();
    event.wallClock = QDateTime::currentDateTimeUtc();
    event.source = source;
    event.title = title;
    event.detail = detail;
    event.colour = colour;
    QList<ShowEvent> events = cues.liveShowEvents();
    events.append(event);
    cues.setLiveShowEvents(events);
}

bool addShowEventToStoppedTake(CueManager& cues, LiveTakeController* takes, const QString& take,
                               const ShowEvent& event)
{
    // The controller is asked first: the cue manager may already hold the next take.
    if (takes && takes->addShowEventToTake(take, event))
        return true;
    // Without this test the event would land in another take's list.
    if (!cues.holdsLiveTakeOf(take))
        return false;
    QList<ShowEvent> events = cues.liveShowEvents();
    events.append(event);
    cues.setLiveShowEvents(events);
    return true;
}

}  // namespace corvallet
