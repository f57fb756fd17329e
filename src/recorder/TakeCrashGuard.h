#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

class CrashRecoveryManager;

// The crash guard as takes start and end and as the application quits: a
// take whose movie is still unfinished (its folder took no writes) keeps the
// guard once it has ended, so the next launch recovers it and says so, but
// as a guard with no take recording (the next launch starts none);
// otherwise it goes as a clean stop.
class TakeCrashGuard {
public:
    // The movies still waiting on their folders, by file name.
    static QStringList unfinishedMovies();
    // A take starts recording: arms the guard unless it is armed for a take
    // already, also when it is kept only for unfinished movies. Answers
    // whether it armed.
    static bool takeStarted(CrashRecoveryManager& guard, const std::optional<QUrl>& projectURL, bool isRecoveryTake);
    // The take has ended (none records): disarms unless a movie is
    // unfinished, and then keeps the guard with no take recording.
    static void takeEnded(CrashRecoveryManager& guard);
    // The process is about to end: disarms, or leaves the guard for the next
    // launch while a movie is unfinished.
    static void quitting(CrashRecoveryManager& guard);
};

}  // namespace corvallet
