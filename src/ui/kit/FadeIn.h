#pragma once

#include "ui/kit/Motion.h"

class QWidget;

namespace corvallet {

// Fades a widget that has just joined its layout in from clear over
// `animation`, leaving where the layout put it; the effect goes once the
// fade is over. Nothing with motion off.
void fadeIn(QWidget& widget, const Motion::Animation& animation);

}  // namespace corvallet
