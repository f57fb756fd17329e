#pragma once

#include "model/AppStateTypes.h"
#include "model/TimecodeSegment.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The runs of continuous timecode during a take. Each reading of the timecode
// input extends the open run or starts one; a reading that jumps away from
// the run only splits it once the next reading confirms the jump, so one wild
// label does not cut a run in two. Losing the signal ends the run.
//
// A plain value: the cue manager keeps a copy with the live take while a
// recording is reviewed during capture. Main thread only.
class TimecodeRunTracker {
public:
    struct Sample {
        QString ltc;
        double time = 0;  // video seconds
        bool operator==(const Sample&) const = default;
    };

    // A run the tracker ended. Runs shorter than one frame are dropped: then
    // `kept` is none.
    struct EndedRun {
        std::optional<TimecodeSegment> kept;
    };

    // One reading at `videoTime`; `fps` is the input's frame rate. Returns the
    // run the reading ended (signal lost, or split by a confirmed jump).
    std::optional<EndedRun> sample(const QString& ltc, LTCStatus status, std::optional<TimecodeSource> source,
                                   const std::optional<QString>& sourceDetail, double videoTime, double fps);
    // Ends the open run at `endTime`; none when no run is open.
    std::optional<EndedRun> close(double endTime, double fps);
    // Drops the open run and the readings held for it, keeping nothing.
    void forget();

    const std::optional<TimecodeSegment>& openRun() const { return m_open; }
    const std::optional<Sample>& lastSample() const { return m_last; }
    // A reading that jumped away from the open run, waiting for the next one.
    const std::optional<Sample>& pendingJump() const { return m_pendingJump; }

    // Runs in time order; runs that touch (within 0.12 s), continue the same
    // label and come from the same input become one.
    static QList<TimecodeSegment> normalised(const QList<TimecodeSegment>& runs);

private:
    std::optional<EndedRun> split(const Sample& at, const QString& ltc, std::optional<TimecodeSource> source,
                                  const std::optional<QString>& sourceDetail, double videoTime, double fps);

    std::optional<TimecodeSegment> m_open;
    std::optional<Sample> m_last;
    std::optional<Sample> m_pendingJump;
};

}  // namespace corvallet
