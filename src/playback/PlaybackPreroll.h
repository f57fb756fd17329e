#pragma once

#include <optional>

namespace corvallet {

class UserDefaults;

// How far before a jump target playback lands while playing
// ("corvallet.playback.prerollSeconds", 0 when absent), and the target of the
// last such jump, so that repeated jumps during the run-up step from the cue
// aimed at rather than from where the run-up has got to.
class PlaybackPreroll {
public:

    explicit PlaybackPreroll(UserDefaults& defaults);

    double prerollSeconds() const;
    std::optional<double> anchor() const { return m_anchor; }

    // The landing time for a jump to `time`: `time` less the preroll (at
    // least 0) while playing with a positive preroll, which also remembers
    // `time` as the anchor; `time` itself otherwise (anchor cleared).
    double applyPreroll(double time, bool isPlaying);
    // The anchor while the playhead is still inside its run-up; else `currentTime`.
    double navigationReferenceTime(double currentTime) const;

private:
    UserDefaults& m_defaults;
    std::optional<double> m_anchor;
};

}  // namespace corvallet
