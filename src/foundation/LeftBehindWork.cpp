#include "foundation/LeftBehindWork.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>

#include <stdlib.h>

namespace corvallet {

namespace {

struct Register {
    std::mutex lock;
    // In the order left, oldest first.
    std::list<QString> running;
    bool exitHandlerSet = false;
};

Register& shared()
{
    // Never destroyed: work left behind may let go of its hold during exit.
    static Register* const instance = new Register;
    return *instance;
}

std::atomic<bool> ending = false;

void endAtExit(int status, void*)
{
    LeftBehindWork::endProcessIfStillRunning(status);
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

void LeftBehindWork::endProcessIfStillRunning(int status)
{
    processEnding();
    const std::optional<QString> oldest = oldestRunning();
    if (!oldest)
        return;
    std::fprintf(stderr, "Ending the process without its exit handlers: %s has not returned.\n",
                 qPrintable(*oldest));
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace corvallet
