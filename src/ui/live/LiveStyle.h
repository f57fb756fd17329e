#pragma once

#include "ui/kit/Motion.h"

#include <QColor>

namespace corvallet {

// The few values the live recording screen's pieces share, so the tabs, the
// finalising border and the animations stay one colour and one pace.
struct LiveStyle {
    // The application blue.
    static QColor applicationBlue() { return QColor(59, 110, 246); }
    // The screen's standard animation: ease-in-out over 0.18 s.
    static Motion::Animation standardAnimation() { return Motion::easeInOut018(); }
    // Width of the live cue list panel, and so of the docked inset.
    static constexpr int cuePanelWidth = 320;
    // The programme picture's shape (16:9).
    static constexpr double pictureRatio = 1.7777777777777777;
};

}  // namespace corvallet
