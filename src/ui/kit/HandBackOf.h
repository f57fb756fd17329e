#pragma once

#include "foundation/MainThread.h"

class QObject;

namespace corvallet {

// The way back of a main-thread object that keeps no MainHandBack of its
// own: one lives as the object's child (made at the first call) and ends
// with it, so work its workers hand back runs while it lives and none is
// posted once it is gone. Main thread; the way from any thread.
MainHandBack::Way handBackOf(QObject& owner);

}  // namespace corvallet
