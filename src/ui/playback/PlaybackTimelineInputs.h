#pragma once

#include "ui/timeline/TimelineScrubberInputs.h"

#include <functional>

class QWidget;

namespace corvallet {

// How the screen gets its timeline view, which is built elsewhere: `make`
// builds the view once (null: no timeline shown), `update` hands it the
// timeline's own inputs again after every change the screen sees; the view
// lives on across updates and keeps its zoom, hover and drags. The screen
// disables the view while no recording is ready.
struct PlaybackTimelineSeam {
    std::function<QWidget*(QWidget* parent)> make;
    std::function<void(QWidget* timeline, const TimelineScrubberInputs& inputs)> update;
};

}  // namespace corvallet
