#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace corvallet {

// The cloud director's live rules without widgets: show timecode read as
// seconds with frames, the position carried on between readings by the
// wall clock (at most 5 s past the last reading, then held; stale once the
// reading has been unreadable for longer), and NOW and NEXT among the timed
// beats. Evaluated once per display frame.
struct CloudLiveTiming {
    struct Beat {
        QString label;
        QString sub;
        std::optional<double> ltcSeconds;
        bool isCuepoint = false;
        bool operator==(const Beat&) const = default;
    };
    struct TimedBeat {
        QString label;
        QString sub;
        double seconds = 0;
        bool isCuepoint = false;
        bool operator==(const TimedBeat&) const = default;
    };
    struct LastLive {
        double secs = 0;
        std::chrono::steady_clock::time_point at;
    };
    struct Frame {
        bool stale = false;
        std::optional<double> position;
        std::optional<TimedBeat> now;
        std::optional<TimedBeat> next;
        // While stale: the beat after the position held when the readings
        // stopped (the last reading run on 5 s), which the band previews.
        std::optional<TimedBeat> preview;
    };
    enum class Band { go, red, orange, blue };

    static constexpr double kRunOnSeconds = 5;

    // h:m:s[:frames] split at ":", ";" and "." (empty pieces dropped); the
    // frames at `detectedFps` (25 when unknown, at least 1). None with fewer
    // than three readable pieces.
    static std::optional<double> liveSeconds(QStringView text, std::optional<double> detectedFps);
    // The beats with a time, by seconds (stable).
    static QList<TimedBeat> timedBeats(const QList<Beat>& beats);
    static Frame frame(const QList<TimedBeat>& timed, const std::optional<LastLive>& last, bool currentReads,
                       std::chrono::steady_clock::time_point now);
    static Band bandFor(double remaining);
    // "M:SS" of the whole seconds left.
    static QString countdownText(double remaining);
};

}  // namespace corvallet
