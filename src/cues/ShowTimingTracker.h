#pragma once

#include "model/SidecarData.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

// The show timing of the live take: the act, interval and show-end markers
// that the timing cues of the take's record set off, each once per take, with
// how long the act or interval before it ran. Main thread only.
class ShowTimingTracker {
public:
    struct Marker {
        QString title;
        QString detail;
        QString colour;
    };

    // A lighting cue numbered `cueNumber` fired at `videoTime`. The timing
    // cues come from `record` (the live take's record; none: no timing), which
    // also gets the observed start or end of each interval the cue begins or
    // ends. `mark` is called for each marker the cue sets off, in show order,
    // after that interval's time was stamped.
    void cueFired(double cueNumber, double videoTime, SidecarData* record,
                  const std::function<void(const Marker&)>& mark);
    // A new take: every marker may fire again.
    void reset();

    // Keys of the markers set off in this take.
    const QSet<QString>& emittedMarkers() const { return m_emitted; }

private:
    std::optional<double> m_showStart;
    QMap<int, double> m_actStarts;
    QMap<int, double> m_intervalStarts;
    QSet<QString> m_emitted;
};

// The show-timing duration text: "%02d:%02d" of minutes and seconds below an
// hour, of hours and minutes from an hour on; fraction dropped, negative as 0.
QString formatShowTimingDuration(double seconds);

}  // namespace corvallet
