#pragma once

#include "ui/timeline/TrackpadScrubGesture.h"

#include <Qt>

class QWheelEvent;

namespace corvallet {

// What the timeline and its scrub catcher read from one QWheelEvent.
struct WheelReading {
    ScrollSample sample;
    bool command = false;  // Ctrl, where the design says Command
    bool option = false;   // Alt, where the design says Option
};

// The one adapter from Qt's wheel events to scroll samples.
//
// X11 (xcb) differs from the platform the design was written for in three
// ways that matter here: libinput touchpads arrive without scroll phases and
// without momentum (so scrubs end through the idle commit, the normal path
// there), usually without pixel deltas, and Qt transposes the two axes while
// Alt is held (a vertical wheel turned with Alt arrives as horizontal). The
// reader undoes that transposition so an Option-wheel zoom reads as the
// vertical turn it was. Qt's momentum phase has no "ended" flag of its own: a
// ScrollEnd that follows momentum events is read as the end of the momentum.
class ScrollSampleReader {
public:
    // `undoAltTransposition`: whether the platform transposes axes under Alt;
    // by default true on xcb.
    explicit ScrollSampleReader(bool undoAltTransposition);
    ScrollSampleReader();

    WheelReading read(const QWheelEvent& event);

private:
    bool m_undoAlt;
    bool m_inMomentum = false;
};

}  // namespace corvallet
