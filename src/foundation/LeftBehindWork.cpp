#include "foundation/LeftBehindWork.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <utility>
#include <mutex>
#include <vector>

#include <stdlib.h>

namespace corvallet {

namespace {

struct Register {
    std::mutex lock;
    // In the order left, oldest first.
    std::list<QString> running;
    bool exitHandlerSet = false;
    // Made once, by the first end that finds work left behind.
    std::vector<std::function<void()>> endSteps;
    bool endStepsMade = false;
};

Register& shared()
{
    // Never destroyed: work left behind may let go of its hold during exit.
    static Register* const instance = new Register;
    return *instance;
}

std::atomic<bool> ending = false;

void endProcess(int status, bool makeEndSteps);

// From exit(): the exit handlers set up since this one (static objects made
// later) have already run, so the steps set up for the end, which may use
// them, are not made here.
void endAtExit(int status, void*)
{
    endProcess(status, false);
}

}  // namespace

std::shared_ptr<void> LeftBehindWork::leave(const QString& what)
{
    Register& reg = shared();
    std::list<QString>::iterator entry;
    {
        std::lock_guard guard(reg.lock);
        entry = reg.running.insert(reg.running.end(), what);
        // Set up now, so it runs before every exit handler set up earlier
        // (Qt's, the libraries', the static objects made so far).
        if (!reg.exitHandlerSet) {
            reg.exitHandlerSet = true;
            ::on_exit(&endAtExit, nullptr);
        }
    }
    std::shared_ptr<void> hold(nullptr, [entry](void*) {
        Register& reg = shared();
        std::lock_guard guard(reg.lock);
        reg.running.erase(entry);
    });
    // Shares that hold and stores a pointer, so that a hold tests true.
    static char token = 0;
    return std::shared_ptr<void>(std::move(hold), &token);
}

std::shared_ptr<void> LeftBehindWork::enterCall(const QString& what)
{
    // Counted before the look: an ending that comes now either is seen here
    // or finds this call counted (it marks the end before it counts).
    std::shared_ptr<void> held = leave(what);
    if (isProcessEnding())
        return nullptr;
    return held;
}

int LeftBehindWork::stillRunning()
{
    Register& reg = shared();
    std::lock_guard guard(reg.lock);
    return int(reg.running.size());
}

std::optional<QString> LeftBehindWork::oldestRunning()
{
    Register& reg = shared();
    std::lock_guard guard(reg.lock);
    if (reg.running.empty())
        return std::nullopt;
    return reg.running.front();
}

void LeftBehindWork::processEnding()
{
    ending.store(true);
}

bool LeftBehindWork::isProcessEnding()
{
    return ending.load();
}

void LeftBehindWork::beforeEndingWithoutExitHandlers(std::function<void()> step)
{
    Register& reg = shared();
    std::lock_guard guard(reg.lock);
    reg.endSteps.push_back(std::move(step));
}

void LeftBehindWork::endProcessIfStillRunning(int status)
{
    endProcess(status, true);
}

namespace {

void endProcess(int status, bool makeEndSteps)
{
    LeftBehindWork::processEnding();
    const std::optional<QString> oldest = LeftBehindWork::oldestRunning();
    if (!oldest)
        return;
    // What the exit handlers would have done that must not be lost: made
    // now, outside the lock (a step may let go of left-behind work).
    std::vector<std::function<void()>> steps;
    {
        Register& reg = shared();
        std::lock_guard guard(reg.lock);
        if (makeEndSteps && !std::exchange(reg.endStepsMade, true))
            steps = reg.endSteps;
    }
    for (const std::function<void()>& step : steps)
        step();
    std::fprintf(stderr, "Ending the process without its exit handlers: %s has not returned.\n",
                 qPrintable(*oldest));
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

}  // namespace corvallet
