#pragma once

#include <QRect>

#include <optional>

class QWidget;

namespace corvallet {

// The trainer window over its whole screen while a run plays: frameless, above
// every other window, on black, not movable; leaving puts back its flags and
// the frame it had. Not the desktop's own full-screen state: the window is
// restyled and moved. The window is the first top-level window whose window
// id contains "show-calling-trainer"; without it, or without a screen,
// nothing happens.
//
// Process-wide; main thread only.
class TrainerFullScreen {
public:
    static void enter();
    static void exit();
    static bool isOn();
    static QWidget* trainerWindow();
    // The frame kept for the way back; none while the mode is off.
    static std::optional<QRect> savedFrame();
};

}  // namespace corvallet
