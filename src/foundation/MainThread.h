#pragma once

#include "foundation/Clock.h"

#include <chrono>
#include <functional>

class QObject;

namespace corvallet {

// The main thread is Qt's GUI thread (the thread of the application object).
bool isMainThread();

// Queues `work` to the Qt main loop; it runs on a later turn, never inside the
// caller, also when called from the main thread. Calls from one thread run in
// the order made. Without an application object the work is dropped (logged).
void runOnMain(std::function<void()> work);
// As above, but dropped when `context` is destroyed before it runs. `context`
// must be alive during the call.
void runOnMain(const QObject* context, std::function<void()> work);

// Runs `work` on the main thread once `delay` (monotonic) has passed, counted
// from this call. The handle cancels it.
DelayedWork runOnMainAfter(std::chrono::nanoseconds delay, std::function<void()> work);
DelayedWork runOnMainAfter(int milliseconds, std::function<void()> work);
DelayedWork runOnMainAfter(const QObject* context, std::chrono::nanoseconds delay, std::function<void()> work);

// The Scheduler that runs work on the Qt main loop (one precise Qt timer); usable
// from any thread.
Scheduler& mainThreadScheduler();

}  // namespace corvallet
