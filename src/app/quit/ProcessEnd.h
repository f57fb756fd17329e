#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace corvallet {

class AppLogManager;
class UserDefaults;
struct QuitWaits;

// The end of the application's main, once the teardown is over. Qt's global
// pool would be waited for by the application object's end, without bound:
// a task there held by a folder that does not answer held the process until
// the quit's last resort. Here the pool is waited for at most its bound; a
// task still running then is said with where it waits (QuitWaits: the
// pool's threads inside a call on a file) and left behind, as is the work
// `LeftBehindWork` lists (a file still being written to a folder that does
// not answer, named); the log is written out and the process then ends at
// once, without exit handlers under that work. Returns when nothing is left
// (main then returns as usual). Main thread.
struct ProcessEnd {
    static constexpr std::chrono::milliseconds kPoolBound{2000};

    static void finish(AppLogManager& log, UserDefaults& defaults, int status,
                       std::chrono::milliseconds poolBound = kPoolBound);

    // The line said of `active` pool tasks still running after `bound`,
    // naming the calls on files their threads wait in.
    static QString poolLeftText(int active, const QuitWaits& waits, std::chrono::milliseconds bound);
};

}  // namespace corvallet
