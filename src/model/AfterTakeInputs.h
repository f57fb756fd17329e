#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/ShowEvent.h"
#include "model/SidecarData.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// What the follow-up work after a finished take starts from, fixed when the
// finalisation hands the take on: the finished file, everything recorded with
// it, how the take is named and dated, and where and whether its session
// summary goes.
struct AfterTakeInputs {
    QUrl videoURL;                 // the finalised take
    QList<CueEvent> cues;          // every cue of the take
    QList<NoteEvent> notes;        // markers included
    QList<ShowEvent> showEvents;
    QString showNumber;            // session number and take letters ("12B"); empty without a generated name
    QString showName;
    QString sessionLabel;          // the session type as shown to users
    QDateTime recordingDate;       // now when the metadata gives none
    QUrl exportFolder;             // where the summary PDF goes
    bool exportSummary = false;    // the automatic export setting at the stop
    // The take's own record as it was saved; its waveform is stored with it
    // when the cue manager holds another take by then. None: the cue
    // manager's record.
    std::optional<SidecarData> record;
};

}  // namespace corvallet
