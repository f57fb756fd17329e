/*
 * Turns scroll samples into preview steps and a final commit, keeping the chosen axis and the
 * scrub position between calls. A horizontal sample with movement starts or continues a scrub; an
 * ended or cancelled phase, or finish(), closes it. After a phased scrub the inertia that follows
 * is consumed too.
 */
#include "ui/timeline/TrackpadScrubGesture.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

TrackpadScrubStep TrackpadScrubGesture::handle(const ScrollSample& s, double playhead, double duration,
                                               double sensitivity)
{
    if (s.inMomentum) {
        // Decided before the flag drops, so the last momentum event is still consumed.
        const auto result = swallowingMomentum ? TrackpadScrubStep::consumed() : TrackpadScrubStep::ignored();
        if (s.momentumEnded)
            swallowingMomentum = false;
        return result;
    }
    bool chooseAxis = true;
    switch (s.phase) {
    case ScrollPhase::mayBegin:
        return TrackpadScrubStep::ignored();
    case ScrollPhase::began:
        swallowingMomentum = false;
        axis.reset();
        break;
    case ScrollPhase::changed:
    case ScrollPhase::ended:
    case ScrollPhase::cancelled:
        // Within a phased gesture the first movement fixes the axis, so a later drift cannot turn
        // a scroll into a scrub.
        chooseAxis = !axis.has_value();
        break;
    case ScrollPhase::none:
        break;
    }
    if (chooseAxis && (s.dx != 0 || s.dy != 0))
        axis = std::abs(s.dy) >= std::abs(s.dx) ? Axis::vertical : Axis::horizontal;

    TrackpadScrubStep step = TrackpadScrubStep::ignored();
    if (axis == Axis::horizontal) {
        if (s.dx == 0) {
            step = isScrubbing ? TrackpadScrubStep::consumed() : TrackpadScrubStep::ignored();
        } else {
            const bool starting = !isScrubbing;
            if (starting) {
                isScrubbing = true;
                // The playhead is read only here; later samples add to the scrub's own position.
                position = playhead;
            }
            double k = std::clamp(std::abs(sensitivity), 0.25, 3.0);
            if (sensitivity < 0)
                k = -k;
            const double m = s.shift ? 4 : 1;
            const double d = s.precise ? s.dx : 8 * s.dx;
            // At sensitivity 1 a precise dx of 50 moves 4 s, or 16 s with shift; a coarse dx of 1
            // moves 0.64 s. Sensitivity 0 acts as 0.25, and a negative one reverses the direction.
            position = std::min(std::max(position + m * d * 0.08 * k, 0.0), std::max(duration, 0.0));
            step = TrackpadScrubStep::of(TrackpadScrubAction::preview(position, starting));
        }
    }
    if (s.phase == ScrollPhase::ended || s.phase == ScrollPhase::cancelled) {
        const bool was = isScrubbing;
        isScrubbing = false;
        axis.reset();
        swallowingMomentum = was;
        // Movement in this last sample is already in the position; the commit replaces its
        // preview.
        step = was ? TrackpadScrubStep::of(TrackpadScrubAction::commit(position)) : TrackpadScrubStep::ignored();
    }
    return step;
}

std::optional<TrackpadScrubAction> TrackpadScrubGesture::finish()
{
    if (!isScrubbing)
        return std::nullopt;
    isScrubbing = false;
    swallowingMomentum = false;
    axis.reset();
    return TrackpadScrubAction::commit(position);
}

}  // namespace corvallet
