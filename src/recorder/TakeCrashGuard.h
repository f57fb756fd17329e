#pragma once

#include <QStringList>

namespace corvallet {

class CrashRecoveryManager;

// The crash guard once a take has ended or the application quits: a take
// whose movie is still unfinished (its folder took no writes) keeps the
// guard, so the next launch recovers it and says so; otherwise it goes as a
// clean stop.
class TakeCrashGuard {
public:
    // The movies still waiting on their folders, by file name.
    static QStringList unfinishedMovies();
    // The take has ended (none records): disarms unless a movie is unfinished.
    static void takeEnded(CrashRecoveryManager& guard);
    // The process is about to end: disarms, or leaves the guard for the next
    // launch while a movie is unfinished.
    static void quitting(CrashRecoveryManager& guard);
};

}  // namespace corvallet
