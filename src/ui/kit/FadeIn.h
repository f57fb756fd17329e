#pragma once

#include "ui/kit/Motion.h"

#include <QPoint>

class QWidget;

namespace corvallet {

// Fades a widget that has just joined its layout in from clear over
// `animation`, drawn moving in from `from` (an offset from where the layout
// put it, none by default) to its place; the widget itself stays where the
// layout put it, and the effect goes once the fade is over. Nothing with
// motion off. The fade is the widget's child named "fadeIn". `fromOpacity`
// above 0 starts the fade part way (1: the widget only glides).
void fadeIn(QWidget& widget, const Motion::Animation& animation, QPoint from = {}, double fromOpacity = 0.0);

}  // namespace corvallet
