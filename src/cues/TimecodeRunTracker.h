#pragma once

#include "model/AppStateTypes.h"
#include "model/TimecodeSegment.h"

#include <QList>
#include <QString>

#include <functional>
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

    // The label the take's own recording of the timecode carries at a video
    // time, where the input can tell (LTC from an audio input); none where
    // it cannot, or not yet.
    using LabelAt = std::function<std::optional<QString>(double videoTime)>;

    // One reading at `videoTime`; `fps` is the input's frame rate. Returns the
    // run the reading ended (signal lost, or split by a confirmed jump).
    //
    // A reading is the label of a frame that has ended, so it trails the
    // moment it is read at. With `labelAt` a run starts on the label at its
    // start instead, and with `takeStart` (no run yet in this take) at the
    // take's first picture when the timecode already ran there. The
    // readings of the run's first second ask again, so the start label is
    // the one told once the sound there has been heard.
    // The open run ends on the label `labelAt` tells at the reading's time,
    // not the trailing reading's. A label far from what the reading says
    // (another signal) is not taken.
    std::optional<EndedRun> sample(const QString& ltc, LTCStatus status, std::optional<TimecodeSource> source,
                                   const std::optional<QString>& sourceDetail, double videoTime, double fps,
                                   const LabelAt& labelAt = {}, bool takeStart = false);
    // Ends the open run at `endTime`; none when no run is open.
    std::optional<EndedRun> close(double endTime, double fps);
    // Ends the open run where the take ends, at `endTime`: with the
    // `labelAt` of its readings the run ends on the label its sound carries
    // there (the last reading trails it), when it tells and agrees with that
    // reading; otherwise as close().
    std::optional<EndedRun> end(double endTime, double fps);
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
                                  const std::optional<QString>& sourceDetail, double videoTime, double fps,
                                  const LabelAt& labelAt);
    // The open run's start label from `labelAt`, when it tells and agrees
    // with the reading (`ltc` at `videoTime`).
    void alignStart(const LabelAt& labelAt, const QString& ltc, double videoTime, double fps);
    // The open run's end label at `videoTime`, where the reading `ltc` came:
    // the label `labelAt` tells there when it agrees with the reading (which
    // trails it by the time the frame took to be read), else the reading.
    static QString labelAtEnd(const LabelAt& labelAt, const QString& ltc, double videoTime, double fps);
    // Logs the open run's start once its label is settled (or the run closes).
    void logStartOnceSettled(bool closing = false);

    std::optional<TimecodeSegment> m_open;
    std::optional<Sample> m_last;
    std::optional<Sample> m_pendingJump;
    // The open run's start label is the reading's, not yet the one at its start.
    bool m_startUnaligned = false;
    // The open run's start label is asked again at its readings until the run
    // is a second long.
    bool m_startSettling = false;
    bool m_startLogged = false;
    // The labels of the open run's readings, as their last one gave them.
    LabelAt m_labelAt;
};

}  // namespace corvallet
