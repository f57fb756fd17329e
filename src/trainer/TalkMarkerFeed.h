#pragma once

#include <mutex>
#include <optional>
#include <variant>

namespace corvallet {

// A talk detector with two thresholds: talk begins once the level has stayed
// at or above `onLevel` for `minTalk` seconds (reported at the first loud
// level, where the talking began) and ends once it has stayed below
// `offLevel` for `hang` seconds, so a breath between words stays one talk.
struct TalkDetector {
    struct Started {
        double at;
    };
    struct Ended {
        double duration;
    };
    using Event = std::variant<Started, Ended>;

    float onLevel = 0.05f;
    float offLevel = 0.03f;
    double minTalk = 0.4;
    double hang = 1.5;
    std::optional<double> risingSince;
    std::optional<double> talkStart;
    double lastLoud = 0;

    std::optional<Event> process(float level, double time);
};

// The watched track's side of talk marking: takes every track's meter level
// from the capture threads, keeps a peak envelope (60 ms release) of the
// watched one and runs the detector on it. One lock, held for the constant-
// time update; no allocation.
class TalkMarkerFeed {
public:
    struct Settings {
        bool armed = false;
        int trackIndex = 2;
        float threshold = 0.05f;
    };

    // Any thread: the start time of a talk recognised just now, else none.
    std::optional<double> ingest(int trackIndex, float level, double time);
    // Arms or disarms and sets the track and levels (off = 0.6 x on); forgets
    // any rise or talk in progress and the envelope.
    void configure(const Settings& settings);

    bool armed() const;
    float envelope() const;

private:
    mutable std::mutex m_lock;
    TalkDetector m_detector;
    bool m_armed = false;
    int m_trackIndex = 2;
    float m_envelope = 0;
    std::optional<double> m_lastAt;
};

}  // namespace corvallet
