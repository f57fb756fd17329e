#pragma once

#include <functional>
#include <optional>

namespace corvallet {

// What a scrub asks of the player: a preview frame while the fingers move,
// one seek when they lift.
struct TrackpadScrubAction {
    enum class Kind { preview, commit };
    Kind kind = Kind::preview;
    double to = 0;
    bool starting = false;  // first preview of a scrub; always false for a commit

    static TrackpadScrubAction preview(double to, bool starting) { return {Kind::preview, to, starting}; }
    static TrackpadScrubAction commit(double to) { return {Kind::commit, to, false}; }
    bool operator==(const TrackpadScrubAction&) const = default;
};

// The scrub hooks the playback screen hands the timeline and its catcher.
struct TrackpadScrubConfig {
    std::function<bool()> isEnabled;  // asked only for events that could start a scrub
    double sensitivity = 1;           // magnitude is speed; negative reverses
    std::function<double()> playhead;
    std::function<double()> duration;
    std::function<void(const TrackpadScrubAction&)> perform;
};

enum class ScrollPhase { none, mayBegin, began, changed, ended, cancelled };

// What one scroll event tells the gesture.
struct ScrollSample {
    bool precise = false;  // pixel deltas, as a touchpad gives
    ScrollPhase phase = ScrollPhase::none;
    bool inMomentum = false;
    bool momentumEnded = false;
    bool shift = false;
    double dx = 0;
    double dy = 0;
    bool operator==(const ScrollSample&) const = default;
};

struct TrackpadScrubStep {
    enum class Kind { action, consumed, ignored };
    Kind kind = Kind::ignored;
    TrackpadScrubAction action;

    static TrackpadScrubStep of(TrackpadScrubAction a) { return {Kind::action, a}; }
    static TrackpadScrubStep consumed() { return {Kind::consumed, {}}; }
    static TrackpadScrubStep ignored() { return {Kind::ignored, {}}; }
    bool swallows() const { return kind != Kind::ignored; }
    bool operator==(const TrackpadScrubStep&) const = default;
};

// The scrub state machine: which scroll events form a horizontal scrub and
// where it stands. A gesture locks to the axis of its first decisive event
// (a perfect diagonal is vertical); devices without phases get no lock and
// end through the catcher's idle commit.
struct TrackpadScrubGesture {
    enum class Axis { horizontal, vertical };

    bool isScrubbing = false;
    bool swallowingMomentum = false;
    double position = 0;
    std::optional<Axis> axis;

    TrackpadScrubStep handle(const ScrollSample& sample, double playhead, double duration, double sensitivity);
    // Ends a scrub without an event (idle time-out, teardown): the commit to
    // perform, none when no scrub ran.
    std::optional<TrackpadScrubAction> finish();

    bool operator==(const TrackpadScrubGesture&) const = default;
};

}  // namespace corvallet
