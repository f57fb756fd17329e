#pragma once

#include "foundation/Json.h"
#include "model/CueSource.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One cue stamped on a take: fired by a lighting console, show-control
// program, media server, audio console, automation or tracking system.
struct CueEvent {
    QUuid id;
    double cueNumber = 0;  // 0 when the source gave no numeric number
    QString cueLabel;
    int pageNumber = 0;
    QString ltcTimecode;  // Timecode text; "--:--:--:--" or empty when none
    double videoTimestamp = 0;
    QDateTime wallClockTime;
    CueSource source = CueSource::grandMA3;
    std::optional<int> ma3SequenceNumber;
    std::optional<int> eosCueList;
    std::optional<QString> ma3SequenceName;
    std::optional<QString> uniqueID;
    std::optional<QString> cueNumberText;
    std::optional<double> endVideoTimestamp;
    std::optional<QString> qlabInstanceID;
    std::optional<QString> qlabInstanceLabel;
    // The cue was recorded after the last picture that reached the disk (a
    // take recovered after its process was killed): kept, at its own time.
    bool pastMovieEnd = false;

    bool operator==(const CueEvent&) const = default;

    // Where the cue stands in a movie of `movieDuration` seconds: its own
    // time, no later than the movie's end (a duration of 0 or less: unknown,
    // the cue's time as it is).
    double timeInMovie(double movieDuration) const;

    // Display rules shared by every list, timeline, report and server.
    QString numberText() const;
    QString displayTitle() const;
    QString cleanLabel() const;
    QString titleWithLabel() const;
    QString listTitle() const;
    bool hasTimecode() const;
    QString sourceDisplayName() const;

    // With numberedOnly set, QLab cues that carry no number (0 and a blank
    // number text) are left out; nothing is removed otherwise.
    static QList<CueEvent> withoutBlankQLabCues(const QList<CueEvent>& cues, bool numberedOnly);

    QJsonObject toJson() const;
    static CueEvent readJson(const JsonReader& r);
};

}  // namespace corvallet

// Every member moves as its bytes (Qt's shared types, numbers, optionals of
// them), so a take's growing list of cues is reallocated in place rather than
// copied cue by cue: at 55,000 cues that copy held the main thread for a tenth
// of a second.
Q_DECLARE_TYPEINFO(corvallet::CueEvent, Q_RELOCATABLE_TYPE);
