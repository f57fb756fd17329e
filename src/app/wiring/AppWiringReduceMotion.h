#pragma once

#include "platform/desktop/DesktopMotionPreference.h"

class QObject;

namespace corvallet {

// The desktop's wish for less motion, handed to the kit's Motion: read as
// the wiring step runs and again each time the application becomes active
// (the user may have changed it in the desktop's settings meanwhile) with no
// reading under way. The reading runs on a worker; a desktop that does not
// say leaves motion on.
void wireReduceMotion(QObject* context, const DesktopMotionPreference::Options& options = {});

}  // namespace corvallet
